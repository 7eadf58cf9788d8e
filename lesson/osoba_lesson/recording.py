# The one way a server records a text for its page, --serve's and --class's:
# compiled and recorded under the limits of sandbox.py, and answered as the
# page's lesson, or as what kept it from being one.
import os
import tempfile
from dataclasses import dataclass
from pathlib import Path

from . import page
from .compile import Missing, diagnostics
from .programs import SOURCE_SUFFIXES, Program
from .record import Cancelled, CompileError, RecordingFailed, record, say_further


@dataclass(frozen=True)
class Settings:
    """What every run of a server is given: the standard input (a path, or None), and its bounds."""
    stdin: str | None
    max_stops: int
    limits: object
    further_by: str | None = None  # where a run cut short says how to record further: 'serve', the learner's own server
    spare_core: object = None  # () -> whether a core is free as a run starts, where many run at once; else it is judged alone


def outcome(program, settings, cancel, given=None, arguments=(), include=()):
    """{'lesson': …} for a run of `program` (a programs.Program) as its files are on disk, or
    {'failed': …}, whose diagnostics index the program's files; None where `cancel` was set
    first. `given` is its standard input, where the page typed one (else the settings' file),
    and `arguments` its arguments."""
    with tempfile.TemporaryDirectory(prefix='osoba-input-') as folder:
        stdin = settings.stdin
        if given is not None:
            stdin = os.path.join(folder, 'stdin')
            Path(stdin).write_bytes(given.encode('utf-8', 'surrogatepass'))
        return recorded_outcome(program, settings, cancel, stdin, arguments, include)


def recorded_outcome(program, settings, cancel, stdin, arguments, include):
    try:
        trace = record(list(program.sources), stdin=stdin, max_stops=settings.max_stops, arguments=arguments,
                       include=include, time_limit=settings.limits.wall_seconds, limits=settings.limits, cancel=cancel,
                       program_name=program.program_name, spare_core=settings.spare_core() if settings.spare_core else None)
        if settings.further_by:
            say_further(trace['end'], settings.further_by)
        main = program.sources[0]
        whole = len(program.sources) > 1
        return {'lesson': page.lesson(main, page.read_text(main), trace, set(), program.folder,
                                      program.program_name if whole else None)}
    except Cancelled:
        return None
    except CompileError as error:
        return {'failed': {'diagnostics': diagnostics(error.diagnostics, list(program.files)), 'said': error.diagnostics[-20000:]}}
    except Missing as missing:
        return {'failed': {'said': str(missing), 'missing': True}}
    except RecordingFailed as error:
        return {'failed': {'said': str(error), 'recording': True}}
    except (OSError, RuntimeError) as error:
        return {'failed': {'said': str(error)}}


def outcome_of_texts(name, texts, settings, cancel, given=None, arguments=(), beside=None):
    """The outcome of texts that are in no file: each (file name, text) of `texts`, the one
    with main() first, is put into a folder of its own for the run, named for the program
    (`name`, a file's or a folder's), and the folder goes with it; their headers are also
    looked for in the folder `beside`, where the texts came from."""
    with tempfile.TemporaryDirectory(prefix='osoba-class-') as work:
        folder = os.path.join(os.path.realpath(work), Path(name).stem or 'program')
        os.mkdir(folder)
        paths = []
        for file_name, text in texts:
            paths.append(os.path.join(folder, file_name))
            with open(paths[-1], 'w', encoding='utf-8', errors='surrogatepass', newline='') as out:
                out.write(text)
        sources = tuple(path for path in paths if path.endswith(SOURCE_SUFFIXES))
        program = Program(sources, folder, tuple(path for path in paths if path not in sources))
        return outcome(program, settings, cancel, given, arguments, [beside] if beside else [])


def texts_shown(texts):
    """What a page is told of a program's texts ((file name, text) of each, the one with main()
    first): the first file's, and where it has more, each file's."""
    return {'source': texts[0][1], **({'files': [{'name': name, 'source': text} for name, text in texts]} if len(texts) > 1 else {})}


def deterministic(result):
    """Whether another run of the same text under the same limits gives the
    same: not where the wall clock or a failure of the machine ended it, nor
    where the sanitizer's run, starved by a busy machine, was not waited for."""
    if 'lesson' in result:
        trace = result['lesson']['trace']
        return trace['end'].get('cut') != 'time' and not trace.get('witnessLate')
    return 'diagnostics' in result['failed']
