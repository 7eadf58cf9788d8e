# Records a run of one C++ file: builds it, runs it under GDB with the
# recorder inside (the package recorder/) within a limit of stops and of time, and
# puts what GDB wrote together as the trace the page steps through: each
# stop's line and frames, each frame's object by name and why it was
# called, each object's data members, and what the program has written and
# delivered.
import functools
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from . import compile as compiling, launch, sandbox, sanitizer, source_facts
from .claims import claims_of
from .functions import copy_kind, name_parts, role_of as role
from .mistakes import mistakes_of
from .names import choose
from .recorder import gdb_commands

LAUNCH = Path(launch.__file__)
OUTPUT_LIMIT = 256 * 1024
ERRORS_READ = 64 * 1024  # of the program's standard error, for what the C library said as it aborted
WITNESS_GRACE = 2.0  # seconds past the recording that the sanitizer's run may take, at least


class CompileError(Exception):
    def __init__(self, diagnostics):
        super().__init__(diagnostics)
        self.diagnostics = diagnostics


class Cancelled(Exception):
    """A newer recording ended this one."""


class Refused(Exception):
    """The program does what the recording cannot follow: a second thread, a fork."""


# Where a run that does not end is cut: a loop of thousands of turns is seen to its end, and a stop costs
# about a millisecond, so that the run is cut within the served pages' 30 seconds.
DEFAULT_MAX_STOPS = 20000


def say_further(end, by='command'):
    """Where a run was cut short, which option records further (twice the limit that cut it), and
    who is given it: the command (`command`), or the local server started again (`serve`)."""
    if end.get('cut') == 'stops':
        end['further'] = f'--max-stops {2 * end["stops"]}'
    elif end.get('cut') == 'time':
        end['further'] = f'--time-limit {2 * end["seconds"]:g}'
    else:
        return
    if by != 'command':
        end['furtherBy'] = by


class RecordingFailed(RuntimeError):
    """GDB, or the recorder inside it, ended before the program did."""


def record(sources, stdin=None, max_stops=DEFAULT_MAX_STOPS, time_limit=60.0, on_stop=None, limits=None, cancel=None, arguments=(),
           program_name=None, include=(), spare_core=None):
    """The trace of a run of the program of `sources` (a path, or a list of them, compiled
    and linked together), as a dict. Its 'files' are the sources' real paths, then those of
    the headers of the program's own that they include; each frame's 'file' indexes them.
    Under `limits` (sandbox.Limits) g++ and the program are held to them, and the trace's
    end names the limit that ended the run; `cancel`, an Event, ends it early with Cancelled.
    The program is given `arguments`, and its argv[0] is ./ and `program_name`, by default its main file's stem.
    `include` are folders where its `#include "…"` looks after its own (for a text put in a folder of its own).
    `spare_core` says, where many recordings share the machine, whether a core is free as this
    one starts: then the source's syntax tree is parsed beside the build, and the sanitizer's build
    begins at once, before the run is seen to need it; else neither, and the page says only what
    holds without the tree. Judged alone (None), the tree is always parsed, and the sanitizer's
    build begins at once where this process may run on more than one core."""
    sources = [os.path.realpath(source) for source in ([sources] if isinstance(sources, str) else sources)]
    for source in sources:
        if not os.path.isfile(source):
            raise compiling.Missing(f'{source}: no such file')
    with tempfile.TemporaryDirectory(prefix='osoba-lesson-') as work, sandbox.run_group(limits) as grouped:
        def confined(command):
            return grouped + sandbox.confined(command, work) if limits else command
        program = os.path.join(work, 'program')
        empty = os.path.join(work, 'stdin')
        Path(empty).write_bytes(b'')
        started = time.monotonic()
        over = threading.Event()  # the witness and the parse end with the recording, whatever ends it

        def ended():
            return over.is_set() or bool(cancel and cancel.is_set())
        # What the source writes, from its syntax tree, parsed under the build's bounds: beside the build where there are
        # cores for it and the sanitizer's build as well, else beside GDB's run, so that the build is not held back.
        compile_limits = limits.prlimit(processes=False) if limits else []
        facts = source_facts.Parse(spare_core is not False, sources, include, lambda command: confined(compile_limits + command),
                                   limits.wall_seconds if limits else 60, ended)
        if sandbox.cores() > 2:
            facts.start()
        heap_marker = os.path.join(work, 'heap')  # written by the recorder as the run first uses the heap
        witness = sanitizer.Witness(sources, work, confined, limits, stdin or empty, ended, time_limit, arguments, include,
                                    needed=lambda: os.path.exists(heap_marker), speculate=sandbox.cores() > 1 if spare_core is None else spare_core)
        try:
            argv = [f'./{program_name or Path(sources[0]).stem}', *arguments]
            trace, built = recorded(sources, work, program, empty, confined, stdin, max_stops, time_limit, on_stop, limits, cancel, argv,
                                    include, heap_marker, facts)
            trace['warnings'] = [told for told in compiling.diagnostics(built.diagnostics, trace['files']) if told['severity'] == 'warning']
            if trace['end'].get('cut') or trace['end'].get('limit'):
                # A run cut short, or ended by a limit that the sanitizer's run meets too: that run is not waited for.
                over.set()
            # On an idle machine it is over about when the recording is; it is waited for half as long again at most.
            found = witness.findings(trace['files'], max(WITNESS_GRACE, (time.monotonic() - started) / 2))
            trace['witness'] = 'AddressSanitizer' if found is not None and not witness.spared else None
            trace['heapUsed'] = os.path.exists(heap_marker)
            if witness.is_alive() and not witness.spared:
                trace['witnessLate'] = True
            trace['mistakes'] = mistakes_of(trace, found or [], trace['warnings'])
            return trace
        finally:
            over.set()
            witness.join()


