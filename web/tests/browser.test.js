// The page in a real browser, as people open it: served by a static server
// on 127.0.0.1, from disk, and inside a course page's frame. The engine is
// OSOBA_ENGINE (chromium, firefox or webkit; see engines/engines.js). It
// needs only OSOBA_PAGE and the engine's browser, so that it can check a
// page for download as well as the one just built.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

import { choicesAt } from '../predict.js';
import { launch } from './engines/engines.js';
import { codeBelowNumber, measureLesson, workedOn } from './layout.js';
import { bytesWritten, pagePath, transcript } from './transcript.js';

const engineName = process.env.OSOBA_ENGINE ?? 'chromium';
const html = await readFile(pagePath, 'utf8');
const axe = await readFile(new URL('../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
const COURSE = '<!doctype html><title>A course</title><link rel="icon" href="data:,"><h1>Lesson 3</h1><iframe src="/" width="1000" height="800"></iframe>';

// The runs that the page holds; the site's own test holds them against the build.
const RUN = /(<script type="application\/json" id="osoba-run">)([^<]*)(<\/script>)/;
const { lessons } = JSON.parse(RUN.exec(html)[2]);
const traceOf = (id) => lessons.find((lesson) => lesson.id === id).trace;
const { stops } = traceOf('program');
const insideOsoba = stops.findIndex((stop) => stop.frames.at(-1).function === 'Osoba::Osoba()');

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
const withModule = (bytes) => html.replace(/"moduleGzip":"[^"]*"/, () => `"moduleGzip":"${gzipSync(bytes).toString('base64')}"`);
const withRun = (change) =>
  html.replace(RUN, (whole, open, run, close) => {
    const changed = JSON.parse(run);
    change(changed);
    return open + JSON.stringify(changed).replace(/</g, '\\u003c') + close;
  });

// The page as served, and damaged copies of it.
const PAGES = {
  '/': html,
  '/course.html': COURSE,
  '/not-a-module': withModule(Buffer.from('not a module')),
  '/exits-with-three': withModule(exitsWithThree),
  // One byte of the script changed, so that the policy no longer lets it run.
  '/damaged-script': html.replace(/(<script type="module">[\s\S]{200})(.)/, (whole, before, byte) => before + (byte === 'a' ? 'b' : 'a')),
  // A run that makes the page fail while it starts.
  '/no-stops': withRun((run) => {
    run.lessons[0].trace.stops = [];
  }),
};

let server;
let origin;
let engine;

before(async () => {
  server = createServer((request, response) => {
    const body = PAGES[new URL(request.url, 'http://x').pathname];
    if (body === undefined) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    return response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  engine = await launch(engineName);
});

after(async () => {
  await engine?.close();
  await new Promise((resolve) => server.close(resolve));
});

const opened = [];
after(async () => {
  for (const page of opened) await page.close();
});

async function openPage(options) {
  const page = await engine.open(options);
  opened.push(page);
  return page;
}

/** Waits until `check` (run in the page) holds. */
async function until(page, check, arg, what = String(check)) {
  for (const start = Date.now(); Date.now() - start < 20000; await new Promise((resolve) => setTimeout(resolve, 50))) {
    if (await page.evaluate(check, arg)) return;
  }
  assert.fail(`${engineName}: waited in vain for ${what}`);
}

// Opens the page at an address of its own, or at / with `hash`, and waits until it can step.
async function load(page, where = '') {
  if (where.startsWith('file:')) await page.goto(where);
  else await page.goto(where.startsWith('/') ? origin + where : `${origin}/${where}`);
  await until(page, () => document.querySelector('#step') && !document.querySelector('#step').disabled && document.querySelector('#stack > li') !== null);
}

const click = (page, selector) => page.click(selector);
const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const attribute = (page, selector, name) => page.evaluate(([s, n]) => document.querySelector(s)?.getAttribute(n) ?? null, [selector, name]);
const isHidden = (page, selector) => page.evaluate((s) => {
  const found = document.querySelector(s);
  return !found || found.hidden || getComputedStyle(found).display === 'none' || getComputedStyle(found).visibility === 'hidden';
}, selector);
const isDisabled = (page, selector) => page.evaluate((s) => document.querySelector(s).disabled, selector);
const focused = (page) => page.evaluate(() => document.activeElement?.id);
const hash = async (page) => new URL(await page.url()).hash;
const stackText = (page) => page.evaluate(() => [...document.querySelectorAll('#stack > li')].map((item) => item.textContent));

// Osoba, Student, Absolwent at each stop of the program: not built, being
// built, built, being torn down, gone.
const STATES = { '.': 'not-built', b: 'being-built', B: 'built', t: 'being-torn-down', g: 'gone' };
const layersAtStop = ['...', '..b', '.bb', 'bbb', 'Bbb', 'BBb', 'BBB', 'BBt', 'Btt', 'ttt', 'ggg', 'ggg', 'ggg', 'ggg'];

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
        idOsoby: object.querySelector('[data-member="idOsoby"] .value').textContent,
      })),
      output: document.querySelector('#output').textContent,
      buffered: document.querySelector('#output .buffered')?.textContent ?? '',
      narration: document.querySelector('#narration').textContent,
    };
  });

