# Runs inside GDB, for the recorder: the variables of a frame of the file at
# a stop, as a learner declares them, and what each pointer, reference and
# smart pointer among them reaches: an object of the run, nothing (null), or
# the place of an object that is gone (dangling; a weak_ptr's is expired). A
# shared_ptr says how many share its object; a scalar declared without an
# initialiser says so, for the page to show it as not set until the program
# sets it.
import itertools
import re

import gdb

from . import blocks
from .blocks import SHOWN_ELEMENTS

SMART_POINTER = re.compile(r'^std::(unique_ptr|shared_ptr|weak_ptr)<')
OWNER = re.compile(r'^std::(unique_ptr|shared_ptr)<')
OWNING_VECTOR = re.compile(r'^std::vector<std::(unique_ptr|shared_ptr)<')
USE_COUNT = re.compile(r'use count (\d+)')
SCALAR = (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_FLT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_ENUM, gdb.TYPE_CODE_PTR)
REFERENCE = (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)
# Each smart pointer's own storage (its slot), numbered in the order first seen: a
# named return value's local and its caller's variable are one smart pointer.
SLOTS = {}


def places(frames, calls):
    """{address: ({'call', 'variable'}, its type's name, its gdb.Type)} of the storage of each
    variable and parameter of the frames whose declaration has run, a reference left out: what a
    pointer or a reference to a local, or to an element of a local array, reaches."""
    found = {}
    for frame, call in zip(frames, calls):
        for symbol, declared in in_scope(frame):
            if not declared or symbol.type.strip_typedefs().code in REFERENCE:
                continue
            try:
                address = symbol.value(frame).address
            except (gdb.error, gdb.MemoryError):
                continue
            if address is not None:
                found.setdefault(int(address), ({'call': call, 'variable': symbol.name}, type_name(symbol.type), symbol.type.strip_typedefs()))
    return found


def spans(frames, calls):
    """(lowest, highest address, call, [(start, end) of each variable's storage]) of the stack
    of each frame: what lies there and is no variable's is the compiler's, a temporary."""
    found = []
    for frame, call in zip(frames, calls):
        caller = frame.older()
        taken = []
        block = frame.block()
        while block is not None:
            for symbol in block:
                if (symbol.is_variable or symbol.is_argument) and symbol.type.strip_typedefs().code not in REFERENCE:
                    try:
                        address = symbol.value(frame).address
                    except (gdb.error, gdb.MemoryError):
                        continue
                    if address is not None:
                        taken.append((int(address), int(address) + symbol.type.sizeof))
            if block.function is not None:
                break
            block = block.superblock
        found.append((int(frame.read_register('sp')), int(caller.read_register('sp')) if caller is not None else 2 ** 64, call, taken))
    return found


def type_name(kind):
    return str(kind.strip_typedefs().unqualified())


def of_frame(frame, recorder, source_lines, call):
    """The parameters (`this` first) and the local variables in scope whose declaration
    has run, in the order of their declaration."""
    found = [symbol for symbol, declared in in_scope(frame) if declared]
    ordered = sorted(found, key=lambda symbol: (symbol.name != 'this', not symbol.is_argument, symbol.line))
    return [described(symbol, frame, recorder, source_lines, call) for symbol in ordered]


def early_owners(frame, recorder, call):
    """The unique_ptr and shared_ptr variables whose declaration has not run and that own an
    object already: one that a call returns into, which builds it in the variable's place."""
    early = []
    for symbol, declared in in_scope(frame):
        if not declared and OWNER.match(str(symbol.type.strip_typedefs().unqualified())):
            try:
                told = reach(symbol.value(frame), recorder, (call, symbol.name))
            except (gdb.error, gdb.MemoryError):
                continue
            if 'pointsTo' in told:
                early.append({'name': symbol.name, 'type': str(symbol.type), 'pointsTo': told['pointsTo'], **({'slot': told['slot']} if 'slot' in told else {})})
    return early


def in_scope(frame):
    """(symbol, whether its declaration has run) of each parameter and local variable in scope,
    an inner one before the outer one it shadows; not the compiler's own (a lambda's closure, a
    destructor's in-charge flag)."""
    line = frame.find_sal().line
    found = {}
    block = frame.block()
    while block is not None:
        for symbol in block:
            if not (symbol.is_variable or symbol.is_argument) or symbol.addr_class == gdb.SYMBOL_LOC_STATIC:
                continue
            if symbol.name not in found and not symbol.name.startswith('__'):
                found[symbol.name] = (symbol, symbol.is_argument or symbol.line < line)
        if block.function is not None:
            break
        block = block.superblock
    return list(found.values())


