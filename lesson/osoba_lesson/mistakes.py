# The learner's mistakes in a run, each found in the run itself and tied
# to its stop and to the stops of its cause: from the recording (slicing,
# a delete through a base whose destructor is not virtual), from g++'s
# warnings where the run reaches their line (a reference to a local
# returned), and from the sanitizer's report (a double delete, a use after
# free, a block never freed), each of those placed at the stop whose stack
# is the one the report gives.
#
# Each mistake is {'kind', 'stop', 'line', 'objects': [names], 'causes':
# [{'stop', 'line', 'is'}], 'facts': {...}, 'witness'}, and where the
# program has several files, the 'file' of each line (its index in the
# trace's files). A place is (line, file) here, as a frame gives it:
#   double-delete       the second delete of one block; causes: the first,
#                       and the copy that made two objects hold it
#   use-after-free      a read or write of a block that is freed; causes: where
#   leak                at the exit: a block never freed, and the object built in it, with why
#                       (no-owner; owner-lost, held by a block never freed; cycle, only
#                       such blocks hold each other; destructor-never-ran, the destructor
#                       that would free it); causes: where it was allocated
#   slicing             a copy of a base made from a derived object (how: parameter,
#                       initialisation, assignment); causes: where that object was built
#   delete-without-virtual-destructor
#                       delete through a base pointer: the derived layers never
#                       destroyed; causes: where they were built
#   dangling-reference  a return of a reference or address of the call's own local;
#                       causes: the local's declaration
import re

from .functions import copy_kind, role_of as role

RETURNS_LOCAL = re.compile(r'(reference|address) (?:to|of) local variable [‘\'](\w+)[’\'] returned|returns address of local variable')


def mistakes_of(trace, findings, warnings):
    """The mistakes of a recorded run, in the order of their stops."""
    stops = trace['stops']
    found = [*slicing(stops, trace), *deletes_through_base(stops, trace), *returned_locals(stops, warnings)]
    for finding in findings:
        if finding.kind == 'double-free':
            found.extend(double_delete(stops, trace, finding))
        elif finding.kind == 'use-after-free':
            found.extend(use_after_free(stops, finding))
    found.extend(leaks(stops, trace['objects'], [finding for finding in findings if finding.kind == 'leak'], found))
    if len(trace.get('files', [])) < 2:
        for told in (each for entry in found for each in (entry, *entry['causes'])):
            told.pop('file', None)  # a program of one file: its lines say enough
    return sorted(found, key=lambda mistake: (mistake['stop'], mistake['line']))


def mistake(kind, stop, place, objects, causes, facts, witness):
    line, file = place
    return {'kind': kind, 'stop': stop, 'line': line, 'file': file, 'objects': objects, 'causes': causes, 'facts': facts, 'witness': witness}


def place_of(frame):
    """A frame's place: its line, and its file (the first where the program has one)."""
    return frame['line'], frame.get('file', 0)


def places_of(stop):
    """The places of a stop's frames, innermost first, as a sanitizer's stack lists them."""
    return [place_of(frame) for frame in reversed(stop['frames'])]


def all_matching(stops, stack, after=-1):
    """The stops past `after` whose frames are the stack's, in the source."""
    places = [(line, file) for _, line, file in stack]
    return [index for index in range(after + 1, len(stops)) if stops[index]['frames'] and places_of(stops[index]) == places]


def matching(stops, stack, after=-1):
    """The first stop past `after` whose frames are the stack's; None where none is."""
    return next(iter(all_matching(stops, stack, after)), None)


def made_at(stops, index, objects, name):
    """The place that makes an object first seen at stop `index`: the caller's, where the stop is in
    its constructor or it is a parameter, which its caller builds; else the line that has just run."""
    frames = stops[index]['frames']
    innermost = frames[-1] if frames else {}
    entered = innermost.get('this', {}).get('object') == name and role(innermost['function']) == 'constructor'
    if len(frames) > 1 and (entered or objects.get(name, {}).get('parameter')):
        return place_of(frames[-2])
    before = stops[index - 1]['frames'] if index else []
    if not entered and len(before) == len(frames) and before:
        return place_of(before[-1])  # built by no call that stopped: by the line that has just run
    return place_of(innermost) if innermost else place_of(stops[index])


def cause(stops, index, is_, place=None, **more):
    """A cause of a mistake: its stop and place."""
    frames = stops[index]['frames']
    line, file = place if place is not None else place_of(frames[-1]) if frames else place_of(stops[index])
    return {'stop': index, 'line': line, 'file': file, 'is': is_, **more}