// Where the parts a learner follows stand on the screen, and whether anything scrolls sideways.
const layout = (page) =>
  page.evaluate(() => {
    const box = (element) => {
      if (!element) return null; // at the process's end, no line runs and no frame is left
      const { top, bottom } = element.getBoundingClientRect();
      return { top, bottom };
    };
    const pane = document.querySelector('#source');
    return {
      line: box(document.querySelector('[aria-current="step"]')),
      frame: box(document.querySelector('#stack > li:last-child')),
      output: box(document.querySelector('#output')),
      height: window.innerHeight,
      scrolled: window.scrollY,
      paneSideways: pane.scrollWidth - pane.clientWidth,
      pageSideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    };
  });

test(`${engineName}: steps through every recorded stop, and back`, async () => {
  const page = await openPage();
  await load(page);
  assert.equal(layersAtStop.length, stops.length);

  for (const [i, stop] of stops.entries()) {
    if (i > 0) await click(page, '#step');
    const at = await shown(page);
    assert.deepEqual(at.current, stop.line === null ? [] : [['step', stop.line]], `stop ${i}`);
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
    const idOsoby = stop.values.a?.Osoba?.idOsoby?.text ?? (Osoba === 'gone' ? 'gone' : 'not set');
    assert.equal(at.objects[0].idOsoby, idOsoby, `stop ${i}`);
    assert.equal(at.output, stop.written, `stop ${i}`);
    assert.equal(at.buffered, stop.written.slice(stop.delivered), `stop ${i}`);
    assert.notEqual(at.narration, '', `stop ${i}`);
    if (i === insideOsoba) {
      // Four frames, three layers being built, nothing written yet.
      assert.deepEqual(at.frames.map((frame) => frame.added), [false, false, true, true]);
      assert.equal(at.output, '');
    }
    if (i > 0) {
      await click(page, '#back');
      await click(page, '#step');
      assert.deepEqual(await shown(page), at, `Back and Step again at stop ${i}`);
    }
  }
  assert.equal((await shown(page)).output, transcript);
  assert.ok(await isDisabled(page, '#step'));
  assert.ok(await isDisabled(page, '#run'));
  // The last stop is the process's end, and says how it ended.
  assert.equal(await attribute(page, '#outcome', 'data-status'), '0');
  assert.equal(await text(page, '#outcome'), 'The process ended with status 0.');
  assert.match(await text(page, '#narration'), /^The process has ended with status 0\. The exit-time clean-up flushed std::cout: 132 bytes/);

  await click(page, '#reset');
  assert.deepEqual((await shown(page)).current, [['step', stops[0].line]]);
  assert.equal((await shown(page)).output, '');
  assert.ok(await isDisabled(page, '#back'));

  await click(page, '#run');
  assert.equal((await shown(page)).output, transcript);
  assert.equal((await shown(page)).buffered, '');
  await until(page, () => /wrote 132 bytes/.test(document.querySelector('#provenance').textContent));
  assert.match(await text(page, '#provenance'), /recorded by GDB [\d.]+ .*GNU C\+\+.* wrote 132 bytes and ended with status 0/);
  assert.ok(await isHidden(page, '#problem'));

  assert.deepEqual(page.errors, []);
  // Nothing but the page itself (its icon is inside it, as a data: URL).
  if (page.hosts) assert.deepEqual([...page.hosts].filter((host) => host !== 'data:'), [origin]);
});

test(`${engineName}: the introduction is open at the start, folds away at the first step, and opens again from its button`, async () => {
  const page = await openPage();
  await load(page);
  const intro = () => page.evaluate(() => [document.querySelector('#intro').hidden, document.querySelector('#about').getAttribute('aria-expanded')]);
  assert.deepEqual(await intro(), [false, 'true']);
  assert.match(await text(page, '#intro'), /three-level class hierarchy/);
  await click(page, '#step');
  assert.deepEqual(await intro(), [true, 'false']);
  await click(page, '#about');
  assert.deepEqual(await intro(), [false, 'true']);
  // Opened again on purpose, it stays open as the learner steps.
  await click(page, '#step');
  assert.deepEqual(await intro(), [false, 'true']);
  // A link to a stop opens the page with the introduction folded.
  const linked = await openPage();
  await load(linked, '#stop=4');
  assert.deepEqual(await linked.evaluate(() => document.querySelector('#intro').hidden), true);
  assert.deepEqual([...page.errors, ...linked.errors], []);
});

