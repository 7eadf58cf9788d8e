// A program's arguments typed on one line, read as a shell reads them, and written back.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { joinArguments, splitArguments } from '../arguments.js';

test('a line of arguments is read as a shell reads it', () => {
  for (const [line, list] of [
    ['', []],
    ['  a   b ', ['a', 'b']],
    ["'a b' c", ['a b', 'c']],
    ['"a \\"b\\" \\\\" c', ['a "b" \\', 'c']],
    ["it\\'s \\$HOME", ["it's", '$HOME']],
    ["'' \"\"", ['', '']],
    ["a'b c'd", ['ab cd']],
    ['-n 5 --', ['-n', '5', '--']],
  ]) {
    assert.deepEqual(splitArguments(line), list, line);
  }
});

test('arguments written back to a line are read back the same', () => {
  for (const list of [[], ['a'], ['a b', "it's", '$HOME', '', '"', '\\', 'zażółć', '--x=1']]) {
    assert.deepEqual(splitArguments(joinArguments(list)), list);
  }
});
