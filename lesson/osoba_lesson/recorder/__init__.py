"""The recorder, which runs inside GDB's Python: GDB imports `session` and
calls its `record`, which the rest of the package's modules here serve. The
host only asks for the commands that start it, and imports nothing of GDB."""
from pathlib import Path

# The folder that holds the osoba_lesson package, for GDB's Python to import it from.
HOME = Path(__file__).resolve().parents[2]


def gdb_commands(call):
    """GDB's options that import the recorder and run `call`, Python: `record(...)`."""
    return ['-ex', f'python import sys; sys.path.insert(0, {str(HOME)!r}); from osoba_lesson.recorder.session import record',
            '-ex', f'python {call}']
