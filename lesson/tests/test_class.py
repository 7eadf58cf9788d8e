"""osoba-lesson --class FOLDER as a process: who may ask, what each learner
gets, the cache and the queue under a class's load, the hostile programs
and requests of --serve, and two servers behind HAProxy, one of them
killed."""
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from .client import ServerProcess, hostile_requests, request
from .test_serve import COMMAND, EXAMPLES, PROGRAMS, SERVED, bubblewrap_works, running_programs

WALL_SECONDS = 5
CLASS = ['array.cpp', 'member.cpp', 'copy.cpp']


def folder_digest(folder):
    return {str(path.relative_to(folder)): hashlib.sha256(path.read_bytes()).hexdigest()
            for path in sorted(Path(folder).rglob('*')) if path.is_file()}


def changed(source, word):
    """member.cpp with another constructor message: a different program, as a learner's change."""
    return source.replace('"Kolo()\\n"', f'"Kolo() {word}\\n"')


class ClassServer(ServerProcess):
    """osoba-lesson --class FOLDER, and its learners' requests."""

    query = 'class'
    cookie_name = 'osoba-class'

    def __init__(self, folder, *options, path=None):
        super().__init__([COMMAND, '--class', str(folder), '--no-browser', '--time-limit', str(WALL_SECONDS),
                          '--max-stops', '200', *options], r'http://127\.0\.0\.1:(\d+)/\?class=([0-9a-f]{64})', path=path)
        self.server_port, self.key = int(self.match[1]), self.match[2]
        self.use(self.server_port)

    def use(self, port, tls=False):
        """Asks through `port` (a proxy's, say), over TLS where `tls`."""
        self.port = port
        self.tls = tls
        self.host = f'127.0.0.1:{port}'
        self.origin = f'{"https" if tls else "http"}://{self.host}'

    def learner(self):
        """A new learner's cookie: what a browser gets for the address with the key."""
        status, headers, _ = self.request('GET', f'/?class={self.key}', cookie=None)
        assert status == 303, status
        return headers['Set-Cookie'].split(';')[0]

    def request(self, method, path, body=None, headers=None, cookie=None, timeout=120):
        sent = {'Host': self.host, 'Cookie': cookie, **(headers or {})}
        return request(self.port, method, path, body, sent, timeout, self.tls)

    def record(self, cookie, source, file='member.cpp', path='/record', others=None):
        status, headers, body = self.request('POST', path, {'file': file, 'source': source, **({'others': others} if others else {})},
                                             {'Origin': self.origin, 'Content-Type': 'application/json'}, cookie)
        return status, headers, (json.loads(body) if headers.get('Content-Type', '').startswith('application/json') else body)

    def record_until_done(self, cookie, source):
        """Records, waiting as long as each 503 says; the answer, and how many 503s came first."""
        busy = 0
        while True:
            status, headers, answer = self.record(cookie, source)
            if status != 503:
                return status, answer, busy
            busy += 1
            assert answer['busy'] and int(headers['Retry-After']) >= 1, (headers, answer)
            time.sleep(int(headers['Retry-After']))


class Folder:
    """A teacher's folder of a few examples, and a cache folder, both fresh."""

    @classmethod
    def make_folders(cls):
        cls.work = Path(tempfile.mkdtemp(prefix='osoba-class-'))
        cls.folder = cls.work / 'examples'
        cls.folder.mkdir()
        for name in CLASS:
            shutil.copy(EXAMPLES / name, cls.folder)
        # A title that looks like HTML, as a stranger's file may have.
        (cls.folder / 'html.cpp').write_text('// <script>alert(1)</script> & "Kolo"\nint main() {}\n')
        # A header of the teacher's, which a learner's text includes from the folder it came from.
        (cls.folder / 'napis.h').write_text('#pragma once\ninline const char* napis() { return "z naglowka"; }\n')
        # A program of several files, in a subfolder; and a subfolder that is no program, with two main()s.
        shutil.copytree(EXAMPLES / 'homework', cls.folder / 'homework')
        (cls.folder / 'two').mkdir()
        for name in ('a.cpp', 'b.cpp'):
            (cls.folder / 'two' / name).write_text('int main() {}\n')
        cls.cache = cls.work / 'cache'
        cls.original = (cls.folder / 'member.cpp').read_text()
        cls.before = folder_digest(cls.folder)


runs_here = unittest.skipUnless(SERVED and bubblewrap_works(), 'needs the served page and a bubblewrap that works')


