// Predict, then step: what happens between one recorded stop and the next,
// told as events, and the choices that the page offers for "what happens
// next?": the one right event and the most tempting of the lesson's other
// events. Everything comes from the recording.
import { callsOf, displayName, fill, plainValue, readable, roleOf, sameFrame } from './trace.js';

/** How many frames two stops share from main up. */
function sharedDepth(stop, next) {
  let depth = 0;
  while (depth < Math.min(stop.frames.length, next.frames.length) && sameFrame(stop.frames[depth], next.frames[depth])) depth++;
  return depth;
}

const who = (frame) => ({ function: displayName(frame), object: frame.this?.object });

/**
 * Everything that happens between stop `index` and the next, in the order
 * in which it happens: the innermost function's initialisers setting the
 * members of its layer, its body writing, the frames that return, the
 * frames that are called, std::fflush handing the text on, main returning.
 * Empty at the last stop.
 */
function eventsBetween(trace, index) {
  const stop = trace.stops[index];
  const next = trace.stops[index + 1];
  if (!next) return [];
  const inMain = (frames) => frames.some((frame) => frame.function === 'main()');
  if (next.frames.length === 0) {
    // The process ends: main returns, and the exit-time clean-up flushes what is left.
    const ending = [];
    if (inMain(stop.frames)) ending.push({ kind: 'main-returns', status: trace.status });
    if (next.delivered > stop.delivered) ending.push({ kind: 'exit-flush', bytes: next.delivered - stop.delivered });
    return ending;
  }
  const events = [];
  const running = stop.frames.at(-1);
  // A constructor's initialisers run before its body.
  if (running.this && !stop.values[running.this.object]?.[running.this.layer]) {
    const set = next.values[running.this.object]?.[running.this.layer] ?? {};
    for (const [member, value] of Object.entries(set)) {
      events.push({ kind: 'set-member', ...who(running), member, value: plainValue(value) });
    }
  }
  const shared = sharedDepth(stop, next);
  if (next.written.length > stop.written.length) {
    const message = next.written.slice(stop.written.length).replace(/^\n|\n$/g, '');
    // Where the call returns into a constructor or a function that returns too before the next stop, their
    // code ran after it (a derived class's body after its base's): whose text it is, the stops do not tell.
    // A destructor's body has run before the calls it makes.
    const after = stop.frames.slice(shared, -1).some((frame) => roleOf(frame) !== 'destructor');
    events.push(after ? { kind: 'written', message } : { kind: 'write', ...who(running), message });
  }
  for (const frame of stop.frames.slice(shared).reverse()) events.push({ kind: 'return', ...who(frame) });
  const calls = callsOf(next);
  for (const call of calls.slice(shared)) events.push(callEvent(trace, next, call));
  if (next.delivered > stop.delivered) events.push({ kind: 'flush', bytes: next.delivered - stop.delivered });
  if (inMain(stop.frames) && !inMain(next.frames) && trace.status !== undefined) events.push({ kind: 'main-returns', status: trace.status });
  return events;
}

function callEvent(trace, stop, { frame, calledBy }) {
  if (!frame.this) return { kind: 'call', ...who(frame), calledBy: 'function' };
  const depth = stop.frames.indexOf(frame);
  const object = trace.objects.find((known) => known.name === frame.this.object);
  return {
    kind: 'call',
    ...who(frame),
    calledBy: frame.unnamed ? 'virtual-delete' : calledBy ?? 'member-function',
    // A static object's constructor, before main, has no caller of the program's own.
    caller: depth > 0 ? displayName(stop.frames[depth - 1]) : undefined,
    pointer: object.pointer?.name,
    class: readable(object.layers[0]),
    container: frame.container && readable(frame.container),
  };
}

// Which of a transition's events a learner is asked to predict: the
// message a body writes, else what an initialiser sets, std::fflush, the
// first call, the first return, main's return.
const PRIMARY = ['write', 'written', 'set-member', 'flush', 'call', 'return', 'main-returns', 'exit-flush'];

/** The one event that answers "what happens next?" at stop `index`. */
function nextEvent(trace, index) {
  const events = eventsBetween(trace, index);
  return PRIMARY.map((kind) => events.find((event) => event.kind === kind)).find(Boolean);
}

