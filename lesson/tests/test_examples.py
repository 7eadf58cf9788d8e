"""Each example program recorded, held against the same program built
natively and run as a process, and against GDB's breakpoints on its
constructors and destructors."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from osoba_lesson.functions import name_parts, role_of  # noqa: E402
from osoba_lesson.record import RecordingFailed, record  # noqa: E402

EXAMPLES = Path(os.environ.get('OSOBA_EXAMPLES', Path(__file__).resolve().parents[2] / 'examples'))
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
    'virtual_call.cpp': [('Pies::Pies', 'pies', 'declaration'), ('Zwierze::Zwierze', 'pies', 'base-constructor'),
                         ('Pies::~Pies', 'pies', 'scope-end'), ('Zwierze::~Zwierze', 'pies', 'base-destructor')],
}

# The constructors and destructors that the compiler writes, where an example has them.
COMPILER_WRITTEN = {'implicit.cpp': {'Osoba::Osoba()', 'Osoba::Osoba(Osoba const&)', 'Osoba::~Osoba()'},
                    'shop.cpp': {'Sklep::Sklep()', 'Sklep::~Sklep()'},
                    'assignment.cpp': {'Dziennik::~Dziennik()'},
                    'smart_pointers.cpp': {'Zwierze::Zwierze()'},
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
    return [tuple(line.split('\t')) for line in Path(log).read_text().splitlines()]


def entered(trace, lambdas=False):
    """Each constructor or destructor call as the recording first shows it: (function, object, why);
    a lambda's own, which no breakpoint by name reaches, where asked for."""
    calls = []
    previous = []
    for stop in trace['stops']:
        for depth, frame in enumerate(stop['frames']):
            before = previous[depth] if depth < len(previous) else None
            same = before is not None and before['function'] == frame['function'] and before.get('this') == frame.get('this')
            if not same:
                for deeper in stop['frames'][depth:]:
                    if 'this' in deeper and role_of(deeper['function']) != 'function' and (lambdas or 'lambda>' not in deeper['function']):
                        calls.append((deeper['function'], deeper['this']['object'], deeper.get('calledBy')))
                break
        previous = stop['frames']
    return calls


class Examples(unittest.TestCase):
    def test_each_example_as_its_native_run_and_its_breakpoints(self):
        for source in sorted(EXAMPLES.glob('*.cpp')):
            if source.name == 'endless.cpp':
                continue
            with self.subTest(example=source.name), tempfile.TemporaryDirectory() as work:
                program, output, status = native_run(str(source), work)
                trace = record(str(source), time_limit=60)
                self.assertEqual(trace['output'].encode(), output)
                self.assertEqual(trace['status'], status)
                self.assertEqual(trace['stops'][-1]['written'].encode()[:len(output)], output)
                calls = entered(trace)
                logged = breakpoint_log(program, source, work)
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
                # Only what the compiler writes is told as written by it.
                flagged = {frame['function'] for stop in trace['stops'] for frame in stop['frames'] if frame.get('implicit')}
                self.assertEqual(flagged, COMPILER_WRITTEN.get(source.name, set()))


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
        self.assertEqual(crash['stops'][-1]['values']['w'], {'Wezel': {'wartosc': {'text': '7'}, 'nastepny': {'text': 'nullptr'}}})

    def test_a_member_is_built_under_its_owners_constructor_before_the_owners_body(self):
        trace = record(str(EXAMPLES / 'member.cpp'))
        inside = next(stop for stop in trace['stops'] if stop['frames'] and stop['frames'][-1]['function'] == 'Kolo::Kolo()')
        self.assertEqual([frame['function'] for frame in inside['frames']], ['main()', 'Samochod::Samochod()', 'Kolo::Kolo()'])
        self.assertEqual(inside['frames'][-1]['calledBy'], 'member')
        self.assertNotIn('Samochod()', inside['written'])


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
