// The run as GDB recorded it, held against the program, and how the page
// reads it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { callsOf, fill, layerStates, narrationOf } from '../trace.js';
import { words } from '../words.js';
import { debugProgram, gdbPath, sourcePath, tracePath, transcript } from './transcript.js';

const source = await readFile(sourcePath, 'utf8');
const sourceLines = source.split('\n');
const trace = JSON.parse(await readFile(tracePath, 'utf8'));
const { stops } = trace;
// Osoba() is the stop where every layer is under construction.
const insideOsoba = stops.findIndex((stop) => stop.frames.at(-1).function === 'Osoba::Osoba');

test('the run ends with the exact transcript, delivered, and status 0', () => {
  assert.equal(trace.output, transcript);
  assert.equal(trace.status, 0);
  const last = stops.at(-1);
  assert.equal(last.written, transcript);
  assert.equal(last.delivered, 132);
  stops.forEach((stop, i) => {
    assert.ok(transcript.startsWith(stop.written), `stop ${i}: ${JSON.stringify(stop.written)}`);
    assert.ok(stop.delivered <= stop.written.length, `stop ${i}`);
    if (i > 0) assert.ok(stop.delivered >= stops[i - 1].delivered, `stop ${i}`);
  });
});

test('each message first appears at the stop after the line that writes it', () => {
  const appeared = [];
  stops.forEach((stop, i) => {
    if (i === 0 || stop.written === stops[i - 1].written) return;
    const message = stop.written.slice(stops[i - 1].written.length);
    assert.match(message, /^\n[^\n]+$/, `one message at stop ${i}`);
    const line = sourceLines[stops[i - 1].line - 1];
    assert.ok(line.includes(`"${message.replace('\n', '\\n')}"`), `stop ${i - 1} is at line ${stops[i - 1].line}: ${line}`);
    appeared.push(message);
  });
  assert.equal(appeared.join(''), transcript);
  // The text waits in the stream's buffer until std::fflush hands it on.
  const flushed = stops.findIndex((stop) => stop.delivered > 0);
  assert.ok(sourceLines[stops[flushed - 1].line - 1].includes('std::fflush(stdout)'));
  assert.ok(stops.slice(0, flushed).every((stop) => stop.delivered === 0));
});

test('the frames nest as the calls do', () => {
  const bases = Object.fromEntries([...source.matchAll(/class (\w+) : public (\w+)/g)].map((m) => [m[1], m[2]]));
  stops.forEach((stop, i) => {
    assert.equal(stop.frames[0].function, 'main', `stop ${i}`);
    assert.equal(stop.frames.at(-1).line, stop.line, `stop ${i}`);
    stop.frames.slice(1).forEach((frame, depth) => {
      const [layer, name] = frame.function.split('::');
      assert.deepEqual(frame.this, { layer, offset: 0 }, `stop ${i}: ${frame.function}`);
      assert.ok(name === layer || name === `~${layer}`, frame.function);
      // A constructor or destructor calls its base class's own.
      const caller = stop.frames[depth];
      if (caller.this) assert.equal(bases[caller.this.layer], layer, `stop ${i}: ${caller.function} calls ${frame.function}`);
    });
    // From one stop to the next, frames are only pushed or popped at the top.
    if (i > 0) {
      const [shorter, longer] = [stops[i - 1].frames, stop.frames].sort((x, y) => x.length - y.length);
      const kept = shorter.length - (shorter.length === longer.length ? 1 : 0);
      for (let depth = 0; depth < kept; depth++) {
        assert.equal(longer[depth].function, shorter[depth].function, `stop ${i}, depth ${depth}`);
      }
    }
  });
  assert.deepEqual(
    stops[insideOsoba].frames.map((frame) => frame.function),
    ['main', 'Absolwent::Absolwent', 'Student::Student', 'Osoba::Osoba'],
  );
});

test('the stops are the lines at which GDB’s own step stops', () => {
  // GDB's command line alone, with the libraries' debug information left out
  // so that `step` goes over them; identical consecutive lines merged.
  const steps = Array(40).fill(['-ex', 'step']).flat();
  const gdb = spawnSync(gdbPath, ['-batch', '-nx', '-ex', 'set debug-file-directory', '-ex', 'break main',
    '-ex', 'run > /dev/null', ...steps, debugProgram], { encoding: 'utf8' });
  const lines = [...gdb.stdout.matchAll(/^(\d+)\t/gm)].map((m) => Number(m[1]));
  const merged = lines.filter((line, i) => line !== lines[i - 1]);
  assert.deepEqual(
    merged,
    stops.map((stop) => stop.line),
  );
});