test(`${engineName}: the buttons work from the keyboard, and the focus is never lost`, async () => {
  const page = await openPage();
  await load(page);
  for (let tabs = 0; tabs < 10 && (await focused(page)) !== 'step'; tabs++) await page.press('Tab');
  assert.equal(await focused(page), 'step');
  await page.press('Enter');
  await page.press('Space');
  assert.deepEqual((await shown(page)).current, [['step', stops[2].line]]);
  await page.press('Shift+Tab');
  assert.equal(await focused(page), 'back');
  await page.press('Enter');
  await page.press('Enter');
  // Back is disabled at the first stop; the focus went on to Step.
  assert.equal(await focused(page), 'step');
  // Past Step over and Next event, to Run: at the first stop Previous event is disabled.
  for (const next of ['step-over', 'next-event', 'run']) {
    await page.press('Tab');
    assert.equal(await focused(page), next);
  }
  await page.press('Enter');
  assert.equal((await shown(page)).output, transcript);
  // Run is disabled at the last stop; the focus went back to Back.
  assert.equal(await focused(page), 'back');
  for (let tabs = 0; tabs < 5 && (await focused(page)) !== 'reset'; tabs++) await page.press('Tab');
  await page.press('Enter');
  assert.equal((await shown(page)).output, '');
  assert.equal(await focused(page), 'step');
  assert.deepEqual(page.errors, []);
});

/** Takes the open page to the first stop of a lesson by its address, as a pasted link does, and waits until it is there. */
async function follow(page, id, language, predict) {
  const where = `#lesson=${id}&stop=1&lang=${language}&predict=${predict}`;
  await page.evaluate((address) => {
    location.hash = address;
  }, where);
  await until(
    page,
    ([lesson, lang, asking]) =>
      document.querySelector('#lesson').value === lesson &&
      document.documentElement.lang === lang &&
      document.querySelector('#predict').checked === asking &&
      document.querySelector('#back').disabled,
    [id, language, Boolean(predict)],
    where,
  );
  return where;
}

// A title is whole where the select is wider than its text and room for its arrow.
const titleCut = (page) =>
  page.evaluate(() => {
    const select = document.querySelector('#lesson');
    const probe = document.createElement('span');
    probe.style.cssText = `font: ${getComputedStyle(select).font}; white-space: pre; position: absolute`;
    probe.textContent = select.selectedOptions[0].textContent;
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    const style = getComputedStyle(select);
    const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 24;
    return width <= room ? null : `“${probe.textContent}” is ${Math.round(width)} px in ${Math.round(room)}`;
  });

