"""Programs that nobody wrote for the tests (generate.py, one a seed), each
recorded and held to GDB's log of the same program as the examples are, and
to rules that need no case: one name for one object, each object built once
and ended at most once, a pointer that dangles dangling until the program
assigns it, no mistake listed but those the generator writes, and no sentence of the page, in either language, left with a
placeholder. OSOBA_SEEDS picks the seeds (`0-11`, the default, or `5,7`)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from osoba_lesson.functions import role_of  # noqa: E402
from osoba_lesson.record import record  # noqa: E402
from tests.generate import program  # noqa: E402
from tests.held import HeldToTheLog, breakpoint_log, entered, native_run  # noqa: E402

TELL = Path(__file__).resolve().parents[2] / 'web' / 'tests' / 'tell.mjs'


def seeds(text):
    chosen = []
    for part in text.split(','):
        first, _, last = part.partition('-')
        chosen.extend(range(int(first), int(last or first) + 1))
    return chosen


class Generated(HeldToTheLog, unittest.TestCase):
    def test_each_generated_program_as_its_native_run_and_gdbs_log(self):
        node = shutil.which('node') or shutil.which('nodejs')
        for seed in seeds(os.environ.get('OSOBA_SEEDS', '0-11')):
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as work:
                source = Path(work, f'seed{seed}.cpp')
                source.write_text(program(seed))
                compiled, output, status, _ = native_run(str(source), work)
                trace = record(str(source), time_limit=60)
                self.assertEqual((trace['output'].encode(), trace['status']), (output, status))
                log = breakpoint_log(compiled, source, work)
                logged = [told['enter'] for told in log if 'enter' in told]
                self.assertEqual([function for function, _, _ in entered(trace, lambdas=True)], logged)
                self.assert_true_of_every_frame(trace)
                self.assert_every_claim_holds(trace, log)
                self.assert_every_stop_reads_as_gdb_does(trace, log)
                self.assert_true_of_the_run(trace, source.read_text().split('\n'))
                # Only the mistakes that the generator writes, each held to GDB's log: a Pochodna passed by value
                # as a Baza, and, where ~Baza() is not virtual, a Pochodna deleted through a unique_ptr<Baza>,
                # whose own member's object is then never freed. A false alarm is as wrong as a false sentence.
                text = source.read_text()
                possible = {'slicing'} if 'pokaz(' in text.split('int main()')[1] else set()
                if 'virtual ~Baza' not in text:
                    possible |= {'delete-without-virtual-destructor', 'leak'}
                self.assertLessEqual({told['kind'] for told in trace['mistakes']}, possible, f'seed {seed}')
                self.assertEqual(trace['witness'], 'AddressSanitizer' if trace['heapUsed'] else None, f'seed {seed}')
                addresses = {}
                for (_, name, _), address in zip(entered(trace, lambdas=True), [told['this'] for told in log if 'enter' in told]):
                    addresses.setdefault(name, address)
                self.assert_every_mistake_holds(trace, log, addresses, [text.split('\n')])
                self.assert_within_the_contract(trace)
                if node:
                    Path(work, 'trace.json').write_text(json.dumps(trace))
                    told = {language: subprocess.run([node, str(TELL), str(Path(work, 'trace.json')), language],
                                                     capture_output=True, text=True, check=True).stdout for language in ('en', 'pl')}
                    for language, sentences in told.items():
                        self.assertNotRegex(sentences, r'\{\w+\}|undefined(?! behaviour)', f'seed {seed}, {language}')
                    # That a pointer still holds a freed object's place is said once a stop.
                    self.assertNotRegex(told['en'], r'nothing lives there any more\.[^\n]* still holds the place', f'seed {seed}')

    def assert_true_of_the_run(self, trace, source_lines):
        names = [told['name'] for told in trace['objects']]
        self.assertEqual(len(names), len(set(names)), 'one name, one object')
        # A member of an object reached through a pointer reads as a learner writes it: p->m, not *p.m or (*p).m.
        self.assertEqual([told['name'] for told in trace['objects'] if re.search(r'\(\*[^()]*\)\.', told['name'])
                          or told.get('memberOf', '').startswith('*') and told['name'].startswith(told['memberOf'] + '.')], [])
        classes = {told['name']: told['class'] for told in trace['objects']}
        # Each object's most derived constructor and destructor run once at most (not the deleting destructor).
        calls = {(frame['call'], role_of(frame['function']), frame['this']['object']) for stop in trace['stops'] for frame in stop['frames']
                 if 'this' in frame and not frame.get('unnamed') and frame['this']['layer'] == classes[frame['this']['object']]}
        for kind in ('constructor', 'destructor'):
            objects = [name for _, role, name in calls if role == kind]
            self.assertEqual(len(objects), len(set(objects)), f'each object is {kind}ed once: {sorted(objects)}')
        # An object named after a plain pointer is one that the pointer points to, at some stop.
        variables = [told for stop in trace['stops'] for frame in stop['frames'] for told in frame['variables']]
        for name in names:
            pointer = re.fullmatch(r'\*(\w+)(?: \(\d+\))?', name)
            if pointer and any(told['name'] == pointer[1] and told['type'].endswith('*') for told in variables):
                self.assertTrue(any(told['name'] == pointer[1] and told.get('pointsTo') == name for told in variables),
                                f'{name} is named after {pointer[1]}, which never points to it')
        # A pointer that dangles points to no object until a line that assigns it has run.
        dangled = {}
        for index, stop in enumerate(trace['stops']):
            for frame in stop['frames']:
                for told in frame['variables']:
                    key = (frame['call'], told['name'])
                    if told.get('pointer') == 'dangling':
                        dangled.setdefault(key, index)
                    elif 'pointsTo' in told and key in dangled:
                        ran = {earlier['frames'][-1]['line'] for earlier in trace['stops'][dangled[key]:index] if earlier['frames']}
                        assigns = re.compile(rf'\b{re.escape(told["name"])}\s*=(?!=)')
                        self.assertTrue(any(assigns.search(source_lines[line - 1]) for line in ran), f'stop {index + 1}: {told}')
                        del dangled[key]


if __name__ == '__main__':
    unittest.main()
