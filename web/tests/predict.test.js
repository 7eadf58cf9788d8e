// "What happens next?": at every stop of every lesson, one right choice,
// which is what the recording shows between that stop and the next, and
// wrong ones that are false there, each said in both languages.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { lessons } from '../lessons.js';
import { choicesAt, sayEvent } from '../predict.js';
import { narrationOf } from '../narration.js';
import { displayName, fill } from '../trace.js';
import { words } from '../words.js';
import { lessonFiles } from './transcript.js';

const traces = Object.fromEntries(
  await Promise.all(lessons.map(async ({ id }) => [id, JSON.parse(await readFile(lessonFiles(id).trace, 'utf8'))])),
);
const questions = (id) => traces[id].stops.slice(0, -1).map((stop, i) => choicesAt(traces[id], id, i));
const english = (id, event) => sayEvent(traces[id], event, words.en);

// Whether the recording shows `event` between stop i and the next, read
// straight from the two stops.
function happens(trace, i, event) {
  const [stop, next] = [trace.stops[i], trace.stops[i + 1]];
  const same = (f, g) => f && g && f.function === g.function && f.this?.object === g.this?.object && f.unnamed === g.unnamed;
  // A frame whose callers and itself all stand in the other stop at the same depths stays.
  const stays = (frames, others, depth) => frames.slice(0, depth + 1).every((f, k) => same(f, others[k]));
  const isIt = (f) => displayName(f) === event.function && f.this?.object === event.object;
  switch (event.kind) {
    case 'write':
      return next.written === `${stop.written}\n${event.message}` && isIt(stop.frames.at(-1));
    case 'written':
      return next.written === `${stop.written}\n${event.message}`;
    case 'set-member': {
      const layer = stop.frames.at(-1).this?.layer;
      return layer !== undefined && next.values[event.object]?.[layer]?.[event.member]?.text === event.value && !stop.values[event.object]?.[layer];
    }
    case 'call':
      return next.frames.some((f, depth) => isIt(f) && !stays(next.frames, stop.frames, depth) &&
        (event.calledBy === 'virtual-delete' ? f.unnamed !== undefined : f.calledBy === event.calledBy && !f.unnamed));
    case 'return':
      return stop.frames.some((f, depth) => isIt(f) && !stays(stop.frames, next.frames, depth));
    case 'flush':
      return next.delivered - stop.delivered === event.bytes;
    case 'main-returns':
      return stop.frames.some((f) => f.function === 'main()') && !next.frames.some((f) => f.function === 'main()') && trace.status === event.status;
    case 'exit-flush':
      return next.frames.length === 0 && next.delivered - stop.delivered === event.bytes;
    default:
      return false;
  }
}

test('at every stop but the last of every lesson where something happens, three or four choices and exactly one right: what happens next', () => {
  for (const { id } of lessons) {
    const trace = traces[id];
    questions(id).forEach((choices, i) => {
      if (choices === null) {
        // Nothing happens but the next line: no question.
        const [stop, next] = [trace.stops[i], trace.stops[i + 1]];
        const frames = (s) => s.frames.map((f) => `${f.function} ${f.this?.object}`);
        assert.deepEqual([frames(next), next.written, next.delivered], [frames(stop), stop.written, stop.delivered], `${id} stop ${i + 1}`);
        return;
      }
      assert.ok(choices.length === 3 || choices.length === 4, `${id} stop ${i + 1}: ${choices.length} choices`);
      const right = choices.filter((choice) => choice.right);
      assert.equal(right.length, 1, `${id} stop ${i + 1}`);
      assert.ok(happens(trace, i, right[0].event), `${id} stop ${i + 1}: ${english(id, right[0].event)}`);
      for (const { event } of choices.filter((choice) => !choice.right)) {
        assert.ok(!happens(trace, i, event), `${id} stop ${i + 1}: “${english(id, event)}” is true there`);
      }
    });
    assert.equal(choicesAt(trace, id, trace.stops.length - 1), null, id);
    // The right one moves about.
    const places = new Set(questions(id).filter(Boolean).map((choices) => choices.findIndex((choice) => choice.right)));
    assert.ok(places.size >= 3, `${id}: the right choice stands at ${[...places]}`);
  }
});

