// The page that `osoba-lesson --serve` serves, in Chromium, used as a
// learner uses it: a changed message recorded with Ctrl+Enter reaches the
// output; a typo is listed at its line while the last good run stays,
// greyed; a reload keeps the newest text, the file's or a draft; a text
// saved by another editor is followed, or asked about where
// the editor holds edits of its own; a limit that ends a run is said; Save
// page downloads what `osoba-lesson FILE.cpp` writes. A folder of five files
// is one program, a tab for each file, each saved, kept and asked about on
// its own. And pages of other
// origins, in the same browser that holds the server's cookie, can change
// nothing: a form post and a fetch are refused.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

const { OSOBA_LESSON: command, OSOBA_EXAMPLES: examples, OSOBA_CHROMIUM: executablePath } = process.env;
const work = mkdtempSync(join(tmpdir(), 'osoba-serve-'));
const file = join(work, 'member.cpp');
copyFileSync(join(examples, 'member.cpp'), file);
const original = readFileSync(file, 'utf8');

let server;
let said = '';
let address;
let browser;
let context;
let page;
let errors = [];
const origins = new Set();

before(async () => {
  server = spawn(command, ['--serve', file, '--no-browser', '--time-limit', '10'], { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stderr.setEncoding('utf8').on('data', (text) => {
    said += text;
  });
  [address] = await createInterface({ input: server.stdout })[Symbol.asyncIterator]().next().then(({ value }) => [value]);
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[\w-]{43}$/);
  browser = await chromium.launch({ executablePath, args: ['--disable-gpu', '--no-first-run'] });
  context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'en-GB', acceptDownloads: true });
  page = await context.newPage();
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => request.url().startsWith('data:') || origins.add(new URL(request.url()).origin));
  await page.goto(address);
  await page.waitForSelector('#record-state[data-state="recorded"]');
});

after(async () => {
  await browser?.close();
  server?.kill('SIGINT');
});

const replaceText = async (text) => {
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(text);
};
const editorText = () => page.evaluate(() => [...document.querySelectorAll('.cm-line')].map((line) => line.textContent).join('\n'));
const recorded = (state = 'recorded') => page.waitForSelector(`#record-state[data-state="${state}"]`, { timeout: 60000 });
const outputAtTheEnd = async () => {
  if (await page.isEnabled('#run')) await page.click('#run');
  return page.evaluate(() => ({ output: document.querySelector('#output').textContent, outcome: document.querySelector('#outcome').dataset }));
};

