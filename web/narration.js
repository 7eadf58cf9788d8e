// What the page says at each stop of a recorded run: what has just happened,
// why, and what comes next, each sentence a key of the words table with its
// values, and each reason resting on a claim of the recording. This module
// orders them; what is said of calls entered, returns, owners, the run's end
// and the reasons is each in a module of its own.
import { mistakeSentences } from './mistakes.js';
import { arrayOf, entered, nextAtMain, nextCallOf, objectOf, pointerTypeOf, virtualCallOf } from './narration-calls.js';
import { endedBy } from './narration-end.js';
import { ownersChanged } from './narration-owners.js';
import { restingOn } from './narration-reasons.js';
import { returnedTo } from './narration-returns.js';
import { bufferOf, callsOf, claimsOf, displayName, readable, sameFrame } from './trace.js';

// The sentences that tell what comes next, which predict mode keeps back
// until the learner has answered.
const AHEAD = new Set([
  'nextDeclares',
  'nextDeclaresElement',
  'nextReturns',
  'nextNamedReturn',
  'writesAndFlushes',
  'flushNextMore',
  'nextNew',
  'nextScopeEnd',
  'nextDelete',
  'flushNext',
  'buildsBaseFirst',
  'delegatesFirst',
  'buildsMembersFirst',
  'bodyBeforeMembers',
  'setsMember',
  'setsMembers',
  'bodyFirst',
  'noBaseToDestroy',
  'membersAfterBody',
  'memberAfterBody',
  'bodyWrites',
  'nextThrow',
  'endFlushes',
  'deletingRuns',
]);

/**
 * What to say about stop `index`: a list of sentences, each a key of the
 * words table with the values to fill in, and `ahead` where it tells what
 * comes next. They tell what has just happened, why, and what comes next.
 */
export function narrationOf(trace, index) {
  const stop = trace.stops[index];
  if (stop.frames.length === 0) {
    // The process has ended: what the exit-time clean-up flushed is delivered.
    return [
      ...goneSince(stop, []),
      { key: 'ended', values: { status: trace.status, bytes: stop.delivered, ...bufferOf(trace) }, ahead: false },
      ...mistakeSentences(trace, index),
    ];
  }
  const call = callsOf(stop).at(-1);
  const values = valuesOf(trace, index, call);
  // The objects that the return to a function says are gone, where one does.
  const goneSaid = [];
  const keys = endedBy(stop, values, withExceptions(stop, withDangling(stop, values, happened(trace, index, call, values, goneSaid))));
  return arranged(trace, index, keys, values, goneSaid);
}

/** The values that the stop's sentences fill in: of its innermost call, the call it is about to make, and the output. */
function valuesOf(trace, index, call) {
  const stop = trace.stops[index];
  const { frame } = call;
  const nextCall = nextCallOf(stop, trace.stops[index + 1]);
  const caller = stop.frames.at(-2);
  const values = {
    function: displayName(frame),
    caller: caller && displayName(caller),
    layer: frame.this && readable(frame.this.layer),
    object: frame.this?.object,
    local: frame.local,
    container: frame.container && readable(frame.container),
    initialiser: frame.initialiser,
    objectIs: frame.objectIs && readable(frame.objectIs),
    overriders: frame.overriddenIn?.map(readable),
    next: nextCall && displayName(nextCall.frame),
    nextObject: nextCall?.frame.this?.object,
    nextClass: nextCall?.frame.this && readable(objectOf(trace, nextCall.frame.this.object).layers[0]),
    nextLocal: nextCall?.frame.local,
    array: arrayOf(nextCall?.frame.this?.object),
    nextPointer: nextCall?.frame.deleted ?? (nextCall?.frame.this && objectOf(trace, nextCall.frame.this.object).pointer?.name),
    line: stop.line,
    bytes: stop.written.length,
    waiting: stop.written.length - stop.delivered,
    status: trace.status,
    ...bufferOf(trace),
  };
  if (frame.this) {
    const object = objectOf(trace, frame.this.object);
    values.class = readable(object.layers[0]);
    values.pointer = frame.deleted ?? object.pointer?.name;
    values.pointerType = pointerTypeOf(frame, caller) ?? object.pointer?.to;
  }
  return values;
}

