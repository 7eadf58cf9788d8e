# osoba-lesson --serve FILE.cpp: the page on this computer, with the source
# editable. Each text the page sends is written to FILE.cpp (FILE.cpp~ keeps
# the file from before the first write), compiled and recorded again under
# the limits of sandbox.py, one recording at a time; a change saved to the
# file by another editor is recorded too, and the page follows.
#
# The server runs whatever code reaches it, so only its own page may send
# any, as Jupyter's server does: it listens on 127.0.0.1 only; every request
# needs the token that its address carries, or the cookie that the first
# request with it sets (HttpOnly, SameSite=Strict, named for the port, since
# cookies do not tell ports apart); a Host other than this server's own is
# refused (DNS rebinding); a change is a POST of JSON from this server's own
# Origin; no answer carries CORS headers.
import hmac
import http.server
import json
import os
import re
import secrets
import shutil
import signal
import sys
import threading
from http import HTTPStatus
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

from . import page
from .compile import Missing
from .record import Cancelled, CompileError, RecordingFailed, record
from .sandbox import Limits

SOURCE_LIMIT = 1 << 20  # a learner's file is far smaller
REQUEST_LIMIT = 4 * SOURCE_LIMIT  # JSON escapes can make a text larger; a larger request is refused
DRAIN_LIMIT = 64 * SOURCE_LIMIT
WATCH_SECONDS = 0.5


class Refusal(Exception):
    def __init__(self, status, why):
        super().__init__(why)
        self.status = status


def diagnostics(said, source):
    """g++'s errors and warnings in the file itself, each with its line."""
    found = []
    pattern = re.compile(rf'^{re.escape(source)}:(\d+):(\d+): (fatal error|error|warning): (.*)$')
    for line in said.splitlines():
        match = pattern.match(line)
        if match:
            found.append({'line': int(match[1]), 'column': int(match[2]), 'severity': match[3], 'text': match[4]})
    return found


class Lesson:
    """FILE.cpp, its latest text, and what recording it gave: a version
    number that grows with each recording, the page's lesson of the latest
    run that compiled, and the diagnostics where the latest text did not."""

    def __init__(self, path, options, limits):
        self.path = os.path.realpath(path)
        self.name = os.path.basename(path)
        self.options = options
        self.limits = limits
        self.state = threading.Lock()  # version, source, lesson, diagnostics, disk
        self.one_at_a_time = threading.Lock()
        self.asking = threading.Lock()
        self.cancel = threading.Event()
        self.version = 0
        self.source = None
        self.lesson = None  # the latest good recording
        self.failed = None  # what the latest text gave instead: diagnostics, or a message
        self.backed_up = False
        self.disk = None  # the file as last read or written: (mtime_ns, size)

    def read(self):
        data = Path(self.path).read_bytes()
        stat = os.stat(self.path)
        return data.decode('utf-8', 'replace'), (stat.st_mtime_ns, stat.st_size)

    def write(self, text):
        """FILE.cpp replaced whole by `text`; FILE.cpp~ keeps the first text it replaces."""
        if not self.backed_up and os.path.exists(self.path):
            shutil.copy2(self.path, self.path + '~')
            self.backed_up = True
        temporary = f'{self.path}.osoba-lesson-{secrets.token_hex(4)}'
        with open(temporary, 'w', encoding='utf-8', errors='surrogatepass', newline='') as out:
            out.write(text)
        if os.path.exists(self.path):
            shutil.copymode(self.path, temporary)
        os.replace(temporary, self.path)

    def record(self, text=None):
        """Records `text` (written to the file first), or the file as it is on
        disk. A newer recording ends this one: it then answers None."""
        # Each recording's cancel event is made as it is asked for, so that
        # only the newest has one not yet set, whichever waits longest.
        with self.asking:
            self.cancel.set()
            self.cancel = cancel = threading.Event()
        with self.one_at_a_time:
            if cancel.is_set():
                return None
            try:
                with self.state:
                    if text is not None:
                        self.write(text)
                    source, self.disk = self.read()
                    self.source = source
                trace = record(self.path, stdin=self.options.stdin and os.path.abspath(self.options.stdin),
                               max_stops=self.options.max_stops, time_limit=self.limits.wall_seconds,
                               limits=self.limits, cancel=cancel)
                lesson, failed = page.lesson(self.path, source, trace, set()), None
            except Cancelled:
                return None
            except CompileError as error:
                lesson, failed = None, {'diagnostics': diagnostics(error.diagnostics, self.path), 'said': error.diagnostics[-20000:]}
            except Missing as missing:
                lesson, failed = None, {'said': str(missing), 'missing': True}
            except RecordingFailed as error:
                lesson, failed = None, {'said': str(error), 'recording': True}
            except (OSError, RuntimeError) as error:
                lesson, failed = None, {'said': str(error)}
            with self.state:
                self.version += 1
                if lesson is not None:
                    self.lesson = lesson
                self.failed = failed
                return self.run()

    def run(self):
        return {'version': self.version, 'file': self.name, 'source': self.source, 'lesson': self.lesson,
                **({'failed': self.failed} if self.failed else {})}

    def changed_on_disk(self):
        try:
            stat = os.stat(self.path)
        except OSError:
            return False
        with self.state:
            if (stat.st_mtime_ns, stat.st_size) == self.disk:
                return False
            text, self.disk = self.read()
            return text != self.source

    def stop(self):
        with self.asking:
            self.cancel.set()
        # The recording ends its GDB before the process goes.
        if self.one_at_a_time.acquire(timeout=10):
            self.one_at_a_time.release()


