// Every lesson's run as GDB recorded it, held against the lesson's own
// program run as a process, against GDB's own `step`, and against the source;
// and how the page reads it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { lessons } from '../lessons.js';
import { narrationOf } from '../narration.js';
import { expandStops } from '../stops.js';
import { callsOf, displayName, fill, objectsAt, plainValue, roleOf, valueText } from '../trace.js';
import { words } from '../words.js';
import { bytesWritten, gdbPath, lessonFiles, pythonPath, recorderPath, transcript } from './transcript.js';

const recorded = Object.fromEntries(
  await Promise.all(
    lessons.map(async ({ id }) => {
      const files = lessonFiles(id);
      const source = await readFile(files.source, 'utf8');
      return [id, { ...files, lines: source.split('\n'), trace: JSON.parse(await readFile(files.trace, 'utf8')) }];
    }),
  ),
);
const each = Object.entries(recorded);
const className = (frame) => frame.function.split('::')[0];
const at = (trace, i) => trace.stops[i].frames.at(-1);

test('every lesson ends with the bytes and status of its own program, run as a process', () => {
  assert.deepEqual(Object.keys(recorded), Object.keys(bytesWritten));
  for (const [id, { program, trace }] of each) {
    const run = spawnSync(program, { encoding: 'latin1' });
    assert.equal(run.status, 0, id);
    assert.equal(trace.output, run.stdout, id);
    assert.equal(trace.status, run.status, id);
    assert.equal(trace.output.length, bytesWritten[id], id);
    const last = trace.stops.at(-1);
    assert.equal(last.written, run.stdout, id);
    assert.equal(last.delivered, bytesWritten[id], id);
    trace.stops.forEach((stop, i) => {
      assert.ok(run.stdout.startsWith(stop.written), `${id} stop ${i}`);
      assert.ok(stop.delivered <= stop.written.length, `${id} stop ${i}`);
    });
  }
  assert.equal(recorded.program.trace.output, transcript);
});

test('each message appears at the stop after the line that writes it, and every constructor body has a stop', () => {
  for (const [id, { lines, trace }] of each) {
    const { stops } = trace;
    const appeared = [];
    stops.forEach((stop, i) => {
      if (i === 0 || stop.written === stops[i - 1].written) return;
      const message = stop.written.slice(stops[i - 1].written.length);
      assert.match(message, /^\n[^\n]+$/, `${id}: one message at stop ${i}`);
      const line = lines[stops[i - 1].line - 1];
      assert.ok(line.includes(`"${message.replace('\n', '\\n')}"`), `${id} stop ${i - 1} is at line ${stops[i - 1].line}: ${line}`);
      appeared.push(message);
    });
    assert.equal(appeared.join(''), trace.output, id);
    // The text waits in the stream's buffer until std::fflush hands it on.
    const flushed = stops.findIndex((stop) => stop.delivered > 0);
    assert.ok(lines[stops[flushed - 1].line - 1].includes('std::fflush(stdout)'), id);

    // Once a base constructor has returned, the derived one stops in its body.
    stops.forEach((stop, i) => {
      const next = stops[i + 1];
      if (roleOf(at(trace, i)) !== 'constructor' || !next || next.frames.length <= stop.frames.length) return;
      const depth = stop.frames.length;
      const body = stops.findIndex((later, j) => j > i && later.frames.length === depth);
      assert.ok(body > i, `${id}: stop ${i}`);
      assert.deepEqual(stops[body].frames.at(-1).this, stop.frames.at(-1).this, `${id}: the body of ${at(trace, i).function} after stop ${i}`);
      assert.equal(stops[body].frames.at(-1).function, at(trace, i).function, `${id}: stop ${body}`);
    });
  }
});

