// Reading a run that GDB recorded: for each stop, why each frame was called,
// the state of every object's layers, and what to say about the stop.
// A trace names main's objects (`a`, `s`, or `*p` on the heap), each with its
// layers from the most derived down. A stop holds the line about to run; the
// frames from main to the running function, each constructor or destructor
// with the object and layer its `this` points at and what called it; each
// object's idOsoby while it is set; the heap objects that `delete` has freed;
// the bytes written into std::cout so far and how many of them have reached
// standard output.

/** How a frame's function is shown: `Student::~Student()` as `~Student()`, `Osoba::Osoba(int)` as `Osoba(int)`. */
export function displayName(frame) {
  return frame.function.split('::').pop();
}

/** 'constructor', 'destructor', or 'function' for main and the like. */
export function roleOf(frame) {
  if (!frame.this) return 'function';
  return displayName(frame).startsWith('~') ? 'destructor' : 'constructor';
}

// The calls that no line of the source spells out.
const ADDED_BY_COMPILER = new Set(['base-constructor', 'base-destructor', 'scope-end', 'deleting-destructor']);

/**
 * Each frame of a stop with its role and why it was called: by the
 * declaration of an object, `new`, an initialiser list, `delete`, or a call
 * that the compiler adds (`added`): a base constructor before a body, a base
 * destructor after one, the end of a scope, the deleting destructor's call of
 * the destructor the source writes.
 */
export function callsOf(stop) {
  return stop.frames.map((frame) => ({
    frame,
    role: roleOf(frame),
    calledBy: frame.calledBy ?? null,
    added: ADDED_BY_COMPILER.has(frame.calledBy),
  }));
}

/**
 * Every object at stop `index`: its layers, most derived first, each 'not-built',
 * 'being-built' while its constructor runs, 'built' once it has returned,
 * 'being-torn-down' while its destructor runs, 'gone' once that has returned,
 * or 'never-torn-down' if its memory was freed without its destructor; its
 * idOsoby (a number, 'not-set' or 'gone'); and whether `delete` has freed it.
 */
export function objectsAt(trace, index) {
  const states = new Map();
  for (const stop of trace.stops.slice(0, index + 1)) {
    for (const [key, state] of states) {
      if (state === 'being-built') states.set(key, 'built');
      if (state === 'being-torn-down') states.set(key, 'gone');
    }
    for (const frame of stop.frames) {
      // The deleting destructor tears nothing down itself; the destructor it calls does.
      if (!frame.this || frame.unnamed) continue;
      states.set(`${frame.this.object} ${frame.this.layer}`, roleOf(frame) === 'constructor' ? 'being-built' : 'being-torn-down');
    }
  }
  const stop = trace.stops[index];
  return trace.objects.map((object) => {
    const freed = stop.freed.includes(object.name);
    const layers = object.layers.map((layer) => {
      const state = states.get(`${object.name} ${layer}`) ?? 'not-built';
      return { layer, state: freed && state === 'built' ? 'never-torn-down' : state };
    });
    let idOsoby = 'not-set';
    if (object.name in stop.idOsoby) idOsoby = stop.idOsoby[object.name];
    else if (freed || layers.at(-1).state === 'gone') idOsoby = 'gone';
    return { ...object, layers, idOsoby, freed };
  });
}

const innermost = (stop) => stop.frames[stop.frames.length - 1];

/** Whether two frames are the same call: the same function on the same object. */
export const sameFrame = (x, y) =>
  Boolean(x && y) && x.function === y.function && x.this?.object === y.this?.object && x.unnamed === y.unnamed;
const objectOf = (trace, name) => trace.objects.find((object) => object.name === name);

/** What the next stop enters, if it is a call deeper than this stop. */
function nextCallOf(stop, next) {
  return next && next.frames.length > stop.frames.length ? callsOf(next).at(-1) : undefined;
}

/** The sentence that says what main's line does next. */
function nextAtMain(stop, next) {
  const call = nextCallOf(stop, next);
  if (call?.calledBy === 'declaration') return 'nextDeclares';
  if (call?.calledBy === 'new') return 'nextNew';
  if (call?.calledBy === 'scope-end') return 'nextScopeEnd';
  if (call?.calledBy === 'delete') return 'nextDelete';
  if (next && next.delivered > stop.delivered) return 'flushNext';
  return next ? 'line' : 'end';
}

