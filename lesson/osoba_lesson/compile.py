# Builds a program's C++ files as the recording needs it: g++ -std=c++17
# -O0 -g, with -Wall -Wextra, into a folder of the caller's, with g++'s own
# diagnostics kept for the learner to read, and the headers of the
# program's own that g++ read (not the system's), as g++ lists them.
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

# What Debian calls the package that brings each program the command needs.
PACKAGES = {'g++': 'g++', 'gdb': 'gdb'}


class Missing(Exception):
    """A file or a program that the command needs is not there."""


@dataclass
class Built:
    program: str | None
    diagnostics: str
    headers: list = field(default_factory=list)  # real paths, in the order g++ first read them


def find(tool):
    found = shutil.which(tool)
    if found is None:
        raise Missing(f'{tool} is not installed (Debian: apt-get install {PACKAGES[tool]})')
    return found


WARNINGS = ('-Wall', '-Wextra')


COMPILE = ('-std=c++17', '-O0', '-g')


def build(sources, program, timeout=60, wrap=list, cancelled=lambda: False, flags=WARNINGS, include=()):
    """Compiles `sources` (a path, or a list of them) into `program`; `program` is None
    where g++ refused them, took too long, or was ended because `cancelled()` came true.
    `wrap` puts each command inside what confines it. One file is compiled and linked
    by one g++; several are compiled one by one, each listing its headers, then linked.
    `include` are folders where `#include "…"` looks after the source's own."""
    sources = [sources] if isinstance(sources, str) else list(sources)
    flags = [*flags, *(option for folder in include for option in ('-iquote', folder))]
    deadline = time.monotonic() + timeout
    if len(sources) == 1:
        commands = [[*COMPILE, *flags, '-MMD', '-MF', f'{program}.d', '-o', program, sources[0]]]
        listed = [f'{program}.d']
    else:
        objects = [f'{program}.{index}.o' for index in range(len(sources))]
        commands = [[*COMPILE, *flags, '-MMD', '-MF', f'{unit}.d', '-c', '-o', unit, source] for unit, source in zip(objects, sources)]
        commands.append([*COMPILE, *flags, '-o', program, *objects])
        listed = [f'{unit}.d' for unit in objects]
    said = ''
    for command in commands:
        ok, text = run_gxx(command, timeout, deadline, wrap, cancelled)
        said += text
        if not ok:
            return Built(None, said)
    return Built(program, said, own_headers(listed, sources))


def run_gxx(arguments, timeout=60, deadline=None, wrap=list, cancelled=lambda: False):
    """(whether g++ succeeded, what it said), ended at `deadline` (a monotonic time; by
    default `timeout` seconds from now) or once `cancelled()` comes true."""
    deadline = time.monotonic() + timeout if deadline is None else deadline
    compiler = find('g++')
    # g++'s messages go to a file, never to a pipe that could fill; g++ runs in a session of its
    # own, so that cc1plus, as and ld end with it. Its messages are in English whatever the
    # locale, so that the page can read them.
    with tempfile.TemporaryFile() as said, \
            subprocess.Popen(wrap([compiler, *arguments]), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=said,
                             start_new_session=True, env={**os.environ, 'LC_ALL': 'C.UTF-8', 'LANGUAGE': ''}) as done:
        try:
            while done.poll() is None:
                if cancelled() or time.monotonic() > deadline:
                    os.killpg(done.pid, signal.SIGKILL)
                    done.wait()
                    return False, '' if cancelled() else f'g++ took longer than {timeout:g} s\n'
                time.sleep(0.02)
        except BaseException:
            os.killpg(done.pid, signal.SIGKILL)
            raise
        said.seek(0)
        return done.returncode == 0, said.read().decode('utf-8', 'replace')


def own_headers(listed, sources):
    """The headers that g++'s make rules (-MMD) name: those it read from outside the system's folders."""
    found = []
    known = {os.path.realpath(source) for source in sources}
    for rules in listed:
        try:
            text = Path(rules).read_text(encoding='utf-8', errors='surrogateescape')
        except OSError:
            continue
        for name in make_prerequisites(text):
            path = os.path.realpath(name)
            if path not in known:
                known.add(path)
                found.append(path)
    return found