test('the frames nest as the calls do, and the process’s end is a stop of its own', () => {
  for (const [id, { lines, trace }] of each) {
    const bases = Object.fromEntries([...lines.join('\n').matchAll(/class (\w+) : public (\w+)/g)].map((m) => [m[1], m[2]]));
    const end = trace.stops.at(-1);
    assert.deepEqual([end.line, end.frames, end.end], [null, [], { status: 0 }], id);
    trace.stops.slice(0, -1).forEach((stop, i) => {
      assert.equal(stop.frames[0].function, 'main()', `${id} stop ${i}`);
      assert.equal(stop.frames.at(-1).line, stop.line, `${id} stop ${i}`);
      stop.frames.slice(1).forEach((frame, depth) => {
        assert.equal(frame.this.layer, className(frame), `${id} stop ${i}: ${frame.function}`);
        assert.ok(trace.objects.some((object) => object.name === frame.this.object), `${id} stop ${i}: ${frame.this.object}`);
        // A constructor or destructor calls its base class's own, and the
        // deleting destructor the destructor of its own class.
        const caller = stop.frames[depth];
        if (caller.this) {
          const expected = caller.unnamed ? caller.this.layer : bases[caller.this.layer];
          assert.equal(className(frame), expected, `${id} stop ${i}: ${caller.function} calls ${frame.function}`);
          assert.equal(frame.this.object, caller.this.object, `${id} stop ${i}`);
        }
      });
      // From one stop to the next, all but the top frame of the shallower stop stay.
      if (i > 0) {
        const [shorter, longer] = [trace.stops[i - 1].frames, stop.frames].sort((x, y) => x.length - y.length);
        for (let depth = 0; depth < shorter.length - 1; depth++) {
          assert.deepEqual([longer[depth].function, longer[depth].this], [shorter[depth].function, shorter[depth].this], `${id} stop ${i}, depth ${depth}`);
        }
      }
    });
  }
  const inside = (id, fn) => recorded[id].trace.stops.find((stop) => stop.frames.at(-1).function === fn).frames.map((f) => f.function);
  assert.deepEqual(inside('program', 'Osoba::Osoba()'), ['main()', 'Absolwent::Absolwent()', 'Student::Student()', 'Osoba::Osoba()']);
  assert.deepEqual(inside('with-id', 'Osoba::Osoba(int)'), ['main()', 'Absolwent::Absolwent(int)', 'Student::Student(int)', 'Osoba::Osoba(int)']);
});

test('the stops are GDB’s own `step`, and in the virtual lesson also the constructor bodies that it skips', () => {
  for (const [id, { program, trace }] of each) {
    // GDB's command line alone, with the libraries' debug information left
    // out so that `step` goes over them; identical consecutive lines merged.
    const steps = Array(50).fill(['-ex', 'step']).flat();
    const gdb = spawnSync(gdbPath, ['-batch', '-nx', '-ex', 'set debug-file-directory', '-ex', 'break main',
      '-ex', 'run > /dev/null', ...steps, program], { encoding: 'utf8' });
    const lines = [...gdb.stdout.matchAll(/^(\d+)\t/gm)].map((m) => Number(m[1]));
    const merged = (all) => all.filter((line, i) => line !== all[i - 1]);
    const stepped = merged(lines);
    // GDB's command line tells a frame by its line alone: the deleting
    // destructor and the destructor it calls stand on the same line.
    const ours = merged(trace.stops.slice(0, -1).map((stop) => stop.line));
    if (id !== 'virtual') {
      assert.deepEqual(ours, stepped, id);
      continue;
    }
    // Where Osoba() returns into the entry that stores the vtable pointer,
    // GDB's `step` runs on to main; the bodies of Student() and Absolwent()
    // are the stops it skips, and the only ones.
    const isBody = (stop, i) => i > 0 && roleOf(stop.frames.at(-1)) === 'constructor' && stop.frames.length < trace.stops[i - 1].frames.length;
    assert.deepEqual(trace.stops.filter(isBody).map((stop) => stop.frames.at(-1).function), ['Student::Student()', 'Absolwent::Absolwent()']);
    assert.deepEqual(merged(trace.stops.slice(0, -1).filter((stop, i) => !isBody(stop, i)).map((stop) => stop.line)), stepped);
  }
});

