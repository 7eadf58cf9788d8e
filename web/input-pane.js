// Standard input, where the program reads it: the text it was given, what
// it has read by this stop marked, and what it has not yet read after that.
// A program that reads nothing has no such pane.
import { element } from './dom.js';
import { fill } from './trace.js';

const part = document.querySelector('#input-part');
const input = document.querySelector('#input');
const note = document.querySelector('#input-note');

export function showInput(trace, index, say) {
  part.hidden = trace.input === undefined;
  if (part.hidden) return;
  // The stop after the end has no reading of its own: what was read by the last one.
  const read = trace.stops.slice(0, index + 1).findLast((stop) => stop.read !== undefined)?.read ?? 0;
  // `read` counts bytes; the text is shown in characters.
  const bytes = new TextEncoder().encode(trace.input);
  const taken = new TextDecoder().decode(bytes.slice(0, read));
  const readPart = element('span', 'read', taken);
  readPart.dataset.read = '';
  input.replaceChildren(readPart, trace.input.slice(taken.length));
  note.textContent = trace.input ? fill(say.inputNote, { read, bytes: bytes.length }) : say.inputNone;
}