def first_seen(stops, name):
    """The first stop that shows the object: its call on it, or its values."""
    return next((index for index, stop in enumerate(stops)
                 if name in stop['values'] or any(frame.get('this', {}).get('object') == name for frame in stop['frames'])), None)


def destroying(stop):
    """The object whose destructor the stop is in, innermost."""
    for frame in reversed(stop['frames']):
        if 'this' in frame and role(frame['function']) == 'destructor':
            return frame['this']['object']
    return None


def double_delete(stops, trace, finding):
    first = matching(stops, finding.freed)
    second = matching(stops, finding.stack, first if first is not None else -1)
    if first is None or second is None:
        return []
    objects = [name for name in (destroying(stops[second]), destroying(stops[first])) if name is not None]
    causes = [cause(stops, first, 'first-delete', finding.freed[0][1:])]
    classes = {told['name']: told for told in trace['objects']}
    copied = [name for name in objects if copy_made(stops, classes.get(name), name)]
    if len(set(objects)) == 2 and copied:
        seen = first_seen(stops, copied[0])
        causes.append(cause(stops, seen, 'copy', made_at(stops, seen, classes, copied[0]), object=copied[0]))
    return [mistake('double-delete', second, finding.stack[0][1:], objects, causes, {}, 'sanitizer')]


def copy_made(stops, told, name):
    """Whether an object began as a copy: one that no constructor built (the compiler's
    copy, byte by byte), or a copy constructor's."""
    if told is None:
        return False
    if not told['constructed']:
        return True
    return any(frame.get('this', {}).get('object') == name and role(frame['function']) == 'constructor'
               and copy_kind(frame['function']) == 'copy' for stop in stops for frame in stop['frames'])


def use_after_free(stops, finding):
    freed = matching(stops, finding.freed)
    used = matching(stops, finding.stack, freed if freed is not None else -1)
    if freed is None or used is None:
        return []
    # The program's objects whose memory was given back by that delete.
    gone = [name for name in stops[used]['freed'] if name not in stops[freed]['freed']]
    return [mistake('use-after-free', used, finding.stack[0][1:], gone, [cause(stops, freed, 'freed', finding.freed[0][1:])], finding.facts, 'sanitizer')]


def slicing(stops, trace):
    objects = {told['name']: told for told in trace['objects']}
    found = []
    for index, stop in enumerate(stops):
        frame = stop['frames'][-1] if stop['frames'] else {}
        before = stops[index - 1]['frames'] if index else []
        if 'slicedFrom' not in frame or any(old['call'] == frame['call'] for old in before) or len(stop['frames']) < 2:
            continue
        source = frame['slicedFrom']
        how = ('assignment' if frame['function'].split('(')[0].endswith('operator=')
               else 'parameter' if objects[frame['this']['object']].get('parameter') else 'initialisation')
        found.append(mistake('slicing', index, place_of(stop['frames'][-2]), [frame['this']['object'], source],
                             [built(stops, objects, source)],
                             {'class': frame['this']['layer'], 'from': objects[source]['class'], 'how': how}, 'debugger'))
    return found


def built(stops, objects, name):
    seen = first_seen(stops, name)
    return cause(stops, seen, 'built', made_at(stops, seen, objects, name), object=name)


def deletes_through_base(stops, trace):
    objects = {told['name']: told for told in trace['objects']}
    found = []
    for index, stop in enumerate(stops):
        frame = stop['frames'][-1] if stop['frames'] else {}
        if 'this' not in frame or role(frame['function']) != 'destructor' or frame.get('unnamed') or len(stop['frames']) < 2:
            continue
        if index and any(old['call'] == frame['call'] for old in stops[index - 1]['frames']):
            continue
        told = objects[frame['this']['object']]
        # A heap object's base destroyed with no destructor of its own class running: delete, or a
        # smart pointer's deleter, reached it through a pointer to the base.
        outer = [other for other in stop['frames'][:-1] if other.get('this', {}).get('object') == told['name']]
        if frame['this']['layer'] == told['layers'][0] or outer or told['storage'] != 'heap':
            continue
        never = told['layers'][:told['layers'].index(frame['this']['layer'])]
        found.append(mistake('delete-without-virtual-destructor', index, place_of(stop['frames'][-2]), [told['name']],
                             [built(stops, objects, told['name'])],
                             {'class': told['class'], 'pointerClass': frame['this']['layer'], 'neverDestroyed': never}, 'debugger'))
    return found


