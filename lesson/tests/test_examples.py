"""Each example program recorded, held against the same program built
natively and run as a process, and against GDB's breakpoints on its
constructors and destructors."""
import contextlib
import itertools
import os
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from osoba_lesson import source_facts  # noqa: E402
from osoba_lesson.record import RecordingFailed, record  # noqa: E402
from tests.held import HeldToTheLog, breakpoint_log, entered, native_run, sanitized_run  # noqa: E402

EXAMPLES = Path(os.environ.get('OSOBA_EXAMPLES', Path(__file__).resolve().parents[2] / 'examples'))
# The page's own lessons, main.cpp as a course changes it, where the build has made them.
LESSONS = Path(os.environ.get('OSOBA_LESSONS', '/nonexistent'))
# Each example's rule, as the recording must show it: the constructors and
# destructors entered, in order, with the object each works on.
ORDER = {
    'homework': [('Student::Student(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, int)', 's'),
                 ('Osoba::Osoba(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)', 's'),
                 ('Student::~Student()', 's'), ('Osoba::~Osoba()', 's')],
    'member.cpp': [('Samochod::Samochod()', 'samochod'), ('Kolo::Kolo()', 'samochod.kolo'), ('Silnik::Silnik(int)', 'samochod.silnik'),
                   ('Samochod::~Samochod()', 'samochod'), ('Silnik::~Silnik()', 'samochod.silnik'), ('Kolo::~Kolo()', 'samochod.kolo')],
}

# The programs that a course writes next: each constructor and destructor
# entered, the object it works on, named by what owns it, and why it runs.
CAUSES = {
    'homework': [('Student::Student', 's', 'declaration'), ('Osoba::Osoba', 's', 'initialiser-list'), ('Student::~Student', 's', 'scope-end'),
                 ('Osoba::~Osoba', 's', 'base-destructor')],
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
                   ('Licznik::Licznik', 'g->l', 'member'), ('~<lambda>', '*g', 'container-destroys'), ('Licznik::~Licznik', 'g->l', 'member-destructor'),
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
    'shallow_copy.cpp': [('Bufor::Bufor', 'a', 'declaration'), ('Bufor::~Bufor', 'suma::b', 'parameter-ends'), ('Bufor::~Bufor', 'a', 'scope-end')],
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
    'shallow_copy.cpp': {('signal-raised-by', ())},
    'tree.cpp': {('dtor-returned', ('*korzen->lewy',)), ('dtor-returned', ('*korzen->lewy->lewy',))},
    'input.cpp': {('read-failed', ())},  # run with no input: the count is never read
    'cycle.cpp': {('owners-changed', ('*ala',)), ('owners-changed', ('*olek',))},
}
# Where a new object is built at a deleted object's address: the pointer left holding that
# address dangles from then on, to the end of its call.
DANGLES_ON = {'reuse.cpp': ('kot', '*u')}
# The mistakes of each example that makes some, as (kind, line, the lines of its causes); every other lists none.
MISTAKES = {
    'shallow_copy.cpp': [('double-delete', 9, [9, 24])],
    'use_after_free.cpp': [('use-after-free', 16, [15])],
    'cycle.cpp': [('leak', 16, [16]), ('leak', 17, [17])],
    'slicing.cpp': [('slicing', 27, [26]), ('slicing', 28, [26])],
    'base_delete.cpp': [('delete-without-virtual-destructor', 19, [18]), ('leak', 11, [11])],
    'returned_reference.cpp': [('dangling-reference', 7, [6])],
    'lesson base-pointer': [('delete-without-virtual-destructor', 35, [34])],
    'a program of two files': [('use-after-free', 6, [5]), ('leak', 7, [7])],
}

