// The site in headless Chromium, served from 127.0.0.1 as any static server
// would serve it.
import assert from 'node:assert/strict';
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { messagesOf } from '../lifecycle.js';
import { siteDir, transcript } from './transcript.js';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm',
  '.cpp': 'text/plain; charset=utf-8',
};

let server;
let origin;
let browser;

before(async () => {
  server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(siteDir, path === '/' ? 'index.html' : path);
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
      response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      createReadStream(file).pipe(response);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.OSOBA_CHROMIUM,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server.close(resolve));
});

// A page with everything it logs as an error, and every host it asks.
async function openPage(options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, ...options });
  const page = await context.newPage();
  const errors = [];
  const hosts = new Set();
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => hosts.add(new URL(request.url()).origin));
  return { page, errors, hosts };
}

async function load(page) {
  await page.goto(`${origin}/`);
  await page.locator('#step:enabled').waitFor();
}

const output = (page) => page.locator('#output').evaluate((pane) => pane.textContent);
const stateOf = (page, layer) => page.locator(`.layer[data-layer="${layer}"]`).getAttribute('data-state');
const current = (page) =>
  page.locator('[aria-current]').evaluateAll((marked) => marked.map((e) => [e.getAttribute('aria-current'), e.textContent]));

const messages = messagesOf(transcript);
// Osoba, Student, Absolwent after each step.
const layersAfterStep = [
  ['built', null, null],
  ['built', 'built', null],
  ['built', 'built', 'built'],
  ['built', 'built', 'gone'],
  ['built', 'gone', 'gone'],
  ['gone', 'gone', 'gone'],
];

test('steps through the six messages, resets, and runs to the exact output', async () => {
  const { page, errors, hosts } = await openPage();
  await load(page);
  assert.equal(await output(page), '');
  assert.deepEqual(await current(page), []);

  for (const [i, message] of messages.entries()) {
    await page.getByRole('button', { name: 'Step' }).click();
    assert.equal(await output(page), messages.slice(0, i + 1).join(''));
    const marked = await current(page);
    assert.equal(marked.length, 1, `one marked element at step ${i + 1}`);
    assert.equal(marked[0][0], 'step');
    assert.ok(marked[0][1].includes(`"${message.replace('\n', '\\n')}"`), `step ${i + 1}: ${marked[0][1]}`);
    const layers = await Promise.all(['Osoba', 'Student', 'Absolwent'].map((layer) => stateOf(page, layer)));
    assert.deepEqual(layers, layersAfterStep[i], `layers after step ${i + 1}`);
    if (i === 3) await page.screenshot({ path: process.env.OSOBA_SCREENSHOT, fullPage: true });
  }
  assert.ok(await page.locator('#step').isDisabled());

  await page.getByRole('button', { name: 'Reset' }).click();
  assert.equal(await output(page), '');
  assert.deepEqual(await current(page), []);
  assert.equal(await stateOf(page, 'Osoba'), null);

  await page.getByRole('button', { name: 'Run' }).click();
  assert.equal(await output(page), transcript);
  assert.equal((await current(page)).length, 1);
  assert.match(await page.locator('#status').textContent(), /status 0\./);
  assert.ok(await page.locator('#problem').isHidden());

  assert.deepEqual(errors, []);
  assert.deepEqual([...hosts], [origin]);
});

test('the buttons work from the keyboard', async () => {
  const { page, errors } = await openPage();
  await load(page);
  const focused = () => page.evaluate(() => document.activeElement?.textContent);
  for (let tabs = 0; tabs < 10 && (await focused()) !== 'Step'; tabs++) await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Step');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Space');
  assert.equal(await output(page), messages.slice(0, 2).join(''));
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Run');
  await page.keyboard.press('Enter');
  assert.equal(await output(page), transcript);
  // Run is disabled now; the focus went on to Reset rather than being lost.
  assert.equal(await focused(), 'Reset');
  await page.keyboard.press('Enter');
  assert.equal(await output(page), '');
  assert.deepEqual(errors, []);
});

test('fits a phone’s width, and has a dark scheme', async () => {
  const { page, errors } = await openPage({ viewport: { width: 360, height: 740 }, colorScheme: 'dark' });
  await load(page);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.equal(overflow, 0);
  const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const { page: lightPage } = await openPage({ colorScheme: 'light' });
  await load(lightPage);
  assert.notEqual(await lightPage.evaluate(() => getComputedStyle(document.body).backgroundColor), dark);
  assert.deepEqual(errors, []);
});

// A module that only calls proc_exit(3), byte by byte.
const exitsWithThree = Uint8Array.from([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x08, 0x02, 0x60, 0x01, 0x7f, 0x00, 0x60, 0x00, 0x00, // types: (i32) -> (), () -> ()
  0x02, 0x24, 0x01, 0x16, ...new TextEncoder().encode('wasi_snapshot_preview1'),
  0x09, ...new TextEncoder().encode('proc_exit'), 0x00, 0x00, // import proc_exit: (i32) -> ()
  0x03, 0x02, 0x01, 0x01, // one function: () -> ()
  0x05, 0x03, 0x01, 0x00, 0x01, // one page of memory
  0x07, 0x13, 0x02, 0x06, ...new TextEncoder().encode('memory'), 0x02, 0x00,
  0x06, ...new TextEncoder().encode('_start'), 0x00, 0x01, // exports
  0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x03, 0x10, 0x00, 0x0b, // _start: proc_exit(3)
]);

for (const [name, fulfil, words] of [
  ['a module that cannot be loaded', { status: 404 }, /could not be loaded/],
  ['a program that fails', { contentType: 'application/wasm', body: Buffer.from(exitsWithThree) }, /ended with status 3/],
]) {
  test(`says so in words: ${name}`, async () => {
    const { page } = await openPage();
    await page.route('**/osoba.wasm', (route) => route.fulfill(fulfil));
    await page.goto(`${origin}/`);
    const problem = page.locator('#problem');
    await problem.waitFor();
    assert.match(await problem.textContent(), words);
  });
}
