// The page's WASI host, in node, against the real module and against node's
// own WASI as the reference.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { Errno, runCommand } from '../wasi.js';
import { modulePath, transcript } from './transcript.js';

const decode = (bytes) => new TextDecoder().decode(bytes);
const compiled = WebAssembly.compile(await readFile(modulePath));

test('a run writes the transcript, nothing on standard error, and ends with status 0', async () => {
  const result = await runCommand(await compiled);
  assert.equal(decode(result.stdout), transcript);
  assert.equal(result.stdout.length, 132);
  assert.equal(decode(result.stderr), '');
  assert.equal(result.status, 0);
});

test('a run gives the bytes and status that node’s own WASI gives', async () => {
  const runner = fileURLToPath(new URL('../../cmake/toolchains/wasi-run.mjs', import.meta.url));
  const reference = spawnSync(process.execPath, ['--no-warnings', runner, modulePath]);
  const result = await runCommand(await compiled);
  assert.deepEqual(Buffer.from(result.stdout), reference.stdout);
  assert.equal(result.status, reference.status);
});

for (const [error, reason] of [
  [Errno.NOSPC, 'No space left on device'],
  [Errno.PIPE, 'Broken pipe'],
  [Errno.BADF, 'Bad file descriptor'],
]) {
  test(`a standard output that fails with “${reason}” is reported, with status 1`, async () => {
    const stderr = [];
    const result = await runCommand(await compiled, {
      write: (fd, bytes) => {
        if (fd === 1) return error;
        stderr.push(decode(bytes));
        return Errno.SUCCESS;
      },
    });
    assert.equal(stderr.join(''), `osoba: write error: ${reason}\n`);
    assert.equal(result.status, 1);
  });
}