ARGUMENTS_SHOWN = 64


def described(symbol, frame, recorder, source_lines, call):
    told = {'name': symbol.name, 'type': str(symbol.type)}
    try:
        if symbol.is_argument and frame.function().name == 'main(int, char**)' and str(symbol.type.strip_typedefs()) == 'char **':
            told['value'] = argument_vector(symbol.value(frame), recorder)
            return told
        told.update(reach(symbol.value(frame), recorder, (call, symbol.name)))
    except (gdb.error, gdb.MemoryError):
        told['value'] = {'unreadable': True}
    if not symbol.is_argument and symbol.type.strip_typedefs().code in SCALAR and declared_unset(symbol, source_lines):
        told['uninitialised'] = True
    return told


def argument_vector(argv, recorder):
    """main's argv: the strings that it points to, up to the null pointer that ends them."""
    items = []
    while len(items) < ARGUMENTS_SHOWN and int(argv[len(items)]) != 0:
        items.append(recorder.value_of(argv[len(items)]))
    return {'items': items, 'cut': int(argv[len(items)]) != 0}


def reach(value, recorder, holder):
    """A variable's value, and where it points, refers or owns; `holder` names the variable from stop to stop."""
    kind = value.type.strip_typedefs()
    if kind.code in REFERENCE:
        target = value.referenced_value()
        if int(target.address) == 0:
            return {'pointer': 'null'}  # what g++ makes of a returned reference to a local
        if target.type.strip_typedefs().code in (gdb.TYPE_CODE_STRUCT, *SCALAR):
            # An object, or a number of a block that the file's new gave.
            told = points(int(target.address), recorder, holder, target.type)
            if 'pointsTo' in told or 'pointer' in told:
                return told
        place = at_place(int(target.address), target.type, recorder, temporary=True)
        if not place and SMART_POINTER.match(type_name(target.type)):
            return reach(target, recorder, holder)  # another name for a smart pointer that is no local: what it owns
        return {'value': recorder.value_of(target), **place}
    if kind.code == gdb.TYPE_CODE_PTR and not c_string(kind):
        told = points(int(value), recorder, holder, kind.target())
        return {**told, **at_place(int(value), kind.target(), recorder)} if 'value' in told else told
    if kind.code == gdb.TYPE_CODE_PTR:
        return {'value': recorder.value_of(value), **at_place(int(value), kind.target(), recorder)}
    if kind.code == gdb.TYPE_CODE_STRUCT and SMART_POINTER.match(str(kind.unqualified())):
        printer = gdb.default_visualizer(value)
        if printer is not None and hasattr(printer, 'children'):
            first = next(iter(itertools.islice(printer.children(), 1)), (None, None))
            state = printer.to_string() or ''
            told = points(int(first[1]) if first[0] == 'get()' else 0, recorder, holder)
            if value.address is not None:
                told['slot'] = SLOTS.setdefault(int(value.address), len(SLOTS) + 1)
            if 'expired' in state:
                # A weak_ptr whose object is gone: safe to ask, and lock() gives an empty shared_ptr.
                return {'pointer': 'expired', **{key: told[key] for key in ('was', 'slot') if key in told}}
            count = USE_COUNT.search(state)
            # Where its object is gone, so may be its control block: a count read there is not one.
            if count and not str(kind).startswith('std::unique_ptr') and told.get('pointer') != 'dangling':
                told['useCount'] = int(count[1])
            return told
    if kind.code == gdb.TYPE_CODE_STRUCT and OWNING_VECTOR.match(str(kind.unqualified())):
        return {'value': recorder.value_of(value), 'owns': owned_elements(value, recorder, holder)}
    return {'value': recorder.value_of(value)}


