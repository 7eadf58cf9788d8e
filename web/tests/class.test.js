// `osoba-lesson --class FOLDER` as a class uses it, in one engine
// (OSOBA_ENGINE): two learners open the address, each in a browser of their
// own, find the teacher's programs listed, open the same one, change it
// differently and record it. Each sees their own output; a reload keeps
// each one's text; the teacher's folder is unchanged. A subfolder, the
// homework of five files, is one program with a tab for each file, and so
// is the same folder given to `--serve`, whose Record writes the file. With
// OSOBA_EDITOR=plain the page is made with the plain editor, as Debian's
// package makes it, and the same holds.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launch } from './engines/engines.js';

const { OSOBA_LESSON, OSOBA_EXAMPLES: examples, OSOBA_ENGINE: engineName = 'chromium', OSOBA_EDITOR: editor = 'built' } = process.env;
const work = mkdtempSync(join(tmpdir(), 'osoba-class-'));
const folder = join(work, 'examples');
const programs = ['array.cpp', 'copy.cpp', 'member.cpp'];
mkdirSync(folder);
for (const name of programs) cpSync(join(examples, name), join(folder, name));
const homework = ['main.cpp', 'Osoba.cpp', 'Student.cpp', 'Osoba.h', 'Student.h'];
cpSync(join(examples, 'homework'), join(folder, 'homework'), { recursive: true });
const snapshot = () => [...programs, ...homework.map((name) => join('homework', name))].map((name) => readFileSync(join(folder, name), 'utf8'));
const teacher = snapshot();
const original = readFileSync(join(folder, 'member.cpp'), 'utf8');

/** The command as installed, its served page made again with the plain editor. */
function withPlainEditor(command) {
  const tree = join(work, 'plain');
  const share = join(dirname(dirname(command)), 'share', 'osoba-lesson');
  cpSync(dirname(command), join(tree, 'bin'), { recursive: true });
  cpSync(share, join(tree, 'share', 'osoba-lesson'), { recursive: true });
  const web = fileURLToPath(new URL('..', import.meta.url));
  execFileSync(process.execPath, [join(web, 'assemble.mjs'), '--template', join(web, 'index.html'),
    join(tree, 'share', 'osoba-lesson', 'template.html'), join(tree, 'share', 'osoba-lesson', 'served.html'), '--plain-editor']);
  return join(tree, 'bin', 'osoba-lesson');
}

let command;
let server;
let said = '';
let key;
let port;
let engine;

