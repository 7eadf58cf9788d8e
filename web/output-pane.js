// Standard output as the run has it so far: what has reached it, and after
// that, shaded, what still waits in std::cout's buffer.
import { element } from './dom.js';

const output = document.querySelector('#output');

export function showOutput(stop) {
  output.replaceChildren(stop.written.slice(0, stop.delivered), element('span', 'buffered', stop.written.slice(stop.delivered)));
}
