"""osoba-lesson --serve as a process: what it refuses and with which status,
what Record writes, and the limits that end a hostile run while the server
answers on. Each hostile program ends by itself should its limit fail: a
few children that sleep, a bounded allocation, a bounded sort."""
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from .client import ServerProcess, hostile_requests, request

COMMAND = os.environ.get('OSOBA_LESSON')
EXAMPLES = Path(os.environ.get('OSOBA_EXAMPLES', Path(__file__).resolve().parents[2] / 'examples'))
WALL_SECONDS = 5
# A build without npm's CodeMirror (Debian's) has no page with an editor, and no --serve.
SERVED = bool(COMMAND) and (Path(COMMAND).resolve().parents[1] / 'share' / 'osoba-lesson' / 'served.html').exists()

PROGRAMS = {
    # Twenty children, each asleep for five seconds: a fork bomb that stops by itself.
    'forks': '#include <unistd.h>\nint main() {\n'
             '  for (int i = 0; i < 20; ++i) if (fork() == 0) { sleep(5); return 0; }\n'
             '  sleep(6);\n}\n',
    # A shell started as system() starts it: through posix_spawn, as vfork does.
    'shell': '#include <cstdlib>\nint main() {\n  return std::system("sleep 5");\n}\n',
    'loop': 'int main() {\n  for (;;) {}\n}\n',
    'sleeps': '#include <unistd.h>\nint main() {\n  sleep(20);\n}\n',
    # 1.1 GiB touched, past the 1 GiB limit; without it, freed at the end.
    'memory': '#include <cstring>\n#include <vector>\nint main() {\n'
              '  std::vector<char> a(300 << 20), b(800 << 20);\n'
              '  std::memset(a.data(), 1, a.size());\n  std::memset(b.data(), 1, b.size());\n  return a[0] + b[0] - 2;\n}\n',
    # About 30 s of sorting inside the library, where no breakpoint is.
    'cpu': '#include <algorithm>\n#include <cstdio>\n#include <functional>\n#include <random>\n#include <vector>\nint main() {\n'
           '  std::vector<int> v(40000000);\n  std::generate(v.begin(), v.end(), std::minstd_rand());\n'
           '  std::sort(v.begin(), v.end(), std::greater<>());\n  std::printf("%d\\n", v[0]);\n}\n',
    # A write after delete, and an array that nothing frees: the learner's mistakes, not the server's.
    'mistakes': '#include <cstdio>\nint main() {\n  int* p = new int(1);\n  delete p;\n  *p = 2;\n'
                '  int* q = new int[3];\n  q = nullptr;\n  std::puts("koniec");\n}\n',
    # 40 MiB on standard output, past the 16 MiB that a file may have.
    'files': '#include <cstdio>\n#include <string>\nint main() {\n  std::string line(1 << 20, \'x\');\n'
             '  for (int i = 0; i < 40; ++i) std::fwrite(line.data(), 1, line.size(), stdout);\n}\n',
}


def running_programs(marker, grace=5.0):
    """The programs still running that one server recorded: each is
    `program` in a run's folder, and has the mark that the test put in the
    server's environment, which a process keeps wherever it is moved. A
    sandbox's processes are killed as its namespace ends, which the kernel
    finishes a moment after the answer on a loaded machine: they are given
    `grace` seconds to go."""
    deadline = time.monotonic() + grace
    while True:
        found = programs_marked(marker)
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def programs_marked(marker):
    found = []
    for process in Path('/proc').glob('[0-9]*'):
        try:
            command = (process / 'cmdline').read_bytes().split(b'\0')[0]
            environment = (process / 'environ').read_bytes().split(b'\0')
        except OSError:
            continue
        if command.endswith(b'/program') and marker.encode() in environment:
            found.append(f'{process.name} {command.decode()}')
    return found


def bubblewrap_works():
    bwrap = shutil.which('bwrap')
    return bwrap is not None and subprocess.run([bwrap, '--unshare-all', '--ro-bind', '/', '/', 'true'],
                                                capture_output=True, check=False).returncode == 0


