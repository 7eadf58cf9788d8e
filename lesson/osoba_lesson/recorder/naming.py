# Runs inside GDB, for the recorder: what each live object is called at a
# stop, by the path from the variable that holds it: a variable of a frame
# of the file or a global, then its members, its elements as libstdc++'s
# pretty-printers list them, what its smart pointers own and its pointers
# point to. Each sighting says how it holds the object (names.py chooses
# one name an object, once the run is over).
import itertools
import os
import re

import gdb

from ..functions import name_parts, role_of
from ..names import element_name, member_name
from .unchanged import plain
from .variables import within

# How many elements of a container are named, at most; of a vector, whose elements are found by their place.
SHOWN_OBJECTS = 64
SHOWN_IN_A_VECTOR = 1000


class Holder:
    """How a name holds what it names: as a variable of a function (its
    scope, the block it is declared in, the call it belongs to, and whether
    it is a parameter), a reference, a member, an element, the object a
    smart pointer owns or a pointer points to; and the object that owns it,
    if one does."""

    def __init__(self, how, scope, owner, where=None, through=None):
        self.how, self.scope, self.owner, self.where, self.through = how, scope, owner, where or {}, through

    def now(self, how):
        return Holder(how, self.scope, self.owner, self.where, self.through)

    def within(self, owner):
        return Holder(self.how, self.scope, owner, self.where, self.through)

    def past(self, pointer):
        """The holder of what lies beyond a pointer: the first pointer on the path is kept, so
        that nothing is named through it while it dangles."""
        return Holder(self.how, self.scope, self.owner, self.where, self.through or pointer)

    def sighting(self, object_id, name):
        told = {'object': object_id, 'name': name, 'how': self.how}
        if self.through is not None:
            told['through'] = self.through
        if self.scope is not None:
            told['scope'] = self.scope
        if self.owner is not None:
            told['owner'] = self.owner
        if self.how in ('variable', 'reference'):
            told.update({key: value for key, value in self.where.items() if key not in ('line', 'at', 'new')})
        return told


def pointers_in(value, depth):
    """The addresses that a struct or union of the library keeps in its pointers."""
    kind = value.type.strip_typedefs()
    if kind.code == gdb.TYPE_CODE_PTR:
        if int(value):
            yield int(value)
    elif kind.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) and depth < 4:
        for field in kind.fields():
            if getattr(field, 'bitpos', None) is not None:
                yield from pointers_in(value[field], depth + 1)


def as_value(child):
    return child if isinstance(child, gdb.Value) else gdb.Value(child)


def key_text(key):
    """A map's key as the page writes it in a name: 3, "Ala"."""
    key = as_value(key)
    return key.format_string(raw=False, pretty_structs=False, max_elements=20, repeat_threshold=1000)


def roots_of(frames, calls, statics):
    """Every variable that may hold an object, in the frames of the source
    and the file's globals and statics: (the function it is local to, or
    None, its name, its gdb.Value, where it is declared: its block, its
    call, whether it is a parameter or a reference)."""
    roots = [(None, name, value, {}) for name, value in statics]
    for frame, call in zip(frames, calls):
        function = frame.function()
        owner = '' if function.name == 'main()' else '::'.join(name_parts(function.name)) + '::'
        closure = closure_range(frame)
        block = frame.block()
        while block is not None:
            for symbol in block:
                reference = symbol.type is not None and symbol.type.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)
                if symbol.is_argument and (reference or role_of(function.name) != 'function'):
                    continue  # another name for an object its caller has, or what a copy is made from
                if (symbol.is_variable or symbol.is_argument) and symbol.name not in ('this', '__closure') and symbol.addr_class != gdb.SYMBOL_LOC_STATIC:
                    try:
                        value = symbol.value(frame)
                        if closure and value.address is not None and closure[0] <= int(value.address) < closure[1]:
                            continue  # what a lambda captured: its closure owns it
                        where = {'block': block.start, 'call': call, **({'parameter': True} if symbol.is_argument else {}),
                                 **({'reference': True} if reference else {}), 'line': symbol.line, 'at': frame.find_sal().line}
                        roots.append((function.name, owner + symbol.name, value, where))
                    except gdb.error:
                        pass  # optimised out, or not yet in reach
            if block.function is not None:
                break
            block = block.superblock
    return roots


def closure_range(frame):
    """The addresses of the closure object whose call operator this frame runs, if it does."""
    try:
        closure = frame.read_var('__closure')
        target = closure.dereference()
        return int(closure), int(closure) + target.type.sizeof
    except (ValueError, gdb.error):
        return None