@runs_here
class Class(Folder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.make_folders()
        cls.server = ClassServer(cls.folder, '--cache', str(cls.cache), '--workers', '2', '--queue', '4')
        cls.cookie = cls.server.learner()

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        shutil.rmtree(cls.work)
        assert status == 0, status

    def tearDown(self):
        self.assertEqual(folder_digest(self.folder), self.before)

    def test_the_key_admits_a_learner_with_a_signed_cookie_of_their_own_and_the_page_lists_the_programs(self):
        server = self.server
        status, headers, body = server.request('GET', '/healthz')
        self.assertEqual((status, body), (200, b'ok\n'))
        self.assertEqual(server.request('GET', '/')[0], 403)
        status, headers, _ = server.request('GET', f'/program/member.cpp?class={server.key}')
        self.assertEqual((status, headers['Location']), (303, '/program/member.cpp'))
        self.assertRegex(headers['Set-Cookie'], r'^osoba-class=[0-9a-f]{16}\.[0-9a-f]{32}\.[0-9a-f]{64}; HttpOnly; SameSite=Strict; Path=/$')
        other = server.learner()
        self.assertNotEqual(other, self.cookie)

        status, _, page = server.request('GET', '/', cookie=self.cookie)
        self.assertEqual(status, 200)
        listed = re.findall(r'<li data-file="([^"]+)"><a href="/program/\1#lang=en">([^<]+)</a>', page.decode())
        self.assertEqual([name for name, _ in listed], sorted([*CLASS, 'html.cpp', 'homework']))
        self.assertIn(('homework', 'A homework of five files: two classes, each with its header.'), listed)
        self.assertIn(('member.cpp', self.original.split('\n')[0][3:]), listed)
        self.assertIn(('html.cpp', '&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Kolo&quot;'), listed)
        self.assertNotIn('<script', page.decode())
        status, _, polish = server.request('GET', '/', headers={'Accept-Language': 'pl-PL,pl;q=0.9,en;q=0.8'}, cookie=self.cookie)
        self.assertIn('<html lang="pl">', polish.decode())

        status, _, page = server.request('GET', '/program/member.cpp', cookie=self.cookie)
        self.assertEqual(status, 200)
        data = json.loads(re.search(r'<script type="application/json" id="osoba-run">(.*?)</script>', page.decode())[1])
        self.assertEqual((data['served']['mode'], data['served']['file'], data['served']['source']), ('class', 'member.cpp', self.original))
        self.assertTrue(data['served']['limits']['isolated'])
        for missing in ('/program/../member.cpp', '/program/nothing.cpp', '/program/%2e%2e%2fsecret.cpp', '/program/'):
            with self.subTest(missing):
                self.assertEqual(server.request('GET', missing, cookie=self.cookie)[0], 404)

    def test_a_subfolder_is_one_program_of_all_its_files_each_of_which_a_learner_may_change(self):
        server = self.server
        status, _, page = server.request('GET', '/program/homework', cookie=self.cookie)
        self.assertEqual(status, 200)
        served = json.loads(re.search(r'<script type="application/json" id="osoba-run">(.*?)</script>', page.decode())[1])['served']
        texts = {file['name']: file['source'] for file in served['files']}
        self.assertEqual(list(texts), ['main.cpp', 'Osoba.cpp', 'Student.cpp', 'Osoba.h', 'Student.h'])
        self.assertEqual((served['file'], served['source']), ('homework', texts['main.cpp']))
        self.assertEqual(server.request('GET', '/program/two', cookie=self.cookie)[0], 404)

        header = texts['Osoba.h'].replace('przychodzi', 'wchodzi')
        status, _, run = server.record(self.cookie, texts['main.cpp'], 'homework', others={'Osoba.h': header})
        self.assertEqual(status, 200, run)
        self.assertIn('Osoba Ala wchodzi\n', run['lesson']['trace']['text'])
        self.assertEqual((run['lesson']['trace']['argv'], run['files'][3]['source']), (['./homework'], header))
        status, _, run = server.record(self.cookie, texts['main.cpp'], 'homework', others={'Student.cpp': 'oops\n'})
        self.assertEqual({found['file'] for found in run['failed']['diagnostics']}, {2})  # Student.cpp, as the page lists it
        status, headers, page = server.record(self.cookie, texts['main.cpp'], 'homework', path='/page.html')
        self.assertEqual((status, headers['Content-Disposition']), (200, 'attachment; filename="homework.html"'))
        for file, others in [('homework', {'Kolo.h': 'x'}), ('member.cpp', {'Osoba.h': 'x'})]:
            with self.subTest(file):
                self.assertEqual(server.record(self.cookie, texts['main.cpp'], file, others=others)[0], 400)
        self.assertNotIn('Ala', server.said())

    def test_the_hostile_requests_of_serve_and_a_forged_cookie_are_refused(self):
        server = self.server
        change = {'file': 'member.cpp', 'source': 'int main() { return 1; }\n'}
        class_id, learner, signature = self.cookie.split('=')[1].split('.')
        for name, method, path, headers, body, status in [
            *hostile_requests(server, change),
            ('another learner’s id under this one’s signature', 'GET', '/', {'Cookie': f'osoba-class={class_id}.{"0" * 32}.{signature}'}, None, 403),
            ('another class', 'GET', '/', {'Cookie': f'osoba-class={"0" * 16}.{learner}.{signature}'}, None, 403),
            ('no signature', 'GET', '/', {'Cookie': f'osoba-class={class_id}.{learner}'}, None, 403),
            ('the key as the cookie', 'GET', '/', {'Cookie': f'osoba-class={server.key}'}, None, 403),
            ('a program that is not the class’s', 'POST', '/record', {'Origin': server.origin, 'Content-Type': 'application/json'},
             {**change, 'file': '../member.cpp'}, 404),
            ('a change with the key but no cookie', 'POST', f'/record?class={server.key}',
             {'Origin': server.origin, 'Content-Type': 'application/json', 'Cookie': None}, change, 403),
        ]:
            with self.subTest(name):
                answered, answer_headers, _ = server.request(method, path, body, {'Cookie': self.cookie, **headers})
                self.assertEqual(answered, status)
                self.assertFalse([h for h in answer_headers if h.lower().startswith('access-control-')])
        self.assertEqual(server.request('GET', '/healthz')[0], 200)

    def test_two_learners_each_get_their_own_run_and_the_log_holds_no_source(self):
        first, second = self.server.learner(), self.server.learner()
        with ThreadPoolExecutor(2) as both:
            answers = list(both.map(lambda each: self.server.record_until_done(*each),
                                    [(first, changed(self.original, 'pierwszy')), (second, changed(self.original, 'drugi'))]))
        (status_1, run_1, _), (status_2, run_2, _) = answers
        self.assertEqual((status_1, status_2), (200, 200))
        self.assertIn('Kolo() pierwszy\n', run_1['lesson']['trace']['text'])
        self.assertIn('Kolo() drugi\n', run_2['lesson']['trace']['text'])
        self.assertNotIn('drugi', json.dumps(run_1))
        said = self.server.said()
        self.assertNotIn('pierwszy', said)
        self.assertNotIn('Kolo', said)
        self.assertRegex(said, r'osoba-lesson: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ [0-9a-f]{16} \d+\.\d\d s recorded')

        status, answer = self.server.record(first, self.original.replace('Samochod samochod;', 'Samochod samochod'))[::2]
        self.assertEqual(status, 200)
        self.assertIn((32, 'error'), [(found['line'], found['severity']) for found in answer['failed']['diagnostics']])

        # The folder's own header is found, as g++ finds it beside the teacher's file, and its function is stepped.
        status, answer = self.server.record(first, '#include <iostream>\n#include "napis.h"\nint main() { std::cout << napis(); }\n')[::2]
        self.assertEqual((status, answer['lesson']['trace']['text']), (200, 'z naglowka'))
        self.assertIn('napis.h', answer['lesson']['trace']['files'])

        status, headers, page = self.server.record(first, changed(self.original, 'pierwszy'), path='/page.html')
        self.assertEqual((status, headers['Content-Disposition']), (200, 'attachment; filename="member.html"'))
        self.assertIn('Kolo() pierwszy', page.decode())

    def test_identical_recordings_at_once_are_recorded_once(self):
        learners = [self.server.learner() for _ in range(21)]
        started = time.monotonic()
        status, _, one = self.server.record(learners[0], changed(self.original, 'sam'))
        alone = time.monotonic() - started
        self.assertEqual(status, 200)
        stored = len(list(self.cache.iterdir()))

        text = changed(self.original, 'razem')
        started = time.monotonic()
        with ThreadPoolExecutor(20) as together:
            answers = list(together.map(lambda cookie: self.server.record(cookie, text), learners[1:]))
        took = time.monotonic() - started
        self.assertEqual({status for status, _, _ in answers}, {200})
        self.assertEqual({answer['lesson']['trace']['text'] for _, _, answer in answers}, {one['lesson']['trace']['text'].replace('sam', 'razem')})
        self.assertLess(took, 1.5 * alone + 1.5)
        self.assertEqual(len(list(self.cache.iterdir())), stored + 1)

        started = time.monotonic()
        self.assertEqual(self.server.record(learners[0], text)[0], 200)
        self.assertLess(time.monotonic() - started, alone)

    def test_forty_different_recordings_at_once_are_all_answered_and_the_class_page_throughout(self):
        learners = [self.server.learner() for _ in range(40)]
        slowest_page = []
        done = threading.Event()

        def watch_page():
            while not done.is_set():
                started = time.monotonic()
                status = self.server.request('GET', '/', cookie=self.cookie, timeout=10)[0]
                slowest_page.append((time.monotonic() - started, status))
                time.sleep(0.2)
        watcher = threading.Thread(target=watch_page)
        watcher.start()
        try:
            with ThreadPoolExecutor(40) as together:
                answers = list(together.map(lambda each: self.server.record_until_done(each[1], changed(self.original, f'n{each[0]}')),
                                            enumerate(learners)))
        finally:
            done.set()
            watcher.join()
        for number, (status, answer, _) in enumerate(answers):
            self.assertEqual(status, 200)
            self.assertIn(f'Kolo() n{number}\n', answer['lesson']['trace']['text'])
        self.assertGreater(sum(busy for _, _, busy in answers), 0)  # the line of 4 was full, and said so
        self.assertEqual({status for _, status in slowest_page}, {200})
        self.assertLess(max(took for took, _ in slowest_page), 1)

    def test_a_newer_record_of_a_learner_replaces_their_older_one(self):
        learner = self.server.learner()
        first = {}
        sleeping = threading.Thread(target=lambda: first.update(answer=self.server.record(learner, PROGRAMS['sleeps'])))
        sleeping.start()
        time.sleep(1.5)
        status, _, run = self.server.record(learner, changed(self.original, 'nowszy'))
        sleeping.join()
        self.assertEqual(first['answer'][::2], (200, {'superseded': True}))
        self.assertEqual(status, 200)
        self.assertIn('Kolo() nowszy\n', run['lesson']['trace']['text'])

    def test_the_limits_end_hostile_runs_and_the_server_answers_on(self):
        for name, ended in [
            ('forks', {'cut': 'processes'}),
            ('loop', {'cut': 'stops', 'stops': 200}),
            ('memory', {'status': 134, 'signal': 'SIGABRT', 'raisedBy': {'by': 'terminate'}, 'limit': {'name': 'memory', 'bytes': 1 << 30}}),
            ('mistakes', {'status': 0}),
        ]:
            with self.subTest(name):
                status, answer, _ = self.server.record_until_done(self.cookie, PROGRAMS[name])
                self.assertEqual(status, 200, answer)
                self.assertEqual(answer['lesson']['trace']['end'], ended)
                # A learner's mistakes are found as the server records on.
                self.assertEqual([told['kind'] for told in answer['lesson']['trace']['mistakes']], ['use-after-free', 'leak'] if name == 'mistakes' else [])
                self.assertEqual(running_programs(self.server.marker), [])
                self.assertEqual(self.server.request('GET', '/', cookie=self.cookie)[0], 200)


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


HAPROXY = Path(__file__).resolve().parents[1] / 'class' / 'haproxy.cfg'


def proxy_config(work, tls_port, plain_port, servers):
    """The configuration that docs/class.md gives, on this test's ports, with a certificate of its own."""
    pem = work / 'class.pem'
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
                    '-keyout', str(pem), '-out', str(pem)], check=True, capture_output=True)
    config = HAPROXY.read_text()
    config = re.sub(r'bind :443 ssl crt \S+', f'bind 127.0.0.1:{tls_port} ssl crt {pem}', config)
    config = config.replace('bind :80', f'bind 127.0.0.1:{plain_port}')
    config = re.sub(r'    server class1 .*\n    server class2 .*\n', ''.join(
        f'    server class{number} 127.0.0.1:{server.server_port} check inter 300ms fall 1 rise 1\n'
        for number, server in enumerate(servers, 1)), config)
    assert config.count(' check inter 300ms') == 2 and str(pem) in config, config
    (work / 'haproxy.cfg').write_text(config)
    return work / 'haproxy.cfg'