def at_place(address, target, recorder, temporary=False):
    """{'place': {'call', 'variable'}} where the address is the storage of a local of the type
    reached (not a member that starts it): the variable a pointer or reference reaches; with
    'element', its index, where it is an element of a local array of that type. For a
    reference, {'place': {'call', 'temporary': True}} where it lies in a frame's stack and in no
    variable's storage there: the temporary it is bound to."""
    place, kind, _ = recorder.places.get(address, (None, None, None))
    if place is not None and kind == type_name(target):
        return {'place': place}
    for start, (array, _, whole) in recorder.places.items():
        element = whole.target().strip_typedefs() if whole.code == gdb.TYPE_CODE_ARRAY else None
        if element is not None and element.sizeof and start <= address < start + whole.sizeof \
                and (address - start) % element.sizeof == 0 and type_name(element) == type_name(target):
            return {'place': {**array, 'element': (address - start) // element.sizeof}}  # an element of a local array
    for low, high, call, taken in recorder.spans if temporary and place is None else ():
        if low <= address < high:
            return {} if any(start <= address < end for start, end in taken) else {'place': {'call': call, 'temporary': True}}
    return {}


def owned_elements(vector, recorder, holder):
    """What each element of a vector of unique_ptr or shared_ptr owns, as libstdc++'s printer lists them."""
    printer = gdb.default_visualizer(vector)
    if printer is None or not hasattr(printer, 'children'):
        return []
    owned = []
    for _, element in itertools.islice(printer.children(), SHOWN_ELEMENTS):
        told = reach(element if isinstance(element, gdb.Value) else gdb.Value(element), recorder, (holder, len(owned)))
        owned.append({key: told[key] for key in ('pointsTo', 'pointer', 'was', 'useCount') if key in told})
    return owned


def within(known, address):
    """Whether an address is an object's, or one of a block's elements."""
    return known['address'] == address or bool(known.get('count')) and known['address'] < address < known['address'] + known['size']


def c_string(kind):
    """Whether a pointer is one to char, read as the text it points to."""
    target = kind.target().strip_typedefs()
    return target.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR) and target.sizeof == 1


def points(address, recorder, holder=None, target=None):
    """What an address reaches: null, a live object of the run (its id), or the place of one that
    is gone. A holder that dangled still dangles while another object is built at the same place,
    and after: a new object in released storage is not what an old pointer points to, unless the
    program assigns it (reusedBy names the new one, for the trace to tell). Heap memory given back with
    no destructor run may hold an object again that the run did not see built (a vector's
    elements moved byte by byte): there, only a holder that held the object while it lived is
    told dangling. A pointer to a number reaches only a block that the file's new gave, its
    elements of that type, at its first element or at another (`element`: its index); any other
    pointer reaches only objects."""
    if address == 0:
        return {'pointer': 'null'}
    numbers = target is not None and target.strip_typedefs().code in SCALAR
    earlier = recorder.reached.get(holder) if holder is not None else None
    stale = earlier is not None and not recorder.objects[earlier]['live'] and within(recorder.objects[earlier], address)
    live = blocks.block_object(recorder, address, target) if numbers else recorder.object_starting_at(address)
    element = None
    if live is None and numbers:
        live, element = blocks.element_at(recorder, address, target)  # an element of a block past its first
    if live is None and target is not None and target.strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
        # A base of an object, not at its start; or an object that the file's new made with no constructor of its own.
        live = recorder.object_at(address, recorder.kinds.name_of(target)) or blocks.aggregate_at(recorder, address, target)
    if live is not None and not stale:
        recorder.reaching[holder] = live
        return {'pointsTo': live, **({'element': element} if element is not None else {})}
    if stale:
        recorder.reaching[holder] = earlier
        reused = live is not None and not recorder.being_built(live)
        return {'pointer': 'dangling', 'was': earlier, **({'reusedBy': live} if reused else {})}
    gone = [object_id for object_id, known in recorder.objects.items()
            if not known['live'] and known['address'] == address and bool(known.get('count')) == numbers]
    if gone:
        was = gone[-1]
        if not recorder.objects[was]['unseenReuse'] or earlier == was:
            recorder.reaching[holder] = was
            return {'pointer': 'dangling', 'was': was}
    return {'value': {'text': 'an address'}}


def declared_unset(symbol, source_lines):
    """Whether the line that declares a scalar gives it no initialiser: `int n;`, `double a, b;`."""
    text = source_lines[symbol.line - 1] if 0 < symbol.line <= len(source_lines) else ''
    return re.search(r'\b' + re.escape(symbol.name) + r'\s*(\[[^\]]*\]\s*)?[;,]', text) is not None