test('each object’s idOsoby is read while its Osoba part exists, and gone with it', () => {
  for (const [id, { trace }] of each) {
    for (const object of trace.objects) {
      const idOsoby = (i) => {
        const { members } = objectsAt(trace, i).find((o) => o.name === object.name).layers.find(({ layer }) => layer === 'Osoba');
        assert.deepEqual(members.map(({ name, type }) => `${type} ${name}`), ['int idOsoby'], id);
        const { value } = members[0];
        return typeof value === 'string' ? value : Number(value.text);
      };
      const values = trace.stops.map((stop, i) => idOsoby(i));
      const entered = trace.stops.findIndex((stop) => stop.frames.at(-1)?.function.startsWith('Osoba::Osoba') && stop.frames.at(-1).this.object === object.name);
      const set = values.map((value) => typeof value === 'number');
      assert.equal(set.indexOf(true), entered + 1, `${id} ${object.name}: set once Osoba’s initialiser has run`);
      const lastSet = set.lastIndexOf(true);
      assert.ok(set.slice(entered + 1, lastSet + 1).every(Boolean), `${id} ${object.name}`);
      assert.ok(values.slice(0, entered + 1).every((value) => value === 'not-set'), `${id} ${object.name}`);
      assert.ok(values.slice(lastSet + 1).every((value) => value === 'gone'), `${id} ${object.name}: never “not set” once gone`);
      assert.equal(trace.stops[lastSet].frames.at(-1).function, 'Osoba::~Osoba()', `${id} ${object.name}`);
      const expected = id === 'with-id' ? 7 : 0;
      assert.ok(values.filter((value) => typeof value === 'number').every((value) => value === expected), `${id} ${object.name}`);
    }
  }
});

test('every object’s layers are built base first and torn down most derived first', () => {
  const rank = ['not-built', 'being-built', 'built', 'being-torn-down', 'gone'];
  for (const [id, { trace }] of each) {
    for (const [n, object] of trace.objects.entries()) {
      const states = trace.stops.map((stop, i) => objectsAt(trace, i)[n].layers.map(({ state }) => state).reverse()); // base first
      // Deleted through an Osoba* whose destructor is not virtual, the base
      // layer alone goes: that lesson's point, checked at its end below.
      if (id === 'base-pointer') continue;
      states.forEach((layers, i) => {
        if (i > 0) {
          layers.forEach((state, j) => assert.ok(rank.indexOf(state) >= rank.indexOf(states[i - 1][j]), `${id} ${object.name} stop ${i}`));
        }
        for (let j = 1; j < layers.length; j++) {
          if (layers[j] === 'built') assert.equal(layers[j - 1], 'built', `${id} ${object.name} stop ${i}: ${layers}`);
          if (layers[j - 1] === 'gone') assert.ok(['gone', 'never-torn-down'].includes(layers[j]), `${id} ${object.name} stop ${i}: ${layers}`);
        }
      });
      assert.deepEqual(states.at(-1), object.layers.map(() => 'gone'), `${id} ${object.name}`);
    }
  }
  const { trace } = recorded['base-pointer'];
  const layers = (i) => objectsAt(trace, i)[0].layers.map(({ state }) => state);
  const inside = trace.stops.findIndex((stop) => stop.frames.at(-1).function === 'Osoba::~Osoba()');
  assert.deepEqual(layers(inside), ['built', 'built', 'being-torn-down']);
  assert.deepEqual(layers(trace.stops.length - 1), ['never-torn-down', 'never-torn-down', 'gone']);
});