before(async () => {
  command = editor === 'plain' ? withPlainEditor(OSOBA_LESSON) : OSOBA_LESSON;
  server = spawn(command, ['--class', folder, '--no-browser', '--cache', join(work, 'cache'), '--time-limit', '10'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stderr.setEncoding('utf8').on('data', (text) => {
    said += text;
  });
  const { value: address } = await createInterface({ input: server.stdout })[Symbol.asyncIterator]().next();
  const match = /^http:\/\/127\.0\.0\.1:(\d+)\/\?class=([0-9a-f]{64})$/.exec(address);
  assert.ok(match, `the first line is no address: ${address}: ${said}`);
  [, port, key] = match;
  engine = await launch(engineName);
});

after(async () => {
  await engine?.close();
  server?.kill('SIGTERM');
});

/** Waits until `check` (run in the page) holds. */
async function until(page, check, arg, what = String(check)) {
  for (let tries = 0; tries < 600; tries++) {
    if (await page.evaluate(check, arg).catch(() => false)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`never true: ${what}\n${said}`);
}

const recorded = (page) => until(page, () => document.querySelector('#record-state')?.dataset.state === 'recorded');
const editorText = (page) => page.evaluate(() => document.querySelector('#source textarea')?.value
  ?? [...document.querySelectorAll('#source .cm-line')].map((line) => line.textContent).join('\n'));
// The text goes in as typing puts it: through the editor's own handling of input.
const replaceText = (page, text) => page.evaluate((replacement) => {
  const field = document.querySelector('#source textarea') ?? document.querySelector('#source .cm-content');
  field.focus();
  if (field.select) field.select();
  else document.execCommand('selectAll');
  document.execCommand('insertText', false, replacement);
}, text);
// axe, handed to the page as a debugger would, past the page's own policy.
const axe = readFileSync(new URL('../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
async function axeViolations(page) {
  await page.inject(axe);
  return page.evaluate(async () => (await globalThis.axe.run()).violations.map(({ id, nodes }) => `${id}: ${nodes.map(({ target }) => target).join(', ')}`));
}
const outputAtTheEnd = async (page) => {
  await until(page, () => document.querySelector('#run') !== null);
  await page.evaluate(() => !document.querySelector('#run').disabled && document.querySelector('#run').click());
  return page.evaluate(() => document.querySelector('#output').textContent);
};

test('two learners change the same program, each records their own, and a reload keeps each one’s text', async () => {
  // Two learners: one at 127.0.0.1, one at localhost, which browsers keep apart as they keep two computers.
  const learners = [];
  for (const [host, locale, word] of [['127.0.0.1', 'en-GB', 'pierwsza'], ['localhost', 'pl-PL', 'druga']]) {
    const page = await engine.open({ locale });
    await page.goto(`http://${host}:${port}/?class=${key}`);
    await until(page, () => document.querySelectorAll('#programs [data-file]').length > 0);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#programs [data-file]')].map((item) => item.dataset.file)), [...programs, 'homework'].sort());
    assert.equal(await page.url(), `http://${host}:${port}/`); // the key has left the address
    assert.deepEqual(await axeViolations(page), []);
    await page.click('#programs [data-file="member.cpp"] a');
    await recorded(page);
    assert.equal(await editorText(page), original);
    assert.deepEqual(await axeViolations(page), []);
    learners.push({ page, word, text: original.replace('"Kolo()\\n"', `"Kolo() ${word}\\n"`) });
  }
  for (const { page, text } of learners) {
    await replaceText(page, text);
    await page.click('#record');
  }
  for (const { page, word } of learners) {
    await recorded(page);
    const output = await outputAtTheEnd(page);
    assert.match(output, new RegExp(`Kolo\\(\\) ${word}\\n`));
    assert.doesNotMatch(output, /pierwsza[\s\S]*druga|druga[\s\S]*pierwsza/);
  }
  const [first, second] = learners;
  assert.doesNotMatch(await outputAtTheEnd(first.page), /druga/);
  assert.doesNotMatch(await outputAtTheEnd(second.page), /pierwsza/);

  // A reload: each learner's own text is back in the editor, and recorded again (from the cache).
  for (const { page, text, word } of learners) {
    await page.evaluate(() => {
      globalThis.beforeReload = true;
      setTimeout(() => location.reload());
    });
    await until(page, () => !globalThis.beforeReload && document.querySelector('#record-state')?.dataset.state === 'recorded',
      null, 'the learner’s text recorded again');
    assert.equal(await editorText(page), text);
    assert.match(await outputAtTheEnd(page), new RegExp(`Kolo\\(\\) ${word}\\n`));
    assert.deepEqual(page.errors, []);
  }
  for (const { page } of learners) await page.close();
  assert.deepEqual(snapshot(), teacher);
  assert.deepEqual(readdirSync(folder).sort(), [...programs, 'homework'].sort());
  assert.doesNotMatch(said, /pierwsza|druga/); // the log holds no source
});

test('the keyboard works the editor: Ctrl+Enter records, a refused change is listed by its line; the plain editor indents with Tab, and Escape lets Tab leave', async () => {
  const page = await engine.open();
  await page.goto(`http://127.0.0.1:${port}/program/member.cpp?class=${key}`);
  await recorded(page);
  await replaceText(page, original.replace('Samochod samochod;', 'Samochod samochod'));
  await page.press('Control+Enter');
  await until(page, () => document.querySelector('#record-state')?.dataset.state === 'notCompiledKept');
  assert.ok(await page.evaluate(() => document.querySelector('#diagnostics li.error[data-line="32"]') !== null));
  if (editor === 'plain') {
    await page.evaluate(() => {
      const area = document.querySelector('#source textarea');
      area.focus();
      area.setSelectionRange(0, 0);
    });
    await page.press('Tab');
    assert.match(await editorText(page), /^ {4}\/\/ Members/);
    await page.press('Escape');
    await page.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#source textarea')), false);
    assert.ok(await page.evaluate(() => document.querySelector('#source .backdrop [data-line="32"]').dataset.severity === 'error'));
  }
  assert.deepEqual(page.errors, []);
  await page.close();
  assert.deepEqual(snapshot(), teacher);
});

const tabs = (page) => page.evaluate(() => [...document.querySelectorAll('#source-files [role="tab"]')].map((tab) => (tab.getAttribute('aria-selected') === 'true' ? `[${tab.textContent}]` : tab.textContent)));
const openTab = (page, name) => page.evaluate((wanted) => [...document.querySelectorAll('#source-files [role="tab"]')].find((tab) => tab.textContent === wanted).click(), name);
const textOf = async (page, name) => {
  await openTab(page, name);
  return editorText(page);
};
/** The text of the line that the editor marks as about to run, in either editor. */
const lineAboutToRun = (page) => page.evaluate(() => {
  const marked = document.querySelector('#source .cm-line[aria-current="step"]');
  if (marked) return marked.textContent;
  const behind = document.querySelector('#source .backdrop [aria-current="step"]');
  return behind && document.querySelector('#source textarea').value.split('\n')[Number(behind.dataset.line) - 1];
});

test('a subfolder is one program: a tab for each file, a stop in a header shows its tab, a change to a header is recorded, a refusal names its file and opens its tab, and a reload keeps every file', async () => {
  const page = await engine.open();
  await page.goto(`http://127.0.0.1:${port}/?class=${key}`);
  await until(page, () => document.querySelector('#programs [data-file="homework"]') !== null);
  await page.click('#programs [data-file="homework"] a');
  await recorded(page);
  assert.deepEqual(await tabs(page), ['[main.cpp]', ...homework.slice(1)]);
  assert.match(await lineAboutToRun(page), /Student s\("Ala", 1234\);/);
  // Into Student's constructor, then Osoba's, in the header where the class is written whole.
  for (let steps = 0; steps < 10 && !(await tabs(page)).includes('[Osoba.h]'); steps++) await page.click('#step');
  assert.deepEqual(await tabs(page), ['main.cpp', 'Osoba.cpp', 'Student.cpp', '[Osoba.h]', 'Student.h']);
  assert.match(await lineAboutToRun(page), /explicit Osoba\(const std::string& imie\)/);
  assert.deepEqual(await axeViolations(page), []);

  const header = readFileSync(join(folder, 'homework', 'Osoba.h'), 'utf8').replace('przychodzi', 'wchodzi');
  await replaceText(page, header);
  await openTab(page, 'main.cpp');
  await page.click('#record');
  await recorded(page);
  assert.match(await outputAtTheEnd(page), /^Osoba Ala wchodzi\n/);

  const student = `${readFileSync(join(folder, 'homework', 'Student.cpp'), 'utf8')}oops\n`;
  await openTab(page, 'Student.cpp');
  await replaceText(page, student);
  await openTab(page, 'main.cpp');
  await page.click('#record');
  await until(page, () => document.querySelector('#record-state')?.dataset.state === 'notCompiledKept');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('#diagnostics li.error').dataset.file, document.querySelector('#diagnostics li.error .line-link').textContent]),
    ['Student.cpp', 'Student.cpp, line 15']);
  assert.deepEqual(await tabs(page), ['main.cpp', 'Osoba.cpp', '[Student.cpp]', 'Osoba.h', 'Student.h']);

  await page.evaluate(() => {
    globalThis.beforeReload = true;
    setTimeout(() => location.reload());
  });
  await until(page, () => !globalThis.beforeReload && document.querySelector('#record-state')?.dataset.state === 'notCompiledKept', null, 'the learner’s texts recorded again');
  assert.equal(await textOf(page, 'Osoba.h'), header);
  assert.equal(await textOf(page, 'Student.cpp'), student);
  assert.deepEqual(page.errors, []);
  await page.close();
  assert.deepEqual(snapshot(), teacher);
});

test('the homework given to --serve as a folder: a tab for each file, and Record writes the header changed and records the program', async () => {
  const own = join(work, 'serve', 'homework');
  cpSync(join(examples, 'homework'), own, { recursive: true });
  const serving = spawn(command, ['--serve', own, '--no-browser', '--time-limit', '10'], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const { value: address } = await createInterface({ input: serving.stdout })[Symbol.asyncIterator]().next();
    const page = await engine.open();
    await page.goto(address);
    await recorded(page);
    assert.deepEqual(await tabs(page), ['[main.cpp]', ...homework.slice(1)]);
    const header = readFileSync(join(own, 'Osoba.h'), 'utf8').replace('przychodzi', 'wchodzi');
    await openTab(page, 'Osoba.h');
    await replaceText(page, header);
    await page.press('Control+Enter');
    await until(page, () => document.querySelector('#record-state')?.dataset.state === 'recorded' && document.querySelector('#output') !== null);
    assert.match(await outputAtTheEnd(page), /^Osoba Ala wchodzi\n/);
    assert.deepEqual([readFileSync(join(own, 'Osoba.h'), 'utf8'), existsSync(join(own, 'main.cpp~'))], [header, false]);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    serving.kill('SIGINT');
  }
});
