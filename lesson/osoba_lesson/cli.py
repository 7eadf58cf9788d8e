# The command: osoba-lesson FILE.cpp…|FOLDER [-o PAGE.html] [-- ARGUMENT…].
# Records each program that the names make (programs.py) and writes one page
# with a lesson for each, in the order given; says what it did on standard
# error. With --serve, serves one file's page instead (serve.py); with
# --class, a folder's programs to a class (classroom.py).
# Exit status: 0 done, 1 a program that does not compile or a run the
# recording cannot follow, 2 a missing file or program, what can be no
# program, or a wrong command line.
import argparse
import os
import shutil
import sys
import tempfile
from pathlib import Path

from . import __version__, page
from .compile import Missing
from .programs import BadInput, programs_of, served_program
from .record import DEFAULT_MAX_STOPS, CompileError, RecordingFailed, Refused, record, say_further
from .classroom import serve_class
from .serve import serve

HOME = Path(__file__).resolve().parent.parent  # share/osoba-lesson, beside the template
LARGEST_INPUT = 16 << 20  # bytes of standard input given to a run


def arguments(argv):
    # What follows the first -- is the program's: argparse would take it as more files.
    program_arguments = argv[argv.index('--') + 1:] if '--' in argv else []
    argv = argv[:argv.index('--')] if '--' in argv else argv
    parser = argparse.ArgumentParser(
        prog='osoba-lesson', usage='%(prog)s [options] FILE.cpp...|FOLDER [-- ARGUMENT...]',
        description='Record C++ programs with GDB, step by step, into one page that shows how their objects are '
                    'built and destroyed. A folder is one program of all its .cpp files and their headers; files '
                    'named together of which one defines main() are one program; files that each define main() '
                    'are a lesson each. What follows -- is given to each program as its arguments.')
    parser.add_argument('files', nargs='*', metavar='FILE.cpp|FOLDER', help='a program\'s sources, or its folder')
    parser.add_argument('-o', '--output', metavar='PAGE.html', help='the page to write (default: the first file\'s name with .html, here)')
    parser.add_argument('--max-stops', type=int, default=DEFAULT_MAX_STOPS, metavar='N', help=f'stop recording a run after N stops (default: {DEFAULT_MAX_STOPS})')
    parser.add_argument('--time-limit', type=float, metavar='SECONDS',
                        help='stop recording a run after this long (default: 60, and 30 with --serve)')
    parser.add_argument('--stdin', metavar='FILE', help='what the programs read on standard input, - for this command\'s own '
                        '(default: nothing)')
    parser.add_argument('--serve', action='store_true',
                        help='serve the page of one program (a file, or a folder) on this computer, with its files '
                             'editable, and record each change')
    parser.add_argument('--class', dest='class_folder', metavar='FOLDER',
                        help='serve the C++ programs of FOLDER to a class: each learner changes and records their own copy')
    parser.add_argument('--port', type=int, default=0, metavar='N', help='with --serve or --class: the port (default: any free one)')
    parser.add_argument('--no-browser', action='store_true', help='with --serve or --class: open no browser')
    served = parser.add_argument_group('with --class')
    served.add_argument('--bind', default='127.0.0.1', metavar='ADDRESS',
                        help='the address to listen on (default: 127.0.0.1; 0.0.0.0 for a lab)')
    served.add_argument('--host', action='append', default=[], metavar='NAME[:PORT]',
                        help='a name that learners reach the server by, as their browser sends it (repeatable)')
    served.add_argument('--workers', type=int, metavar='N', help='recordings at once (default: the number of cores)')
    served.add_argument('--queue', type=int, metavar='N', help='recordings that may wait for a worker (default: 8 per worker)')
    served.add_argument('--key-file', metavar='FILE', help='the class\'s key, shared by its servers; made (mode 0600) where missing')
    served.add_argument('--cache', metavar='DIR', help='the folder of recordings, shared by the servers (default: ~/.cache/osoba-lesson)')
    parser.add_argument('--version', action='version', version=f'osoba-lesson {__version__}')
    options = parser.parse_args(argv)
    options.arguments = program_arguments
    serving = options.serve or options.class_folder is not None
    if options.time_limit is None:
        options.time_limit = 30.0 if serving else 60.0
    if options.max_stops < 1 or options.time_limit <= 0:
        parser.error('--max-stops and --time-limit take a number above 0')
    if options.class_folder is not None and (options.serve or options.files or options.output):
        parser.error('--class takes a folder, and no file, --serve or -o')
    if options.class_folder is None and not options.files:
        parser.error('name a C++ file to record, or a folder with --class')
    if options.serve and (len(options.files) > 1 or options.output):
        parser.error('--serve takes one file or folder, and writes no page')
    if serving and program_arguments:
        parser.error('arguments after -- go with a page written, not with --serve or --class')
    class_only = {'--bind': options.bind != '127.0.0.1', '--host': options.host, '--workers': options.workers,
                  '--queue': options.queue, '--key-file': options.key_file, '--cache': options.cache}
    if options.class_folder is None and any(class_only.values()):
        parser.error(f'{", ".join(name for name, given in class_only.items() if given)} go with --class')
    if not serving and (options.port or options.no_browser):
        parser.error('--port and --no-browser go with --serve or --class')
    if (options.workers is not None and options.workers < 1) or (options.queue is not None and options.queue < 0):
        parser.error('--workers takes a number above 0, and --queue one from 0')
    if not 0 <= options.port <= 65535:
        parser.error('--port takes a number from 0 to 65535')
    return options