test('the objects are main’s, each with its layers and where it lives', () => {
  const shown = Object.fromEntries(each.map(([id, { trace }]) => [id, trace.objects.map((o) => [o.name, o.storage, o.layers.join('>')])]));
  const a = ['a', 'stack', 'Absolwent>Student>Osoba'];
  const p = ['*p', 'heap', 'Absolwent>Student>Osoba'];
  assert.deepEqual(shown, {
    program: [a],
    'with-id': [a],
    'two-objects': [['s', 'stack', 'Student>Osoba'], a],
    heap: [p],
    'base-pointer': [p],
    virtual: [p],
  });
  // Freed once delete has returned, and not before.
  for (const id of ['heap', 'base-pointer', 'virtual']) {
    const { stops } = recorded[id].trace;
    const freed = stops.findIndex((stop) => stop.freed.includes('*p'));
    assert.equal(stops[freed].frames.length, 1, id);
    assert.ok(stops[freed - 1].frames.length > 1, id);
    assert.ok(stops.slice(freed).every((stop) => stop.freed.includes('*p')), id);
  }
});

test('every call is named by what caused it', () => {
  const causes = (id) => {
    const found = new Map();
    for (const stop of recorded[id].trace.stops) {
      for (const { frame, calledBy, added } of callsOf(stop)) {
        const key = `${frame.this?.object ?? ''} ${frame.function}${frame.unnamed ? ` [${frame.unnamed}]` : ''}`;
        found.set(key, `${calledBy}${added ? ' (compiler)' : ''}`);
      }
    }
    return Object.fromEntries(found);
  };
  assert.deepEqual(causes('program'), {
    ' main()': 'null',
    'a Absolwent::Absolwent()': 'declaration',
    'a Student::Student()': 'base-constructor (compiler)',
    'a Osoba::Osoba()': 'base-constructor (compiler)',
    'a Absolwent::~Absolwent()': 'scope-end (compiler)',
    'a Student::~Student()': 'base-destructor (compiler)',
    'a Osoba::~Osoba()': 'base-destructor (compiler)',
  });
  assert.deepEqual(causes('with-id')['a Student::Student(int)'], 'initialiser-list');
  assert.deepEqual(causes('with-id')['a Osoba::Osoba(int)'], 'initialiser-list');
  assert.deepEqual(causes('two-objects')['s Student::~Student()'], 'scope-end (compiler)');
  assert.deepEqual(causes('heap')['*p Absolwent::Absolwent()'], 'new');
  assert.deepEqual(causes('heap')['*p Absolwent::~Absolwent()'], 'delete');
  assert.deepEqual(causes('base-pointer'), {
    ' main()': 'null',
    '*p Absolwent::Absolwent()': 'new',
    '*p Student::Student()': 'base-constructor (compiler)',
    '*p Osoba::Osoba()': 'base-constructor (compiler)',
    '*p Osoba::~Osoba()': 'delete',
  });
  assert.deepEqual(causes('virtual'), {
    ' main()': 'null',
    '*p Absolwent::Absolwent()': 'new',
    '*p Student::Student()': 'base-constructor (compiler)',
    '*p Osoba::Osoba()': 'base-constructor (compiler)',
    '*p Absolwent::~Absolwent() [deleting-destructor]': 'delete',
    '*p Absolwent::~Absolwent()': 'deleting-destructor (compiler)',
    '*p Student::~Student()': 'base-destructor (compiler)',
    '*p Osoba::~Osoba()': 'base-destructor (compiler)',
  });
});