class Server(ServerProcess):
    """osoba-lesson --serve FILE.cpp, and requests to it as any client can make them."""

    def __init__(self, source, limits=('--time-limit', str(WALL_SECONDS)), path=None):
        super().__init__([COMMAND, '--serve', str(source), '--no-browser', *limits, '--max-stops', '200'],
                         r'http://127\.0\.0\.1:(\d+)/\?token=([\w-]+)', cwd=source.parent, path=path)
        self.port, self.token = int(self.match[1]), self.match[2]
        self.cookie_name, self.query = f'osoba-lesson-{self.port}', 'token'
        self.cookie = f'{self.cookie_name}={self.token}'
        self.origin = f'http://127.0.0.1:{self.port}'

    def request(self, method, path, body=None, headers=None, timeout=120):
        sent = {'Host': f'127.0.0.1:{self.port}', 'Cookie': self.cookie, **(headers or {})}
        return request(self.port, method, path, body, sent, timeout)

    def record(self, source, version=None, others=None):
        version = self.run()['version'] if version is None else version
        status, _, body = self.request('POST', '/record', {'source': source, 'version': version, **({'others': others} if others else {})},
                                       {'Origin': self.origin, 'Content-Type': 'application/json'})
        return status, json.loads(body) if body.startswith(b'{') else body.decode()

    def run(self):
        status, _, body = self.request('GET', '/run')
        assert status == 200, status
        return json.loads(body)


