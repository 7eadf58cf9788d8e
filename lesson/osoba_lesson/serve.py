# osoba-lesson --serve FILE.cpp: the page on this computer, with the source
# editable. Each text the page sends is written to FILE.cpp (FILE.cpp~ keeps
# the file from before the first write), compiled and recorded again under
# the limits of sandbox.py, one recording at a time; a change saved to the
# file by another editor is recorded too, and the page follows.
#
# It runs whatever code reaches it, so only its own page may send any
# (gate.py): it listens on 127.0.0.1 only, and its token is for the one
# person at this computer.
import http.server
import os
import secrets
import shutil
import signal
import sys
import threading
from http import HTTPStatus
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

from . import gate, page
from .recording import Settings, outcome
from .sandbox import Limits

WATCH_SECONDS = 0.5


class Lesson:
    """FILE.cpp, its latest text, and what recording it gave: a version
    number that grows with each recording, the page's lesson of the latest
    run that compiled, and the diagnostics where the latest text did not."""

    def __init__(self, path, settings):
        self.path = os.path.realpath(path)
        self.name = os.path.basename(path)
        self.settings = settings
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
        # What the page last gave the runs: their standard input (--stdin's file's, to begin with) and arguments.
        self.given = Path(settings.stdin).read_bytes().decode('utf-8', 'replace') if settings.stdin else ''
        self.arguments = []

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

    def record(self, text=None, given=None, arguments=None):
        """Records `text` (written to the file first), or the file as it is on
        disk, with the standard input and arguments given (else the last ones).
        A newer recording ends this one: it then answers None."""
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
                    self.given = self.given if given is None else given
                    self.arguments = self.arguments if arguments is None else arguments
                    given, arguments = self.given, self.arguments
            except OSError as error:
                result = {'failed': {'said': str(error)}}
            else:
                result = outcome(self.path, source, self.settings, cancel, given, arguments)
            if result is None:
                return None
            lesson, failed = result.get('lesson'), result.get('failed')
            with self.state:
                self.version += 1
                if lesson is not None:
                    self.lesson = lesson
                self.failed = failed
                return self.run()

    def run(self):
        return {'version': self.version, 'file': self.name, 'source': self.source, 'lesson': self.lesson,
                'stdin': self.given, 'args': self.arguments,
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
    class Handler(gate.Handler):
        entry = gate.Token(token, port)
        hosts = frozenset({f'127.0.0.1:{port}', f'localhost:{port}', f'[::1]:{port}'})

        def do_GET(self):  # noqa: N802 - the base class's name
            try:
                if self.admitted(changes=False) is None:
                    return self.welcome()
            except gate.Refusal as refusal:
                return self.refuse(refusal)
            path = urlsplit(self.path).path
            if path == '/':
                with lesson.state:
                    run = lesson.run()
                return self.answer_html(page.served(served_template, run, lesson.settings.limits))
            if path == '/run':
                since = parse_qs(urlsplit(self.path).query).get('since', [''])[0]
                with lesson.state:
                    return self.answer_json({'version': lesson.version} if since == str(lesson.version) else lesson.run())
            if path == '/page.html':
                with lesson.state:
                    good = lesson.lesson
                if good is None:
                    return self.answer_json({'error': 'nothing recorded yet'}, HTTPStatus.CONFLICT)
                return self.answer_html(page.fill(page_template, [good]), [page.attachment(lesson.name)])
            self.not_found()

        do_HEAD = do_GET

        def do_POST(self):  # noqa: N802
            try:
                self.admitted(changes=True)
                if urlsplit(self.path).path != '/record':
                    raise gate.Refusal(HTTPStatus.NOT_FOUND, 'no such thing to change')
                asked = self.read_json({'source': str, 'version': int})
            except gate.Refusal as refusal:
                return self.refuse(refusal)
            with lesson.state:
                if asked['version'] != lesson.version:
                    # Recorded since the page last looked, from the disk: the page asks which text to keep.
                    return self.answer_json({'conflict': True, **lesson.run()}, HTTPStatus.CONFLICT)
            run = lesson.record(asked['source'], asked.get('stdin', ''), asked.get('args', []))
            self.answer_json(run if run is not None else {'superseded': True})

    return Handler


def watch(lesson, done):
    """Records the file again whenever another editor saves it."""
    while not done.wait(WATCH_SECONDS):
        if lesson.changed_on_disk():
            threading.Thread(target=lesson.record, daemon=True).start()


def serve(options, served_template, page_template):
    settings = Settings(options.stdin and os.path.abspath(options.stdin), options.max_stops,
                        Limits(wall_seconds=options.time_limit))
    lesson = Lesson(options.files[0], settings)
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', options.port), None)
    except OSError as error:
        print(f'osoba-lesson: cannot listen on 127.0.0.1:{options.port}: {error.strerror}', file=sys.stderr)
        return 2
    server.daemon_threads = True
    port = server.server_address[1]
    token = secrets.token_urlsafe(32)
    server.RequestHandlerClass = handler_for(lesson, token, served_template, page_template, port)

    done = threading.Event()

    def start():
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
        return None

    def end():
        done.set()
        lesson.stop()
    return serve_until_ended(server, start, end)


def serve_until_ended(server, start, end):
    """Runs `start()`, then serves until Ctrl+C, a closed terminal or a kill,
    which end it the same way at any moment; then `end()`. A status that
    `start()` returns ends it at once, with that status."""
    def interrupt(number, frame):
        raise KeyboardInterrupt
    for number in (signal.SIGHUP, signal.SIGTERM):
        signal.signal(number, interrupt)
    try:
        status = start()
        if status is not None:
            return status
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        end()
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