def recorded(sources, work, program, empty, confined, stdin, max_stops, time_limit, on_stop, limits, cancel, argv, include, heap_marker, facts):
    """The debugged build, its run under GDB, and the trace assembled from it with what the source writes
    (`facts`, a source_facts.Parse, started here once the build is done where it was not before)."""
    compile_limits = limits.prlimit(processes=False) if limits else []
    built = compiling.build(sources, program, wrap=lambda command: confined(compile_limits + command),
                            timeout=limits.wall_seconds if limits else 60,
                            cancelled=cancel.is_set if cancel else lambda: False, include=include)
    if cancel is not None and cancel.is_set():
        raise Cancelled()
    if built.program is None:
        raise CompileError(built.diagnostics)
    facts.start()
    gdb = compiling.find('gdb')
    events = os.path.join(work, 'events.jsonl')
    output = os.path.join(work, 'output')
    errors = os.path.join(work, 'errors')
    limited = [f'{name}={soft}:{hard}' for _, name, soft, hard in limits.rlimits()] if limits else []
    wrapper = shlex.join([sys.executable, '-S', str(LAUNCH), argv[0], *limited, '--'])
    files = sources + built.headers
    reads = compiling.readers(program)  # only a program that reads its input has each stop say how far
    call = (f'record({program!r}, {files!r}, {events!r}, {output!r}, {errors!r}, {stdin or empty!r}, {int(max_stops)}, {wrapper!r}, '
            f'{argv[1:]!r}, {bool(reads)!r}, {heap_marker!r})')
    started = time.monotonic()
    gdb_said = open(os.path.join(work, 'gdb.log'), 'w+b')  # a file, never a pipe that could fill
    gdb_run = subprocess.Popen(confined([gdb, '-batch', '-nx', *gdb_commands(call)]),
                               stdin=subprocess.DEVNULL, stdout=gdb_said, stderr=gdb_said,
                               start_new_session=True, cwd=work)
    timed_out = False
    seen = 0
    stops = StopCounter(events)
    try:
        while gdb_run.poll() is None:
            if cancel is not None and cancel.is_set():
                raise Cancelled()
            if time.monotonic() - started > time_limit:
                timed_out = True
                os.killpg(gdb_run.pid, signal.SIGKILL)
                break
            if on_stop is not None:
                count = stops.read()
                if count != seen:
                    seen = count
                    on_stop(count)
            time.sleep(0.05)
    except BaseException:
        # Cancelled, or the caller interrupted: GDB, in a session of its own, goes too.
        os.killpg(gdb_run.pid, signal.SIGKILL)
        gdb_run.wait()
        gdb_said.close()
        raise
    gdb_run.wait()
    with gdb_said:
        gdb_said.seek(0)
        said = gdb_said.read().decode('utf-8', 'replace')
    delivered = Path(output).read_bytes() if os.path.exists(output) else b''
    with open(errors, 'rb') if os.path.exists(errors) else open(os.devnull, 'rb') as text:
        standard_error = text.read(ERRORS_READ).decode('utf-8', 'replace')
    if not timed_out and not ended(events):
        raise RecordingFailed(f'GDB failed while recording: {gdb_failure(said, gdb_run.returncode)}')
    given = Path(stdin or empty).read_bytes()[:OUTPUT_LIMIT].decode('utf-8', 'replace') if reads else None
    trace = assemble(events_read(events), delivered, files, timed_out, time_limit, standard_error, given, facts.result())
    trace['files'] = files
    trace['argv'] = argv
    trace['writers'] = compiling.writers(program)
    if reads:
        trace['readers'] = reads
    if trace.get('refused') and not limits:
        raise Refused(trace['refused'])
    if trace.get('refused'):
        # Under limits a run that starts a process or a thread is ended
        # there, and shown up to that stop.
        trace['end'] = {'cut': 'threads' if trace.pop('refused') == 'threads' else 'processes'}
        trace['stops'][-1]['end'] = trace['end']
    if limits:
        name_limit(trace['end'], limits, standard_error)
    return trace, built


