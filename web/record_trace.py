# Records a run of a -O0 -g build as GDB's `step` sees it, for the page to
# step through:
#   gdb -batch -nx -x record_trace.py -ex 'python record(PROGRAM, SOURCE, TRACE, OUTPUT)'
# Each stop at the start of a line of SOURCE becomes one record, identical
# consecutive ones merged; code outside SOURCE (the standard library) is
# stepped over, as `skip` would. Every `this` is told as the object of main
# it belongs to (a local, or `*p` for what a pointer p points to) and the
# layer of it that the frame works on. The program's standard output goes to
# the file OUTPUT, so that what has reached it can be told apart from what
# still waits in the stream's buffer.
import json
import os
import re

import gdb


def running():
    return any(inferior.pid for inferior in gdb.inferiors())


def in_source(frame, source):
    symtab = frame.find_sal().symtab
    return symtab is not None and os.path.realpath(symtab.fullname()) == source


def function_block(frame):
    block = frame.block()
    while block.function is None:
        block = block.superblock
    return block


def next_statement(frame):
    """Where the next line-table entry of the frame's function begins, if one does."""
    block = function_block(frame)
    starts = [entry.pc for entry in frame.find_sal().symtab.linetable()
              if entry.line > 0 and frame.pc() < entry.pc < block.end and entry.pc >= block.start]
    return min(starts, default=None)


def step(source, also_at=None):
    """GDB's `step`, but one that also stops on the way back into a caller in
    the source, and at `also_at` if given.

    Where a base constructor returns into the middle of the caller's
    line-table entry (the rest of it stores the vtable pointer), `step` runs
    on to the caller's next line and the body of the derived constructor
    gets no stop; a breakpoint at the return address, and then one at the
    next entry, keep it.
    """
    frame = gdb.newest_frame()
    caller = frame.older()
    stops = []
    if caller is not None and in_source(frame, source) and in_source(caller, source):
        stops.append(caller.pc())
    if also_at is not None:
        stops.append(also_at)
    breakpoints = [gdb.Breakpoint(f'*{pc:#x}', internal=True, temporary=True) for pc in stops]
    gdb.execute('step', to_string=True)
    for breakpoint in breakpoints:
        if breakpoint.is_valid():
            breakpoint.delete()


def step_to_a_line(source):
    """Steps on until another line of the source is about to run; False once the program has ended."""
    start = gdb.newest_frame()
    start.select()  # `step` goes from the selected frame, which describing a stop moved
    start_line = start.find_sal().line
    step(source)
    while running():
        frame = gdb.newest_frame()
        if not in_source(frame, source):
            gdb.execute('finish', to_string=True)
        elif frame.pc() != frame.find_sal().pc:
            # Back from a call, in the middle of a line-table entry: on
            # into whatever the rest of it calls, or to the start of the
            # next entry, where `step` would stop.
            step(source, also_at=next_statement(frame))
        elif frame == start and frame.find_sal().line == start_line:
            step(source)
        else:
            return True
    return False


def frames_in(source):
    """The frames running the source's code, main first."""
    frames = []
    frame = gdb.newest_frame()
    while frame is not None:
        if in_source(frame, source):
            frames.append(frame)
        frame = frame.older()
    return frames[::-1]


def stdout_buffer():
    """What the program has written into stdout's buffer and not yet handed on."""
    stream = gdb.parse_and_eval('stdout').dereference()
    base = int(stream['_IO_write_base'])
    waiting = int(stream['_IO_write_ptr']) - base
    return bytes(gdb.selected_inferior().read_memory(base, waiting)) if waiting else b''


def producer():
    """The compiler and its options, as the debug information names them."""
    for line in gdb.execute('info source', to_string=True).splitlines():
        if line.startswith('Producer is '):
            return line[len('Producer is '):].rstrip('.')
    return None


def layers_of(class_name):
    """The class and its bases, most derived first."""
    layers = [class_name]
    while True:
        bases = [field.type for field in gdb.lookup_type(layers[-1]).fields() if field.is_base_class]
        if not bases:
            return layers
        layers.append(str(bases[0].unqualified()))


def role_of(frame):
    name = frame.name().split('::')
    if len(name) < 2 or name[-1].lstrip('~') != name[-2]:
        return 'function'
    return 'destructor' if name[-1].startswith('~') else 'constructor'


class Locals:
    """main's objects: its class-type locals by address, and what its pointers have pointed to."""

    def __init__(self):
        self.objects = {}  # name -> {'storage', 'address', 'line', and for a pointer 'pointer'}

    def look(self, main):
        block = main.block()
        while True:
            for symbol in block:
                if not symbol.is_variable:
                    continue
                kind = symbol.type.strip_typedefs()
                if kind.code == gdb.TYPE_CODE_STRUCT:
                    self.objects.setdefault(symbol.name, {
                        'storage': 'stack', 'line': symbol.line,
                        'address': int(symbol.value(main).address)})
                elif kind.code == gdb.TYPE_CODE_PTR and kind.target().strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                    # A pointer holds its object's address once its declaration has run.
                    if main.find_sal().line > symbol.line:
                        self.objects.setdefault(f'*{symbol.name}', {
                            'storage': 'heap', 'line': symbol.line,
                            'pointer': {'name': symbol.name, 'to': str(kind.target().unqualified())},
                            'address': int(symbol.value(main))})
            if block.function is not None:
                return
            block = block.superblock

    def name_of(self, address):
        return next((name for name, known in self.objects.items() if known['address'] == address), None)


