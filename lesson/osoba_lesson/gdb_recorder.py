# Runs inside GDB and records a run of a -O0 -g build of one C++ file:
#   gdb -batch -nx -x gdb_recorder.py -ex 'python record(PROGRAM, SOURCE, EVENTS, OUTPUT, STDIN, MAX_STOPS)'
# It stops at every line of SOURCE about to run, wherever the call came
# from: static initialisation, main, the standard library (a container
# copying elements, a smart pointer deleting), unwinding, the exit-time
# clean-up. Each stop is written at once as one JSON line to EVENTS, so that
# a run cut short by the caller's time limit still leaves what it recorded.
# Objects are told by their address and class; the names people read are
# chosen afterwards (names.py), from what each object was called while it
# lived.
import json
import os
import re
import signal as signals
import sys

import gdb

# GDB reads this file as a script, not as a module of its package.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from functions import name_parts, role_of  # noqa: E402

STRING_TYPE = re.compile(r'^std::(__cxx11::)?basic_string<char[,>]')
UNIQUE_PTR_TYPE = re.compile(r'^std::unique_ptr<')
VECTOR_TYPE = re.compile(r'^std::vector<')
SHOWN_CHARACTERS = 200
SHOWN_ELEMENTS = 16


def in_source(frame, source):
    symtab = frame.find_sal().symtab
    return symtab is not None and os.path.realpath(symtab.fullname()) == source


def function_block(pc):
    block = gdb.block_for_pc(pc)
    while block is not None and block.function is None:
        block = block.superblock
    return block


def line_starts(source_symtab):
    """The address of every line-table entry of the file past its function's prologue."""
    starts = set()
    for entry in source_symtab.linetable():
        if entry.line <= 0:
            continue
        block = function_block(entry.pc)
        if block is not None and entry.pc != block.start:
            starts.add(entry.pc)
    return sorted(starts)