test('each stop is told in full sentences, in both languages, naming what each lesson is about', () => {
  const told = Object.fromEntries(each.map(([id, { trace }]) => [id, trace.stops.map((stop, i) => narrationOf(trace, i))]));
  for (const [id, stops] of Object.entries(told)) {
    for (const [language, table] of Object.entries(words)) {
      for (const sentences of stops) {
        for (const { key, values } of sentences) {
          const text = fill(table[key], values, table.and, table);
          assert.doesNotMatch(text, /\{\w+\}|undefined(?! behaviour)|null/, `${id} ${language} ${key}: ${text}`);
        }
      }
    }
  }
  const keys = (id) => told[id].map((sentences) => sentences.map(({ key }) => key).join('+'));
  assert.deepEqual(keys('program'), [
    'start+nextDeclares',
    'enteredByDeclaration+buildsBaseFirst',
    'enteredByBaseConstructor+buildsBaseFirst',
    'enteredByBaseConstructor+noBaseToBuild+allBeingBuilt+setsMember',
    'constructorReturned+bodyWrites',
    'constructorReturned+bodyWrites',
    'objectBuilt+nextScopeEnd',
    'enteredByScopeEnd+bodyFirst',
    'enteredByBaseDestructor+bodyFirst',
    'enteredByBaseDestructor+noBaseToDestroy',
    'objectGone+flushNext',
    'flushed+line',
    'end',
    'ended',
  ]);
  // Each lesson's point, said where it happens.
  const sentence = (id, key) => {
    const stop = told[id].findIndex((sentences) => sentences.some((s) => s.key === key));
    assert.ok(stop >= 0, `${id} says ${key}`);
    const { values } = told[id][stop].find((s) => s.key === key);
    return [stop, fill(words.en[key], values, words.en.and, words.en)];
  };
  assert.equal(
    sentence('with-id', 'enteredByInitialiserList')[1],
    'The initialiser list of Absolwent(int) asks for Student(id), so the compiler calls Student(int) to build the Student part.',
  );
  assert.equal(sentence('with-id', 'setsMember')[1], 'Its initialiser sets idOsoby to 7.');
  assert.match(sentence('two-objects', 'reverseOrder')[1], /^a was declared after s, in the same block, so it is destroyed first/);
  assert.match(sentence('heap', 'enteredByDelete')[1], /^delete p first calls the destructor .* ~Absolwent\(\); the memory is freed only after/);
  // p's block is over by then: it holds nothing any more, so the page does not say that it still holds the address.
  assert.match(sentence('heap', 'freedPlain')[1], /^The memory of \*p has now been freed/);
  const [undefinedAt, undefinedBehaviour] = sentence('base-pointer', 'undefinedBehaviour');
  assert.match(undefinedBehaviour, /^Deleting an object of class Absolwent through a pointer of type Osoba\*.* is undefined behaviour/);
  assert.equal(at(recorded['base-pointer'].trace, undefinedAt).function, 'Osoba::~Osoba()');
  assert.match(sentence('base-pointer', 'objectGonePartly')[1], /The Absolwent and Student layers of \*p were never torn down/);
  const [virtualAt, virtualCall] = sentence('virtual', 'enteredByVirtualDelete');
  assert.match(virtualCall, /delete p is a virtual call.*GDB shows here a function that the source does not name: the deleting destructor/);
  assert.equal(at(recorded.virtual.trace, virtualAt).unnamed, 'deleting-destructor');
});

test('a function is shown as a learner names it, whatever its parameters’ types', () => {
  for (const [gdb, shown] of [
    ['Osoba::Osoba(int)', 'Osoba(int)'],
    ['Student::~Student()', '~Student()'],
    ['main()', 'main()'],
    ['Konto::Konto(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, double)', 'Konto(std::string const&, double)'],
    ['ns::Para<int, std::vector<int> >::~Para()', '~Para()'],
  ]) {
    assert.equal(displayName({ function: gdb }), shown);
  }
});

test('what a line that flushes says of the buffer: nothing of bytes when none wait, only the bytes that wait, and nothing with no claim', () => {
  const flushed = { kind: 'buffer-flushed-by', objects: [], facts: { line: 3, by: 'line', bytes: 5 } };
  const stop = (written, delivered, claims = []) => ({ line: 3, frames: [{ function: 'main()', line: 3 }], values: {}, written, delivered, freed: [], claims });
  for (const [name, before, keys, said] of [
    ['nothing waits', stop('', 0), ['writesAndFlushes'], /^This line writes to std::cout and flushes it/],
    ['all that was written waits', stop('abcde', 0), ['flushNext'], /^All 5 bytes written so far still wait/],
    ['some was handed on before', stop('abcde', 3), ['flushNextMore'], /^The 2 bytes written since the last flush wait/],
  ]) {
    const trace = { objects: [], stops: [stop(before.written.slice(0, before.delivered), before.delivered), { ...before, claims: [flushed] }, stop('abcdefgh', 8)] };
    const told = narrationOf(trace, 1);
    assert.deepEqual(told.map(({ key }) => key), keys, name);
    assert.match(fill(words.en[keys[0]], told[0].values, words.en.and, words.en), said, name);
    assert.ok(told[0].ahead, name);
    assert.deepEqual(told[0].claim, flushed, name);
    // Bytes that the run delivered with no claim of this line's: the page does not say that the line flushed.
    trace.stops[1] = before;
    assert.deepEqual(narrationOf(trace, 1).map(({ key }) => key), ['line'], name);
  }
});

