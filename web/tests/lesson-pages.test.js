// osoba-lesson's pages in a real browser (Chromium): the command, as built,
// records every example program into one page, and each lesson of it runs
// to what the same program writes and the status it ends with when built
// natively and run as a process. A program whose text tries to break out of
// the page stays text.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launch } from './engines/engines.js';
import { measureLesson, workedOn } from './layout.js';

const { OSOBA_LESSON: command, OSOBA_EXAMPLES: examples } = process.env;
const work = mkdtempSync(join(tmpdir(), 'osoba-lesson-pages-'));
const sources = readdirSync(examples).filter((name) => name.endsWith('.cpp')).sort().map((name) => join(examples, name));
const HOSTILE =
  '// </script><script>document.title="pwned"</script><!--\n#include <iostream>\n' +
  'struct X { X() { std::cout << "</script><b>bold</b>"; } };\nint main() { X x; return 0; }\n';

/** The same program built natively and run as a process: its bytes on standard output and its status as a shell shows it. */
function native(source) {
  const program = join(work, basename(source, '.cpp'));
  const built = spawnSync('g++', ['-std=c++17', '-O0', '-g', '-o', program, source]);
  assert.equal(built.status, 0, String(built.stderr));
  const ran = spawnSync(program, { encoding: 'latin1', timeout: 3000, stdio: ['ignore', 'pipe', 'pipe'] });
  if (ran.error?.code === 'ETIMEDOUT') return { stdout: null, status: 'cut' };
  return { stdout: ran.stdout, status: String(ran.status ?? 128 + { SIGSEGV: 11, SIGABRT: 6 }[ran.signal]) };
}

let engine;
let page;
let lessons;
before(async () => {
  writeFileSync(join(work, 'hostile.cpp'), HOSTILE);
  const made = spawnSync(command, [...sources, join(work, 'hostile.cpp'), '--max-stops', '200', '-o', join(work, 'examples.html')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const html = readFileSync(join(work, 'examples.html'), 'utf8');
  ({ lessons } = JSON.parse(/<script type="application\/json" id="osoba-run">([^<]*)<\/script>/.exec(html)[1]));
  engine = await launch('chromium');
  page = await engine.open({ width: 1366, height: 657 });
  await page.goto(pathToFileURL(join(work, 'examples.html')).href);
});

after(async () => {
  await page?.close();
  await engine?.close();
});

async function open(id, stop = 1) {
  await page.evaluate((address) => {
    location.hash = address;
  }, `#lesson=${id}&stop=${stop}&lang=en&predict=0`);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
}

test('each example’s page runs to the bytes and the status of the same program run natively', async () => {
  for (const source of sources) {
    const id = basename(source, '.cpp').toLowerCase().replace(/[^a-z0-9]+/g, '-');
    const { stdout, status } = native(source);
    await open(id);
    await page.click('#run');
    const shown = await page.evaluate(() => {
      const output = document.querySelector('#output');
      const waiting = output.querySelector('[data-buffered]')?.textContent ?? '';
      return { delivered: output.textContent.slice(0, output.textContent.length - waiting.length), status: document.querySelector('#outcome').dataset.status };
    });
    assert.equal(shown.status, status, id);
    if (stdout !== null) assert.equal(shown.delivered, stdout, id);
  }
  assert.deepEqual(page.errors, []);
});

test('a member is built under its owner’s constructor, before the owner’s body; a call keeps its number from stop to stop', async () => {
  const { trace } = lessons.find(({ id }) => id === 'member');
  const inside = trace.stops.findIndex((stop) => stop.frames.at(-1)?.function === 'Kolo::Kolo()');
  await open('member', inside + 1);
  const at = () =>
    page.evaluate(() => [...document.querySelectorAll('#stack > li')].map((item) => [item.dataset.function, item.dataset.object ?? '', item.dataset.call]));
  const frames = await at();
  assert.deepEqual(frames.map(([fn, object]) => [fn, object]), [['main()', ''], ['Samochod::Samochod()', 'samochod'], ['Kolo::Kolo()', 'samochod.kolo']]);
  assert.doesNotMatch(await page.evaluate(() => document.querySelector('#output').textContent), /Samochod\(\)/);
  await page.click('#step');
  const after = await at();
  assert.equal(after[1][2], frames[1][2], 'Samochod() is the same call');
  assert.notEqual(after.at(-1)[2], frames.at(-1)[2]);
  assert.deepEqual(await page.evaluate(() => document.querySelector('[data-object="samochod.kolo"] .layer').dataset.state), 'built');
});

test('what unwinding out of a constructor destroys, and what the compiler wrote, are said in words', async () => {
  const stack = () => page.evaluate(() => [...document.querySelectorAll('#stack > li')].map((item) => item.textContent));
  const exception = lessons.find(({ id }) => id === 'exception').trace;
  const unwinding = exception.stops.findIndex((stop) => stop.frames.at(-1)?.calledBy === 'unwinding');
  await open('exception', unwinding + 1);
  assert.match(
    await page.evaluate(() => document.querySelector('#narration').textContent),
    /An exception is leaving the scope of w\.czesc.*Wadliwy\(\) has thrown, so the object it was building never comes to exist: only its finished parts are destroyed, and its own destructor never runs\./,
  );
  const implicit = lessons.find(({ id }) => id === 'implicit').trace;
  const copying = implicit.stops.findIndex((stop) => stop.frames.at(-1)?.function === 'Osoba::Osoba(Osoba const&)');
  await open('implicit', copying + 1);
  assert.match((await stack()).at(-1), /^Osoba::Osoba\(Osoba const&\).*The compiler wrote this function: the source declares it nowhere/);
  assert.ok(await page.evaluate(() => document.querySelector('#stack > li:last-child').hasAttribute('data-implicit')));
});

test('the page of a program with member objects holds the laptop’s screen as osoba’s own does', async () => {
  for (const predict of [0, 1]) {
    await page.evaluate((address) => {
      location.hash = address;
    }, `#lesson=member&stop=1&lang=pl&predict=${predict}`);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const { trace } = lessons.find(({ id }) => id === 'member');
    assert.deepEqual(await measureLesson(page, workedOn(trace)), [], `predict=${predict}`);
  }
});

test('a program whose text tries to break out of the page is shown as text, and runs nothing', async () => {
  await open('hostile');
  await page.click('#run');
  const shown = await page.evaluate(() => ({
    title: document.title,
    source: document.querySelector('#source').textContent,
    output: document.querySelector('#output').textContent,
    bold: document.querySelectorAll('b').length,
    scripts: document.querySelectorAll('script').length,
  }));
  assert.equal(shown.title, 'osoba: the order in which C++ builds and destroys an object');
  assert.ok(shown.source.includes('// </script><script>document.title="pwned"</script><!--'));
  assert.equal(shown.output, '</script><b>bold</b>');
  assert.deepEqual([shown.bold, shown.scripts], [0, 2]);
  assert.deepEqual(page.errors, []);
});
