// The page in headless Chromium, as people open it: served by a static
// server on 127.0.0.1, from disk, and inside a course page's frame. It needs
// only OSOBA_PAGE and OSOBA_CHROMIUM, so that it can check a page for
// download as well as the one just built.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { pagePath, transcript } from './transcript.js';

const html = await readFile(pagePath, 'utf8');
const COURSE = '<!doctype html><title>A course</title><link rel="icon" href="data:,"><h1>Lesson 3</h1><iframe src="/" width="1000" height="800"></iframe>';

let server;
let origin;
let browser;

before(async () => {
  server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    if (path === '/' || path === '/course.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(path === '/' ? html : COURSE);
    } else {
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
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'en-GB', ...options });
  const page = await context.newPage();
  const errors = [];
  const hosts = new Set();
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => hosts.add(request.url().startsWith('data:') ? 'data:' : new URL(request.url()).origin));
  return { page, errors, hosts };
}

// Opens the page at an address of its own, or at / with `hash`.
async function load(page, where = '') {
  await page.goto(where.startsWith('file:') ? where : `${origin}/${where}`);
  await page.locator('#step:enabled').waitFor();
}

// The run that the page holds; the site's own test holds it against the build.
const { trace } = JSON.parse(/<script type="application\/json" id="osoba-run">([^<]*)<\/script>/.exec(html)[1]);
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

// The page with another module in place of the real one.
const withModule = (bytes) =>
  html.replace(/"module":"[^"]*"/, () => `"module":"${Buffer.from(bytes).toString('base64')}"`);

for (const [name, bytes, words] of [
  ['a module that cannot be loaded', Buffer.from('not a module'), /could not be loaded or run/],
  ['a program that does not do what was recorded', exitsWithThree, /did not do what the recorded run did: it wrote “” and ended with status 3/],
]) {
  test(`says so in words: ${name}`, async () => {
    const { page } = await openPage();
    await page.route(`${origin}/`, (route) => route.fulfill({ contentType: 'text/html', body: withModule(bytes) }));
    await page.goto(`${origin}/`);
    const problem = page.locator('#problem');
    await problem.waitFor();
    assert.match(await problem.textContent(), words);
  });
}

test('opened from disk, it runs to the exact output and asks for nothing', async () => {
  const { page, errors, hosts } = await openPage();
  await load(page, pathToFileURL(pagePath).href);
  await page.getByRole('button', { name: 'Run' }).click();
  assert.equal((await shown(page)).output, transcript);
  await page.locator('#provenance').filter({ hasText: 'wrote 132 bytes' }).waitFor();
  assert.ok(await page.locator('#problem').isHidden());
  assert.deepEqual(errors, []);
  assert.deepEqual([...hosts].filter((host) => host !== 'data:'), ['null']); // file: URLs have no origin
});

test('works inside a course page’s frame', async () => {
  const { page, errors } = await openPage();
  await page.goto(`${origin}/course.html`);
  const frame = page.frameLocator('iframe');
  await frame.locator('#step:enabled').waitFor();
  for (let i = 0; i < insideOsoba; i++) await frame.getByRole('button', { name: 'Step' }).click();
  assert.equal(await frame.locator('#stack > li').count(), 4);
  await frame.getByRole('button', { name: 'Run' }).click();
  assert.equal(await frame.locator('#output').textContent(), transcript);
  assert.deepEqual(errors, []);
});

test('speaks Polish to a reader who prefers it, English otherwise, and switches', async () => {
  const { page: polish } = await openPage({ locale: 'pl-PL' });
  await load(polish);
  assert.equal(await polish.evaluate(() => document.documentElement.lang), 'pl');
  await polish.getByRole('button', { name: 'Krok' }).click();
  assert.match(await polish.locator('#narration').textContent(), /^main buduje a: wchodzimy do Absolwent\(\)/);
  assert.match(await polish.locator('#stack').textContent(), /wywołany przez deklarację a/);
  assert.equal(await polish.locator('.layer[data-layer="Absolwent"] .state').first().textContent(), 'w budowie');

  const { page: english } = await openPage({ locale: 'en-US' });
  await load(english);
  assert.equal(await english.evaluate(() => document.documentElement.lang), 'en');
  await english.getByRole('button', { name: 'Step' }).click();
  assert.match(await english.locator('#narration').textContent(), /^main builds a: Absolwent\(\) is entered/);

  await english.getByRole('button', { name: 'Polski' }).click();
  assert.equal(await english.evaluate(() => document.documentElement.lang), 'pl');
  assert.equal(await english.title(), 'osoba: kolejność, w jakiej C++ buduje i niszczy obiekt');
  assert.match(await english.locator('#narration').textContent(), /^main buduje a/);
  assert.match(new URL(english.url()).hash, /lang=pl/);
  await english.getByRole('button', { name: 'English' }).click();
  assert.equal(await english.evaluate(() => document.documentElement.lang), 'en');
});

test('a link copied after some steps opens at the same stop, in the same language', async () => {
  const { page } = await openPage({ locale: 'pl-PL' });
  await load(page);
  const entries = await page.evaluate(() => history.length);
  for (let i = 0; i < insideOsoba; i++) await page.getByRole('button', { name: 'Krok' }).click();
  assert.equal(await page.evaluate(() => history.length), entries, 'no history entry for a step');
  const link = page.url();
  assert.equal(new URL(link).hash, `#stop=${insideOsoba + 1}&lang=pl`);
  const before = await shown(page);

  const { page: opened, errors } = await openPage({ locale: 'en-GB' });
  await load(opened, new URL(link).hash);
  assert.deepEqual(await shown(opened), before);
  assert.equal(await opened.evaluate(() => document.documentElement.lang), 'pl');

  // A link pasted into the page already open takes it there too.
  await opened.evaluate(() => {
    location.hash = '#stop=1&lang=en';
  });
  await opened.locator('html[lang="en"]').waitFor();
  assert.deepEqual((await shown(opened)).current, [['step', stops[0].line]]);
  assert.deepEqual(errors, []);
});
