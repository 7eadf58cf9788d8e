// The page in headless Chromium, as people open it: served by a static
// server on 127.0.0.1, from disk, and inside a course page's frame. It needs
// only OSOBA_PAGE and OSOBA_CHROMIUM, so that it can check a page for
// download as well as the one just built.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import { chromium } from 'playwright-core';

import { choicesAt } from '../predict.js';
import { bytesWritten, pagePath, transcript } from './transcript.js';

const axe = await readFile(new URL('../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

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

// The runs that the page holds; the site's own test holds them against the build.
const { lessons } = JSON.parse(/<script type="application\/json" id="osoba-run">([^<]*)<\/script>/.exec(html)[1]);
const traceOf = (id) => lessons.find((lesson) => lesson.id === id).trace;
const { stops } = traceOf('program');
const insideOsoba = stops.findIndex((stop) => stop.frames.at(-1).function === 'Osoba::Osoba()');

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
      objects: [...document.querySelectorAll('#objects .object')].map((object) => ({
        name: object.dataset.object,
        head: object.querySelector('h3').textContent,
        layers: [...object.querySelectorAll('.layer')].map((layer) => `${layer.dataset.layer} ${layer.dataset.state}`),
        idOsoby: object.querySelector('.id-osoby').textContent,
      })),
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
      assert.ok(at.frames[depth].text.includes(frame.function), `stop ${i}: ${at.frames[depth].text}`);
      assert.ok(at.frames[depth].text.includes(`line ${frame.line}`), `stop ${i}: ${at.frames[depth].text}`);
      if (frame.this) assert.ok(at.frames[depth].text.includes(`this → the ${frame.this.layer} part of a`));
    });
    assert.equal(at.objects.length, 1);
    const [Osoba, Student, Absolwent] = [...layersAtStop[i]].map((code) => STATES[code]);
    assert.deepEqual(at.objects[0].layers, [`Absolwent ${Absolwent}`, `Student ${Student}`, `Osoba ${Osoba}`], `stop ${i}`);
    const idOsoby = 'a' in stop.idOsoby ? String(stop.idOsoby.a) : Osoba === 'gone' ? 'gone with the object' : 'not set';
    assert.equal(at.objects[0].idOsoby, idOsoby, `stop ${i}`);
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
  html.replace(/"moduleGzip":"[^"]*"/, () => `"moduleGzip":"${gzipSync(bytes).toString('base64')}"`);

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
  assert.equal(await polish.locator('#lesson option:checked').textContent(), 'Program: Absolwent a;');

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
  assert.equal(new URL(link).hash, `#lesson=program&stop=${insideOsoba + 1}&lang=pl`);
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

// A lesson's stop whose innermost frame runs `fn`.
const stopIn = (trace, fn) => trace.stops.findIndex((stop) => stop.frames.at(-1).function === fn);
const stackText = (page) => page.locator('#stack > li').allTextContents();

test('every lesson, opened by its address, shows its own source and runs to what its own program writes', async () => {
  for (const { id, changed, trace } of lessons) {
    const { page, errors } = await openPage();
    await load(page, `#lesson=${id}`);
    assert.equal(await page.locator('#lesson').inputValue(), id);
    assert.equal(await page.locator('#source-title').textContent(), id === 'program' ? 'main.cpp' : `main.cpp, as the lesson ${id} changes it`);
    const marked = await page.locator('#source [data-changed]').evaluateAll((lines) => lines.map((line) => Number(line.dataset.line)));
    assert.deepEqual(marked, changed, id);
    await page.getByRole('button', { name: 'Run' }).click();
    assert.equal(await page.locator('#output').textContent(), trace.output, id);
    assert.equal(trace.output.length, bytesWritten[id], id);
    assert.equal(new URL(page.url()).hash, `#lesson=${id}&stop=${trace.stops.length}&lang=en`);
    assert.ok(await page.locator('#problem').isHidden(), id);
    assert.deepEqual(errors, [], id);
  }
});

test('with an id: Osoba(int) runs four frames deep, and idOsoby is 7 after it', async () => {
  const trace = traceOf('with-id');
  const inside = stopIn(trace, 'Osoba::Osoba(int)');
  const { page, errors } = await openPage();
  await load(page, `#lesson=with-id&stop=${inside + 1}`);
  const frames = await stackText(page);
  assert.equal(frames.length, 4);
  assert.match(frames[2], /^Student::Student\(int\).*called by the initialiser list of Absolwent\(int\)/);
  assert.match(frames[3], /^Osoba::Osoba\(int\).*called by the initialiser list of Student\(int\)/);
  assert.equal(await page.locator('[data-object="a"] .id-osoby').textContent(), 'not set');
  await page.getByRole('button', { name: 'Step' }).click();
  assert.equal(await page.locator('[data-object="a"] .id-osoby').textContent(), '7');
  assert.deepEqual(errors, []);
});

