// The lessons are made from main.cpp: a change to main.cpp reaches them all,
// or names the lesson that no longer fits it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { lessonSource, lessons } from '../lessons.js';
import { sourcePath } from './transcript.js';

const main = await readFile(sourcePath, 'utf8');
const made = Object.fromEntries(lessons.map((lesson) => [lesson.id, lessonSource(main, lesson)]));
const lineOf = (id, n) => made[id].source.split('\n')[n - 1];

test('each lesson changes main.cpp where it says, and marks the lines it changed', () => {
  assert.equal(made.program.source, main);
  assert.deepEqual(made.program.changed, []);
  const declaration = main.split('\n').findIndex((line) => line.trim() === 'Absolwent a;') + 1;
  const destructor = main.split('\n').findIndex((line) => line.trim().startsWith('~Osoba() {')) + 1;
  for (const [id, lines] of [
    ['with-id', { [declaration]: 'Absolwent a(7);' }],
    ['two-objects', { [declaration]: 'Student s;', [declaration + 1]: 'Absolwent a;' }],
    ['heap', { [declaration]: 'Absolwent* p = new Absolwent;', [declaration + 1]: 'delete p;' }],
    ['base-pointer', { [declaration]: 'Osoba* p = new Absolwent;', [declaration + 1]: 'delete p;' }],
    ['virtual', { [destructor]: 'virtual ~Osoba() { std::cout << "\\nDestruktor ~Osoba()"; }', [declaration]: 'Osoba* p = new Absolwent;', [declaration + 1]: 'delete p;' }],
  ]) {
    assert.deepEqual(made[id].changed, Object.keys(lines).map(Number), id);
    for (const [n, text] of Object.entries(lines)) assert.equal(lineOf(id, Number(n)), `${' '.repeat(Number(n) === destructor ? 4 : 8)}${text}`, `${id} line ${n}`);
    // Nothing else moved: the lines after the change are main.cpp's, shifted.
    assert.equal(made[id].source.split('\n').length - main.split('\n').length, Object.keys(lines).length - lesson(id).changes.length, id);
  }
});

function lesson(id) {
  return lessons.find((known) => known.id === id);
}

test('a change to the classes in main.cpp reaches every lesson', () => {
  const changed = main.replace('"\\nKonstruktor Student()"', '"\\nStudent built"');
  for (const each of lessons) assert.match(lessonSource(changed, each).source, /"\\nStudent built"/, each.id);
});

test('a main.cpp that a lesson no longer fits stops it with a message naming the lesson', () => {
  assert.throws(() => lessonSource(main.replace('Absolwent a;', 'Absolwent b;'), lesson('heap')), /^Error: lesson heap: main.cpp has 0 lines with “Absolwent a;”/);
  assert.throws(() => lessonSource(`${main}\n// Absolwent a;\n`, lesson('with-id')), /lesson with-id: main.cpp has 2 lines/);
  assert.throws(() => lessonSource(main.replace('~Osoba() {', '~Osoba()\n    {'), lesson('virtual')), /lesson virtual: .*“~Osoba\(\) \{”/);
});

test('the build step that makes a lesson fails, naming it, where main.cpp no longer fits', async () => {
  const folder = await mkdtemp(join(tmpdir(), 'osoba-lesson-'));
  await writeFile(join(folder, 'main.cpp'), main.replace('Absolwent a;', 'Absolwent b;'));
  const make = fileURLToPath(new URL('../make-lesson.mjs', import.meta.url));
  const run = (id) => spawnSync(process.execPath, [make, id, join(folder, 'main.cpp'), join(folder, `${id}.cpp`)], { encoding: 'utf8' });
  const failed = run('heap');
  assert.equal(failed.status, 1);
  assert.match(failed.stderr, /^make-lesson: lesson heap: main.cpp has 0 lines with “Absolwent a;”/);
  // A lesson that does not touch that line is still made.
  assert.equal(run('program').status, 0);
  assert.equal(await readFile(join(folder, 'program.cpp'), 'utf8'), main.replace('Absolwent a;', 'Absolwent b;'));
});