def events_read(path):
    """The recorder's events, one at a time, as it wrote them: a line of JSON each (a last one cut short is none)."""
    if not os.path.exists(path):
        return
    with open(path, encoding='utf-8') as lines:
        for line in lines:
            if line.rstrip('\n').endswith('}'):
                yield json.loads(line)


def ended(path):
    """Whether the recorder wrote how the run ended: the program's end, a cut, or a refusal, its last event."""
    last = None
    if os.path.exists(path):
        with open(path, encoding='utf-8') as lines:
            for line in lines:
                if line.rstrip('\n').endswith('}'):
                    last = line
    return last is not None and json.loads(last)['type'] in ('end', 'cut', 'refused')


def gdb_failure(said, status):
    """Why GDB ended before the program did, in a line: the recorder's error, or GDB's end."""
    errors = re.findall(r'^(?:Python Exception <class \'(\w+)\'>: |(\w+(?:Error|Exception)): )(.*)$', said, re.MULTILINE)
    if errors:
        kind, other, text = errors[-1]
        return f'{kind or other}: {text}'.strip()
    if status < 0 or status > 128:
        number = -status if status < 0 else status - 128
        try:
            return f'GDB was ended by {signal.Signals(number).name}'
        except ValueError:
            pass
    last = [line for line in said.splitlines() if line.strip()]
    return last[-1].strip() if last else f'GDB ended with status {status}'


def name_limit(end, limits, said):
    """Which of the program's limits ended the run, if one did, with its size (a
    run cut for its time or its stops says so already)."""
    if end.get('signal') == 'SIGXCPU':
        end['limit'] = {'name': 'cpu', 'seconds': limits.cpu_seconds}
    elif end.get('signal') == 'SIGXFSZ':
        end['limit'] = {'name': 'files', 'bytes': limits.file_size}
    elif end.get('status') == 134 and 'std::bad_alloc' in said:
        # An allocation past the address space's limit throws std::bad_alloc; uncaught, it aborts.
        end['limit'] = {'name': 'memory', 'bytes': limits.memory}


class StopCounter:
    """How many stops the recorder has written to its events so far: each event is a line of JSON,
    read once, from where the last look ended (a line not yet whole waits for its end)."""

    def __init__(self, events):
        self.events = events
        self.offset = 0
        self.partial = b''
        self.count = 0

    def read(self):
        try:
            with open(self.events, 'rb') as text:
                text.seek(self.offset)
                data = text.read()
        except FileNotFoundError:
            return self.count
        self.offset += len(data)
        lines = (self.partial + data).split(b'\n')
        self.partial = lines.pop()
        self.count += sum(1 for line in lines if line and json.loads(line).get('type') == 'stop')
        return self.count


