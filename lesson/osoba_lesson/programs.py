# What a command line names, as programs: a folder is one program of all
# its C++ sources; files named together of which exactly one defines main()
# are one program; files that each define main() are lessons of their own.
# What can be no program is refused here, with one line that says why,
# before anything is compiled for the recording.
import os
import re
import tempfile
from dataclasses import dataclass
from pathlib import Path

from . import compile as compiling

SOURCE_SUFFIXES = ('.cpp', '.cc', '.cxx', '.c++')
HEADER_SUFFIXES = ('.h', '.hpp', '.hh', '.hxx', '.h++', '.ipp', '.tpp')
MOST_FILES = 100  # of one program, or named on one command line
LARGEST_FILE = 1 << 20  # bytes of one source or header


class BadInput(Exception):
    """What was named can be no program: the message says why, in one line."""


@dataclass(frozen=True)
class Program:
    sources: tuple  # the paths of its C++ sources, as named, the one with main() first where that is known
    folder: str  # where its files are, for the names the page gives them
    headers: tuple = ()  # the paths of a folder's headers, which a page with an editor shows beside its sources

    @property
    def files(self):
        """Its sources, then its folder's headers: every file that a page with an editor lets a learner change."""
        return (*self.sources, *self.headers)

    @property
    def name(self):
        """What the command calls it: its folder, or its one source, as named."""
        return self.folder if len(self.sources) > 1 else self.sources[0]

    @property
    def program_name(self):
        """What a learner would call the program built: its folder's name, or its one source's stem."""
        return Path(self.folder.rstrip(os.sep) if len(self.sources) > 1 else self.sources[0]).stem


def programs_of(names):
    """The programs that these command-line names make, in their order. Raises
    compile.Missing for a name that is not there, BadInput for what is no program."""
    folders = [name for name in names if os.path.isdir(name)]
    if folders and len(names) > 1:
        raise BadInput(f'{folders[0]}: a folder is one program of its own; name it alone')
    if folders:
        return [folder_program(folders[0])]
    if len(names) > MOST_FILES:
        raise BadInput(f'{len(names)} files named; at most {MOST_FILES} at once')
    for name in names:
        checked(name)
    if len(names) == 1:
        return [Program((names[0],), os.path.dirname(os.path.abspath(names[0])))]
    with_main, uncompiled = files_with_main(names)
    if with_main == [] and not uncompiled:
        raise BadInput(f'none of the {len(names)} files named defines main()')
    if with_main is not None and len(with_main) <= 1:
        # Where none that g++ compiled defines it, one that it could not may: g++ then says why.
        first = (with_main or uncompiled)[0]
        return [Program((first, *[name for name in names if name != first]), common_folder(names))]
    return [Program((name,), os.path.dirname(os.path.abspath(name))) for name in names]


def folder_program(folder):
    """The program of every C++ source in a folder (not its subfolders), with main() in one of them."""
    found = sorted(entry.path for entry in os.scandir(folder) if entry.is_file() and entry.name.endswith(SOURCE_SUFFIXES))
    headers = sorted(entry.path for entry in os.scandir(folder) if entry.is_file() and entry.name.endswith(HEADER_SUFFIXES))
    if not found:
        raise BadInput(f'{folder}: no C++ source (.cpp) in this folder')
    if len(found) + len(headers) > MOST_FILES:
        raise BadInput(f'{folder}: {len(found) + len(headers)} sources and headers; at most {MOST_FILES} in one program')
    for name in found + headers:
        checked(name, header_allowed=True)
    with_main, uncompiled = files_with_main(found)
    if with_main == [] and not uncompiled:
        raise BadInput(f'{folder}: no file in this folder defines main()')
    if with_main is not None and len(with_main) > 1:
        raise BadInput(f'{folder}: main() is defined in {os.path.basename(with_main[0])} and in {os.path.basename(with_main[1])}; '
                       'a program has one')
    # Where none that g++ compiled defines main(), one that it could not may: g++ then says why.
    first = (with_main or uncompiled or found)[0]
    return Program((first, *[name for name in found if name != first]), folder, tuple(headers))


def served_program(name):
    """The program that a page with an editor serves for a name: a folder's; a file's folder's,
    where that folder is one program and the file one of its files; else the file alone."""
    if os.path.isdir(name):
        return folder_program(name)
    checked(name, header_allowed=True)
    folder = os.path.dirname(os.path.abspath(name))
    try:
        program = folder_program(folder)
    except BadInput:
        program = None
    if program and os.path.realpath(name) in {os.path.realpath(file) for file in program.files}:
        return program
    if name.endswith(HEADER_SUFFIXES):
        raise BadInput(f'{name}: a header is no program on its own, and its folder is none; serve the .cpp file that includes it')
    return Program((name,), folder)


def checked(name, header_allowed=False):
    """Raises where a named file can be no part of a program."""
    if not os.path.exists(name):
        raise compiling.Missing(f'{name}: no such file')
    if not os.path.isfile(name):
        raise BadInput(f'{name}: not a file')
    if name.endswith(HEADER_SUFFIXES) and not header_allowed:
        raise BadInput(f'{name}: a header is no program on its own; name the .cpp files that include it, or their folder')
    if not name.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
        raise BadInput(f'{name}: not a C++ source (.cpp, .cc or .cxx) or header')
    size = os.path.getsize(name)
    if size > LARGEST_FILE:
        raise BadInput(f'{name}: {size:,} bytes; a source or header of at most {LARGEST_FILE:,} bytes is recorded')
    if binary(Path(name).read_bytes()):
        raise BadInput(f'{name}: a binary file, not C++ source text')


def binary(data):
    """Whether a file's bytes are no text: a NUL, or control characters that are no white
    space in what is not UTF-8 (a source in another 8-bit encoding is still text)."""
    if b'\0' in data:
        return True
    try:
        data.decode('utf-8')
        return False
    except UnicodeDecodeError:
        return re.search(rb'[\x01-\x08\x0e-\x1f]', data) is not None


def files_with_main(sources):
    """The sources whose object file defines main, as g++ compiles each (None where the
    object files cannot be read here), and those that g++ could not compile. They stop
    being looked at once two have it: named files are then each a lesson of its own (one
    without main() fails as it is recorded), and a folder is no program."""
    found, uncompiled = [], []
    with tempfile.TemporaryDirectory(prefix='osoba-lesson-') as work:
        for index, source in enumerate(sources):
            unit = os.path.join(work, f'{index}.o')
            ok, _ = compiling.run_gxx([*compiling.COMPILE[:2], '-w', '-c', '-o', unit, source])
            if not ok:
                uncompiled.append(source)  # g++ says why as the program is recorded
                continue
            names = compiling.defined_names(Path(unit).read_bytes())
            if not names:
                return None, uncompiled
            if 'main' in names:
                found.append(source)
                if len(found) == 2:
                    break
    return found, uncompiled


def common_folder(names):
    return os.path.commonpath([os.path.dirname(os.path.abspath(name)) for name in names])
