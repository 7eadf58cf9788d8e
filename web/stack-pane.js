// The call stack: main first, each constructor or destructor with the part
// of which object its `this` points at and what called it, the calls that
// the compiler adds marked, and a frame that the source does not name told
// as such; what that frame goes on to do is kept back while a question
// about it waits.
import { element } from './dom.js';
import { callsOf, displayName, fill } from './trace.js';

const list = document.querySelector('#stack');

export function showStack(stop, say, asking) {
  const calls = callsOf(stop);
  list.replaceChildren(
    ...calls.map(({ frame, role, calledBy, added }, depth) => {
      const item = element('li', 'frame');
      item.dataset.role = role;
      const head = element('p');
      head.append(element('code', 'function', frame.function), ' ', element('span', 'at', fill(say.atLine, frame)));
      item.append(head);
      if (frame.this) item.append(element('p', 'this', fill(say.thisLayer, frame.this)));
      if (calledBy) {
        const caller = calls[depth - 1].frame;
        const values = { ...frame.this, caller: displayName(caller), pointer: frame.this.object.replace(/^\*/, '') };
        item.append(element('p', 'call', fill(say[`call-${calledBy}`], values)));
        if (added) item.dataset.addedByCompiler = '';
      }
      if (frame.unnamed) {
        item.dataset.unnamed = frame.unnamed;
        const innermost = depth === calls.length - 1;
        item.append(element('p', 'unnamed', asking && innermost ? say.unnamedFrame : `${say.unnamedFrame} ${say.unnamedFrameRuns}`));
      }
      return item;
    }),
  );
  // Where the stack scrolls in a pane of its own, the innermost frame stays in view.
  list.scrollTop = list.scrollHeight;
}