def assemble(events, delivered, files, timed_out, time_limit, standard_error='', given=None, facts=None):
    """The trace from the recorder's events: objects named, causes told. `given` is the
    standard input of a program that reads it: then each stop says how far it has read.
    `facts` are what the source writes, from its syntax tree (source_facts), where they could be had."""
    texts = Texts(files)

    def file_of(place):
        """A frame's or a stop's file, where the program has more than one: a page of one-file lessons stays small."""
        return {'file': place['file']} if len(files) > 1 else {}
    objects = {}
    sightings = []
    seen_before = set()
    dangling_pointers = DanglingPointers(texts)  # a pointer that dangles names no object: one built where its object was is not its
    pointers = {}  # (object, name) -> the pointer's name and the class it points to
    gone = []  # (the number of stops recorded before, object)
    stops = []
    start = {}
    outcome = None
    for event in events:
        kind = event['type']
        if kind == 'start':
            start = event
        elif kind == 'object':
            objects[event['id']] = event
        elif kind == 'stop':
            dangling = dangling_pointers.at(event)
            for seen in event.pop('names'):
                if 'pointer' in seen:
                    pointers.setdefault((seen['object'], seen['name']), seen['pointer'])
                # A sighting seen before tells the names chosen nothing more: the first of each is kept.
                key = tuple((name, tuple(sorted(value.items())) if isinstance(value, dict) else value) for name, value in sorted(seen.items()))
                if key not in seen_before and pointer_of(seen) not in dangling and (seen.get('scope'), seen.get('through')) not in dangling:
                    seen_before.add(key)
                    sightings.append(seen)
            stops.append(event)
        elif kind == 'gone':
            gone.append((len(stops), event['id']))
        elif kind in ('end', 'cut', 'refused'):
            outcome = event
    exceptions = {stop['event']['object'] for stop in stops if (stop['event'] or {}).get('object') is not None}
    names, temporaries, held = choose(objects, sightings, exceptions)
    owners = {i: owner_of(i, o, held) for i, o in objects.items()}
    trace = {
        'recordedBy': start.get('debugger'),
        'compiler': start.get('compiler'),
        'objects': [{'name': names[i], 'class': o['class'], 'layers': o['layers'], 'members': o['members'], 'storage': o['storage'],
                     'constructed': o['constructed'], **({'memberOf': names[owners[i]]} if owners[i] is not None else {}),
                     **({'virtualBases': o['virtualBases']} if o.get('virtualBases') else {}),
                     **({'block': True} if o.get('block') else {}),
                     **({'noDestructor': True} if o.get('noDestructor') else {}),
                     **({'parameter': True} if held.get(i, {}).get('parameter') else {}),
                     **({'pointer': pointers[(i, names[i])]} if (i, names[i]) in pointers else {})}
                    for i, o in objects.items()],
        'stops': [],
    }
    # A layer's members hold values once its initialisers have run: from the
    # first stop after its constructor was entered where that constructor is
    # the innermost call and calls nothing more before the next stop (its
    # bases and members are built by then) or has returned; an object that
    # no constructor built, from when it is first seen.
    since = {}
    entered = set()
    set_yet = SetYet(texts)
    reassigned = Reassigned(texts)
    values_shown = Shown(names, reassigned)
    freed = Freed(gone, objects, names)
    values = {}  # each live object's values, as the recorder read them at the stop: it writes what changed
    for index, stop in enumerate(stops):
        for object_id in stop['valuesGone']:
            del values[object_id]
        values.update(stop['values'])
        stop['changed'], stop['values'] = [*stop['values'], *stop['valuesGone']], values
        set_yet.ran(stop)
        reassigned.ran(set_yet.just_ran)
        running = {(f['this']['object'], f['this']['layer']) for f in stop['frames'] if 'this' in f and role(f['function']) == 'constructor'}
        innermost = stop['frames'][-1] if stop['frames'] else {}
        # Where the next stop is a call deeper from here, a base or a member is still to be built.
        deeper_next = index + 1 < len(stops) and len(stops[index + 1]['frames']) > len(stop['frames'])
        for key in list(entered):
            back = 'this' in innermost and (innermost['this']['object'], innermost['this']['layer']) == key
            if key not in running or (back and not deeper_next):
                since[key] = index - 1
                values_shown.layers_set(key[0])
                entered.discard(key)
        for frame in stop['frames']:
            if 'this' in frame and role(frame['function']) == 'constructor' and not frame.get('unnamed'):
                key = (frame['this']['object'], frame['this']['layer'])
                if key not in since and key not in entered:
                    entered.add(key)
        for object_id in stop['changed']:
            if object_id in stop['values'] and not objects[int(object_id)]['constructed']:
                for layer in objects[int(object_id)]['layers']:
                    if (int(object_id), layer) not in since:
                        since[(int(object_id), layer)] = index - 1
                        values_shown.layers_set(int(object_id))
        frames = []
        for depth, frame in enumerate(stop['frames']):
            shown = {'function': frame['function'], **file_of(frame), 'line': frame['line'], 'call': frame['call'],
                     'variables': [variable_named(reassigned(told['name'], told), names, set_yet, frame['call']) for told in frame.get('variables', [])]}
            if 'this' in frame:
                shown['this'] = {'object': names[frame['this']['object']], 'layer': frame['this']['layer']}
            if 'this' in frame and role(frame['function']) != 'function':
                shown['role'] = role(frame['function'])  # the page reads it, and parses no function's name
                caller = stop['frames'][depth - 1] if depth else None
                this = frame['this']['object']
                written = Written(facts, files, caller)
                shown['calledBy'] = cause(frame, caller, objects, stop, texts, this in temporaries, held.get(this, {}), owners[this],
                                          this in exceptions, stop['frames'], written)
                local = held.get(this, {}).get('scopes', {}).get(caller['function']) if caller else None
                if shown['calledBy'] == 'named-return' and local:
                    shown['local'] = name_parts(local)[-1]
                if frame.get('entry') and shown['calledBy'].startswith('container'):
                    shown['container'] = library_function(frame['entry'])
                if written.said is not None:
                    shown['initialiser'] = written.said.text
                if shown['calledBy'] in ('delete', 'delete[]') and caller:
                    deleted = re.search(r'\bdelete\s*(\[\s*\])?\s*([^;]+?)\s*;', texts.at(caller))
                    if deleted:
                        shown['deleted'] = deleted[2]  # the pointer as the line writes it
            elif 'this' in frame:
                shown['objectIs'] = dynamic_class(stop['frames'][:depth], frame['this']['object'], objects)
                if frame.get('virtualCall'):
                    shown['virtualCall'] = True
                if frame.get('overriddenIn'):
                    shown['overriddenIn'] = frame['overriddenIn']
            if frame.get('earlyOwners'):
                shown['earlyOwners'] = [variable_named(told, names, set_yet, frame['call']) for told in frame['earlyOwners']]
            if 'unnamed' in frame:
                shown['unnamed'] = frame['unnamed']
            if 'slicedFrom' in frame:
                shown['slicedFrom'] = names[frame['slicedFrom']]
            if frame.get('from') and 'this' in frame and role(frame['function']) != 'function':
                shown['library'] = frame['from']
            if 'this' in frame and compiler_written(frame, facts):
                shown['implicit'] = True
            frames.append(shown)
        written = (delivered[:stop['delivered']] + stop['buffered'].encode('latin-1'))
        trace['stops'].append({
            **file_of(stop),
            'line': stop['line'],
            'frames': frames,
            **({'event': event_named(stop['event'], names)} if stop['event'] else {}),
            'values': values_shown.at(stop, lambda object_id, layer: since.get((object_id, layer), index) < index),
            'written': written[:OUTPUT_LIMIT].decode('utf-8', 'replace'),
            'delivered': stop['delivered'],
            **({key: stop[key] for key in ('read', 'cin') if key in stop} if given is not None else {}),
            # The heap's objects whose destruction is over: their memory is given back.
            'freed': freed.at(index),
        })
    if given is not None:
        trace['input'] = given
    trace['output'] = delivered[:OUTPUT_LIMIT].decode('utf-8', 'replace')
    trace['outputBytes'] = len(delivered)
    trace['outputCut'] = len(delivered) > OUTPUT_LIMIT
    if timed_out:
        trace['end'] = {'cut': 'time', 'seconds': time_limit}
    elif outcome['type'] == 'cut':
        trace['end'] = {'cut': 'stops', 'stops': outcome['stops']}
    elif outcome['type'] == 'refused':
        trace['refused'] = outcome['why']
    else:
        trace['end'] = {'status': outcome['status'], **({'signal': outcome['signal']} if 'signal' in outcome else {})}
        if 'raisedBy' in outcome:
            trace['end']['raisedBy'] = outcome['raisedBy']
            said = [line.strip() for line in standard_error.splitlines() if line.strip()]
            if outcome['raisedBy']['by'] in ('library-check', 'assert') and said:
                trace['end']['raisedBy']['message'] = said[-1][:200]  # written just before the library aborts
        trace['status'] = outcome['status']
        if 'signal' not in outcome:
            # The end of the process is a stop of its own: what the exit-time
            # clean-up ran and flushed is on standard output by then.
            trace['stops'].append({'line': None, 'frames': [], 'values': {}, 'written': trace['output'], 'delivered': len(delivered),
                                   'freed': [names[i] for _, i in gone if objects[i]['storage'] == 'heap']})
    if trace['stops'] and 'end' in trace:
        trace['stops'][-1]['end'] = trace['end']
    said = claims_of(trace, {names[i]: where for i, where in held.items()})
    for stop, claims in zip(trace['stops'], said):
        stop['claims'] = claims
    return trace


