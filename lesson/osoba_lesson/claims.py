# What the page may claim at each stop, and the facts of the run that each
# claim rests on. The page composes its reasons from these claims only, and
# the tests hold every claim against GDB's own breakpoints; a claim that a
# stop's facts do not make stays unsaid.
#
# Each claim is {'kind', 'objects': [names], 'facts': {...}}:
#   called-by               why a constructor or destructor runs (its cause: a
#                           declaration, a scope's end, new, a base, a member, …)
#   ctor-returned           a constructor's call returned: that layer is built
#                           (and the whole object, where it is the most derived)
#   ctor-threw              an exception left a constructor's call: the object
#                           it was building never was
#   dtor-returned           a destructor's call returned: that layer is gone (and the
#                           whole object, where it is the most derived)
#   body-writes             a constructor's or destructor's own body writes
#   reverse-declaration     two variables of one block of one call: the later
#                           declared (objects[0]) is destroyed first
#   exception-object-built  a throw builds the exception object
#   exception-object-copied a handler by value copies it into its parameter
#   exception-object-ends   the runtime destroys it, after its handler
#   full-expression-ends    a temporary that no reference holds goes
#   lifetime-extended-by    a temporary lives as long as the reference bound to it
#   buffer-flushed-by       bytes reach standard output while a line runs, or
#                           at the process's exit
#   exception-thrown        an exception is thrown, and a handler catches it or none does
#   pointer-dangles         pointers or references that still hold the address of an
#                           object that is gone
#   owners-changed          unique_ptr and shared_ptr variables, members (members: which
#                           object's member each is) and a vector's elements (elements: its
#                           variable and the index) that came to own an object
#                           (gained) or let it go (lost) since the last stop, and how many
#                           own it now: the use count; 1 for a unique_ptr; 0 where it is
#                           deleted at this stop; or that it lives on, where none of them holds it,
#                           with the plain pointer variable that came to hold it (heldBy). A named
#                           return value's local and its caller's variable are one owner.
#   signal-raised-by        what raised the signal that ends the run (by): std::terminate, a
#                           failed assert, a check of the C library's, the program's abort(),
#                           or an access (address: through a null pointer, or a stray one)
#   returned-by-name        a call returned its local smart pointer (local) by name, and the
#                           caller's variable (variable) is that one smart pointer: no owner changed
#   read-failed             a read from std::cin on the line that has just run (line, file) failed:
#                           at the end of the input (end) or not; std::cin is failed from then on,
#                           so every later read does nothing; read: the bytes of input read by then
import re

from .functions import role_of as role
from .names import member_name

OWNER = re.compile(r'^(const )?std::(unique_ptr|shared_ptr)<.*>( const)?$')


def claims_of(trace, held):
    """The claims of each stop of `trace`, as a list a stop. held: for each
    object's name, the variable or reference that holds it (how, block,
    call, parameter)."""
    stops = trace['stops']
    objects = {told['name']: told for told in trace['objects']}
    # The smart pointer members of each object that has any: only their values can own.
    owner_types = {name: {(layer, field): kind for layer, fields in told['members'].items() for field, kind in fields if OWNER.match(kind)}
                   for name, told in objects.items()}
    owner_types = {name: types for name, types in owner_types.items() if types}
    born, dies = lifetimes(stops)
    claims = [[] for _ in stops]
    unwound = set()  # the calls that the exception in flight leaves
    thrown = None  # the exception object of the last throw, where it is the program's
    for index, stop in enumerate(stops):
        event = stop.get('event') or {}
        if event.get('exception') == 'thrown':
            unwound = {frame['call'] for frame in stop['frames']}
            thrown = event.get('object')
            caught = next((later.get('event', {}).get('exception') == 'caught' for later in stops[index + 1:]
                           if later.get('event', {}).get('exception')), False)
            claims[index].append(claim('exception-thrown', [], {'caught': caught}))
        previous = stops[index - 1] if index else None
        said = claims[index]
        if previous is not None:
            live = {frame['call'] for frame in stop['frames']}
            for frame in previous['frames']:
                if frame['call'] in live or 'this' not in frame or frame.get('unnamed') or role(frame['function']) == 'function':
                    continue
                name, layer = frame['this']['object'], frame['this']['layer']
                facts = {'function': frame['function'], 'layer': layer, 'call': frame['call']}
                if role(frame['function']) == 'destructor':
                    if frame['call'] not in unwound:
                        said.append(claim('dtor-returned', [name], {**facts, 'complete': layer == objects[name]['layers'][0]}))
                elif frame['call'] in unwound:
                    said.append(claim('ctor-threw', [name], facts))
                else:
                    said.append(claim('ctor-returned', [name], {**facts, 'complete': layer == objects[name]['layers'][0]}))
        if event.get('exception') == 'caught':
            unwound = set()
        for depth, frame in enumerate(stop['frames']):
            if previous is not None and frame['call'] in {f['call'] for f in previous['frames']}:
                continue
            if 'this' not in frame:
                continue
            name = frame['this']['object']
            caller = stop['frames'][depth - 1] if depth else None
            why = frame.get('calledBy')
            if why:
                said.append(claim('called-by', [name], {'cause': why, 'function': frame['function'], 'call': frame['call']}))
            if frame.get('unnamed'):
                continue  # the deleting destructor: the destructor that it calls tears down
            if why == 'unwinding' and caller and role(caller['function']) == 'constructor' and caller['call'] in unwound \
                    and caller['this']['object'] in (name, objects[name].get('memberOf')):
                said.append(claim('ctor-threw', [caller['this']['object']], {'function': caller['function'], 'layer': caller['this']['layer'],
                                                                             'call': caller['call']}))
            if why == 'scope-end':
                said.extend(reverse_declaration(name, index, born, dies, held))
            if why == 'throw':
                said.append(claim('exception-object-built', [name], {'class': objects[name]['class']}))
            if why == 'catch-copy' and thrown is not None:
                said.append(claim('exception-object-copied', [name, thrown], {'function': frame['function']}))
            if why == 'exception-ends':
                said.append(claim('exception-object-ends', [name], {'function': frame['function']}))
            if why == 'end-of-full-expression':
                said.append(claim('full-expression-ends', [name], {'function': frame['function']}))
            if why in ('bound-temporary', 'reference-scope-end'):
                said.append(claim('lifetime-extended-by', [name], {'reference': name, 'call': held[name].get('call'),
                                                                  'block': held[name].get('block')}))
        said.extend(body_writes(stops, index))
        said.extend(read_failed(stop, previous))
        said.extend(dangling(stop, previous))
        if previous is not None and stop['frames']:
            said.extend(owners_changed(stop, previous, owner_types))
            said.extend(returned_by_name(stop, previous))
        following = stops[index + 1] if index + 1 < len(stops) else None
        if following is not None and following['delivered'] > stop['delivered']:
            said.append(claim('buffer-flushed-by', [], {'line': stop['line'], 'by': 'line' if following['frames'] else 'exit',
                                                        'bytes': following['delivered'] - stop['delivered']}))
    raised = (trace.get('end') or {}).get('raisedBy')
    if raised and claims:
        claims[-1].append(claim('signal-raised-by', [], {'signal': trace['end']['signal'],
                                                         **{key: value for key, value in raised.items() if key != 'message'}}))
    return claims