test('idOsoby is read while the Osoba part exists, and not set otherwise', () => {
  const values = stops.map((stop) => stop.idOsoby);
  const set = values.map((value) => value !== null);
  const first = set.indexOf(true);
  const lastSet = set.lastIndexOf(true);
  assert.equal(first, insideOsoba + 1, 'set once Osoba()’s initialiser has run');
  assert.ok(set.slice(first, lastSet + 1).every(Boolean));
  assert.ok(values.slice(first, lastSet + 1).every((value) => value === 0));
  assert.equal(stops[lastSet].frames.at(-1).function, 'Osoba::~Osoba');
  assert.equal(values.at(-1), null);
});

test('the layers are built base first and torn down most derived first', () => {
  const order = ['Osoba', 'Student', 'Absolwent'];
  const states = stops.map((stop, i) => order.map((layer) => layerStates(stops, i).get(layer) ?? 'not-built'));
  assert.deepEqual(states[insideOsoba], ['being-built', 'being-built', 'being-built']);
  const insideDestructor = stops.findIndex((stop) => stop.frames.at(-1).function === 'Osoba::~Osoba');
  assert.deepEqual(states[insideDestructor], ['being-torn-down', 'being-torn-down', 'being-torn-down']);
  // Each layer goes through its states in order, and a base layer is built
  // before and torn down after every layer above it.
  const rank = ['not-built', 'being-built', 'built', 'being-torn-down', 'gone'];
  states.forEach((at, i) => {
    if (i > 0) at.forEach((state, j) => assert.ok(rank.indexOf(state) >= rank.indexOf(states[i - 1][j]), `stop ${i}`));
    for (let j = 1; j < at.length; j++) {
      const below = rank.indexOf(at[j - 1]);
      const above = rank.indexOf(at[j]);
      if (above === rank.indexOf('built')) assert.equal(below, above, `stop ${i}: ${order[j]} built on ${order[j - 1]}`);
      if (below === rank.indexOf('gone')) assert.equal(above, below, `stop ${i}: ${order[j - 1]} gone under ${order[j]}`);
    }
  });
  assert.deepEqual(states.at(-1), ['gone', 'gone', 'gone']);
});

test('every call but the declaration of a is marked as added by the compiler', () => {
  const added = new Map();
  for (const stop of stops) for (const { frame, addedBy } of callsOf(stop)) added.set(frame.function, addedBy);
  assert.deepEqual(Object.fromEntries(added), {
    main: null,
    'Absolwent::Absolwent': null,
    'Student::Student': 'base-constructor',
    'Osoba::Osoba': 'base-constructor',
    'Absolwent::~Absolwent': 'scope-end',
    'Student::~Student': 'base-destructor',
    'Osoba::~Osoba': 'base-destructor',
  });
});

test('each stop is told in full sentences, with every value filled in', () => {
  const told = stops.map((stop, i) => narrationOf(trace, i));
  assert.deepEqual(
    told.map((sentences) => sentences.map(({ key }) => key).join('+')),
    [
      'start',
      'declaredCallsBase',
      'baseConstructorCallsBase',
      'baseConstructorNoBase',
      'constructorReturned',
      'constructorReturned',
      'objectBuilt',
      'scopeEndCallsBase',
      'baseDestructorCallsBase',
      'baseDestructorNoBase',
      'objectGone+flushNext',
      'flushed',
      'end',
    ],
  );
  for (const [language, table] of Object.entries(words)) {
    for (const sentences of told) {
      for (const { key, values } of sentences) {
        const text = fill(table[key], values);
        assert.doesNotMatch(text, /\{\w+\}|undefined|null/, `${language} ${key}: ${text}`);
      }
    }
  }
  assert.equal(
    fill(words.en[told[1][0].key], told[1][0].values),
    'main builds a: Absolwent() is entered, and before its body runs it builds its base part: it calls Student().',
  );
  assert.equal(
    fill(words.en[told[6][0].key], told[6][0].values),
    'Absolwent() has returned: a is built, from the base layer up. a’s scope ends at this brace, so here the compiler calls ~Absolwent().',
  );
});