class DanglingPointers:
    """At each stop, the pointer variables that dangle there, as (function, name) where the
    name is written as a sighting writes it: until a line assigns such a pointer, an object
    built at its object's place is not what it points to."""

    def __init__(self, texts):
        self.lines, self.reassigned = SetYet(texts), Reassigned(texts)

    def at(self, stop):
        """At the next stop, asked for in order."""
        self.lines.ran(stop)
        self.reassigned.ran(self.lines.just_ran)
        return {(frame['function'], scoped(frame['function'], told['name'])) for frame in stop['frames']
                for told in frame.get('variables', []) if self.reassigned(told['name'], told).get('pointer') == 'dangling'}


def scoped(function, name):
    """A local variable's name as a sighting writes it: `p` in main(), `f::p` in any other function."""
    return name if function == 'main()' else '::'.join(name_parts(function) + [name])


def pointer_of(seen):
    """The pointer variable, as (function, name), through which a sighting names an object, if it is one."""
    if seen['how'] != 'pointer':
        return None
    # One object is named *p, with the pointer's name; each of an array's, p[i].
    pointer = seen['pointer']['name'] if 'pointer' in seen else re.sub(r'\[\d+\]$', '', seen['name'])
    return seen.get('scope'), pointer


class Texts:
    """The text of each of the program's files, by its index in the trace, read once."""

    def __init__(self, paths):
        self.paths = paths
        self.lines = {}

    def line(self, file, number):
        """The text of a line, or '' where the file has no such line."""
        if file not in self.lines:
            self.lines[file] = Path(self.paths[file]).read_text(encoding='utf-8', errors='replace').split('\n')
        return self.lines[file][number - 1] if 0 < number <= len(self.lines[file]) else ''

    def at(self, place):
        """The text of the line that a frame or a stop is at."""
        return self.line(place.get('file', 0), place['line'])


