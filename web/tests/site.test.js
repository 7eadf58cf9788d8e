// What the site holds, and what it costs to load.
import assert from 'node:assert/strict';
import { readdir, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { siteDir, sourcePath } from './transcript.js';

const KiB = 1024;

test('the site holds the page, the module, the recorded run and the real main.cpp', async () => {
  const files = (await readdir(siteDir)).sort();
  assert.deepEqual(files, [
    'app.js',
    'favicon.svg',
    'index.html',
    'main.cpp',
    'osoba.wasm',
    'style.css',
    'trace.js',
    'trace.json',
    'wasi.js',
    'words.js',
  ]);
  assert.equal(await readFile(join(siteDir, 'main.cpp'), 'utf8'), await readFile(sourcePath, 'utf8'));
});

test('the module fits in 256 KiB and the whole site in 320 KiB', async () => {
  const sizes = await Promise.all((await readdir(siteDir)).map(async (file) => (await stat(join(siteDir, file))).size));
  const moduleSize = (await stat(join(siteDir, 'osoba.wasm'))).size;
  const siteSize = sizes.reduce((total, size) => total + size, 0);
  assert.ok(moduleSize <= 256 * KiB, `osoba.wasm is ${moduleSize} bytes`);
  assert.ok(siteSize < 320 * KiB, `the site is ${siteSize} bytes`);
});
