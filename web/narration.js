// What the page says at each stop of a recorded run: what has just happened,
// why, and what comes next, each sentence a key of the words table with its
// values, and each reason resting on a claim of the recording.
import { mistakeSentences } from './mistakes.js';
import { bufferOf, callsOf, claimsOf, displayName, fill, objectsAt, plainValue, readable, roleOf, sameFrame } from './trace.js';

const innermost = (stop) => stop.frames[stop.frames.length - 1];

const objectOf = (trace, name) => trace.objects.find((object) => object.name === name);

/** What the next stop enters, if it is a call deeper than this stop. */
function nextCallOf(stop, next) {
  return next && next.frames.length > stop.frames.length ? callsOf(next).at(-1) : undefined;
}

/** The array whose element a name is, as `t` of `t[2]`, if it is one. */
const arrayOf = (name) => /^([^[]+)\[\d+\]$/.exec(name ?? '')?.[1];

/** The sentence that says what main's line does next. */
function nextAtMain(stop, next) {
  const call = nextCallOf(stop, next);
  // An array's declaration builds its elements: it declares the array, not the element.
  if (call?.calledBy === 'declaration') return arrayOf(call.frame.this.object) ? 'nextDeclaresElement' : 'nextDeclares';
  if (call?.calledBy === 'returned') return 'nextReturns';
  if (call?.calledBy === 'named-return') return 'nextNamedReturn';
  if (call?.calledBy === 'new') return 'nextNew';
  if (call?.calledBy === 'scope-end') return 'nextScopeEnd';
  if (call?.calledBy === 'delete') return 'nextDelete';
  if (call?.calledBy === 'throw' && claimsOf(next, 'exception-object-built', call.frame.this.object).length) return 'nextThrow';
  // main's last line: what comes next is the exit-time clean-up.
  if (next && stop.frames[0]?.function === 'main()' && !next.frames.some((frame) => frame.function === 'main()')) {
    return claimsOf(stop, 'buffer-flushed-by').some(({ facts }) => facts.by === 'exit') ? 'endFlushes' : 'end';
  }
  if (claimsOf(stop, 'buffer-flushed-by').some(({ facts }) => facts.by === 'line')) {
    if (stop.written.length === stop.delivered) return 'writesAndFlushes';
    return stop.delivered === 0 ? 'flushNext' : 'flushNextMore';
  }
  return 'line';
}

// The sentence for each call that the page tells apart, by what caused it.
const ENTERED = {
  declaration: 'enteredByDeclaration',
  new: 'enteredByNew',
  'new[]': 'enteredByNewArray',
  'initialiser-list': 'enteredByInitialiserList',
  'base-constructor': 'enteredByBaseConstructor',
  member: 'enteredByMember',
  copy: 'enteredByCopy',
  move: 'enteredByMove',
  temporary: 'enteredByTemporary',
  'first-call': 'enteredByFirstCall',
  'static-initialisation': 'enteredByStaticInitialisation',
  'scope-end': 'enteredByScopeEnd',
  'end-of-full-expression': 'enteredByEndOfFullExpression',
  unwinding: 'enteredByUnwinding',
  'delete[]': 'enteredByDeleteArray',
  'deleting-destructor': 'enteredByDeletingDestructor',
  'base-destructor': 'enteredByBaseDestructor',
  'member-destructor': 'enteredByMemberDestructor',
  exit: 'enteredByExit',
  'standard-library': 'enteredByStandardLibrary',
  container: 'enteredByContainer',
  'container-destroys': 'enteredByContainerDestroys',
  returned: 'enteredByReturned',
  'named-return': 'enteredByNamedReturn',
  'virtual-base': 'enteredByVirtualBase',
  'virtual-base-destructor': 'enteredByVirtualBaseDestructor',
  throw: 'enteredByThrow',
  'catch-copy': 'enteredByCatchCopy',
  'exception-ends': 'enteredByExceptionEnds',
  argument: 'enteredByArgument',
  'parameter-ends': 'enteredByParameterEnds',
  'bound-temporary': 'enteredByBoundTemporary',
  'reference-scope-end': 'enteredByReferenceScopeEnd',
};

// The sentences that say a reason, each with the kind of claim of the stop that it rests on:
// why a call runs (its cause), and the reasons beyond it.
const CAUSED = ['nextDeclares', 'nextDeclaresElement', 'nextNew', 'nextScopeEnd', 'nextDelete', 'nextReturns', 'nextNamedReturn',
  'buildsBaseFirst', 'buildsMembersFirst', 'bodyFirst', 'bodyBeforeMembers', 'enteredByDelete', 'enteredByVirtualDelete', 'enteredByVirtualDeletePlain',
  'enteredByDeleteThroughBase', 'vectorGrew'];
// What a change of a smart pointer's owners says, by the claim it rests on: who let go, who took
// hold, and how many own the object now where the run tells.
const OWNERS_SAID = {
  ownersHandedOver: ({ gained, lost, owners }) => gained.length && lost.length && owners !== undefined,
  ownersHandedOverPlain: ({ gained, lost, owners }) => gained.length && lost.length && owners === undefined,
  ownersGained: ({ gained, lost, owners }) => gained.length && !lost.length && owners !== undefined,
  ownersGainedPlain: ({ gained, lost, owners }) => gained.length && !lost.length && owners === undefined,
  ownersLastGone: ({ gained, lost, owners }) => !gained.length && lost.length && owners === 0,
  ownersLetGo: ({ gained, lost, owners }) => !gained.length && lost.length && owners > 0,
  ownersReleased: ({ gained, lost, lives, heldBy }) => !gained.length && lost.length && lives && heldBy,
  ownersLetGoPlain: ({ gained, lost, lives }) => !gained.length && lost.length && lives,
};

/** Two owners that each took the other's object, as a swap does: the claim of the other object. */
function swappedWith(claim, claims) {
  const [gained, lost] = [claim.facts.gained, claim.facts.lost];
  if (gained.length !== 1 || lost.length !== 1) return undefined;
  return claims.find(({ facts }) => facts.gained.length === 1 && facts.lost.length === 1 && facts.gained[0] === lost[0] && facts.lost[0] === gained[0]);
}

/** The sentences of a stop's changes of owners: a letting go first, each its own values. */
function ownersChanged(stop) {
  const said = [];
  const claims = claimsOf(stop, 'owners-changed');
  const told = new Set();
  for (const claim of claims) {
    if (told.has(claim)) continue; // the other half of a swap already said
    const other = swappedWith(claim, claims);
    if (other) {
      told.add(other);
      const values = { first: claim.facts.lost[0], second: claim.facts.gained[0], firstOwns: other.objects[0], secondOwns: claim.objects[0] };
      said.push({ key: 'ownersSwapped', claim, values });
      continue;
    }
    const key = Object.keys(OWNERS_SAID).find((name) => OWNERS_SAID[name](claim.facts));
    if (!key) continue;
    const { gained, lost, owners, heldBy } = claim.facts;
    const object = claim.objects[0];
    said.push({ key, claim, values: { gainedBy: gained, lostBy: lost, ownersNow: owners, heldBy, [gained.length ? 'taken' : 'letGo']: object } });
  }
  said.sort((a, b) => Number(Boolean(b.values.letGo)) - Number(Boolean(a.values.letGo)));
  for (const claim of claimsOf(stop, 'returned-by-name')) {
    const { local, variable, function: returned } = claim.facts;
    said.push({ key: 'returnedByName', claim, values: { local, variable, returnedFunction: displayName({ function: returned }) } });
  }
  return said;
}

export const RESTS_ON = {
  ...Object.fromEntries([...Object.values(ENTERED), ...CAUSED].map((key) => [key, 'called-by'])),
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
  enteredByThrow: 'exception-object-built',
  nextThrow: 'exception-object-built',
  enteredByCatchCopy: 'exception-object-copied',
  enteredByExceptionEnds: 'exception-object-ends',
  enteredByEndOfFullExpression: 'full-expression-ends',
  enteredByBoundTemporary: 'lifetime-extended-by',
  enteredByReferenceScopeEnd: 'lifetime-extended-by',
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

/** The claim that the exception in flight at stop `index` has left a constructor, if it has. */
function threwSinceTheThrow(trace, index) {
  for (let i = index; i >= 0 && trace.stops[i].event?.exception !== 'thrown'; i--) {
    const threw = claimsOf(trace.stops[i], 'ctor-threw')[0];
    if (threw) return threw;
  }
  return undefined;
}

/** The class that a deleted pointer's type points to, where a variable of the calling frame is that pointer. */
function pointerTypeOf(frame, caller) {
  const type = caller?.variables?.find(({ name }) => name === frame.deleted)?.type;
  const pointed = type && /^(?:const\s+)?([\w:<>, ]+?)\s*\*\s*(?:const)?$/.exec(type);
  return pointed ? readable(pointed[1]) : undefined;
}

// A member of a type whose end does nothing: a number, a character, a truth value, a pointer, a reference.
const SCALAR = /^(?:const |volatile |unsigned |signed |short |long )*(?:bool|char|wchar_t|char8_t|char16_t|char32_t|short|int|long|float|double|(?:std::)?size_t|(?:std::)?u?int\d+_t)?(?: const)?$|[*&]( const)?$/;

/** The sentences for a constructor or destructor that has just been entered. */
function entered(trace, index, call, values) {
  const stop = trace.stops[index];
  const next = trace.stops[index + 1];
  const object = objectOf(trace, call.frame.this.object);
  const keys = [];
  if (call.calledBy === 'delete') {
    if (call.frame.unnamed) keys.push(values.pointerType ? 'enteredByVirtualDelete' : 'enteredByVirtualDeletePlain', 'deletingRuns');
    else if (call.frame.this.layer !== object.layers[0]) {
      // The destructor that runs is the one of the pointer's class.
      values.pointerType = readable(call.frame.this.layer);
      keys.push('enteredByDeleteThroughBase', 'undefinedBehaviour');
    }
    else keys.push('enteredByDelete');
  } else if (!RESTS_ON[ENTERED[call.calledBy]] || claimsOf(stop, RESTS_ON[ENTERED[call.calledBy]], object.name).length) {
    keys.push(ENTERED[call.calledBy]);
  }
  if (call.calledBy === 'catch-copy') values.other = claimsOf(stop, 'exception-object-copied', object.name)[0]?.objects[1];
  // Unwinding out of a constructor: a base or a member of the object it was building.
  const caller = stop.frames.at(-2);
  // An element of an array whose building an exception stopped: not a scope that it leaves.
  const thrower = call.calledBy === 'unwinding' && arrayOf(object.name) && threwSinceTheThrow(trace, index)?.objects[0];
  if (thrower && arrayOf(thrower) === arrayOf(object.name)) {
    keys.splice(keys.indexOf('enteredByUnwinding'), 1, 'elementsUndone');
    Object.assign(values, { thrower, array: arrayOf(object.name) });
  }
  if (call.calledBy === 'unwinding' && caller?.this && claimsOf(stop, 'ctor-threw', caller.this.object).length) {
    // Not a scope that the exception leaves: the constructor that it leaves destroys what it finished.
    keys.splice(keys.indexOf('enteredByUnwinding'), 1, 'constructorThrew');
  }
  if (call.calledBy === 'scope-end') {
    // Two variables of one block of one call: the later declared goes first.
    const [later, earlier] = claimsOf(stop, 'reverse-declaration')[0]?.objects ?? [];
    if (later === object.name) {
      keys.push('reverseOrder');
      values.other = earlier;
    } else if (earlier === object.name) {
      keys.push('declaredFirst');
      values.other = later;
    }
  }
  // A vector that grows moves or copies its elements into new memory, then destroys the old ones.
  if (call.calledBy === 'container-destroys' && /^std::vector<.*::(emplace_back|push_back|insert|emplace|reserve|resize)$/.test(call.frame.container ?? '')) {
    keys.push('vectorGrew');
  }
  if (call.frame.unnamed) return keys;
  const deeper = nextCallOf(stop, next);
  const callsBase = deeper !== undefined && deeper.role !== 'function' && deeper.frame.this?.object === object.name;
  const callsMember = deeper !== undefined && ['member', 'member-destructor'].includes(deeper.calledBy);
  const layer = call.frame.this.layer;
  if (call.role === 'constructor') {
    // Only the last layer has no base beneath it: a base whose constructor has no stop is still a base.
    const lastLayer = layer === object.layers.at(-1);
    keys.push(callsBase ? 'buildsBaseFirst' : callsMember ? 'buildsMembersFirst' : deeper || !lastLayer ? 'line' : 'noBaseToBuild');
    const layers = objectsAt(trace, index).find((o) => o.name === object.name).layers;
    if (!deeper && layers.length > 1 && layers.every(({ state }) => state === 'being-built')) {
      keys.push('allBeingBuilt');
    }
    // What its initialisers set, seen at the next stop of this call.
    const set = next && !deeper ? next.values[object.name]?.[layer] : undefined;
    const members = Object.entries(set ?? {});
    if (members.length === 1 && !stop.values[object.name]?.[layer]) {
      values.member = members[0][0];
      values.value = plainValue(members[0][1]);
      keys.push('setsMember');
    } else if (members.length > 1 && !stop.values[object.name]?.[layer]) {
      values.members = members.map(([name]) => name);
      keys.push('setsMembers');
    }
  } else {
    if (callsBase || callsMember || layer === object.layers.at(-1)) keys.push(callsBase ? 'bodyFirst' : callsMember ? 'bodyBeforeMembers' : 'noBaseToDestroy');
    // Members of a class type are destroyed after the body too, by calls the page may not stop in.
    const owned = (object.members[layer] ?? []).filter(([, type]) => !SCALAR.test(type)).map(([name]) => name);
    if (!callsBase && !callsMember && owned.length) {
      values.ownMembers = owned.reverse();
      keys.push(owned.length > 1 ? 'membersAfterBody' : 'memberAfterBody');
    }
  }
  return keys;
}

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

/** A call has returned to the stop's innermost one: what the return of a constructor or a destructor means for its object. */
function returnedTo(trace, index, call, values, goneSaid) {
  const stop = trace.stops[index];
  const previous = trace.stops[index - 1];
  const next = trace.stops[index + 1];
  const returned = innermost(previous);
  values.returned = displayName(returned);
  values.returnedLayer = returned.this?.layer;
  values.object = returned.this?.object;
  const returnedRole = roleOf(returned);
  const built = claimsOf(stop, 'ctor-returned', values.object).find(({ facts }) => facts.call === returned.call);
  if (returnedRole === 'constructor' && claimsOf(stop, 'ctor-threw', values.object).length > 0) {
    // An exception left the constructor: the object never was.
    return ['constructorLeft', call.role === 'function' ? nextAtMain(stop, next) : 'line'];
  }
  if (returnedRole === 'constructor' && call.role === 'constructor') {
    const keys = built ? ['constructorReturned'] : [];
    const deeper = nextCallOf(stop, next);
    if (deeper?.calledBy === 'member') keys.push('buildsMembersFirst');
    else if (claimsOf(stop, 'body-writes', call.frame.this.object).some(({ facts }) => facts.call === call.frame.call)) keys.push('bodyWrites');
    return keys.length ? keys : ['line'];
  }
  if (returnedRole === 'constructor' && call.role === 'function') return [...objectBuilt(trace, stop, values, built), nextAtMain(stop, next)];
  if (returnedRole === 'destructor' && call.role === 'function') return [...objectGone(trace, index, values, goneSaid), nextAtMain(stop, next)];
  return ['line'];
}

/** A constructor has returned to a function: the object is built, or a layer of it is. */
function objectBuilt(trace, stop, values, built) {
  const object = objectOf(trace, values.object);
  // One layer has no base to be built up from.
  const whole = object.layers.length > 1 ? 'objectBuilt' : 'objectBuiltAlone';
  // The most derived constructor may have returned too, with no stop of its own in between.
  const completed = built?.facts.complete ? built : claimsOf(stop, 'ctor-returned', values.object).find(({ facts }) => facts.complete);
  const keys = built?.facts.complete ? [whole] : completed ? ['objectBuiltWith'] : built ? ['constructorReturned'] : [];
  if (completed && !built?.facts.complete) values.whole = displayName(completed.facts);
  if (object.pointer && completed) {
    values.pointer = object.pointer.name;
    keys.push('addressKept');
  }
  return keys;
}

/** A destructor has returned to a function: the object is gone, wholly or in part, with any others that went with it, and its memory freed. */
function objectGone(trace, index, values, goneSaid) {
  const stop = trace.stops[index];
  const previous = trace.stops[index - 1];
  const object = objectsAt(trace, index).find((o) => o.name === values.object);
  const partly = object.layers.some(({ state }) => state === 'never-torn-down');
  const unfinished = object.layers.some(({ state }) => state === 'never-finished');
  const keys = [unfinished ? 'partsGone' : partly ? 'objectGonePartly' : object.layers.length > 1 ? 'objectGone' : 'objectGoneAlone'];
  // Objects whose destructors returned before the stop too: a member's, an owned object's.
  const others = claimsOf(stop, 'dtor-returned').filter(({ objects, facts }) => facts.complete && objects[0] !== values.object).map(({ objects }) => objects[0]);
  if (others.length) {
    values.others = others;
    keys.push(others.length > 1 ? 'othersGone' : 'otherGone');
  }
  goneSaid.push(values.object, ...others);
  if (partly) values.untouched = object.layers.filter(({ state }) => state === 'never-torn-down').map(({ layer }) => layer);
  if (object.freed && !previous.freed.includes(object.name)) {
    values.pointer = object.pointer?.name;
    // That the pointer still holds the address, only where it does: it may have moved on.
    const holding = claimsOf(stop, 'pointer-dangles', object.name).some(({ facts }) => facts.variables.includes(values.pointer));
    // The sentence that says its pointers dangle says it, where the stop says that one.
    const saidDangling = claimsOf(stop, 'pointer-dangles')[0]?.objects[0] === object.name;
    keys.push(holding && !saidDangling ? 'freed' : 'freedPlain');
  }
  return keys;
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

/** A run that ends at this stop: killed by a signal (a limit of the served page's runs among them, which says itself), or cut short. */
function endedBy(stop, values, keys) {
  const limit = stop.end?.limit;
  if (stop.end?.signal) {
    values.signal = stop.end.signal;
    values.lost = stop.written.length - stop.delivered;
    const told = keys.filter((key) => key !== 'line');
    const raised = stop.end.raisedBy;
    if (raised && claimsOf(stop, 'signal-raised-by').length) {
      told.push(`raised-${raised.by}${raised.address ? `-${raised.address}` : ''}`);
      if (raised.message) {
        values.message = raised.message;
        told.push('raisedSaid');
      }
    } else if (limit?.name !== 'cpu' && limit?.name !== 'files') {
      told.push(`signal-${['SIGSEGV', 'SIGABRT', 'SIGFPE'].includes(stop.end.signal) ? stop.end.signal : 'other'}`);
    }
    if (limit) {
      Object.assign(values, { seconds: limit.seconds, mebibytes: limit.bytes / 2 ** 20 });
      told.push(`limit-${limit.name}`);
    }
    if (values.lost > 0) told.push('lost');
    return told;
  }
  if (stop.end?.cut) {
    Object.assign(values, stop.end);
    return [...keys.filter((key) => key !== 'line'), CUT_SAID[stop.end.cut]];
  }
  return keys;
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

// The sentences that tell of the stop before, or of the next.
const TOLD_OF = {
  flushed: -1,
  nextThrow: 1,
  ...Object.fromEntries(CAUSED.filter((key) => /^(next|builds|body)/.test(key)).map((key) => [key, 1])),
};

/** The claim that a sentence rests on, if it says a reason: its stop's, the stop's before or after that it tells of, or the throw's. */
function restingOn(key, trace, index) {
  const kind = RESTS_ON[key];
  if (!kind) return {};
  const stop = trace.stops[index + (TOLD_OF[key] ?? 0)];
  // The cause of the call that the stop enters, its innermost.
  const of = kind === 'called-by' ? ({ facts }) => facts.call === stop.frames.at(-1)?.call : () => true;
  const claim = key === 'elementsUndone' ? threwSinceTheThrow(trace, index) : claimsOf(stop, kind).find(of);
  return claim ? { claim } : {};
}

/** What a member function's call says of which version runs: the object's class, or the layer being built or torn down. */
function virtualCallOf(frame) {
  if (frame.overriddenIn?.length && frame.objectIs === frame.this.layer) return ['baseVersionRuns'];
  return frame.virtualCall ? ['overrideRuns'] : [];
}

const CUT_SAID = { stops: 'cutStops', time: 'cutTime', processes: 'cutProcesses', threads: 'cutThreads' };
