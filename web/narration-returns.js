// What the narration says where a call has returned: a constructor (its
// layer or the whole object built, or left by an exception) or a destructor
// (the object gone, wholly or in part, and its memory freed).
import { innermost, nextAtMain, nextCallOf, objectOf } from './narration-calls.js';
import { claimsOf, displayName, objectsAt, roleOf } from './trace.js';

/** A call has returned to the stop's innermost one: what the return of a constructor or a destructor means for its object. */
export function returnedTo(trace, index, call, values, goneSaid) {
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
    if (deeper?.calledBy === 'member' || deeper?.calledBy === 'member-initialiser') keys.push('buildsMembersFirst');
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
