// Where each object's box stands in the memory picture, laid out by the
// pointers between the objects over the whole run, so that a box keeps its
// place from stop to stop: an object that another one points to, or holds
// as a member, stands in the column right of the first such holder; a
// holder's first child on its row and each further child on a row of its
// own below. So a list reads as a row, a tree as a tree turned on its side,
// and a second pointer to a block leads to the one box. The objects that
// no other object holds or is held by are set apart, to stand in a row of
// their own that wraps.

import { valuesNewAt } from './stops.js';

/** Each object's pointing to or holding another, [from, to], in the order first seen over the run. */
function holdings(trace) {
  const names = new Set(trace.objects.map(({ name }) => name));
  const seen = new Map();
  const hold = (from, to) => {
    if (from !== to && names.has(to) && !seen.has(`${from}\n${to}`)) seen.set(`${from}\n${to}`, [from, to]);
  };
  for (const object of trace.objects) if (names.has(object.memberOf)) hold(object.memberOf, object.name);
  // A value first seen, or changed, is among the values new at its stop: what points where is seen there first.
  const made = new Map(trace.objects.map(({ name }, i) => [name, i]));
  for (const stop of trace.stops) {
    const changed = Object.entries(valuesNewAt(stop)).sort(([a], [b]) => made.get(a) - made.get(b));
    for (const [name, layers] of changed) {
      for (const members of Object.values(layers)) {
        for (const value of Object.values(members)) if (value.pointsTo) hold(name, value.pointsTo);
      }
    }
  }
  return [...seen.values()];
}

/** { slots: Map name → { column, row }, loose: [name] }: a slot in the grid for
 * every object that holds or is held, and the others in the order made. */
export function layOut(trace) {
  const edges = holdings(trace);
  const parent = new Map();
  const ancestors = (name) => {
    const seen = new Set();
    for (let up = name; up !== undefined && !seen.has(up); up = parent.get(up)) seen.add(up);
    return seen;
  };
  // Each object's first holder, unless that would make a holder its own ancestor (a cycle).
  for (const [from, to] of edges) if (!parent.has(to) && !ancestors(from).has(to)) parent.set(to, from);
  const children = new Map(trace.objects.map(({ name }) => [name, []]));
  for (const [from, to] of edges) if (parent.get(to) === from) children.get(from).push(to);
  const holding = new Set(edges.flat());

  const slots = new Map();
  let row = 0;
  const place = (name, depth) => {
    slots.set(name, { column: depth, row });
    children.get(name).forEach((child, i) => {
      if (i > 0) row += 1;
      place(child, depth + 1);
    });
  };
  const loose = [];
  for (const { name } of trace.objects) {
    if (parent.has(name)) continue;
    if (!holding.has(name)) {
      loose.push(name);
      continue;
    }
    place(name, 0);
    row += 1;
  }
  return { slots, loose };
}