// axe, handed to the page as a debugger would, past the page's own policy.
async function axeViolations(tab) {
  await tab.evaluate(readFileSync(new URL('../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8'));
  return tab.evaluate(async () => (await globalThis.axe.run()).violations.map(({ id, nodes }) => `${id}: ${nodes.map(({ target }) => target).join(', ')}`));
}

test('the token leaves the address, and the page shows the file’s run with its protections', async () => {
  const shown = new URL(page.url());
  assert.deepEqual([shown.pathname, shown.search], ['/', '']);
  assert.equal(await editorText(), original);
  const isolated = spawnSync('bwrap', ['--unshare-all', '--ro-bind', '/', '/', 'true']).status === 0;
  assert.match(await page.textContent('#protections'), /10 s of processor time and 10 s in all, 1 GiB of memory, files of 16 MiB and 64 processes/);
  assert.match(await page.textContent('#protections'), isolated ? /bubblewrap runs it with no network/ : /bubblewrap is not installed/);
  assert.equal(await page.textContent('.cm-line[aria-current="step"]'), '    Samochod samochod;');
});

test('a changed constructor message, recorded with Ctrl+Enter, is in #output at the last stop', async () => {
  await replaceText(original.replace('"Kolo()\\n"', '"Kolo() po zmianie\\n"'));
  assert.equal(await page.getAttribute('#record-state', 'data-state'), 'edited');
  await page.keyboard.press('Control+Enter');
  await recorded();
  assert.equal(await page.textContent('#position'), 'Stop 1 of 13');
  const { output, outcome } = await outputAtTheEnd();
  assert.match(output, /^Kolo\(\) po zmianie\nSilnik\(90\)\n/);
  assert.equal(outcome.status, '0');
  assert.match(readFileSync(file, 'utf8'), /Kolo\(\) po zmianie/);
  assert.equal(readFileSync(`${file}~`, 'utf8'), original);
});

test('a typo is listed at its line and marked there, and the last good run stays, greyed, until the next', async () => {
  const typo = original.replace('"Kolo()\\n"', '"Kolo() z literowka\\n"').replace('std::cout << "~Kolo()', 'std::cot << "~Kolo()');
  const line = typo.split('\n').findIndex((text) => text.includes('std::cot')) + 1;
  await replaceText(typo);
  await page.click('#record');
  await recorded('notCompiledKept');
  const item = await page.waitForSelector(`#diagnostics li[data-line="${line}"]`);
  assert.match(await item.textContent(), new RegExp(`line ${line} error: .cot. is not a member of .std.`));
  assert.equal(await page.evaluate(() => document.querySelector('main').classList.contains('stale')), true);
  const marked = await page.evaluate(() => [...document.querySelectorAll('.cm-line')].findIndex((each) => each.querySelector('.cm-lintRange-error')) + 1);
  assert.equal(marked, line);
  // The run shown is the last good one.
  assert.match((await outputAtTheEnd()).output, /^Kolo\(\) po zmianie\n/);
  assert.deepEqual(await axeViolations(page), []);

  await page.click(`#diagnostics li[data-line="${line}"] button`);
  assert.equal(await page.evaluate(() => document.activeElement.closest('.cm-editor') !== null), true);
  await replaceText(original);
  await page.keyboard.press('Control+Enter');
  await recorded();
  // What stays listed of a good run is g++'s warnings: member.cpp's initialiser list is not in the members' order.
  const listed = await page.evaluate(() => [...document.querySelectorAll('#diagnostics li')].map((item) => item.className));
  assert.ok(listed.length > 0 && listed.every((kind) => kind === 'warning'), String(listed));
  assert.equal(await page.evaluate(() => document.querySelector('main').classList.contains('stale')), false);
});

test('a change saved from another editor is followed; over edits of the page’s own, the page asks, and loses neither', async () => {
  writeFileSync(file, original.replace('"Kolo()\\n"', '"Kolo() z innego edytora\\n"'));
  await recorded('followed');
  assert.match(await editorText(), /Kolo\(\) z innego edytora/);
  assert.match((await outputAtTheEnd()).output, /^Kolo\(\) z innego edytora\n/);

  const mine = original.replace('"Kolo()\\n"', '"Kolo() moje\\n"');
  await replaceText(mine);
  const theirs = original.replace('"Kolo()\\n"', '"Kolo() znowu z zewnatrz\\n"');
  writeFileSync(file, theirs);
  await page.waitForSelector('#conflict:not([hidden])', { timeout: 30000 });
  assert.match(await page.textContent('#conflict-text'), /member\.cpp has been changed by another editor/);
  await page.click('#take-file');
  assert.equal(await editorText(), theirs);
  assert.match((await outputAtTheEnd()).output, /^Kolo\(\) znowu z zewnatrz\n/);
  await page.click('.cm-content');
  await page.keyboard.press('Control+Z');
  assert.equal(await editorText(), mine);
  await replaceText(original);
  await page.keyboard.press('Control+Enter');
  await recorded();
});

test('nothing the learner wrote is lost: a reload after a Record that g++ refused, or before any Record, shows the newest text, and Record sends it', async () => {
  const typo = original.replace('std::cout << "~Kolo()', 'std::cot << "~Kolo()');
  await replaceText(typo);
  await page.click('#record');
  await recorded('notCompiledKept');
  await page.reload();
  await page.waitForSelector('.cm-content');
  assert.equal(await editorText(), typo); // not the last text that compiled
  const draft = original.replace('"Kolo()\\n"', '"Kolo() szkic\\n"');
  await replaceText(draft);
  await page.reload();
  await page.waitForSelector('#record-state[data-state="edited"]');
  assert.equal(await editorText(), draft);
  await page.click('#record');
  await recorded();
  assert.equal(readFileSync(file, 'utf8'), draft);
  // Recorded, the draft is the file's text, and a reload keeps no other.
  await page.reload();
  await recorded();
  assert.equal(await editorText(), draft);
  await replaceText(original);
  await page.keyboard.press('Control+Enter');
  await recorded();
});

test('on a 1366 × 768 laptop (657 px of page) the editor shows 15 lines or more with the line about to run, and after a failed Record g++’s first error is in view', async () => {
  const laptop = await context.newPage();
  await laptop.setViewportSize({ width: 1366, height: 657 });
  await laptop.goto(new URL('/', address).href);
  await laptop.waitForSelector('#record-state[data-state="recorded"]');
  const inView = () =>
    laptop.evaluate(() => {
      const pane = document.querySelector('.cm-scroller').getBoundingClientRect();
      const inside = (element) => {
        const box = element.getBoundingClientRect();
        return box.top >= Math.max(pane.top, 0) - 1 && box.bottom <= Math.min(pane.bottom, innerHeight) + 1;
      };
      const error = document.querySelector('#diagnostics li.error');
      const box = error?.getBoundingClientRect();
      return {
        lines: [...document.querySelectorAll('.cm-line')].filter(inside).length,
        current: inside(document.querySelector('.cm-line[aria-current="step"]')),
        error: box ? box.top >= 0 && box.bottom <= innerHeight : null,
        footerClear: document.querySelector('footer').getBoundingClientRect().top >= document.querySelector('.reading').getBoundingClientRect().bottom - 1,
      };
    });
  const shown = await inView();
  assert.ok(shown.lines >= 15, `${shown.lines} lines in view`);
  assert.deepEqual([shown.current, shown.error, shown.footerClear], [true, null, true]);
  await laptop.click('.cm-content');
  await laptop.keyboard.press('Control+End');
  await laptop.keyboard.insertText('\nint zle = ;\n');
  await laptop.click('#record');
  await laptop.waitForSelector('#record-state[data-state="notCompiledKept"]', { timeout: 60000 });
  const failed = await inView();
  assert.deepEqual([failed.error, failed.footerClear], [true, true]);
  await laptop.close();
  writeFileSync(file, original);
  await recorded('followed');
});

test('the input typed in the page and its arguments reach the next Record: the output is the native run’s with them, and with no input the failed read is said', async () => {
  const reader = readFileSync(join(examples, 'input.cpp'), 'utf8').replace(
    'int main() {',
    'int main(int argc, char** argv) {\n    std::cout << argv[0] << " " << argc - 1 << " " << (argc > 1 ? argv[1] : "") << "\\n";',
  );
  const given = '2\nAla\nOla\n';
  const program = join(work, 'reader');
  writeFileSync(`${program}.cpp`, reader);
  assert.equal(spawnSync('g++', ['-std=c++17', '-o', program, `${program}.cpp`]).status, 0);
  const native = spawnSync(program, ['pierwszy argument', 'drugi'], { argv0: './member', input: given, encoding: 'utf8' }).stdout;
  assert.match(native, /^\.\/member 2 pierwszy argument\nUczen Ala\nUczen Ola\n/);

  await replaceText(reader);
  await page.fill('#stdin', given);
  await page.fill('#args', "'pierwszy argument' drugi");
  await page.click('#record');
  await recorded();
  assert.equal((await outputAtTheEnd()).output, native);
  assert.equal(await page.inputValue('#stdin'), given); // kept for the next Record

  await page.fill('#stdin', '');
  await page.click('#record');
  await recorded();
  const { lesson } = await page.evaluate(async () => (await fetch('/run')).json());
  const stop = lesson.trace.stops.findIndex((each) => each.claims.some(({ kind }) => kind === 'read-failed')) + 1;
  assert.ok(stop > 0, 'with no input, the read of the count fails');
  await page.evaluate((at) => {
    location.hash = `#stop=${at}&lang=en&predict=0`;
  }, stop);
  assert.match(await page.textContent('#narration'), /met the end of the input before a value: std::cin is now failed/);
  assert.match(await page.textContent('#input-note'), /given no input/);

  await replaceText(original);
  await page.fill('#args', '');
  await page.keyboard.press('Control+Enter');
  await recorded();
});

test('a stop in a header of the file’s folder marks no line of the editor, which holds the file alone, and the stack names the header', async () => {
  writeFileSync(join(work, 'napis.h'), '#pragma once\ninline const char* napis() {\n    return "z naglowka";\n}\n');
  await replaceText('#include <iostream>\n#include "napis.h"\nint main() {\n    std::cout << napis();\n}\n');
  await page.keyboard.press('Control+Enter');
  await recorded();
  const { lesson } = await page.evaluate(async () => (await fetch('/run')).json());
  assert.deepEqual(lesson.trace.files, ['member.cpp', 'napis.h']);
  const stop = lesson.trace.stops.findIndex((each) => each.file === 1) + 1;
  await page.evaluate((at) => {
    location.hash = `#stop=${at}&lang=en&predict=0`;
  }, stop);
  assert.equal(await page.locator('.cm-line[aria-current]').count(), 0);
  assert.equal(await page.textContent('#stack .frame:last-child .at'), 'napis.h, line 3');
  await replaceText(original);
  await page.keyboard.press('Control+Enter');
  await recorded();
});

test('a run that a limit ends says which limit', async () => {
  await replaceText(
    '#include <cstring>\n#include <vector>\nint main() {\n  std::vector<char> a(300 << 20), b(800 << 20);\n' +
      '  std::memset(a.data(), 1, a.size());\n  std::memset(b.data(), 1, b.size());\n  return a[0] + b[0] - 2;\n}\n',
  );
  await page.keyboard.press('Control+Enter');
  await recorded();
  const { outcome } = await outputAtTheEnd();
  assert.equal(outcome.limit, 'memory');
  assert.match(await page.textContent('#narration'), /more than the 1024 MiB of memory that a run here may have/);
  await replaceText(original);
  await page.keyboard.press('Control+Enter');
  await recorded();
});

test('on a phone, in the dark scheme and in Polish, the editor and its controls fit and axe finds nothing to fix', async () => {
  const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, colorScheme: 'dark', locale: 'pl-PL' });
  const tab = await phone.newPage();
  await tab.goto(address);
  await tab.waitForSelector('#record-state[data-state="recorded"]');
  assert.equal(await tab.textContent('#record'), 'Nagraj');
  assert.equal(await tab.evaluate(() => document.documentElement.scrollWidth), 390);
  assert.deepEqual(await axeViolations(tab), []);
  await phone.close();
});