test('a base with no constructor of its own is built once the class derived from it is, and a freed block of numbers is simply gone', () => {
  const frame = (fn, object, layer, role) => ({ function: fn, line: 1, call: 1, variables: [], ...(object ? { this: { object, layer }, role } : {}) });
  const stop = (frames, values, freed = []) => ({ line: 1, frames, values, freed, written: '', delivered: 0, claims: [] });
  const trace = {
    objects: [
      { name: '*f', class: 'Kolo', layers: ['Kolo', 'Figura'], members: { Kolo: [['promien', 'int *']], Figura: [] }, storage: 'heap', constructed: true },
      { name: '*f->promien', class: 'int[2]', layers: ['int[2]'], members: { 'int[2]': [['[0]', 'int'], ['[1]', 'int']] }, storage: 'heap', constructed: false, block: true },
    ],
    stops: [
      stop([frame('main()'), frame('Kolo::Kolo()', '*f', 'Kolo', 'constructor')], { '*f': {} }),
      stop([frame('main()')], { '*f': { Kolo: { promien: { pointsTo: '*f->promien' } }, Figura: {} }, '*f->promien': { 'int[2]': { '[0]': { text: '5' }, '[1]': { text: '6' } } } }),
      stop([frame('main()')], {}, ['*f', '*f->promien']),
    ],
  };
  const states = (i) => objectsAt(trace, i).map((object) => object.layers.map(({ state }) => state));
  assert.deepEqual(states(0), [['being-built', 'not-built'], ['not-built']]);
  assert.deepEqual(states(1), [['built', 'built'], ['built']]);
  assert.deepEqual(states(2), [['never-torn-down', 'never-torn-down'], ['gone']]);
});

test('an address that reaches nothing the run shows is said in the page’s language, in a box and in a sentence', () => {
  const address = { text: 'an address' };
  assert.deepEqual([valueText(address, words.en), valueText(address, words.pl)], ['an address', 'adres']);
  const said = (language) => fill(words[language].setsMember, { member: 'promien', value: plainValue(address) }, words[language].and, words[language]);
  assert.deepEqual([said('en'), said('pl')], ['Its initialiser sets promien to an address.', 'Jego inicjalizator ustawia promien na adres.']);
});

test('the page’s form of every lesson’s run reads back as the run at every stop, in any order', () => {
  // The page holds whole values every third stop here, so that most stops are rebuilt from what changed.
  const compacted = spawnSync(
    pythonPath,
    ['-c', 'import json, sys; from osoba_lesson.page import compact; print(json.dumps([compact(json.load(open(f)), 3) for f in sys.argv[1:]]))',
      ...each.map(([id]) => lessonFiles(id).trace)],
    { encoding: 'utf8', env: { ...process.env, PYTHONPATH: recorderPath } },
  );
  assert.equal(compacted.status, 0, compacted.stderr);
  JSON.parse(compacted.stdout).forEach((page, i) => {
    const [id, { trace }] = each[i];
    assert.ok(page.stops.some((stop) => stop.changed) && !page.stops.some((stop) => stop.changed && stop.values !== undefined), id);
    expandStops(page);
    const order = [...trace.stops.keys(), ...[...trace.stops.keys()].reverse(), 5, 1, 9, 0];
    for (const index of order.filter((at) => at < trace.stops.length)) {
      const { values, freed, written } = page.stops[index];
      assert.deepEqual({ values, freed, written }, (({ values, freed, written }) => ({ values, freed, written }))(trace.stops[index]), `${id} stop ${index}`);
    }
  });
});
