// What the narration says of calls: the one that a stop has just entered
// (a constructor or destructor, by what caused it), the one it is about to
// make, and which version of a member function runs.
import { callsOf, claimsOf, objectsAt, plainValue, readable } from './trace.js';

export const innermost = (stop) => stop.frames[stop.frames.length - 1];

export const objectOf = (trace, name) => trace.objects.find((object) => object.name === name);

/** What the next stop enters, if it is a call deeper than this stop. */
export function nextCallOf(stop, next) {
  return next && next.frames.length > stop.frames.length ? callsOf(next).at(-1) : undefined;
}

/** The array whose element a name is, as `t` of `t[2]`, if it is one. */
export const arrayOf = (name) => /^([^[]+)\[\d+\]$/.exec(name ?? '')?.[1];

/** The sentence that says what main's line does next. */
export function nextAtMain(stop, next) {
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
  'member-initialiser': 'enteredByMemberInitialiser',
  delegating: 'enteredByDelegating',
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

// The kind of claim that each sentence of a call entered rests on: its cause, or what made the object.
export const ENTERED_RESTS_ON = {
  ...Object.fromEntries([...Object.values(ENTERED), 'enteredByDelegatingUnwritten'].map((key) => [key, 'called-by'])),
  enteredByThrow: 'exception-object-built',
  enteredByCatchCopy: 'exception-object-copied',
  enteredByExceptionEnds: 'exception-object-ends',
  enteredByEndOfFullExpression: 'full-expression-ends',
  enteredByBoundTemporary: 'lifetime-extended-by',
  enteredByReferenceScopeEnd: 'lifetime-extended-by',
};

/** The claim that the exception in flight at stop `index` has left a constructor, if it has. */
export function threwSinceTheThrow(trace, index) {
  for (let i = index; i >= 0 && trace.stops[i].event?.exception !== 'thrown'; i--) {
    const threw = claimsOf(trace.stops[i], 'ctor-threw')[0];
    if (threw) return threw;
  }
  return undefined;
}

/** The class that a deleted pointer's type points to, where a variable of the calling frame is that pointer. */
export function pointerTypeOf(frame, caller) {
  const type = caller?.variables?.find(({ name }) => name === frame.deleted)?.type;
  const pointed = type && /^(?:const\s+)?([\w:<>, ]+?)\s*\*\s*(?:const)?$/.exec(type);
  return pointed ? readable(pointed[1]) : undefined;
}

// A member of a type whose end does nothing: a number, a character, a truth value, a pointer, a reference.
const SCALAR = /^(?:const |volatile |unsigned |signed |short |long )*(?:bool|char|wchar_t|char8_t|char16_t|char32_t|short|int|long|float|double|(?:std::)?size_t|(?:std::)?u?int\d+_t)?(?: const)?$|[*&]( const)?$/;

/** The sentence of a call entered, by its cause: a delegation whose initialiser the syntax tree does not give is said without it. */
function enteredKey(call) {
  return call.calledBy === 'delegating' && !call.frame.initialiser ? 'enteredByDelegatingUnwritten' : ENTERED[call.calledBy];
}

/** The sentences for a constructor or destructor that has just been entered. */
export function entered(trace, index, call, values) {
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
  } else if (!ENTERED_RESTS_ON[ENTERED[call.calledBy]] || claimsOf(stop, ENTERED_RESTS_ON[ENTERED[call.calledBy]], object.name).length) {
    keys.push(enteredKey(call));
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
  const delegates = deeper?.calledBy === 'delegating';
  const callsBase = !delegates && deeper !== undefined && deeper.role !== 'function' && deeper.frame.this?.object === object.name;
  const callsMember = deeper !== undefined && ['member', 'member-initialiser', 'member-destructor'].includes(deeper.calledBy);
  const layer = call.frame.this.layer;
  if (call.role === 'constructor') {
    // Only the last layer has no base beneath it: a base whose constructor has no stop is still a base.
    const lastLayer = layer === object.layers.at(-1);
    keys.push(delegates ? 'delegatesFirst' : callsBase ? 'buildsBaseFirst' : callsMember ? 'buildsMembersFirst' : deeper || !lastLayer ? 'line' : 'noBaseToBuild');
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

/** What a member function's call says of which version runs: the object's class, or the layer being built or torn down. */
export function virtualCallOf(frame) {
  if (frame.overriddenIn?.length && frame.objectIs === frame.this.layer) return ['baseVersionRuns'];
  return frame.virtualCall ? ['overrideRuns'] : [];
}
