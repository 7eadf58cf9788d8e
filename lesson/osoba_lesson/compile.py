# Builds one C++ file as the recording needs it: g++ -std=c++17 -O0 -g,
# into a folder of the caller's, with g++'s own diagnostics kept for the
# learner to read.
import os
import shutil
import signal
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


def build(source, program, timeout=60, wrap=list):
    """Compiles `source` into `program`; `program` is None where g++ refused it.
    `wrap` puts the command inside what confines it."""
    compiler = find('g++')
    # In a session of its own, so that cc1plus, as and ld end with it.
    with subprocess.Popen(wrap([compiler, '-std=c++17', '-O0', '-g', '-o', program, source]), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True) as done:
        try:
            _, said = done.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(done.pid, signal.SIGKILL)
            done.communicate()
            return Built(None, f'g++ took longer than {timeout:g} s\n')
    return Built(program if done.returncode == 0 else None, said.decode('utf-8', 'replace'))
