// Reading a run that GDB recorded (osoba-lesson's recording): for each stop,
// why each frame was called, and the state of every object's layers and
// their data members (narration.js says them). A trace names the run's
// objects (`a`, `*p`, `t[1]`, `samochod.silnik`, a temporary), each with
// its layers from the most derived down and the data members each layer
// declares. A stop holds the line about to run; the frames of the program's
// own file, outermost first, each constructor or destructor with the object
// and layer its `this` points at and what called it; each live object's
// members' values; the heap objects whose destruction is over; the bytes
// written into std::cout so far and how many of them have reached standard
// output. The last stop tells how the run ended: the exit status, a signal,
// or where the recording was cut.

import { firstValues } from './stops.js';

// The template arguments that a learner leaves out, being the defaults.
const DEFAULT_ARGUMENTS = ['std::allocator<', 'std::char_traits<', 'std::less<', 'std::default_delete<', 'std::hash<', 'std::equal_to<'];

/** Where the template argument list that opens at `open` (its `<`) closes. */
function closing(name, open) {
  let depth = 0;
  for (let i = open; i < name.length; i++) {
    if (name[i] === '<') depth++;
    else if (name[i] === '>' && --depth === 0) return i;
  }
  return name.length - 1;
}

/**
 * A type or function as a learner writes it: std::string for the type that
 * GDB spells out in full, no std::__cxx11:: nor [abi:cxx11], no default
 * template arguments: std::vector<Produkt>, std::map<int, Wynik>; a
 * lambda's class and its copy constructor as lambda and lambda(const lambda &).
 */
export function readable(name) {
  let shown = name.replace(/ ([*&])/g, '$1').replace(/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/g, 'std::string');
  shown = shown.replace(/std::__cxx11::/g, 'std::').replace(/\[abi:cxx11\]/g, '');
  // GDB's names for a lambda's class and for the functions the compiler writes for it.
  shown = shown.replace(/struct \{\.\.\.\}|<lambda>/g, 'lambda').replace(/\(void\)/g, '()');
  for (const argument of DEFAULT_ARGUMENTS) {
    let at;
    while ((at = shown.indexOf(`, ${argument}`)) >= 0) {
      const end = closing(shown, at + 2 + argument.length - 1);
      shown = shown.slice(0, at) + shown.slice(end + 1);
    }
  }
  return shown.replace(/ >/g, '>');
}

/** How a frame's function is shown: `Student::~Student()` as `~Student()`, `Osoba::Osoba(int)` as `Osoba(int)`. */
export function displayName(frame) {
  const name = readable(frame.function);
  // The class is named before the parameters, whose types have :: of their own.
  const open = name.indexOf('(');
  const qualified = open < 0 ? name : name.slice(0, open);
  return qualified.split('::').pop() + (open < 0 ? '' : name.slice(open));
}

/** 'constructor', 'destructor', or 'function' for main, a member function and the like: as the recorder says. */
export function roleOf(frame) {
  return frame?.role ?? 'function';
}

// The calls that no line of the source spells out.
const ADDED_BY_COMPILER = new Set([
  'parameter-ends',
  'reference-scope-end',
  'exception-ends',
  'base-constructor',
  'base-destructor',
  'member',
  'member-destructor',
  'scope-end',
  'end-of-full-expression',
  'unwinding',
  'deleting-destructor',
  'static-initialisation',
  'exit',
  'virtual-base-destructor',
]);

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
 * 'never-finished' once an exception has left its constructor,
 * 'being-torn-down' while its destructor runs, 'gone' once that has returned,
 * or 'never-torn-down' if its memory was freed without its destructor; each
 * layer's data members with their values as GDB read them, or 'not-set'
 * before the layer's initialisers have run and 'gone' once it is; and
 * whether its memory has been freed.
 */
export function objectsAt(trace, index) {
  const states = layerStatesAt(trace, index);
  const stop = trace.stops[index];
  return trace.objects.map((object) => {
    const freed = stop.freed.includes(object.name);
    const values = stop.values[object.name] ?? {};
    const layers = object.layers.map((layer) => {
      let state = states.get(`${object.name} ${layer}`) ?? (object.constructed ? 'not-built' : null);
      // An object that no constructor of its own built (a trivial copy) is there from when it is first seen.
      if (state === null) state = values[layer] ? 'built' : firstValuesOf(trace).get(object.name) < index ? 'gone' : 'not-built';
      // Freed while built: never torn down, unless its class has no destructor to tear it down.
      if (freed && state === 'built') state = object.noDestructor ? 'gone' : 'never-torn-down';
      const members = (object.members[layer] ?? []).map(([name, type]) => {
        let value = 'not-set';
        if (values[layer] && name in values[layer]) value = values[layer][name];
        else if (freed || ['gone', 'never-torn-down', 'never-finished'].includes(state)) value = 'gone';
        return { name, type, value };
      });
      return { layer, state, members };
    });
    // Bases are built before the class derived from them, and torn down after it: a base with no constructor
    // of its own is built once the most derived layer is, and goes as it goes.
    const implied = { built: 'built', 'being-torn-down': 'built', gone: 'gone', 'never-torn-down': 'never-torn-down' }[layers[0]?.state];
    if (implied) for (const layer of layers) if (layer.state === 'not-built') layer.state = implied;
    return { ...object, layers, freed };
  });
}