def make_prerequisites(rules):
    """The prerequisites of a make rule as g++ writes it: after the first `target:`, names
    apart by white space, a line's end escaped by a backslash, a space in a name by one too."""
    text = rules.replace('\\\n', ' ')
    text = text.split(': ', 1)[1] if ': ' in text else ''
    names, current, escaped = [], '', False
    for character in text.split('\n\n')[0].replace('$$', '$'):
        if escaped:
            current += character
            escaped = False
        elif character == '\\':
            escaped = True
        elif character.isspace():
            if current:
                names.append(current)
            current = ''
        else:
            current += character
    if current:
        names.append(current)
    return names


def diagnostics(said, files):
    """g++'s errors and warnings in the program's own files (a path, or a list of them), each
    with its file (an index into `files`), line and column, as g++ wrote them; a note that
    follows one (where a returned local was declared) is kept with it."""
    files = [files] if isinstance(files, str) else list(files)
    found = []
    names = '|'.join(re.escape(file) for file in sorted(files, key=len, reverse=True))
    pattern = re.compile(rf'^({names}):(\d+):(\d+): (fatal error|error|warning|note): (.*)$')
    for line in said.splitlines():
        match = pattern.match(line)
        if not match:
            continue
        told = {'file': files.index(match[1]), 'line': int(match[2]), 'column': int(match[3]), 'severity': match[4], 'text': match[5]}
        if told['severity'] != 'note':
            found.append(told)
        elif found:
            found[-1].setdefault('notes', []).append({key: told[key] for key in ('file', 'line', 'column', 'text')})
    return found


# What a program takes from the C library to write to standard output through stdout's buffer
# (what writes to a stream that it is given, such as fputs, may write anywhere).
C_WRITERS = {'printf', 'puts', 'putchar', 'putchar_unlocked', 'vprintf', '__printf_chk', '__vprintf_chk'}


# What a program takes from the C library to read standard input through stdin's buffer.
C_READERS = {'scanf', '__isoc99_scanf', 'getchar', 'getchar_unlocked', 'gets', 'stdin'}


def readers(program):
    """How a built program reads standard input, as the names it takes from the shared
    libraries show: 'std::cin', 'stdin' (C's), both or neither."""
    try:
        names = dynamic_names(Path(program).read_bytes())
    except (struct.error, ValueError, IndexError):
        names = set()
    return [name for name, used in (('std::cin', '_ZSt3cin' in names), ('stdin', bool(names & C_READERS))) if used]


def writers(program):
    """How a built program writes to standard output, as the names it takes from the shared
    libraries show: 'std::cout', 'stdout' (C's), both or neither; [] where the file is no ELF64."""
    try:
        names = dynamic_names(Path(program).read_bytes())
    except (struct.error, ValueError, IndexError):
        names = set()
    return [name for name, used in (('std::cout', '_ZSt4cout' in names), ('stdout', bool(names & C_WRITERS))) if used]


def dynamic_names(elf):
    """The names of an ELF64 little-endian file's dynamic symbols."""
    return symbol_names(elf, 11)  # SHT_DYNSYM


def defined_names(elf):
    """The names that an ELF64 little-endian file's symbol table defines (an object file's)."""
    return symbol_names(elf, 2, defined=True)  # SHT_SYMTAB


def symbol_names(elf, table, defined=False):
    """The names of the symbols in an ELF64 little-endian file's tables of that kind; with
    `defined`, only those that lie in one of its sections."""
    if elf[:6] != b'\x7fELF\x02\x01':
        return set()
    shoff, = struct.unpack_from('<Q', elf, 0x28)
    shentsize, shnum = struct.unpack_from('<HH', elf, 0x3A)
    sections = [struct.unpack_from('<IIQQQQIIQQ', elf, shoff + i * shentsize) for i in range(shnum)]
    names = set()
    for _, kind, _, _, offset, size, link, _, _, entsize in sections:
        if kind == table and entsize:  # its names are in the string table that it links to
            strings_at = sections[link][4]
            for at in range(offset, offset + size, entsize):
                name, _, _, section = struct.unpack_from('<IBBH', elf, at)
                if not defined or section != 0:
                    start = strings_at + name
                    names.add(elf[start:elf.index(b'\0', start)].decode('latin-1'))
    return names