test('Save page downloads the page that osoba-lesson FILE.cpp writes', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-page')]);
  assert.equal(download.suggestedFilename(), 'member.html');
  const saved = readFileSync(await download.path(), 'utf8');
  const written = join(work, 'written.html');
  const made = spawnSync(command, [file, '-o', written], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  assert.equal(saved, readFileSync(written, 'utf8'));
  assert.deepEqual(errors, []);
  // The editor came with the page: nothing was loaded from anywhere else.
  assert.deepEqual([...origins], [new URL(address).origin]);
});

test('pages of other origins in the same browser change nothing: a form post, and a fetch', async () => {
  const port = Number(new URL(address).port);
  const target = `http://127.0.0.1:${port}/record`;
  // Another server on this computer: the same site as 127.0.0.1, so the
  // browser sends the server's SameSite=Strict cookie with its requests.
  const other = createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end(
      request.url === '/form'
        ? `<form method="post" action="${target}" enctype="text/plain"><input name='{"source":"int main(){}","version":1,"x":"' value='"}'></form>` +
            '<script>document.forms[0].submit()</script>'
        : '<p>another origin</p>',
    );
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${other.address().port}`;
  const before = readFileSync(file, 'utf8');
  const refused = () => said.split('\n').filter((line) => line.includes('refused'));
  const seen = refused().length;
  try {
    const attacker = await context.newPage();
    const [answer] = await Promise.all([
      attacker.waitForResponse(target),
      attacker.goto(`${origin}/form`),
    ]);
    assert.equal(answer.status(), 403);

    await attacker.goto(`${origin}/`);
    const fetched = await attacker.evaluate(async (url) => {
      const tries = {};
      try {
        const response = await fetch(url, {
          method: 'POST',
          credentials: 'include',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ source: 'int main() {}', version: 1 }),
        });
        tries.json = response.status;
      } catch (error) {
        tries.json = error.name;
      }
      const opaque = await fetch(url, { method: 'POST', mode: 'no-cors', credentials: 'include', body: 'int main() {}' });
      tries.noCors = opaque.type;
      try {
        await fetch(url.replace('/record', '/run'), { credentials: 'include' });
        tries.read = 'read';
      } catch (error) {
        tries.read = error.name;
      }
      return tries;
    }, target);
    assert.deepEqual(fetched, { json: 'TypeError', noCors: 'opaque', read: 'TypeError' });
    await attacker.close();
  } finally {
    other.close();
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual(refused().slice(seen).map((line) => line.replace(/^osoba-lesson: refused /, '')), [
    `POST /record: Origin '${origin}' is not this server (403)`,
    'OPTIONS /record: only GET and POST (405)',
    `POST /record: Origin '${origin}' is not this server (403)`,
  ]);
  assert.equal(readFileSync(file, 'utf8'), before);
});

test('a folder is one program: a tab for each file, Record writes the file changed, a draft of any file survives a reload, and the question names the file that changed on disk', async () => {
  const folder = join(work, 'homework');
  cpSync(join(examples, 'homework'), folder, { recursive: true });
  const homework = spawn(command, ['--serve', folder, '--no-browser', '--time-limit', '10'], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const { value: at } = await createInterface({ input: homework.stdout })[Symbol.asyncIterator]().next();
    const tab = await context.newPage();
    await tab.setViewportSize({ width: 1366, height: 657 });
    await tab.goto(at);
    const state = (wanted) => tab.waitForSelector(`#record-state[data-state="${wanted}"]`, { timeout: 60000 });
    await state('recorded');
    const tabs = () => tab.evaluate(() => [...document.querySelectorAll('#source-files [role="tab"]')].map((each) => (each.getAttribute('aria-selected') === 'true' ? `[${each.textContent}]` : each.textContent)));
    const text = () => tab.evaluate(() => [...document.querySelectorAll('.cm-line')].map((line) => line.textContent).join('\n'));
    const openTab = (name) => tab.click(`#source-files [role="tab"]:text-is("${name}")`);
    const typeAtTheEnd = async (typed) => {
      await tab.click('.cm-content');
      await tab.keyboard.press('Control+End');
      await tab.keyboard.insertText(typed);
    };
    assert.deepEqual(await tabs(), ['[main.cpp]', 'Osoba.cpp', 'Student.cpp', 'Osoba.h', 'Student.h']);
    assert.match(await tab.textContent('#record-state'), /^homework recorded: \d+ stops/);
    // With the tabs above it, the editor still shows 15 lines of a file that has them (main.cpp has 10).
    await openTab('Osoba.h');
    const lines = await tab.evaluate(() => {
      const pane = document.querySelector('.cm-scroller').getBoundingClientRect();
      return [...document.querySelectorAll('.cm-line')].filter((line) => line.getBoundingClientRect().top >= pane.top - 1 && line.getBoundingClientRect().bottom <= Math.min(pane.bottom, innerHeight) + 1).length;
    });
    assert.ok(lines >= 15, `${lines} lines in view`);

    const header = readFileSync(join(folder, 'Osoba.h'), 'utf8');
    await typeAtTheEnd('// zmieniony\n');
    await tab.keyboard.press('Control+Enter');
    await state('recorded');
    assert.equal(readFileSync(join(folder, 'Osoba.h'), 'utf8'), `${header}// zmieniony\n`);
    assert.deepEqual([existsSync(join(folder, 'Osoba.h~')), existsSync(join(folder, 'main.cpp~'))], [true, false]);

    // A draft of a file not shown first comes back after a reload.
    await openTab('Student.h');
    await typeAtTheEnd('// szkic\n');
    await tab.reload();
    await state('edited');
    await openTab('Student.h');
    assert.match(await text(), /\/\/ szkic\n$/);

    // Another editor saves Osoba.cpp while the page holds the draft: the question names that file.
    writeFileSync(join(folder, 'Osoba.cpp'), `${readFileSync(join(folder, 'Osoba.cpp'), 'utf8')}// z zewnatrz\n`);
    await tab.waitForSelector('#conflict:not([hidden])', { timeout: 30000 });
    assert.match(await tab.textContent('#conflict-text'), /^Osoba\.cpp has been changed by another editor/);
    await tab.click('#keep-mine');
    await openTab('Osoba.cpp');
    assert.match(await text(), /\/\/ z zewnatrz\n$/); // the file's text, where the page held no edit of its own
    await openTab('Student.h');
    assert.match(await text(), /\/\/ szkic\n$/);
    await tab.close();
  } finally {
    homework.kill('SIGINT');
  }
});
