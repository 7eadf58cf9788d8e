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
from osoba_lesson.record import record  # noqa: E402

EXAMPLES = Path(os.environ.get('OSOBA_EXAMPLES', Path(__file__).resolve().parents[2] / 'examples'))
HERE = Path(__file__).resolve().parent
# Each example's rule, as the recording must show it: the constructors and
# destructors entered, in order, with the object each works on.
ORDER = {
    'member.cpp': [('Samochod::Samochod()', 'samochod'), ('Kolo::Kolo()', 'samochod.kolo'), ('Silnik::Silnik(int)', 'samochod.silnik'),
                   ('Samochod::~Samochod()', 'samochod'), ('Silnik::~Silnik()', 'samochod.silnik'), ('Kolo::~Kolo()', 'samochod.kolo')],
}

# The constructors and destructors that the compiler writes, where an example has them.
COMPILER_WRITTEN = {'implicit.cpp': {'Osoba::Osoba()', 'Osoba::Osoba(Osoba const&)', 'Osoba::~Osoba()'}}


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


def entered(trace):
    """Each constructor or destructor call as the recording first shows it: (function, object)."""
    calls = []
    previous = []
    for stop in trace['stops']:
        for depth, frame in enumerate(stop['frames']):
            before = previous[depth] if depth < len(previous) else None
            same = before is not None and before['function'] == frame['function'] and before.get('this') == frame.get('this')
            if not same:
                for deeper in stop['frames'][depth:]:
                    if 'this' in deeper:
                        calls.append((deeper['function'], deeper['this']['object']))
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
                self.assertEqual([function for function, _ in calls], [function for function, _ in logged])
                # Each layer of an object has one address, and no two live
                # objects share a name.
                pairs = {}
                for (function, name), (_, address) in zip(calls, logged):
                    pairs.setdefault((name, function.split('(')[0].rsplit('::', 1)[0]), set()).add(address)
                for (name, layer), addresses in pairs.items():
                    self.assertEqual(len(addresses), 1, f'the {layer} layer of {name} at {addresses}')
                if source.name in ORDER:
                    self.assertEqual(calls, ORDER[source.name])
                # Only what the compiler writes is told as written by it.
                flagged = {frame['function'] for stop in trace['stops'] for frame in stop['frames'] if frame.get('implicit')}
                self.assertEqual(flagged, COMPILER_WRITTEN.get(source.name, set()))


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
