# Runs inside GDB and records a run of a -O0 -g build of a program's files,
# once GDB has imported it (the commands that `gdb_commands` gives):
#   record(PROGRAM, FILES, EVENTS, OUTPUT, ERRORS, STDIN, MAX_STOPS)
# FILES are the program's own sources and headers, the first its main file.
# It stops at every line of FILES about to run, wherever the call came
# from: static initialisation, main, the standard library (a container
# copying elements, a smart pointer deleting), unwinding, the exit-time
# clean-up. Each stop is written at once as one JSON line to EVENTS, so that
# a run cut short by the caller's time limit still leaves what it recorded.
# Objects are told by their address and class; the names people read are
# chosen afterwards (names.py), from what each object was called while it
# lived.
import functools
import itertools
import json
import os
import re
import shlex
import signal as signals
import sys

import gdb

from ..functions import copy_kind, name_parts, role_of
from ..names import unused
from . import blocks, ends, heap_use, naming, raised, unchanged, variables
from .blocks import SHOWN_ELEMENTS
from .live import Live

STRING_TYPE = re.compile(r'^std::(__cxx11::)?basic_string<char[,>]')
SHOWN_CHARACTERS = 200
SHOWN_COUNT = 1000
# The printers of the containers that say in their summary how many elements they hold, and how they say it:
# counted from there, a long vector costs a stop nothing more than a short one.
COUNTED_BY = {'StdVectorPrinter': re.compile(r' of length (\d+),'), 'StdDequePrinter': re.compile(r' with (\d+) elements?$'),
              'StdMapPrinter': re.compile(r' with (\d+) elements?$'), 'StdSetPrinter': re.compile(r' with (\d+) elements?$'),
              'Tr1UnorderedMapPrinter': re.compile(r' with (\d+) elements?$'), 'Tr1UnorderedSetPrinter': re.compile(r' with (\d+) elements?$')}
# Where a call begins, the register of its second integer argument: the source of a
# copy that the compiler wrote, whose parameter the debug information does not name.
SECOND_ARGUMENT = {'i386:x86-64': 'rsi', 'aarch64': 'x1', 'arm': 'r1'}


def in_source(frame, files):
    """Whether the frame runs a line of one of the program's own files (a set of real paths)."""
    return file_of(frame.find_sal().symtab) in files


def file_of(symtab):
    return None if symtab is None else real_path(symtab.fullname())


@functools.lru_cache(maxsize=None)
def real_path(name):
    """A file's real path, looked up once: every frame of every stop asks for its file's."""
    return os.path.realpath(name)


def function_block(pc):
    block = gdb.block_for_pc(pc)
    while block is not None and block.function is None:
        block = block.superblock
    return block


def line_tables(files):
    """(line, address) of every line-table entry of the program's own files, from each
    compilation unit that has code of them: a header's inline functions are in the
    table of each unit that includes it, and GDB's Python has no list of a unit's files."""
    said = ''
    for name in sorted({os.path.basename(file) for file in files}):
        pattern = re.sub(r'([.\[\]*^$\\])', r'\\\1', name) + '$'  # a basic regular expression, as GDB reads one
        gdb.execute(f'maint expand-symtabs {pattern}', to_string=True)
        said += gdb.execute(f'maint info line-table {pattern}', to_string=True)
    entries, table = set(), None
    for line in said.splitlines():
        symtab = re.match(r'^symtab: (.*) \(\(struct symtab \*\) 0x[0-9a-f]+\)$', line)
        if symtab:
            table = os.path.realpath(symtab[1]) in files
            continue
        row = re.match(r'^\d+\s+(\d+)\s+(0x[0-9a-f]+)\b', line)
        if row and table:
            entries.add((int(row[1]), int(row[2], 16)))
    return sorted(entries, key=lambda entry: entry[1])


def line_starts(entries):
    """The address of every line-table entry of the files past its function's
    prologue, for each function (by its start) the first of them, where
    each of its calls stops first, and each function's (start, end)."""
    starts = set()
    entries_of = {}
    functions = set()
    for line, pc in entries:
        if line <= 0:
            continue
        block = function_block(pc)
        if block is not None and pc != block.start:
            starts.add(pc)
            entries_of[block.start] = min(entries_of.get(block.start, pc), pc)
            functions.add((block.start, block.end))
    return sorted(starts), entries_of, functions