@runs_here
@unittest.skipUnless(shutil.which('haproxy'), 'needs haproxy')
class Replicas(Folder, unittest.TestCase):
    def test_two_servers_behind_haproxy_share_the_key_and_the_cache_and_one_may_go(self):
        self.make_folders()
        self.addCleanup(shutil.rmtree, self.work)
        proxy_port = free_port()
        options = ('--key-file', str(self.work / 'key'), '--cache', str(self.cache), '--host', f'127.0.0.1:{proxy_port}')
        # The key file that the first server made, the second reads.
        servers = [ClassServer(self.folder, *options) for _ in range(2)]
        for server in servers:
            self.addCleanup(server.stop)
        self.assertEqual(servers[0].key, servers[1].key)
        self.assertEqual(oct((self.work / 'key').stat().st_mode & 0o777), '0o600')
        config = proxy_config(self.work, proxy_port, free_port(), servers)
        proxy = subprocess.Popen(['haproxy', '-f', str(config), '-db'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(proxy.wait)
        self.addCleanup(proxy.kill)
        time.sleep(1)
        learner = servers[0]
        learner.use(proxy_port, tls=True)  # TLS ends at the proxy: the page's origin is https
        cookie = learner.learner()

        # Round robin, no stickiness: both servers answer this learner, and the second records nothing anew.
        status, _, first = learner.record(cookie, changed(self.original, 'raz'))
        status_again, _, again = learner.record(cookie, changed(self.original, 'raz'))
        self.assertEqual((status, status_again), (200, 200))
        self.assertEqual(first['lesson'], again['lesson'])
        said = servers[0].said() + servers[1].said()
        self.assertEqual((said.count(' s recorded'), said.count(' s cached')), (1, 1))

        servers[1].stop(signal.SIGKILL)
        for attempt in range(4):
            with self.subTest(attempt=attempt):
                status, _, run = learner.record(cookie, changed(self.original, f'po {attempt}'))
                self.assertEqual(status, 200)
                self.assertIn(f'Kolo() po {attempt}\n', run['lesson']['trace']['text'])
        self.assertEqual(folder_digest(self.folder), self.before)


@unittest.skipUnless(COMMAND and shutil.which('systemd-analyze'), 'needs systemd-analyze')
class Unit(unittest.TestCase):
    def test_the_documented_unit_is_one_that_systemd_takes_whole(self):
        unit = (HAPROXY.parent / 'osoba-lesson-class@.service').read_text()
        self.assertIn('ExecStart=/usr/bin/osoba-lesson --class ', unit)
        with tempfile.TemporaryDirectory() as folder:
            instance = Path(folder, 'osoba-lesson-class@8001.service')
            instance.write_text(unit.replace('/usr/bin/osoba-lesson', COMMAND))
            checked = subprocess.run(['systemd-analyze', 'verify', str(instance)], capture_output=True, text=True, check=False)
        # systemd says what it ignores, and goes on: nothing may be said.
        self.assertEqual((checked.returncode, checked.stderr), (0, ''))


@unittest.skipUnless(COMMAND, 'OSOBA_LESSON names the command to test')
class Refused(unittest.TestCase):
    def test_no_bubblewrap_a_bad_key_file_or_a_wrong_command_line(self):
        with tempfile.TemporaryDirectory() as tools:
            fake = Path(tools, 'bwrap')
            fake.write_text('#!/bin/sh\necho "bwrap: setting up uid map: Permission denied" >&2\nexit 1\n')
            fake.chmod(0o755)
            bad_key = Path(tools, 'key')
            bad_key.write_text('not a key\n')
            for arguments, path, said in [
                (['--class', str(EXAMPLES)], f'{tools}:{os.environ["PATH"]}', 'only inside bubblewrap'),
                (['--class', str(EXAMPLES), '--key-file', str(bad_key)], None, 'not a key of 64 hexadecimal digits'),
                (['--class', str(EXAMPLES / 'member.cpp')], None, 'no such folder'),
                (['--class', str(EXAMPLES), 'member.cpp'], None, '--class takes a folder'),
                (['--workers', '2', 'member.cpp'], None, '--workers go with --class'),
            ]:
                with self.subTest(' '.join(arguments)):
                    refused = subprocess.run([COMMAND, *arguments, '--no-browser'], capture_output=True, text=True, timeout=60,
                                             check=False, env={**os.environ, **({'PATH': path} if path else {})})
                    self.assertEqual((refused.returncode, refused.stdout), (2, ''))
                    self.assertIn(said, refused.stderr)


if __name__ == '__main__':
    unittest.main()
