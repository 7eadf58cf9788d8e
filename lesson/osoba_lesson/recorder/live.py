# The recorder's live objects, by id in the order of their making, with
# where each starts: a stop asks which objects lie at an address, and the
# answer costs it the objects there, not every object alive.
import bisect


class Live(dict):
    """{id: what is known of the object} of the live objects; each known has its 'address' and 'size'."""

    def __init__(self):
        super().__init__()
        self.starting = {}  # address -> the ids of the objects that start there, in the order of their making
        self.starts = []  # those addresses, in order
        self.largest = 0  # the size of the largest object yet: none starts further below an address it holds

    def __setitem__(self, object_id, known):
        super().__setitem__(object_id, known)
        address = known['address']
        if address not in self.starting:
            self.starting[address] = []
            bisect.insort(self.starts, address)
        self.starting[address].append(object_id)
        self.largest = max(self.largest, known['size'])

    def __delitem__(self, object_id):
        address = self[object_id]['address']
        super().__delitem__(object_id)
        here = self.starting[address]
        here.remove(object_id)
        if not here:
            del self.starting[address]
            del self.starts[bisect.bisect_left(self.starts, address)]

    def at(self, address):
        """The ids of the objects that start at this address, in the order of their making."""
        return self.starting.get(address, ())

    def containing(self, address):
        """The ids of the objects whose storage holds this address, in the order of their making."""
        found = []
        index = bisect.bisect_right(self.starts, address) - 1
        while index >= 0 and self.starts[index] > address - self.largest:
            for object_id in self.starting[self.starts[index]]:
                if address < self.starts[index] + self[object_id]['size']:
                    found.append(object_id)
            index -= 1
        return sorted(found)
