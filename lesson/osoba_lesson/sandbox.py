# The limits of a run that the local server records for its page, where
# anyone's text may be the program: the program's own limits, set by
# prlimit as GDB starts it (so that GDB, which steps it, is not held to
# them), and around g++ and GDB, where bubblewrap is installed and works,
# no network, a read-only system and only the run's folder writable.
import dataclasses
import shutil
import subprocess
from dataclasses import dataclass
from functools import cache


@dataclass(frozen=True)
class Limits:
    cpu_seconds: int = 10
    wall_seconds: float = 30.0
    memory: int = 1 << 30
    file_size: int = 16 << 20
    processes: int = 64

    def prlimit(self, processes=True):
        """The command that starts a program under these limits, before the
        program's own. Outside a sandbox of its own the process limit counts
        every process of the user, so g++, which starts a few, goes without."""
        # A hard CPU limit a second above the soft one ends a program that ignores SIGXCPU.
        return [shutil.which('prlimit') or 'prlimit', f'--cpu={self.cpu_seconds}:{self.cpu_seconds + 1}',
                f'--as={self.memory}', f'--fsize={self.file_size}', '--core=0',
                *([f'--nproc={self.processes}'] if processes else []), '--']

    def said(self):
        return {**dataclasses.asdict(self), 'core': 0, 'isolated': bubblewrap() is not None}


@cache
def bubblewrap():
    """bwrap's path where it is installed and may make a sandbox here (user namespaces can be off)."""
    found = shutil.which('bwrap')
    if found is None:
        return None
    try:
        tried = subprocess.run([found, '--unshare-all', '--ro-bind', '/', '/', 'true'], capture_output=True, timeout=10, check=False)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return found if tried.returncode == 0 else None


def isolation(folder):
    # The whole system read-only, /tmp and the source's folder among it (a
    # private /tmp would hide a source or a recorder kept there), and the
    # run's folder writable, its temporary files' place too.
    return ['--unshare-all', '--die-with-parent', '--new-session', '--ro-bind', '/', '/', '--dev', '/dev',
            '--proc', '/proc', '--bind', folder, folder, '--setenv', 'TMPDIR', folder, '--chdir', folder, '--']


def confined(command, folder):
    """`command` inside bubblewrap where it works: `folder` its only writable place, and where it starts."""
    sandbox = bubblewrap()
    return [sandbox, *isolation(folder), *command] if sandbox else command