for (const [width, height] of [[1366, 657], [1280, 800]]) {
  test(`${engineName}: on a ${width} × ${height} laptop, at every stop of every lesson, in both languages and in predict mode, the line, the innermost frame, the output, the object worked on and the question are on the screen; a source line is one row and the title is whole`, async () => {
    for (const language of ['en', 'pl']) {
      const page = await openPage({ width, height });
      await load(page, `#lesson=program&lang=${language}`);
      assert.equal(await page.evaluate(() => [window.innerWidth, window.innerHeight].join(' × ')), `${width} × ${height}`);
      for (const { id, trace } of lessons) {
        for (const predict of [0, 1]) {
          const where = await follow(page, id, language, predict);
          assert.deepEqual(await measureLesson(page, workedOn(trace)), [], where);
        }
        assert.deepEqual(await codeBelowNumber(page), [], `${id} ${language}`);
        assert.equal(await titleCut(page), null, `${id} ${language}`);
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    }
    if (process.env.OSOBA_SCREENSHOT) {
      // What a learner sees: the program inside Osoba() at 1280 × 800, and with-id inside Osoba(int), asked what comes next, at 1366 × 657.
      const [id, predict] = width === 1280 ? ['program', ''] : ['with-id', '&predict=1'];
      const inside = traceOf(id).stops.findIndex((stop) => /^Osoba::Osoba\(/.test(stop.frames.at(-1).function));
      const page = await openPage({ width, height });
      await load(page, `#lesson=${id}&stop=${inside + 1}${predict}`);
      await page.screenshot(width === 1280 ? process.env.OSOBA_SCREENSHOT : process.env.OSOBA_SCREENSHOT.replace(/\.png$/, '-1366-predict.png'));
    }
  });
}

test(`${engineName}: on a phone, the line and the innermost frame fit one screen, nothing scrolls sideways, and there is a dark scheme`, async () => {
  const page = await openPage({ width: 390, height: 844, scheme: 'dark' });
  await load(page);
  for (let i = 0; i < stops.length; i++) {
    if (i > 0) await click(page, '#step');
    const { line, frame, height, pageSideways } = await layout(page);
    if (line) assert.ok(Math.max(line.bottom, frame.bottom) - Math.min(line.top, frame.top) <= height, `stop ${i + 1}`);
    assert.equal(pageSideways, 0, `stop ${i + 1}`);
  }
  for (const { id } of lessons) {
    await page.evaluate((where) => {
      location.hash = where;
    }, `#lesson=${id}`);
    await until(page, (lesson) => location.hash.startsWith(`#lesson=${lesson}&`), id);
    assert.deepEqual(await codeBelowNumber(page), [], id);
  }
  const narrow = await openPage({ width: 360, height: 740, scheme: 'dark' });
  await load(narrow, `#stop=${insideOsoba + 1}`);
  assert.equal((await layout(narrow)).pageSideways, 0);
  const dark = await narrow.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const light = await openPage({ scheme: 'light' });
  await load(light);
  assert.notEqual(await light.evaluate(() => getComputedStyle(document.body).backgroundColor), dark);
  assert.deepEqual([...page.errors, ...narrow.errors, ...light.errors], []);
});

for (const [name, path, words] of [
  ['a module that cannot be loaded', '/not-a-module', /could not be loaded or run/],
  ['a program that does not do what was recorded', '/exits-with-three', /did not do what the recorded run did: it wrote “” and ended with status 3/],
  ['an error thrown while the page starts', '/no-stops', /Something went wrong in the page: .+\. Reload it/],
]) {
  test(`${engineName}: says so in words: ${name}`, async () => {
    const page = await openPage();
    await page.goto(origin + path);
    await until(page, () => !document.querySelector('#problem').hidden);
    assert.match(await text(page, '#problem'), words);
    assert.doesNotMatch(await text(page, '#narration'), /Loading/);
  });
}

test(`${engineName}: a page whose script cannot run says so, in both languages, after a few seconds`, async () => {
  const page = await openPage();
  await page.goto(`${origin}/damaged-script`);
  await new Promise((resolve) => setTimeout(resolve, 6000));
  const alert = await page.evaluate(() => {
    const shown = [...document.querySelectorAll('[role="alert"]')].filter((element) => {
      const style = getComputedStyle(element);
      const { width, height } = element.getBoundingClientRect();
      return style.visibility === 'visible' && style.display !== 'none' && width > 0 && height > 0;
    });
    return shown.map((element) => element.textContent.trim());
  });
  assert.equal(alert.length, 1, JSON.stringify(alert));
  assert.match(alert[0], /could not start in this browser.*nie mógł się uruchomić w tej przeglądarce/s);
  // The working page never shows it.
  const working = await openPage();
  await load(working);
  await new Promise((resolve) => setTimeout(resolve, 5500));
  assert.ok(await isHidden(working, '.no-start'));
});

test(`${engineName}: opened from disk, it runs to the exact output and asks for nothing`, async () => {
  const page = await openPage();
  await load(page, pathToFileURL(pagePath).href);
  await click(page, '#run');
  assert.equal((await shown(page)).output, transcript);
  await until(page, () => /wrote 132 bytes/.test(document.querySelector('#provenance').textContent));
  assert.ok(await isHidden(page, '#problem'));
  assert.deepEqual(page.errors, []);
  // Nothing but the file itself, whose URL has no origin.
  if (page.hosts) assert.ok([...page.hosts].every((host) => host === 'data:' || host === 'null'), [...page.hosts].join(' '));
});

test(`${engineName}: works inside a course page’s frame`, async () => {
  const page = await openPage();
  await page.goto(`${origin}/course.html`);
  const inFrame = (script, arg) => page.evaluate(([source, value]) => new Function('document', 'value', source)(document.querySelector('iframe').contentDocument, value), [script, arg]);
  await until(page, () => {
    const step = document.querySelector('iframe').contentDocument?.querySelector('#step');
    return step && !step.disabled;
  });
  for (let i = 0; i < insideOsoba; i++) await inFrame("document.querySelector('#step').click()");
  assert.equal(await inFrame("return document.querySelectorAll('#stack > li').length"), 4);
  await inFrame("document.querySelector('#run').click()");
  assert.equal(await inFrame("return document.querySelector('#output').textContent"), transcript);
  assert.deepEqual(page.errors, []);
});

test(`${engineName}: Step over, the events and the timeline, by mouse and by keyboard`, async () => {
  const page = await openPage();
  await load(page);
  // The stop shown, as the timeline shows it: the address may follow a little later.
  const position = () => page.evaluate(() => Number(document.querySelector('#timeline').value));
  const depth = () => page.evaluate(() => document.querySelectorAll('#stack > li').length);
  // Where a constructor or destructor is entered, or output reaches standard output.
  const events = stops
    .map((stop, i) => (stop.frames.at(-1)?.calledBy && stop.frames.length > (stops[i - 1]?.frames.length ?? 0)) || stop.delivered > (stops[i - 1]?.delivered ?? 0) ? i + 1 : 0)
    .filter(Boolean);
  const visited = [];
  while ((await position()) < stops.length) {
    await page.press('n');
    visited.push(await position());
  }
  assert.deepEqual(visited.filter((stop) => stop < stops.length), events.filter((stop) => stop > 1 && stop < stops.length));
  await click(page, '#prev-event');
  assert.equal(await position(), events.filter((stop) => stop < stops.length).at(-1));
  // Inside Osoba(), Step over goes back out, never deeper.
  await load(page, `#stop=${insideOsoba + 1}`);
  const inside = await depth();
  await page.press('o');
  assert.ok((await depth()) < inside && (await position()) > insideOsoba + 1);
  // The timeline, moved by its keys, shows the stop it is set to.
  await page.evaluate(() => document.querySelector('#timeline').focus());
  await page.press('ArrowRight');
  const at = await position();
  assert.equal(await attribute(page, '#timeline', 'aria-valuetext'), `Stop ${at} of ${stops.length}`);
  assert.equal(await text(page, '#position'), `Stop ${at} of ${stops.length}`);
  await until(page, (stop) => location.hash.includes(`stop=${stop}`), at, 'the address follows the timeline');
  assert.deepEqual(page.errors, []);
});

test(`${engineName}: speaks Polish to a reader who prefers it, English otherwise, and switches`, async () => {
  const polish = await openPage({ locale: 'pl-PL' });
  await load(polish);
  assert.equal(await polish.evaluate(() => document.documentElement.lang), 'pl');
  assert.equal(await text(polish, '#step'), 'Krok');
  await click(polish, '#step');
  assert.match(await text(polish, '#narration'), /^main\(\) buduje a: wchodzimy do Absolwent\(\)/);
  assert.match(await text(polish, '#stack'), /wywołany przez deklarację a/);
  assert.equal(await text(polish, '.layer[data-layer="Absolwent"] .state'), 'w budowie');
  assert.equal(await polish.evaluate(() => document.querySelector('#lesson').selectedOptions[0].textContent), 'Program: Absolwent a;');

  const english = await openPage({ locale: 'en-US' });
  await load(english);
  assert.equal(await english.evaluate(() => document.documentElement.lang), 'en');
  await click(english, '#step');
  assert.match(await text(english, '#narration'), /^main\(\) builds a: Absolwent\(\) is entered/);

  assert.equal(await text(english, '#language'), 'Polski');
  await click(english, '#language');
  assert.equal(await english.evaluate(() => document.documentElement.lang), 'pl');
  assert.equal(await english.evaluate(() => document.title), 'osoba: kolejność, w jakiej C++ buduje i niszczy obiekt');
  assert.match(await text(english, '#narration'), /^main\(\) buduje a/);
  assert.match(await hash(english), /lang=pl/);
  assert.equal(await text(english, '#language'), 'English');
  await click(english, '#language');
  assert.equal(await english.evaluate(() => document.documentElement.lang), 'en');
});

test(`${engineName}: stepping faster than WebKit lets a page change its address leaves the page working, and the address catches up`, async () => {
  const page = await openPage();
  await load(page);
  await page.evaluate(() => {
    for (let i = 0; i < 150; i++) document.querySelector(i % 2 ? '#back' : '#step').click();
    document.querySelector('#step').click();
  });
  assert.equal(await text(page, '#position'), `Stop 2 of ${stops.length}`);
  await until(page, () => location.hash === '#lesson=program&stop=2&lang=en');
  assert.ok(await isHidden(page, '#problem'));
  assert.deepEqual(page.errors, []);
});

test(`${engineName}: a link copied after some steps opens at the same stop, in the same language`, async () => {
  const page = await openPage({ locale: 'pl-PL' });
  await load(page);
  const entries = await page.evaluate(() => history.length);
  for (let i = 0; i < insideOsoba; i++) await click(page, '#step');
  assert.equal(await page.evaluate(() => history.length), entries, 'no history entry for a step');
  const link = await hash(page);
  assert.equal(link, `#lesson=program&stop=${insideOsoba + 1}&lang=pl`);
  const before = await shown(page);

  const other = await openPage({ locale: 'en-GB' });
  await load(other, link);
  assert.deepEqual(await shown(other), before);
  assert.equal(await other.evaluate(() => document.documentElement.lang), 'pl');

  // A link pasted into the page already open takes it there too.
  await other.evaluate(() => {
    location.hash = '#stop=1&lang=en';
  });
  await until(other, () => document.documentElement.lang === 'en');
  assert.deepEqual((await shown(other)).current, [['step', stops[0].line]]);
  assert.deepEqual(other.errors, []);
});

test(`${engineName}: every lesson, opened by its address, shows its own source and runs to what its own program writes`, async () => {
  for (const { id, changed, trace } of lessons) {
    const page = await openPage();
    await load(page, `#lesson=${id}`);
    assert.equal(await page.evaluate(() => document.querySelector('#lesson').value), id);
    assert.equal(await text(page, '#source-title'), id === 'program' ? 'main.cpp' : `main.cpp, as the lesson ${id} changes it`);
    const marked = await page.evaluate(() => [...document.querySelectorAll('#source [data-changed]')].map((line) => Number(line.dataset.line)));
    assert.deepEqual(marked, changed, id);
    await click(page, '#run');
    assert.equal(await text(page, '#output'), trace.output, id);
    assert.equal(trace.output.length, bytesWritten[id], id);
    assert.equal(await hash(page), `#lesson=${id}&stop=${trace.stops.length}&lang=en`);
    assert.ok(await isHidden(page, '#problem'), id);
    assert.deepEqual(page.errors, [], id);
    await page.close();
  }
});

test(`${engineName}: with an id, Osoba(int) runs four frames deep, and idOsoby is 7 after it`, async () => {
  const trace = traceOf('with-id');
  const inside = trace.stops.findIndex((stop) => stop.frames.at(-1).function === 'Osoba::Osoba(int)');
  const page = await openPage();
  await load(page, `#lesson=with-id&stop=${inside + 1}`);
  const frames = await stackText(page);
  assert.equal(frames.length, 4);
  assert.match(frames[2], /^Student::Student\(int\).*called by the initialiser list of Absolwent\(int\)/);
  assert.match(frames[3], /^Osoba::Osoba\(int\).*called by the initialiser list of Student\(int\)/);
  assert.equal(await text(page, '[data-object="a"] [data-member="idOsoby"] .value'), 'not set');
  await click(page, '#step');
  assert.equal(await text(page, '[data-object="a"] [data-member="idOsoby"] .value'), '7');
  assert.deepEqual(page.errors, []);
});

test(`${engineName}: through an Osoba*, only ~Osoba() runs; with a virtual ~Osoba(), all three do, under delete p`, async () => {
  const seen = {};
  for (const id of ['base-pointer', 'virtual']) {
    const page = await openPage();
    await load(page, `#lesson=${id}`);
    seen[id] = [];
    const told = [];
    for (let i = 0; i < traceOf(id).stops.length; i++) {
      if (i > 0) await click(page, '#step');
      seen[id].push(await stackText(page));
      told.push(await text(page, '#narration'));
    }
    assert.match(await text(page, '[data-object="*p"] h3'), /on the heap freed/);
    if (id === 'base-pointer') {
      const states = await page.evaluate(() => [...document.querySelectorAll('[data-object="*p"] .layer')].map((layer) => layer.dataset.state));
      assert.deepEqual(states, ['never-torn-down', 'never-torn-down', 'gone']);
      assert.ok(told.some((sentence) => /The Absolwent and Student layers of \*p were never torn down/.test(sentence)));
    }
    assert.equal(await text(page, '[data-object="*p"] [data-member="idOsoby"] .value'), 'gone');
    assert.deepEqual(page.errors, []);
  }
  assert.doesNotMatch(seen['base-pointer'].flat().join('\n'), /~Absolwent|~Student/);
  const under = seen.virtual.find((stack) => stack.some((frame) => frame.startsWith('Student::~Student()')));
  assert.equal(under.length, 4);
  assert.match(under[1], /^Absolwent::~Absolwent\(\).*called by delete p.*GDB shows this frame, but the source names no such function/);
  assert.match(under[2], /^Absolwent::~Absolwent\(\).*the deleting destructor runs the destructor that the source writes/);
  const undefinedBehaviour = traceOf('base-pointer').stops.findIndex((stop) => stop.frames.length === 2 && stop.frames[1].calledBy === 'delete');
  const page = await openPage();
  await load(page, `#lesson=base-pointer&stop=${undefinedBehaviour + 1}&lang=pl`);
  assert.match(await text(page, '#narration'), /to zachowanie niezdefiniowane: język niczego nie obiecuje/);
});

test(`${engineName}: an arrow leads from p to the box of *p while p holds it, and follows when the page moves`, async () => {
  const { stops: heap } = traceOf('heap');
  const holding = heap.findIndex((stop) => stop.frames[0]?.variables?.some((variable) => variable.pointsTo === '*p'));
  assert.ok(holding >= 0);
  const page = await openPage({ width: 1366, height: 657 });
  await load(page, `#lesson=heap&stop=${holding + 1}`);
  const arrow = () =>
    page.evaluate(() => {
      const drawn = document.querySelector('#arrows [data-from="p"]');
      if (!drawn) return null;
      const path = drawn.querySelector('path').getAttribute('d').split(/[ ,]+/).map(Number);
      const head = document.querySelector('#objects [data-object="*p"] h3').getBoundingClientRect();
      const from = document.querySelector('#stack [data-variable="p"]').getBoundingClientRect();
      return {
        to: drawn.dataset.to,
        starts: Math.abs(path[1] - from.right) < 2 && path[2] >= from.top && path[2] <= from.bottom,
        ends: Math.abs(path.at(-2) - head.left) < 2 && path.at(-1) >= head.top && path.at(-1) <= head.bottom,
        said: document.querySelector('#stack [data-variable="p"]').textContent,
      };
    });
  assert.deepEqual(await arrow(), { to: '*p', starts: true, ends: true, said: 'p Absolwent* → *p' });
  // In Polish, whose longer words wrap the toolbar and move the panes down once the stop is shown.
  await load(page, `#lesson=heap&stop=${holding + 1}&lang=pl`);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.deepEqual(await arrow(), { to: '*p', starts: true, ends: true, said: 'p Absolwent* → *p' });
  await load(page, `#lesson=heap&stop=${holding + 1}&lang=en`);
  // Drawn again where the page has moved.
  await page.evaluate(() => {
    document.querySelector('#objects').style.paddingTop = '40px';
    window.dispatchEvent(new Event('resize'));
  });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal((await arrow()).ends, true);
  // Once p's block is over, nothing is left to draw from.
  await load(page, `#lesson=heap&stop=${heap.length - 1}`);
  assert.equal(await arrow(), null);
  assert.deepEqual(page.errors, []);
});

test(`${engineName}: a link to a stop of the two objects opens it in Polish; the lesson is chosen from the keyboard`, async () => {
  const trace = traceOf('two-objects');
  const destroyingA = trace.stops.findIndex((stop) => stop.frames.at(-1).function === 'Absolwent::~Absolwent()');
  const page = await openPage({ locale: 'en-GB' });
  await load(page, `#lesson=two-objects&stop=${destroyingA + 1}&lang=pl`);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'pl');
  assert.equal(await text(page, '#position'), `Zatrzymanie ${destroyingA + 1} z ${trace.stops.length}`);
  assert.match(await text(page, '#narration'), /a zadeklarowano po s, w tym samym bloku, więc jest niszczony jako pierwszy/);
  const { objects } = await shown(page);
  assert.deepEqual(objects.map(({ name, layers }) => [name, layers]), [
    ['s', ['Student built', 'Osoba built']],
    ['a', ['Absolwent being-torn-down', 'Student built', 'Osoba built']],
  ]);
  assert.match(objects[0].head, /^s na stosie$/);

  await page.evaluate(() => document.querySelector('#language').focus());
  for (let tabs = 0; tabs < 5 && (await focused(page)) !== 'lesson'; tabs++) await page.press('Shift+Tab');
  assert.equal(await focused(page), 'lesson');
  await page.press('ArrowDown');
  await until(page, () => document.querySelector('#lesson').value === 'heap' && location.hash.startsWith('#lesson=heap'));
  assert.equal(await hash(page), '#lesson=heap&stop=1&lang=pl');
  assert.deepEqual((await shown(page)).objects.map(({ name }) => name), ['*p']);
  assert.deepEqual(page.errors, []);
});

test(`${engineName}: axe finds nothing to fix, in either scheme, on a phone and on laptops, predict mode too`, async () => {
  for (const [where, options] of [
    ['#lesson=program&stop=4', { scheme: 'light' }],
    ['#lesson=virtual&stop=10&lang=pl', { scheme: 'dark' }],
    ['#lesson=two-objects&stop=15', { scheme: 'dark', width: 360, height: 740 }],
    ['#lesson=base-pointer&stop=7&predict=1', { scheme: 'light', width: 390, height: 844 }],
    ['#lesson=with-id&stop=4&predict=1&lang=pl', { scheme: 'dark', width: 390, height: 844 }],
    ['#lesson=two-objects&stop=14&predict=1&lang=pl', { scheme: 'light', width: 1366, height: 657 }],
    ['#lesson=virtual&stop=11', { scheme: 'dark', width: 1280, height: 800 }],
  ]) {
    const page = await openPage(options);
    await load(page, where);
    // The test hands axe to the page as a debugger would, past the page's own policy.
    await page.inject(axe);
    const violations = await page.evaluate(async () => {
      const { violations: found } = await globalThis.axe.run();
      return found.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target).join(' ')}`);
    });
    assert.deepEqual(violations, [], where);
    assert.equal((await layout(page)).pageSideways, 0, where);
    await page.close();
  }
});

// What the page shows while a question waits, at every stop of the lesson
// it is at: the narration, the call stack but the names of its frames (each
// a call that has happened), and the objects.
const shownWhileAsking = (page) =>
  page.evaluate(() => {
    const texts = [];
    for (;;) {
      const stack = document.querySelector('#stack').cloneNode(true);
      for (const name of stack.querySelectorAll('.function')) name.remove();
      texts.push({
        asking: !document.querySelector('#choices').hidden,
        narration: document.querySelector('#narration').textContent,
        stack: stack.textContent,
        objects: document.querySelector('#objects').textContent,
      });
      const step = document.querySelector('#step');
      if (step.disabled) return texts;
      step.click();
    }
  });

test(`${engineName}: predict: while a question waits, nothing on the page names the function about to be called or the message about to be written, in any lesson, in either language`, async () => {
  const page = await openPage();
  await load(page, '#lesson=program&predict=1');
  for (const language of ['en', 'pl']) {
    for (const { id, trace } of lessons) {
      const where = await follow(page, id, language, 1);
      const texts = await shownWhileAsking(page);
      assert.equal(texts.length, trace.stops.length, where);
      texts.forEach((shown, i) => {
        const right = choicesAt(trace, id, i)?.find((choice) => choice.right).event;
        assert.equal(shown.asking, Boolean(right), `${where}: stop ${i + 1}`);
        if (!right || !['call', 'write'].includes(right.kind)) return;
        // `Student()` is not named by `~Student()` or `Student::Student()`.
        const named = right.kind === 'call' ? right.function : right.message;
        const naming = new RegExp(`(?<![\\w~:])${named.replace(/[()~*]/g, (c) => `\\${c}`)}`);
        for (const part of ['narration', 'stack', 'objects']) {
          assert.doesNotMatch(shown[part], naming, `${where}: stop ${i + 1}, the ${part} tells what comes next`);
        }
      });
    }
  }
  assert.deepEqual(page.errors, []);
});

test(`${engineName}: predict: at the first stop, exactly one choice calls Absolwent(); choosing answers, goes on, and Back shows it answered`, async () => {
  for (const pick of ['right', 'wrong']) {
    const page = await openPage();
    await load(page, '#lesson=program&stop=1&predict=1');
    await until(page, () => document.querySelectorAll('#choices button').length > 0);
    const texts = await page.evaluate(() => [...document.querySelectorAll('#choices button')].map((button) => button.textContent));
    assert.ok(texts.length === 3 || texts.length === 4, texts.join(' | '));
    const calling = texts.flatMap((choice, i) => (/^Absolwent\(\) is called/.test(choice) ? [i] : []));
    assert.equal(calling.length, 1, texts.join(' | '));
    const naming = texts.findIndex((choice) => /\bOsoba\(\)|Konstruktor Osoba/.test(choice));
    assert.ok(naming >= 0, texts.join(' | '));
    const chosen = pick === 'right' ? calling[0] : naming;
    await click(page, `#choices button:nth-child(${chosen + 1})`);
    assert.equal(await attribute(page, '#verdict', 'data-verdict'), pick);
    assert.match(await text(page, '#verdict'), /Absolwent\(\) is called by the declaration of a/);
    assert.equal(await text(page, '#position'), `Stop 2 of ${stops.length}`);
    assert.equal(await hash(page), '#lesson=program&stop=2&lang=en&predict=1');
    // The narration of the new stop says why.
    assert.match(await text(page, '#narration'), /^main\(\) builds a: Absolwent\(\) is entered\./);

    await click(page, '#back');
    const marks = await page.evaluate(() =>
      [...document.querySelectorAll('#choices button')].map((b) => [b.disabled, b.hasAttribute('data-chosen'), b.hasAttribute('data-right')]),
    );
    assert.deepEqual(marks, texts.map((_, i) => [true, i === chosen, i === calling[0]]));
    assert.equal(await attribute(page, '#verdict', 'data-verdict'), pick);
    // Step stays for those who skip a question.
    assert.ok(!(await isDisabled(page, '#step')));
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test(`${engineName}: predict: every question of the virtual lesson answered right from the keyboard, in Polish, tallies N of N`, async () => {
  const trace = traceOf('virtual');
  const page = await openPage({ locale: 'pl-PL' });
  await load(page, '#lesson=virtual&predict=1');
  const choiceFocused = () =>
    page.evaluate(() => [...document.querySelectorAll('#choices button')].indexOf(document.activeElement));
  for (let tabs = 0; tabs < 12 && (await choiceFocused()) !== 0; tabs++) await page.press('Tab');
  const questions = trace.stops.map((stop, i) => choicesAt(trace, 'virtual', i));
  const asked = questions.filter(Boolean).length;
  for (let i = 0; i < trace.stops.length - 1; i++) {
    if (!questions[i]) {
      // Nothing to ask here: the focus is on Step, which goes on.
      assert.equal(await focused(page), 'step', `stop ${i + 1}`);
      assert.ok(await isHidden(page, '#tally'), `stop ${i + 1}`);
      await page.press('Enter');
      // Past the other controls of the run and the timeline.
      for (let tabs = 0; tabs < 12 && (await choiceFocused()) !== 0; tabs++) await page.press('Tab');
      continue;
    }
    assert.equal(await choiceFocused(), 0, `stop ${i + 1}: the first choice has the focus`);
    const texts = await page.evaluate(() => [...document.querySelectorAll('#choices button')].map((button) => button.textContent));
    assert.ok(texts.some((choice) => /wywołany|wypisuje|kończy działanie|przekazuje|zwraca|wywołuje/.test(choice)), texts.join(' | '));
    const right = questions[i].findIndex((choice) => choice.right);
    for (let tab = 0; tab < right; tab++) await page.press('Tab');
    await page.press(i % 2 ? 'Enter' : 'Space');
    await until(page, () => document.querySelector('#verdict').dataset.verdict !== undefined);
    assert.equal(await attribute(page, '#verdict', 'data-verdict'), 'right', `stop ${i + 1}`);
    assert.match(await text(page, '#verdict'), /^Dobrze: /);
  }
  assert.deepEqual([await attribute(page, '#tally', 'data-right'), await attribute(page, '#tally', 'data-asked')], [String(asked), String(asked)]);
  assert.equal(await text(page, '#tally'), `Dobrze za pierwszym razem: ${asked} z ${asked}.`);
  assert.ok(await isHidden(page, '#choices'));
  // Reset starts the count again; a question skipped was still asked.
  await click(page, '#reset');
  await click(page, '#run');
  assert.deepEqual([await attribute(page, '#tally', 'data-right'), await attribute(page, '#tally', 'data-asked')], ['0', '1']);
  assert.deepEqual(page.errors, []);
});
