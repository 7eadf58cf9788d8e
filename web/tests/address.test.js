// The language a reader gets, and the address that holds a lesson, a stop and predict mode.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { addressOf, chooseLanguage, readAddress } from '../address.js';

const available = ['en', 'pl'];
const stopCounts = { program: 13, 'two-objects': 19 };

test('the first of the reader’s languages that the page has is spoken, else English', () => {
  for (const [preferred, expected] of [
    [['pl-PL', 'en-US'], 'pl'],
    [['PL'], 'pl'],
    [['en-GB', 'pl'], 'en'],
    [['de-DE', 'pl'], 'pl'],
    [['de-DE', 'fr'], 'en'],
    [[], 'en'],
  ]) {
    assert.equal(chooseLanguage(preferred, available), expected, preferred.join(','));
  }
});

test('an address gives back the lesson, stop, language and predict mode it was made from', () => {
  for (const [lesson, stop, language, predict] of [['program', 0, 'en', false], ['program', 12, 'pl', true], ['two-objects', 18, 'en', true]]) {
    assert.deepEqual(readAddress(addressOf(lesson, stop, language, predict), stopCounts, available), {
      lesson,
      stop,
      language,
      predict: predict || null,
    });
  }
  assert.equal(addressOf('two-objects', 3, 'pl'), '#lesson=two-objects&stop=4&lang=pl');
  assert.equal(addressOf('two-objects', 3, 'pl', true), '#lesson=two-objects&stop=4&lang=pl&predict=1');
  assert.equal(readAddress('#predict=0', stopCounts, available).predict, false);
});

test('an address without a lesson is the first lesson’s, as links made before lessons were', () => {
  assert.deepEqual(readAddress('#stop=4&lang=pl', stopCounts, available), { lesson: null, stop: 3, language: 'pl', predict: null });
  // Stop 19 exists in two-objects only.
  assert.equal(readAddress('#stop=19', stopCounts, available).stop, null);
  assert.deepEqual(readAddress('#lesson=two-objects&stop=19', stopCounts, available).stop, 18);
});

test('an address that names no lesson, stop or language, or a wrong one, names nothing', () => {
  const nothing = { lesson: null, stop: null, language: null, predict: null };
  for (const hash of ['', '#', '#stop=0', '#stop=14', '#stop=2.5', '#stop=x&lang=de', '#lang=', '#stop=-1',
    '#lesson=', '#lesson=toString', '#lesson=__proto__', '#predict=yes', '#predict=__proto__']) {
    assert.deepEqual(readAddress(hash, stopCounts, available), nothing, hash);
  }
  assert.deepEqual(readAddress('#lang=pl', stopCounts, available), { ...nothing, language: 'pl' });
  assert.deepEqual(readAddress('#stop=13', stopCounts, available), { ...nothing, stop: 12 });
});
