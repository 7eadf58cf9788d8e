"""What a recording must hold to, read from GDB's own log of the same program:
every claim of every stop to its rule, every stop's frames, variables and
pointers to the bytes, and the run's objects to rules that need no case."""
import json
import os
import re
import subprocess
from pathlib import Path

from osoba_lesson import sanitizer
from osoba_lesson.functions import name_parts, role_of

# What the recorder and the page agree to name.
CONTRACT = Path(__file__).resolve().parents[1] / 'trace-contract.json'

HERE = Path(__file__).resolve().parent

def native_run(sources, work, stdin=None):
    """A program of one source, or of several, built and run as a process, with `stdin` (a path) or nothing as its input."""
    program = os.path.join(work, 'native')
    sources = [sources] if isinstance(sources, str) else sources
    subprocess.run(['g++', '-std=c++17', '-O0', '-g', '-o', program, *map(str, sources)], check=True, capture_output=True)
    with open(stdin or os.devnull, 'rb') as given:
        done = subprocess.run([program], stdin=given, capture_output=True, timeout=20, check=False)
    # As a shell shows it: 128 and the signal's number for a program that a signal ended.
    status = done.returncode if done.returncode >= 0 else 128 - done.returncode
    return program, done.stdout, status, done.stderr


def sanitized_run(sources, work, stdin=None):
    """What AddressSanitizer finds in a run of the program, built and run as the recording's witness is, apart from any recording."""
    program = os.path.join(work, 'sanitized-apart')
    sources = [sources] if isinstance(sources, str) else [str(source) for source in sources]
    subprocess.run(['g++', '-std=c++17', '-O0', '-g', *sanitizer.FLAGS, '-o', program, *sources], check=True, capture_output=True)
    with open(stdin or os.devnull, 'rb') as given:
        done = subprocess.run([program], stdin=given, capture_output=True, timeout=20, check=False,
                              env={**os.environ, 'ASAN_OPTIONS': sanitizer.OPTIONS})
    return sanitizer.findings(done.stderr.decode('utf-8', 'replace'), [os.path.realpath(source) for source in sources])


def breakpoint_log(program, files, work, stdin=None):
    """GDB's log of a run of `program`, whose own files are `files`: a path, or a list of them; with
    `stdin` (a path) or nothing as its input."""
    files = [str(files)] if isinstance(files, (str, Path)) else [str(file) for file in files]
    log = os.path.join(work, 'log')
    empty = os.path.join(work, 'empty')
    Path(empty).write_bytes(b'')
    subprocess.run(['gdb', '-batch', '-nx', '-x', str(HERE / 'breakpoint_log.py'), '-ex',
                    f'python log({program!r}, {files!r}, {log!r}, {stdin or empty!r})'],
                   check=True, capture_output=True, timeout=120)
    return [json.loads(line) for line in Path(log).read_text().splitlines()]


def entered(trace, lambdas=False, numbered=False):
    """Each constructor or destructor call as the recording first shows it: (function, object, why),
    and its call's number where asked for; a lambda's own, which no breakpoint by name reaches, where asked for."""
    calls = []
    previous = []
    for stop in trace['stops']:
        for depth, frame in enumerate(stop['frames']):
            before = previous[depth] if depth < len(previous) else None
            same = before is not None and before['function'] == frame['function'] and before.get('this') == frame.get('this')
            if not same:
                for deeper in stop['frames'][depth:]:
                    if 'this' in deeper and role_of(deeper['function']) != 'function' and (lambdas or 'lambda>' not in deeper['function']):
                        calls.append((deeper['function'], deeper['this']['object'], deeper.get('calledBy'))
                                     + ((deeper['call'],) if numbered else ()))
                break
        previous = stop['frames']
    return calls