class Kinds:
    """What a class looks like, from the debug information: its size, its
    bases and its data members with their offsets, each class read once."""

    def __init__(self):
        self.known = {}

    def of(self, kind):
        kind = kind.strip_typedefs().unqualified()
        name = str(kind)
        if name in self.known:
            return self.known[name]
        described = {'name': name, 'size': kind.sizeof, 'bases': [], 'fields': []}
        self.known[name] = described
        if kind.code == gdb.TYPE_CODE_STRUCT:
            for field in kind.fields():
                if not hasattr(field, 'bitpos') or field.name is None:
                    continue  # a static member, or an anonymous one
                if field.is_base_class:
                    described['bases'].append({'class': str(field.type.strip_typedefs().unqualified()), 'offset': field.bitpos // 8})
                    self.of(field.type)
                elif not field.artificial:
                    described['fields'].append({'name': field.name, 'offset': field.bitpos // 8, 'type': field.type})
        return described


def roots_of(frames, source, statics):
    """Every variable that may hold an object, in the frames of the source
    and the file's globals and statics: (name, gdb.Value)."""
    roots = list(statics)
    for frame in frames:
        function = frame.function()
        owner = '' if function.name == 'main()' else '::'.join(name_parts(function.name)) + '::'
        block = frame.block()
        while block is not None:
            for symbol in block:
                reference = symbol.type is not None and symbol.type.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)
                if symbol.is_argument and (reference or role_of(function.name) != 'function'):
                    continue  # another name for an object its caller has, or what a copy is made from
                if (symbol.is_variable or symbol.is_argument) and symbol.name != 'this' and symbol.addr_class != gdb.SYMBOL_LOC_STATIC:
                    try:
                        roots.append((owner + symbol.name, symbol.value(frame)))
                    except gdb.error:
                        pass  # optimised out, or not yet in reach
            if block.function is not None:
                break
            block = block.superblock
    return roots


def file_statics(source_symtab, source):
    """The file's globals and statics, a function's local statics named with their function."""
    found = []
    seen = set()
    for block in (source_symtab.global_block(), source_symtab.static_block()):
        for symbol in block:
            if symbol.is_variable and symbol.symtab is not None and os.path.realpath(symbol.symtab.fullname()) == source:
                found.append((symbol.name, symbol))
                seen.add(symbol.name)
    for entry in source_symtab.linetable():
        block = gdb.block_for_pc(entry.pc)
        while block is not None and not block.is_global and not block.is_static:
            for symbol in block:
                if symbol.addr_class == gdb.SYMBOL_LOC_STATIC and symbol.is_variable:
                    owner = '::'.join(name_parts(function_block(entry.pc).function.name))
                    name = symbol.name if owner == 'main' else f'{owner}::{symbol.name}'
                    if name not in seen:
                        seen.add(name)
                        found.append((name, symbol))
            block = block.superblock
    return found


class Recorder:
    def __init__(self, source, events, output_path, max_stops):
        self.source = source
        self.events = events
        self.output_path = output_path
        self.max_stops = max_stops
        self.kinds = Kinds()
        self.stops = 0
        self.last = None  # (line, frame identities) of the last stop written
        self.last_pc = 0
        self.objects = {}  # id -> {'address', 'class', 'size', 'live'}
        self.next_id = 1
        self.in_flight = False  # an exception thrown and not yet caught
        self.statics = []
        self.static_lines = set()
        self.mappings = []
        self.previous_frames = None
        self.stopped_by = None  # the event that GDB's last stop reported

    def emit(self, record):
        self.events.write(json.dumps(record) + '\n')
        self.events.flush()

    # The objects: a `this` that is no layer of a live object begins a new
    # one (a member is an object of its own).
    def object_at(self, address, class_name):
        """The live object of which (address, class) is a layer: itself or one of its bases."""
        for known_id, known in self.objects.items():
            if known['live'] and known['address'] <= address < known['address'] + known['size']:
                if any(layer == class_name and known['address'] + offset == address
                       for layer, offset in self.layers(known['class'], 0)):
                    return known_id
        return None

    def layers(self, class_name, offset):
        described = self.kinds.known.get(class_name)
        found = [(class_name, offset)]
        if described:
            for base in described['bases']:
                found.extend(self.layers(base['class'], offset + base['offset']))
        return found

    def begin_object(self, address, class_name, kind, constructed):
        object_id = self.next_id
        self.next_id += 1
        layers = [layer for layer, _ in self.layers(class_name, 0)]
        told = {'type': 'object', 'id': object_id, 'class': class_name, 'layers': layers,
                'members': {layer: [[field['name'], str(field['type'])] for field in self.kinds.known[layer]['fields']] for layer in layers},
                'storage': self.storage_of(address), 'constructed': constructed, 'address': address}
        member = self.member_at(address, class_name)
        if member:
            told['memberOf'] = member
        self.objects[object_id] = {'address': address, 'class': class_name, 'size': kind.sizeof, 'live': True}
        self.emit(told)
        return object_id

    def member_at(self, address, class_name):
        """The live object, and its data member, that this address and class are."""
        for owner_id, owner in self.objects.items():
            if not owner['live'] or not owner['address'] <= address < owner['address'] + owner['size']:
                continue
            for layer, offset in self.layers(owner['class'], 0):
                for field in self.kinds.known.get(layer, {'fields': []})['fields']:
                    field_class = str(field['type'].strip_typedefs().unqualified())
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
        kind = this.type.target().strip_typedefs().unqualified()
        self.kinds.of(kind)
        return int(this), str(kind), kind

    def describe_frames(self, frames):
        described = []
        for frame in frames:
            told = {'function': frame.function().name, 'line': frame.find_sal().line, 'declared': frame.function().line}
            if frame.function().linkage_name.endswith('D0Ev'):
                told['unnamed'] = 'deleting-destructor'
            if re.match(r'^(__static_initialization_and_destruction_0|_GLOBAL__sub_I_)', told['function']):
                told['unnamed'] = 'static-initialisation'
            this = self.frame_this(frame) if role_of(told['function']) != 'function' else None
            if this is not None:
                address, class_name, kind = this
                object_id = self.object_at(address, class_name)
                if object_id is None:
                    # Built without a constructor of its own that ran (a
                    # trivial copy), it is seen from its first member call.
                    object_id = self.begin_object(address, class_name, kind, constructed=role_of(told['function']) == 'constructor')
                told['this'] = {'object': object_id, 'layer': class_name}
            caller = frame.older()
            if caller is not None and not in_source(caller, self.source):
                told['from'] = library_caller(caller, self.source)
            described.append(told)
        return described

    def end_objects(self, previous, frames):
        """An object ends once no frame of a destructor of it is left."""
        present = {f['this']['object'] for f in frames if 'this' in f}
        for frame in previous:
            if role_of(frame['function']) != 'destructor' or 'this' not in frame:
                continue
            known = self.objects.get(frame['this']['object'])
            if frame['this']['object'] not in present and known and known['live']:
                known['live'] = False
                self.emit({'type': 'gone', 'id': frame['this']['object']})

    def record_stop(self, event=None):
        frames = source_frames(self.source)
        if not frames:
            return True
        innermost = frames[-1]
        if event is None and re.match(r'^(__static_initialization_and_destruction_0|_GLOBAL__sub_I_)', innermost.function().name):
            if innermost.find_sal().line not in self.static_lines:
                return True  # the compiler's own bookkeeping, on no line that declares a static object
        described = self.describe_frames(frames)
        if self.previous_frames is not None:
            self.end_objects(self.previous_frames, described)
        self.previous_frames = described
        identity = (frames[-1].find_sal().line, tuple((f['function'], str(f.get('this'))) for f in described))
        pc = frames[-1].pc()
        if event is None and identity == self.last and pc > self.last_pc:
            self.last_pc = pc
            return True  # still the same line of the same call
        self.last = identity
        self.last_pc = pc
        self.stops += 1
        self.emit({
            'type': 'stop',
            'line': frames[-1].find_sal().line,
            'frames': described,
            'event': event,
            'inFlight': self.in_flight,
            'names': self.names(frames),
            'values': self.values(),
            'delivered': os.path.getsize(self.output_path),
            'buffered': stdout_buffer().decode('latin-1'),
        })
        if self.stops >= self.max_stops:
            self.emit({'type': 'cut', 'why': 'stops', 'stops': self.stops})
            return False
        return True

    def names(self, frames):
        """What each live object is called at this stop, by the variables that hold it."""
        found = []
        for name, value in roots_of(frames, self.source, self.static_values()):
            self.name_in(name, value, found, 0)
        return found

    def static_values(self):
        values = []
        for name, symbol in self.statics:
            try:
                values.append((name, symbol.value()))
            except gdb.error:
                pass
        return values

    def name_in(self, name, value, found, depth):
        if depth > 3:
            return
        kind = value.type.strip_typedefs()
        try:
            if kind.code == gdb.TYPE_CODE_STRUCT:
                type_name = str(kind.unqualified())
                if UNIQUE_PTR_TYPE.match(type_name):
                    pointer = unique_ptr_target(value)
                    if pointer:
                        self.name_object(f'*{name}', pointer, found, 'owner')
                    return
                if VECTOR_TYPE.match(type_name):
                    start, count, element = vector_elements(value)
                    for i in range(min(count, 64)):
                        self.name_object(f'{name}[{i}]', start + i * element.sizeof, found, 'element')
                    return
                if value.address is not None:
                    self.name_object(name, int(value.address), found, 'variable')
            elif kind.code == gdb.TYPE_CODE_ARRAY and value.address is not None:
                element = kind.target().strip_typedefs()
                if element.code == gdb.TYPE_CODE_STRUCT and element.sizeof:
                    count = kind.sizeof // element.sizeof
                    for i in range(min(count, 64)):
                        self.name_object(f'{name}[{i}]', int(value.address) + i * element.sizeof, found, 'element')
            elif kind.code == gdb.TYPE_CODE_PTR and kind.target().strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                pointer = int(value)
                size = kind.target().strip_typedefs().sizeof
                # The elements of a new[]'s array, or the one object of a new.
                count = 0
                while size and count < 64 and any(o['live'] and o['address'] == pointer + count * size for o in self.objects.values()):
                    count += 1
                if count == 1:
                    self.name_object(f'*{name}', pointer, found, 'pointer', {'name': name, 'to': str(kind.target().strip_typedefs().unqualified())})
                for i in range(count if count > 1 else 0):
                    self.name_object(f'{name}[{i}]', pointer + i * size, found, 'pointer')
            elif kind.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) and kind.target().strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                self.name_object(name, int(value.referenced_value().address), found, 'reference')
        except (gdb.error, gdb.MemoryError):
            pass

    def name_object(self, name, address, found, how, pointer=None):
        for object_id, known in self.objects.items():
            if known['live'] and known['address'] == address:
                found.append({'object': object_id, 'name': name, 'how': how, **({'pointer': pointer} if pointer else {})})
                self.name_members(name, object_id, known['class'], address, found)
                return

    def name_members(self, name, owner_id, class_name, address, found):
        """A member sub-object that lives as an object of its own is called owner.member."""
        for layer, offset in self.layers(class_name, 0):
            for field in self.kinds.known.get(layer, {'fields': []})['fields']:
                at = address + offset + field['offset']
                for object_id, known in self.objects.items():
                    if object_id != owner_id and known['live'] and known['address'] == at and known['class'] == str(field['type'].strip_typedefs().unqualified()):
                        member = f'{name}.{field["name"]}'
                        found.append({'object': object_id, 'name': member, 'how': 'member'})
                        self.name_members(member, object_id, known['class'], at, found)

    def values(self):
        """Each live object's data members, layer by layer, as GDB reads them."""
        shown = {}
        for object_id, known in self.objects.items():
            if not known['live']:
                continue
            layers = {}
            for layer, offset in self.layers(known['class'], 0):
                members = {}
                for field in self.kinds.known.get(layer, {'fields': []})['fields']:
                    at = known['address'] + offset + field['offset']
                    try:
                        members[field['name']] = self.value_of(gdb.Value(at).cast(field['type'].pointer()).dereference())
                    except (gdb.error, gdb.MemoryError):
                        members[field['name']] = {'unreadable': True}
                layers[layer] = members
            shown[str(object_id)] = layers
        return shown

    def value_of(self, value):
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
            if pointer == 0:
                return {'text': 'nullptr'}
            if kind.target().strip_typedefs().code == gdb.TYPE_CODE_INT and kind.target().sizeof == 1:
                return c_string(pointer)
            for object_id, known in self.objects.items():
                if known['live'] and known['address'] == pointer:
                    return {'pointsTo': object_id}
            return {'text': 'an address'}
        if kind.code == gdb.TYPE_CODE_STRUCT and STRING_TYPE.match(name):
            length = int(value['_M_string_length'])
            data = int(value['_M_dataplus']['_M_p'])
            shown = bytes(gdb.selected_inferior().read_memory(data, min(length, SHOWN_CHARACTERS)))
            return {'string': shown.decode('utf-8', 'replace'), 'cut': length > SHOWN_CHARACTERS}
        if kind.code == gdb.TYPE_CODE_STRUCT:
            if value.address is not None:
                for object_id, known in self.objects.items():
                    if known['live'] and known['address'] == int(value.address) and known['class'] == name:
                        return {'object': object_id}
            return {'text': name}
        if kind.code == gdb.TYPE_CODE_ARRAY:
            element = kind.target().strip_typedefs()
            count = kind.sizeof // element.sizeof if element.sizeof else 0
            return {'items': [self.value_of(value[i]) for i in range(min(count, SHOWN_ELEMENTS))], 'cut': count > SHOWN_ELEMENTS}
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


def library_caller(frame, source):
    """The function of the standard library (or the runtime) that called into the source."""
    while frame is not None and not in_source(frame, source):
        name = frame.name()
        if name:
            return name
        frame = frame.older()
    return None


def source_frames(source):
    """The frames running the source's code, outermost first."""
    frames = []
    frame = gdb.newest_frame()
    while frame is not None:
        if frame.function() is not None and in_source(frame, source):
            frames.append(frame)
        frame = frame.older()
    return frames[::-1]


def unique_ptr_target(value):
    """The pointer that libstdc++ keeps as the first element of a tuple, a few bases down."""
    def search(held, depth):
        for field in held.type.strip_typedefs().fields():
            if not hasattr(field, 'bitpos'):
                continue
            if field.name == '_M_head_impl' and field.type.strip_typedefs().code == gdb.TYPE_CODE_PTR:
                return int(held[field])
            if depth < 8 and field.type.strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                found = search(held[field], depth + 1)
                if found is not None:
                    return found
        return None
    return search(value, 0)


def vector_elements(value):
    implementation = value['_M_impl']
    start = implementation['_M_start']
    finish = implementation['_M_finish']
    element = start.type.strip_typedefs().target().strip_typedefs()
    count = (int(finish) - int(start)) // element.sizeof if element.sizeof else 0
    return int(start), count, element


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


def record(program, source, events_path, output_path, stdin_path, max_stops, wrapper=None):
    source = os.path.realpath(source)
    if wrapper:
        gdb.execute(f'set exec-wrapper {wrapper}')  # the program's limits, not GDB's
    for setting in ('pagination off', 'confirm off', 'suppress-cli-notifications on', 'print inferior-events off',
                    'debug-file-directory', 'debuginfod enabled off', 'disable-randomization on'):
        gdb.execute(f'set {setting}')
    gdb.execute(f'file {program}')
    with open(events_path, 'w', encoding='utf-8') as events:
        recorder = Recorder(source, events, output_path, max_stops)
        threads = []
        gdb.events.new_thread.connect(threads.append)

        def stopped(event):
            recorder.stopped_by = event
        gdb.events.stop.connect(stopped)
        # Started and stopped at its first instruction, the program has its
        # addresses, where the breakpoints go.
        gdb.execute(f"starti < '{stdin_path}' > '{output_path}'", to_string=True)
        source_symtab = gdb.lookup_global_symbol('main').symtab
        recorder.statics = file_statics(source_symtab, source)
        recorder.static_lines = {symbol.line for _, symbol in recorder.statics}
        for pc in line_starts(source_symtab):
            gdb.Breakpoint(f'*{pc:#x}', internal=True)
        for catchpoint in ('throw', 'catch', 'fork', 'vfork'):
            gdb.execute(f'catch {catchpoint}', to_string=True)
        recorder.emit({'type': 'start', 'debugger': f'GDB {gdb.VERSION}', 'compiler': source_symtab.producer})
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
            if threads[1:] or re.search(r'fork', innermost, re.IGNORECASE):  # _Fork, arch_fork, vfork
                outcome = {'type': 'refused', 'why': 'threads' if threads[1:] else 'fork'}
                gdb.execute('kill', to_string=True)
                break
            if isinstance(stopped, gdb.SignalEvent):
                recorder.in_flight = False
                recorder.record_stop({'signal': stopped.stop_signal})
                outcome = {'type': 'end', 'signal': stopped.stop_signal, 'status': 128 + signal_number(stopped.stop_signal)}
                gdb.execute('kill', to_string=True)
                break
            event = None
            if innermost == '__cxa_throw':
                recorder.in_flight = True
                event = {'exception': 'thrown'}
            elif innermost == '__cxa_begin_catch':
                recorder.in_flight = False
                event = {'exception': 'caught'}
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
