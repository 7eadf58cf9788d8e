// Standard output as the run has it so far: what has reached it, and after
// that, shaded, what still waits in the buffer (std::cout's, or C's stdout's,
// as the program writes); at the end of a run
// that a signal ended, that text is lost. Under it, at the last stop, how
// the run ended.
import { element } from './dom.js';
import { bufferOf, fill } from './trace.js';

const output = document.querySelector('#output');
const outcome = document.querySelector('#outcome');
const note = document.querySelector('#buffered-note');

const OUTCOME_CUT = { stops: 'outcomeCutStops', time: 'outcomeCutTime', processes: 'outcomeCutProcesses', threads: 'outcomeCutThreads' };

export function showOutput(trace, index, say) {
  const stop = trace.stops[index];
  const waiting = element('span', 'buffered', stop.written.slice(stop.delivered));
  waiting.dataset.buffered = '';
  if (stop.end?.signal) waiting.dataset.lost = '';
  output.replaceChildren(stop.written.slice(0, stop.delivered), waiting);
  // Where the output scrolls in a pane of its own, its newest text stays in view, once the panes have their sizes.
  requestAnimationFrame(() => {
    output.scrollTop = output.scrollHeight;
  });
  note.textContent = fill(say.bufferedNote, bufferOf(trace), say.and, say);

  const { end } = stop;
  outcome.hidden = !end;
  if (!end) {
    delete outcome.dataset.status;
    delete outcome.dataset.limit;
    outcome.textContent = '';
    return;
  }
  outcome.dataset.status = end.cut ? 'cut' : String(end.status);
  // What ended a run that did not end by itself: the recording's limits, or the served page's.
  const limit = end.limit?.name ?? end.cut;
  if (limit) outcome.dataset.limit = limit;
  else delete outcome.dataset.limit;
  const key = end.cut ? OUTCOME_CUT[end.cut] : end.signal ? 'outcomeSignal' : 'outcomeStatus';
  const further = end.further ? ` ${fill(say[end.furtherBy === 'serve' ? 'recordFurtherServe' : 'recordFurther'], { option: end.further })}` : '';
  outcome.textContent = fill(say[key], { ...end, line: stop.line }) + further + (trace.outputCut ? ` ${say.outputCut}` : '');
}