/** What has just happened at the stop: the run began, a call was entered, one returned, or output was flushed. */
function happened(trace, index, call, values, goneSaid) {
  const { stops } = trace;
  const stop = stops[index];
  const previous = stops[index - 1];
  const next = stops[index + 1];
  const { frame } = call;
  const nextLine = () => (call.role === 'function' ? nextAtMain(stop, next) : 'line');
  // A frame is new where the previous stop had none, or another, at its depth.
  const isNew = !sameFrame(previous?.frames[stop.frames.length - 1], frame);
  if (!previous) {
    if (call.role !== 'function') return ['startStatic', ...entered(trace, index, call, values)];
    return [stop.frames[0].function === 'main()' ? 'start' : 'startStatic', nextLine()];
  }
  if (isNew && call.role !== 'function') return entered(trace, index, call, values);
  if (isNew && frame.this) return ['memberCall', ...virtualCallOf(frame), nextAtMain(stop, next)];
  if (stop.frames.length < previous.frames.length) return returnedTo(trace, index, call, values, goneSaid);
  if (stop.delivered > previous.delivered && claimsOf(previous, 'buffer-flushed-by').length) {
    values.bytes = claimsOf(previous, 'buffer-flushed-by')[0].facts.bytes;
    return ['flushed', nextLine()];
  }
  return [nextLine()];
}

/** Pointers that the stop leaves dangling, said before what runs next. */
function withDangling(stop, values, keys) {
  const dangles = claimsOf(stop, 'pointer-dangles')[0];
  if (!dangles) return keys;
  Object.assign(values, { pointers: dangles.facts.variables, gone: dangles.objects[0] });
  const told = [...keys];
  told.splice(told.at(-1) === 'line' ? told.length - 1 : told.length, 0, dangles.facts.variables.length > 1 ? 'startDangling' : 'startsDangling');
  return told;
}

/** An exception thrown or caught at the stop, said first. */
function withExceptions(stop, keys) {
  const told = [...keys];
  if (stop.event?.exception === 'caught') told.unshift('caught');
  if (stop.event?.exception === 'thrown') {
    const thrown = claimsOf(stop, 'exception-thrown')[0];
    if (thrown) told.unshift(thrown.facts.caught ? 'thrown' : 'thrownUncaught');
  }
  return told;
}

/** The stop's sentences in their order: what has gone since, what happened, the owners that changed, the failed reads and the mistakes, then what comes next. */
function arranged(trace, index, keys, values, goneSaid) {
  const stop = trace.stops[index];
  const told = [...goneSince(stop, goneSaid), ...keys.map((key) => ({ key, values, ahead: AHEAD.has(key), ...restingOn(key, trace, index) }))];
  // Said before what runs next, after what has happened.
  const at = told.findIndex(({ key, ahead }) => ahead || key === 'line');
  told.splice(
    at === -1 ? told.length : at,
    0,
    ...ownersChanged(stop).map(({ key, claim, values: own }) => ({ key, values: { ...values, ...own }, ahead: false, claim })),
    ...readsFailed(stop),
  );
  // A mistake is said once what the stop tells of has been, and before what comes next.
  const before = told.findIndex(({ ahead }) => ahead);
  told.splice(before === -1 ? told.length : before, 0, ...mistakeSentences(trace, index));
  return told;
}

/** A read from std::cin that failed on the line that has just run. */
function readsFailed(stop) {
  return claimsOf(stop, 'read-failed').map((claim) => ({
    key: claim.facts.end ? 'readFailedAtEnd' : 'readFailed',
    values: { readLine: claim.facts.line },
    ahead: false,
    claim,
  }));
}

/** Every object whose destructor returned since the last stop, where no other sentence of the stop says it is gone. */
function goneSince(stop, said) {
  const returned = claimsOf(stop, 'dtor-returned').filter(({ facts }) => facts.complete);
  const gone = [...new Set(returned.map(({ objects }) => objects[0]))].filter((name) => !said.includes(name));
  if (!gone.length) return [];
  return [{ key: gone.length > 1 ? 'goneSinceMany' : 'goneSince', values: { ended: gone }, ahead: false, claim: returned[0] }];
}
