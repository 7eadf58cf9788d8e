# A second witness of the run, that is not the recorder: the same source
# built with GCC's AddressSanitizer (and its LeakSanitizer), run once beside
# the recording, with the same input, in the same sandbox and under the
# same limits. It sees what a debugger that stops at lines cannot: a block
# freed twice, a read or write of a block that is freed, and the blocks
# never freed at exit, each with the stacks where it happened.
import os
import re
import shutil
import signal
import subprocess
import threading
import time
from dataclasses import dataclass, field

from . import compile as compiling

FLAGS = ('-fsanitize=address', '-fsanitize-recover=address', '-fno-omit-frame-pointer')
# It goes on after a mistake, to see the next ones and the leaks at exit; it writes no colours and no legend.
# Locals live in frames of its own, gone once their call is: an old pointer left in the stack's memory
# would hide a leak.
OPTIONS = ('halt_on_error=0:detect_leaks=1:abort_on_error=0:print_legend=0:color=never'
           ':detect_stack_use_after_return=1')
REPORT_READ = 256 * 1024
# Its build gives way to the recording's, which the learner waits for, where the two share a scheduling group.
GIVING_WAY = [shutil.which('nice') or 'nice', '-n', '19']


@dataclass
class Finding:
    kind: str  # 'double-free', 'use-after-free' or 'leak'
    stack: list = field(default_factory=list)  # (function, line, file) of the program's frames, innermost first; file indexes its files
    freed: list = field(default_factory=list)
    allocated: list = field(default_factory=list)
    facts: dict = field(default_factory=dict)


class Witness(threading.Thread):
    """Builds the sanitized program in a thread of its own, beside the recording, and runs it once
    the recording is over and `go()` is called (a program that computes runs alone, not against
    the recording): `report` is what the sanitizer wrote, or None where it could not run. It is
    run only where `needed()`, the recording having seen the heap used: a recording over with no
    need of it is `spared`, for it had nothing to find. With a core to spare (`speculate`) the
    build starts at once, so that its answer is not waited for; else only once it is needed."""

    def __init__(self, sources, work, confined, limits, stdin, cancelled, time_limit, arguments=(), include=(), needed=lambda: True,
                 speculate=True):
        super().__init__(daemon=True)
        self.sources, self.work, self.confined, self.limits = sources, work, confined, limits
        self.stdin, self.cancelled, self.time_limit, self.arguments = stdin, cancelled, time_limit, list(arguments)
        self.include, self.needed, self.speculate = include, needed, speculate
        self.report = None
        self.spared = False
        self.started_at = time.monotonic()
        self.recorded = threading.Event()
        self.start()

    def go(self):
        """The recording is over: the sanitized program may run."""
        self.recorded.set()

    def run(self):
        try:
            self.witness()
        except (compiling.Missing, OSError):
            self.report = None  # no g++, or a sandbox that would not start: the page says less

    def witness(self):
        while not self.speculate and not self.needed():
            if self.cancelled():
                return
            if self.recorded.is_set():
                break
            time.sleep(0.02)
        if self.spare():
            return
        program = os.path.join(self.work, 'sanitized')
        compile_limits = self.limits.prlimit(processes=False) if self.limits else []
        built = compiling.build(self.sources, program, wrap=lambda command: self.confined(GIVING_WAY + compile_limits + command),
                                timeout=self.time_limit, cancelled=self.cancelled, flags=FLAGS,
                                include=self.include)
        if built.program is None:
            return
        while not self.recorded.wait(0.02):
            if self.cancelled():
                return
        if self.spare():
            return
        options = OPTIONS
        if self.limits:
            # Its shadow memory takes terabytes of addresses, so the run's memory is bounded by the sanitizer's own limits instead.
            megabytes = self.limits.memory >> 20
            options += f':hard_rss_limit_mb={megabytes}:max_allocation_size_mb={megabytes}'
        command = self.confined([*(self.limits.prlimit(address_space=False) if self.limits else []), program, *self.arguments])
        said_path = os.path.join(self.work, 'sanitizer')
        with open(self.stdin, 'rb') as given, open(said_path, 'w+b') as said, \
                subprocess.Popen(command, stdin=given, stdout=subprocess.DEVNULL, stderr=said, start_new_session=True,
                                 cwd=self.work, env={**os.environ, 'ASAN_OPTIONS': options}) as running:
            while running.poll() is None:
                if self.cancelled() or time.monotonic() - self.started_at > self.time_limit:
                    os.killpg(running.pid, signal.SIGKILL)
                    running.wait()
                    return
                time.sleep(0.02)
            said.seek(0)
            self.report = said.read(REPORT_READ).decode('utf-8', 'replace')

    def spare(self):
        """Whether the recording is over with no need of the sanitizer: its end is final, and what it saw of the heap is all there is."""
        self.spared = self.recorded.is_set() and not self.needed()
        return self.spared

    def findings(self, files, wait):
        """What the sanitizer found, once its run is over; None where it could not run, or is
        not over within `wait` seconds (a busy machine may hold back its build)."""
        self.go()
        if self.spare():
            return []  # a build begun at once is not waited for: the recording's end cancels it
        self.join(wait)
        return None if self.is_alive() or self.report is None else findings(self.report, files)


STARTS = [
    (re.compile(r'^==\d+==ERROR: AddressSanitizer: attempting double-free'), 'double-free'),
    (re.compile(r'^==\d+==ERROR: AddressSanitizer: heap-use-after-free'), 'use-after-free'),
    (re.compile(r'^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\) allocated from:'), 'leak'),
]
OTHER = re.compile(r'^==\d+==ERROR: ')
ACCESS = re.compile(r'^(READ|WRITE) of size (\d+) at ')


def findings(report, files):
    """The report's double frees, uses after free and leaks, each with the
    stacks of the program's own frames (in `files`, real paths): where it
    happened, where the block was freed, where it was allocated."""
    files = [files] if isinstance(files, str) else files
    names = '|'.join(re.escape(file) for file in sorted(files, key=len, reverse=True))
    frame = re.compile(rf'^\s*#\d+ 0x[0-9a-f]+ in (.*) ({names}):(\d+)(?::\d+)?$')
    found = []
    current, section = None, None
    for line in report.splitlines():
        started = next(((pattern.match(line), kind) for pattern, kind in STARTS if pattern.match(line)), None)
        if started:
            match, kind = started
            current, section = Finding(kind), 'stack' if kind != 'leak' else 'allocated'
            if kind == 'leak':
                current.facts = {'leak': match[1].lower(), 'bytes': int(match[2]), 'blocks': int(match[3])}
            found.append(current)
        elif OTHER.match(line) or line.startswith('SUMMARY:'):
            current = None  # a mistake of another kind, or the report's end: not one of these
        elif current is None:
            continue
        elif ACCESS.match(line):
            current.facts = {'access': ACCESS.match(line)[1].lower(), 'bytes': int(ACCESS.match(line)[2])}
        elif line.startswith('freed by thread'):
            section = 'freed'
        elif line.startswith('previously allocated by thread'):
            section = 'allocated'
        elif frame.match(line):
            match = frame.match(line)
            getattr(current, section).append((match[1], int(match[3]), files.index(match[2])))
    return found
