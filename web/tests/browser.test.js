// The site in headless Chromium, served from 127.0.0.1 as any static server
// would serve it.
import assert from 'node:assert/strict';
import { createReadStream } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { siteDir, transcript } from './transcript.js';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm',
  '.cpp': 'text/plain; charset=utf-8',
  '.json': 'application/json',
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

async function load(page, path = '/') {
  await page.goto(`${origin}${path}`);
  await page.locator('#step:enabled').waitFor();
}

const trace = JSON.parse(await readFile(join(siteDir, 'trace.json'), 'utf8'));
const { stops } = trace;
const insideOsoba = stops.findIndex((stop) => stop.frames.at(-1).function === 'Osoba::Osoba');

// Osoba, Student, Absolwent at each stop: not built, being built, built,
// being torn down, gone.
const STATES = { '.': 'not-built', b: 'being-built', B: 'built', t: 'being-torn-down', g: 'gone' };
const layersAtStop = ['...', '..b', '.bb', 'bbb', 'Bbb', 'BBb', 'BBB', 'BBt', 'Btt', 'ttt', 'ggg', 'ggg', 'ggg'];

// What the page shows of the run at the stop it is at.
const shown = (page) =>
  page.evaluate(() => {
    const marked = [...document.querySelectorAll('[aria-current]')];
    return {
      current: marked.map((line) => [line.getAttribute('aria-current'), Number(line.dataset.line)]),
      ran: [...document.querySelectorAll('#source [data-ran]')].map((line) => Number(line.dataset.line)),
      frames: [...document.querySelectorAll('#stack > li')].map((item) => ({
        text: item.textContent,
        added: item.hasAttribute('data-added-by-compiler'),
      })),
      layers: ['Osoba', 'Student', 'Absolwent'].map((layer) => document.querySelector(`.layer[data-layer="${layer}"]`).dataset.state),
      idOsoby: document.querySelector('#id-osoby').textContent,
      output: document.querySelector('#output').textContent,
      buffered: document.querySelector('#output .buffered')?.textContent ?? '',
      narration: document.querySelector('#narration').textContent,
    };
  });

test('steps through every recorded stop, and back', async () => {
  const { page, errors, hosts } = await openPage();
  await load(page);
  assert.equal(layersAtStop.length, stops.length);

  for (const [i, stop] of stops.entries()) {
    if (i > 0) await page.getByRole('button', { name: 'Step' }).click();
    const at = await shown(page);
    assert.deepEqual(at.current, [['step', stop.line]], `stop ${i}`);
    assert.deepEqual(at.ran, i > 0 ? [stops[i - 1].line] : [], `stop ${i}`);
    assert.equal(at.frames.length, stop.frames.length, `stop ${i}`);
    stop.frames.forEach((frame, depth) => {
      assert.ok(at.frames[depth].text.includes(`${frame.function}()`), `stop ${i}: ${at.frames[depth].text}`);
      assert.ok(at.frames[depth].text.includes(`line ${frame.line}`), `stop ${i}: ${at.frames[depth].text}`);
      if (frame.this) assert.ok(at.frames[depth].text.includes(`this → the ${frame.this.layer} part of a`));
    });
    assert.deepEqual(at.layers, [...layersAtStop[i]].map((code) => STATES[code]), `stop ${i}`);
    assert.equal(at.idOsoby, stop.idOsoby === null ? 'not set' : String(stop.idOsoby), `stop ${i}`);
    assert.equal(at.output, stop.written, `stop ${i}`);
    assert.equal(at.buffered, stop.written.slice(stop.delivered), `stop ${i}`);
    assert.notEqual(at.narration, '', `stop ${i}`);
    if (i === insideOsoba) {
      // Four frames, three layers being built, nothing written yet.
      assert.deepEqual(at.frames.map((frame) => frame.added), [false, false, true, true]);
      assert.equal(at.output, '');
      await page.screenshot({ path: process.env.OSOBA_SCREENSHOT, fullPage: true });
    }
    if (i > 0) {
      await page.getByRole('button', { name: 'Back' }).click();
      await page.getByRole('button', { name: 'Step' }).click();
      assert.deepEqual(await shown(page), at, `Back and Step again at stop ${i}`);
    }
  }
  assert.equal((await shown(page)).output, transcript);
  assert.ok(await page.locator('#step').isDisabled());
  assert.ok(await page.locator('#run').isDisabled());

  await page.getByRole('button', { name: 'Reset' }).click();
  assert.deepEqual((await shown(page)).current, [['step', stops[0].line]]);
  assert.equal((await shown(page)).output, '');
  assert.ok(await page.locator('#back').isDisabled());

  await page.getByRole('button', { name: 'Run' }).click();
  assert.equal((await shown(page)).output, transcript);
  assert.equal((await shown(page)).buffered, '');
  assert.match(await page.locator('#provenance').textContent(), /recorded by GDB [\d.]+ .*GNU C\+\+.* wrote 132 bytes and ended with status 0/);
  assert.ok(await page.locator('#problem').isHidden());

  assert.deepEqual(errors, []);
  assert.deepEqual([...hosts], [origin]);
});

test('the buttons work from the keyboard, and the focus is never lost', async () => {
  const { page, errors } = await openPage();
  await load(page);
  const focused = () => page.evaluate(() => document.activeElement?.id);
  for (let tabs = 0; tabs < 10 && (await focused()) !== 'step'; tabs++) await page.keyboard.press('Tab');
  assert.equal(await focused(), 'step');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Space');
  assert.deepEqual((await shown(page)).current, [['step', stops[2].line]]);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'back');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  // Back is disabled at the first stop; the focus went on to Step.
  assert.equal(await focused(), 'step');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'run');
  await page.keyboard.press('Enter');
  assert.equal((await shown(page)).output, transcript);
  // Run is disabled at the last stop; the focus went back to Back.
  assert.equal(await focused(), 'back');
  for (let tabs = 0; tabs < 5 && (await focused()) !== 'reset'; tabs++) await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  assert.equal((await shown(page)).output, '');
  assert.equal(await focused(), 'step');
  assert.deepEqual(errors, []);
});

test('fits a phone’s width, and has a dark scheme', async () => {
  const { page, errors } = await openPage({ viewport: { width: 360, height: 740 }, colorScheme: 'dark' });
  await load(page);
  for (let i = 0; i < insideOsoba; i++) await page.click('#step');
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
  ['a program that does not do what was recorded', { contentType: 'application/wasm', body: Buffer.from(exitsWithThree) }, /did not do what the recorded run did: it wrote “” and ended with status 3/],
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
