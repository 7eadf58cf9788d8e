// Both languages say everything, each in its own words.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { servedWords } from '../served-words.js';
import { words } from '../words.js';

const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

test('every language has the same keys, with the same values to fill in', () => {
  const [first, ...others] = Object.keys(words);
  assert.deepEqual(Object.keys(words).sort(), ['en', 'pl']);
  for (const language of others) {
    assert.deepEqual(Object.keys(words[language]).sort(), Object.keys(words[first]).sort(), language);
    for (const key of Object.keys(words[first])) {
      assert.deepEqual(placeholders(words[language][key]), placeholders(words[first][key]), `${language} ${key}`);
    }
  }
});

test('no word is left untranslated or empty', () => {
  for (const key of Object.keys(words.en)) {
    assert.notEqual(words.pl[key].trim(), '', key);
    assert.notEqual(words.pl[key], words.en[key], `${key} is the same in both: ${words.en[key]}`);
  }
});

test('the served page’s own words too', () => {
  assert.deepEqual(Object.keys(servedWords.pl).sort(), Object.keys(servedWords.en).sort());
  for (const key of Object.keys(servedWords.en)) {
    assert.deepEqual(placeholders(servedWords.pl[key]), placeholders(servedWords.en[key]), key);
    assert.notEqual(servedWords.pl[key], servedWords.en[key], key);
    assert.equal(words.en[key], undefined, `${key} is in both tables`);
  }
});
