# osoba-lesson --class FOLDER: one address for a class. Learners open it in
# a browser, with nothing installed: the class page lists the teacher's
# programs, each opens in the page with an editor, and Record sends the
# learner's text to be recorded here. The server keeps nothing of a learner
# between requests (their text lives in their browser, their id in a signed
# cookie), so that several servers with one key file and one cache folder
# can stand behind a load balancer, any of them answering any request.
# Every run is in bubblewrap, under the limits of --serve; the pool
# (pool.py) keeps the class's load fair; the cache (cache.py) records an
# unchanged program once for the whole class.
import hashlib
import http.server
import os
import subprocess
import sys
import time
from datetime import datetime, timezone
from http import HTTPStatus
from pathlib import Path
from urllib.parse import parse_qs, unquote, urlsplit

from . import __version__, gate, page, sandbox
from .cache import Cache, default_folder, key_of
from .class_page import class_page, icon_of, language
from .class_programs import ClassPrograms
from .compile import Missing, find
from .pool import Buckets, Full, Pool
from .programs import HEADER_SUFFIXES
from .recording import Settings, deterministic, outcome_of_texts, texts_shown
from .sandbox import Limits
from .serve import open_browser, serve_until_ended

KEY_DIGITS = 64  # 256 bits


class ClassServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256  # the listening socket's backlog: a class presses Record at once


class Unusable(Exception):
    """What keeps the class server from starting; said in one line, status 2."""


