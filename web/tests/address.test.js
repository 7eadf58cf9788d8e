// The language a reader gets, and the address that holds a stop.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { addressOf, chooseLanguage, readAddress } from '../address.js';

const available = ['en', 'pl'];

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

test('an address gives back the stop and language it was made from', () => {
  for (const [stop, language] of [[0, 'en'], [3, 'pl'], [12, 'en']]) {
    assert.deepEqual(readAddress(addressOf(stop, language), 13, available), { stop, language });
  }
  assert.equal(addressOf(3, 'pl'), '#stop=4&lang=pl');
});

test('an address that names no stop or language, or a wrong one, names nothing', () => {
  for (const hash of ['', '#', '#stop=0', '#stop=14', '#stop=2.5', '#stop=x&lang=de', '#lang=', '#stop=-1']) {
    assert.deepEqual(readAddress(hash, 13, available), { stop: null, language: null }, hash);
  }
  assert.deepEqual(readAddress('#lang=pl', 13, available), { stop: null, language: 'pl' });
  assert.deepEqual(readAddress('#stop=13', 13, available), { stop: 12, language: null });
});