def handler_for(lesson, token, served_template, page_template, port):
    cookie = f'osoba-lesson-{port}'
    hosts = {f'127.0.0.1:{port}', f'localhost:{port}', f'[::1]:{port}'}
    # The page's own policy is in it; a header alone can keep it out of frames.
    security = "frame-ancestors 'none'"

    class Handler(http.server.BaseHTTPRequestHandler):
        def version_string(self):
            return 'osoba-lesson'
        protocol_version = 'HTTP/1.1'

        def log_message(self, format, *args):  # noqa: A002 - the base class's name
            pass

        def allowed(self, changes):
            """Refuses, with its status, a request that is not from this server's page."""
            named = self.headers.get_all('Host', [])
            if len(named) != 1 or named[0] not in hosts:
                raise Refusal(HTTPStatus.FORBIDDEN, f'Host {", ".join(named) or "(none)"} is not this server')
            given = parse_qs(urlsplit(self.path).query).get('token', [''])[0]
            held = self.cookie()
            by_token = hmac.compare_digest(given.encode(), token.encode())
            if not by_token and not hmac.compare_digest(held.encode(), token.encode()):
                raise Refusal(HTTPStatus.FORBIDDEN, 'no token')
            if changes:
                origin = self.headers.get('Origin')
                if origin != f'http://{self.headers["Host"]}':
                    raise Refusal(HTTPStatus.FORBIDDEN, f'Origin {origin!r} is not this server')
                kind = self.headers.get('Content-Type', '').split(';')[0].strip().lower()
                if kind != 'application/json':
                    raise Refusal(HTTPStatus.UNSUPPORTED_MEDIA_TYPE, f'Content-Type {kind!r} is not JSON')
            return by_token

        def cookie(self):
            for header in self.headers.get_all('Cookie', []):
                for pair in header.split(';'):
                    name, _, value = pair.strip().partition('=')
                    if name == cookie:
                        return value
            return ''

        def drain(self, length):
            """Reads a request too large to take, up to a bound, so that a client
            that sends it whole before it reads can read the refusal."""
            left = min(length, DRAIN_LIMIT)
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 16))
                if not chunk:
                    break
                left -= len(chunk)

        def refuse(self, refusal):
            print(f'osoba-lesson: refused {self.command} {urlsplit(self.path).path}: {refusal} ({int(refusal.status)})',
                  file=sys.stderr, flush=True)
            self.answer(refusal.status, f'{refusal}\n'.encode(), 'text/plain; charset=utf-8')

        def answer(self, status, body, kind, headers=()):
            self.send_response(status)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Cache-Control', 'no-store')
            self.send_header('X-Content-Type-Options', 'nosniff')
            self.send_header('Referrer-Policy', 'no-referrer')
            self.send_header('Content-Security-Policy', security)
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            if self.command != 'HEAD':
                self.wfile.write(body)

        def answer_json(self, value, status=HTTPStatus.OK):
            self.answer(status, json.dumps(value, ensure_ascii=False).encode(), 'application/json; charset=utf-8')

        def do_GET(self):  # noqa: N802 - the base class's name
            try:
                by_token = self.allowed(changes=False)
            except Refusal as refusal:
                return self.refuse(refusal)
            path = urlsplit(self.path).path
            if by_token:
                # The token becomes the cookie, and leaves the address.
                return self.answer(HTTPStatus.SEE_OTHER, b'', 'text/plain', [
                    ('Location', path),
                    ('Set-Cookie', f'{cookie}={token}; HttpOnly; SameSite=Strict; Path=/')])
            if path == '/':
                with lesson.state:
                    run = lesson.run()
                return self.answer(HTTPStatus.OK, served_page(served_template, run, lesson.limits).encode(),
                                   'text/html; charset=utf-8')
            if path == '/run':
                since = parse_qs(urlsplit(self.path).query).get('since', [''])[0]
                with lesson.state:
                    return self.answer_json({'version': lesson.version} if since == str(lesson.version) else lesson.run())
            if path == '/page.html':
                with lesson.state:
                    good = lesson.lesson
                if good is None:
                    return self.answer_json({'error': 'nothing recorded yet'}, HTTPStatus.CONFLICT)
                name = Path(lesson.name).stem + '.html'
                return self.answer(HTTPStatus.OK, page.fill(page_template, [good]).encode(), 'text/html; charset=utf-8',
                                   [('Content-Disposition', f'attachment; filename="{name}"')])
            self.answer(HTTPStatus.NOT_FOUND, b'not found\n', 'text/plain; charset=utf-8')

        do_HEAD = do_GET

        def do_POST(self):  # noqa: N802
            try:
                self.allowed(changes=True)
                if urlsplit(self.path).path != '/record':
                    raise Refusal(HTTPStatus.NOT_FOUND, 'no such thing to change')
                length = int(self.headers.get('Content-Length') or -1)
                if not 0 <= length <= REQUEST_LIMIT:
                    self.close_connection = True
                    self.drain(length)
                    raise Refusal(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, f'a request of {length} bytes')
                asked = json.loads(self.rfile.read(length))
                if not isinstance(asked, dict) or not isinstance(asked.get('source'), str) or not isinstance(asked.get('version'), int):
                    raise Refusal(HTTPStatus.BAD_REQUEST, 'not a source and a version')
                if len(asked['source'].encode('utf-8', 'surrogatepass')) > SOURCE_LIMIT:
                    raise Refusal(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, f'a source of more than {SOURCE_LIMIT} bytes')
            except (ValueError, UnicodeDecodeError):
                return self.refuse(Refusal(HTTPStatus.BAD_REQUEST, 'not JSON'))
            except Refusal as refusal:
                return self.refuse(refusal)
            with lesson.state:
                if asked['version'] != lesson.version:
                    # Recorded since the page last looked, from the disk: the page asks which text to keep.
                    return self.answer_json({'conflict': True, **lesson.run()}, HTTPStatus.CONFLICT)
            run = lesson.record(asked['source'])
            self.answer_json(run if run is not None else {'superseded': True})

        def do_OTHER(self):
            self.refuse(Refusal(HTTPStatus.METHOD_NOT_ALLOWED, 'only GET and POST'))

        do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_OTHER

    return Handler


