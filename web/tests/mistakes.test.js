// What the page says of a run's mistakes, from their facts alone: each in
// both languages with every value filled in, two leaks of one reason said
// with that reason once, after them, and a stop without mistakes says none.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { mistakeEntry, mistakeSentences } from '../mistakes.js';
import { fill } from '../trace.js';
import { words } from '../words.js';

const stop = (line) => ({ line, frames: [{ function: 'main()', line }] });
const leak = (line, object, why) => ({
  kind: 'leak', stop: 2, line, objects: [object], causes: [{ stop: 0, line, is: 'allocated' }],
  facts: { why, leak: 'indirect', bytes: 64, blocks: 1 }, witness: 'sanitizer',
});
const trace = {
  stops: [stop(16), stop(17), { line: null, frames: [] }],
  objects: [{ name: '*ala', class: 'Osoba' }, { name: '*olek', class: 'Osoba' }],
  mistakes: [leak(16, '*ala', 'cycle'), leak(17, '*olek', 'cycle')],
};

const said = (language, sentences) => sentences.map(({ key, values }) => fill(words[language][key], values, words[language].and, words[language]));

test('two leaks of one reason say it once, after both, in both languages', () => {
  const sentences = mistakeSentences(trace, 2);
  assert.deepEqual(sentences.map(({ key }) => key), ['mistakeLeakObject', 'mistakeLeakObject', 'leak-cycle']);
  for (const language of ['en', 'pl']) for (const text of said(language, sentences)) assert.doesNotMatch(text, /\{\w+\}|undefined/);
  assert.match(said('en', sentences)[1], /line 17 for \*olek \(64 bytes\)/);
  assert.deepEqual(mistakeSentences(trace, 0), []);
});

test('leaks of different reasons each say their own', () => {
  const mixed = { ...trace, mistakes: [leak(16, '*ala', 'no-owner'), leak(17, '*olek', 'owner-lost')] };
  assert.deepEqual(mistakeSentences(mixed, 2).map(({ key }) => key), ['mistakeLeakObject', 'leak-no-owner', 'mistakeLeakObject', 'leak-owner-lost']);
});

test('a list entry names the mistake at its line and each cause at its own', () => {
  const entry = mistakeEntry(trace, trace.mistakes[1]);
  assert.equal(fill(words.en[entry.key], entry.values), 'line 17: memory never freed');
  assert.deepEqual(entry.causes.map(({ stop: at, key, values }) => [at, fill(words.pl[key], values)]), [[0, 'przydzielona w wierszu 17']]);
});

test('in a program of several files, each line of a mistake and of its causes names its file, in both languages', () => {
  const twoFiles = {
    files: ['main.cpp', 'kasa.cpp'],
    stops: [stop(5), stop(6)],
    objects: [],
    mistakes: [{ kind: 'use-after-free', stop: 1, line: 6, file: 1, objects: [], causes: [{ stop: 0, line: 5, file: 1, is: 'freed' }],
      facts: { access: 'write', bytes: 4 }, witness: 'sanitizer' }],
  };
  const [told] = mistakeSentences(twoFiles, 1);
  assert.equal(said('en', [told])[0], 'A mistake: line 6 of kasa.cpp writes 4 bytes into memory that line 5 of kasa.cpp has freed.');
  assert.equal(said('pl', [told])[0], 'Błąd: wiersz 6 pliku kasa.cpp zapisuje 4 B do pamięci, którą wiersz 5 pliku kasa.cpp już zwolnił.');
  const entry = mistakeEntry(twoFiles, twoFiles.mistakes[0]);
  assert.equal(fill(words.en[entry.key], entry.values, 'and', words.en), 'line 6 of kasa.cpp: memory used after it was freed');
  assert.equal(fill(words.pl[entry.causes[0].key], entry.causes[0].values, 'i', words.pl), 'zwolniona w wierszu 5 pliku kasa.cpp');
});
