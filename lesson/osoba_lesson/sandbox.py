# The limits of a run that the local server records for its page, where
# anyone's text may be the program: the program's own limits, set by
# prlimit as GDB starts it (so that GDB, which steps it, is not held to
# them), and around g++ and GDB, where bubblewrap is installed and works,
# no network, a read-only system and only the run's folder writable; and
# where cgroup v2 is delegated to the server, a cgroup of its own per run.
import dataclasses
import os
import secrets
import shutil
import subprocess
import time
from contextlib import contextmanager
from dataclasses import dataclass
from functools import cache
from pathlib import Path


def cores():
    """The cores this process may run on: those of its affinity, where a machine pins it to some."""
    return len(os.sched_getaffinity(0)) if hasattr(os, 'sched_getaffinity') else os.cpu_count() or 1


@dataclass(frozen=True)
class Limits:
    cpu_seconds: int = 10
    wall_seconds: float = 30.0
    memory: int = 1 << 30
    file_size: int = 16 << 20
    processes: int = 64
    cgroups: bool = False  # each run in a cgroup of its own, under cgroup_home()

    def prlimit(self, processes=True, address_space=True):
        """The command that starts a program under these limits, before the
        program's own. Outside a sandbox of its own the process limit counts
        every process of the user, so g++, which starts a few, goes without;
        a sanitized program, which takes terabytes of addresses for its
        shadow memory, goes without the limit of its address space."""
        return [shutil.which('prlimit') or 'prlimit',
                *(f'--{option}={soft}:{hard}' for option, _, soft, hard in self.rlimits(processes, address_space)), '--']

    def rlimits(self, processes=True, address_space=True):
        """(prlimit's option, the resource's name, soft, hard) of each limit, as prlimit() says."""
        # A hard CPU limit a second above the soft one ends a program that ignores SIGXCPU.
        return [('cpu', 'RLIMIT_CPU', self.cpu_seconds, self.cpu_seconds + 1),
                *([('as', 'RLIMIT_AS', self.memory, self.memory)] if address_space else []),
                ('fsize', 'RLIMIT_FSIZE', self.file_size, self.file_size), ('core', 'RLIMIT_CORE', 0, 0),
                *([('nproc', 'RLIMIT_NPROC', self.processes, self.processes)] if processes else [])]

    def said(self):
        return {**dataclasses.asdict(self), 'core': 0, 'isolated': bubblewrap() is not None}

    def cgroup_settings(self):
        """A run's cgroup holds g++ or GDB beside the program, each under
        the limits above: it bounds them all together, to one core."""
        return {'memory.max': str(2 * self.memory), 'memory.swap.max': '0',
                'pids.max': str(2 * self.processes), 'cpu.max': '100000 100000'}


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
    """`command` inside bubblewrap where it works: `folder` its only writable place, and where it starts.
    Below the server's priority, so that the server answers at once while runs take every core."""
    sandbox = bubblewrap()
    niced = [shutil.which('nice') or 'nice', '-n', '10']
    return [*niced, sandbox, *isolation(folder), *command] if sandbox else [*niced, *command]


CONTROLLERS = {'memory', 'pids', 'cpu'}


@cache
def cgroup_home():
    """The cgroup v2 folder delegated to this server (a systemd service with
    Delegate=yes, or systemd-run --scope), readied to hold a cgroup per run;
    None where there is none. The server moves itself into a leaf of its own
    first, since a cgroup that holds processes cannot share out controllers."""
    try:
        mounts = [line.split() for line in Path('/proc/self/mounts').read_text().splitlines()]
        mount = next(fields[1] for fields in mounts if fields[2] == 'cgroup2')
        own = next(line[3:] for line in Path('/proc/self/cgroup').read_text().splitlines() if line.startswith('0::'))
        home = Path(mount) / own.lstrip('/')
        if not CONTROLLERS <= set((home / 'cgroup.controllers').read_text().split()):
            return None
        server = home / 'server'
        server.mkdir(exist_ok=True)
        (server / 'cgroup.procs').write_text(str(os.getpid()))
        (home / 'cgroup.subtree_control').write_text(' '.join(f'+{name}' for name in sorted(CONTROLLERS)))
        return home
    except (OSError, StopIteration):
        return None


@contextmanager
def run_group(limits):
    """The command prefix that starts a command in the run's own cgroup, for
    the run's length; nothing where the limits ask for none."""
    if limits is None or not limits.cgroups or cgroup_home() is None:
        yield []
        return
    group = cgroup_home() / f'run-{secrets.token_hex(6)}'
    group.mkdir()
    try:
        for name, value in limits.cgroup_settings().items():
            try:
                (group / name).write_text(value)
            except FileNotFoundError:
                pass  # no swap here
        yield ['sh', '-c', 'echo $$ > "$0" && exec "$@"', str(group / 'cgroup.procs')]
    finally:
        try:
            (group / 'cgroup.kill').write_text('1')
        except OSError:
            pass
        for _ in range(50):
            try:
                group.rmdir()
                break
            except OSError:
                time.sleep(0.1)
