"""The command as a learner runs it: the page it writes, what it says, its
exit status, and nothing written when it fails."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

COMMAND = os.environ.get('OSOBA_LESSON')
EXAMPLES = Path(os.environ.get('OSOBA_EXAMPLES', Path(__file__).resolve().parents[2] / 'examples'))
# A program whose text and output try to end the page's data block, open a
# comment, and hold bytes that are not UTF-8.
HOSTILE = (b'// </script><script>document.title="pwned"</script><!-- \xff\xfe\n'
           b'#include <iostream>\n'
           b'struct X { X() { std::cout << "</script><img src=x onerror=alert(1)>"; } };\n'
           b'int main() { X x; /* \xc3\x28 */ return 0; }\n')


def page_data(page):
    """The data block of a page that the command wrote."""
    return json.loads(re.search(r'<script type="application/json" id="osoba-run">(.*?)</script>', page.read_text(encoding='utf-8'), re.S)[1])


def run(*arguments, cwd=None, env=None):
    return subprocess.run([COMMAND, *arguments], capture_output=True, text=True, cwd=cwd, env=env, timeout=300, check=False)


@unittest.skipUnless(COMMAND, 'OSOBA_LESSON names the command to test')
class Command(unittest.TestCase):
    def test_writes_one_page_with_a_lesson_for_each_file_and_says_what_it_did(self):
        with tempfile.TemporaryDirectory() as work:
            done = run(str(EXAMPLES / 'member.cpp'), str(EXAMPLES / 'crash.cpp'), cwd=work)
            self.assertEqual(done.returncode, 0, done.stderr)
            page = Path(work, 'member.html')  # the first file's name, here
            self.assertEqual(os.listdir(work), ['member.html'])
            text = page.read_text(encoding='utf-8')
            self.assertIn('"title":"Members are built before the body, in the order of their declaration"', text)
            self.assertLess(text.index('"id":"member"'), text.index('"id":"crash"'))
            self.assertEqual(done.stderr.splitlines(), [
                f'osoba-lesson: {EXAMPLES / "member.cpp"}: 13 stops, 59 bytes written, status 0',
                f'osoba-lesson: {EXAMPLES / "crash.cpp"}: 5 stops, 0 bytes written, ended by SIGSEGV, status 139',
                f'osoba-lesson: wrote member.html ({page.stat().st_size:,} bytes)',
            ])
            self.assertEqual(done.stdout, '')

    def test_bad_input_gets_a_message_a_status_and_no_page(self):
        with tempfile.TemporaryDirectory() as work:
            broken = Path(work, 'broken.cpp')
            broken.write_text('int main() { return nie_ma; }\n')
            bare = {**os.environ, 'PATH': '/nonexistent'}
            folders = {name: Path(tempfile.mkdtemp(dir=work)) / name for name in ('none', 'two', 'other', 'many', 'typo')}
            for folder in folders.values():
                folder.mkdir()
            for name, text in [('none/a.cpp', 'int f() { return 1; }\n'), ('none/b.cpp', 'int g() { return 2; }\n'),
                               ('two/a.cpp', 'int main() {}\n'), ('two/b.cpp', 'int main() {}\n'), ('other/notes.txt', 'int main() {}\n'),
                               ('typo/a.cpp', 'int f() { return 1; }\n'), ('typo/main.cpp', 'int main() { return nie_ma; }\n')]:
                Path(folders[name.split('/')[0]].parent, name).write_text(text)
            Path(folders['other'], 'binary.cpp').write_bytes(bytes(range(256)))
            with open(Path(folders['other'], 'large.cpp'), 'wb') as large:
                large.truncate(50 << 20)
            with open(Path(folders['other'], 'input'), 'wb') as large:
                large.truncate(100 << 20)
            for i in range(500):
                Path(folders['many'], f'{i}.cpp').write_text('int main() {}\n')
            for name, arguments, env, status, said in [
                ('does not compile', [str(broken)], None, 1, r"broken\.cpp:1:21: error: .nie_ma. was not declared[\s\S]*g\+\+ did not compile it; no page written"),
                ('no such file', ['missing.cpp'], None, 2, r'^osoba-lesson: .*missing\.cpp: no such file\n$'),
                ('no g++', [str(EXAMPLES / 'member.cpp')], bare, 2, r'^osoba-lesson: g\+\+ is not installed \(Debian: apt-get install g\+\+\)\n$'),
                ('the page would be an input', [str(broken), '-o', str(broken)], None, 2, r'is one of the files to record'),
                ('a wrong option', ['--max-stops', '0', str(broken)], None, 2, r'--max-stops and --time-limit take a number above 0'),
                ('a header alone', [str(EXAMPLES / 'homework' / 'Osoba.h')], None, 2, r'Osoba\.h: a header is no program on its own'),
                ('a folder with no main()', [str(folders['none'])], None, 2, r'none: no file in this folder defines main\(\)'),
                ('a folder with two', [str(folders['two'])], None, 2, r'two: main\(\) is defined in a\.cpp and in b\.cpp'),
                # Where the file with main() does not compile, g++ says why: no sentence says that no file has main().
                ('a folder whose main() does not compile', [str(folders['typo'])], None, 1,
                 r"main\.cpp:1:21: error: .nie_ma. was not declared[\s\S]*typo: g\+\+ did not compile it; no page written"),
                ('files of which none defines main()', [str(folders['none'] / 'a.cpp'), str(folders['none'] / 'b.cpp')], None, 2,
                 r'none of the 2 files named defines main\(\)'),
                ('not C++', [str(folders['other'] / 'notes.txt')], None, 2, r'notes\.txt: not a C\+\+ source'),
                ('a binary file', [str(folders['other'] / 'binary.cpp')], None, 2, r'binary\.cpp: a binary file'),
                ('a file too large', [str(folders['other'] / 'large.cpp')], None, 2, r'large\.cpp: 52,428,800 bytes; a source or header of at most'),
                ('500 files', [str(folders['many'] / f'{i}.cpp') for i in range(500)], None, 2, r'500 files named; at most 100'),
                ('too much input', ['--stdin', str(folders['other'] / 'input'), str(EXAMPLES / 'member.cpp')], None, 2,
                 r'input: 104,857,600 bytes; at most 16,777,216 bytes of input'),
            ]:
                with self.subTest(name):
                    before = sorted(os.listdir(work))
                    done = run(*arguments, cwd=work, env=env)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertRegex(done.stderr, said)
                    self.assertEqual(sorted(os.listdir(work)), before)
            self.assertEqual(broken.read_text(), 'int main() { return nie_ma; }\n')

    def test_a_folder_or_files_of_which_one_defines_main_are_one_program_given_its_input_and_arguments(self):
        homework = EXAMPLES / 'homework'
        with tempfile.TemporaryDirectory() as work:
            for name, arguments in [('the folder', [str(homework)]),
                                    ('its sources named', [str(homework / name) for name in ('Student.cpp', 'main.cpp', 'Osoba.cpp')])]:
                with self.subTest(name):
                    done = run(*arguments, '-o', 'page.html', cwd=work)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    lesson, = page_data(Path(work, 'page.html'))['lessons']
                    self.assertEqual(lesson['file'], 'main.cpp')  # the one with main(), whatever the order named
                    self.assertEqual(sorted(lesson['trace']['files']), ['Osoba.cpp', 'Osoba.h', 'Student.cpp', 'Student.h', 'main.cpp'])
                    self.assertEqual(lesson['trace']['argv'], ['./homework'])
                    self.assertEqual(lesson['trace']['text'], (
                        'Osoba Ala przychodzi\nStudent nr 1234 zapisany\nJestem Ala\nMam indeks 1234\n'
                        'Student nr 1234 skreslony\nOsoba Ala odchodzi\n'))
            Path(work, 'echo.cpp').write_text('#include <iostream>\n#include <string>\nint main(int argc, char** argv) {\n'
                                              '    for (int i = 0; i < argc; ++i) std::cout << argv[i] << "|";\n'
                                              '    std::string word;\n    while (std::cin >> word) std::cout << word << "|";\n}\n')
            done = subprocess.run([COMMAND, 'echo.cpp', '--stdin', '-', '-o', 'echo.html', '--', 'a b', "it's", '$HOME', '--'],
                                  input='Ala ma\nkota', capture_output=True, text=True, cwd=work, timeout=300, check=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            trace = page_data(Path(work, 'echo.html'))['lessons'][0]['trace']
            self.assertEqual(trace['text'], "./echo|a b|it's|$HOME|--|Ala|ma|kota|")
            # main's argv shows its strings, as the program was given them.
            argv = next(told for told in trace['stops'][0]['frames'][0]['variables'] if told['name'] == 'argv')
            self.assertEqual([item['string'] for item in argv['value']['items']], ['./echo', 'a b', "it's", '$HOME', '--'])

    def test_no_gdb_is_named_with_its_package(self):
        with tempfile.TemporaryDirectory() as work:
            # g++ and what it runs, without gdb, on the PATH.
            for tool in ('g++', 'as', 'ld'):
                os.symlink(shutil.which(tool), Path(work, tool))
            done = run(str(EXAMPLES / 'member.cpp'), '-o', str(Path(work, 'page.html')), env={**os.environ, 'PATH': work})
            self.assertEqual((done.returncode, done.stderr), (2, 'osoba-lesson: gdb is not installed (Debian: apt-get install gdb)\n'))

    def test_a_gdb_that_fails_while_recording_is_said_with_its_reason_a_status_of_its_own_and_no_page(self):
        with tempfile.TemporaryDirectory() as work:
            # A gdb that fails as the recorder inside it would, before the program ends.
            fake = Path(work, 'gdb')
            fake.write_text('#!/bin/sh\necho "Traceback (most recent call last):"\n'
                            'echo "TypeError: unsupported operand type(s) for //: \'NoneType\' and \'int\'"\nexit 1\n')
            fake.chmod(0o755)
            done = run(str(EXAMPLES / 'member.cpp'), '-o', str(Path(work, 'page.html')),
                       env={**os.environ, 'PATH': f'{work}:{os.environ["PATH"]}'})
            self.assertEqual((done.returncode, done.stderr), (3, (
                f'osoba-lesson: {EXAMPLES / "member.cpp"}: GDB failed while recording: '
                "TypeError: unsupported operand type(s) for //: 'NoneType' and 'int'; no page written\n")))
            self.assertEqual(sorted(os.listdir(work)), ['gdb'])

    def test_a_hostile_program_text_stays_text(self):
        with tempfile.TemporaryDirectory() as work:
            Path(work, 'hostile.cpp').write_bytes(HOSTILE)
            done = run('hostile.cpp', cwd=work)
            self.assertEqual(done.returncode, 0, done.stderr)
            page = Path(work, 'hostile.html').read_text(encoding='utf-8')
            data = re.search(r'<script type="application/json" id="osoba-run">(.*?)</script>', page, re.S).group(1)
            self.assertNotIn('<', data)
            self.assertEqual(page.count('</script>'), 2)  # the script's own, and the data block's
            self.assertIn('\\u003c/script>\\u003cimg src=x onerror=alert(1)>', data)
            self.assertIn('\ufffd', data)

    def test_a_program_that_starts_a_thread_or_a_process_is_refused(self):
        for name, body in [('thread', '#include <thread>\nint main() { std::thread t([] {}); t.join(); }\n'),
                           ('fork', '#include <unistd.h>\n#include <sys/wait.h>\nint main() { if (fork() == 0) return 0; wait(nullptr); }\n'),
                           # Each of these would leave a file `ran` behind, had its process started.
                           ('system', '#include <cstdlib>\nint main() { return std::system("touch ran"); }\n'),
                           ('popen', '#include <cstdio>\nint main() { FILE* p = popen("touch ran", "r"); return p ? pclose(p) : 1; }\n'),
                           ('posix_spawn', '#include <spawn.h>\n#include <sys/wait.h>\nextern char** environ;\nint main() {\n'
                                           '  char a0[] = "touch", a1[] = "ran"; char* argv[] = {a0, a1, nullptr}; pid_t pid;\n'
                                           '  if (posix_spawnp(&pid, "touch", nullptr, nullptr, argv, environ) != 0) return 1;\n'
                                           '  int status; waitpid(pid, &status, 0); return 0;\n}\n'),
                           ('vfork', '#include <unistd.h>\n#include <sys/wait.h>\nint main() {\n'
                                     '  pid_t pid = vfork(); if (pid == 0) { execlp("touch", "touch", "ran", (char*) nullptr); _exit(1); }\n'
                                     '  int status; waitpid(pid, &status, 0); return 0;\n}\n')]:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                Path(work, f'{name}.cpp').write_text(body)
                done = run(f'{name}.cpp', cwd=work)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(done.stderr, r'the program starts (threads|processes); osoba-lesson follows one thread only; no page written')
                self.assertEqual(os.listdir(work), [f'{name}.cpp'])

    def test_output_beyond_256_kib_is_cut_with_a_note(self):
        with tempfile.TemporaryDirectory() as work:
            Path(work, 'loud.cpp').write_text('#include <cstdio>\n#include <string>\nint main() { std::string line(1023, \'x\'); line += \'\\n\'; for (int i = 0; i < 300; ++i) std::fputs(line.c_str(), stdout); }\n')
            done = run('loud.cpp', cwd=work)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn('307200 bytes written', done.stderr)
            text = Path(work, 'loud.html').read_text()
            self.assertIn('"outputCut":true', text)
            self.assertLess(len(text), 2 * 1024 * 1024)

    def test_a_run_that_does_not_end_gives_a_page_that_says_it_was_cut(self):
        with tempfile.TemporaryDirectory() as work:
            done = run(str(EXAMPLES / 'endless.cpp'), '--max-stops', '600', '--time-limit', '20', '-o', str(Path(work, 'endless.html')))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertRegex(done.stderr, r'endless\.cpp: \d+ stops, 0 bytes written, cut after 600 stops \(--max-stops 1200 records further\)\n')
            self.assertIn('"end":{"cut":"stops","stops":600,"further":"--max-stops 1200"}', Path(work, 'endless.html').read_text())


if __name__ == '__main__':
    unittest.main()
