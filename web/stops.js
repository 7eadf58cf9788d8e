// A trace as osoba-lesson's page holds it, read as every stop whole. The page
// holds the text that the run wrote once, and each stop its length; the
// objects freed once, in order, and each stop how many; the objects' values
// whole at some stops, and at the others what changed since the stop before
// (`changed`) and the objects no longer there (`gone`). A stop's values are
// rebuilt from the nearest whole state when asked for, and the last few kept,
// so that a long run with many objects costs the page what changed, not
// every object at every stop.

const KEPT = 16; // the stops whose rebuilt values are kept
const rebuilt = new WeakMap(); // trace -> Map(index -> values), oldest first
const expanded = new WeakSet();

function changedAt(values, stop) {
  for (const name of stop.gone ?? []) delete values[name];
  return Object.assign(values, stop.changed);
}

function valuesAt(trace, index) {
  if (!rebuilt.has(trace)) rebuilt.set(trace, new Map());
  const kept = rebuilt.get(trace);
  if (kept.has(index)) return kept.get(index);
  let values;
  if (kept.has(index - 1)) {
    values = changedAt({ ...kept.get(index - 1) }, trace.stops[index]);
  } else {
    let from = index;
    while (trace.stops[from].changed) from--;
    values = { ...trace.stops[from].values };
    for (let at = from + 1; at <= index; at++) changedAt(values, trace.stops[at]);
  }
  kept.set(index, values);
  if (kept.size > KEPT) kept.delete(kept.keys().next().value);
  return values;
}

/** Gives each stop of a page's trace what it has written, the objects freed by then, and every object's values. */
export function expandStops(trace) {
  if (expanded.has(trace)) return;
  expanded.add(trace);
  trace.stops.forEach((stop, index) => {
    if (trace.text !== undefined) stop.written = trace.text.slice(0, stop.written);
    if (trace.freedInOrder !== undefined) {
      const count = stop.freed;
      Object.defineProperty(stop, 'freed', { get: () => trace.freedInOrder.slice(0, count), enumerable: true });
    }
    if (stop.changed) Object.defineProperty(stop, 'values', { get: () => valuesAt(trace, index), enumerable: true });
  });
}

/** The objects' values that a stop holds and the stop before did not: those new or changed (all, in a whole state). */
export const valuesNewAt = (stop) => stop.changed ?? stop.values;

/** The first stop at which each object has values: Map(name -> index). */
export function firstValues(trace) {
  const first = new Map();
  trace.stops.forEach((stop, index) => {
    for (const name of Object.keys(valuesNewAt(stop))) if (!first.has(name)) first.set(name, index);
  });
  return first;
}
