// The call stack: the outermost call first, each constructor or destructor
// with the part of which object its `this` points at and what called it,
// the calls that the compiler adds marked, and a frame that the source
// does not name told as such; what that frame goes on to do is kept back
// while a question about it waits. Each frame carries the function as GDB
// names it, its object and the number of its call, and lists its variables:
// each one's type and value, and what a pointer, a reference or a smart
// pointer reaches: an object, nothing, or the place of one that is gone.
import { element } from './dom.js';
import { callsOf, displayName, fill, objectName, readable, useCountText, variableText } from './trace.js';

const list = document.querySelector('#stack');

/** Where a frame is: its line, and its file where the program has more than one. */
function atLine(frame, trace, say) {
  return trace.files?.length > 1 ? fill(say.atFileLine, { ...frame, file: trace.files[frame.file] }) : fill(say.atLine, frame);
}

export function showStack(trace, index, say, asking) {
  const stop = trace.stops[index];
  const calls = callsOf(stop);
  list.replaceChildren(
    ...calls.map(({ frame, role, calledBy, added }, depth) => {
      const item = element('li', 'frame');
      item.dataset.role = role;
      item.dataset.function = frame.function;
      item.dataset.call = String(frame.call);
      if (frame.this) item.dataset.object = frame.this.object;
      const head = element('p');
      head.dataset.place = String(frame.call); // where a reference to a temporary of this call leads
      head.append(element('code', 'function', readable(frame.function)), ' ', element('span', 'at', atLine(frame, trace, say)));
      item.append(head);
      if (frame.this) item.append(element('p', 'this', fill(say.thisLayer, { ...frame.this, layer: readable(frame.this.layer) }, say.and, say)));
      if (calledBy) {
        const caller = calls[depth - 1]?.frame;
        const values = {
          ...frame.this,
          caller: caller && displayName(caller),
          pointer: frame.deleted ?? frame.this.object.replace(/^\*/, ''),
          library: frame.library && readable(frame.library),
          container: frame.container && readable(frame.container),
          local: frame.local,
        };
        item.append(element('p', 'call', fill(say[`call-${calledBy}`], values, say.and, say)));
        if (added) item.dataset.addedByCompiler = '';
      }
      if (frame.variables?.length) item.append(variableList(frame, stop, trace, say));
      if (frame.implicit) {
        item.dataset.implicit = '';
        item.append(element('p', 'implicit', say.implicitFunction));
      }
      if (frame.unnamed) {
        item.dataset.unnamed = frame.unnamed;
        const innermost = depth === calls.length - 1;
        const told =
          frame.unnamed === 'deleting-destructor'
            ? asking && innermost
              ? say.unnamedFrame
              : `${say.unnamedFrame} ${say.unnamedFrameRuns}`
            : say[`unnamed-${frame.unnamed}`];
        item.append(element('p', 'unnamed', told));
      }
      return item;
    }),
  );
  // Where the stack scrolls in a pane of its own, the innermost frame stays in view, whatever its height.
  list.parentElement.style.setProperty('--innermost', `${list.lastElementChild?.offsetHeight ?? 0}px`);
}

/** The stack scrolled to its innermost frame: once the memory picture below has taken its height, which
 * decides the stack's, and again in the next frame, once the picture has been fitted to its pane. */
export function showInnermost() {
  list.scrollTop = list.scrollHeight;
  requestAnimationFrame(() => {
    list.scrollTop = list.scrollHeight;
  });
}

/** A frame's variables, one line each, the whole line in its title where it is cut; what a
 * pointer reaches said in words too, where the arrow shows it: `p → *p, on the heap`; a pointer
 * or reference to a local, `ile → licznik in main()`. Each is a place that an arrow may reach. */
function variableList(frame, stop, trace, say) {
  const shown = element('ul', 'variables');
  for (const variable of frame.variables) {
    const item = element('li', 'variable');
    const type = readable(variable.type);
    const value = variable.place && !variable.pointsTo ? placeText(variable.place, frame, stop, say, variableText(variable, say)) : variableText(variable, say);
    Object.assign(item.dataset, { variable: variable.name, type, value, place: `${frame.call} ${variable.name}` });
    if (variable.pointsTo) item.dataset.pointsTo = variable.pointsTo;
    if (variable.element !== undefined) item.dataset.element = String(variable.element);
    else if (variable.place) item.dataset.reachesPlace = variable.place.temporary ? String(variable.place.call) : `${variable.place.call} ${variable.place.variable}`;
    if (variable.pointer) item.dataset.pointer = variable.pointer;
    if (variable.useCount !== undefined) item.dataset.useCount = String(variable.useCount);
    const valueShown = variable.place && !variable.pointsTo ? value : variableText(variable, say, false);
    item.append(element('code', 'name', variable.name), ' ', element('span', 'type', type), ' ', element('span', 'value', valueShown));
    // The use count stays in view however narrow the pane: the value gives way before it.
    if (variable.useCount !== undefined) item.append(' ', element('span', 'count', useCountText(variable, say)));
    item.title = `${type} ${variable.name}: ${value}`;
    const reached = trace.objects.find((object) => object.name === variable.pointsTo);
    if (reached) item.setAttribute('aria-label', `${type} ${variable.name} ${value}, ${say[`storage-${reached.storage}`]}`);
    shown.append(item);
  }
  return shown;
}

/** The local that a pointer or reference reaches, or its element (`liczby[2]`): by its name in its own
 * frame, with its function in another; a temporary that a reference is bound to, with its function and
 * its value, which no line of the stack shows. */
function placeText({ call, variable, temporary, element }, frame, stop, say, value) {
  const owner = stop.frames.find((other) => other.call === call);
  const where = owner ? displayName(owner) : '';
  if (temporary) return fill(say.placeTemporary, { function: where, value });
  const reached = element === undefined ? variable : `${variable}[${element}]`;
  if (call === frame.call) return `→ ${reached}`;
  return fill(say.placeIn, { variable: reached, function: where });
}