def class_key(path):
    """The key in `path`, or a new one, written there with mode 0600 where
    there is no file yet; a new one alone without a path."""
    if path is None:
        return os.urandom(KEY_DIGITS // 2).hex()
    try:
        made = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except FileExistsError:
        pass
    except OSError as error:
        raise Unusable(f'{path}: {error.strerror}') from None
    else:
        key = os.urandom(KEY_DIGITS // 2).hex()
        with os.fdopen(made, 'w') as out:
            out.write(key + '\n')
        return key
    try:
        key = Path(path).read_text(encoding='ascii').strip()
        mode = os.stat(path).st_mode
    except (OSError, UnicodeDecodeError) as error:
        raise Unusable(f'{path}: {getattr(error, "strerror", None) or error}') from None
    if len(key) != KEY_DIGITS or any(digit not in '0123456789abcdef' for digit in key):
        raise Unusable(f'{path}: not a key of {KEY_DIGITS} hexadecimal digits')
    if mode & 0o077:
        print(f'osoba-lesson: {path}: others may read the class key; chmod 600 {path}', file=sys.stderr)
    return key


def host_names(bind, port, given):
    """The Host values that name this server: its bound address, and each
    --host NAME[:PORT] (a browser leaves out the default port of its scheme)."""
    names = {f'{bind}:{port}'}
    if bind == '127.0.0.1':
        names |= {f'localhost:{port}', f'[::1]:{port}'}
    for name in given:
        host, colon, number = name.lower().rpartition(':')
        if not colon or not number.isdigit() or host.endswith('['):
            host, number = name.lower(), str(port)
        names.add(f'{host}:{number}')
        if number in ('80', '443'):
            names.add(host)
    return frozenset(names)


def log(texts, started, outcome):
    """One line per recording: never the source or its output."""
    when = datetime.now(timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    digest = key_of(texts[0][1] if len(texts) == 1 else texts)[:16]
    print(f'osoba-lesson: {when} {digest} {time.monotonic() - started:.2f} s {outcome}', file=sys.stderr, flush=True)


def said_of(result):
    if result.get('superseded'):
        return 'superseded'
    if 'lesson' in result:
        return 'recorded'
    return 'not compiled' if 'diagnostics' in result['failed'] else 'failed'


def headers_of(folder):
    """The hash of each header in the folder, which the programs may include: a teacher's change to one is a new recording."""
    found = {}
    for entry in sorted(os.scandir(folder), key=lambda entry: entry.name):
        if entry.is_file() and entry.name.endswith(HEADER_SUFFIXES):
            found[entry.name] = hashlib.sha256(Path(entry.path).read_bytes()).hexdigest()
    return found


class Classroom:
    """What every request shares: the folder, the settings, the pool, the cache."""

    def __init__(self, folder, settings, pool, cache, versions):
        self.folder = folder
        self.programs = ClassPrograms(folder)
        self.settings = settings
        self.pool = pool
        self.cache = cache
        self.buckets = Buckets()
        self.stdin = Path(settings.stdin).read_bytes().hex() if settings.stdin else ''
        self.versions = versions

    def key(self, name, texts, given=None, arguments=()):
        stdin = self.stdin if given is None else given.encode('utf-8', 'surrogatepass').hex()
        # A program of one file is keyed by its text alone, as it always was.
        files = texts[0][1] if len(texts) == 1 else [list(text) for text in texts]
        return key_of(name, files, stdin, list(arguments), headers_of(self.folder), self.settings.limits.said(),
                      self.settings.max_stops, self.versions)

    def cached(self, program):
        return self.cache.get(self.key(program.name, program.texts))

    def recording(self, learner, program, texts, given=None, arguments=()):
        """The run of `texts` ((file name, text) of each of `program`'s files), with `given` as its
        standard input (else the class's) and `arguments`, from the cache or recorded here; Full
        where the line is."""
        key = self.key(program.name, texts, given, arguments)
        found = self.cache.get(key)
        if found is not None:
            return found, 'cached'

        def work(cancel):
            result = outcome_of_texts(program.name, texts, self.settings, cancel, given, arguments, beside=program.folder)
            if result is not None and deterministic(result):
                self.cache.put(key, result)
            return result
        result = self.pool.ask(learner, key, work)
        return result, said_of(result)


def handler_for(room, key, names, served_template, page_template):
    icon = icon_of(served_template)

    class Handler(gate.Handler):
        entry = gate.ClassKey(key)
        hosts = names

        def do_GET(self):  # noqa: N802 - the base class's name
            path = urlsplit(self.path).path
            if path == '/healthz':
                return self.answer(HTTPStatus.OK, b'ok\n', 'text/plain; charset=utf-8')
            try:
                if self.admitted(changes=False) is None:
                    return self.welcome()
            except gate.Refusal as refusal:
                return self.refuse(refusal)
            if path == '/':
                chosen = parse_qs(urlsplit(self.path).query).get('lang', [''])[0]
                return self.answer_html(class_page(room.programs, language(self.headers.get('Accept-Language'), chosen), icon))
            name = unquote(path[len('/program/'):]) if path.startswith('/program/') else ''
            program = room.programs.read(name) if name else None
            if program is None:
                return self.not_found()
            # Only what the cache holds: a page that has no run yet asks for one itself, and waits its turn.
            found = room.cached(program) or {}
            run = {'mode': 'class', 'classId': self.entry.class_id, 'file': name, **texts_shown(program.texts),
                   'stdin': bytes.fromhex(room.stdin).decode('utf-8', 'replace'), 'args': [], **found}
            self.answer_html(page.served(served_template, run, room.settings.limits))

        do_HEAD = do_GET

        def do_POST(self):  # noqa: N802
            path = urlsplit(self.path).path
            try:
                learner = self.admitted(changes=True)
                if learner is None:
                    raise gate.Refusal(HTTPStatus.FORBIDDEN, 'a change needs the cookie, not the key')
                if path not in ('/record', '/page.html'):
                    raise gate.Refusal(HTTPStatus.NOT_FOUND, 'no such thing to change')
                asked = self.read_json({'file': str, 'source': str})
                program = room.programs.read(asked['file'])
                if program is None:
                    raise gate.Refusal(HTTPStatus.NOT_FOUND, 'no such program in the class')
                given = gate.texts_of(asked, [name for name, _ in program.texts])
                texts = tuple((name, given.get(name, teacher)) for name, teacher in program.texts)
                wait = room.buckets.take(learner)
                if wait:
                    raise gate.Refusal(HTTPStatus.TOO_MANY_REQUESTS, f'too many recordings; try again in {wait} s',
                                       [('Retry-After', str(wait))])
            except gate.Refusal as refusal:
                return self.refuse(refusal)
            started = time.monotonic()
            try:
                # Saving a page is not a newer Record: it waits beside it.
                result, said = room.recording(learner + (':page' if path == '/page.html' else ''), program, texts,
                                              asked.get('stdin'), asked.get('args', []))
            except Full as full:
                room.buckets.give_back(learner)
                log(texts, started, 'busy')
                return self.answer_json({'busy': True, 'ahead': full.ahead, 'retryAfter': full.retry_after},
                                        HTTPStatus.SERVICE_UNAVAILABLE, [('Retry-After', str(full.retry_after))])
            log(texts, started, said)
            if path == '/record':
                return self.answer_json(result if result.get('superseded') else {'file': program.name, **texts_shown(texts), **result})
            if 'lesson' not in result:
                return self.answer_json({'error': 'nothing recorded'}, HTTPStatus.CONFLICT)
            self.answer_html(page.fill(page_template, [result['lesson']]), [page.attachment(program.name)])

    return Handler


def version_of(tool):
    return subprocess.run([find(tool), '--version'], capture_output=True, text=True, check=False).stdout.split('\n')[0]


def open_class(options, served_template, page_template):
    folder = os.path.realpath(options.class_folder)
    if not os.path.isdir(folder):
        raise Unusable(f'{options.class_folder}: no such folder')
    if sandbox.bubblewrap() is None:
        raise Unusable('--class runs learners\' programs only inside bubblewrap, which is not installed or cannot '
                       'make a sandbox here (Debian: apt-get install bubblewrap; user namespaces must be allowed)')
    try:
        versions = {'g++': version_of('g++'), 'gdb': version_of('gdb'), 'osoba-lesson': __version__}
    except Missing as missing:
        raise Unusable(str(missing)) from None
    key = class_key(options.key_file)
    try:
        cache = Cache(options.cache or default_folder())
    except OSError as error:
        raise Unusable(f'{options.cache or default_folder()}: {error.strerror}') from None
    limits = Limits(wall_seconds=options.time_limit, cgroups=sandbox.cgroup_home() is not None)
    try:
        server = ClassServer((options.bind, options.port), None)
    except OSError as error:
        raise Unusable(f'cannot listen on {options.bind}:{options.port}: {error.strerror}') from None
    port = server.server_address[1]
    workers = options.workers or sandbox.cores()
    pool = Pool(workers, options.queue if options.queue is not None else 8 * workers)
    settings = Settings(options.stdin and os.path.abspath(options.stdin), options.max_stops, limits, spare_core=pool.spare)
    room = Classroom(folder, settings, pool, cache, versions)
    room.programs.names()  # each subfolder's main() found once, and what is no program said, before learners come
    server.RequestHandlerClass = handler_for(room, key, host_names(options.bind, port, options.host),
                                             served_template, page_template)
    return server, pool, key, port


def serve_class(options, served_template, page_template):
    try:
        server, pool, key, port = open_class(options, served_template, page_template)
    except Unusable as why:
        print(f'osoba-lesson: {why}', file=sys.stderr)
        return 2

    def start():
        print(f'http://{options.bind}:{port}/?class={key}', flush=True)
        print(f'osoba-lesson: serving the class {options.class_folder} with {pool.workers} workers; Ctrl+C ends it',
              file=sys.stderr, flush=True)
        if options.bind not in ('127.0.0.1', 'localhost'):
            print(f'osoba-lesson: {options.bind} can be reached from the network: anyone with the address above can '
                  'record; learners must use a name given with --host', file=sys.stderr, flush=True)
        if not options.no_browser and options.bind == '127.0.0.1':
            open_browser(f'http://127.0.0.1:{port}/?class={key}')
    return serve_until_ended(server, start, pool.close)