class Kinds:
    """What a class looks like, from the debug information: its size, its
    bases and its data members with their offsets, each class read once.
    A lambda's class has no name: it is called lambda, and what it
    captures by the names the source gives them (GDB's __l is l)."""

    def __init__(self):
        self.known = {}
        self.unnamed = []  # (gdb.Type, the name given to it)

    def name_of(self, kind):
        kind = kind.strip_typedefs().unqualified()
        if kind.code != gdb.TYPE_CODE_STRUCT or kind.name is not None:
            return str(kind)
        for known, name in self.unnamed:
            if known == kind:
                return name
        closure = all(field.name and field.name.startswith('__') for field in kind.fields())
        name = unused('lambda' if closure else 'struct', {name for _, name in self.unnamed}, '{} ({})')
        self.unnamed.append((kind, name))
        return name

    def field_name(self, kind, name):
        """A data member's name as the source gives it: what a lambda captures, GDB calls __name."""
        return name[2:] if kind.name is None and self.name_of(kind).startswith('lambda') and name.startswith('__') else name

    def of(self, kind):
        kind = kind.strip_typedefs().unqualified()
        name = self.name_of(kind)
        if name in self.known:
            return self.known[name]
        described = {'name': name, 'size': kind.sizeof, 'bases': [], 'fields': []}
        self.known[name] = described
        if kind.code == gdb.TYPE_CODE_STRUCT:
            for field in kind.fields():
                if field.is_base_class:
                    # A virtual base has no fixed offset: where it lies is learnt as the object is built.
                    offset = field.bitpos // 8 if getattr(field, 'bitpos', None) is not None else None
                    described['bases'].append({'class': self.name_of(field.type), 'offset': offset})
                    self.of(field.type)
                elif not hasattr(field, 'bitpos') or field.name is None:
                    continue  # a static member, or an anonymous one
                elif not field.artificial:
                    described['fields'].append({'name': self.field_name(kind, field.name), 'offset': field.bitpos // 8, 'type': field.type})
        return described


def file_statics(units, files, entries):
    """The files' globals and statics, a function's local statics named with their function:
    those of each compilation unit's blocks, and those of the blocks that the files' lines run in."""
    found = []
    seen = set()
    for block in (block for unit in units for block in (unit.global_block(), unit.static_block())):
        for symbol in block:
            if symbol.is_variable and file_of(symbol.symtab) in files and symbol.name not in seen:
                found.append((symbol.name, symbol))
                seen.add(symbol.name)
    for _, pc in entries:
        block = gdb.block_for_pc(pc)
        while block is not None and not block.is_global and not block.is_static:
            for symbol in block:
                if symbol.addr_class == gdb.SYMBOL_LOC_STATIC and symbol.is_variable:
                    owner = '::'.join(name_parts(function_block(pc).function.name))
                    name = symbol.name if owner == 'main' else f'{owner}::{symbol.name}'
                    if name not in seen:
                        seen.add(name)
                        found.append((name, symbol))
            block = block.superblock
    return found


class Recorder:
    def __init__(self, files, events, output_path, max_stops):
        self.files = files  # the program's own, by real path; a frame's 'file' is its index here
        self.own = frozenset(files)
        self.file_lines = {}
        self.events = events
        self.output_path = output_path
        self.max_stops = max_stops
        self.reads = False  # whether the program reads its standard input: then each stop says how far
        self.heap = heap_use.HeapUse(None)  # whether the run uses the heap, where the host asks
        self.kinds = Kinds()
        self.stops = 0
        self.last = None  # (line, frame identities) of the last stop written
        self.last_pc = 0
        self.objects = {}  # id -> {'address', 'class', 'size', 'live'}; a block's, its elements' 'count' too
        # The live ones alone, in the order of their making, and those that ended lately: what a stop
        # looks through, so that the objects long gone cost it nothing.
        self.live = Live()
        self.ended_lately = []
        self.layer_lists = {}  # (class, its virtual bases' offsets) -> its layers
        self.blocks = {}  # address -> size of each block that the file's new gave and delete has not given back
        self.asked = None  # the size that the file's new asks for, until operator new answers
        self.next_id = 1
        self.in_flight = False  # an exception thrown and not yet caught
        self.reached, self.reaching = {}, {}  # what each pointer held at the last stop written, and at this one
        self.places = {}  # the locals' storage at this stop, by address
        self.spans = []  # each frame's stack at this stop, and its variables' storage there
        self.statics = []
        self.static_lines = set()
        self.mappings = []
        self.previous_frames = None
        self.entry_pcs = {}  # a function's start -> the first line-table address past its prologue
        self.calls = []  # (frame id, call number) of each frame of the last stop, outermost first
        self.next_call = 0
        self.stopped_by = None  # the event that GDB's last stop reported
        self.naming = naming.Naming(self)
        self.unchanged = unchanged.Unchanged()
        self.last_values = {}  # each live object's values at the last stop written, by its id as text
        self.slices = {}  # call number -> the object of a more derived class that a copy of a base copies, or None

    def lines_of(self, file):
        """The text of one of the program's files, by its index, a string a line."""
        if file not in self.file_lines:
            with open(self.files[file], encoding='utf-8', errors='replace') as text:
                self.file_lines[file] = text.read().split('\n')
        return self.file_lines[file]

    def file_index(self, frame):
        return self.files.index(file_of(frame.find_sal().symtab))

    def emit(self, record):
        self.events.write(json.dumps(record) + '\n')
        self.events.flush()

    # The objects: a `this` that is no layer of a live object begins a new
    # one (a member is an object of its own).
    def add_object(self, object_id, known):
        self.objects[object_id] = self.live[object_id] = {**known, 'live': True}

    def ended_since(self, stop):
        """The objects that ended at `stop` or after it; those ended before every stop that may ask are let go."""
        self.ended_lately = [object_id for object_id in self.ended_lately if self.objects[object_id]['ended'] >= self.stops - 1]
        return [object_id for object_id in self.ended_lately if self.objects[object_id]['ended'] >= stop]

    def object_at(self, address, class_name):
        """The live object of which (address, class) is a layer: itself or one of its bases."""
        for known_id in self.live.containing(address):
            known = self.live[known_id]
            if any(layer == class_name and offset is not None and known['address'] + offset == address
                   for layer, offset in self.layers_of(known)):
                return known_id
        return None

    def layers(self, class_name, offset=0, placed=None):
        """(class, offset) of each layer, most derived first; a virtual base once, after the
        others, at the offset learnt for it in `placed` (None until then)."""
        found, shared = [], []
        self.gather_layers(class_name, offset, placed or {}, found, shared)
        return found + shared

    def gather_layers(self, class_name, offset, placed, found, shared):
        found.append((class_name, offset))
        for base in self.kinds.known.get(class_name, {'bases': []})['bases']:
            if base['offset'] is not None:
                self.gather_layers(base['class'], None if offset is None else offset + base['offset'], placed, found, shared)
            elif base['class'] not in (layer for layer, _ in shared):
                self.gather_layers(base['class'], placed.get(base['class']), placed, shared, shared)

    def layers_of(self, known):
        # A class is described with all its bases at once, so its layers change only as a virtual base is placed.
        key = (known['class'], tuple(sorted(known['virtual'].items())))
        if key not in self.layer_lists:
            self.layer_lists[key] = self.layers(known['class'], 0, known['virtual'])
        return self.layer_lists[key]

    def learn_virtual_base(self, address, class_name, owner_id):
        """A virtual base's constructor, called by its object's constructor: where that base lies."""
        owner = self.objects.get(owner_id)
        if owner and owner['live'] and any(layer == class_name and offset is None for layer, offset in self.layers_of(owner)):
            owner['virtual'][class_name] = address - owner['address']
            owner.pop('reading', None)
            return owner_id
        return None

    def begin_object(self, address, class_name, kind, constructed):
        object_id = self.next_id
        self.next_id += 1
        layers = [layer for layer, _ in self.layers(class_name)]
        shared = [base['class'] for layer in layers for base in self.kinds.known[layer]['bases'] if base['offset'] is None]
        told = {'type': 'object', 'id': object_id, 'class': class_name, 'layers': layers, 'virtualBases': sorted(set(shared)),
                'members': {layer: [[field['name'], str(field['type'])] for field in self.kinds.known[layer]['fields']] for layer in layers},
                'storage': self.storage_of(address), 'constructed': constructed, 'address': address,
                **({'noDestructor': True} if ends.trivially_destructible(kind) else {})}
        member = self.member_at(address, class_name)
        if member:
            told['memberOf'] = member
        self.add_object(object_id, {'address': address, 'class': class_name, 'size': kind.sizeof, 'virtual': {}, 'type': kind})
        self.emit(told)
        return object_id

    def member_at(self, address, class_name):
        """The live object, and its data member, that this address and class are."""
        for owner_id in self.live.containing(address):
            owner = self.live[owner_id]
            for layer, offset in self.layers_of(owner):
                for field in self.kinds.known.get(layer, {'fields': []})['fields'] if offset is not None else []:
                    field_class = self.kinds.name_of(field['type'])
                    if owner['address'] + offset + field['offset'] == address and field_class == class_name:
                        return {'object': owner_id, 'field': field['name']}
        return None

    def storage_of(self, address):
        if not any(start <= address < end for start, end, _ in self.mappings):
            self.read_mappings()  # the heap grows as the program runs
        for start, end, name in self.mappings:
            if start <= address < end:
                if name == '[stack]':
                    return 'stack'
                if name == '[heap]' or name == '':
                    return 'heap'
                return 'static'
        return 'heap'

    def read_mappings(self):
        self.mappings = []
        for line in gdb.execute('info proc mappings', to_string=True).splitlines():
            parts = line.split()
            if len(parts) >= 5 and parts[0].startswith('0x'):
                self.mappings.append((int(parts[0], 16), int(parts[1], 16), parts[-1] if len(parts) >= 6 else ''))

    def frame_this(self, frame):
        try:
            this = frame.read_var('this')
        except (ValueError, gdb.error):
            return None
        if this.type.strip_typedefs().code != gdb.TYPE_CODE_PTR:
            return None
        kind = this.type.target().strip_typedefs().unqualified()
        return int(this), self.kinds.of(kind)['name'], kind

    def describe_frames(self, frames):
        seen = [(frame, frame.function().name, self.frame_this(frame)) for frame in frames]
        # Objects whose destruction is over go first, so that a new object in their place is new.
        if self.previous_frames is not None:
            self.end_objects(self.previous_frames, [self.object_at(*this[:2]) for _, name, this in seen
                                                    if this is not None and role_of(name) == 'destructor'])
        described = []
        for frame, name, this in seen:
            told = {'function': name, 'file': self.file_index(frame), 'line': frame.find_sal().line}
            if frame.function().linkage_name.endswith('D0Ev'):
                told['unnamed'] = 'deleting-destructor'
            if re.match(r'^(__static_initialization_and_destruction_0|_GLOBAL__sub_I_)', name):
                told['unnamed'] = 'static-initialisation'
            if this is not None:
                address, class_name, kind = this
                object_id = self.object_at(address, class_name)
                caller_object = described[-1].get('this', {}).get('object') if described else None
                if object_id is not None and role_of(name) == 'constructor' and caller_object != object_id and not self.continues(len(described), name, object_id):
                    # A new object built where one that no destructor ended lived: its memory was given back and taken again.
                    self.end(object_id)
                    object_id = None
                if object_id is None and described and 'this' in described[-1]:
                    object_id = self.learn_virtual_base(address, class_name, described[-1]['this']['object'])
                if object_id is None:
                    # Built without a constructor of its own that ran (a
                    # trivial copy), it is seen from its first member call.
                    object_id = self.begin_object(address, class_name, kind, constructed=role_of(name) == 'constructor')
                told['this'] = {'object': object_id, 'layer': class_name}
                if role_of(name) == 'function':
                    told['virtualCall'] = called_indirectly(frame)
                    told['overriddenIn'] = self.overriders(name, class_name, object_id)
            caller = frame.older()
            if caller is not None and not in_source(caller, self.own):
                told['from'], told['entry'] = library_callers(caller, self.own)
            described.append(told)
        return described

    def overriders(self, function, class_name, object_id):
        """The layers of the object, more derived than `class_name`, that declare the same member function."""
        parts = name_parts(function)
        rest = function[len('::'.join(parts)):]  # the parameters, and const
        found = []
        for layer, _ in self.layers_of(self.objects[object_id]):
            if layer == class_name:
                break
            symbol = gdb.lookup_global_symbol(f'{layer}::{parts[-1]}')
            if symbol is not None and symbol.name == f'{layer}::{parts[-1]}{rest}':
                found.append(layer)
        return found

    def continues(self, depth, function, object_id):
        """Whether the frame at this depth is the call that the last stop had there."""
        before = self.previous_frames[depth] if self.previous_frames and depth < len(self.previous_frames) else {}
        return before.get('function') == function and before.get('this', {}).get('object') == object_id

    def end(self, object_id, unseen_reuse=False):
        """unseen_reuse: its memory is given back with no destructor run, and may hold objects
        again that the run does not see built (a vector's elements moved byte by byte)."""
        known = self.objects.get(object_id)
        if known and known['live']:
            known['live'] = False
            del self.live[object_id]
            self.unchanged.forget(object_id)
            self.ended_lately.append(object_id)
            known['unseenReuse'] = unseen_reuse
            known['ended'] = self.stops
            self.emit({'type': 'gone', 'id': object_id})

    def being_built(self, object_id):
        """Whether a constructor of the object is running at this stop."""
        return any(frame.get('this', {}).get('object') == object_id and role_of(frame['function']) == 'constructor'
                   for frame in self.previous_frames or ())

    def end_objects(self, previous, destroying):
        """An object ends once no frame of a destructor of it is left."""
        for frame in previous:
            if role_of(frame['function']) == 'destructor' and 'this' in frame and frame['this']['object'] not in destroying:
                self.end(frame['this']['object'])

    def record_stop(self, event=None):
        frames = source_frames(self.own)
        if not frames:
            return True
        innermost = frames[-1]
        if event is None and re.match(r'^(__static_initialization_and_destruction_0|_GLOBAL__sub_I_)', innermost.function().name):
            if (self.file_index(innermost), innermost.find_sal().line) not in self.static_lines:
                return True  # the compiler's own bookkeeping, on no line that declares a static object
        calls = self.call_numbers(frames)
        described = self.describe_frames(frames)
        for frame, told, call in zip(frames, described, calls):
            told['call'] = call
            if call not in self.slices:
                self.slices[call] = self.sliced_from(frame, told)
            if self.slices[call] is not None:
                told['slicedFrom'] = self.slices[call]
        self.previous_frames = described
        identity = (frames[-1].find_sal().line, tuple((f['function'], str(f.get('this'))) for f in described))
        pc = frames[-1].pc()
        if event is None and identity == self.last and pc > self.last_pc:
            self.last_pc = pc
            return True  # still the same line of the same call
        self.last = identity
        self.last_pc = pc
        self.stops += 1
        ends.end_stack_objects(self, frames)
        # Once every object of the stop is known, and only for a stop that is written: what each frame's variables reach.
        self.places = variables.places(frames, calls)
        self.spans = variables.spans(frames, calls)
        for frame, told in zip(frames, described):
            told['variables'] = variables.of_frame(frame, self, self.lines_of(told['file']), told['call'])
            early = variables.early_owners(frame, self, told['call'])
            if early:
                told['earlyOwners'] = early
        names = self.naming.names(frames, calls)  # which may find objects that no constructor built: before their values
        values = self.values()
        self.emit({
            'type': 'stop',
            'file': described[-1]['file'],
            'line': frames[-1].find_sal().line,
            'frames': described,
            'event': event,
            'inFlight': self.in_flight,
            'names': names,
            # Only what changed since the stop before: the values of objects new or changed, and the objects gone.
            'values': {object_id: now for object_id, now in values.items() if self.last_values.get(object_id) != now},
            'valuesGone': [object_id for object_id in self.last_values if object_id not in values],
            'delivered': os.path.getsize(self.output_path),
            'buffered': stdout_buffer().decode('latin-1'),
            **(input_read() if self.reads else {}),
        })
        self.reached, self.reaching = self.reaching, {}
        self.last_values = values
        if self.stops >= self.max_stops:
            self.emit({'type': 'cut', 'why': 'stops', 'stops': self.stops})
            return False
        return True

    def sliced_from(self, frame, told):
        """Where a copy or a move of an object's most derived class, as its call begins, takes its
        source from an object of a class derived from it: that object, which only its base is copied of."""
        if 'this' not in told or copy_kind(told['function']) is None:
            return None
        new = self.objects.get(told['this']['object'])
        if new is None or new['class'] != told['this']['layer']:
            return None
        arguments = [symbol for symbol in function_block(frame.pc()) if symbol.is_argument and symbol.name != 'this']
        try:
            if arguments:
                address = int(arguments[0].value(frame).referenced_value().address)
            elif self.at_entry(frame) and frame.architecture().name() in SECOND_ARGUMENT:
                address = int(frame.read_register(SECOND_ARGUMENT[frame.architecture().name()]))
            else:
                return None
        except (gdb.error, ValueError):
            return None
        source = self.object_at(address, new['class'])
        if source is None or source == told['this']['object'] or self.objects[source]['class'] == new['class']:
            return None
        return source

    def exception_object(self):
        """At a throw or a catch: the class of the exception object, which the
        runtime keeps, and the object itself where it is one of the program's."""
        try:
            value = gdb.parse_and_eval('$_exception')
            kind = value.type.strip_typedefs().unqualified()
            told = {'class': self.kinds.name_of(kind)}
            if kind.code == gdb.TYPE_CODE_STRUCT and value.address is not None:
                object_id = self.object_at(int(value.address), told['class'])
                if object_id is not None:
                    told['object'] = object_id
            return told
        except gdb.error:
            return {}  # a runtime without the probes that tell it

    def call_numbers(self, frames):
        """A number for each call, the same at every stop of it: a frame goes on with the
        last stop's call where it has the same frame id, its callers go on too, and it
        is not stopped at the first line of its function, where every call stops first."""
        numbers = []
        identities = []
        going_on = True  # a frame inside a new call is a new call too
        for depth, frame in enumerate(frames):
            identity = (str(frame), frame.function().name)
            before = self.calls[depth] if depth < len(self.calls) else None
            going_on = going_on and before is not None and before[0] == identity and not (depth == len(frames) - 1 and self.at_entry(frame))
            if going_on:
                numbers.append(before[1])
            else:
                self.next_call += 1
                numbers.append(self.next_call)
            identities.append(identity)
        self.calls = list(zip(identities, numbers))
        return numbers

    def at_entry(self, frame):
        block = function_block(frame.pc())
        return block is not None and frame.pc() == self.entry_pcs.get(block.start)

    def object_starting_at(self, address):
        for object_id in self.live.at(address):
            if not self.live[object_id].get('count'):
                return object_id
        return None

    def value_of_object(self, object_id):
        known = self.objects[object_id]
        return gdb.Value(known['address']).cast(known['type'].pointer()).dereference()

    def values(self):
        """Each live object's data members, layer by layer, as GDB reads them."""
        shown = {str(object_id): kept for object_id, kept in self.unchanged.of(
            ((object_id, known['address'], known['size'], self.read_layers(known)) for object_id, known in self.live.items()),
            self.member_kinds).items()}
        # A member may reach a block not seen before, which is read in turn.
        while any(str(object_id) not in shown for object_id in self.live):
            self.values_of_new(shown)
        return shown

    def read_layers(self, known):
        """What a stop reads of an object: a block's elements, or the layers built and where they lie."""
        if 'reading' not in known:  # until a virtual base is placed
            known['reading'] = ('block', known['class'], str(known['type'])) if known.get('count') else (known['class'], tuple(self.layers_of(known)))
        return known['reading']

    def member_kinds(self, layers):
        """The types of the members that a stop reads of an object, by what it reads (read_layers)."""
        if layers[0] == 'block':
            try:
                return [gdb.lookup_type(layers[2])]
            except gdb.error:
                return [None]
        return [field['type'] for layer, offset in layers[1] if offset is not None
                for field in self.kinds.known.get(layer, {'fields': []})['fields']]

    def values_of_new(self, shown):
        for object_id, known in list(self.live.items()):
            if str(object_id) in shown:
                continue
            if known.get('count'):
                shown[str(object_id)] = {known['class']: blocks.elements_of(self, object_id, known)}
                self.unchanged.keep(object_id, shown[str(object_id)])
                continue
            layers = {}
            for layer, offset in self.layers_of(known):
                if offset is None:
                    continue  # a virtual base not built yet
                members = {}
                for field in self.kinds.known.get(layer, {'fields': []})['fields']:
                    at = known['address'] + offset + field['offset']
                    try:
                        members[field['name']] = self.value_of(gdb.Value(at).cast(field['type'].pointer()).dereference(),
                                                               (object_id, layer, field['name']))
                    except (gdb.error, gdb.MemoryError):
                        members[field['name']] = {'unreadable': True}
                layers[layer] = members
            shown[str(object_id)] = layers
            self.unchanged.keep(object_id, layers)

    def value_of(self, value, holder=None):
        kind = value.type.strip_typedefs()
        name = str(kind.unqualified())
        if kind.code == gdb.TYPE_CODE_BOOL:
            return {'text': 'true' if bool(value) else 'false'}
        if kind.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR):
            number = int(value)
            if kind.code == gdb.TYPE_CODE_CHAR or name in ('char', 'signed char', 'unsigned char'):
                return {'text': repr(chr(number & 0xff)) if 32 <= (number & 0xff) < 127 else str(number)}
            return {'text': str(number)}
        if kind.code == gdb.TYPE_CODE_FLT:
            return {'text': repr(float(value))}
        if kind.code == gdb.TYPE_CODE_ENUM:
            return {'text': str(value)}
        if kind.code == gdb.TYPE_CODE_PTR:
            pointer = int(value)
            if pointer and kind.target().strip_typedefs().code == gdb.TYPE_CODE_INT and kind.target().sizeof == 1:
                return c_string(pointer)
            reached = variables.points(pointer, self, holder, kind.target())
            if 'pointsTo' in reached:
                return reached
            # Null, or the place of an object that is gone: said as text, and marked.
            return {'text': 'nullptr' if pointer == 0 else 'an address', **{key: reached[key] for key in ('pointer', 'was', 'reusedBy') if key in reached}}
        if kind.code == gdb.TYPE_CODE_STRUCT and STRING_TYPE.match(name):
            length = int(value['_M_string_length'])
            data = int(value['_M_dataplus']['_M_p'])
            shown = bytes(gdb.selected_inferior().read_memory(data, min(length, SHOWN_CHARACTERS)))
            return {'string': shown.decode('utf-8', 'replace'), 'cut': length > SHOWN_CHARACTERS}
        if kind.code == gdb.TYPE_CODE_STRUCT:
            if value.address is not None:
                for object_id in self.live.at(int(value.address)):
                    if self.live[object_id]['class'] == self.kinds.name_of(kind):
                        return {'object': object_id}
            return self.library_value(value, name)
        if kind.code == gdb.TYPE_CODE_ARRAY:
            element = kind.target().strip_typedefs()
            count = kind.sizeof // element.sizeof if element.sizeof else 0
            return {'items': [self.value_of(value[i]) for i in range(min(count, SHOWN_ELEMENTS))], 'cut': count > SHOWN_ELEMENTS}
        return {'text': name}

    def library_value(self, value, name):
        """A value of the library as its pretty-printer sees it: what a smart pointer or
        std::optional holds, a container's number of elements; else its type."""
        try:
            printer = gdb.default_visualizer(value)
            if printer is None or not hasattr(printer, 'children'):
                return {'text': name}
            counted = COUNTED_BY.get(type(printer).__name__)
            counted = counted and counted.search(printer.to_string() or '')
            if counted:
                return {'elements': min(int(counted[1]), SHOWN_COUNT), 'cut': int(counted[1]) > SHOWN_COUNT}
            children = list(itertools.islice(printer.children(), 2 * SHOWN_COUNT + 2))
            if children and children[0][0] in ('get()', '[contained value]'):
                told = self.value_of(naming.as_value(children[0][1]))
                count = variables.USE_COUNT.search(printer.to_string() or '')
                if count and 'pointsTo' in told and str(value.type.strip_typedefs()).startswith('std::shared_ptr<'):
                    told = {**told, 'useCount': int(count[1])}  # how many own what a shared_ptr member points to
                return told
            count = len(children) // 2 if getattr(printer, 'display_hint', lambda: None)() == 'map' else len(children)
            return {'elements': min(count, SHOWN_COUNT), 'cut': count > SHOWN_COUNT}
        except Exception:  # noqa: BLE001 - as in name_in: a printer may fail in any way on a value not yet built
            return {'text': name}


def c_string(address):
    """The text a char pointer points to, up to its NUL, as a learner reads it."""
    read = b''
    while len(read) < SHOWN_CHARACTERS:
        byte = bytes(gdb.selected_inferior().read_memory(address + len(read), 1))
        if byte == b'\0':
            return {'string': read.decode('utf-8', 'replace'), 'cut': False}
        read += byte
    return {'string': read.decode('utf-8', 'replace'), 'cut': True}


def library_callers(frame, files):
    """The functions of the standard library (or the runtime) between two frames of the source:
    the innermost, which called into the source, and the outermost, which the source called."""
    innermost = outermost = None
    while frame is not None and not in_source(frame, files):
        name = frame.name()
        if name:
            innermost = innermost or name
            outermost = name
        frame = frame.older()
    return innermost, outermost


def called_indirectly(frame):
    """Whether the call that made this frame went through a pointer, as a virtual call does."""
    caller = frame.older()
    if caller is None:
        return False
    try:
        architecture = caller.architecture()
        start = caller.find_sal().pc or caller.function().value().address
        instructions = architecture.disassemble(int(start), caller.pc() - 1)
    except (gdb.error, AttributeError, TypeError):
        return False
    call = instructions[-1]['asm'] if instructions else ''
    return re.search(r'\bcall[a-z]*\s+\*|\bblr\b|\bjalr\b|\bbctrl\b|\bbasr\b', call) is not None


def source_frames(files):
    """The frames running the program's own code, outermost first."""
    frames = []
    frame = gdb.newest_frame()
    while frame is not None:
        if frame.function() is not None and in_source(frame, files):
            frames.append(frame)
        frame = frame.older()
    return frames[::-1]


def input_read():
    """How far the program has read its standard input: the bytes taken from the file less those
    still waiting in stdin's buffer (where std::cin, in step with C's stdio, reads), and std::cin's
    state (iostate: 1 bad, 2 end of input, 4 failed)."""
    inferior = gdb.selected_inferior()
    try:
        with open(f'/proc/{inferior.pid}/fdinfo/0', encoding='ascii') as info:
            taken = int(next(line.split()[1] for line in info if line.startswith('pos:')))
        pointer = gdb.lookup_type('char').pointer()
        stream = int(gdb.parse_and_eval('*(char **) &stdin'))
        field = lambda n: int(gdb.Value(stream + n * pointer.sizeof).cast(pointer.pointer()).dereference())
        waiting = max(field(2) - field(1), 0)  # _IO_read_end less _IO_read_ptr
    except (OSError, StopIteration, ValueError, gdb.error, gdb.MemoryError):
        return {}
    return {'read': max(taken - waiting, 0), **cin_state(inferior, pointer.sizeof)}


def cin_state(inferior, word):
    """std::cin's iostate, read as libstdc++ lays it out (its type is incomplete in the program's
    debug information): its ios_base is a virtual base, at the offset that its vtable gives, and
    the state follows the vtable pointer, the precision, the width, the flags and the exceptions."""
    try:
        cin = int(gdb.parse_and_eval('(long) &std::cin'))
    except gdb.error:
        return {}  # a program that does not use std::cin
    read = lambda address, size: int.from_bytes(bytes(inferior.read_memory(address, size)), sys.byteorder, signed=True)
    try:
        base = read(read(cin, word) - 3 * word, word)
        return {'cin': read(cin + base + 3 * word + 8, 4)}
    except gdb.MemoryError:
        return {}


def stdout_buffer():
    """What the program has written into stdout's buffer and not yet handed on."""
    try:
        # glibc's FILE: an int of flags, then the read and the write
        # pointers, each a pointer wide; read so, whether or not the program
        # has FILE in its own debug information.
        pointer = gdb.lookup_type('char').pointer()
        stream = int(gdb.parse_and_eval('*(char **) &stdout'))
        field = lambda n: int(gdb.Value(stream + n * pointer.sizeof).cast(pointer.pointer()).dereference())
        base, end = field(4), field(5)
        return bytes(gdb.selected_inferior().read_memory(base, end - base)) if end > base else b''
    except (gdb.error, gdb.MemoryError):
        return b''


def compilation_units(files):
    """The symbol table of each of the files that has code: the main one of its compilation unit."""
    units = []
    for file in files:
        try:
            units.extend(sal.symtab for sal in gdb.decode_line(f"'{file}':1")[1] or () if sal.symtab is not None)
        except gdb.error:
            pass  # a header, or a file with no code
    return units


def record(program, files, events_path, output_path, errors_path, stdin_path, max_stops, wrapper=None, arguments=(), reads=True,
           heap_marker=None):
    files = [os.path.realpath(file) for file in files]
    own = frozenset(files)
    if wrapper:
        gdb.execute(f'set exec-wrapper {wrapper}')  # the program's limits and name, not GDB's
    for setting in ('breakpoint always-inserted on', 'pagination off', 'confirm off', 'suppress-cli-notifications on', 'print inferior-events off',
                    'debug-file-directory', 'debuginfod enabled off', 'disable-randomization on'):
        gdb.execute(f'set {setting}')
    gdb.execute(f'file {program}')
    with open(events_path, 'w', encoding='utf-8') as events:
        recorder = Recorder(files, events, output_path, max_stops)
        recorder.reads = reads
        threads = []
        gdb.events.new_thread.connect(threads.append)

        def stopped(event):
            recorder.stopped_by = event
        gdb.events.stop.connect(stopped)
        # Started and stopped at its first instruction, the program has its
        # addresses, where the breakpoints go.
        gdb.execute(f"starti {shlex.join(arguments)} < '{stdin_path}' > '{output_path}' 2> '{errors_path}'", to_string=True)
        main_symtab = gdb.lookup_global_symbol('main').symtab
        entries = line_tables(own)
        recorder.statics = file_statics(compilation_units(files), own, entries)
        recorder.static_lines = {(files.index(file_of(symbol.symtab)), symbol.line) for _, symbol in recorder.statics}
        starts, recorder.entry_pcs, functions = line_starts(entries)
        for pc in starts:
            gdb.Breakpoint(f'*{pc:#x}', internal=True)
        recorder.heap = heap_use.HeapUse(heap_marker)
        recorder.heap.watch_library()
        ends.watch(recorder)
        blocks.watch(recorder, functions, recorder.heap.watch_call)
        for catchpoint in ('throw', 'catch'):
            gdb.execute(f'catch {catchpoint}', to_string=True)
        # fork(), and vfork(), posix_spawn(), system() and popen(), which start their process as vfork does.
        starting_process = set()
        for catchpoint in ('fork', 'vfork'):
            gdb.execute(f'catch {catchpoint}', to_string=True)
            starting_process.add(gdb.breakpoints()[-1].number)
        recorder.emit({'type': 'start', 'debugger': f'GDB {gdb.VERSION}', 'compiler': main_symtab.producer})
        outcome = None
        while True:
            recorder.stopped_by = None
            try:
                gdb.execute('continue', to_string=True)
            except gdb.error:
                pass
            if not any(inferior.pid for inferior in gdb.inferiors()):
                outcome = {'type': 'end', 'status': exit_code()}
                break
            stopped = recorder.stopped_by
            innermost = gdb.newest_frame().name() or ''
            caught = stopped.breakpoints if isinstance(stopped, gdb.BreakpointEvent) else []
            if threads[1:] or any(breakpoint.number in starting_process for breakpoint in caught):
                outcome = {'type': 'refused', 'why': 'threads' if threads[1:] else 'fork'}
                gdb.execute('kill', to_string=True)
                break
            if isinstance(stopped, gdb.SignalEvent):
                recorder.in_flight = False
                recorder.record_stop({'signal': stopped.stop_signal})
                outcome = {'type': 'end', 'signal': stopped.stop_signal, 'status': 128 + signal_number(stopped.stop_signal)}
                by = raised.raised_by(stopped.stop_signal, lambda frame: in_source(frame, own))
                if by:
                    outcome['raisedBy'] = by
                gdb.execute('kill', to_string=True)
                break
            event = None
            if innermost == '__cxa_throw':
                recorder.in_flight = True
                event = {'exception': 'thrown', **recorder.exception_object()}
            elif innermost == '__cxa_begin_catch':
                recorder.in_flight = False
                catcher = gdb.newest_frame().older()
                # std::terminate's own handler catches too, to say what it ends the program for.
                by_program = catcher is not None and catcher.function() is not None and in_source(catcher, own)
                event = {'exception': 'caught' if by_program else 'caught-by-library', **recorder.exception_object()}
            if not recorder.record_stop(event):
                gdb.execute('kill', to_string=True)
                outcome = None
                break
        if outcome is not None:
            outcome['delivered'] = os.path.getsize(output_path)
            recorder.emit(outcome)


def exit_code():
    code = gdb.parse_and_eval('$_exitcode')
    if code.type.code != gdb.TYPE_CODE_VOID:
        return int(code)
    signal = gdb.parse_and_eval('$_exitsignal')
    return 128 + int(signal) if signal.type.code != gdb.TYPE_CODE_VOID else None


def signal_number(name):
    return int(getattr(signals, name, 0))