NONCE_MARK = "'nonce-osoba-lesson-nonce'"


def served_page(template, run, limits):
    """The page with the latest good recording as its one lesson, and what the
    server knows beside it; its policy's nonce, for the editor's style
    elements, made afresh."""
    if template.count(NONCE_MARK) != 1:
        raise ValueError('the served page has no nonce to fill')
    served = {key: value for key, value in run.items() if key != 'lesson'}
    template = template.replace(NONCE_MARK, f"'nonce-{secrets.token_urlsafe(18)}'")
    return page.fill(template, [run['lesson']] if run['lesson'] else [], served={**served, 'limits': limits.said()})


def watch(lesson, done):
    """Records the file again whenever another editor saves it."""
    while not done.wait(WATCH_SECONDS):
        if lesson.changed_on_disk():
            threading.Thread(target=lesson.record, daemon=True).start()


def serve(options, served_template, page_template):
    limits = Limits(wall_seconds=options.time_limit)
    lesson = Lesson(options.files[0], options, limits)
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', options.port), None)
    except OSError as error:
        print(f'osoba-lesson: cannot listen on 127.0.0.1:{options.port}: {error.strerror}', file=sys.stderr)
        return 2
    server.daemon_threads = True
    port = server.server_address[1]
    token = secrets.token_urlsafe(32)
    server.RequestHandlerClass = handler_for(lesson, token, served_template, page_template, port)

    # Ctrl+C, a closed terminal or a kill end it the same way, at any moment.
    def end(number, frame):
        raise KeyboardInterrupt
    for number in (signal.SIGHUP, signal.SIGTERM):
        signal.signal(number, end)
    done = threading.Event()
    try:
        lesson.record()
        if lesson.failed and lesson.failed.get('missing'):
            print(f'osoba-lesson: {lesson.failed["said"]}', file=sys.stderr)
            return 2
        address = f'http://127.0.0.1:{port}/?token={token}'
        print(address, flush=True)
        print(f'osoba-lesson: serving {lesson.name} on this computer only; Ctrl+C ends it', file=sys.stderr, flush=True)
        threading.Thread(target=watch, args=(lesson, done), daemon=True).start()
        if not options.no_browser:
            open_browser(address)
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        done.set()
        server.server_close()
        lesson.stop()
    print('osoba-lesson: stopped', file=sys.stderr, flush=True)
    return 0


def open_browser(address):
    """The page in a graphical browser, where there is one: a text browser
    would take the terminal that the server speaks on."""
    if not (os.environ.get('DISPLAY') or os.environ.get('WAYLAND_DISPLAY')):
        print('osoba-lesson: open the address above in a browser', file=sys.stderr, flush=True)
        return
    import webbrowser
    threading.Thread(target=webbrowser.open, args=(address,), daemon=True).start()