test('every choice reads differently from the others, in words that both languages have', () => {
  for (const { id } of lessons) {
    questions(id).forEach((choices, i) => {
      if (!choices) return;
      for (const [language, say] of Object.entries(words)) {
        const texts = choices.map(({ event }) => sayEvent(traces[id], event, say));
        assert.equal(new Set(texts).size, texts.length, `${id} stop ${i + 1} ${language}: ${texts.join(' | ')}`);
        for (const text of texts) assert.doesNotMatch(text, /\{\w+\}|undefined|null/, `${id} ${language}: ${text}`);
      }
    });
  }
});

test('the program’s questions, as the page asks them', () => {
  const rights = questions('program').map((choices) => choices && english('program', choices.find((choice) => choice.right).event));
  assert.deepEqual(rights, [
    'Absolwent() is called by the declaration of a',
    'Student() is called (the compiler adds the call)',
    'Osoba() is called (the compiler adds the call)',
    'the body of Osoba() writes “Konstruktor Osoba()”',
    'the body of Student() writes “Konstruktor Student()”',
    'the body of Absolwent() writes “Konstruktor Absolwent()”',
    '~Absolwent() is called for a, whose scope ends (the compiler adds the call)',
    'the body of ~Absolwent() writes “Destruktor ~Absolwent()”',
    'the body of ~Student() writes “Destruktor ~Student()”',
    'the body of ~Osoba() writes “Destruktor ~Osoba()”',
    'std::fflush hands 132 bytes to standard output',
    null,
    'main returns 0',
  ]);
});

test('the most tempting wrong choices come first', () => {
  const wrong = (id, i) => questions(id)[i].filter((choice) => !choice.right).map(({ event }) => english(id, event));
  const stopOf = (id, test) => traces[id].stops.findIndex(test);
  // Absolwent() entered: its own body before its base is built.
  assert.equal(wrong('program', 1)[0], 'the body of Absolwent() writes “Konstruktor Absolwent()”');
  // ~Absolwent() entered: a base destroyed before its body has run.
  const insideDestructor = stopOf('program', (stop) => stop.frames.at(-1).function === 'Absolwent::~Absolwent()');
  assert.match(wrong('program', insideDestructor)[0], /^~(Student|Osoba)\(\) is called/);
  // The end of the scope: the destructors in the order of construction.
  assert.match(wrong('program', insideDestructor - 1)[0], /^~(Student|Osoba)\(\) is called/);
  // Two objects: s destroyed first, in the order of declaration.
  const scopeEnd = stopOf('two-objects', (stop, i) => stop.frames.length === 1 && traces['two-objects'].stops[i + 1]?.frames[1]?.calledBy === 'scope-end');
  assert.equal(wrong('two-objects', scopeEnd)[0], '~Student() is called for s, whose scope ends (the compiler adds the call)');
  // delete through an Osoba*: the destructor of the object's own class, and with a virtual one, the base's.
  const deleting = (id) => stopOf(id, (stop, i) => traces[id].stops[i + 1]?.frames[1]?.calledBy === 'delete');
  assert.equal(wrong('base-pointer', deleting('base-pointer'))[0], '~Absolwent() is called by delete p');
  assert.equal(wrong('virtual', deleting('virtual'))[0], '~Osoba() is called by delete p');
});

test('while a question waits, the narration does not give its answer away', () => {
  for (const { id } of lessons) {
    const trace = traces[id];
    questions(id).forEach((choices, i) => {
      if (!choices) return;
      const { event } = choices.find((choice) => choice.right);
      const told = narrationOf(trace, i).filter(({ ahead }) => !ahead).map(({ key, values }) => fill(words.en[key], values, 'and', words.en)).join(' ');
      if (event.kind === 'write') assert.doesNotMatch(told, /writes its message|body runs/, `${id} stop ${i + 1}: ${told}`);
      if (event.kind === 'call' && event.calledBy !== 'virtual-delete') {
        assert.ok(!told.includes(`calls ${event.function}`) && !told.includes(`call ${event.function}`), `${id} stop ${i + 1}: ${told}`);
      }
      if (event.kind === 'flush') assert.doesNotMatch(told, /std::fflush/, `${id} stop ${i + 1}: ${told}`);
    });
  }
});
