# Runs inside GDB, for the recorder: the blocks that the file's own `new`
# and `new[]` expressions take from operator new, with their sizes, so that
# a pointer to a number, or to an array of them, reaches a block the page
# can draw with its elements, and one to a class that no constructor built
# there (`new Wezel{1, glowa}`) reaches an object. Only the file's call sites
# are watched, each with a breakpoint as it calls (the size, in the first
# argument's register) and one just after (the address, in the result's);
# the library's own allocations (a container's, a string's) stop nothing.
# Where the architecture is not known here, there are none.
import re

import gdb

from .ends import FIRST_ARGUMENT, Reading

RESULT = {'i386:x86-64': '$rax', 'aarch64': '$x0'}
# How many elements of an array, a block or a vector are read at a stop, at most.
SHOWN_ELEMENTS = 16
# operator new and operator new[]: plain, nothrow and aligned; size_t is unsigned long (m) or unsigned int (j).
OPERATOR_NEW = re.compile(r'<_Zn[wa][mj](@|>|RKSt9nothrow|St11align)')


class Calling(Reading):
    def read(self, size):
        self.recorder.asked = size


class Returned(Reading):
    def read(self, address):
        if address and self.recorder.asked is not None:
            self.recorder.blocks[address] = self.recorder.asked
        self.recorder.asked = None


def watch(recorder, functions, each_instruction):
    """Once the program is started: a breakpoint on each call of operator new in the file's
    functions ((start, end) each), and one on the instruction after it; every instruction
    of them is shown to `each_instruction` too."""
    architecture = gdb.newest_frame().architecture()
    asking, answer = FIRST_ARGUMENT.get(architecture.name()), RESULT.get(architecture.name())
    for start, end in functions:
        for instruction in architecture.disassemble(start, end - 1):
            each_instruction(instruction)
            if asking is not None and answer is not None and OPERATOR_NEW.search(instruction['asm']):
                Calling(f"*{instruction['addr']:#x}", recorder, asking)
                Returned(f"*{instruction['addr'] + instruction['length']:#x}", recorder, answer)


def block_object(recorder, address, element):
    """The block that the file's new gave at this address as an object of its elements, of the
    type that a pointer reads them as; made once a pointer holds it at a stop."""
    element = element.strip_typedefs().unqualified()
    name = str(element)
    for object_id in recorder.live.at(address)[:1]:
        known = recorder.live[object_id]
        return object_id if known.get('count') and str(known['type']) == name else None
    size = recorder.blocks.get(address)
    if size is None or not element.sizeof or size % element.sizeof:
        return None
    count = size // element.sizeof
    class_name = name if count == 1 else f'{name}[{count}]'
    object_id = recorder.next_id
    recorder.next_id += 1
    recorder.add_object(object_id, {'address': address, 'class': class_name, 'size': size, 'virtual': {}, 'type': element, 'count': count})
    recorder.emit({'type': 'object', 'id': object_id, 'class': class_name, 'layers': [class_name], 'virtualBases': [],
                   'members': {class_name: [[element_label(i, count), name] for i in range(min(count, SHOWN_ELEMENTS))]},
                   'storage': 'heap', 'constructed': False, 'address': address, 'block': True})
    return object_id


def element_at(recorder, address, element):
    """(the block object, the index) of the element of `element`s that this address is, past the
    start of a block that the file's new gave and that is still live; else (None, None)."""
    size = element.strip_typedefs().sizeof
    for start, taken in recorder.blocks.items():
        if size and start < address < start + taken and (address - start) % size == 0:
            block = block_object(recorder, start, element)
            return (block, (address - start) // size) if block is not None else (None, None)
    return None, None


def aggregate_at(recorder, address, kind):
    """An object of one of the file's classes in a block that the file's new gave, where no
    constructor built one (`new Wezel{1, glowa}`): an object from when a pointer first holds it."""
    kind = kind.strip_typedefs().unqualified()
    if recorder.blocks.get(address, 0) < kind.sizeof or recorder.live.at(address):
        return None
    if not recorder.naming.of_the_file(kind):
        return None
    return recorder.begin_object(address, recorder.kinds.name_of(kind), kind, constructed=False)


def elements_of(recorder, object_id, known):
    """A block's elements, as GDB reads them."""
    elements = {}
    for i in range(min(known['count'], SHOWN_ELEMENTS)):
        at = known['address'] + i * known['type'].sizeof
        label = element_label(i, known['count'])
        try:
            elements[label] = recorder.value_of(gdb.Value(at).cast(known['type'].pointer()).dereference(), (object_id, known['class'], label))
        except (gdb.error, gdb.MemoryError):
            elements[label] = {'unreadable': True}
    return elements


def element_label(index, count):
    """An element's name in its block's box: [2]; the one number of a `new int(5)` has none."""
    return f'[{index}]' if count > 1 else ''