test('through an Osoba*, only ~Osoba() runs; with a virtual ~Osoba(), all three do, under delete p', async () => {
  const seen = {};
  for (const id of ['base-pointer', 'virtual']) {
    const { page, errors } = await openPage();
    await load(page, `#lesson=${id}`);
    seen[id] = [];
    const told = [];
    for (let i = 0; i < traceOf(id).stops.length; i++) {
      if (i > 0) await page.getByRole('button', { name: 'Step' }).click();
      seen[id].push(await stackText(page));
      told.push(await page.locator('#narration').textContent());
    }
    const last = page.locator('[data-object="*p"]');
    assert.match(await last.locator('h3').textContent(), /on the heap freed/);
    if (id === 'base-pointer') {
      const states = await last.locator('.layer').evaluateAll((layers) => layers.map((layer) => layer.dataset.state));
      assert.deepEqual(states, ['never-torn-down', 'never-torn-down', 'gone']);
      assert.ok(told.some((text) => /The Absolwent and Student layers of \*p were never torn down/.test(text)));
    }
    assert.equal(await last.locator('.id-osoby').textContent(), 'gone with the object');
    assert.deepEqual(errors, []);
  }
  const frames = (id) => seen[id].flat().join('\n');
  assert.doesNotMatch(frames('base-pointer'), /~Absolwent|~Student/);
  const under = seen.virtual.find((stack) => stack.some((frame) => frame.startsWith('Student::~Student()')));
  assert.equal(under.length, 4);
  assert.match(under[1], /^Absolwent::~Absolwent\(\).*called by delete p.*GDB shows this frame, but the source names no such function/);
  assert.match(under[2], /^Absolwent::~Absolwent\(\).*the deleting destructor runs the destructor that the source writes/);
  const undefinedBehaviour = traceOf('base-pointer').stops.findIndex((stop) => stop.frames.length === 2 && stop.frames[1].calledBy === 'delete');
  const { page } = await openPage();
  await load(page, `#lesson=base-pointer&stop=${undefinedBehaviour + 1}&lang=pl`);
  assert.match(await page.locator('#narration').textContent(), /to zachowanie niezdefiniowane: język niczego nie obiecuje/);
});

test('a link to a stop of the two objects opens it in Polish; the lesson is chosen from the keyboard', async () => {
  const trace = traceOf('two-objects');
  const destroyingA = stopIn(trace, 'Absolwent::~Absolwent()');
  const { page, errors } = await openPage({ locale: 'en-GB' });
  await load(page, `#lesson=two-objects&stop=${destroyingA + 1}&lang=pl`);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'pl');
  assert.equal(await page.locator('#position').textContent(), `Zatrzymanie ${destroyingA + 1} z ${trace.stops.length}`);
  assert.match(await page.locator('#narration').textContent(), /a zadeklarowano po s, więc jest niszczony jako pierwszy/);
  const objects = (await shown(page)).objects;
  assert.deepEqual(objects.map(({ name, layers }) => [name, layers]), [
    ['s', ['Student built', 'Osoba built']],
    ['a', ['Absolwent being-torn-down', 'Student built', 'Osoba built']],
  ]);
  assert.match(objects[0].head, /^s na stosie$/);

  const focused = () => page.evaluate(() => document.activeElement?.id);
  for (let tabs = 0; tabs < 5 && (await focused()) !== 'lesson'; tabs++) await page.keyboard.press('Tab');
  assert.equal(await focused(), 'lesson');
  await page.keyboard.press('ArrowDown');
  await page.locator('#lesson').evaluate((choice) => choice.value === 'heap' || new Promise((resolve) => choice.addEventListener('change', resolve, { once: true })));
  assert.equal(new URL(page.url()).hash, '#lesson=heap&stop=1&lang=pl');
  assert.deepEqual((await shown(page)).objects.map(({ name }) => name), ['*p']);
  assert.deepEqual(errors, []);
});

