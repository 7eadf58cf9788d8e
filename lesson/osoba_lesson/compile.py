# Builds one C++ file as the recording needs it: g++ -std=c++17 -O0 -g,
# into a folder of the caller's, with g++'s own diagnostics kept for the
# learner to read.
import shutil
import subprocess
from dataclasses import dataclass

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


def build(source, program, timeout=60):
    """Compiles `source` into `program`; `program` is None where g++ refused it."""
    compiler = find('g++')
    done = subprocess.run([compiler, '-std=c++17', '-O0', '-g', '-o', program, source],
                          capture_output=True, text=True, errors='replace', timeout=timeout, check=False)
    return Built(program if done.returncode == 0 else None, done.stderr)