def lifetimes_in(calls, log):
    """For each object, as GDB's log shows it: its addresses (each layer's `this`), where its
    building began, where its destruction began, where it ended, and the pointers and
    references that held its address then. An object ends as its most derived destructor
    returns (the destructor that a deleting destructor calls); one that no destructor ends,
    once operator delete gives its block back, or, on
    the stack, once its call has returned, or no variable of the file's frames gives or is
    bound to its storage and no frame is building it (as the stop is read: before its place)."""
    entries = [(position, told) for position, told in enumerate(log) if 'enter' in told]
    returned = {told['returned']: position for position, told in enumerate(log) if 'returned' in told}
    addresses, since, dying, gone, holders = {}, {}, {}, {}, {}
    for i, ((function, name, _), (position, told)) in enumerate(zip(calls, entries)):
        addresses.setdefault(name, set()).add(told['this'])
        since.setdefault(name, position)
        # A deleting destructor returns after its object's end: the destructor that it calls ends it.
        nested = role_of(function) == 'destructor' and told.get('deleting') and position < gone.get(name, -1)
        if role_of(function) == 'destructor' and (name not in gone or nested):
            dying.setdefault(name, position)
            gone[name] = returned.get(i, len(log))
            holders[name] = log[gone[name]].get('heldBy', []) if i in returned else []
    stack = {name for (_, name, _), (_, told) in zip(calls, entries) if told['stack']}

    def left(address, told):
        frames = told['frames']
        return address < told['sp'] or (
            any(low <= address < high for low, high in (frame['span'] for frame in frames))
            and not any(frame['this'] == address for frame in frames)
            and not any(start <= address < end for frame in frames for start, end in
                        (held['storage'] for held in frame['variables'].values() if 'storage' in held)))
    for name, first in since.items():
        if name in gone:
            continue
        address = min(addresses[name])
        for position, told in enumerate(log[first:], first):
            if told.get('freed') == address:
                gone[name], holders[name] = position, told['heldBy']
                break
            if name in stack and 'at' in told and left(address, told):
                gone[name] = position - 0.5
                holders[name] = [variable for frame in told['frames'] for variable, held in frame['variables'].items()
                                 if held.get('address') == address]
                break
        else:
            gone[name] = len(log)
    return addresses, since, dying, gone, holders


def raised_by(facts, signal):
    """Whether the stack at the signal, as the log has it, shows what raised it: the frames
    between abort() and the file's, by the library their code is in; the faulting address."""
    if facts['by'] == 'access':
        return (signal['address'] < 4096) == (facts['address'] == 'null')
    names = [frame['function'] for frame in signal['frames']]
    first = next(i for i, frame in enumerate(signal['frames']) if frame['file'])
    between = signal['frames'][names.index('abort') + 1:first] if 'abort' in names[:first] else None
    return between is not None and {
        'abort': not between,
        'terminate': any('libstdc++' in frame['library'] for frame in between),
        'assert': bool(between) and between[-1]['function'] == '__assert_fail',
        'library-check': bool(between) and all('libc.so' in frame['library'] for frame in between),
    }[facts['by']]