@unittest.skipUnless(SERVED, 'OSOBA_LESSON names a command with the page that --serve serves')
class Serve(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix='osoba-serve-'))
        cls.source = cls.work / 'member.cpp'
        shutil.copy(EXAMPLES / 'member.cpp', cls.source)
        cls.original = cls.source.read_text()
        cls.server = Server(cls.source)

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        shutil.rmtree(cls.work)
        assert status == 0, status

    def test_only_its_own_page_may_ask_anything(self):
        server = self.server
        change = {'source': 'int main() { return 1; }\n', 'version': server.run()['version']}
        for name, method, path, headers, body, status in [
            *hostile_requests(server, change),
            ('the token of another port', 'GET', '/', {'Cookie': f'osoba-lesson-1={server.token}'}, None, 403),
        ]:
            with self.subTest(name):
                answered, answer_headers, _ = server.request(method, path, body, headers)
                self.assertEqual(answered, status)
                self.assertFalse([h for h in answer_headers if h.lower().startswith('access-control-')])
        self.assertEqual(self.source.read_text(), self.original)
        self.assertIn('refused POST /record: Origin \'http://attacker.example\' is not this server (403)', server.said())
        self.assertEqual(server.request('GET', '/run')[0], 200)

    def test_the_token_in_the_address_becomes_a_strict_cookie_and_leaves_the_address(self):
        status, headers, _ = self.server.request('GET', f'/?token={self.server.token}', headers={'Cookie': None})
        self.assertEqual(status, 303)
        self.assertEqual(headers['Location'], '/')
        self.assertEqual(headers['Set-Cookie'], f'{self.server.cookie}; HttpOnly; SameSite=Strict; Path=/')
        status, headers, page = self.server.request('GET', '/')
        self.assertEqual(status, 200)
        self.assertEqual(headers['Content-Security-Policy'], "frame-ancestors 'none'")
        self.assertRegex(page.decode(), r"style-src 'sha256-[^']+' 'nonce-[\w-]{24}'")

    def test_record_writes_the_file_keeps_the_first_text_and_lists_diagnostics(self):
        server = self.server
        try:
            changed = self.original.replace('"Kolo()\\n"', '"Kolo() zmienione\\n"')
            status, run = server.record(changed)
            self.assertEqual(status, 200, run)
            self.assertIn('Kolo() zmienione\n', run['lesson']['trace']['output'])
            self.assertEqual(self.source.read_text(), changed)
            self.assertEqual(Path(f'{self.source}~').read_text(), self.original)

            typo = changed.replace('Samochod samochod;', 'Samochod samochod')
            status, run = server.record(typo)
            self.assertEqual(status, 200, run)
            self.assertIn('Kolo() zmienione\n', run['lesson']['trace']['output'])  # the last good run stays
            errors = [(found['line'], found['severity']) for found in run['failed']['diagnostics']]
            self.assertIn((32, 'error'), errors)
            self.assertEqual(Path(f'{self.source}~').read_text(), self.original)

            status, stale = server.record(self.original, version=run['version'] - 1)
            self.assertEqual(status, 409)
            self.assertTrue(stale['conflict'])
            self.assertEqual(self.source.read_text(), typo)

            Path(self.source).write_text(changed.replace('zmienione', 'z zewnatrz'))
            deadline = time.monotonic() + 30
            while server.run()['version'] == run['version'] and time.monotonic() < deadline:
                time.sleep(0.2)
            followed = server.run()
            self.assertIn('Kolo() z zewnatrz\n', followed['lesson']['trace']['output'])
            self.assertNotIn('failed', followed)
        finally:
            self.assertEqual(server.record(self.original)[0], 200)

    def test_a_gdb_that_fails_is_said_as_gdbs_failure_never_as_gccs(self):
        with tempfile.TemporaryDirectory() as tools:
            fake = Path(tools, 'gdb')
            fake.write_text('#!/bin/sh\necho "RuntimeError: the recorder broke"\nexit 1\n')
            fake.chmod(0o755)
            server = Server(self.source, path=f'{tools}:{os.environ["PATH"]}')
            try:
                run = server.run()
            finally:
                server.stop()
        self.assertIsNone(run['lesson'])
        self.assertEqual(run['failed'], {'said': 'GDB failed while recording: RuntimeError: the recorder broke', 'recording': True})

    def test_the_limits_end_hostile_runs_and_the_server_answers_on(self):
        for name, ended in [
            ('forks', {'cut': 'processes'}),
            ('shell', {'cut': 'processes'}),
            # A run cut short says which option the server is started again with, to record further.
            ('loop', {'cut': 'stops', 'stops': 200, 'further': '--max-stops 400', 'furtherBy': 'serve'}),
            ('sleeps', {'cut': 'time', 'seconds': WALL_SECONDS, 'further': f'--time-limit {2 * WALL_SECONDS:g}', 'furtherBy': 'serve'}),
            ('memory', {'status': 134, 'signal': 'SIGABRT', 'raisedBy': {'by': 'terminate'}, 'limit': {'name': 'memory', 'bytes': 1 << 30}}),
            ('files', {'status': 153, 'signal': 'SIGXFSZ', 'limit': {'name': 'files', 'bytes': 16 << 20}}),
        ]:
            with self.subTest(name):
                started = time.monotonic()
                status, run = self.server.record(PROGRAMS[name])
                took = time.monotonic() - started
                self.assertEqual(status, 200, run)
                self.assertEqual(run['lesson']['trace']['end'], ended)
                self.assertEqual(run['lesson']['trace']['stops'][-1]['end'], ended)
                self.assertLess(took, {'sleeps': WALL_SECONDS + 10}.get(name, 15))
                # Nothing of the run is left: no child of the fork bomb sleeps on.
                self.assertEqual(running_programs(self.server.marker), [])
                self.assertEqual(self.server.request('GET', '/run')[0], 200)
        self.assertEqual(self.server.record(self.original)[0], 200)

    def test_a_learners_mistakes_are_found_under_the_same_limits_and_the_server_answers_on(self):
        status, run = self.server.record(PROGRAMS['mistakes'])
        self.assertEqual(status, 200, run)
        trace = run['lesson']['trace']
        self.assertEqual(trace['end'], {'status': 0})
        self.assertEqual([(told['kind'], told['line']) for told in trace['mistakes']], [('use-after-free', 5), ('leak', 6)])
        self.assertEqual(running_programs(self.server.marker), [])
        self.assertEqual(self.server.record(self.original)[0], 200)

    def test_the_cpu_limit_ends_a_run_within_the_wall_time_that_a_run_has_by_default(self):
        with tempfile.TemporaryDirectory(prefix='osoba-serve-') as work:
            source = Path(work, 'cpu.cpp')
            source.write_text(PROGRAMS['cpu'])
            started = time.monotonic()
            server = Server(source, limits=())
            try:
                ended = server.run()['lesson']['trace']['end']
                self.assertEqual(ended, {'status': 152, 'signal': 'SIGXCPU', 'limit': {'name': 'cpu', 'seconds': 10}})
                self.assertLess(time.monotonic() - started, 25)
            finally:
                self.assertEqual(server.stop(), 0)

    @unittest.skipUnless(bubblewrap_works(), 'bubblewrap is not installed or cannot make a sandbox here')
    def test_bubblewrap_leaves_a_run_no_network_and_only_its_folder_to_write(self):
        escaped = Path(tempfile.gettempdir(), f'osoba-escaped-{os.getpid()}')
        program = ('#include <arpa/inet.h>\n#include <cstdio>\n#include <fstream>\n#include <sys/socket.h>\n'
                   'int main() {\n'
                   f'  bool beside = bool(std::ofstream("{self.work}/escaped.txt") << "x");\n'
                   f'  bool in_tmp = bool(std::ofstream("{escaped}") << "x");\n'
                   '  bool here = bool(std::ofstream("made-here.txt") << "x");\n'
                   '  sockaddr_in server{};\n  server.sin_family = AF_INET;\n'
                   f'  server.sin_port = htons({self.server.port});\n'
                   '  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);\n'
                   '  int s = socket(AF_INET, SOCK_STREAM, 0);\n'
                   '  bool connected = connect(s, (sockaddr*)&server, sizeof server) == 0;\n'
                   '  std::printf("%d %d %d %d\\n", beside, in_tmp, here, connected);\n}\n')
        status, run = self.server.record(program)
        self.assertEqual(status, 200, run)
        self.assertEqual(run['lesson']['trace']['output'], '0 0 1 0\n')
        self.assertFalse(Path(self.work, 'escaped.txt').exists())
        self.assertFalse(escaped.exists())
        self.assertEqual(self.server.record(self.original)[0], 200)

    def test_a_new_recording_ends_the_one_before_as_a_second_tab_would(self):
        version = self.server.run()['version']
        first = {}
        sleeping = threading.Thread(target=lambda: first.update(answer=self.server.record(PROGRAMS['sleeps'], version)))
        sleeping.start()
        time.sleep(1)
        status, run = self.server.record(self.original, version)
        sleeping.join()
        self.assertEqual(first['answer'], (200, {'superseded': True}))
        self.assertEqual(status, 200, run)
        self.assertEqual(run['lesson']['trace']['end'], {'status': 0})


