// Splitting the output into steps, and finding in the source the line that
// writes each message.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { eventOf, layersAfter, messagesOf, sourceLineOf } from '../lifecycle.js';
import { sourcePath, transcript } from './transcript.js';

const source = await readFile(sourcePath, 'utf8');
const messages = messagesOf(transcript);

test('the output splits into six messages, each opening with its line feed', () => {
  assert.equal(messages.length, 6);
  assert.equal(messages.join(''), transcript);
  for (const message of messages) assert.match(message, /^\n[^\n]+$/);
  assert.deepEqual(messagesOf(''), []);
  assert.deepEqual(messagesOf('no line feed'), ['no line feed']);
});

test('the layers are built base first and torn down most derived first', () => {
  const expected = [
    {},
    { Osoba: 'built' },
    { Osoba: 'built', Student: 'built' },
    { Osoba: 'built', Student: 'built', Absolwent: 'built' },
    { Osoba: 'built', Student: 'built', Absolwent: 'gone' },
    { Osoba: 'built', Student: 'gone', Absolwent: 'gone' },
    { Osoba: 'gone', Student: 'gone', Absolwent: 'gone' },
  ];
  expected.forEach((layers, count) => {
    assert.deepEqual(Object.fromEntries(layersAfter(messages, count)), layers, `after ${count}`);
  });
  assert.equal(eventOf('\nsomething else'), null);
});

test('each message is found on the line of main.cpp that writes it', () => {
  const lines = source.split('\n');
  const found = messages.map((message) => sourceLineOf(source, message));
  assert.equal(new Set(found).size, 6, `six different lines: ${found}`);
  messages.forEach((message, i) => {
    const line = lines[found[i] - 1];
    assert.ok(line.includes(`"${message.replace('\n', '\\n')}"`), `line ${found[i]}: ${line}`);
    const { layer, built } = eventOf(message);
    assert.ok(line.includes(built ? `${layer}()` : `~${layer}()`), `line ${found[i]}: ${line}`);
  });
});

test('the lines follow the source when it changes, and a message it lacks has none', () => {
  const moved = `// one\n// two\r\n// three\n${source}`;
  for (const message of messages) {
    assert.equal(sourceLineOf(moved, message), sourceLineOf(source, message) + 3);
  }
  assert.equal(sourceLineOf(source, '\nKonstruktor Nikt()'), null);
  // A message is matched as the literal that writes it, escapes and all.
  assert.equal(sourceLineOf('x\nputs("say \\"hi\\"\\\\");', 'say "hi"\\'), 2);
});