def called_by(frames, depth, source_lines):
    """What made the frame at `depth` run, told from its caller and the caller's line."""
    frame, caller = frames[depth], frames[depth - 1]
    role = role_of(frame)
    caller_text = source_lines[caller.find_sal().line - 1]
    layer = frame.name().split('::')[-2]
    if role_of(caller) == 'function':
        if role == 'constructor':
            return 'new' if re.search(r'\bnew\b', caller_text) else 'declaration'
        return 'delete' if re.search(r'\bdelete\b', caller_text) else 'scope-end'
    if role == 'constructor':
        named = re.search(r'\)\s*:[^{]*\b' + re.escape(layer) + r'\s*\(', caller_text)
        return 'initialiser-list' if named else 'base-constructor'
    if is_deleting(caller):
        return 'deleting-destructor'
    return 'base-destructor'


def is_deleting(frame):
    # The Itanium C++ ABI names the destructor that also frees the memory D0.
    return frame.function().linkage_name.endswith('D0Ev')


def record(program, source, trace_path, output_path):
    source = os.path.realpath(source)
    with open(source, encoding='utf-8') as text:
        source_lines = text.read().split('\n')
    gdb.execute('set pagination off')
    gdb.execute('set confirm off')
    gdb.execute('set suppress-cli-notifications on')
    gdb.execute('set print inferior-events off')
    # The standard library is stepped over, whether or not its debug
    # information is installed.
    gdb.execute('set debug-file-directory')
    gdb.execute('set debuginfod enabled off')
    gdb.execute(f'file {program}')
    gdb.execute('break main', to_string=True)
    gdb.execute(f'run > {output_path}', to_string=True)
    compiler = producer()

    main_locals = Locals()
    stops = []
    # An object's idOsoby holds a value from the stop after an Osoba
    # constructor is entered for it (its initialiser has run by then) until
    # its ~Osoba() has returned. Keyed by the object's address.
    osoba_entered = set()
    osoba_destroyed = set()
    classes = {}  # address -> the class whose constructor main called
    while True:
        frames = frames_in(source)
        main_locals.look(frames[0])
        if stops:
            for frame in stops[-1]['frames']:
                if frame['function'] == 'Osoba::~Osoba()' and not any(
                        f.name() == 'Osoba::~Osoba' and int(f.read_var('this')) == frame['address'] for f in frames):
                    osoba_destroyed.add(frame['address'])
        described = []
        for depth, frame in enumerate(frames):
            told = {'function': frame.function().name, 'line': frame.find_sal().line}
            if depth > 0 and role_of(frame) != 'function':
                this = frame.read_var('this')
                told['address'] = int(this)
                told['layer'] = str(this.type.target().unqualified())
                told['calledBy'] = called_by(frames, depth, source_lines)
                if is_deleting(frame):
                    told['unnamed'] = 'deleting-destructor'
                if depth == 1 and role_of(frame) == 'constructor':
                    classes.setdefault(int(this), told['layer'])
            described.append(told)
        live = osoba_entered - osoba_destroyed
        with open(output_path, 'rb') as output:
            delivered = output.read()
        stop = {
            'line': frames[-1].find_sal().line,
            'frames': described,
            'idOsoby': {address: int(gdb.parse_and_eval(f'((Osoba *) {address})->idOsoby')) for address in live},
            'written': (delivered + stdout_buffer()).decode('ascii'),
            'delivered': len(delivered),
        }
        if not stops or stops[-1] != stop:
            stops.append(stop)
        if frames[-1].name() == 'Osoba::Osoba':
            osoba_entered.add(int(frames[-1].read_var('this')))
        if not step_to_a_line(source):
            break

    with open(output_path, 'rb') as output:
        final_output = output.read().decode('ascii')
    objects = objects_of(main_locals, classes)
    name_of = main_locals.name_of
    for index, stop in enumerate(stops):
        for frame in stop['frames']:
            if 'address' in frame:
                frame['this'] = {'object': name_of(frame.pop('address')), 'layer': frame.pop('layer')}
        # By name: the addresses, and so their order, change with the folder the program runs from.
        stop['idOsoby'] = dict(sorted((name_of(address), value) for address, value in stop['idOsoby'].items()))
        stop['freed'] = freed_at(index, stops, objects, source_lines)
    with open(trace_path, 'w', encoding='utf-8') as trace:
        json.dump({
            'recordedBy': f'GDB {gdb.VERSION}',
            'compiler': compiler,
            'output': final_output,
            'status': int(gdb.parse_and_eval('$_exitcode')),
            'objects': objects,
            'stops': stops,
        }, trace, indent=1)
        trace.write('\n')


def objects_of(main_locals, classes):
    """main's objects in the order of their declarations, each with its layers."""
    objects = []
    for name, known in sorted(main_locals.objects.items(), key=lambda item: item[1]['line']):
        if known['address'] not in classes:
            continue  # a pointer that never pointed at an object the run built
        described = {'name': name, 'storage': known['storage'], 'layers': layers_of(classes[known['address']])}
        if 'pointer' in known:
            described['pointer'] = known['pointer']
        objects.append(described)
    return objects


def freed_at(index, stops, objects, source_lines):
    """The heap objects whose `delete` has returned by stop `index`."""
    freed = []
    stop = stops[index]
    for heap in (o for o in objects if o['storage'] == 'heap'):
        deleting = re.compile(r'\bdelete\s+' + re.escape(heap['pointer']['name']) + r'\b')
        deleted = any(deleting.search(source_lines[earlier['frames'][0]['line'] - 1]) for earlier in stops[:index])
        here = deleting.search(source_lines[stop['frames'][0]['line'] - 1])
        if deleted and not here:
            freed.append(heap['name'])
    return freed