class Naming:
    """The sightings of a stop, for the recorder whose objects they name."""

    def __init__(self, recorder):
        self.recorder = recorder
        self.last_lines = {}  # call -> the line that the last stop written was at in it
        self.last_names = {}  # object -> the names that the last stop written saw it by
        self.holding = {}  # layer -> its data members that may hold an object: no number, character or enum
        self.holding_none = {}  # the layers that a stop reads of an object -> whether none of them may hold another
        # The sightings of a vector's elements past its first SHOWN_OBJECTS, by (path, index), at the last stop
        # written and at this one: each is written where it is new, and the others were written before.
        self.past_first, self.past_first_now = {}, {}

    def of_the_file(self, kind):
        """Whether a class is one that the file defines (and is known to the recorder from now on)."""
        name = self.recorder.kinds.name_of(kind)
        if name not in self.recorder.kinds.known:
            try:
                symbol = gdb.lookup_symbol(name, domain=gdb.SYMBOL_STRUCT_DOMAIN)[0]
            except gdb.error:
                return False
            if symbol is None or symbol.symtab is None or os.path.realpath(symbol.symtab.fullname()) not in self.recorder.own:
                return False
            self.recorder.kinds.of(kind)
        return True

    def names(self, frames, calls):
        """What each live object is called at this stop, by the path from the variable that owns it."""
        found = []
        for scope, name, value, where in roots_of(frames, calls, self.static_values()):
            # A parameter is new with its call; a variable, once its call has left the line that declares it.
            where['new'] = where.get('parameter', False) or (
                'line' in where and self.last_lines.get(where['call']) == where['line'] != where['at'])
            if where.get('reference'):
                self.name_referred(name, value, found, Holder('reference', scope, None, where))
            else:
                self.name_in(name, value, found, Holder('variable', scope, None, where), 0)
        self.last_lines = {call: frame.find_sal().line for frame, call in zip(frames, calls)}
        self.last_names = {}
        for seen in [*found, *(seen for _, _, seen in self.past_first_now.values())]:
            self.last_names.setdefault(seen['object'], set()).add(seen['name'])
        self.past_first, self.past_first_now = self.past_first_now, {}
        return found

    def dangles(self, holder, value):
        """Whether a pointer member still holds the place of what it held at the last stop, which is
        gone: what new gives at that place since is not its, and is not named through it."""
        earlier = self.recorder.reached.get(holder)
        if earlier is None or value.type.strip_typedefs().code != gdb.TYPE_CODE_PTR:
            return False
        known = self.recorder.objects[earlier]
        return not known['live'] and within(known, int(value))

    def moved(self, name, kind, address):
        """Whether the element of this name was, at the last stop, an object of this class at
        another address, whose storage has been given back since with no destructor run: its
        container moved it here. (A container destroyed lists its elements where they were.)"""
        class_name = self.recorder.kinds.name_of(kind)
        objects = self.recorder.objects
        return any(objects[object_id]['unseenReuse'] and objects[object_id]['class'] == class_name and objects[object_id]['address'] != address
                   and name in self.last_names.get(object_id, ()) for object_id in self.recorder.ended_since(self.recorder.stops - 1))

    def name_referred(self, name, value, found, holder):
        """The object that a local reference is bound to: a temporary that it keeps alive, if no other name holds it."""
        try:
            target = value.referenced_value()
            kind = target.type.strip_typedefs()
            if kind.code == gdb.TYPE_CODE_STRUCT and target.address is not None:
                object_id = self.recorder.object_at(int(target.address), self.recorder.kinds.name_of(kind))
                if object_id is not None:
                    found.append(holder.sighting(object_id, name))
        except (gdb.error, gdb.MemoryError):
            pass  # a reference not yet bound

    def static_values(self):
        values = []
        for name, symbol in self.recorder.statics:
            try:
                values.append((name, symbol.value()))
            except gdb.error:
                pass
        return values

    def name_in(self, name, value, found, holder, depth):
        """Names the objects in `value` by their path from `name`: its members, its elements
        as the standard library's pretty-printers list them, what its smart pointers own."""
        if depth > 8:
            return
        kind = value.type.strip_typedefs()
        try:
            if kind.code == gdb.TYPE_CODE_STRUCT:
                self.name_in_struct(name, value, kind, found, holder, depth)
            elif kind.code == gdb.TYPE_CODE_ARRAY and value.address is not None:
                element = kind.target().strip_typedefs()
                count = kind.sizeof // element.sizeof if element.sizeof else 0
                if element.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_ARRAY):
                    for i in range(min(count, SHOWN_OBJECTS)):
                        self.name_in(element_name(name, i), value[i], found, holder.now('element'), depth + 1)
            elif kind.code == gdb.TYPE_CODE_PTR and holder.how in ('variable', 'member', 'element') and kind.target().strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                self.name_pointed(name, value, kind, found, holder, depth)
            elif kind.code == gdb.TYPE_CODE_PTR and holder.how in ('variable', 'member', 'element'):
                self.name_block(name, value, kind, found, holder)
        except Exception:  # noqa: BLE001 - a printer reading a value not yet built may fail in any way
            pass  # no name from here: a library type in a state its printer cannot read

    def name_in_struct(self, name, value, kind, found, holder, depth):
        address = int(value.address) if value.address is not None else None
        object_id = self.recorder.object_at(address, self.recorder.kinds.name_of(kind)) if address is not None else None
        if object_id is None and address is not None and (
                holder.how == 'variable' and holder.where.get('new') or holder.how == 'element' and self.moved(name, kind, address)) \
                and self.of_the_file(kind):
            # A parameter or a variable of one of the file's classes that no constructor built (a
            # trivial copy): an object from the start of its call, or from its declaration, named by it.
            # So is an element that its container copied byte by byte into new storage as it grew.
            object_id = self.recorder.begin_object(address, self.recorder.kinds.name_of(kind), kind, constructed=False)
        if object_id is not None:
            found.append(holder.sighting(object_id, name))
            holder = holder.within(object_id)
            known = self.recorder.objects[object_id]
            for layer, offset in self.recorder.layers_of(known):
                for field in self.holding_fields(layer) if offset is not None else []:
                    member = gdb.Value(known['address'] + offset + field['offset']).cast(field['type'].pointer()).dereference()
                    if not self.dangles((object_id, layer, field['name']), member):
                        self.name_in(member_name(name, field['name']), member, found, holder.now('member'), depth + 1)
            return
        printer = gdb.default_visualizer(value)
        if printer is not None:
            if hasattr(printer, 'children'):
                # A weak_ptr watches its object and does not own it.
                self.name_children(name, printer, found, holder, depth, owns=not str(kind.unqualified()).startswith('std::weak_ptr<'))
            return
        if str(kind).startswith('std::'):
            # A library type that no printer shows, such as std::function:
            # what it keeps behind a pointer of its own is its object.
            for pointer in pointers_in(value, 0):
                object_id = self.recorder.object_starting_at(pointer)
                if object_id is not None:
                    self.name_in(f'*{name}', self.recorder.value_of_object(object_id), found, holder.now('owner'), depth + 1)
            return
        for field in kind.fields():
            if not hasattr(field, 'bitpos') or field.bitpos is None or field.name is None:
                continue  # a static member, an anonymous one, or a virtual base
            if field.is_base_class:
                self.name_in(name, value.cast(field.type), found, holder, depth + 1)
            elif not plain(field.type):  # a number, a character or an enum holds no object
                self.name_in(member_name(name, self.recorder.kinds.field_name(kind, field.name)), value[field], found, holder.now('member'), depth + 1)

    def holding_fields(self, layer):
        if layer not in self.holding:
            if layer not in self.recorder.kinds.known:
                return []
            self.holding[layer] = [field for field in self.recorder.kinds.known[layer]['fields'] if not plain(field['type'])]
        return self.holding[layer]

    def element_at(self, address, class_name):
        """The live object of this class at this address: the one that starts there, as an element does, else a base inside one."""
        for object_id in self.recorder.live.at(address):
            if self.recorder.live[object_id]['class'] == class_name:
                return object_id
        return self.recorder.object_at(address, class_name)

    def holds_none(self, object_id):
        """Whether no data member of the object's layers built so far may hold another object."""
        layers = self.recorder.read_layers(self.recorder.objects[object_id])
        if layers not in self.holding_none:
            self.holding_none[layers] = layers[0] != 'block' and not any(self.holding_fields(layer) for layer, offset in layers[1] if offset is not None)
        return self.holding_none[layers]

    def simple_class(self, class_name):
        """Whether a class of the file has no base and no data member that may hold an object."""
        known = self.recorder.kinds.known.get(class_name)
        return known is not None and not known['bases'] and not self.holding_fields(class_name)

    def name_elements(self, name, vector, found, holder, depth):
        """A vector's elements, read from its storage as its printer reads them: an element that is one
        of the run's objects and holds no other costs its sighting, and no value read through GDB."""
        start = vector['_M_impl']['_M_start']
        element = start.type.strip_typedefs().target().strip_typedefs()
        size = element.sizeof
        if element.code != gdb.TYPE_CODE_STRUCT or not size:
            return False
        if depth + 1 > 8:
            return True  # as deep as names go
        first, count = int(start), (int(vector['_M_impl']['_M_finish']) - int(start)) // size
        class_name = self.recorder.kinds.name_of(element)
        within = holder.now('element')
        held_as = (within.scope, within.owner, within.through)
        for index in range(min(count, SHOWN_IN_A_VECTOR)):
            address = first + index * size
            object_id = self.element_at(address, class_name)
            plain_object = object_id is not None and self.holds_none(object_id)
            if index >= SHOWN_OBJECTS:
                # Past the first elements, only objects that hold none: each sighting said once, while it lasts.
                if plain_object:
                    before = self.past_first.get((name, index))
                    if before is None or before[:2] != (object_id, held_as) or within.through is not None:
                        before = (object_id, held_as, within.sighting(object_id, element_name(name, index)))
                        found.append(before[2])
                    self.past_first_now[(name, index)] = before
            elif plain_object:
                found.append(within.sighting(object_id, element_name(name, index)))
            elif object_id is None and self.simple_class(class_name):
                # No object there yet, of a class that has no base and holds none: one only where the vector moved it here.
                if self.moved(element_name(name, index), element, address) and self.of_the_file(element):
                    object_id = self.recorder.begin_object(address, class_name, element, constructed=False)
                    found.append(within.sighting(object_id, element_name(name, index)))
            else:
                self.name_in(element_name(name, index), gdb.Value(address).cast(element.pointer()).dereference(), found, within, depth + 1)
        return True

    def name_children(self, name, printer, found, holder, depth, owns=True):
        if type(printer).__name__ == 'StdVectorPrinter' and not printer.is_bool and self.name_elements(name, printer.val, found, holder, depth):
            return
        children = printer.children()
        if getattr(printer, 'display_hint', lambda: None)() == 'map':
            for _ in range(SHOWN_OBJECTS):
                key = next(children, None)
                mapped = next(children, None)
                if mapped is None:
                    break
                self.name_in(element_name(name, key_text(key[1])), as_value(mapped[1]), found, holder.now('element'), depth + 1)
            return
        for label, child in itertools.islice(children, SHOWN_OBJECTS):
            child = as_value(child)
            if label == 'get()':  # a smart pointer
                if child.type.strip_typedefs().code == gdb.TYPE_CODE_PTR and int(child):
                    self.name_in(f'*{name}', child.dereference(), found, holder.now('owner' if owns else 'pointer'), depth + 1)
            elif label == '[contained value]':  # std::optional, std::variant, std::any
                self.name_in(f'*{name}', child, found, holder.now('owner'), depth + 1)
            elif re.fullmatch(r'\[\d+\]', label):
                self.name_in(element_name(name, label[1:-1]), child, found, holder.now('element'), depth + 1)
            else:
                self.name_in(member_name(name, label), child, found, holder.now('member'), depth + 1)

    def name_pointed(self, name, value, kind, found, holder, depth):
        """The elements of a new[]'s array, or the one object of a new, that a pointer holds, and
        what that one object's members hold in turn."""
        pointer = int(value)
        target = kind.target().strip_typedefs()
        size = target.sizeof
        count = 0
        while size and count < SHOWN_OBJECTS and self.recorder.live.at(pointer + count * size):
            count += 1
        held = holder.now('pointer')
        if count == 1:
            object_id = self.recorder.object_at(pointer, self.recorder.kinds.name_of(target))
            if object_id is not None:
                found.append({**held.sighting(object_id, f'*{name}'), 'pointer': {'name': name, 'to': str(target.unqualified())}})
                self.name_in(f'*{name}', value.dereference(), found, held.past(name), depth + 1)
        for i in range(count if count > 1 else 0):
            object_id = self.recorder.object_at(pointer + i * size, self.recorder.kinds.name_of(target))
            if object_id is not None:
                found.append(held.sighting(object_id, element_name(name, i)))

    def name_block(self, name, value, kind, found, holder):
        """The block of numbers that the file's new gave, that a pointer to them holds."""
        element = str(kind.target().strip_typedefs().unqualified())
        for object_id in self.recorder.live.at(int(value)):
            known = self.recorder.live[object_id]
            if known.get('count') and str(known['type']) == element:
                found.append({**holder.now('pointer').sighting(object_id, f'*{name}'), 'pointer': {'name': name, 'to': element}})
