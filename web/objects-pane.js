// The objects of the run, a box each: its name, where it lives, its layers
// nested from the most derived in, each with its state, and idOsoby in the
// innermost.
import { element } from './dom.js';
import { objectsAt } from './trace.js';

const panel = document.querySelector('#objects');

export function showObjects(trace, index, say) {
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
}
