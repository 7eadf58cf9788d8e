# A class's programs, as the teacher's folder holds them: each C++ file of
# the folder is a program of its own, and each subfolder one program of
# all its sources and headers. Which of a subfolder's sources defines
# main() is learnt by compiling them (programs.py); that is remembered while
# the subfolder's files keep their sizes and times, so that a page of the
# class costs no compile. The folder is read, never written.
import os
import re
import sys
import threading
from dataclasses import dataclass
from pathlib import Path

from .compile import Missing
from .programs import BadInput, folder_program

PROGRAM_NAME = re.compile(r'[A-Za-z0-9_][A-Za-z0-9_.+-]*')
SOURCE_NAME = re.compile(r'[A-Za-z0-9_][A-Za-z0-9_.+-]*\.cpp')


@dataclass(frozen=True)
class ClassProgram:
    name: str  # as the class page and the address name it: a file's name, or a subfolder's
    folder: str  # where its files are, whose headers it may include
    texts: tuple  # (file name, text) of each of its files, the one with main() first

    @property
    def source(self):
        return self.texts[0][1]


def stat_of(entry):
    stat = entry.stat()
    return stat.st_size, stat.st_mtime_ns


class ClassPrograms:
    def __init__(self, folder):
        self.folder = folder
        self.known = {}  # a subfolder's name: (its files' names, sizes and times, its program's paths, or None where it is none)
        self.lock = threading.Lock()

    def names(self):
        """The names of the folder's programs, in order."""
        try:
            entries = sorted(os.scandir(self.folder), key=lambda entry: entry.name)
        except OSError:
            return []
        found = []
        for entry in entries:
            if entry.is_file() and SOURCE_NAME.fullmatch(entry.name):
                found.append(entry.name)
            elif entry.is_dir() and PROGRAM_NAME.fullmatch(entry.name) and self.files_of(entry.name) is not None:
                found.append(entry.name)
        return found

    def read(self, name):
        """A program by its name, or None where `name` is none of the folder's."""
        if not PROGRAM_NAME.fullmatch(name):
            return None
        path = os.path.join(self.folder, name)
        if os.path.isfile(path) and SOURCE_NAME.fullmatch(name):
            files, folder = [path], self.folder
        elif os.path.isdir(path):
            files, folder = self.files_of(name), path
        else:
            return None
        try:
            texts = tuple((os.path.basename(file), Path(file).read_bytes().decode('utf-8', 'replace')) for file in files or ())
        except OSError:
            return None
        return ClassProgram(name, folder, texts) if texts else None

    def files_of(self, name):
        """A subfolder program's files, the one with main() first; None where the subfolder is no program."""
        folder = os.path.join(self.folder, name)
        try:
            stamp = tuple(sorted((entry.name, *stat_of(entry)) for entry in os.scandir(folder)))
        except OSError:
            return None
        with self.lock:
            known = self.known.get(name)
        if known is None or known[0] != stamp:
            try:
                files = folder_program(folder).files
            except (BadInput, Missing) as bad:
                # Said once for each state of the subfolder, for the teacher who put it there.
                print(f'osoba-lesson: {bad}; not one of the class\'s programs', file=sys.stderr, flush=True)
                files = None
            known = (stamp, files)
            with self.lock:
                self.known[name] = known
        return known[1]