/** The sentences for a constructor or destructor that has just been entered. */
function entered(trace, index, call, values) {
  const stop = trace.stops[index];
  const next = trace.stops[index + 1];
  const object = objectOf(trace, call.frame.this.object);
  const keys = [];
  if (call.calledBy === 'delete') {
    if (call.frame.unnamed) keys.push('enteredByVirtualDelete', 'deletingRuns');
    else if (call.frame.this.layer !== object.layers[0]) keys.push('enteredByDeleteThroughBase', 'undefinedBehaviour');
    else keys.push('enteredByDelete');
  } else {
    keys.push(
      {
        declaration: 'enteredByDeclaration',
        new: 'enteredByNew',
        'initialiser-list': 'enteredByInitialiserList',
        'base-constructor': 'enteredByBaseConstructor',
        'scope-end': 'enteredByScopeEnd',
        'deleting-destructor': 'enteredByDeletingDestructor',
        'base-destructor': 'enteredByBaseDestructor',
      }[call.calledBy],
    );
  }
  if (call.calledBy === 'scope-end') {
    // Objects of one scope go in the reverse order of their declaration.
    const others = objectsAt(trace, index).filter((other) => other.name !== object.name && other.storage === 'stack');
    const waiting = others.find((other) => other.layers.every(({ state }) => state === 'built'));
    const gone = others.find((other) => other.layers.every(({ state }) => state === 'gone'));
    if (waiting) keys.push('reverseOrder');
    else if (gone) keys.push('declaredFirst');
    values.other = (waiting ?? gone)?.name;
  }
  if (call.frame.unnamed) return keys;
  const callsBase = nextCallOf(stop, next) !== undefined;
  if (call.role === 'constructor') {
    keys.push(callsBase ? 'buildsBaseFirst' : 'noBaseToBuild');
    if (!callsBase && objectsAt(trace, index).find((o) => o.name === object.name).layers.every(({ state }) => state === 'being-built')) {
      keys.push('allBeingBuilt');
    }
    const value = next?.idOsoby[object.name];
    if (value !== undefined && !(object.name in stop.idOsoby)) {
      values.value = value;
      keys.push('setsId');
    }
  } else {
    keys.push(callsBase ? 'bodyFirst' : 'noBaseToDestroy');
  }
  return keys;
}

// The sentences that tell what comes next, which predict mode keeps back
// until the learner has answered.
const AHEAD = new Set([
  'nextDeclares',
  'nextNew',
  'nextScopeEnd',
  'nextDelete',
  'flushNext',
  'buildsBaseFirst',
  'setsId',
  'bodyFirst',
  'noBaseToDestroy',
  'bodyWrites',
  'bodyEmpty',
  'deletingRuns',
]);

/**
 * What to say about stop `index`: a list of sentences, each a key of the
 * words table with the values to fill in, and `ahead` where it tells what
 * comes next. They tell what has just happened, why, and what comes next.
 */
export function narrationOf(trace, index) {
  const { stops } = trace;
  const stop = stops[index];
  const previous = stops[index - 1];
  const next = stops[index + 1];
  const calls = callsOf(stop);
  const call = calls.at(-1);
  const frame = call.frame;
  const nextCall = nextCallOf(stop, next);
  const caller = stop.frames.at(-2);
  const values = {
    function: displayName(frame),
    caller: caller && displayName(caller),
    layer: frame.this?.layer,
    object: frame.this?.object,
    next: nextCall && displayName(nextCall.frame),
    nextObject: nextCall?.frame.this?.object,
    nextClass: nextCall?.frame.this && objectOf(trace, nextCall.frame.this.object).layers[0],
    nextPointer: nextCall?.frame.this && objectOf(trace, nextCall.frame.this.object).pointer?.name,
    line: stop.line,
    bytes: stop.written.length,
    status: trace.status,
  };
  if (frame.this) {
    const object = objectOf(trace, frame.this.object);
    values.class = object.layers[0];
    values.pointer = object.pointer?.name;
    values.pointerType = object.pointer?.to;
  }

  // A frame is new where the previous stop had none, or another, at its depth.
  const isNew = !sameFrame(previous?.frames[stop.frames.length - 1], frame);

  let keys;
  if (!previous) {
    keys = ['start', nextAtMain(stop, next)];
  } else if (isNew && call.role !== 'function') {
    keys = entered(trace, index, call, values);
  } else if (stop.frames.length < previous.frames.length) {
    const returned = innermost(previous);
    values.returned = displayName(returned);
    values.returnedLayer = returned.this?.layer;
    values.object = returned.this?.object;
    const returnedRole = roleOf(returned);
    if (returnedRole === 'constructor' && call.role === 'constructor') {
      keys = ['constructorReturned', next && next.written.length > stop.written.length ? 'bodyWrites' : 'bodyEmpty'];
    } else if (returnedRole === 'constructor' && call.role === 'function') {
      const object = objectOf(trace, values.object);
      keys = ['objectBuilt'];
      if (object.pointer) {
        values.pointer = object.pointer.name;
        keys.push('addressKept');
      }
      keys.push(nextAtMain(stop, next));
    } else if (returnedRole === 'destructor' && call.role === 'function') {
      const object = objectsAt(trace, index).find((o) => o.name === values.object);
      const partly = object.layers.some(({ state }) => state === 'never-torn-down');
      keys = [partly ? 'objectGonePartly' : 'objectGone'];
      if (partly) values.untouched = object.layers.filter(({ state }) => state === 'never-torn-down').map(({ layer }) => layer);
      if (object.freed && !previous.freed.includes(object.name)) {
        values.pointer = object.pointer.name;
        keys.push('freed');
      }
      keys.push(nextAtMain(stop, next));
    } else {
      keys = ['line'];
    }
  } else if (stop.delivered > previous.delivered) {
    keys = ['flushed', next ? 'line' : 'end'];
  } else {
    keys = [call.role === 'function' ? nextAtMain(stop, next) : next ? 'line' : 'end'];
  }
  return keys.map((key) => ({ key, values, ahead: AHEAD.has(key) }));
}

/**
 * Fills a words table's sentence with its values: `{name}` becomes
 * values.name, and a list becomes its items joined by `and`.
 */
export function fill(template, values, and = 'and') {
  return template.replace(/\{(\w+)\}/g, (whole, name) => {
    const value = values[name];
    if (value === undefined) return whole;
    return Array.isArray(value) ? `${value.slice(0, -1).join(', ')} ${and} ${value.at(-1)}` : String(value);
  });
}
