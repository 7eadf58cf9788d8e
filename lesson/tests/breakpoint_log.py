# A log of every constructor and destructor of a program's own classes as
# GDB's breakpoints on them see it, for the tests to hold the recording
# against:
#   gdb -batch -nx -x breakpoint_log.py -ex 'python log(PROGRAM, SOURCE, LOG, STDIN)'
# Each line is the function as GDB names it and the address of `this`.
import os
import re

import gdb


def is_special(name):
    parts = re.sub(r'\(.*$', '', name).split('::')
    return len(parts) >= 2 and parts[-1].lstrip('~') == re.sub(r'<.*$', '', parts[-2])


def log(program, source, log_path, stdin_path):
    source = os.path.realpath(source)
    for setting in ('pagination off', 'confirm off', 'debug-file-directory', 'debuginfod enabled off'):
        gdb.execute(f'set {setting}')
    gdb.execute(f'file {program}')
    symtab = gdb.lookup_global_symbol('main').symtab
    for block in (symtab.global_block(), symtab.static_block()):
        for symbol in block:
            if symbol.is_function and is_special(symbol.name) and os.path.realpath(symbol.symtab.fullname()) == source:
                gdb.Breakpoint(symbol.name, internal=True)
    with open(log_path, 'w', encoding='utf-8') as out:
        gdb.execute(f"run < '{stdin_path}' > /dev/null", to_string=True)
        while any(inferior.pid for inferior in gdb.inferiors()):
            frame = gdb.newest_frame()
            if frame.function() is not None and is_special(frame.function().name):
                out.write(f"{frame.function().name}\t{int(frame.read_var('this'))}\n")
            try:
                gdb.execute('continue', to_string=True)
            except gdb.error:
                break
