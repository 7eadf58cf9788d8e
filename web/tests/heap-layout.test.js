// Where the memory picture puts each box, from the pointers between the
// objects over the whole run: a list as a row, a tree on its side, a block
// that two objects point to once, a cycle without looping, and objects that
// nothing holds apart.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { layOut } from '../heap-layout.js';

/** A run of objects of one class with one layer, whose members point as `links` says at each stop. */
function run(names, ...stops) {
  const objects = names.map((name) => ({ name, layers: ['W'], members: { W: [['a', 'W*'], ['b', 'W*']] } }));
  return {
    objects,
    stops: stops.map((links) => ({
      values: Object.fromEntries(Object.entries(links).map(([from, to]) => [from, { W: Object.fromEntries(to.map((target, i) => [['a', 'b'][i], target ? { pointsTo: target } : { text: 'nullptr', pointer: 'null' }])) }])),
    })),
  };
}

const slots = (trace) => Object.fromEntries([...layOut(trace).slots].map(([name, { column, row }]) => [name, [column, row]]));

test('where each box stands', () => {
  const cases = [
    ['a list, however it was built, reads as a row from its head', run(['*n1', '*n2', '*n3'], { '*n2': ['*n1'] }, { '*n2': ['*n1'], '*n3': ['*n2'] }),
      { '*n3': [0, 0], '*n2': [1, 0], '*n1': [2, 0] }],
    ['a tree: the first child on its parent’s row, the second below its first’s subtree', run(['*r', '*r->a', '*r->b', '*r->a->a'], { '*r': ['*r->a', '*r->b'], '*r->a': ['*r->a->a'] }),
      { '*r': [0, 0], '*r->a': [1, 0], '*r->a->a': [2, 0], '*r->b': [1, 1] }],
    ['two pointers on one block: one box, under its first holder', run(['*x', '*y', '*s'], { '*x': ['*s'], '*y': ['*s'] }),
      { '*x': [0, 0], '*s': [1, 0], '*y': [0, 1] }],
    ['a cycle: each once, the first made first', run(['*ala', '*olek'], { '*ala': ['*olek'], '*olek': ['*ala'] }),
      { '*ala': [0, 0], '*olek': [1, 0] }],
    ['a pointer that moves on keeps the box where it was first held', run(['*p', '*q', '*z'], { '*p': ['*z'] }, { '*p': [null], '*q': ['*z'] }),
      { '*p': [0, 0], '*z': [1, 0], '*q': [0, 1] }],
  ];
  for (const [what, trace, expected] of cases) assert.deepEqual(slots(trace), expected, what);
});

test('objects that hold and are held by none stand apart, in the order made; members are held by their object', () => {
  const trace = run(['a', 'b', 'a.m', 'c'], {});
  trace.objects[2].memberOf = 'a';
  assert.deepEqual(layOut(trace).loose, ['b', 'c']);
  assert.deepEqual(slots(trace), { a: [0, 0], 'a.m': [1, 0] });
});