// The layers' states at every so many stops, worked out once, that a stop's states start from.
const STATES_EVERY = 256;
const statesKept = new WeakMap(); // trace -> [the states before stop 0, before stop STATES_EVERY, ...]
const firstValuesKept = new WeakMap();

function firstValuesOf(trace) {
  if (!firstValuesKept.has(trace)) firstValuesKept.set(trace, firstValues(trace));
  return firstValuesKept.get(trace);
}

const FINISHED = { 'being-built': 'built', 'being-torn-down': 'gone' };

/** The states of the layers once a stop is reached, from those before it: { layers: Map, running: the keys being built or torn down }. */
function layerStatesAfter({ layers, running }, stop) {
  for (const key of running) if (FINISHED[layers.get(key)]) layers.set(key, FINISHED[layers.get(key)]);
  const now = [];
  // A constructor that an exception left never finished its layer.
  for (const { objects, facts } of claimsOf(stop, 'ctor-threw')) layers.set(`${objects[0]} ${facts.layer}`, 'never-finished');
  for (const frame of stop.frames) {
    // The deleting destructor tears nothing down itself; the destructor it calls does.
    if (roleOf(frame) === 'function' || frame.unnamed) continue;
    const key = `${frame.this.object} ${frame.this.layer}`;
    layers.set(key, roleOf(frame) === 'constructor' ? 'being-built' : 'being-torn-down');
    now.push(key);
  }
  return { layers, running: now };
}

const copied = ({ layers, running }) => ({ layers: new Map(layers), running });

/** Map('object layer' -> state) at stop `index`, of each layer that a constructor or destructor has run for. */
function layerStatesAt(trace, index) {
  if (!statesKept.has(trace)) statesKept.set(trace, [{ layers: new Map(), running: [] }]);
  const kept = statesKept.get(trace);
  const from = Math.floor(index / STATES_EVERY);
  while (kept.length <= from) {
    const start = (kept.length - 1) * STATES_EVERY;
    kept.push(trace.stops.slice(start, start + STATES_EVERY).reduce(layerStatesAfter, copied(kept.at(-1))));
  }
  return trace.stops.slice(from * STATES_EVERY, index + 1).reduce(layerStatesAfter, copied(kept[from])).layers;
}

/** The claims of a stop of a kind, where the objects they are about start with `objects`. */
export function claimsOf(stop, kind, ...objects) {
  return (stop?.claims ?? []).filter((claim) => claim.kind === kind && objects.every((name, i) => claim.objects[i] === name));
}