def say(text):
    print(f'osoba-lesson: {text}', file=sys.stderr)


def read_template(name, missing):
    """A page template beside the package, or None, with `missing` said, where there is none."""
    path = HOME / name
    try:
        return path.read_text(encoding='utf-8')
    except OSError:
        say(f'{path}: {missing}')
        return None


def given_input(options, work):
    """The path of the runs' standard input, or None: --stdin's file, or for -, what this
    command reads on its own, kept in `work`; BadInput where it is too large."""
    if options.stdin is None:
        return None
    if options.stdin != '-':
        if not os.path.isfile(options.stdin):
            raise Missing(f'{options.stdin}: no such file')
        if os.path.getsize(options.stdin) > LARGEST_INPUT:
            raise BadInput(f'{options.stdin}: {os.path.getsize(options.stdin):,} bytes; at most {LARGEST_INPUT:,} bytes of input')
        return os.path.abspath(options.stdin)
    path = os.path.join(work, 'stdin')
    with open(path, 'wb') as kept:
        data = sys.stdin.buffer.read(LARGEST_INPUT + 1) if sys.stdin is not None else b''
        if len(data) > LARGEST_INPUT:
            raise BadInput(f'standard input: more than {LARGEST_INPUT:,} bytes; at most {LARGEST_INPUT:,} bytes of input')
        kept.write(data)
    return path


def serve_one(options, template):
    served_template = read_template('served.html', 'the page with an editor is missing from this build')
    if served_template is None:
        return 2
    try:
        program = served_program(options.files[0])
    except BadInput as bad:
        say(f'{bad}; nothing served')
        return 2
    return serve(options, program, served_template, template)


def serve_class_of(options):
    template = read_template('template.html', 'the page template is missing; install osoba-lesson again')
    served_template = template and read_template('served.html', 'the page with an editor is missing from this build')
    return 2 if served_template is None else serve_class(options, served_template, template)


def main(argv=None):
    options = arguments(sys.argv[1:] if argv is None else argv)
    work = tempfile.mkdtemp(prefix='osoba-lesson-input-')
    try:
        return run(options, work)
    except Missing as missing:
        say(str(missing))
        return 2
    except BadInput as bad:
        say(f'{bad}; no page written')
        return 2
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(options, work):
    options.stdin = given_input(options, work)
    if options.class_folder is not None:
        return serve_class_of(options)
    template = read_template('template.html', 'the page template is missing; install osoba-lesson again')
    if template is None:
        return 2
    if options.serve:
        return serve_one(options, template)
    output = options.output or f'{Path(options.files[0].rstrip(os.sep)).stem}.html'
    if os.path.isdir(output):
        say(f'{output}: is a folder; name the page to write with -o')
        return 2
    programs = programs_of(options.files)
    inputs = {os.path.realpath(file) for program in programs for file in program.sources}
    if os.path.realpath(output) in inputs:
        say(f'{output}: is one of the files to record; name another page with -o')
        return 2

    progress = sys.stderr.isatty()
    lessons = []
    taken = set()
    for program in programs:
        def counting(count, name=program.name):
            if progress:
                print(f'\r{name}: {count} stops', end='', file=sys.stderr, flush=True)
        try:
            trace = record(list(program.sources), stdin=options.stdin, max_stops=options.max_stops,
                           time_limit=options.time_limit, on_stop=counting, arguments=options.arguments,
                           program_name=program.program_name)
        except CompileError as error:
            sys.stderr.write(error.diagnostics)
            say(f'{program.name}: g++ did not compile it; no page written')
            return 1
        except RecordingFailed as failed:
            say(f'{program.name}: {failed}; no page written')
            return 3
        except Refused as refused:
            say(f'{program.name}: the program starts {"threads" if str(refused) == "threads" else "processes"}; '
                'osoba-lesson follows one thread only; no page written')
            return 1
        if progress:
            print('\r\033[K', end='', file=sys.stderr)
        end = trace['end']
        say_further(end)  # the page, as the command line, says which option records further
        main_text = Path(program.sources[0]).read_bytes().decode('utf-8', 'replace')
        whole = len(program.sources) > 1
        lessons.append(page.lesson(program.sources[0], main_text, trace, taken, program.folder,
                                   program.program_name if whole else None))
        how = (f'cut after {end["stops"]} stops ({end["further"]} records further)' if end.get('cut') == 'stops' else
               f'cut after {end["seconds"]:g} s ({end["further"]} records further)' if end.get('cut') == 'time' else
               f'ended by {end["signal"]}, status {end["status"]}' if 'signal' in end else f'status {end["status"]}')
        say(f'{program.name}: {len(trace["stops"])} stops, {trace["outputBytes"]} bytes written, {how}')
    written = page.fill(template, lessons)
    page.write(written, output)
    say(f'wrote {output} ({len(written.encode()):,} bytes)')
    return 0
