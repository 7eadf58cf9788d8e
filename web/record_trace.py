# Records a run of osoba as GDB's `step` sees it, for the page to step
# through. GDB runs it on a -O0 -g build:
#   gdb -batch -nx -x record_trace.py -ex 'python record(PROGRAM, SOURCE, TRACE, OUTPUT)'
# Each stop at the start of a line of SOURCE becomes one record, identical
# consecutive ones merged; code outside SOURCE (the standard library) is
# stepped over, as `skip` would. The program's standard output goes to the
# file OUTPUT, so that what has reached it can be told apart from what still
# waits in the stream's buffer.
import json
import os

import gdb


def running():
    return any(inferior.pid for inferior in gdb.inferiors())


def in_source(frame, source):
    symtab = frame.find_sal().symtab
    return symtab is not None and os.path.realpath(symtab.fullname()) == source


def step_to_a_line(source):
    """Steps on until another line of the source is about to run; False once the program has ended."""
    start = gdb.newest_frame()
    start.select()  # `step` goes from the selected frame, which describe() moved
    start_line = start.find_sal().line
    gdb.execute('step', to_string=True)
    while running():
        frame = gdb.newest_frame()
        if not in_source(frame, source):
            gdb.execute('finish', to_string=True)
        elif frame.pc() != frame.find_sal().pc or (frame == start and frame.find_sal().line == start_line):
            # Back from a call, in the middle of a line or at another part of
            # the line it left: `step` goes on as it would over a skipped call.
            gdb.execute('step', to_string=True)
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


def describe(frame, a):
    record = {'function': frame.name(), 'line': frame.find_sal().line}
    if frame.name() != 'main':
        # Every layer of a starts where a does, so the class of `this` tells
        # which layer a constructor or destructor is working on.
        frame.select()
        this = gdb.parse_and_eval('this')
        record['this'] = {
            'layer': str(this.type.target().unqualified()),
            'offset': int(this) - int(a.address),
        }
    return record


def record(program, source, trace_path, output_path):
    source = os.path.realpath(source)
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

    stops = []
    # idOsoby holds a value from the stop after Osoba() is entered (its
    # initialiser has run by then) until ~Osoba() has returned.
    osoba_entered = False
    osoba_destroyed = False
    while True:
        frames = frames_in(source)
        functions = [frame.name() for frame in frames]
        if stops and 'Osoba::~Osoba' in [f['function'] for f in stops[-1]['frames']]:
            osoba_destroyed = osoba_destroyed or 'Osoba::~Osoba' not in functions
        try:
            a = frames[0].read_var('a')
        except ValueError:  # out of its scope
            a = None
        with open(output_path, 'rb') as output:
            delivered = output.read()
        stop = {
            'line': frames[-1].find_sal().line,
            'frames': [describe(frame, a) for frame in frames],
            'idOsoby': int(a['idOsoby']) if a is not None and osoba_entered and not osoba_destroyed else None,
            'written': (delivered + stdout_buffer()).decode('ascii'),
            'delivered': len(delivered),
        }
        if not stops or stops[-1] != stop:
            stops.append(stop)
        osoba_entered = osoba_entered or functions[-1] == 'Osoba::Osoba'
        if not step_to_a_line(source):
            break

    with open(output_path, 'rb') as output:
        final_output = output.read().decode('ascii')
    with open(trace_path, 'w', encoding='utf-8') as trace:
        json.dump({
            'recordedBy': f'GDB {gdb.VERSION}',
            'compiler': compiler,
            'output': final_output,
            'status': int(gdb.parse_and_eval('$_exitcode')),
            'stops': stops,
        }, trace, indent=1)
        trace.write('\n')
