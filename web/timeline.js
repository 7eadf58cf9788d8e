// The timeline: a slider from the first stop to the last, set to the stop
// shown, with the run's events marked along it (the buttons and their keys
// reach them; the marks only show where they are).
import { element } from './dom.js';
import { eventsOf } from './navigation.js';
import { fill } from './trace.js';

const slider = document.querySelector('#timeline');
const marks = document.querySelector('#timeline-marks');
let marked = null;

/** Calls `go` with the stop (counted from 0) that the learner sets the slider to. */
export function onTimeline(go) {
  slider.addEventListener('input', () => go(Number(slider.value) - 1));
}

export function showTimeline(trace, index, say) {
  const count = trace.stops.length;
  slider.max = String(count);
  slider.value = String(index + 1);
  slider.setAttribute('aria-valuetext', fill(say.position, { number: index + 1, count }));
  if (marked === trace) return;
  marked = trace;
  marks.replaceChildren(
    ...eventsOf(trace).map(({ index: at, kind }) => {
      const mark = element('span', 'mark');
      mark.dataset.kind = kind;
      mark.dataset.stop = String(at + 1);
      // The thumb's centre runs from half its width in to half its width short of the end.
      mark.style.left = `calc(var(--thumb) / 2 + (100% - var(--thumb)) * ${count > 1 ? at / (count - 1) : 0})`;
      return mark;
    }),
  );
}