test('axe finds nothing to fix, in either scheme, on a phone and a laptop', async () => {
  for (const [where, options] of [
    ['#lesson=program&stop=4', { colorScheme: 'light' }],
    ['#lesson=virtual&stop=10&lang=pl', { colorScheme: 'dark' }],
    ['#lesson=two-objects&stop=15', { colorScheme: 'dark', viewport: { width: 360, height: 740 } }],
    ['#lesson=base-pointer&stop=7&predict=1', { colorScheme: 'light', viewport: { width: 390, height: 844 } }],
    ['#lesson=with-id&stop=4&predict=1&lang=pl', { colorScheme: 'dark', viewport: { width: 390, height: 844 } }],
  ]) {
    // axe is put into the page by the test, which the page's own policy would refuse.
    const { page } = await openPage({ ...options, bypassCSP: true });
    await load(page, where);
    await page.addScriptTag({ content: axe });
    const { violations } = await page.evaluate(() => globalThis.axe.run());
    assert.deepEqual(violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target).join(' ')}`), [], where);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.equal(overflow, 0, where);
  }
});

test('predict: at the first stop, exactly one choice calls Absolwent(); choosing answers, goes on, and Back shows it answered', async () => {
  for (const pick of ['right', 'wrong']) {
    const { page, errors } = await openPage();
    await load(page, '#lesson=program&stop=1&predict=1');
    const buttons = page.locator('#choices button');
    const texts = await buttons.allTextContents();
    assert.ok(texts.length === 3 || texts.length === 4, texts.join(' | '));
    const calling = texts.flatMap((text, i) => (/^Absolwent\(\) is called/.test(text) ? [i] : []));
    assert.equal(calling.length, 1, texts.join(' | '));
    const naming = texts.findIndex((text) => /\bOsoba\(\)|Konstruktor Osoba/.test(text));
    assert.ok(naming >= 0, texts.join(' | '));
    const chosen = pick === 'right' ? calling[0] : naming;
    await buttons.nth(chosen).click();
    assert.equal(await page.locator('#verdict').getAttribute('data-verdict'), pick);
    assert.match(await page.locator('#verdict').textContent(), /Absolwent\(\) is called by the declaration of a/);
    assert.equal(await page.locator('#position').textContent(), 'Stop 2 of 13');
    assert.equal(new URL(page.url()).hash, '#lesson=program&stop=2&lang=en&predict=1');
    // The narration of the new stop says why.
    assert.match(await page.locator('#narration').textContent(), /^main builds a: Absolwent\(\) is entered\./);

    await page.getByRole('button', { name: 'Back' }).click();
    const marks = await buttons.evaluateAll((all) => all.map((b) => [b.disabled, b.hasAttribute('data-chosen'), b.hasAttribute('data-right')]));
    assert.deepEqual(marks, texts.map((_, i) => [true, i === chosen, i === calling[0]]));
    assert.equal(await page.locator('#verdict').getAttribute('data-verdict'), pick);
    // Step stays for those who skip a question.
    assert.ok(await page.locator('#step').isEnabled());
    assert.deepEqual(errors, []);
  }
});

test('predict: every question of the virtual lesson answered right from the keyboard, in Polish, tallies N of N', async () => {
  const trace = traceOf('virtual');
  const { page, errors } = await openPage({ locale: 'pl-PL' });
  await load(page, '#lesson=virtual&predict=1');
  const focused = () => page.evaluate(() => document.activeElement?.closest('#choices') ? [...document.querySelectorAll('#choices button')].indexOf(document.activeElement) : document.activeElement?.id);
  for (let tabs = 0; tabs < 12 && (await focused()) !== 0; tabs++) await page.keyboard.press('Tab');
  const asked = trace.stops.length - 1;
  for (let i = 0; i < asked; i++) {
    assert.equal(await focused(), 0, `stop ${i + 1}: the first choice has the focus`);
    const texts = await page.locator('#choices button').allTextContents();
    assert.ok(texts.some((text) => /wywołany|wypisuje|kończy działanie|przekazuje|zwraca|wywołuje/.test(text)), texts.join(' | '));
    const right = choicesAt(trace, 'virtual', i).findIndex((choice) => choice.right);
    for (let tab = 0; tab < right; tab++) await page.keyboard.press('Tab');
    await page.keyboard.press(i % 2 ? 'Enter' : 'Space');
    assert.equal(await page.locator('#verdict').getAttribute('data-verdict'), 'right', `stop ${i + 1}`);
    assert.match(await page.locator('#verdict').textContent(), /^Dobrze: /);
  }
  const tally = page.locator('#tally');
  assert.deepEqual([await tally.getAttribute('data-right'), await tally.getAttribute('data-asked')], [String(asked), String(asked)]);
  assert.equal(await tally.textContent(), `Dobrze za pierwszym razem: ${asked} z ${asked}.`);
  assert.ok(await page.locator('#choices').isHidden());
  // Reset starts the count again; a question skipped was still asked.
  await page.getByRole('button', { name: 'Od początku' }).click();
  await page.getByRole('button', { name: 'Do końca' }).click();
  assert.deepEqual([await tally.getAttribute('data-right'), await tally.getAttribute('data-asked')], ['0', '1']);
  assert.deepEqual(errors, []);
});
