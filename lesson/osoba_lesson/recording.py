# The one way a server records a text for its page, --serve's and --class's:
# compiled and recorded under the limits of sandbox.py, and answered as the
# page's lesson, or as what kept it from being one.
import os
import tempfile
from dataclasses import dataclass
from pathlib import Path

from . import page
from .compile import Missing, diagnostics
from .record import Cancelled, CompileError, RecordingFailed, record


@dataclass(frozen=True)
class Settings:
    """What every run of a server is given: the standard input (a path, or None), and its bounds."""
    stdin: str | None
    max_stops: int
    limits: object


def outcome(path, source_text, settings, cancel, given=None, arguments=(), include=()):
    """{'lesson': …} for a run of the file at `path`, whose text is
    `source_text`, or {'failed': …}; None where `cancel` was set first.
    `given` is its standard input, where the page typed one (else the
    settings' file), and `arguments` its arguments."""
    with tempfile.TemporaryDirectory(prefix='osoba-input-') as folder:
        stdin = settings.stdin
        if given is not None:
            stdin = os.path.join(folder, 'stdin')
            Path(stdin).write_bytes(given.encode('utf-8', 'surrogatepass'))
        return recorded_outcome(path, source_text, settings, cancel, stdin, arguments, include)


def recorded_outcome(path, source_text, settings, cancel, stdin, arguments, include):
    try:
        trace = record(path, stdin=stdin, max_stops=settings.max_stops, arguments=arguments, include=include,
                       time_limit=settings.limits.wall_seconds, limits=settings.limits, cancel=cancel)
        return {'lesson': page.lesson(path, source_text, trace, set())}
    except Cancelled:
        return None
    except CompileError as error:
        return {'failed': {'diagnostics': diagnostics(error.diagnostics, path), 'said': error.diagnostics[-20000:]}}
    except Missing as missing:
        return {'failed': {'said': str(missing), 'missing': True}}
    except RecordingFailed as error:
        return {'failed': {'said': str(error), 'recording': True}}
    except (OSError, RuntimeError) as error:
        return {'failed': {'said': str(error)}}


def outcome_of_text(name, source_text, settings, cancel, given=None, arguments=(), beside=None):
    """The outcome of a text that is in no file: it is put, as `name`, into a
    folder of its own for the run, and the folder goes with it; its headers
    are those of the folder `beside`, where the text came from."""
    with tempfile.TemporaryDirectory(prefix='osoba-class-') as folder:
        path = os.path.join(os.path.realpath(folder), name)
        with open(path, 'w', encoding='utf-8', errors='surrogatepass', newline='') as out:
            out.write(source_text)
        return outcome(path, source_text, settings, cancel, given, arguments, [beside] if beside else [])


def deterministic(result):
    """Whether another run of the same text under the same limits gives the
    same: not where the wall clock or a failure of the machine ended it, nor
    where the sanitizer's run, starved by a busy machine, was not waited for."""
    if 'lesson' in result:
        trace = result['lesson']['trace']
        return trace['end'].get('cut') != 'time' and not trace.get('witnessLate')
    return 'diagnostics' in result['failed']
