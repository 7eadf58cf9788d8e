// Ways through a long run: the stop after the running call or an outer
// one has moved on (step over), and the stops where something happens that
// the page is about: an object built or destroyed (a constructor or
// destructor entered), an exception thrown or caught, output reaching
// standard output.
import { roleOf } from './trace.js';

/** The next stop in the same call as stop `index`, or in an outer one: never a deeper call. */
export function stepOver(trace, index) {
  const depth = trace.stops[index].frames.length;
  for (let next = index + 1; next < trace.stops.length; next++) {
    if (trace.stops[next].frames.length <= depth) return next;
  }
  return trace.stops.length - 1;
}

/** Why stop `index` is an event, or null: 'mistake', 'object', 'exception' or 'output'. */
export function eventAt(trace, index) {
  const stop = trace.stops[index];
  const previous = trace.stops[index - 1];
  if (trace.mistakes?.some((mistake) => mistake.stop === index)) return 'mistake';
  if (stop.event?.exception) return 'exception';
  // A constructor or destructor entered since the stop before: a call that the recorder numbered anew.
  const before = new Set(previous?.frames.map(({ call }) => call) ?? []);
  if (stop.frames.some((frame) => !before.has(frame.call) && roleOf(frame) !== 'function')) return 'object';
  if (previous && stop.delivered > previous.delivered) return 'output';
  return null;
}

const eventLists = new WeakMap();

/** Every event of a run: { index, kind }, in order. */
export function eventsOf(trace) {
  if (!eventLists.has(trace)) {
    eventLists.set(trace, trace.stops.map((_, index) => ({ index, kind: eventAt(trace, index) })).filter(({ kind }) => kind));
  }
  return eventLists.get(trace);
}

/** The first event after stop `index`, else the last stop. */
export const nextEvent = (trace, index) => eventsOf(trace).find((event) => event.index > index)?.index ?? trace.stops.length - 1;

/** The last event before stop `index`, else the first stop. */
export const previousEvent = (trace, index) => eventsOf(trace).findLast((event) => event.index < index)?.index ?? 0;