# The constructors and destructors that the compiler writes, where an example has them.
COMPILER_WRITTEN = {'implicit.cpp': {'Osoba::Osoba()', 'Osoba::Osoba(Osoba const&)', 'Osoba::~Osoba()'},
                    'shop.cpp': {'Sklep::Sklep()', 'Sklep::~Sklep()'},
                    'assignment.cpp': {'Dziennik::~Dziennik()'},
                    'smart_pointers.cpp': {'Zwierze::Zwierze()'},
                    'reuse.cpp': {'Kot::Kot()', 'Zwierze::Zwierze()'},
                    'shapes.cpp': {'Figura::Figura()', 'Kwadrat::~Kwadrat()'},
                    'slicing.cpp': {'Zwierze::Zwierze(Zwierze const&)', 'Zwierze::~Zwierze()', 'Pies::~Pies()'},
                    'lambda.cpp': {'<lambda>(const struct {...} &)', '~<lambda>(void)'}}


class Examples(HeldToTheLog, unittest.TestCase):
    def test_each_example_as_its_native_run_and_its_breakpoints(self):
        # Each file a program, the page's own lessons, and a homework of several files, with main() in main.cpp.
        homework = EXAMPLES / 'homework'
        programs = ([(source.name, [source]) for source in sorted(EXAMPLES.glob('*.cpp')) if source.name != 'endless.cpp']
                    + [(f'lesson {source.parent.name}', [source]) for source in sorted(LESSONS.glob('*/main.cpp'))]
                    + [('homework', [homework / 'main.cpp', *sorted(set(homework.glob('*.cpp')) - {homework / 'main.cpp'})])])
        for name, sources in programs:
            with self.subTest(example=name), tempfile.TemporaryDirectory() as work:
                self.hold_to_native_run_and_breakpoints(name, sources, work)

    def hold_to_native_run_and_breakpoints(self, name, sources, work):
        program, output, status, errors = native_run([str(source) for source in sources], work)
        trace = record([str(source) for source in sources], time_limit=60)
        self.assertEqual(trace['output'].encode(), output)
        self.assertEqual(trace['status'], status)
        # What the C library said as it aborted the run, on the native run's standard error too.
        self.assertIn(trace['end'].get('raisedBy', {}).get('message', '').encode(), errors)
        self.assertEqual(trace['stops'][-1]['written'].encode()[:len(output)], output)
        calls = entered(trace)
        log = breakpoint_log(program, trace['files'], work)
        logged = [(told['enter'], told['this']) for told in log if 'enter' in told and 'lambda>' not in told['enter']]
        self.assertEqual([function for function, _, _ in calls], [function for function, _ in logged])
        # Each layer of an object has one address, and no two live
        # objects share a name.
        pairs = {}
        for (function, object_name, _), (_, address) in zip(calls, logged):
            pairs.setdefault((object_name, function.split('(')[0].rsplit('::', 1)[0]), set()).add(address)
        for (object_name, layer), addresses in pairs.items():
            self.assertEqual(len(addresses), 1, f'the {layer} layer of {object_name} at {addresses}')
        if name in ORDER:
            self.assertEqual([call[:2] for call in calls], ORDER[name])
        if name in CAUSES:
            self.assertEqual([(function.split('(')[0], object_name, why) for function, object_name, why in entered(trace, lambdas=True)],
                             CAUSES[name])
        self.assert_true_of_every_frame(trace)
        self.assert_within_the_contract(trace)
        self.assertEqual([(told['kind'], told['line'], [cause['line'] for cause in told['causes']]) for told in trace['mistakes']],
                         MISTAKES.get(name, []))
        addresses = {}
        for (function, object_name, _), (_, address) in zip(calls, logged):
            addresses.setdefault(object_name, address)
        self.assert_every_mistake_holds(trace, log, addresses, [Path(file).read_text().split('\n') for file in trace['files']])
        self.assert_every_claim_holds(trace, log)
        self.assert_every_stop_reads_as_gdb_does(trace, log)
        made = {(claim['kind'], tuple(claim['objects'])) for stop in trace['stops'] for claim in stop['claims']}
        self.assertLessEqual(CLAIMED.get(name, set()), made)
        names = [told['name'] for told in trace['objects']]
        self.assertEqual(len(names), len(set(names)), 'one name, one object')
        if name in DANGLES_ON:
            pointer, gone = DANGLES_ON[name]
            held = [told for stop in trace['stops'] for frame in stop['frames'][:1] for told in frame['variables'] if told['name'] == pointer]
            since = next(i for i, told in enumerate(held) if told.get('pointer') == 'dangling')
            self.assertEqual({(told.get('pointer'), told.get('was')) for told in held[since:]}, {('dangling', gone)})
        # Only what the compiler writes is told as written by it.
        flagged = {frame['function'] for stop in trace['stops'] for frame in stop['frames'] if frame.get('implicit')}
        self.assertEqual(flagged, COMPILER_WRITTEN.get(name, set()))
        # The sanitizer is spared a run that used no heap, and run apart it finds nothing in it.
        self.assertEqual(trace['witness'], 'AddressSanitizer' if trace['heapUsed'] else None)
        if not trace['heapUsed']:
            self.assertEqual(sanitized_run(sources, work), [])
        return trace

    def test_a_mistake_in_another_file_of_the_program_is_placed_in_that_file(self):
        # Both mistakes are in kasa.cpp, whose lines 5 to 7 main.cpp has too: each is told with its file.
        with tempfile.TemporaryDirectory() as work:
            folder = Path(work, 'kasa')
            folder.mkdir()
            for name, text in [('main.cpp', '#include "kasa.h"\n\nint main() {\n    zepsuj();\n    return 0;\n}\n\n'),
                               ('kasa.h', '#pragma once\nvoid zepsuj();\n'),
                               ('kasa.cpp', '#include "kasa.h"\n\nvoid zepsuj() {\n    int* p = new int(1);\n    delete p;\n'
                                            '    *p = 2;\n    int* q = new int(3);\n    (void)q;\n}\n')]:
                Path(folder, name).write_text(text)
            trace = self.hold_to_native_run_and_breakpoints('a program of two files', [folder / 'main.cpp', folder / 'kasa.cpp'], work)
        files = [Path(file).name for file in trace['files']]
        self.assertEqual([(files[told['file']], [files[cause['file']] for cause in told['causes']]) for told in trace['mistakes']],
                         [('kasa.cpp', ['kasa.cpp'])] * 2)

    def test_a_program_that_reads_its_input_runs_as_natively_with_it_and_a_failed_read_is_said_where_it_fails(self):
        source = EXAMPLES / 'input.cpp'
        lines = source.read_text().split('\n')
        count_line = next(number for number, text in enumerate(lines, 1) if 'std::cin >> ile' in text)
        name_line = next(number for number, text in enumerate(lines, 1) if 'std::cin >> imie' in text)
        for given, failed in [('3 Ala Ola Ela\n', []), ('2\nAla', [(name_line, True)]), ('', [(count_line, True)]), ('trzy', [(count_line, False)])]:
            with self.subTest(given=given), tempfile.TemporaryDirectory() as work:
                stdin = Path(work, 'stdin')
                stdin.write_text(given)
                program, output, status, _ = native_run(str(source), work, str(stdin))
                trace = record(str(source), stdin=str(stdin))
                self.assertEqual((trace['output'].encode(), trace['status']), (output, status))
                self.assertEqual(trace['input'], given)
                said = [(claim['facts']['line'], claim['facts']['end']) for stop in trace['stops'] for claim in stop['claims']
                        if claim['kind'] == 'read-failed']
                self.assertEqual(said, failed)
                read = [stop['read'] for stop in trace['stops'] if 'read' in stop]
                self.assertEqual(read, sorted(read))  # what is read stays read
                self.assertLessEqual(read[-1], len(given.encode()))
                self.assert_every_claim_holds(trace, breakpoint_log(program, trace['files'], work, str(stdin)))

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

    def test_an_object_built_where_a_dangling_pointer_points_is_named_by_the_pointer_that_the_program_gives_it(self):
        trace = self.recorded_and_held('struct A {\n    int x;\n    A(int v) : x(v) {}\n    ~A() {}\n};\n\n'
                                       'int main()\n{\n    A* p = new A(1);\n    delete p;\n    A* q = new A(2);\n    delete q;\n'
                                       '    p = new A(3);\n    delete p;\n    return 0;\n}\n')
        built = {stop['frames'][-1]['this']['object'] for stop in trace['stops'] if stop['frames'] and 'this' in stop['frames'][-1]}
        self.assertEqual(built, {'*p', '*q', '*p (2)'})

    def test_an_object_that_no_constructor_builds_is_named_by_its_variable_from_its_declaration(self):
        trace = self.recorded_and_held('#include <cstdio>\n\nstruct Punkt {\n    int x;\n    int y;\n    ~Punkt() { std::printf("~%d", x); }\n};\n\n'
                                       'void pokaz(Punkt p)\n{\n    std::printf("%d", p.y);\n}\n\n'
                                       'int main()\n{\n    Punkt a{1, 2};\n    Punkt b = a;\n    b.x = 3;\n    pokaz(b);\n    return 0;\n}\n')
        self.assertEqual([call[1:] for call in entered(trace)], [('pokaz::p', 'parameter-ends'), ('b', 'scope-end'), ('a', 'scope-end')])
        seen = next(stop for stop in trace['stops'] if stop['line'] == 19)  # pokaz(b), about to run
        self.assertEqual(set(seen['values']), {'a', 'b'})

    def test_a_pointer_or_reference_to_a_local_reaches_that_local_of_its_frame_or_its_element_or_a_temporary(self):
        # Each program, and at the first stop inside its function, each frame's variables and what they reach:
        # a local, of the type pointed to (not a member at its address); an element of a local array; a temporary.
        cases = {
            'locals': ('#include <string>\n#include <vector>\n\nstruct Punkt {\n    int x;\n    int y;\n};\n\n'
                       'void dodaj(std::vector<int>& liczby, int* ile)\n{\n    liczby.push_back(*ile);\n}\n\n'
                       'int main()\n{\n    int licznik = 3;\n    int* wskaznik = &licznik;\n    std::string imie = "Ala";\n'
                       '    const std::string& ref = imie;\n    std::vector<int> liczby;\n    Punkt p{1, 2};\n    int* x = &p.x;\n'
                       '    dodaj(liczby, wskaznik);\n    return *x + static_cast<int>(ref.size());\n}\n',
                       [{'licznik': None, 'wskaznik': ('licznik',), 'imie': None, 'ref': ('imie',), 'liczby': None, 'p': None, 'x': None},
                        {'liczby': ('liczby',), 'ile': ('licznik',)}]),
            'array elements': ('int suma(const int* od, int ile)\n{\n    int s = 0;\n    for (int i = 0; i < ile; ++i) s += od[i];\n'
                               '    return s;\n}\n\nint main()\n{\n    int liczby[4] = {1, 2, 3, 4};\n    int* trzecia = &liczby[2];\n'
                               '    int& druga = liczby[1];\n    druga = *trzecia;\n    return suma(liczby, 4);\n}\n',
                               [{'liczby': None, 'trzecia': ('liczby', 2), 'druga': ('liczby', 1)}, {'od': ('liczby', 0), 'ile': None}]),
            'a temporary': ('#include <string>\n\nstd::size_t dlugosc(const std::string& tekst, const std::string& imie)\n{\n'
                            '    return tekst.size() + imie.size();\n}\n\nint main()\n{\n    std::string imie = "Ala";\n'
                            '    return static_cast<int>(dlugosc("Ola", imie));\n}\n',
                            [{'imie': None}, {'tekst': (None,), 'imie': ('imie',)}]),
        }
        for case, (text, expected) in cases.items():
            with self.subTest(case):
                trace = self.recorded_and_held(text)
                inside = next(stop for stop in trace['stops'] if len(stop['frames']) == 2)
                main = inside['frames'][0]['call']

                def place(reached):
                    if reached is None:
                        return None
                    if reached[0] is None:
                        return {'call': main, 'temporary': True}
                    return {'call': main, 'variable': reached[0], **({'element': reached[1]} if len(reached) > 1 else {})}
                self.assertEqual([{told['name']: told.get('place') for told in frame['variables']} for frame in inside['frames']],
                                 [{name: place(reached) for name, reached in frame.items()} for frame in expected])

    def test_a_block_that_new_gives_where_a_member_pointer_dangles_is_named_by_the_pointer_that_the_program_gives_it(self):
        trace = self.recorded_and_held('struct Bufor {\n    int* dane;\n};\n\nint main()\n{\n    Bufor b{new int[2]{1, 2}};\n'
                                       '    b.dane[1] = 5;\n    delete[] b.dane;\n    int* liczba = new int[2]{3, 4};\n    return *liczba;\n}\n')
        self.assertEqual([told['name'] for told in trace['objects']], ['b', '*b.dane', '*liczba'])
        last = trace['stops'][-2]
        self.assertEqual(last['values']['b'], {'Bufor': {'dane': {'text': 'an address', 'pointer': 'dangling', 'was': '*b.dane'}}})

    def test_what_new_makes_with_no_constructor_and_what_a_vector_moves_byte_by_byte_are_objects_where_they_lie(self):
        trace = self.recorded_and_held('#include <vector>\n\nstruct Wezel {\n    int wartosc;\n    Wezel* nastepny;\n};\n\n'
                                       'struct Ocena {\n    int wartosc;\n    explicit Ocena(int w) : wartosc(w) {}\n};\n\n'
                                       'int main()\n{\n    Wezel* glowa = new Wezel{1, nullptr};\n    std::vector<Ocena> oceny;\n'
                                       '    oceny.emplace_back(5);\n    const Ocena& pierwsza = oceny[0];\n    oceny.emplace_back(4);\n'
                                       '    delete glowa;\n    return pierwsza.wartosc == 0 && oceny[0].wartosc == 5;\n}\n')
        self.assertEqual([(told['name'], told['constructed']) for told in trace['objects']],
                         [('*glowa', False), ('oceny[0]', True), ('oceny[1]', True), ('oceny[0] (2)', False)])
        at = {stop['line']: stop for stop in trace['stops'] if len(stop['frames']) == 1}
        variables = {told['name']: told for told in at[20]['frames'][0]['variables']}
        self.assertEqual(variables['glowa']['pointsTo'], '*glowa')
        self.assertEqual(at[20]['values']['*glowa'], {'Wezel': {'wartosc': {'text': '1'}, 'nastepny': {'text': 'nullptr', 'pointer': 'null'}}})
        # The vector grew: its first element is a new object in new storage, and the reference to the old one dangles.
        self.assertEqual((variables['pierwsza'].get('pointer'), variables['pierwsza'].get('was')), ('dangling', 'oceny[0]'))
        self.assertEqual(sorted(name for name in at[20]['values'] if name.startswith('oceny')), ['oceny[0] (2)', 'oceny[1]'])
        self.assertEqual(at[20]['values']['oceny[0] (2)'], {'Ocena': {'wartosc': {'text': '5'}}})
        self.assertEqual(at[21]['freed'], ['oceny[0]', '*glowa'])

    def test_a_block_of_numbers_that_new_gives_is_reached_at_each_element_until_delete_gives_it_back(self):
        trace = self.recorded_and_held('#include <vector>\n\nint main()\n{\n    std::vector<int> liczby{1, 2};\n'
                                       '    int* tablica = new int[3]{4, 5, 6};\n    double* jedna = new double(2.5);\n'
                                       '    int* drugi = tablica + 1;\n    int& trzeci = tablica[2];\n    delete[] tablica;\n    delete jedna;\n'
                                       '    return drugi == nullptr && &trzeci == nullptr && liczby.empty();\n}\n')
        # The vector's own storage is the library's: no block of the file's.
        self.assertEqual([(told['name'], told['class'], told.get('block')) for told in trace['objects']],
                         [('*tablica', 'int[3]', True), ('*jedna', 'double', True)])
        at = {stop['line']: stop for stop in trace['stops']}
        reached = {told['name']: {key: told[key] for key in ('pointsTo', 'element', 'pointer', 'was') if key in told} for told in at[10]['frames'][0]['variables']}
        self.assertEqual({name: reached[name] for name in ('tablica', 'jedna', 'drugi', 'trzeci')},
                         {'tablica': {'pointsTo': '*tablica'}, 'jedna': {'pointsTo': '*jedna'},
                          'drugi': {'pointsTo': '*tablica', 'element': 1}, 'trzeci': {'pointsTo': '*tablica', 'element': 2}})
        self.assertEqual(at[10]['values'], {'*tablica': {'int[3]': {'[0]': {'text': '4'}, '[1]': {'text': '5'}, '[2]': {'text': '6'}}},
                                            '*jedna': {'double': {'': {'text': '2.5'}}}})
        after = {told['name']: told for told in at[11]['frames'][0]['variables']}
        self.assertEqual([(after[name].get('pointer'), after[name].get('was')) for name in ('tablica', 'drugi', 'trzeci')], [('dangling', '*tablica')] * 3)
        self.assertEqual(at[11]['freed'], ['*tablica'])

    def test_a_signal_is_told_by_what_raised_it(self):
        cases = [
            ('abort', None, '#include <cstdlib>\nint main()\n{\n    std::abort();\n}\n'),
            ('assert', None, '#include <cassert>\nint main()\n{\n    int n = 2;\n    assert(n == 3);\n    return n;\n}\n'),
            ('terminate', None, '#include <stdexcept>\nint main()\n{\n    throw std::runtime_error("nikt");\n}\n'),
            ('access', 'null', 'struct P {\n    int x;\n};\n\nint main()\n{\n    P* p = nullptr;\n    return p->x;\n}\n'),
            ('access', 'stray', 'int main()\n{\n    int* p = reinterpret_cast<int*>(0x10000);\n    return *p;\n}\n'),
        ]
        for by, address, text in cases:
            with self.subTest(by=by, address=address):
                end = self.recorded_and_held(text)['end']
                self.assertEqual((end['raisedBy']['by'], end['raisedBy'].get('address')), (by, address))
                # A failed assert is said with what the C library wrote.
                self.assertEqual('Assertion' in end['raisedBy'].get('message', ''), by == 'assert')

    def recorded_and_held(self, text, **options):
        """A program of the test's own, recorded (with `options`), every claim, mistake and stop held to GDB's log."""
        with tempfile.TemporaryDirectory() as work:
            source = Path(work, 'fixture.cpp')
            source.write_text(text)
            program, _, _, _ = native_run(str(source), work)
            log = breakpoint_log(program, source, work)
            trace = record(str(source), **options)
        # Each variable of the fixture's frames, where its storage lies.
        addresses = {name: held['storage'][0] for told in log if 'at' in told for frame in told['frames']
                     for name, held in frame['variables'].items() if 'storage' in held}
        self.assert_every_mistake_holds(trace, log, addresses, [text.split('\n')])
        self.assert_every_claim_holds(trace, log)
        self.assert_every_stop_reads_as_gdb_does(trace, log)
        return trace

    def test_each_way_of_taking_the_heap_has_the_run_witnessed(self):
        # Each program takes the heap one way only, and the recording sees it: the sanitizer's run finds what it finds apart.
        cases = [
            ('malloc', '#include <cstdlib>\nint main()\n{\n    void* blok = std::malloc(16);\n    blok = nullptr;\n    return blok != nullptr;\n}\n'),
            ('strdup', '#include <cstring>\nint main()\n{\n    char* kopia = strdup("tekst");\n    kopia = nullptr;\n    return kopia != nullptr;\n}\n'),
            ('a long string', '#include <string>\nint main()\n{\n    std::string tekst(40, \'x\');\n    return tekst.size() != 40;\n}\n'),
            ('an exception kept past its handler',
             '#include <iostream>\n#include <stdexcept>\n\nint main()\n{\n    const std::exception* zapamietany = nullptr;\n'
             '    try {\n        throw std::runtime_error("blad");\n    } catch (const std::exception& e) {\n        zapamietany = &e;\n    }\n'
             '    std::cout << zapamietany->what() << \'\\n\';\n}\n'),
        ]
        # Its build begun at once, with a core to spare, or only once the run is seen to use the heap.
        for (how, text), spare_core in itertools.product(cases, (True, False)):
            with self.subTest(how=how, spare_core=spare_core), tempfile.TemporaryDirectory() as work:
                source = Path(work, 'fixture.cpp')
                source.write_text(text)
                trace = record(str(source), spare_core=spare_core)
                self.assertEqual((trace['heapUsed'], trace['witness']), (True, 'AddressSanitizer'))
                apart = sanitized_run(str(source), work)
                self.assertEqual(bool(apart), how != 'a long string')
                self.assertEqual(bool(trace['mistakes']), how != 'a long string')
        # A run without the heap, spared it either way.
        for spare_core in (True, False):
            with self.subTest(spare_core=spare_core), tempfile.TemporaryDirectory() as work:
                trace = record(str(EXAMPLES / 'copy.cpp'), spare_core=spare_core)
                self.assertEqual((trace['heapUsed'], trace['witness'], trace['mistakes']), (False, None, []))
                self.assertNotIn('witnessLate', trace)  # a build begun at once and cancelled is no late witness

    def test_what_an_initialiser_list_writes_is_told_apart_from_what_the_compiler_adds(self):
        text = ('namespace ns {\nstruct Baza {\n    explicit Baza(int b) : b_(b) {}\n    int b_;\n};\n}\n'
                'struct Kolo {\n    Kolo() {}\n};\nstruct Silnik {\n    explicit Silnik(int m) : moc(m) {}\n    int moc;\n};\n'
                'struct Auto : ns::Baza {\n    Kolo kolo;\n    Silnik silnik;\n    explicit Auto(int m)\n        : silnik(m / 20),\n'
                '          ns::Baza{m} {}\n    Auto() : Auto(40) {}\n};\n\nint main()\n{\n    Auto a;\n    return a.silnik.moc;\n}\n')
        # The list writes silnik before the base, in another order than the class declares them: the declaration's order is kept.
        told = [('Auto::Auto', 'a', 'declaration', None), ('Auto::Auto', 'a', 'delegating', 'Auto(40)'),
                ('ns::Baza::Baza', 'a', 'initialiser-list', 'ns::Baza{m}'), ('Kolo::Kolo', 'a.kolo', 'member', None),
                ('Silnik::Silnik', 'a.silnik', 'member-initialiser', 'silnik(m / 20)')]
        # Without the syntax tree (clang not installed, or a class's server with no core to spare), each is told only as
        # what holds either way.
        unwritten = [(function, name, {'initialiser-list': 'base-constructor', 'member-initialiser': 'member'}.get(why, why), None)
                     for function, name, why, _ in told]
        cases = [('parsed', told, contextlib.nullcontext(), {}), ('no clang', unwritten, mock.patch.object(source_facts, 'facts_apart', return_value=None), {}),
                 ('no core to spare', unwritten, contextlib.nullcontext(), {'spare_core': False})]
        for how, expected, patched, options in cases:
            with self.subTest(how=how), patched:
                trace = self.recorded_and_held(text, **options)
                entries = [(frame['function'].split('(')[0], frame['this']['object'], frame['calledBy'], frame.get('initialiser'))
                           for index, stop in enumerate(trace['stops']) for frame in stop['frames'][-1:] if 'calledBy' in frame
                           and (index == 0 or frame['call'] not in {old['call'] for old in trace['stops'][index - 1]['frames']})
                           and frame['role'] == 'constructor']
                self.assertEqual(entries, expected)

    def test_a_base_assigned_from_a_derived_object_and_a_locals_address_returned_are_mistakes(self):
        trace = self.recorded_and_held('struct A {\n    int x;\n    A() : x(1) {}\n    virtual ~A() = default;\n};\n'
                                       'struct B : A {\n    int y;\n    B() : y(2) {}\n};\n'
                                       'int* f()\n{\n    int z = 3;\n    return &z;\n}\n'
                                       'int main()\n{\n    B b;\n    A a;\n    a = b;\n    int* p = f();\n    return p == nullptr ? 0 : 1;\n}\n')
        self.assertEqual([(told['kind'], told['line'], [cause['line'] for cause in told['causes']], told['facts'].get('how'), told['facts'].get('nullIn'))
                          for told in trace['mistakes']], [('slicing', 19, [17], 'assignment', None), ('dangling-reference', 13, [12], None, 'p')])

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
        self.assertEqual(inside['frames'][-1]['calledBy'], 'member-initialiser')  # the list writes kolo()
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