class HeldToTheLog:
    """The checks, for a unittest.TestCase."""

    def assert_within_the_contract(self, trace):
        """Every cause, claim and mistake that the trace names is one that the trace's contract declares."""
        contract = json.loads(CONTRACT.read_text())
        named = {'causes': {frame['calledBy'] for stop in trace['stops'] for frame in stop['frames'] if 'calledBy' in frame},
                 'claims': {claim['kind'] for stop in trace['stops'] for claim in stop['claims']},
                 'mistakes': {mistake['kind'] for mistake in trace['mistakes']}}
        for part, names in named.items():
            self.assertLessEqual(names, set(contract[part]), part)

    def assert_true_of_every_frame(self, trace):
        """What the page says of each frame holds of every example: no object with a name is
        told as a temporary, and every call of a member function of the program's classes has its `this`."""
        classes = {layer for told in trace['objects'] for layer in told['layers']}
        temporaries = {told['name'] for told in trace['objects'] if told['name'].startswith('temporary ')}
        for stop in trace['stops']:
            for frame in stop['frames']:
                if frame.get('calledBy') == 'temporary':
                    self.assertIn(frame['this']['object'], temporaries, frame)
                if frame.get('calledBy') == 'end-of-full-expression':
                    # a temporary, or a parameter passed by value, which its caller destroys
                    self.assertTrue(frame['this']['object'] in temporaries or '::' in frame['this']['object'], frame)
                parts = name_parts(frame['function'])
                if len(parts) > 1 and parts[-2] in classes:
                    self.assertIn('this', frame, frame['function'])
                # The page takes a frame's role from the trace: a constructor and a destructor working on an object are said so.
                self.assertEqual(frame.get('role', 'function'), role_of(frame['function']) if 'this' in frame else 'function', frame['function'])
                self.assertEqual('calledBy' in frame, 'role' in frame, frame['function'])

    def assert_every_stop_reads_as_gdb_does(self, trace, log):
        """At every stop, as GDB's log reads the same place of the run from the bytes: each frame's
        function, the variables in scope whose declaration has run, what each pointer, reference and
        smart pointer reaches (a live object, null, or a gone object's address), the use counts, the
        numbers; and what each pointer member of each object reaches."""
        addresses, since, dying, gone, _ = lifetimes_in(entered(trace, lambdas=True), log)
        statics = next(told['statics'] for told in log if 'statics' in told)
        # Where the recording stops: a line-table address on a new line or in a new call,
        # or back at one already passed; a throw, a catch, a signal.
        hits, last = [], (None, None)
        for position, told in enumerate(log):
            if 'at' not in told:
                continue
            identity = (told['line'], tuple((frame['function'], frame['this']) for frame in told['frames']))
            if told['event'] is None:
                if re.match(r'__static_initialization|_GLOBAL__sub_I', told['frames'][-1]['function']) and told['line'] not in statics:
                    continue  # the compiler's own code, on no line that declares a static object
                if identity == last[0] and told['at'] > last[1]:
                    last = (identity, told['at'])
                    continue
            last = (identity, told['at'])
            hits.append((position, told))
        stops = [stop for stop in trace['stops'] if stop['frames']]  # not the run's end
        self.assertGreaterEqual(len(hits), len(stops))

        blocks = {told['name']: told['class'] for told in trace['objects'] if told.get('block')}
        element_size = {}  # a block's: the bytes of each of its elements

        def count_of(name):
            """How many elements a block has, by its class: 4 for int[4], 1 for int."""
            counted = re.search(r'\[(\d+)\]$', blocks[name])
            return int(counted[1]) if counted else 1

        def block_lifetime(name, address, position):
            """What no call of the log enters, first reached at `position` in a block that the file's new
            gave before (a block of numbers, at its start or at one of its elements, each of a size of a
            number; what new made with no constructor, at its start): it lives there until operator
            delete gives the block back."""
            given = [(at, told) for at, told in enumerate(log[:position])
                     if 'allocated' in told and told['allocated'] <= address < told['allocated'] + max(told['size'], 1)]
            if not given:
                self.assertNotIn(name, blocks, f'{name} at {address:#x}: no new gave it')
                return  # an element that its container moved: the library's storage
            at, told = given[-1]
            start = told['allocated']
            if name in blocks:
                element_size[name] = told['size'] // count_of(name)
                self.assertIn(element_size[name], (1, 2, 4, 8, 16), f'{name}: {told["size"]} bytes')
            addresses[name], since[name] = {start}, at
            gone[name] = next((later for later in range(at, len(log)) if log[later].get('freed') == start), len(log))

        def start_of(name, address, element=None):
            """Where the object, or the block, is that this address reaches: for a block, from one of its elements."""
            if name not in element_size or address is None:
                return address
            if element is not None:
                return address - element * element_size[name]
            start = min(addresses[name])
            return start if start <= address < start + element_size[name] * count_of(name) else address

        def reaches(shown, held, position, where, storage=None):
            if 'names' in held and 'place' not in shown:
                held = held['names']  # a reference to a smart pointer that is no local reads as that smart pointer
            if 'pointsTo' in shown and shown['pointsTo'] not in addresses:
                block_lifetime(shown['pointsTo'], held.get('address'), position)
            if shown.get('place', {}).get('temporary'):  # in that call's stack, where GDB's log has no variable's storage
                low, high, taken = storage[shown['place']['call']]
                self.assertTrue(low <= held.get('address') < high, where)
                self.assertFalse(any(start <= held['address'] < end for start, end in taken), where)
            elif 'place' in shown:  # a local of this stop's frames, where GDB's log has its storage; or an element of it
                start, end = storage[shown['place']['call'], shown['place']['variable']]
                element = shown['place'].get('element', 0)
                self.assertTrue(start <= held.get('address') < end, where)
                self.assertTrue(held['address'] == start if element == 0 else (held['address'] - start) / element in (1, 2, 4, 8, 16), where)
            if 'pointsTo' in shown:
                target = shown['pointsTo']
                self.assertIn(start_of(target, held.get('address'), shown.get('element', 0)), addresses.get(target, {held.get('address')}), where)
                self.assertTrue(since.get(target, -1) < position < gone.get(target, len(log)), where)
            elif shown.get('pointer') == 'null':
                self.assertEqual(held.get('address'), 0, where)
            elif shown.get('pointer') == 'dangling':
                self.assertIn(start_of(shown['was'], held.get('address')), addresses[shown['was']], where)
                self.assertNotIn('useCount', shown, where)  # what it counted may be gone with its object
                self.assertLess(gone[shown['was']], position, where)
            elif shown.get('pointer') == 'expired':
                self.assertEqual(held.get('uses'), 0, where)
                self.assertIn(held.get('address'), addresses.get(shown.get('was'), {held.get('address')}) - {0}, where)
            elif isinstance(shown.get('value'), dict) and re.fullmatch(r'-?\d+', shown['value'].get('text', '')) and 'number' in held:
                self.assertEqual(int(shown['value']['text']), held['number'], where)
            if 'useCount' in shown:
                self.assertEqual(shown['useCount'], held.get('uses'), where)

        for index, (stop, (position, told)) in enumerate(zip(stops, hits)):
            where = f'stop {index + 1}, line {stop["line"]}'
            self.assertEqual((stop['line'], [frame['function'] for frame in stop['frames']]),
                             (told['line'], [frame['function'] for frame in told['frames']]), where)
            storage = {(frame['call'], name): held['storage'] for frame, logged in zip(stop['frames'], told['frames'])
                       for name, held in logged['variables'].items() if 'storage' in held}
            storage.update({frame['call']: (*logged['span'], [held['storage'] for held in logged['variables'].values() if 'storage' in held and not held['reference']])
                            for frame, logged in zip(stop['frames'], told['frames'])})
            for frame, logged in zip(stop['frames'], told['frames']):
                declared = {name for name, held in logged['variables'].items() if held['parameter'] or held['declared'] < logged['line']}
                self.assertEqual({variable['name'] for variable in frame['variables']}, declared, f'{where}, {frame["function"]}')
                for variable in frame['variables']:
                    reaches(variable, logged['variables'][variable['name']], position, f'{where}: {variable}', storage)
                    for i, element in enumerate(variable.get('owns', [])):  # a vector's elements that own
                        reaches(element, logged['variables'][variable['name']]['elements'][i], position, f'{where}: {variable["name"]}[{i}]')
            for claim in (claim for claim in stop['claims'] if claim['kind'] == 'returned-by-name'):
                # The local's storage, as the call returned, is the caller's variable's now.
                local = hits[index - 1][1]['frames'][-1]['variables'][claim['facts']['local']]
                self.assertEqual(local.get('storage'), told['frames'][-1]['variables'][claim['facts']['variable']].get('storage'), where)
                self.assertIn(local.get('address'), addresses[claim['objects'][0]], where)
            for claim in (claim for claim in stop['claims'] if claim['kind'] == 'owners-changed'):
                name = claim['objects'][0]
                self.assert_owners_changed(claim, (position, told), hits[index - 1], addresses, (since[name], dying.get(name), gone.get(name, len(log))), where)
            for name, layers in stop['values'].items():
                members = told['members'].get(str(min(addresses.get(name, {0}))), {})
                for field, value in ((field, value) for fields in layers.values() for field, value in fields.items() if field in members):
                    reaches({'value': value, **value}, members[field], position, f'{where}: {name}.{field} {value}')

    def assert_owners_changed(self, claim, current, previous, every_address, life, where):
        """Each variable said to own the object now held it not at the last stop, and the other way
        round (a shared_ptr whose use count reads 0 holds nothing), and so did the plain pointer said
        to hold it now; the owners said are a use count
        read there, 1 for a unique_ptr, or 0 where its destructor was entered since the last stop."""
        since, dying, gone = life  # where in the log the object's building began, its destruction began, and ended
        addresses = every_address[claim['objects'][0]]
        members = claim['facts'].get('members', {})
        elements = claim['facts'].get('elements', {})

        def holding(hit, name):
            # A shared_ptr whose use count is 0 is being destroyed, and owns nothing.
            if name in members:
                owner, field = members[name]
                held = [hit['members'].get(str(min(every_address.get(owner, {0}))), {}).get(field, {})]
            elif name in elements:
                vector, index = elements[name]
                held = [frame['variables'][vector]['elements'][index] for frame in hit['frames']
                        if index < len(frame['variables'].get(vector, {}).get('elements', []))]
            else:
                held = [frame['variables'][name] for frame in hit['frames'] if name in frame['variables']]
            return any(told.get('address') in addresses and told.get('uses') != 0 for told in held)
        for name in claim['facts']['gained'] + ([claim['facts']['heldBy']] if 'heldBy' in claim['facts'] else []):
            self.assertTrue(holding(current[1], name) and not holding(previous[1], name), f'{where}: {claim}')
        for name in claim['facts']['lost']:
            self.assertTrue(holding(previous[1], name) and not holding(current[1], name), f'{where}: {claim}')
        owners = claim['facts'].get('owners')
        if claim['facts'].get('lives'):
            self.assertTrue(since < current[0] < gone, f'{where}: {claim}')
        if owners == 0:
            self.assertTrue(dying is not None and previous[0] < dying < current[0], f'{where}: {claim}')
        elif owners is not None:
            variables = [told for frame in current[1]['frames'] for told in frame['variables'].values()]
            counts = [held.get('uses', 1) for held in [*variables, *(told for variable in variables for told in variable.get('elements', [])),
                                                       *(told for fields in current[1]['members'].values() for told in fields.values())]
                      if held.get('address') in addresses and held.get('smart') in ('unique', 'shared')]
            self.assertIn(owners, counts, f'{where}: {claim}')

    def assert_every_mistake_holds(self, trace, log, addresses, files_lines):
        """Each mistake against GDB's breakpoints: the blocks operator delete gives back, the
        constructors and destructors entered at each address, the lines that run. `files_lines`
        holds the lines of each of the program's files, as the trace numbers them."""
        entries = [told for told in log if 'enter' in told]
        freed = [told for told in log if 'freed' in told]

        def entered_at(address, kind, before=len(log), after=-1):
            """The constructors or destructors entered at an address, between two places of the log."""
            return [told['enter'] for told in log[after + 1:before] if 'enter' in told and told['this'] == address and role_of(told['enter']) == kind]

        def built_last(address, class_name, before=len(log)):
            """Where the log last entered a constructor of the class at the address."""
            return max((i for i, told in enumerate(log[:before]) if told.get('this') == address and 'enter' in told
                        and told['enter'].startswith(f'{class_name}::{class_name}(')), default=-1)

        for mistake in trace['mistakes']:
            facts, where = mistake['facts'], f"{mistake['kind']} at line {mistake['line']}"
            causes = {cause['is']: cause for cause in mistake['causes']}
            if mistake['kind'] == 'double-delete':
                # One block given back twice: first at the first delete's line, again at the mistake's.
                twice = [(first, second) for i, first in enumerate(freed) for second in freed[i + 1:] if first['freed'] == second['freed']]
                self.assertIn((causes['first-delete']['line'], mistake['line']), [(a['line'], b['line']) for a, b in twice], where)
            elif mistake['kind'] == 'use-after-free':
                # The block was given back at the cause's line, and the mistake's line names a pointer that held it then.
                holders = {name for told in freed if told['line'] == causes['freed']['line'] for name in told['heldBy']}
                self.assertTrue(any(re.search(rf'\b{re.escape(name)}\b', files_lines[mistake.get('file', 0)][mistake['line'] - 1])
                                    for name in holders), where)
            elif mistake['kind'] == 'slicing':
                # A copy constructor or assignment of the base, its source an object that was built as the derived class.
                source = addresses[mistake['objects'][1]]
                copied = [i for i, told in enumerate(log) if told.get('from', told.get('fromRegister')) == source and (
                    told.get('copying') and told['enter'].startswith(f"{facts['class']}::{facts['class']}(")
                    or told.get('assigns', '').startswith(f"{facts['class']}::operator=("))]
                self.assertTrue(copied, where)
                built = built_last(source, facts['from'], before=copied[0])
                whole = built >= 0 and not any(name.startswith(f"{facts['from']}::~")
                                               for name in entered_at(source, 'destructor', before=copied[0], after=built))
                self.assertTrue(whole or log[copied[0]]['fromTable'] == f"vtable for {facts['from']}", where)
            elif mistake['kind'] == 'delete-without-virtual-destructor':
                # The base's destructor entered for the object, and no destructor of its own class since it was built; then its block freed.
                address = addresses[mistake['objects'][0]]
                bases = [i for i, told in enumerate(log) if told.get('this') == address and told.get('enter', '').startswith(f"{facts['pointerClass']}::~")]
                self.assertTrue(any(not any(name.startswith(f"{facts['class']}::~")
                                            for name in entered_at(address, 'destructor', before=i, after=built_last(address, facts['class'], i)))
                                    and any(told.get('freed') == address for told in log[i:]) for i in bases), where)
            elif mistake['kind'] == 'leak':
                # What it was built for never had its destructor run since; the object whose destructor would free it, neither.
                for name in mistake['objects'] + ([facts['in']] if 'in' in facts else []):
                    told = next(told for told in trace['objects'] if told['name'] == name)
                    address = addresses[name]
                    self.assertFalse(any(entry.startswith(f"{told['class']}::~")
                                         for entry in entered_at(address, 'destructor', after=built_last(address, told['class']))), where)
            elif mistake['kind'] == 'dangling-reference':
                lines = [told for told in log if 'at' in told]
                reached = [i for i, told in enumerate(lines) if told['line'] == mistake['line'] and len(told['frames']) > 1]
                self.assertTrue(reached, where)
                if 'nullIn' in facts:
                    # Back in the caller, the variable that holds what the call returned holds address 0.
                    depth = len(lines[reached[0]]['frames'])
                    back = next(told for told in lines[reached[0]:] if len(told['frames']) < depth)
                    self.assertEqual(back['frames'][-1]['variables'][facts['nullIn']].get('address'), 0, where)

    def assert_every_claim_holds(self, trace, log):
        """Each claim of each stop, held to the rule that makes it true, in GDB's breakpoint log of the same program."""
        entries = [told for told in log if 'enter' in told]
        at = {}  # an entry's number -> where its record is in the log
        ended = {}  # an entry's number -> (how its call ended, where in the log, the bytes written then)
        for position, told in enumerate(log):
            if 'enter' in told:
                at[len(at)] = position
            elif 'returned' in told:
                ended[told['returned']] = ('returned', position, told['written'])
            elif 'threw' in told:
                ended[told['threw']] = ('threw', position, None)
        calls = entered(trace, lambdas=True, numbered=True)
        self.assertEqual([function for function, _, _, _ in calls], [told['enter'] for told in entries])
        holders = lifetimes_in([call[:3] for call in calls], log)[4]
        # An object that no call of the log enters (a block of numbers, what new made with no constructor) has
        # the holders of a block that the file's new gave, as delete frees it.
        allocated = {told['allocated'] for told in log if 'allocated' in told}
        # What each smart pointer that owns held: at each function's entry, as the printers read
        # it, and at each line, from its bytes.
        owners_seen = [told['owners'] for told in log if 'owners' in told] + [
            {name: held['address'] for frame in told['frames'] for name, held in frame['variables'].items() if held.get('smart') in ('unique', 'shared')}
            for told in log if 'at' in told]
        entry_of_call = {call: i for i, (_, _, _, call) in enumerate(calls)}
        built, destroyed = {}, {}
        for i, (function, name, _, _) in enumerate(calls):
            (built if role_of(function) == 'constructor' else destroyed).setdefault(name, i)
        thrown = {told['thrown'] for told in log if told.get('thrown') is not None}
        parameters = {address for told in log for address in told.get('parameters', {}).values()}
        in_flight = {}  # an entry's number -> whether an exception was in flight as it was entered
        flying = False
        for told in log:
            flying = True if 'thrown' in told else False if 'caught' in told else flying
            if 'enter' in told:
                in_flight[len(in_flight)] = flying
        caught_at = [position for position, told in enumerate(log) if told.get('caught')]
        writes = [told for told in log if 'write' in told]
        exceptions = [told for told in log if 'thrown' in told or 'caught' in told]
        throws = [i for i, told in enumerate(exceptions) if 'thrown' in told]
        throws_claimed = iter(range(len(throws)))

        def body_wrote(i):
            """Bytes written by a call's own code after the last call beneath it."""
            how, end, written = ended[i]
            before = [told for told in log[at[i] + 1:end] if 'written' in told]
            return written > (before[-1]['written'] if before else entries[i]['written'])

        def variable(name):
            """The variable that ends with the object: a named return value's is the caller's."""
            told = entries[destroyed.get(name, built[name])]
            return (told['block'], told['call']) if 'variable' in told and not told['parameter'] else None

        def bound_later(i, reference=None):
            """Whether a reference of the file's frames (this one, where named) is bound to entry i's object at a
            line after it: one whose storage is the object's own, where a pointer's is the pointer's."""
            this = entries[i]['this']
            return any(held.get('address') == this == held.get('storage', [None])[0] and reference in (None, name)
                       for told in log[at[i]:] if 'at' in told for frame in told['frames'] for name, held in frame['variables'].items())

        def cause_holds(cause, i):
            """Why entry i's constructor or destructor ran, as its log shows it."""
            told = entries[i]
            first, last = entries[built.get(calls[i][1], i)], entries[destroyed.get(calls[i][1], i)]
            nameless = 'variable' not in told and not told['references'] and told['stack']
            declared = 'variable' in told and not told['parameter'] and not told['static']
            return {
                'declaration': declared and told['call'] == told.get('callerCall'),
                'scope-end': declared and not in_flight[i],
                'unwinding': in_flight[i],
                'temporary': nameless,
                'end-of-full-expression': nameless,
                # As its destructor is entered; or, where its class has none, at a line after it is built.
                'bound-temporary': bool(last['references']) or calls[i][1] not in destroyed and bound_later(i),
                'reference-scope-end': bool(told['references']),
                'argument': told['this'] in parameters,
                'parameter-ends': told['this'] in parameters,
                'new': not told['stack'] and not told['callers'],
                'new[]': not told['stack'] and not told['callers'],
                'delete': not told['stack'],
                'delete[]': not told['stack'],
                'deleting-destructor': told.get('deleting', False),
                'base-constructor': told.get('relation') == 'base',
                'initialiser-list': told.get('relation') == 'base',
                'virtual-base': told.get('relation') == 'base',
                'base-destructor': told.get('relation') == 'base',
                'virtual-base-destructor': told.get('relation') == 'base',
                'member': told.get('relation') == 'member',
                'member-initialiser': told.get('relation') == 'member',
                'delegating': told.get('relation') == 'self',
                'member-destructor': told.get('relation') == 'member',
                'copy': told['copying'],
                'move': told['copying'],
                'container': bool(told['callers']),
                'container-destroys': bool(told['callers']),
                'standard-library': bool(told['callers']),
                'exit': any(re.search(r'exit|__call_tls_dtors', caller) for caller in told['callers']),
                'static-initialisation': re.match(r'__static_initialization|_GLOBAL__sub_I', told.get('caller', '')) is not None,
                'first-call': told.get('static', False),
                'returned': 'variable' in told and told['call'] != told.get('callerCall'),
                'named-return': 'variable' in first and first['call'] == first.get('callerCall') and last.get('call') != first['call'],
                'throw': told['this'] in thrown,
                'catch-copy': told.get('from') in thrown,
                'exception-ends': told['this'] in thrown,
            }[cause]

        rules = {
            'called-by': lambda names, facts: cause_holds(facts['cause'], entry_of_call[facts['call']])
            and entries[entry_of_call[facts['call']]]['enter'] == facts['function'],
            'ctor-returned': lambda names, facts: ended[entry_of_call[facts['call']]][0] == 'returned'
            and entries[entry_of_call[facts['call']]]['enter'] == facts['function'],
            'ctor-threw': lambda names, facts: ended[entry_of_call[facts['call']]][0] == 'threw',
            'dtor-returned': lambda names, facts: ended[entry_of_call[facts['call']]][0] == 'returned'
            and entries[entry_of_call[facts['call']]]['enter'] == facts['function'],
            'body-writes': lambda names, facts: body_wrote(entry_of_call[facts['call']]),
            'reverse-declaration': lambda names, facts: variable(names[0]) is not None and variable(names[0]) == variable(names[1])
            and built[names[0]] > built[names[1]] and destroyed[names[0]] < destroyed.get(names[1], len(entries)),
            'exception-object-built': lambda names, facts: entries[built[names[0]]]['this'] in thrown,
            'exception-object-copied': lambda names, facts: entries[built[names[0]]].get('from') == entries[built[names[1]]]['this'] in thrown,
            'exception-object-ends': lambda names, facts: entries[destroyed[names[0]]]['this'] in thrown
            and 'variable' not in entries[destroyed[names[0]]] and any(position < at[destroyed[names[0]]] for position in caught_at),
            'full-expression-ends': lambda names, facts: not entries[destroyed[names[0]]]['references']
            and 'variable' not in entries[destroyed[names[0]]],
            'lifetime-extended-by': lambda names, facts: facts['reference'].split('::')[-1] in entries[destroyed[names[0]]]['references']
            if names[0] in destroyed else bound_later(built[names[0]], facts['reference'].split('::')[-1]),
            'exception-thrown': lambda names, facts: facts['caught'] == (exceptions[throws[next(throws_claimed)] + 1:] or [{}])[0].get('caught', False),
            'owners-changed': lambda names, facts: True,  # held stop by stop, by assert_owners_changed
            'returned-by-name': lambda names, facts: True,  # held stop by stop too
            'signal-raised-by': lambda names, facts: raised_by(facts, next(told['signal'] for told in log if 'signal' in told)),
            'pointer-dangles': lambda names, facts: set(facts['variables']) <= set(holders.get(names[0], ())) or names[0] not in holders and any(
                set(facts['variables']) <= set(told['heldBy']) for told in log if told.get('freed') in allocated),
            'read-failed': lambda names, facts: any(told['cleared'] & 5 and bool(told['cleared'] & 2) == facts['end']
                                                    and told['line'] == facts['line'] for told in log if 'cleared' in told),
            'buffer-flushed-by': lambda names, facts: any(told['line'] == facts['line'] for told in writes) if facts['by'] == 'line'
            else any(not told['main'] for told in writes),
        }
        # What the calling frame's pointers and references reach, where each call is entered.
        address_of = {name: entries[i]['this'] for name, i in built.items()}
        first_stop = {}
        for index, stop in enumerate(trace['stops']):
            for depth, frame in enumerate(stop['frames']):
                first_stop.setdefault(frame['call'], (index, depth))
        for i, (_, _, _, call) in enumerate(calls):
            index, depth = first_stop[call]
            if depth == 0:
                continue
            for told in trace['stops'][index]['frames'][depth - 1]['variables']:
                held = entries[i]['pointers'].get(told['name'])
                if held is None or told.get('value') == 'not-set':
                    continue
                if 'pointsTo' in told:
                    self.assertEqual(held, address_of.get(told['pointsTo'], held), f'stop {index + 1}: {told}')
                elif told.get('pointer') == 'null':
                    self.assertEqual(held, 0, f'stop {index + 1}: {told}')
                elif told.get('pointer') == 'dangling':
                    self.assertEqual(held, address_of.get(told['was'], held), f'stop {index + 1}: {told}')
                    # What no destructor ends, the every-stop check holds to its end.
                    self.assertLess(destroyed.get(told['was'], -1), i, f'stop {index + 1}: {told}')
        for index, stop in enumerate(trace['stops']):
            for claim in stop.get('claims', []):
                self.assertIn(claim['kind'], rules, f'no rule holds a claim of this kind: {claim}')
                self.assertTrue(rules[claim['kind']](claim['objects'], claim['facts']), f'stop {index + 1}: {claim}')