def returned_locals(stops, warnings):
    """A return that g++ warned hands back a reference or an address of the call's own local, where the run reaches it."""
    found = []
    for warning in warnings:
        said = RETURNS_LOCAL.search(warning['text'])
        if not said:
            continue
        warned = (warning['line'], warning.get('file', 0))
        reached = next((index for index, stop in enumerate(stops) if stop['frames'] and place_of(stop['frames'][-1]) == warned), None)
        if reached is None:
            continue
        call = stops[reached]['frames'][-1]['call']
        note = (warning.get('notes') or [None])[0]
        declared = (note['line'], note.get('file', 0)) if note else None
        local = next((index for index in range(reached + 1) if stops[index]['frames'] and stops[index]['frames'][-1]['call'] == call
                      and place_of(stops[index]['frames'][-1]) == declared), None)
        facts = {'returns': said[1] or 'address', **({'local': said[2]} if said[2] else {}), 'warning': warning['text']}
        returned = null_in_caller(stops, reached)
        if returned:
            facts['nullIn'] = returned
        found.append(mistake('dangling-reference', reached, warned, [], [cause(stops, local, 'local', declared)] if local is not None else [],
                             facts, 'compiler'))
    return found


def null(variable):
    """Whether a variable holds address 0: a reference or a pointer to an object, or a pointer to a scalar (its value)."""
    return variable.get('pointer') == 'null' or variable.get('value', {}).get('pointer') == 'null'


def null_in_caller(stops, at):
    """Where the caller, back from the call, holds what it returned in a variable: that variable, if it holds a null address."""
    depth = len(stops[at]['frames'])
    back = next((index for index in range(at + 1, len(stops)) if len(stops[index]['frames']) < depth), None)
    if back is None or len(stops[back]['frames']) != depth - 1:
        return None
    line = stops[back - 1]['frames'][depth - 2]['line'] if len(stops[back - 1]['frames']) >= depth - 1 else None
    for variable in stops[back]['frames'][-1].get('variables', []):
        if null(variable) and line == stops[at]['frames'][-2]['line']:
            before = next((told for told in stops[at]['frames'][-2].get('variables', []) if told['name'] == variable['name']), None)
            if before is None or not null(before):
                return variable['name']
    return None


def leaks(stops, trace_objects, reported, found):
    """At a normal exit, each block that the sanitizer says was never freed: where it was
    allocated, the object built there, and why it was never freed."""
    end_stop = len(stops) - 1
    if not stops or stops[-1]['line'] is not None:
        return []
    never_ran = {entry['objects'][0] for entry in found if entry['kind'] == 'delete-without-virtual-destructor'}
    any_direct = any(finding.facts['leak'] == 'direct' for finding in reported)
    said = []
    objects = {told['name']: told for told in trace_objects}
    named = set()
    for finding in reported:
        candidates = all_matching(stops, finding.allocated)
        if not candidates:
            continue
        # The object built in the block: one that a constructor of its own class, called from the allocating line,
        # builds on the heap, and that is never freed; the allocation's stop is the last of that line before it.
        built, entered = next(((name, index) for index, name in built_from(stops, finding.allocated, objects) if name not in named), (None, None))
        allocated = max((index for index in candidates if entered is None or index < entered), default=candidates[0])
        named.add(built)
        building = [frame['this']['object'] for frame in stops[allocated]['frames']
                    if 'this' in frame and role(frame['function']) == 'constructor']
        if any(name in never_ran for name in building):
            why = 'destructor-never-ran'
        elif finding.facts['leak'] == 'indirect':
            why = 'owner-lost' if any_direct else 'cycle'
        else:
            why = 'no-owner'
        facts = {'why': why, **finding.facts, **({'in': building[-1]} if why == 'destructor-never-ran' else {})}
        said.append(mistake('leak', end_stop, finding.allocated[0][1:], [built] if built else [],
                             [cause(stops, allocated, 'allocated', finding.allocated[0][1:])], facts, 'sanitizer'))
    return said


def built_from(stops, stack, objects):
    """(stop, object) for each heap object never freed whose constructor, of its own class, a stop
    enters as a new call from the frames of the stack."""
    places = [(line, file) for _, line, file in stack]
    for index, stop in enumerate(stops):
        frame = stop['frames'][-1] if stop['frames'] else {}
        if len(stop['frames']) != len(places) + 1 or places_of(stop)[1:] != places or 'this' not in frame or role(frame['function']) != 'constructor':
            continue
        if index and any(old['call'] == frame['call'] for old in stops[index - 1]['frames']):
            continue
        told = objects.get(frame['this']['object'], {})
        if told.get('storage') == 'heap' and told.get('class') == frame['this']['layer'] and told['name'] not in stops[-1]['freed']:
            yield index, told['name']


