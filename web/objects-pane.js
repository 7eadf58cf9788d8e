// The objects of the run, a box each: its name, where it lives, its layers
// nested from the most derived in, each with its state and the data
// members that it declares, with their values. The boxes that point to or
// hold one another stand in a grid laid out by those pointers, the others
// in a row beneath that wraps. Where the picture scrolls in a pane of its
// own, the box that the running function works on is scrolled into view.
import { element } from './dom.js';
import { layOut } from './heap-layout.js';
import { objectName, objectsAt, readable, valueText } from './trace.js';

const panel = document.querySelector('#objects');
const layouts = new WeakMap();
// A picture wider or taller than its pane is drawn smaller, down to this, and scrolls beyond it.
const SMALLEST = 0.8;
let drawn = null; // the picture drawn last, and its run's layout
// In the next frame: fitting changes the sizes that the observer watches.
new ResizeObserver(() => requestAnimationFrame(() => drawn && fit(drawn))).observe(panel);

export function showObjects(trace, index, say) {
  const working = trace.stops[index].frames.at(-1)?.this?.object;
  if (!layouts.has(trace)) layouts.set(trace, layOut(trace));
  const { slots } = layouts.get(trace);
  const grid = element('div', 'heap-grid');
  const loose = element('div', 'heap-loose');
  for (const box of boxes(trace, index, say)) {
    const slot = slots.get(box.dataset.object);
    if (slot) {
      box.style.gridColumn = String(slot.column + 1);
      box.style.gridRow = String(slot.row + 1);
    }
    (slot ? grid : loose).append(box);
  }
  const picture = element('div', 'heap');
  picture.append(...[grid, loose].filter((part) => part.childElementCount));
  panel.replaceChildren(picture);
  drawn = { picture, layout: layouts.get(trace) };
  fit(drawn);
  const box = [...panel.querySelectorAll('.object')].find((shown) => shown.dataset.object === working);
  if (!box) return;
  const [pane, shown] = [panel.getBoundingClientRect(), box.getBoundingClientRect()];
  if (shown.top < pane.top) panel.scrollTop -= pane.top - shown.top;
  else if (shown.bottom > pane.bottom) panel.scrollTop += Math.min(shown.bottom - pane.bottom, shown.top - pane.top);
  if (shown.left < pane.left) panel.scrollLeft -= pane.left - shown.left;
  else if (shown.right > pane.right) panel.scrollLeft += Math.min(shown.right - pane.right, shown.left - pane.left);
}

/** Draws the picture as large as its pane lets it, and no larger than at any stop before in a pane of
 * this size, so that its boxes keep their places from stop to stop; again when the pane changes size. */
function fit({ picture, layout }) {
  const style = getComputedStyle(panel);
  const room = [panel.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight), panel.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)];
  const size = `${panel.clientWidth}x${panel.clientHeight}`;
  const needed = Math.min(1, room[0] / picture.scrollWidth, room[1] / picture.scrollHeight);
  const scale = Math.max(SMALLEST, Math.min(needed, layout.scales?.[size] ?? 1));
  layout.scales = { [size]: scale };
  picture.style.transform = scale < 1 ? `scale(${scale})` : '';
  // A transform leaves the layout as it was: the margins take off what the scale took, so that the pane scrolls no further.
  picture.style.marginRight = `${(scale - 1) * picture.offsetWidth}px`;
  picture.style.marginBottom = `${(scale - 1) * picture.offsetHeight}px`;
}

// A run of more objects than this draws those that are there at the stop or were at the stop before:
// the hundreds gone long since, or not yet made, would bury them.
const CROWDED = 100;
const PRESENT = new Set(['being-built', 'built', 'being-torn-down']);
const present = (object) => !object.freed && object.layers.some(({ state }) => PRESENT.has(state));

function shownObjects(trace, index) {
  const objects = objectsAt(trace, index);
  if (trace.objects.length <= CROWDED) return objects;
  const before = index > 0 ? objectsAt(trace, index - 1) : objects;
  return objects.filter((object, i) => present(object) || present(before[i]));
}

function boxes(trace, index, say) {
  return shownObjects(trace, index).map((object) => {
    const box = element('section', 'object');
    box.dataset.object = object.name;
    box.dataset.storage = object.storage;
    if (object.freed) box.dataset.freed = '';
    const head = element('h3');
    head.append(breakable(objectName(object.name, say)), ' ', element('span', 'where', say[`storage-${object.storage}`]));
    if (object.freed) head.append(' ', element('span', 'freed', say.freedNote));
    box.append(head);
    let outer = box;
    for (const { layer, state, members } of object.layers) {
      const shown = element('div', 'layer');
      shown.dataset.layer = layer;
      shown.dataset.state = state;
      // A block of numbers that new gave has no layers to build: its type, and its elements.
      const title = element('p');
      title.append(element('span', 'name', readable(layer)));
      if (!object.block) title.append(' ', element('span', 'state', say[`state-${state}`]));
      shown.append(title);
      for (const { name, type, value } of members) {
        const member = element('p', 'member');
        member.dataset.member = name;
        const text = element('span', 'value', valueText(value, say));
        if (typeof value === 'string') text.dataset.value = value;
        // Where a pointer or smart pointer member leads: an object, nothing, or the place of one that is gone.
        // An arrow says where it leads from a dot, as the words do to a screen reader.
        if (value.pointsTo) {
          member.dataset.pointsTo = value.pointsTo;
          if (value.element !== undefined) member.dataset.element = String(value.element);
          text.classList.add('said');
        }
        if (value.pointer) member.dataset.pointer = value.pointer;
        // The box reads as a picture, name and value; the source beside it, and the title, give the type.
        member.title = `${readable(type)} ${name}`.trim();
        // The one number of a `new int(5)` is its box's whole content.
        if (name) member.append(element('code', null, name), ' = ');
        member.append(text);
        if (value.pointsTo) {
          const dot = element('span', 'dot', '●');
          dot.setAttribute('aria-hidden', 'true');
          member.append(dot);
        }
        shown.append(member);
      }
      outer.append(shown);
      outer = shown;
    }
    return box;
  });
}

/** An object's name that may break after each `.` and `->` and before a number in brackets, and only
 * there: the box, not its heading, decides how wide it is. */
function breakable(name) {
  const shown = element('code', 'name');
  for (const part of name.split(/(?<=\.|->)|(?= \()/)) shown.append(element('span', null, part), document.createElement('wbr'));
  shown.lastChild.remove();
  return shown;
}
