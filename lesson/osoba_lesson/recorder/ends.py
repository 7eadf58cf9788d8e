# Runs inside GDB, for the recorder: where the objects end that no
# destructor of their own ends (a class that has none, neither written nor
# made by the compiler), so that a pointer left holding one is told
# dangling, not pointing at an object still there:
# - on the heap, once operator delete gives their block back. Each
#   breakpoint reads its argument from the register that carries it: where
#   the architecture is not known here, there is none;
# - on the stack, once the call that holds them has returned, or no
#   variable of the file's frames in scope holds them any more (their block
#   is over), and no frame is building them.
import re

import gdb

FIRST_ARGUMENT = {'i386:x86-64': '$rdi', 'aarch64': '$x0'}
# operator delete and operator delete[], unsized and sized.
FREEING = ('_ZdlPv', '_ZdlPvm', '_ZdaPv', '_ZdaPvm')
REFERENCE = (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)


class Reading(gdb.Breakpoint):
    """A breakpoint that reads a register as it is hit, for `read`, and never stops the program."""

    def __init__(self, where, recorder, register):
        super().__init__(where, internal=True)
        self.recorder, self.register = recorder, register

    def stop(self):
        try:
            self.read(int(gdb.parse_and_eval(self.register)))
        except gdb.error:
            pass
        return False


class Freeing(Reading):
    def read(self, address):
        self.recorder.heap.used()
        self.recorder.blocks.pop(address, None)
        end_objects_in(self.recorder, address)


def watch(recorder):
    """Once the program is started: a breakpoint on each operator delete."""
    register = FIRST_ARGUMENT.get(gdb.newest_frame().architecture().name())
    if register is None:
        recorder.heap.used()  # its deletes unseen, the heap is taken to be used
        return
    for name in FREEING:
        Freeing(name, recorder, register)


def end_objects_in(recorder, address):
    """The live objects in the block at `address`: the one there with its members, and the
    elements of a delete[]'s array after it, each of the first one's class, one after another."""
    live = recorder.live
    first = [live[object_id] for object_id in live.at(address)]
    if not first:
        return
    end = address + max(known['size'] for known in first)
    while any(live[object_id]['class'] == first[0]['class'] for object_id in live.at(end)):
        end += first[0]['size']
    for object_id in [object_id for object_id, known in live.items() if address <= known['address'] < end]:
        recorder.end(object_id, unseen_reuse=True)


_destructor = {}


def has_destructor(kind):
    """Whether the program has a destructor for this class: the compiler's own among them. A
    lambda's class, whose name no lookup takes, is taken to have one."""
    name = kind.name
    if not name or 'lambda' in name:
        return True
    if name not in _destructor:
        short = re.sub(r'<.*$', '', name).rsplit('::', 1)[-1]
        _destructor[name] = gdb.lookup_global_symbol(f'{name}::~{short}') is not None
    return _destructor[name]


_trivial = {}


def trivially_destructible(kind):
    """Whether ending an object of this type runs no code: neither it nor a base nor a member
    declares a destructor (as ptype lists its members), down to numbers and pointers. A type
    without a name (a lambda's) is taken to have one."""
    kind = kind.strip_typedefs()
    while kind.code == gdb.TYPE_CODE_ARRAY:
        kind = kind.target().strip_typedefs()
    if kind.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        return True
    name = kind.name
    if not name or 'lambda' in name:
        return False
    if name not in _trivial:
        _trivial[name] = False  # while its members are looked at
        try:
            declared = '~' in gdb.execute(f'ptype {name}', to_string=True)
        except gdb.error:
            return False
        _trivial[name] = not declared and all(trivially_destructible(field.type) for field in kind.fields()
                                              if getattr(field, 'bitpos', None) is not None or field.is_base_class)
    return _trivial[name]


def end_stack_objects(recorder, frames):
    """At a stop: the live objects on the stack of a class with no destructor that the call
    holding them has left (below the newest frame's stack pointer), or that lie in a frame of
    the file (`frames`, outermost first) where no variable in scope holds them."""
    waiting = [(object_id, known) for object_id, known in recorder.live.items()
               if not has_destructor(known['type']) and recorder.storage_of(known['address']) == 'stack']
    if not waiting:
        return
    newest = int(gdb.newest_frame().read_register('sp'))
    spans, held, building = [], [], set()
    for frame in frames:
        caller = frame.older()
        spans.append((int(frame.read_register('sp')), int(caller.read_register('sp')) if caller is not None else 2 ** 64))
        held.extend(storage_in_scope(frame))
        try:
            building.add(int(frame.read_var('this')))
        except (ValueError, gdb.error):
            pass
    for object_id, known in waiting:
        address = known['address']
        if address in building or any(start <= address < end for start, end in held):
            continue
        if address < newest or any(low <= address < high for low, high in spans):
            recorder.end(object_id)


def storage_in_scope(frame):
    """(start, end) of the storage of each variable and parameter of a frame's blocks, declared
    yet or not, and of what each of its references is bound to."""
    found = []
    block = frame.block()
    while block is not None:
        for symbol in block:
            if not (symbol.is_variable or symbol.is_argument):
                continue
            try:
                value = symbol.value(frame)
                if value.type.strip_typedefs().code in REFERENCE:
                    value = value.referenced_value()
                if value.address is not None:
                    found.append((int(value.address), int(value.address) + value.type.sizeof))
            except (gdb.error, gdb.MemoryError):
                pass  # a reference not bound yet
        if block.function is not None:
            break
        block = block.superblock
    return found
