# osoba-lesson --serve FILE.cpp|FOLDER: the page on this computer, with the
# program's files editable: a folder's sources and headers, or a file's, or
# those of the file's folder where that folder is one program. Each text the
# page sends is written to its file (FILE~ keeps the file from before the
# first write), compiled and recorded again under the limits of sandbox.py,
# one recording at a time; a change saved to a file by another editor is
# recorded too, and the page follows.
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
from .recording import Settings, outcome, texts_shown
from .sandbox import Limits

WATCH_SECONDS = 0.5


class Lesson:
    """The served program's files, their latest texts, and what recording them gave: a
    version number that grows with each recording, the page's lesson of the latest run
    that compiled, and the diagnostics where the latest texts did not."""

    def __init__(self, program, settings):
        self.program = program
        self.paths = [os.path.realpath(path) for path in program.files]  # the main file first
        self.names = [os.path.basename(path) for path in self.paths]
        self.name = self.names[0]
        self.settings = settings
        self.state = threading.Lock()  # version, texts, lesson, diagnostics, disk
        self.one_at_a_time = threading.Lock()
        self.asking = threading.Lock()
        self.cancel = threading.Event()
        self.version = 0
        self.texts = None  # each file's, by name
        self.lesson = None  # the latest good recording
        self.failed = None  # what the latest texts gave instead: diagnostics, or a message
        self.backed_up = set()
        self.disk = None  # the files as last read or written: (mtime_ns, size) of each
        # What the page last gave the runs: their standard input (--stdin's file's, to begin with) and arguments.
        self.given = Path(settings.stdin).read_bytes().decode('utf-8', 'replace') if settings.stdin else ''
        self.arguments = []

    def stamps(self):
        found = []
        for path in self.paths:
            try:
                stat = os.stat(path)
            except OSError:
                found.append(None)
            else:
                found.append((stat.st_mtime_ns, stat.st_size))
        return found

    def read(self):
        stamps = self.stamps()
        return {name: Path(path).read_bytes().decode('utf-8', 'replace') for name, path in zip(self.names, self.paths)}, stamps

    def write(self, texts):
        """Each file whose text `texts` changes replaced whole; FILE~ keeps the first text that it replaces."""
        for name, path in zip(self.names, self.paths):
            text = texts.get(name)
            if text is None or (self.texts is not None and self.texts.get(name) == text and os.path.exists(path)):
                continue
            if path not in self.backed_up and os.path.exists(path):
                shutil.copy2(path, path + '~')
                self.backed_up.add(path)
            temporary = f'{path}.osoba-lesson-{secrets.token_hex(4)}'
            with open(temporary, 'w', encoding='utf-8', errors='surrogatepass', newline='') as out:
                out.write(text)
            if os.path.exists(path):
                shutil.copymode(path, temporary)
            os.replace(temporary, path)

    def record(self, texts=None, given=None, arguments=None):
        """Records `texts` (each file's by name, written to the files first), or the files as
        they are on disk, with the standard input and arguments given (else the last ones).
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
                    if texts is not None:
                        self.write(texts)
                    self.texts, self.disk = self.read()
                    self.given = self.given if given is None else given
                    self.arguments = self.arguments if arguments is None else arguments
                    given, arguments = self.given, self.arguments
            except OSError as error:
                result = {'failed': {'said': str(error)}}
            else:
                result = outcome(self.program, self.settings, cancel, given, arguments)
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
        texts = self.texts or {}
        program = {'program': os.path.basename(self.program.folder.rstrip(os.sep))} if len(self.names) > 1 else {}
        return {'version': self.version, 'file': self.name, **texts_shown([(name, texts.get(name)) for name in self.names]), **program,
                'lesson': self.lesson, 'stdin': self.given, 'args': self.arguments,
                **({'failed': self.failed} if self.failed else {})}

    def changed_on_disk(self):
        stamps = self.stamps()
        with self.state:
            if stamps == self.disk or None in stamps:
                return False
            texts, self.disk = self.read()
            return texts != self.texts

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
                return self.answer_html(page.fill(page_template, [good]), [page.attachment(lesson.program.program_name)])
            self.not_found()

        do_HEAD = do_GET

        def do_POST(self):  # noqa: N802
            try:
                self.admitted(changes=True)
                if urlsplit(self.path).path != '/record':
                    raise gate.Refusal(HTTPStatus.NOT_FOUND, 'no such thing to change')
                asked = self.read_json({'source': str, 'version': int})
                texts = gate.texts_of(asked, lesson.names)
            except gate.Refusal as refusal:
                return self.refuse(refusal)
            with lesson.state:
                if asked['version'] != lesson.version:
                    # Recorded since the page last looked, from the disk: the page asks which text to keep.
                    return self.answer_json({'conflict': True, **lesson.run()}, HTTPStatus.CONFLICT)
            run = lesson.record(texts, asked.get('stdin', ''), asked.get('args', []))
            self.answer_json(run if run is not None else {'superseded': True})

    return Handler


def watch(lesson, done):
    """Records the file again whenever another editor saves it."""
    while not done.wait(WATCH_SECONDS):
        if lesson.changed_on_disk():
            threading.Thread(target=lesson.record, daemon=True).start()


def serve(options, program, served_template, page_template):
    settings = Settings(options.stdin and os.path.abspath(options.stdin), options.max_stops,
                        Limits(wall_seconds=options.time_limit), further_by='serve')
    lesson = Lesson(program, settings)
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
        what = lesson.name if len(lesson.names) == 1 else f'{lesson.program.folder} ({len(lesson.names)} files)'
        print(f'osoba-lesson: serving {what} on this computer only; Ctrl+C ends it', file=sys.stderr, flush=True)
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