@unittest.skipUnless(SERVED, 'OSOBA_LESSON names a command with the page that --serve serves')
class Ending(unittest.TestCase):
    def test_ctrl_c_and_a_closed_terminal_end_it_cleanly_with_no_recording_left(self):
        for how in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(how).name), tempfile.TemporaryDirectory(prefix='osoba-serve-') as work:
                source = Path(work, 'sleeps.cpp')
                source.write_text(PROGRAMS['sleeps'].replace('20', '40'))
                server = Server(source)
                threading.Thread(target=self.record_ended, args=(server,), daemon=True).start()
                time.sleep(1.5)
                self.assertEqual(server.stop(how), 0)
                self.assertIn('osoba-lesson: stopped', server.last_said)
                left = subprocess.run(['pgrep', '-f', str(source)], capture_output=True, text=True, check=False)
                self.assertEqual(left.stdout, '')

    def test_ctrl_c_during_the_first_recording_leaves_no_gdb(self):
        with tempfile.TemporaryDirectory(prefix='osoba-serve-') as work:
            source = Path(work, 'sleeps.cpp')
            source.write_text(PROGRAMS['sleeps'])
            server = subprocess.Popen([COMMAND, '--serve', str(source), '--no-browser'], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            time.sleep(2)
            server.send_signal(signal.SIGINT)
            out, err = server.communicate(timeout=30)
            self.assertEqual((server.returncode, out), (0, ''))
            self.assertIn('osoba-lesson: stopped', err)
            left = subprocess.run(['pgrep', '-f', str(source)], capture_output=True, text=True, check=False)
            self.assertEqual(left.stdout, '')

    @staticmethod
    def record_ended(server):
        """A recording that the server's end cuts off."""
        try:
            server.record(PROGRAMS['sleeps'].replace('20', '41'))
        except (OSError, http.client.HTTPException):
            pass

    def test_a_file_that_never_compiled_is_served_with_its_diagnostics(self):
        with tempfile.TemporaryDirectory(prefix='osoba-serve-') as work:
            source = Path(work, 'broken.cpp')
            source.write_text('int main() {\n  return nie_ma;\n}\n')
            server = Server(source)
            try:
                run = server.run()
                self.assertIsNone(run['lesson'])
                self.assertEqual([(d['line'], d['severity']) for d in run['failed']['diagnostics']], [(2, 'error')])
                self.assertEqual(server.request('GET', '/page.html')[0], 409)
            finally:
                self.assertEqual(server.stop(), 0)



HOMEWORK = ['main.cpp', 'Osoba.cpp', 'Student.cpp', 'Osoba.h', 'Student.h']


@unittest.skipUnless(SERVED, 'OSOBA_LESSON names a command with the page that --serve serves')
class ServeProgram(unittest.TestCase):
    """--serve of a program of several files: the homework's folder, or one of its files."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix='osoba-serve-'))
        self.folder = self.work / 'homework'
        shutil.copytree(EXAMPLES / 'homework', self.folder)
        self.addCleanup(shutil.rmtree, self.work)

    def serve(self, named):
        server = Server(named)
        self.addCleanup(lambda: self.assertEqual(server.stop(), 0))
        return server

    def test_a_folder_or_any_of_its_files_serves_every_file_of_the_one_program(self):
        for named in (self.folder, self.folder / 'main.cpp', self.folder / 'Osoba.h'):
            with self.subTest(named.name):
                run = self.serve(named).run()
                self.assertEqual([file['name'] for file in run['files']], HOMEWORK)
                self.assertEqual([file['source'] for file in run['files']], [(self.folder / name).read_text() for name in HOMEWORK])
                self.assertEqual((run['file'], run['program'], run['lesson']['trace']['argv']), ('main.cpp', 'homework', ['./homework']))
                self.assertIn('Osoba Ala przychodzi\n', run['lesson']['trace']['output'])

    def test_record_writes_each_changed_file_alone_and_names_the_file_of_each_message(self):
        server = self.serve(self.folder)
        run = server.run()
        texts = {file['name']: file['source'] for file in run['files']}
        untouched = {name: (self.folder / name).stat().st_mtime_ns for name in HOMEWORK if name != 'Osoba.h'}
        header = texts['Osoba.h'].replace('przychodzi', 'wchodzi')
        status, run = server.record(texts['main.cpp'], others={'Osoba.h': header})
        self.assertEqual(status, 200, run)
        self.assertIn('Osoba Ala wchodzi\n', run['lesson']['trace']['output'])
        self.assertEqual(((self.folder / 'Osoba.h').read_text(), (self.folder / 'Osoba.h~').read_text()), (header, texts['Osoba.h']))
        self.assertEqual({name: (self.folder / name).stat().st_mtime_ns for name in untouched}, untouched)
        self.assertEqual(sorted(path.name for path in self.folder.glob('*~')), ['Osoba.h~'])

        status, run = server.record(texts['main.cpp'], others={'Student.cpp': texts['Student.cpp'] + 'oops\n'})
        self.assertEqual(status, 200, run)
        self.assertIn('Osoba Ala wchodzi\n', run['lesson']['trace']['output'])  # the last good run stays
        self.assertEqual({(HOMEWORK[found['file']], found['severity']) for found in run['failed']['diagnostics']}, {('Student.cpp', 'error')})

        for others, said in [({'../outside.cpp': 'int main() {}'}, 'no other file of this program'),
                             ({'main.cpp': 'int main() {}'}, 'no other file of this program'),
                             ({'Osoba.h': 1}, 'others maps file names to texts')]:
            with self.subTest(said):
                status, answer = server.record(texts['main.cpp'], others=others)
                self.assertEqual(status, 400)
                self.assertIn(said, answer)
        self.assertFalse((self.work / 'outside.cpp').exists())

    def test_a_header_saved_by_another_editor_is_followed(self):
        server = self.serve(self.folder / 'main.cpp')
        version = server.run()['version']
        (self.folder / 'Student.h').write_text((self.folder / 'Student.h').read_text() + '// zmieniony\n')
        deadline = time.monotonic() + 30
        while server.run()['version'] == version and time.monotonic() < deadline:
            time.sleep(0.2)
        followed = server.run()
        self.assertTrue(followed['files'][4]['source'].endswith('// zmieniony\n'))
        self.assertNotIn('failed', followed)

    def test_a_homework_whose_main_does_not_compile_is_served_whole_with_its_diagnostics(self):
        main = self.folder / 'main.cpp'
        main.write_text(main.read_text().replace('Student s("Ala", 1234);', 'Student s("Ala", 1234)'))
        run = self.serve(self.folder / 'Osoba.cpp').run()
        self.assertEqual([file['name'] for file in run['files']], HOMEWORK)
        self.assertIsNone(run['lesson'])
        self.assertIn((0, 'error'), [(found['file'], found['severity']) for found in run['failed']['diagnostics']])

    def test_a_file_of_a_folder_of_lessons_each_with_its_main_is_served_alone(self):
        for name in ('a.cpp', 'b.cpp'):
            (self.work / name).write_text('int main() {}\n')
        (self.work / 'wspolny.h').write_text('#pragma once\n')
        run = self.serve(self.work / 'a.cpp').run()
        self.assertEqual((run['file'], 'files' in run, run['lesson']['trace']['status']), ('a.cpp', False, 0))
        refused = subprocess.run([COMMAND, '--serve', str(self.work / 'wspolny.h')], capture_output=True, text=True, timeout=60, check=False)
        self.assertEqual(refused.returncode, 2)
        self.assertIn('wspolny.h: a header is no program on its own', refused.stderr)


@unittest.skipUnless(COMMAND, 'OSOBA_LESSON names the command to test')
class Refused(unittest.TestCase):
    def test_a_wrong_command_line_a_busy_port_or_a_build_without_the_page(self):
        busy = socket.create_server(('127.0.0.1', 0))
        self.addCleanup(busy.close)
        for arguments, said in [
            (['--serve', 'a.cpp', 'b.cpp'], '--serve takes one file'),
            (['--serve', 'a.cpp', '-o', 'a.html'], '--serve takes one file or folder, and writes no page'),
            (['--port', '8000', 'a.cpp'], '--port and --no-browser go with --serve'),
            (['--serve', '--port', '70000', 'a.cpp'], '--port takes a number from 0 to 65535'),
            (['--serve', '--no-browser', '--port', str(busy.getsockname()[1]), str(EXAMPLES / 'member.cpp')],
             'cannot listen on 127.0.0.1:' if SERVED else 'the page with an editor is missing'),
            (['--serve', str(EXAMPLES / 'member.cpp')] if not SERVED else ['--serve', 'missing.cpp'],
             'the page with an editor is missing from this build' if not SERVED else 'missing.cpp: no such file'),
        ]:
            with self.subTest(' '.join(arguments)):
                refused = subprocess.run([COMMAND, *arguments], capture_output=True, text=True, timeout=60, check=False)
                self.assertEqual(refused.returncode, 2)
                self.assertIn(said, refused.stderr)
                self.assertEqual(refused.stdout, '')


if __name__ == '__main__':
    unittest.main()