/** An event in the words of a words table; where the lesson has more than one object, it says whose. */
export function sayEvent(trace, event, say) {
  const key = event.kind === 'call' ? `event-call-${event.calledBy}` : `event-${event.kind}`;
  const whose = trace.objects.length > 1 && event.object ? fill(say.forObject, event, say.and, say) : '';
  return fill(say[key], { ...event, for: whose }, say.and, say);
}

/** Two events read the same when the page would say them the same way. */
function sameEvent(x, y) {
  const keys = ['kind', 'function', 'object', 'message', 'member', 'value', 'calledBy', 'bytes', 'status', 'container'];
  return keys.every((key) => x[key] === y[key]);
}

/**
 * The choices at stop `index`, in the order shown: the right event and up to
 * three others of the same lesson that do not happen there, the most
 * tempting first, then put in an order that moves the right one about.
 * Null at the last stop.
 */
export function choicesAt(trace, lessonId, index) {
  const right = nextEvent(trace, index);
  if (!right) return null;
  const now = eventsBetween(trace, index);
  const all = trace.stops.flatMap((stop, i) => eventsBetween(trace, i).map((event) => ({ event, at: i })));
  const candidates = [...all, ...imagined(trace, index, right).map((event) => ({ event, at: index, imagined: true }))];
  const scored = [];
  for (const { event, at, imagined: isImagined } of candidates) {
    if (now.some((happening) => sameEvent(happening, event))) continue;
    if (scored.some((other) => sameEvent(other.event, event))) continue;
    scored.push({ event, score: temptation(trace, index, right, event, at, isImagined) });
  }
  // Stable: among equals, the one that comes sooner in the lesson.
  const wrong = scored
    .map((entry, order) => ({ ...entry, order }))
    .sort((x, y) => y.score - x.score || x.order - y.order)
    .slice(0, 3)
    .map(({ event }) => ({ event, right: false }));
  // Fewer than two plausible wrong choices make no question.
  if (wrong.length < 2) return null;
  const choices = [...wrong];
  choices.splice(placeOf(lessonId, index, wrong.length + 1), 0, { event: right, right: true });
  return choices;
}

/** Where the right choice goes: spread over the places, the same for the same stop. */
function placeOf(lessonId, index, count) {
  let hash = index * 7;
  for (const character of lessonId) hash = (hash * 31 + character.charCodeAt(0)) % 9973;
  return hash % count;
}

/**
 * Events that the lesson never has but a learner may well expect: through a
 * base pointer, the destructor of the object's own class, or without a
 * virtual destructor, the base's.
 */
function imagined(trace, index, right) {
  if (right.kind !== 'call' || !['delete', 'virtual-delete'].includes(right.calledBy)) return [];
  const object = trace.objects.find((known) => known.name === right.object);
  if (!object.pointer) return [];
  const staticType = object.pointer.to;
  const other = right.calledBy === 'virtual-delete' ? staticType : object.layers[0];
  if (other === right.function.replace(/^~|\(\)$/g, '')) return [];
  return [{ ...right, kind: 'call', calledBy: 'delete', function: `~${other}()` }];
}

const isConstructor = (name) => name && !name.startsWith('~') && name !== 'main()';

/** How likely a learner is to expect `event` in place of `right` at stop `index`. */
function temptation(trace, index, right, event, at, isImagined) {
  if (isImagined) return 10;
  const stop = trace.stops[index];
  const running = who(stop.frames.at(-1));
  const mine = (e) => e.function === running.function && e.object === running.object;
  // The body of a constructor before its base is built.
  if (right.kind === 'call' && isConstructor(right.function) && event.kind === 'write' && mine(event)) return 9.5;
  if (right.kind === 'call' && isConstructor(right.function) && event.kind === 'write' && event.object === right.object && at >= index) {
    // The first message of the object being built, or the called constructor's own.
    return event.function === right.function ? 9 : 8 - Math.min(at - index, 6) / 10;
  }
  // A base destroyed before the derived destructor's body has run.
  if (right.kind === 'write' && !isConstructor(right.function) && event.kind === 'call' && event.object === right.object && at > index) return 9;
  // The objects destroyed in the order of their declaration, or the layers in the order of their construction.
  if (right.kind === 'call' && right.calledBy === 'scope-end' && event.kind === 'call') {
    if (event.calledBy === 'scope-end' && event.object !== right.object) return 9;
    if (event.object === right.object && !isConstructor(event.function)) return 8;
  }
  // Otherwise what is soon to come tempts more than what is long gone.
  if (at > index) return 4 - Math.min(at - index, 30) / 10;
  return 0.5;
}
