// The objects of the run, a box each: its name, where it lives, its layers
// nested from the most derived in, each with its state, and idOsoby in the
// innermost. Where the boxes scroll in a pane of their own, the one that
// the running function works on is scrolled into view.
import { element } from './dom.js';
import { objectsAt } from './trace.js';

const panel = document.querySelector('#objects');

export function showObjects(trace, index, say) {
  const working = trace.stops[index].frames.at(-1).this?.object;
  panel.replaceChildren(
    ...objectsAt(trace, index).map((object) => {
      const box = element('section', 'object');
      box.dataset.object = object.name;
      box.dataset.storage = object.storage;
      if (object.freed) box.dataset.freed = '';
      const head = element('h3');
      head.append(element('code', 'name', object.name), ' ', element('span', 'where', say[object.storage === 'heap' ? 'onHeap' : 'onStack']));
      if (object.freed) head.append(' ', element('span', 'freed', say.freedNote));
      box.append(head);
      let outer = box;
      for (const { layer, state } of object.layers) {
        const shown = element('div', 'layer');
        shown.dataset.layer = layer;
        shown.dataset.state = state;
        const title = element('p');
        title.append(element('span', 'name', layer), ' ', element('span', 'state', say[`state-${state}`]));
        shown.append(title);
        outer.append(shown);
        outer = shown;
      }
      const member = element('p', 'member');
      const known = typeof object.idOsoby === 'number';
      const value = element('span', 'id-osoby', known ? String(object.idOsoby) : say[`id-${object.idOsoby}`]);
      if (!known) value.dataset.id = object.idOsoby;
      member.append(element('code', null, 'int idOsoby'), ' = ', value);
      outer.append(member);
      return box;
    }),
  );
  const box = [...panel.children].find((shown) => shown.dataset.object === working);
  if (!box) return;
  if (box.offsetTop < panel.scrollTop) panel.scrollTop = box.offsetTop;
  else if (box.offsetTop + box.offsetHeight > panel.scrollTop + panel.clientHeight) {
    panel.scrollTop = box.offsetTop + box.offsetHeight - panel.clientHeight;
  }
}
