# Runs inside GDB, for the recorder: the values of the live objects whose
# bytes are as they were at the stop before, kept from then, so that a stop
# asks GDB again only for those that can have changed. Only an object whose
# value its own bytes wholly decide is kept: one whose members are numbers,
# characters, truth values and enums, or arrays of them. A pointer, a
# string or a library type reaches other memory, and is read at every stop.
# The bytes of objects that lie side by side are read in one go.
import gdb

PLAIN = (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_FLT, gdb.TYPE_CODE_ENUM)
GAP = 512  # the bytes between two objects that are read with them rather than apart


def plain(kind):
    if kind is None:
        return False
    kind = kind.strip_typedefs()
    if kind.code == gdb.TYPE_CODE_ARRAY:
        return plain(kind.target())
    return kind.code in PLAIN


class Unchanged:
    def __init__(self):
        self.kept = {}  # object id -> (its bytes, the layers read, its values) at the last stop that read it
        self.now = {}  # object id -> (its bytes, the layers read) at this stop, for `keep`
        self.plain_kinds = {}  # what a stop reads of an object's kind -> whether its bytes decide its value

    def of(self, objects, kinds_of):
        """{id: values} of those of `objects` ((id, address, size, layers)) whose bytes and layers
        are as when last read; `kinds_of(layers)` gives the types of the members that those layers
        read. The others are to be read, and given to `keep`."""
        wanted = []
        for object_id, address, size, layers in objects:
            if layers not in self.plain_kinds:
                self.plain_kinds[layers] = all(plain(kind) for kind in kinds_of(layers))
            if self.plain_kinds[layers]:
                wanted.append((address, size, object_id, layers))
        self.now = {}
        found = {}
        for start, end, members in spans(sorted(wanted)):
            try:
                memory = bytes(gdb.selected_inferior().read_memory(start, end - start))
            except (gdb.error, gdb.MemoryError):
                continue
            for address, size, object_id, layers in members:
                now = memory[address - start:address - start + size]
                self.now[object_id] = (now, layers)
                before = self.kept.get(object_id)
                if before is not None and before[0] == now and before[1] == layers:
                    found[object_id] = before[2]
        return found

    def keep(self, object_id, values):
        """The values just read of an object whose bytes were read at this stop."""
        if object_id in self.now:
            now, layers = self.now[object_id]
            self.kept[object_id] = (now, layers, values)

    def forget(self, object_id):
        self.kept.pop(object_id, None)


def spans(objects):
    """The objects, in the order of their addresses, gathered into spans of memory read at once."""
    found = []
    for address, size, object_id, layers in objects:
        if found and address - found[-1][1] <= GAP:
            found[-1][1] = max(found[-1][1], address + size)
            found[-1][2].append((address, size, object_id, layers))
        else:
            found.append([address, address + size, [(address, size, object_id, layers)]])
    return found
