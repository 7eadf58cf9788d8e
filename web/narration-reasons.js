// The claim that each sentence saying a reason rests on, so that the page
// says no reason that the recording does not hold: the kind of claim for
// each sentence, and the stop whose claim it is.
import { ENTERED_RESTS_ON, threwSinceTheThrow } from './narration-calls.js';
import { OWNERS_SAID } from './narration-owners.js';
import { claimsOf } from './trace.js';

// The sentences that say a reason, each with the kind of claim of the stop that it rests on:
// why a call runs (its cause), and the reasons beyond it.
const CAUSED = ['nextDeclares', 'nextDeclaresElement', 'nextNew', 'nextScopeEnd', 'nextDelete', 'nextReturns', 'nextNamedReturn',
  'buildsBaseFirst', 'delegatesFirst', 'buildsMembersFirst', 'bodyFirst', 'bodyBeforeMembers', 'enteredByDelete', 'enteredByVirtualDelete', 'enteredByVirtualDeletePlain',
  'enteredByDeleteThroughBase', 'vectorGrew'];
export const RESTS_ON = {
  ...Object.fromEntries(CAUSED.map((key) => [key, 'called-by'])),
  ...ENTERED_RESTS_ON,
  reverseOrder: 'reverse-declaration',
  declaredFirst: 'reverse-declaration',
  constructorReturned: 'ctor-returned',
  objectBuilt: 'ctor-returned',
  objectBuiltAlone: 'ctor-returned',
  objectBuiltWith: 'ctor-returned',
  otherGone: 'dtor-returned',
  othersGone: 'dtor-returned',
  goneSince: 'dtor-returned',
  goneSinceMany: 'dtor-returned',
  constructorThrew: 'ctor-threw',
  constructorLeft: 'ctor-threw',
  partsGone: 'ctor-threw',
  bodyWrites: 'body-writes',
  nextThrow: 'exception-object-built',
  flushNext: 'buffer-flushed-by',
  flushNextMore: 'buffer-flushed-by',
  writesAndFlushes: 'buffer-flushed-by',
  flushed: 'buffer-flushed-by',
  thrown: 'exception-thrown',
  ...Object.fromEntries([...Object.keys(OWNERS_SAID), 'ownersSwapped'].map((key) => [key, 'owners-changed'])),
  returnedByName: 'returned-by-name',
  readFailed: 'read-failed',
  readFailedAtEnd: 'read-failed',
  ...Object.fromEntries(['terminate', 'assert', 'library-check', 'abort', 'access-null', 'access-stray'].map((by) => [`raised-${by}`, 'signal-raised-by'])),
  startsDangling: 'pointer-dangles',
  startDangling: 'pointer-dangles',
  freed: 'pointer-dangles',
  elementsUndone: 'ctor-threw',
  thrownUncaught: 'exception-thrown',
  endFlushes: 'buffer-flushed-by',
};

// The sentences that tell of the stop before, or of the next.
const TOLD_OF = {
  flushed: -1,
  nextThrow: 1,
  ...Object.fromEntries(CAUSED.filter((key) => /^(next|builds|body)/.test(key)).map((key) => [key, 1])),
};

/** The claim that a sentence rests on, if it says a reason: its stop's, the stop's before or after that it tells of, or the throw's. */
export function restingOn(key, trace, index) {
  const kind = RESTS_ON[key];
  if (!kind) return {};
  const stop = trace.stops[index + (TOLD_OF[key] ?? 0)];
  // The cause of the call that the stop enters, its innermost.
  const of = kind === 'called-by' ? ({ facts }) => facts.call === stop.frames.at(-1)?.call : () => true;
  const claim = key === 'elementsUndone' ? threwSinceTheThrow(trace, index) : claimsOf(stop, kind).find(of);
  return claim ? { claim } : {};
}
