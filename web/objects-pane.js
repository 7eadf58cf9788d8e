// The objects of the run, a box each: its name, where it lives, its layers
// nested from the most derived in, each with its state and the data
// members that it declares, with their values. Where the boxes scroll in a
// pane of their own, the one that the running function works on is
// scrolled into view.
import { element } from './dom.js';
import { objectName, objectsAt, readable, valueText } from './trace.js';

const panel = document.querySelector('#objects');

export function showObjects(trace, index, say) {
  const working = trace.stops[index].frames.at(-1)?.this?.object;
  panel.replaceChildren(
    ...objectsAt(trace, index).map((object) => {
      const box = element('section', 'object');
      box.dataset.object = object.name;
      box.dataset.storage = object.storage;
      if (object.freed) box.dataset.freed = '';
      const head = element('h3');
      head.append(element('code', 'name', objectName(object.name, say)), ' ', element('span', 'where', say[`storage-${object.storage}`]));
      if (object.freed) head.append(' ', element('span', 'freed', say.freedNote));
      box.append(head);
      let outer = box;
      for (const { layer, state, members } of object.layers) {
        const shown = element('div', 'layer');
        shown.dataset.layer = layer;
        shown.dataset.state = state;
        const title = element('p');
        title.append(element('span', 'name', readable(layer)), ' ', element('span', 'state', say[`state-${state}`]));
        shown.append(title);
        for (const { name, type, value } of members) {
          const member = element('p', 'member');
          member.dataset.member = name;
          const text = element('span', 'value', valueText(value, say));
          if (typeof value === 'string') text.dataset.value = value;
          // Where a pointer or smart pointer member leads: an object, nothing, or the place of one that is gone.
          if (value.pointsTo) member.dataset.pointsTo = value.pointsTo;
          if (value.pointer) member.dataset.pointer = value.pointer;
          member.append(element('code', null, `${readable(type)} ${name}`), ' = ', text);
          shown.append(member);
        }
        outer.append(shown);
        outer = shown;
      }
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
