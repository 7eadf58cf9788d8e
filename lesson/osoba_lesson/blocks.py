# Runs inside GDB, for the recorder: the blocks that the file's own `new`
# and `new[]` expressions take from operator new, with their sizes, so that
# a pointer to a number, or to an array of them, reaches a block the page
# can draw with its elements. Only the file's call sites are watched, each
# with a breakpoint as it calls (the size, in the first argument's register)
# and one just after (the address, in the result's); the library's own
# allocations (a container's, a string's) stop nothing. Where the
# architecture is not known here, there are none.
import re

import gdb

from ends import FIRST_ARGUMENT, Reading

RESULT = {'i386:x86-64': '$rax', 'aarch64': '$x0'}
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


def watch(recorder, functions):
    """Once the program is started: a breakpoint on each call of operator new in the file's
    functions ((start, end) each), and one on the instruction after it."""
    architecture = gdb.newest_frame().architecture()
    asking, answer = FIRST_ARGUMENT.get(architecture.name()), RESULT.get(architecture.name())
    if asking is None or answer is None:
        return
    for start, end in functions:
        for instruction in architecture.disassemble(start, end - 1):
            if OPERATOR_NEW.search(instruction['asm']):
                Calling(f"*{instruction['addr']:#x}", recorder, asking)
                Returned(f"*{instruction['addr'] + instruction['length']:#x}", recorder, answer)