class SetYet:
    """Whether a scalar declared without an initialiser has been set: once its value
    changes, or once a line of its call that assigns it, or takes its address, has run."""

    def __init__(self, texts):
        self.texts = texts
        self.first = {}  # (call, name) -> the value first seen
        self.lines = {}  # call -> the lines, as (file, line), of it that have run, or run now in a call they made
        self.about_to_run = None  # (call, (file, line)) of the last stop's innermost frame
        self.just_ran = set()  # the lines, as (file, line), of any call, run or running since the last stop

    def ran(self, stop):
        """At each stop: the line that the last stop was about to run has run, and each outer frame's line is running."""
        self.just_ran = {self.about_to_run[1]} if self.about_to_run is not None else set()
        if self.about_to_run is not None:
            self.lines.setdefault(self.about_to_run[0], set()).add(self.about_to_run[1])
        for frame in stop['frames'][:-1]:
            self.lines.setdefault(frame['call'], set()).add(place(frame))
            self.just_ran.add(place(frame))
        self.about_to_run = (stop['frames'][-1]['call'], place(stop['frames'][-1])) if stop['frames'] else None

    def __call__(self, call, told):
        key = (call, told['name'])
        first = self.first.setdefault(key, told.get('value'))
        ran = self.lines.get(call, set())
        return told.get('value') != first or any(assigning(told['name']).search(self.texts.line(*line)) for line in ran)


def place(frame):
    """A frame's line as (file, line)."""
    return frame.get('file', 0), frame['line']


class Freed:
    """The heap's objects whose destruction is over at each stop, in the order they went: their memory is given back."""

    def __init__(self, gone, objects, names):
        self.gone = [(before, names[object_id]) for before, object_id in gone if objects[object_id]['storage'] == 'heap']
        self.passed = 0
        self.now = []

    def at(self, index):
        """At stop `index`, asked for in order."""
        while self.passed < len(self.gone) and self.gone[self.passed][0] <= index:
            self.now.append(self.gone[self.passed][1])
            self.passed += 1
        return list(self.now)


class Shown:
    """The objects' values at each stop, by their names, for the page: a layer's once its
    initialisers have run. An object's are worked out again only where they can have changed:
    where the recorder read new values, where a layer of it was set, where a pointer of it dangles
    (which a line may assign since); the others are the stop before's."""

    def __init__(self, names, reassigned):
        self.names, self.reassigned = names, reassigned
        self.shown = {}  # name -> values, at the stop before
        self.again = set()  # the objects whose values are worked out again at this stop
        self.dangling = set()  # the objects with a pointer that dangles

    def layers_set(self, object_id):
        self.again.add(object_id)

    def at(self, stop, is_set):
        self.shown = shown = dict(self.shown)
        again = self.again | self.dangling | {int(object_id) for object_id in stop['changed']}
        self.again = set()
        for object_id in again:
            name = self.names[object_id]
            layers = stop['values'].get(str(object_id))
            if layers is None:
                shown.pop(name, None)
                self.dangling.discard(object_id)
                continue
            shown[name] = {layer: {field: named_value(self.reassigned(field, v), self.names) for field, v in members.items()}
                           for layer, members in layers.items() if is_set(object_id, layer)}
            if any(v.get('pointer') == 'dangling' for members in layers.values() for v in members.values()):
                self.dangling.add(object_id)
            else:
                self.dangling.discard(object_id)
        return shown


