// Both languages say everything, each in its own words.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { servedWords } from '../served-words.js';
import { words } from '../words.js';

const placeholders = (text) => [...text.matchAll(/\{(\w+)(?:@\w+)?\}/g)].map((m) => m[1]).sort();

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

test('every cause and mistake that the trace’s contract declares has words in both languages', () => {
  const contract = JSON.parse(readFileSync(new URL('../../lesson/trace-contract.json', import.meta.url), 'utf8'));
  const causes = Object.keys(contract.causes).filter((name) => !name.startsWith('$'));
  const pageCauses = Object.keys(contract.pageCauses).filter((name) => !name.startsWith('$'));
  const keys = [...causes.flatMap((name) => [`call-${name}`, `event-call-${name}`]), ...pageCauses.map((name) => `event-call-${name}`),
    ...contract.mistakes.map((name) => `mistake-${name}`)];
  for (const language of ['en', 'pl']) {
    assert.deepEqual(keys.filter((key) => words[language][key] === undefined), [], language);
  }
});
