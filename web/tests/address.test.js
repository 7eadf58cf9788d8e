// The language a reader gets, and the address that holds a lesson and a stop.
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

test('an address gives back the lesson, stop and language it was made from', () => {
  for (const [lesson, stop, language] of [['program', 0, 'en'], ['program', 12, 'pl'], ['two-objects', 18, 'en']]) {
    assert.deepEqual(readAddress(addressOf(lesson, stop, language), stopCounts, available), { lesson, stop, language });
  }
  assert.equal(addressOf('two-objects', 3, 'pl'), '#lesson=two-objects&stop=4&lang=pl');
});

test('an address without a lesson is the first lesson’s, as links made before lessons were', () => {
  assert.deepEqual(readAddress('#stop=4&lang=pl', stopCounts, available), { lesson: null, stop: 3, language: 'pl' });
  // Stop 19 exists in two-objects only.
  assert.deepEqual(readAddress('#stop=19', stopCounts, available), { lesson: null, stop: null, language: null });
  assert.deepEqual(readAddress('#lesson=two-objects&stop=19', stopCounts, available).stop, 18);
});

test('an address that names no lesson, stop or language, or a wrong one, names nothing', () => {
  for (const hash of ['', '#', '#stop=0', '#stop=14', '#stop=2.5', '#stop=x&lang=de', '#lang=', '#stop=-1',
    '#lesson=', '#lesson=toString', '#lesson=__proto__']) {
    assert.deepEqual(readAddress(hash, stopCounts, available), { lesson: null, stop: null, language: null }, hash);
  }
  assert.deepEqual(readAddress('#lang=pl', stopCounts, available), { lesson: null, stop: null, language: 'pl' });
  assert.deepEqual(readAddress('#stop=13', stopCounts, available), { lesson: null, stop: 12, language: null });
});