// The names that the recording gives to objects that nothing names, said in the page's language.
const GENERATED = /^([(*]*)(temporary|heap object|static object|exception object) (\d+)/;

/**
 * An object's name as the page says it: `temporary 1` is `obiekt tymczasowy 1` in Polish. A case,
 * where the sentence asks for one, declines a name that the recording gave: `gen`, the genitive
 * (`dla obiektu tymczasowego 1`); `ofObject`, the genitive after the noun "object", which such a
 * name holds already (`obiektu tymczasowego 1`, and `obiektu a` for the learner's own `a`).
 */
export function objectName(name, say, grammaticalCase = undefined) {
  if (typeof name !== 'string' || !say) return name;
  const generated = GENERATED.test(name);
  if (grammaticalCase === 'ofObject' && !generated) return fill(say['name-of-object'], { name });
  const suffix = grammaticalCase ? '@gen' : '';
  return name.replace(GENERATED, (whole, before, kind, number) => before + fill(say[`name-${kind.replace(' ', '-')}${suffix}`], { number }));
}

/** How many shared_ptrs share what a variable reaches, as the page writes it; '' for any other variable. */
export function useCountText(variable, say) {
  return variable.useCount === undefined ? '' : fill(say.useCount, { count: variable.useCount });
}

/** A variable's value as the page writes it: where it points, refers or owns, or its value; with its use count, unless asked not to. */
export function variableText(variable, say, withCount = true) {
  const owners = withCount && variable.useCount !== undefined ? ` ${useCountText(variable, say)}` : '';
  if (variable.pointsTo) return `→ ${reachedName(variable, say)}${owners}`;
  if (variable.pointer === 'null') return say.pointerNull + owners;
  if (variable.pointer === 'dangling') return fill(say.pointerDangling, { object: variable.was }, say.and, say);
  if (variable.pointer === 'expired') return variable.was ? fill(say.pointerExpired, { object: variable.was }, say.and, say) : say.pointerExpiredPlain;
  return valueText(variable.value, say);
}

/** What a pointer reaches, as a learner writes it: its object, or an element of a block of numbers past
 * its first, named from the pointer that holds the block: `tablica[2]` of `*tablica`. */
export function reachedName({ pointsTo, element }, say) {
  const name = say ? objectName(pointsTo, say) : pointsTo;
  if (element === undefined) return name;
  return `${name.startsWith('*') ? name.slice(1) : name}[${element}]`;
}

/** A member's value as the page writes it: a number, text in quotes, the object a pointer points to. */
export function valueText(value, say) {
  if (typeof value === 'string') return say[`value-${value}`];
  if (value.pointer === 'dangling') return fill(say.pointerDangling, { object: value.was }, say.and, say);
  if ('string' in value) return `"${value.string}${value.cut ? '…' : ''}"`;
  if ('pointsTo' in value) return `→ ${reachedName(value, say)}`;
  if ('object' in value) return fill(say.memberObject, { object: value.object }, say.and, say);
  if ('items' in value) return `{${value.items.map((item) => valueText(item, say)).join(', ')}${value.cut ? ', …' : ''}}`;
  if ('elements' in value) {
    if (value.elements === 0) return say['value-empty'];
    return value.elements === 1 && !value.cut ? say.valueOneElement : fill(say.valueElements, { count: `${value.elements}${value.cut ? '+' : ''}` });
  }
  if (value.unreadable) return say['value-unreadable'];
  return plainValue(value, say);
}

/** Whether two frames are the same call: the same function on the same object. */
export const sameFrame = (x, y) =>
  Boolean(x && y) && x.function === y.function && x.this?.object === y.this?.object && x.unnamed === y.unnamed;

const AN_ADDRESS = Object.freeze({ say: 'value-address' });

/** How a member's value reads in a sentence or a choice, in any language. */
export function plainValue(value, say) {
  if ('string' in value) return `"${value.string}"`;
  if ('pointsTo' in value) return `→ ${reachedName(value)}`;
  if ('object' in value) return value.object;
  // A container as C++ writes one: {} when it is empty.
  if ('elements' in value) return value.elements ? '{…}' : '{}';
  // An address that reaches nothing the run shows is said in the page's language, here or where a sentence is filled.
  if (value.text === 'an address') return say ? say['value-address'] : AN_ADDRESS;
  return readable(value.text ?? '');
}

/** The buffer that waits for standard output, named as the program writes: through std::cout, C's stdout, or both. */
export function bufferOf(trace) {
  const writers = trace.writers ?? ['std::cout'];
  const streams = writers.length > 1 ? 'both' : writers[0] === 'std::cout' ? 'cout' : 'stdout';
  return { buffer: { say: `buffer-${streams}` }, stream: streams === 'both' ? { say: 'stream-both' } : { cout: 'std::cout', stdout: 'stdout' }[streams] };
}

/**
 * Fills a words table's sentence with its values: `{name}` becomes
 * values.name, and a list becomes its items joined by `and`; given the
 * words table, an object's name that the recording made up is said in its
 * language, and so is a value { say: key }, the table's phrase.
 */
export function fill(template, values, and = 'and', say = undefined) {
  // {name}, or {name@case} where the sentence declines it (objectName).
  return template.replace(/\{(\w+)(?:@(\w+))?\}/g, (whole, name, grammaticalCase) => {
    const value = values[name];
    if (value === undefined) return whole;
    // A phrase of the words table, said in its language, with its own values.
    if (value.say) return say?.[value.say] === undefined ? whole : fill(say[value.say], value.values ?? {}, and, say);
    if (!Array.isArray(value)) return String(objectName(value, say, grammaticalCase));
    const named = value.map((each) => objectName(each, say, grammaticalCase));
    return named.length > 1 ? `${named.slice(0, -1).join(', ')} ${and} ${named.at(-1)}` : named.join('');
  });
}