class Reassigned:
    """What a pointer that dangles reaches where a new object has been built at its object's place:
    the new object once a line that assigns the pointer's name has run since it began to dangle
    (the program gave it that address), and nothing until then."""

    def __init__(self, texts):
        self.texts = texts
        self.just_ran = set()  # the lines, as (file, line), run since the last stop
        self.since = {}  # (name, the gone object) -> the lines run since the name was first seen dangling

    def ran(self, just_ran):
        self.just_ran = just_ran
        for lines in self.since.values():
            lines |= just_ran

    def __call__(self, name, told):
        """A variable or member as the recorder tells it, by the name that a line assigns."""
        if told.get('pointer') != 'dangling':
            return told
        lines = self.since.setdefault((name, told['was']), set(self.just_ran))
        if 'reusedBy' in told and any(assigning(name).search(self.texts.line(*line)) for line in lines):
            return {**{key: value for key, value in told.items() if key not in ('pointer', 'was', 'reusedBy', 'text')}, 'pointsTo': told['reusedBy']}
        return {key: value for key, value in told.items() if key != 'reusedBy'}


@functools.lru_cache(maxsize=None)
def assigning(name):
    """A line that sets a variable: assigns it, increments it, reads into it, or takes its address."""
    name = re.escape(name)
    return re.compile(rf'(\b{name}\s*([-+*/%&|^]|<<|>>)?=(?!=))|((\+\+|--)\s*{name}\b)|(\b{name}\s*(\+\+|--))|(>>\s*{name}\b)|(&\s*{name}\b)')


def variable_named(told, names, set_yet, call):
    """A frame's variable with the objects it reaches by name, and a scalar that the program has not set yet said so."""
    shown = {key: value for key, value in told.items() if key not in ('pointsTo', 'was', 'uninitialised')}
    if 'pointsTo' in told:
        shown['pointsTo'] = names[told['pointsTo']]
    if 'was' in told:
        shown['was'] = names[told['was']]
    if 'value' in told:
        shown['value'] = named_value(told['value'], names)
    if 'owns' in told:
        shown['owns'] = [named_value(element, names) for element in told['owns']]
    if told.get('uninitialised') and not set_yet(call, told):
        shown['value'] = 'not-set'
        shown.pop('pointer', None)
    return shown


def event_named(event, names):
    """A throw or a catch with its exception object's name, where it is one of the program's objects."""
    return {**event, 'object': names[event['object']]} if 'object' in event else event


def named_value(value, names):
    if 'pointsTo' in value:
        return {**value, 'pointsTo': names[value['pointsTo']]}
    if 'was' in value:
        return {**{key: told for key, told in value.items() if key != 'reusedBy'}, 'was': names[value['was']]}
    if 'object' in value:
        return {'object': names[value['object']]}
    if 'items' in value:
        return {'items': [named_value(item, names) for item in value['items']], 'cut': value['cut']}
    return value


def compiler_written(frame, facts):
    """A special member that the source does not write, or declares `= default`, as the source's syntax tree
    tells; a closure's, always (a lambda's class has only those that the compiler writes). Without the
    tree, none is said to be the compiler's."""
    function = frame['function']
    if function.startswith(('<lambda>(', '~<lambda>(')):
        return True
    if facts is None:
        return False
    parts = name_parts(function)
    return facts.source_writes('::'.join(parts[:-1]), special_kind(function)) is False


def special_kind(function):
    """Which special member a function is, as source_facts names them: 'other' for any that is none."""
    parts = name_parts(function)
    copying = copy_kind(function)
    if role(function) == 'destructor':
        return 'destructor'
    if role(function) == 'constructor':
        return copying or ('default' if function[len('::'.join(parts)):] == '()' else 'other')
    if parts[-1] == 'operator=' and copying:
        return f'{copying}-assign'
    return 'other'


class Written:
    """What the initialiser list of the constructor that a caller's frame runs writes, from the
    source's facts: `said`, the initialiser that the last question found."""

    def __init__(self, facts, files, caller):
        self.facts, self.files, self.caller = facts, files, caller
        self.said = None

    def has(self, kind, name):
        """Whether the list writes this base (its class) or member (its name), or, for 'delegating', its own class."""
        if self.facts is None or self.caller is None or 'this' not in self.caller:
            return False
        file = self.files[self.caller.get('file', 0)]
        self.said = self.facts.initialiser(file, self.caller['line'], self.caller['this']['layer'], kind, name)
        return self.said is not None


def owner_of(object_id, told, held):
    """The object that holds this one as a member, an element or what it owns."""
    owner = held.get(object_id, {}).get('owner')
    return owner if owner is not None else told.get('memberOf', {}).get('object')


def dynamic_class(frames, object_id, objects):
    """What an object is while a call on it runs: inside a constructor or a
    destructor of one of its layers, only that layer's class."""
    for frame in reversed(frames):
        if frame.get('this', {}).get('object') == object_id and role(frame['function']) != 'function' and not frame.get('unnamed'):
            return frame['this']['layer']
    return objects[object_id]['class']