FAILED = 1 | 4  # std::cin's badbit and failbit
END_OF_INPUT = 2


def read_failed(stop, previous):
    """A read from std::cin failed on the line that has just run: its state turned failed since the last stop."""
    if previous is None or not previous['frames'] or not stop.get('cin', 0) & FAILED or previous.get('cin', 0) & FAILED:
        return []
    ran = previous['frames'][-1]
    return [claim('read-failed', [], {'line': ran['line'], **({'file': ran['file']} if 'file' in ran else {}),
                                      'end': bool(stop['cin'] & END_OF_INPUT), 'read': stop.get('read', 0)})]


def dangling(stop, previous):
    """The variables of a call that held an object at the last stop and hold only its address now."""
    before = {(frame['call'], told['name']): told for frame in (previous or {}).get('frames', []) for told in frame['variables']}
    now = {}
    for frame in stop['frames']:
        for told in frame['variables']:
            was = before.get((frame['call'], told['name']), {})
            if told.get('pointer') == 'dangling' and was.get('pointsTo') == told['was']:
                now.setdefault(told['was'], []).append(told['name'])
    return [claim('pointer-dangles', [gone], {'variables': names}) for gone, names in now.items()]


def owners_changed(stop, previous, owner_types):
    """The unique_ptr and shared_ptr variables, members and vector elements that own an object now
    and did not at the last stop, or the other way round; and how many own it now, where the stop tells.
    owner_types: {object: {(layer, member): its type}} of the smart pointer members of the objects that have any."""

    def owning(at):
        held = {}
        for frame in at['frames']:  # outermost first: one owner is called by its innermost name
            for told in frame['variables'] + frame.get('earlyOwners', []):
                if OWNER.match(told['type']) and 'pointsTo' in told:
                    held.setdefault(told['pointsTo'], {})[told.get('slot', (frame['call'], told['name']))] = told
                for i, element in enumerate(told.get('owns', [])):  # a vector's elements that own
                    if 'pointsTo' in element:
                        kind = 'std::unique_ptr<>' if 'unique_ptr<' in told['type'] else 'std::shared_ptr<>'
                        owner = {'name': f"{told['name']}[{i}]", 'type': kind, 'element': [told['name'], i],
                                 **{key: element[key] for key in ('pointsTo', 'useCount') if key in element}}
                        held.setdefault(element['pointsTo'], {})[('element', frame['call'], told['name'], i)] = owner
        for name, layers in at['values'].items():
            types = owner_types.get(name)
            for layer, fields in layers.items() if types else ():
                for field, value in fields.items():
                    if 'pointsTo' in value and (layer, field) in types:
                        member = {'name': member_name(name, field), 'type': types[(layer, field)], 'member': [name, field],
                                  **{key: value[key] for key in ('pointsTo', 'useCount') if key in value}}
                        held.setdefault(value['pointsTo'], {})[('member', name, field)] = member
        return held

    def plain(at):
        return {(frame['call'], told['name']): told['pointsTo'] for frame in at['frames'] for told in frame['variables']
                if 'pointsTo' in told and not OWNER.match(told['type']) and re.search(r'\*( const)?$', told['type'])}
    before, now = owning(previous), owning(stop)
    pointers_before, pointers_now = plain(previous), plain(stop)
    deleted = {frame['this']['object'] for frame in stop['frames'] if 'this' in frame and role(frame['function']) == 'destructor'}
    changed = []
    for name in sorted(before.keys() | now.keys()):
        was, held = before.get(name, {}), now.get(name, {})
        gained = [variable for key, variable in held.items() if key not in was]
        lost = [variable for key, variable in was.items() if key not in held]
        if not gained and not lost:
            continue
        facts = {'gained': [told['name'] for told in gained], 'lost': [told['name'] for told in lost]}
        members = {told['name']: told['member'] for told in gained + lost if 'member' in told}
        if members:
            facts['members'] = members
        elements = {told['name']: told['element'] for told in gained + lost if 'element' in told}
        if elements:
            facts['elements'] = elements
        counts = {told['useCount'] for told in held.values() if 'useCount' in told}
        if len(counts) == 1:
            facts['owners'] = counts.pop()
        elif len(held) == 1 and 'unique_ptr<' in next(iter(held.values()))['type']:
            facts['owners'] = 1
        elif not held and name in deleted:
            facts['owners'] = 0
        elif not held and name in stop['values']:
            facts['lives'] = True
            taken = [key[1] for key, reached in pointers_now.items() if reached == name and pointers_before.get(key) != name]
            if len(taken) == 1:
                facts['heldBy'] = taken[0]
        changed.append(claim('owners-changed', [name], facts))
    return changed


