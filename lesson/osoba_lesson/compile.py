# Builds one C++ file as the recording needs it: g++ -std=c++17 -O0 -g,
# with -Wall -Wextra, into a folder of the caller's, with g++'s own
# diagnostics kept for the learner to read.
import os
import re
import shutil
import signal
import struct
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

# What Debian calls the package that brings each program the command needs.
PACKAGES = {'g++': 'g++', 'gdb': 'gdb'}


class Missing(Exception):
    """A file or a program that the command needs is not there."""


@dataclass
class Built:
    program: str | None
    diagnostics: str


def find(tool):
    found = shutil.which(tool)
    if found is None:
        raise Missing(f'{tool} is not installed (Debian: apt-get install {PACKAGES[tool]})')
    return found


WARNINGS = ('-Wall', '-Wextra')


def build(source, program, timeout=60, wrap=list, cancelled=lambda: False, flags=WARNINGS):
    """Compiles `source` into `program`; `program` is None where g++ refused it,
    took too long, or was ended because `cancelled()` came true. `wrap` puts
    the command inside what confines it."""
    compiler = find('g++')
    started = time.monotonic()
    # g++'s messages go to a file beside the program, never to a pipe that
    # could fill; g++ runs in a session of its own, so that cc1plus, as and
    # ld end with it.
    with open(f'{program}.g++', 'w+b') as said, \
            subprocess.Popen(wrap([compiler, '-std=c++17', '-O0', '-g', *flags, '-o', program, source]), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=said, start_new_session=True) as done:
        try:
            while done.poll() is None:
                if cancelled() or time.monotonic() - started > timeout:
                    os.killpg(done.pid, signal.SIGKILL)
                    done.wait()
                    return Built(None, '' if cancelled() else f'g++ took longer than {timeout:g} s\n')
                time.sleep(0.02)
        except BaseException:
            os.killpg(done.pid, signal.SIGKILL)
            raise
        said.seek(0)
        return Built(program if done.returncode == 0 else None, said.read().decode('utf-8', 'replace'))


def diagnostics(said, source):
    """g++'s errors and warnings in the file itself, each with its line and
    column, as g++ wrote them; a note that follows one (where a returned
    local was declared) is kept with it."""
    found = []
    pattern = re.compile(rf'^{re.escape(source)}:(\d+):(\d+): (fatal error|error|warning|note): (.*)$')
    for line in said.splitlines():
        match = pattern.match(line)
        if not match:
            continue
        told = {'line': int(match[1]), 'column': int(match[2]), 'severity': match[3], 'text': match[4]}
        if told['severity'] != 'note':
            found.append(told)
        elif found:
            found[-1].setdefault('notes', []).append({key: told[key] for key in ('line', 'column', 'text')})
    return found


# What a program takes from the C library to write to standard output through stdout's buffer
# (what writes to a stream that it is given, such as fputs, may write anywhere).
C_WRITERS = {'printf', 'puts', 'putchar', 'putchar_unlocked', 'vprintf', '__printf_chk', '__vprintf_chk'}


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
    if elf[:6] != b'\x7fELF\x02\x01':
        return set()
    shoff, = struct.unpack_from('<Q', elf, 0x28)
    shentsize, shnum = struct.unpack_from('<HH', elf, 0x3A)
    sections = [struct.unpack_from('<IIQQQQIIQQ', elf, shoff + i * shentsize) for i in range(shnum)]
    names = set()
    for _, kind, _, _, offset, size, link, _, _, entsize in sections:
        if kind == 11 and entsize:  # SHT_DYNSYM, its names in the string table that it links to
            strings_at = sections[link][4]
            for at in range(offset, offset + size, entsize):
                start = strings_at + struct.unpack_from('<I', elf, at)[0]
                names.add(elf[start:elf.index(b'\0', start)].decode('latin-1'))
    return names
