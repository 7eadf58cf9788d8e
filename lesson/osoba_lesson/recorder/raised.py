# Runs inside GDB, for the recorder: what raised the signal that ends a run,
# read from the whole call stack at the signal by the library that each
# frame's code is in, since the libraries' own functions have no names here:
# std::terminate (libstdc++ aborts the program), a failed assert, a check of
# the C library's own (a block freed twice, a buffer overrun; it says why on
# standard error), the program's own call of abort(), or an access to memory
# through a null pointer or at an address that the program may not use.
import gdb

# Below this address lies no memory of the program's: an access there is through a null pointer.
NULL_PAGE = 4096


def raised_by(signal_name, in_source):
    """{'by': 'terminate' | 'assert' | 'library-check' | 'abort' | 'access', 'address': 'null' |
    'stray' for an access}, or None where the stack does not tell."""
    if signal_name in ('SIGSEGV', 'SIGBUS'):
        try:
            address = int(gdb.parse_and_eval('$_siginfo._sifields._sigfault.si_addr'))
        except gdb.error:
            return None
        return {'by': 'access', 'address': 'null' if address < NULL_PAGE else 'stray'}
    if signal_name != 'SIGABRT':
        return None
    frames = []
    frame = gdb.newest_frame()
    while frame is not None and not in_source(frame):
        frames.append((frame.name() or '', gdb.solib_name(frame.pc()) or ''))
        frame = frame.older()
    names = [name for name, _ in frames]
    if 'abort' not in names or frame is None:
        return None
    between = frames[names.index('abort') + 1:]  # from abort out to the program's frame
    if not between:
        return {'by': 'abort'}
    if any('glibcxx_assert' in name for name, _ in between):
        return {'by': 'library-check'}  # libstdc++'s own check, where its assertions are on
    if any('libstdc++' in library for _, library in between):
        return {'by': 'terminate'}
    if between[-1][0] == '__assert_fail':
        return {'by': 'assert'}
    if all('libc.so' in library for _, library in between):
        return {'by': 'library-check'}
    return None