def returned_by_name(stop, previous):
    """A call that has returned, whose smart pointer its caller's variable is now: one slot, two names."""
    if len(previous['frames']) != len(stop['frames']) + 1:
        return []
    returned, caller = previous['frames'][-1], stop['frames'][-1]
    locals_ = {told['slot']: told['name'] for told in returned['variables'] if 'slot' in told}
    return [claim('returned-by-name', [told['pointsTo']], {'local': locals_[told['slot']], 'variable': told['name'],
                                                          'function': returned['function']})
            for told in caller['variables'] if told.get('slot') in locals_ and 'pointsTo' in told]


def claim(kind, names, facts):
    return {'kind': kind, 'objects': names, 'facts': facts}


def lifetimes(stops):
    """For each object's name, the stop where a constructor of it is first
    entered, and the stop where a destructor of it is first entered."""
    born, dies = {}, {}
    for index, stop in enumerate(stops):
        for frame in stop['frames']:
            if 'this' in frame and not frame.get('unnamed'):
                kind = role(frame['function'])
                if kind == 'constructor':
                    born.setdefault(frame['this']['object'], index)
                elif kind == 'destructor':
                    dies.setdefault(frame['this']['object'], index)
    return born, dies


def reverse_declaration(name, index, born, dies, held):
    """At the stop where `name` goes out of scope: the variable of its block
    and call declared just before it, still alive, which goes after it; else
    the one declared just after it, gone already."""
    here = held.get(name, {})
    if here.get('how') != 'variable' or here.get('parameter') or here.get('block') is None or name not in born:
        return []
    same = [other for other, where in held.items()
            if other != name and other in born and where.get('how') == 'variable' and not where.get('parameter')
            and (where.get('block'), where.get('call')) == (here['block'], here['call'])]
    waiting = [other for other in same if born[other] < born[name] and dies.get(other, len(born) + index + 1) > index]
    if waiting:
        other = max(waiting, key=born.get)
        return [claim('reverse-declaration', [name, other], {'block': here['block'], 'call': here['call']})]
    gone = [other for other in same if born[other] > born[name] and dies.get(other, index) < index]
    if gone:
        other = min(gone, key=born.get)
        return [claim('reverse-declaration', [other, name], {'block': here['block'], 'call': here['call']})]
    return []


def body_writes(stops, index):
    """At the stop where a constructor's or destructor's call has nothing more
    beneath it to build or destroy first: whether its body writes before the
    call ends, with no call of the file's beneath it in between."""
    stop = stops[index]
    if not stop['frames'] or 'this' not in stop['frames'][-1] or role(stop['frames'][-1]['function']) == 'function':
        return []
    frame = stop['frames'][-1]
    depth = len(stop['frames'])
    later = index + 1
    while later < len(stops) and len(stops[later]['frames']) == depth and stops[later]['frames'][-1]['call'] == frame['call']:
        later += 1
    if later < len(stops) and len(stops[later]['frames']) > depth:
        return []  # it calls deeper first
    end = stops[later] if later < len(stops) else stop
    if len(end['written']) > len(stop['written']):
        return [claim('body-writes', [frame['this']['object']], {'function': frame['function'], 'call': frame['call'],
                                                                 'bytes': len(end['written']) - len(stop['written'])})]
    return []
