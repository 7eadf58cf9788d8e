"""Each example program recorded, held against the same program built
natively and run as a process, and against GDB's breakpoints on its
constructors and destructors."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from osoba_lesson.functions import name_parts, role_of  # noqa: E402
from osoba_lesson.record import RecordingFailed, record  # noqa: E402

EXAMPLES = Path(os.environ.get('OSOBA_EXAMPLES', Path(__file__).resolve().parents[2] / 'examples'))
# The page's own lessons, main.cpp as a course changes it, where the build has made them.
LESSONS = Path(os.environ.get('OSOBA_LESSONS', '/nonexistent'))
HERE = Path(__file__).resolve().parent
# Each example's rule, as the recording must show it: the constructors and
# destructors entered, in order, with the object each works on.
ORDER = {
    'member.cpp': [('Samochod::Samochod()', 'samochod'), ('Kolo::Kolo()', 'samochod.kolo'), ('Silnik::Silnik(int)', 'samochod.silnik'),
                   ('Samochod::~Samochod()', 'samochod'), ('Silnik::~Silnik()', 'samochod.silnik'), ('Kolo::~Kolo()', 'samochod.kolo')],
}

# The programs that a course writes next: each constructor and destructor
# entered, the object it works on, named by what owns it, and why it runs.
CAUSES = {
    'shop.cpp': [('Sklep::Sklep', 'sklep', 'declaration'), ('Produkt::Produkt', 'sklep.produkty_[0]', 'container'),
                 ('Produkt::Produkt', 'sklep.produkty_[1]', 'container'), ('Sklep::~Sklep', 'sklep', 'scope-end'),
                 ('Produkt::~Produkt', 'sklep.produkty_[0]', 'container-destroys'), ('Produkt::~Produkt', 'sklep.produkty_[1]', 'container-destroys')],
    'template_array.cpp': [('Kolejka<Zadanie, 2>::Kolejka', 'kolejka', 'declaration'), ('Zadanie::Zadanie', 'kolejka.dane_[0]', 'member'),
                           ('Zadanie::Zadanie', 'kolejka.dane_[1]', 'member'), ('Kolejka<Zadanie, 2>::~Kolejka', 'kolejka', 'scope-end'),
                           ('Zadanie::~Zadanie', 'kolejka.dane_[1]', 'member-destructor'), ('Zadanie::~Zadanie', 'kolejka.dane_[0]', 'member-destructor')],
    'map.cpp': [('Wynik::Wynik', 'oceny[3]', 'container'), ('Wynik::Wynik', 'oceny[1]', 'container'),
                ('Wynik::~Wynik', 'oceny[3]', 'container-destroys'), ('Wynik::~Wynik', 'oceny[1]', 'container-destroys')],
    'optional.cpp': [('Bilet::Bilet', '*o', 'container'), ('Bilet::~Bilet', '*o', 'container-destroys'),
                     ('Bilet::Bilet', '*o (2)', 'container'), ('Bilet::~Bilet', '*o (2)', 'container-destroys')],
    'lambda.cpp': [('Licznik::Licznik', 'l', 'declaration'), ('Licznik::Licznik', 'f.l', 'copy'), ('<lambda>', '*g', 'container'),
                   ('Licznik::Licznik', '(*g).l', 'member'), ('~<lambda>', '*g', 'container-destroys'), ('Licznik::~Licznik', '(*g).l', 'member-destructor'),
                   ('~<lambda>', 'f', 'scope-end'), ('Licznik::~Licznik', 'f.l', 'member-destructor'), ('Licznik::~Licznik', 'l', 'scope-end')],
    'diamond.cpp': [('Doktorant::Doktorant', 'd', 'declaration'), ('Osoba::Osoba', 'd', 'virtual-base'), ('Student::Student', 'd', 'base-constructor'),
                    ('Pracownik::Pracownik', 'd', 'base-constructor'), ('Doktorant::~Doktorant', 'd', 'scope-end'),
                    ('Pracownik::~Pracownik', 'd', 'base-destructor'), ('Student::~Student', 'd', 'base-destructor'),
                    ('Osoba::~Osoba', 'd', 'virtual-base-destructor')],
    'return.cpp': [('Punkt::Punkt', 'p', 'returned'), ('Punkt::Punkt', 'temporary 1', 'temporary'), ('Punkt::Punkt', 'q', 'named-return'),
                   ('Punkt::~Punkt', 'temporary 1', 'end-of-full-expression'), ('Punkt::~Punkt', 'q', 'scope-end'), ('Punkt::~Punkt', 'p', 'scope-end')],
    'smart_pointers.cpp': [('Kot::Kot', '*zwierzeta[0]', 'container'), ('Zwierze::Zwierze', '*zwierzeta[0]', 'base-constructor'),
                           ('Kot::~Kot', '*zwierzeta[0]', 'container-destroys'), ('Kot::~Kot', '*zwierzeta[0]', 'deleting-destructor'),
                           ('Zwierze::~Zwierze', '*zwierzeta[0]', 'base-destructor')],
    'shapes.cpp': [('Kolo::Kolo', '*figury[0]', 'new'), ('Figura::Figura', '*figury[0]', 'base-constructor'),
                   ('Kwadrat::Kwadrat', '*figury[1]', 'new'), ('Figura::Figura', '*figury[1]', 'base-constructor'),
                   ('Kolo::~Kolo', '*figury[0]', 'delete'), ('Kolo::~Kolo', '*figury[0]', 'deleting-destructor'),
                   ('Figura::~Figura', '*figury[0]', 'base-destructor'), ('Kwadrat::~Kwadrat', '*figury[1]', 'delete'),
                   ('Kwadrat::~Kwadrat', '*figury[1]', 'deleting-destructor'), ('Figura::~Figura', '*figury[1]', 'base-destructor')],
    'scopes.cpp': [('Slowo::Slowo', 'w', 'declaration'), ('Slowo::~Slowo', 'w', 'scope-end'), ('Slowo::Slowo', 'w (2)', 'declaration'),
                   ('Slowo::~Slowo', 'w (2)', 'scope-end'), ('Slowo::Slowo', 'x', 'declaration'), ('Slowo::Slowo', 'powiedz::s', 'argument'),
                   ('Slowo::Slowo', 'powiedz::echo', 'declaration'), ('Slowo::~Slowo', 'powiedz::echo', 'scope-end'),
                   ('Slowo::~Slowo', 'powiedz::s', 'parameter-ends'), ('Slowo::Slowo', 'y', 'declaration'), ('Slowo::Slowo', 'z', 'declaration'),
                   ('Slowo::~Slowo', 'z', 'scope-end'), ('Slowo::~Slowo', 'y', 'scope-end'), ('Slowo::~Slowo', 'x', 'scope-end')],
    'caught_by_value.cpp': [('Plik::Plik', 'otworz::plik', 'declaration'), ('Blad::Blad', 'exception object 1', 'throw'),
                            ('Plik::~Plik', 'otworz::plik', 'unwinding'), ('Blad::Blad', 'b', 'catch-copy'), ('Blad::~Blad', 'b', 'scope-end'),
                            ('Blad::~Blad', 'exception object 1', 'exception-ends')],
    'bound_reference.cpp': [('Cena::Cena', 'temporary 1', 'temporary'), ('Cena::~Cena', 'temporary 1', 'end-of-full-expression'),
                            ('Cena::Cena', 'cena', 'bound-temporary'), ('Cena::~Cena', 'cena', 'reference-scope-end')],
    'virtual_call.cpp': [('Pies::Pies', 'pies', 'declaration'), ('Zwierze::Zwierze', 'pies', 'base-constructor'),
                         ('Pies::~Pies', 'pies', 'scope-end'), ('Zwierze::~Zwierze', 'pies', 'base-destructor')],
}

# The reasons that an example is about, each a claim that its recording must make.
CLAIMED = {
    'scopes.cpp': {('reverse-declaration', ('z', 'y'))},
    'exception.cpp': {('ctor-threw', ('w',))},
    'throwing_element.cpp': {('ctor-threw', ('czujniki[2]',))},
    'caught_by_value.cpp': {('exception-object-built', ('exception object 1',)), ('exception-object-copied', ('b', 'exception object 1')),
                            ('exception-object-ends', ('exception object 1',))},
    'bound_reference.cpp': {('full-expression-ends', ('temporary 1',)), ('lifetime-extended-by', ('cena',))},
    'dangling.cpp': {('pointer-dangles', ('*glowne',))},
    'shared.cpp': {('owners-changed', ('*pierwsza',))},
    'chain.cpp': {('owners-changed', ('*lancuch::o',)), ('pointer-dangles', ('*p',))},
    'unique_ptr.cpp': {('owners-changed', ('*u',)), ('owners-changed', ('*u (2)',))},
    'handover.cpp': {('owners-changed', ('*szkic',))},
    'swap.cpp': {('owners-changed', ('*a',)), ('owners-changed', ('*b',)), ('owners-changed', ('*a (2)',))},
    'queue.cpp': {('returned-by-name', ('*kolejka[0]',))},
    'reuse.cpp': {('pointer-dangles', ('*u',))},
}
# Where a new object is built at a deleted object's address: the pointer left holding that
# address dangles from then on, to the end of its call.
DANGLES_ON = {'reuse.cpp': ('kot', '*u')}

# The constructors and destructors that the compiler writes, where an example has them.
COMPILER_WRITTEN = {'implicit.cpp': {'Osoba::Osoba()', 'Osoba::Osoba(Osoba const&)', 'Osoba::~Osoba()'},
                    'shop.cpp': {'Sklep::Sklep()', 'Sklep::~Sklep()'},
                    'assignment.cpp': {'Dziennik::~Dziennik()'},
                    'smart_pointers.cpp': {'Zwierze::Zwierze()'},
                    'reuse.cpp': {'Kot::Kot()', 'Zwierze::Zwierze()'},
                    'shapes.cpp': {'Figura::Figura()', 'Kwadrat::~Kwadrat()'},
                    'lambda.cpp': {'<lambda>(const struct {...} &)', '~<lambda>(void)'}}


def native_run(source, work):
    program = os.path.join(work, 'native')
    subprocess.run(['g++', '-std=c++17', '-O0', '-g', '-o', program, source], check=True, capture_output=True)
    done = subprocess.run([program], stdin=subprocess.DEVNULL, capture_output=True, timeout=20, check=False)
    # As a shell shows it: 128 and the signal's number for a program that a signal ended.
    status = done.returncode if done.returncode >= 0 else 128 - done.returncode
    return program, done.stdout, status


def breakpoint_log(program, source, work):
    log = os.path.join(work, 'log')
    empty = os.path.join(work, 'empty')
    Path(empty).write_bytes(b'')
    subprocess.run(['gdb', '-batch', '-nx', '-x', str(HERE / 'breakpoint_log.py'), '-ex',
                    f'python log({program!r}, {str(source)!r}, {log!r}, {empty!r})'],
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


class Examples(unittest.TestCase):
    def test_each_example_as_its_native_run_and_its_breakpoints(self):
        for source in sorted(EXAMPLES.glob('*.cpp')) + sorted(LESSONS.glob('*/main.cpp')):
            if source.name == 'endless.cpp':
                continue
            with self.subTest(example=source.name if source.parent == EXAMPLES else f'lesson {source.parent.name}'), \
                    tempfile.TemporaryDirectory() as work:
                program, output, status = native_run(str(source), work)
                trace = record(str(source), time_limit=60)
                self.assertEqual(trace['output'].encode(), output)
                self.assertEqual(trace['status'], status)
                self.assertEqual(trace['stops'][-1]['written'].encode()[:len(output)], output)
                calls = entered(trace)
                log = breakpoint_log(program, source, work)
                logged = [(told['enter'], told['this']) for told in log if 'enter' in told and 'lambda>' not in told['enter']]
                self.assertEqual([function for function, _, _ in calls], [function for function, _ in logged])
                # Each layer of an object has one address, and no two live
                # objects share a name.
                pairs = {}
                for (function, name, _), (_, address) in zip(calls, logged):
                    pairs.setdefault((name, function.split('(')[0].rsplit('::', 1)[0]), set()).add(address)
                for (name, layer), addresses in pairs.items():
                    self.assertEqual(len(addresses), 1, f'the {layer} layer of {name} at {addresses}')
                if source.name in ORDER:
                    self.assertEqual([call[:2] for call in calls], ORDER[source.name])
                if source.name in CAUSES:
                    self.assertEqual([(function.split('(')[0], name, why) for function, name, why in entered(trace, lambdas=True)], CAUSES[source.name])
                self.assert_true_of_every_frame(trace)
                self.assert_every_claim_holds(trace, log)
                self.assert_every_stop_reads_as_gdb_does(trace, log)
                made = {(claim['kind'], tuple(claim['objects'])) for stop in trace['stops'] for claim in stop['claims']}
                self.assertLessEqual(CLAIMED.get(source.name, set()), made)
                names = [told['name'] for told in trace['objects']]
                self.assertEqual(len(names), len(set(names)), 'one name, one object')
                if source.name in DANGLES_ON:
                    pointer, gone = DANGLES_ON[source.name]
                    held = [told for stop in trace['stops'] for frame in stop['frames'][:1] for told in frame['variables'] if told['name'] == pointer]
                    since = next(i for i, told in enumerate(held) if told.get('pointer') == 'dangling')
                    self.assertEqual({(told.get('pointer'), told.get('was')) for told in held[since:]}, {('dangling', gone)})
                # Only what the compiler writes is told as written by it.
                flagged = {frame['function'] for stop in trace['stops'] for frame in stop['frames'] if frame.get('implicit')}
                self.assertEqual(flagged, COMPILER_WRITTEN.get(source.name, set()))


    def test_what_no_destructor_ends_is_gone_once_its_call_or_block_is_over_or_delete_frees_it(self):
        trace = self.recorded_and_held('struct A {\n    int x;\n    A(int v) : x(v) {}\n};\n\nvoid zrob(A*& wynik)\n{\n    A a(1);\n    wynik = &a;\n}\n\n'
                                       'int main()\n{\n    A* p = nullptr;\n    zrob(p);\n    A* q = nullptr;\n    {\n        A b(2);\n        q = &b;\n    }\n'
                                       '    A* r = new A(3);\n    A* s = r;\n    A* t = new A[2]{A(4), A(5)};\n    delete r;\n    delete[] t;\n    return p == q;\n}\n')
        last = [stop for stop in trace['stops'] if stop['frames']][-1]
        self.assertEqual({told['name']: (told.get('pointer'), told.get('was')) for told in last['frames'][0]['variables']},
                         {'p': ('dangling', 'zrob::a'), 'q': ('dangling', 'b'), 'r': ('dangling', '*r'), 's': ('dangling', '*r'),
                          't': ('dangling', 't[0]')})
        self.assertEqual(last['values'], {})

    def test_a_pointer_that_dangles_still_dangles_while_a_new_object_is_built_where_its_object_was(self):
        trace = self.recorded_and_held('struct A {\n    int x;\n    A(int v) : x(v) {}\n};\n\nstruct B {\n    int y;\n    B(int v) : y(v) {}\n};\n\n'
                                       'int main()\n{\n    A* p = new A(1);\n    delete p;\n    B* q = new B(2);\n    delete q;\n    return p == nullptr || q == nullptr;\n}\n')
        inside = next(stop for stop in trace['stops'] if stop['frames'] and stop['frames'][-1]['function'] == 'B::B(int)')
        self.assertEqual({told['name']: (told.get('pointer'), told.get('was')) for told in inside['frames'][0]['variables']}, {'p': ('dangling', '*p')})

    def recorded_and_held(self, text):
        """A program of the test's own, recorded, every claim and every stop held to GDB's log."""
        with tempfile.TemporaryDirectory() as work:
            source = Path(work, 'fixture.cpp')
            source.write_text(text)
            program, _, _ = native_run(str(source), work)
            log = breakpoint_log(program, source, work)
            trace = record(str(source))
        self.assert_every_claim_holds(trace, log)
        self.assert_every_stop_reads_as_gdb_does(trace, log)
        return trace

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

        def reaches(shown, held, position, where):
            if 'pointsTo' in shown:
                target = shown['pointsTo']
                self.assertIn(held.get('address'), addresses.get(target, {held.get('address')}), where)
                self.assertTrue(since.get(target, -1) < position < gone.get(target, len(log)), where)
            elif shown.get('pointer') == 'null':
                self.assertEqual(held.get('address'), 0, where)
            elif shown.get('pointer') == 'dangling':
                self.assertIn(held.get('address'), addresses[shown['was']], where)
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
            for frame, logged in zip(stop['frames'], told['frames']):
                declared = {name for name, held in logged['variables'].items() if held['parameter'] or held['declared'] < logged['line']}
                self.assertEqual({variable['name'] for variable in frame['variables']}, declared, f'{where}, {frame["function"]}')
                for variable in frame['variables']:
                    reaches(variable, logged['variables'][variable['name']], position, f'{where}: {variable}')
            for claim in (claim for claim in stop['claims'] if claim['kind'] == 'returned-by-name'):
                # The local's storage, as the call returned, is the caller's variable's now.
                local = hits[index - 1][1]['frames'][-1]['variables'][claim['facts']['local']]
                self.assertEqual(local.get('storage'), told['frames'][-1]['variables'][claim['facts']['variable']].get('storage'), where)
                self.assertIn(local.get('address'), addresses[claim['objects'][0]], where)
            for claim in (claim for claim in stop['claims'] if claim['kind'] == 'owners-changed'):
                name = claim['objects'][0]
                self.assert_owners_changed(claim, (position, told), hits[index - 1], addresses[name], (since[name], dying.get(name), gone.get(name, len(log))), where)
            for name, layers in stop['values'].items():
                members = told['members'].get(str(min(addresses.get(name, {0}))), {})
                for field, value in ((field, value) for fields in layers.values() for field, value in fields.items() if field in members):
                    reaches({'value': value, **value}, members[field], position, f'{where}: {name}.{field} {value}')

    def assert_owners_changed(self, claim, current, previous, addresses, life, where):
        """Each variable said to own the object now held it not at the last stop, and the other way
        round, and so did the plain pointer said to hold it now; the owners said are a use count
        read there, 1 for a unique_ptr, or 0 where its destructor was entered since the last stop."""
        since, dying, gone = life  # where in the log the object's building began, its destruction began, and ended

        def holding(hit, name):
            return any(frame['variables'].get(name, {}).get('address') in addresses for frame in hit['frames'])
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
            counts = [held.get('uses', 1) for frame in current[1]['frames'] for held in frame['variables'].values()
                      if held.get('address') in addresses and held.get('smart') in ('unique', 'shared')]
            self.assertIn(owners, counts, f'{where}: {claim}')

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
            'pointer-dangles': lambda names, facts: set(facts['variables']) <= set(holders.get(names[0], ())),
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

    def test_a_virtual_call_runs_the_version_of_the_objects_class_at_that_time(self):
        trace = record(str(EXAMPLES / 'virtual_call.cpp'))
        calls = {(frame['function'], frame.get('objectIs'), bool(frame.get('virtualCall')), tuple(frame.get('overriddenIn', [])))
                 for stop in trace['stops'] for frame in stop['frames'] if frame['function'].endswith('opisz() const')}
        self.assertEqual(calls, {
            ('Zwierze::opisz() const', 'Zwierze', False, ('Pies',)),  # in Zwierze's constructor and destructor: only a Zwierze
            ('Pies::opisz() const', 'Pies', False, ()),  # Pies() calls its own
            ('Pies::opisz() const', 'Pies', True, ()),  # z->opisz(), through an Osoba*: the object's class decides
        })


class Failed(unittest.TestCase):
    def test_a_gdb_killed_while_recording_is_said_as_such_never_as_a_cut(self):
        def kill_gdb(count):
            if count >= 1:
                for stat in Path('/proc').glob('[0-9]*/stat'):
                    try:
                        fields = stat.read_text().rsplit(')', 1)[1].split()
                    except OSError:
                        continue
                    if int(fields[1]) == os.getpid() and '(gdb)' in stat.read_text():
                        os.kill(int(stat.parent.name), 9)
        with self.assertRaisesRegex(RecordingFailed, r'^GDB failed while recording: GDB was ended by SIGKILL$'):
            record(str(EXAMPLES / 'assignment.cpp'), on_stop=kill_gdb)  # long enough to be caught in the middle


if __name__ == '__main__':
    unittest.main()


class Limits(unittest.TestCase):
    def test_a_run_that_does_not_end_is_cut_where_it_loops(self):
        source = str(EXAMPLES / 'endless.cpp')
        loop = [number for number, text in enumerate(Path(source).read_text().split('\n'), 1) if '++z.tik' in text]
        by_stops = record(source, max_stops=50, time_limit=60)
        self.assertEqual(by_stops['end'], {'cut': 'stops', 'stops': 50})
        self.assertEqual(len(by_stops['stops']), 50)
        self.assertEqual(by_stops['stops'][-1]['line'], loop[0])
        # A stop a turn: the loop's jump back to its line is a stop of its own.
        self.assertGreater(sum(stop['line'] == loop[0] for stop in by_stops['stops']), 40)
        by_time = record(source, max_stops=10**9, time_limit=3)
        self.assertEqual(by_time['end'], {'cut': 'time', 'seconds': 3})
        self.assertEqual(by_time['stops'][-1]['end'], by_time['end'])


    def test_members_read_as_a_learner_reads_them(self):
        static = record(str(EXAMPLES / 'static.cpp'))
        self.assertEqual(static['stops'][-2]['values']['globalny'], {'Rejestr': {'nazwa': {'string': 'globalny', 'cut': False}}})
        crash = record(str(EXAMPLES / 'crash.cpp'))
        self.assertEqual(crash['stops'][-1]['values']['w'], {'Wezel': {'wartosc': {'text': '7'}, 'nastepny': {'text': 'nullptr', 'pointer': 'null'}}})

    def test_a_member_is_built_under_its_owners_constructor_before_the_owners_body(self):
        trace = record(str(EXAMPLES / 'member.cpp'))
        inside = next(stop for stop in trace['stops'] if stop['frames'] and stop['frames'][-1]['function'] == 'Kolo::Kolo()')
        self.assertEqual([frame['function'] for frame in inside['frames']], ['main()', 'Samochod::Samochod()', 'Kolo::Kolo()'])
        self.assertEqual(inside['frames'][-1]['calledBy'], 'member')
        self.assertNotIn('Samochod()', inside['written'])


class Variables(unittest.TestCase):
    def test_a_scalar_without_an_initialiser_is_not_set_until_a_line_sets_it_even_to_what_it_held(self):
        with tempfile.TemporaryDirectory() as work:
            source = Path(work, 'unset.cpp')
            source.write_text('int main()\n{\n    int n;\n    int z = 0;\n    n = z;\n    return n;\n}\n')
            trace = record(str(source))
        shown = {stop['line']: {told['name']: told.get('value') for told in stop['frames'][0]['variables']} for stop in trace['stops'] if stop['frames']}
        self.assertEqual(shown[4]['n'], 'not-set')
        self.assertEqual(shown[5]['n'], 'not-set')
        self.assertEqual(shown[6], {'n': {'text': '0'}, 'z': {'text': '0'}})


class BadInput(unittest.TestCase):
    def test_a_file_that_does_not_compile_gives_gccs_diagnostics(self):
        from osoba_lesson.record import CompileError
        with tempfile.TemporaryDirectory() as work:
            broken = Path(work, 'broken.cpp')
            broken.write_text('int main() { return nie_ma; }\n')
            with self.assertRaises(CompileError) as raised:
                record(str(broken))
            self.assertRegex(raised.exception.diagnostics, r'broken\.cpp:1:21: error: .nie_ma. was not declared')

    def test_a_missing_file_is_named(self):
        from osoba_lesson.compile import Missing
        with self.assertRaisesRegex(Missing, 'no-such.cpp: no such file'):
            record('/nonexistent/no-such.cpp')
