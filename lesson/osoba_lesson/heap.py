# Runs inside GDB, for the recorder: the memory that operator delete gives
# back ends the objects in it that no destructor of their own ended (a class
# with none in the file), so that a pointer to them is told dangling, not
# pointing at an object that is still there. Each breakpoint reads its
# argument from the register that carries it: where the architecture is not
# known here, there is none, and such objects end with the run as before.
import gdb

FIRST_ARGUMENT = {'i386:x86-64': '$rdi', 'aarch64': '$x0'}
# operator delete and operator delete[], unsized and sized.
FREEING = ('_ZdlPv', '_ZdlPvm', '_ZdaPv', '_ZdaPvm')


class Freeing(gdb.Breakpoint):
    def __init__(self, name, recorder, register):
        super().__init__(name, internal=True)
        self.recorder, self.register = recorder, register

    def stop(self):
        try:
            address = int(gdb.parse_and_eval(self.register))
        except gdb.error:
            return False
        end_objects_in(self.recorder, address)
        return False


def watch(recorder):
    """Once the program is started: a breakpoint on each operator delete."""
    register = FIRST_ARGUMENT.get(gdb.newest_frame().architecture().name())
    if register is not None:
        for name in FREEING:
            Freeing(name, recorder, register)


def end_objects_in(recorder, address):
    """The live objects in the block at `address`: the one there with its members, and the
    elements of a delete[]'s array after it, each of the first one's class, one after another."""
    live = [(object_id, known) for object_id, known in recorder.objects.items() if known['live']]
    first = [known for _, known in live if known['address'] == address]
    if not first:
        return
    end = address + max(known['size'] for known in first)
    while any(known['address'] == end and known['class'] == first[0]['class'] for _, known in live):
        end += first[0]['size']
    for object_id, known in live:
        if address <= known['address'] < end:
            recorder.end(object_id)