def library_function(name):
    """The library's call that the source made, `std::vector<Produkt, std::allocator<Produkt> >::emplace_back<…>(…)`,
    as its class and function: `std::vector<Produkt, std::allocator<Produkt> >::emplace_back`."""
    parts = name_parts(name)
    return '::'.join(parts[:-1] + [parts[-1].split('<')[0] or parts[-1]])


def cause(frame, caller, objects, stop, texts, temporary, held, owner, exception, frames, written):
    """Why a constructor or destructor ran, told from what called it, what holds the object, and
    what the caller's initialiser list writes (`written`, a Written)."""
    constructing = role(frame['function']) == 'constructor'
    this = frame['this']['object']
    told = objects[this]
    library = frame.get('from')
    if exception:
        # The exception object: a throw builds it, the runtime destroys it once the handler that caught it ends.
        return 'exception-ends' if not constructing else 'copy' if copy_kind(frame['function']) else 'throw'
    unwinding = any(role(f['function']) == 'destructor' for f in frames[:-1])
    if constructing and stop.get('inFlight') and copy_kind(frame['function']) and not library and not unwinding:
        return 'catch-copy'  # a handler that takes its exception by value copies it, before it runs
    if not constructing and stop.get('inFlight'):
        return 'unwinding'
    if library:
        if re.search(r'exit|__libc_start_call_main|__call_tls_dtors', library):
            return 'exit'
        if constructing and copy_kind(frame['function']):
            return copy_kind(frame['function'])
        if held.get('how') in ('element', 'owner') and frame.get('entry'):
            return 'container' if constructing else 'container-destroys'
        return 'standard-library'
    if caller is not None and caller.get('unnamed') == 'static-initialisation':
        return 'static-initialisation'
    if caller is not None and caller.get('unnamed') == 'deleting-destructor':
        return 'deleting-destructor'
    if caller is not None and 'this' in caller:
        if caller['this']['object'] == this:
            layer = frame['this']['layer']
            if constructing and caller['this']['layer'] == layer and role(caller['function']) == 'constructor':
                written.has('delegating', layer)
                return 'delegating'  # another constructor of the same class, given the whole object
            if layer in told.get('virtualBases', []):
                return 'virtual-base' if constructing else 'virtual-base-destructor'
            if constructing:
                return 'initialiser-list' if written.has('base', layer) else 'base-constructor'
            return 'base-destructor'
        if owner is not None and owner == caller['this']['object']:
            if constructing and 'memberOf' in told and written.has('member', told['memberOf']['field']):
                return 'member-initialiser'
            return 'member' if constructing else 'member-destructor'
    text = texts.at(stop if caller is None else caller)
    if constructing:
        if re.search(r'\bnew\b[^;]*\[', text):
            return 'new[]'
        if re.search(r'\bnew\b', text):
            return 'new'
        if copy_kind(frame['function']):
            return copy_kind(frame['function'])
        if told['storage'] == 'static':
            return 'first-call'
        if temporary:
            return 'temporary'
        if held.get('how') == 'reference' and told['storage'] == 'stack':
            return 'bound-temporary'
        scopes = held.get('scopes', {})
        if caller is not None and held.get('parameter') and caller['function'] not in scopes:
            return 'argument'  # a parameter, built by the caller from the argument it passes
        if caller is not None and held.get('how') == 'variable' and caller['function'] not in scopes:
            # Guaranteed copy elision: the returned prvalue is built in the caller's object.
            return 'returned'
        if caller is not None and len(scopes) > 1 and caller['function'] in scopes:
            # The named return value: the local and the caller's variable are one object.
            return 'named-return'
        return 'declaration'
    if stop.get('inFlight'):
        return 'unwinding'
    if temporary:
        return 'end-of-full-expression'
    if held.get('how') == 'reference' and told['storage'] == 'stack':
        return 'reference-scope-end'
    if caller is not None and held.get('parameter') and caller['function'] not in held.get('scopes', {}):
        return 'parameter-ends'  # its caller destroys it once the call is over
    if re.search(r'\bdelete\s*\[\s*\]', text):
        return 'delete[]'
    if re.search(r'\bdelete\b', text):
        return 'delete'
    return 'scope-end'


def main(arguments):
    """For the build: python3 -m osoba_lesson.record SOURCE TRACE writes the trace as JSON."""
    source, trace_path = arguments
    trace = record(source)
    # The page shows the files by their names, never by where the build found them.
    trace['files'] = [os.path.basename(file) for file in trace['files']]
    with open(trace_path, 'w', encoding='utf-8') as out:
        json.dump(trace, out, indent=1)
        out.write('\n')


if __name__ == '__main__':
    import sys
    main(sys.argv[1:])
