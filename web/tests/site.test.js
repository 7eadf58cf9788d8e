// The page as people get it: one file that holds all it needs, within its
// budget, allowing no script or style but its own.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { gunzipSync } from 'node:zlib';

import { lessons } from '../lessons.js';
import { lessonFiles, modulePath, pagePath, sourcePath } from './transcript.js';

const KiB = 1024;
const page = await readFile(pagePath, 'utf8');
const only = (pattern) => {
  const found = [...page.matchAll(pattern)];
  assert.equal(found.length, 1, `${pattern}: ${found.length} found`);
  return found[0][1];
};

test('the page holds every lesson as built and recorded, the real main.cpp first, and the module', async () => {
  const run = JSON.parse(only(/<script type="application\/json" id="osoba-run">([^<]*)<\/script>/g));
  assert.deepEqual(run.lessons.map(({ id }) => id), lessons.map(({ id }) => id));
  assert.equal(run.lessons[0].source, await readFile(sourcePath, 'utf8'));
  assert.deepEqual(run.lessons[0].changed, []);
  for (const lesson of run.lessons) {
    const files = lessonFiles(lesson.id);
    assert.equal(lesson.source, await readFile(files.source, 'utf8'), lesson.id);
    assert.deepEqual(lesson.trace, JSON.parse(await readFile(files.trace, 'utf8')), lesson.id);
  }
  assert.deepEqual(gunzipSync(Buffer.from(run.moduleGzip, 'base64')), await readFile(modulePath));
});

test('the page asks for nothing outside itself', () => {
  const references = [...page.matchAll(/\b(?:src|href)="([^"]*)"/g)].map((m) => m[1]);
  assert.deepEqual(
    references.filter((reference) => !reference.startsWith('data:image/svg+xml;base64,')),
    [],
  );
  assert.doesNotMatch(page, /\bimport\s*\(|\bfetch\s*\(|XMLHttpRequest|@import|url\(/);
});

test('its policy allows just its own script and style, and no inline code else', () => {
  const policy = only(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/g);
  const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
  const script = only(/<script type="module">([\s\S]*?)<\/script>/g);
  const style = only(/<style>([\s\S]*?)<\/style>/g);
  assert.equal(
    policy,
    `default-src 'none'; script-src ${hash(script)} 'wasm-unsafe-eval'; style-src ${hash(style)}; ` +
      "img-src data:; base-uri 'none'; form-action 'none'",
  );
  assert.doesNotMatch(page, /\son\w+=|style="|unsafe-inline/);
});

test('the module fits in 256 KiB and the page in 320 KiB', async () => {
  const moduleSize = (await readFile(modulePath)).length;
  assert.ok(moduleSize <= 256 * KiB, `osoba.wasm is ${moduleSize} bytes`);
  assert.ok(Buffer.byteLength(page) <= 320 * KiB, `the page is ${Buffer.byteLength(page)} bytes`);
});
