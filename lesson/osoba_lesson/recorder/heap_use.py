# Runs inside GDB, for the recorder: whether the run takes or gives back
# memory of the heap at all, told once, the first time, by a file that the
# host looks for. A run that does neither can free nothing twice, use
# nothing after it was freed and leave nothing unfreed, so the sanitizer's
# build and run are spared it. Watched, each until the first use:
# - operator new, every form of it, whoever calls it (a container's, a
#   string's), and the runtime's allocation of a thrown exception;
# - the calls that the file's own functions make to the C library's
#   functions that allocate or free (a malloc, a strdup, an fopen);
# - operator delete, whose breakpoints the recorder has already.
import re

import gdb

# operator new and new[]: plain, nothrow, aligned, and both; the exception's block.
TAKING = ('_Znwm', '_Znam', '_ZnwmRKSt9nothrow_t', '_ZnamRKSt9nothrow_t', '_ZnwmSt11align_val_t', '_ZnamSt11align_val_t',
          '_ZnwmSt11align_val_tRKSt9nothrow_t', '_ZnamSt11align_val_tRKSt9nothrow_t', '__cxa_allocate_exception')
C_HEAP = re.compile(r'<(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup'
                    r'|getline|getdelim|asprintf|vasprintf|open_memstream|fopen|fopen64|fdopen|freopen|tmpfile|fclose'
                    r'|opendir|fdopendir|closedir|scandir|realpath)(@plt)?>')


class FirstUse(gdb.Breakpoint):
    """A breakpoint that tells the heap's first use and never stops the program."""

    def __init__(self, where, watch):
        super().__init__(where, internal=True)
        self.watch = watch

    def stop(self):
        self.watch.used()
        return False


class HeapUse:
    """The first use of the heap, written as the file at `marker`: then every watch ends."""

    def __init__(self, marker):
        self.marker = marker
        self.seen = False
        self.watching = []

    def watch_library(self):
        """Once the program is started: operator new and the exception's allocation."""
        if self.marker is not None:
            self.watching.extend(FirstUse(name, self) for name in TAKING)

    def watch_call(self, instruction):
        """A call instruction of the file's own functions, watched where it calls the C library's heap."""
        if self.marker is not None and not self.seen and C_HEAP.search(instruction['asm']):
            self.watching.append(FirstUse(f"*{instruction['addr']:#x}", self))

    def used(self):
        if self.seen or self.marker is None:
            return
        self.seen = True
        with open(self.marker, 'w', encoding='utf-8'):
            pass
        for breakpoint in self.watching:
            breakpoint.enabled = False
