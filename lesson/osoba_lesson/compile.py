# Builds one C++ file as the recording needs it: g++ -std=c++17 -O0 -g,
# into a folder of the caller's, with g++'s own diagnostics kept for the
# learner to read.
import os
import shutil
import signal
import subprocess
import time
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


def build(source, program, timeout=60, wrap=list, cancelled=lambda: False):
    """Compiles `source` into `program`; `program` is None where g++ refused it,
    took too long, or was ended because `cancelled()` came true. `wrap` puts
    the command inside what confines it."""
    compiler = find('g++')
    started = time.monotonic()
    # g++'s messages go to a file beside the program, never to a pipe that
    # could fill; g++ runs in a session of its own, so that cc1plus, as and
    # ld end with it.
    with open(f'{program}.g++', 'w+b') as said, \
            subprocess.Popen(wrap([compiler, '-std=c++17', '-O0', '-g', '-o', program, source]), stdin=subprocess.DEVNULL,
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
