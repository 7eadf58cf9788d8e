# A log of a program's run as GDB's own breakpoints see it, for the tests
# to hold the recording and its claims against:
#   gdb -batch -nx -x breakpoint_log.py -ex 'python log(PROGRAM, FILES, LOG, STDIN)'
# FILES are the program's own: one source, or its sources and headers.
# Each line is a JSON object:
#   {"enter": FUNCTION, "this": ADDRESS, ...}  a constructor or destructor of the
#       program's classes entered, with the variable whose storage holds that
#       address if a frame of the file declares one ("variable": name, "block",
#       "call", "parameter", "static"), the file's frame that called it ("caller",
#       "callerCall", "deleting", and "relation": base or member of its `this`, or self where a
#       constructor of its class gives it the whole object),
#       the references of the file's frames bound to it ("references"), the
#       address a copy or move is made from ("from", or "fromRegister" where the
#       compiler wrote it and its parameter has no name), the library's functions that
#       called it ("callers"), the bytes written so far ("written"), whether it
#       is on the stack ("stack"), and what each pointer and reference to a class
#       of the calling frame holds ("pointers")
#   {"returned": N, "written": …, "heldBy": [NAME]} / {"threw": N}  how entry N's
#       call ended; as it returns, the pointers and references that hold its `this`
#   {"thrown": ADDRESS} / {"caught": BY_THE_FILE}  an exception thrown; caught,
#       by a handler of the file or by the library's (std::terminate's)
#   {"owners": {VARIABLE: ADDRESS}}, {"parameters": {NAME: ADDRESS}}  at the entry
#       of another function of the file: what each smart pointer of the file's
#       frames holds, and where each of its parameters lies
#   {"assigns": FUNCTION, "this": ADDRESS, "fromRegister": ADDRESS, "fromTable": NAME}  a copy
#       or move assignment, its source, and the virtual table its first bytes point to (so
#       are "fromTable" for a copy or move constructor's source)
#   {"allocated": ADDRESS, "size": N}  operator new or new[], called by the file, gives a block
#   {"freed": ADDRESS, "heldBy": [NAME], "line": LINE}  operator delete gives back a block,
#       the pointers and references that hold its address then (or one inside it, for a block
#       of the file's new), and the file's line that runs
#   {"cleared": STATE, "line": LINE or null}  a stream's state set (std::basic_ios<char>::clear),
#       with the line of the file's innermost frame then
#   {"write": BYTES, "line": LINE or null, "main": bool}  a write(2) to standard
#       output, with the line of the file's innermost frame then
#   {"at": PC, "line": LINE, "frames": [...], "members": {...}}  at every line-table
#       address of the file (and at a throw, a catch or a signal, with "event"):
#       each of the file's frames, outermost first, with its function, its `this`,
#       the stack it takes ("span") and what each variable in scope holds, read
#       from its bytes: an address for a pointer, a reference or a smart
#       pointer, a shared_ptr's use count, a number, and the storage it gives or
#       is bound to (and whether it is a reference); the pointer members of each live object of the file's
#       classes; and the newest frame's stack pointer ("sp")
# Calls are numbered by a breakpoint on every function of the file, each
# entry a new number for its frame.
import json
import os
import re

import gdb


def is_special(name):
    if name.lstrip('~').startswith('<lambda>('):
        return True
    parts = re.sub(r'\(.*$', '', name).split('::')
    return len(parts) >= 2 and parts[-1].lstrip('~') == re.sub(r'<.*$', '', parts[-2])


def role(name):
    """A constructor or a destructor of the file's classes (or a lambda's), by its name."""
    return 'destructor' if re.sub(r'\(.*$', '', name).split('::')[-1].startswith('~') else 'constructor'


def is_reference(symbol):
    return symbol.type.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)


def lambdas(symtab):
    """The functions that the compiler writes for a lambda's class, which no breakpoint by name
    reaches: each one's first line-table address past its start, where a breakpoint by name stops."""
    first = {}
    for entry in symtab.linetable():
        block = gdb.block_for_pc(entry.pc)
        while block is not None and block.function is None:
            block = block.superblock
        if entry.line > 0 and block is not None and entry.pc != block.start and block.function.name.lstrip('~').startswith('<lambda>'):
            first[block.start] = min(first.get(block.start, entry.pc), entry.pc)
    return first.values()


def has_base(kind, base):
    """Whether `base` is a base class of `kind`, directly or not."""
    return any(field.is_base_class and (field.type.strip_typedefs() == base or has_base(field.type.strip_typedefs(), base))
               for field in kind.fields())


def in_file(frame, files):
    symtab = frame.find_sal().symtab
    return symtab is not None and os.path.realpath(symtab.fullname()) in files


def own_functions(files):
    """(name, the symbol table of its code) of each function that `info functions` lists in
    one of the files, found through GDB's own linespec of its file and line: a header's
    inline function where its code was kept, whichever compilation unit that was."""
    found = {}
    listed = None
    for line in gdb.execute('info functions -n', to_string=True).splitlines():
        heading = re.match(r'^File (.*):$', line)
        if heading:
            listed = os.path.realpath(heading[1]) if os.path.realpath(heading[1]) in files else None
            continue
        entry = re.match(r'^(\d+):\s', line)
        if listed is None or not entry:
            continue
        try:
            sals = gdb.decode_line(f"'{listed}':{entry[1]}")[1] or ()
        except gdb.error:
            continue
        for sal in sals:
            block = gdb.block_for_pc(sal.pc)
            while block is not None and block.function is None:
                block = block.superblock
            if block is not None:
                found[block.start] = (block.function.name, gdb.find_pc_line(block.start).symtab)
    return list(found.values())


def raw(value):
    """What a value holds, from its own bytes, with no printer: where a pointer,
    a reference or a smart pointer leads ("address"), a shared_ptr's or
    weak_ptr's use count ("uses"), a number or a truth ("number"); a smart pointer's kind ("smart");
    each element of a vector of smart pointers ("elements"); for a reference to a smart
    pointer, what that smart pointer holds ("names")."""
    kind = value.type.strip_typedefs()
    if kind.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        target = value.referenced_value()
        told = {'address': int(target.address)}
        if target.type.strip_typedefs().code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_BOOL) and told['address']:
            told['number'] = int(target)
        if told['address'] and raw(target).get('smart'):
            told['names'] = raw(target)  # the smart pointer that it is another name for
        return told
    if kind.code == gdb.TYPE_CODE_PTR:
        return {'address': int(value)}
    if kind.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_BOOL):
        return {'number': int(value)}
    smart = re.match(r'^std::(unique|shared|weak)_ptr<', kind.tag or '') if kind.code == gdb.TYPE_CODE_STRUCT else None
    if smart and smart[1] != 'unique':
        counts = value['_M_refcount']['_M_pi']
        return {'address': int(value['_M_ptr']), 'uses': int(counts['_M_use_count']) if int(counts) else 0, 'smart': smart[1]}
    if smart:
        return {'address': int(head_pointer(value)), 'smart': 'unique'}
    if kind.code == gdb.TYPE_CODE_STRUCT and re.match(r'^std::vector<std::(unique|shared)_ptr<', kind.tag or ''):
        start, finish = value['_M_impl']['_M_start'], value['_M_impl']['_M_finish']
        count = (int(finish) - int(start)) // start.type.target().sizeof if int(start) else 0
        return {'elements': [raw(start[i]) for i in range(min(count, 16))]}
    return {}


def vtable_at(address):
    """The virtual table that the first bytes at an address point to, by its symbol (`vtable for Pies`), or None."""
    try:
        said = gdb.execute(f'info symbol *(void **) {address:#x}', to_string=True)
    except gdb.error:
        return None
    found = re.match(r'^(vtable for \S+)', said)
    return found[1] if found else None


def head_pointer(value):
    """A unique_ptr's pointer: the first `_M_head_impl` of its tuple, depth first."""
    for field in value.type.strip_typedefs().fields():
        if field.name == '_M_head_impl' and field.type.strip_typedefs().code == gdb.TYPE_CODE_PTR:
            return value[field]
        if field.type.strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
            found = head_pointer(value[field])
            if found is not None:
                return found
    return None


def pointer_members(value):
    """(name, value) of each pointer and smart-pointer member of an object, its bases' among them."""
    for field in value.type.strip_typedefs().fields():
        if field.is_base_class:
            yield from pointer_members(value[field])  # a virtual base where the object's table says it is
            continue
        if field.name is None or not hasattr(field, 'bitpos'):
            continue  # a static member
        member = field.type.strip_typedefs()
        smart = member.code == gdb.TYPE_CODE_STRUCT and member.tag and re.match(r'^std::(unique|shared|weak)_ptr<', member.tag)
        if (member.code == gdb.TYPE_CODE_PTR and not field.name.startswith('_vptr')) or smart:
            yield field.name, value[field]


class Log:
    def __init__(self, out, files, output_path):
        self.out, self.files, self.output_path = out, files, output_path
        self.entries = 0
        self.live = {}  # the address of each object of the file's classes being built or alive -> its class
        self.sizes = {}  # the address of each block that the file's new gave and delete has not given back -> its size
        self.calls = {}  # frame id -> the number of the call that has it now
        self.next_call = 0

    def write(self, record):
        self.out.write(json.dumps(record) + '\n')

    def written(self):
        """Bytes on standard output so far, and those waiting in stdout's buffer."""
        waiting = 0
        try:
            pointer = gdb.lookup_type('char').pointer()
            stream = int(gdb.parse_and_eval('*(char **) &stdout'))
            field = lambda n: int(gdb.Value(stream + n * pointer.sizeof).cast(pointer.pointer()).dereference())
            waiting = max(field(5) - field(4), 0)
        except gdb.error:
            pass
        return os.path.getsize(self.output_path) + waiting

    def file_frames(self, frame):
        while frame is not None:
            if frame.function() is not None and in_file(frame, self.files):
                yield frame
            frame = frame.older()

    def locals_of(self, frame):
        """(frame, block, symbol, value) of each variable and parameter of the file's frames from
        `frame` out, a function's statics among them."""
        for outer in self.file_frames(frame):
            block = outer.block()
            while block is not None:
                for symbol in block:
                    if symbol.is_variable or symbol.is_argument:
                        try:
                            yield outer, block, symbol, symbol.value(outer)
                        except gdb.error:
                            pass  # not yet in reach
                if block.function is not None:
                    break
                block = block.superblock

    def variable_at(self, address, frame):
        """The variable of a frame of the file whose storage holds this address (an array's
        element's too), with its block and call, and whether it is a parameter or static."""
        for outer, block, symbol, value in self.locals_of(frame.older()):
            if not is_reference(symbol) and value.address is not None and 0 <= address - int(value.address) < value.type.sizeof:
                return {'variable': symbol.name, 'block': block.start, 'call': self.calls.get(str(outer)), 'parameter': symbol.is_argument,
                        'static': symbol.addr_class == gdb.SYMBOL_LOC_STATIC}
        return {}

    def caller_of(self, this, frame):
        """The file's frame that called this constructor or destructor (through the library or
        not): its function, its call, whether it is a deleting destructor, and whether `this` is a
        base or a member of the object that its own `this` points at."""
        caller = next(self.file_frames(frame.older()), None)
        if caller is None:
            return {}
        told = {'caller': caller.function().name, 'callerCall': self.calls.get(str(caller)),
                'deleting': (caller.function().linkage_name or '').endswith('D0Ev')}
        try:
            outer = caller.read_var('this')
        except (ValueError, gdb.error):
            return told
        whole = outer.type.target().strip_typedefs()
        if 0 <= this - int(outer) < whole.sizeof:
            part = frame.read_var('this').type.target().strip_typedefs()
            told['relation'] = 'self' if part == whole else 'base' if has_base(whole, part) else 'member'
        return told

    def pointers_of(self, frame):
        """What each pointer and reference to a class of the innermost file frame from `frame` out holds."""
        caller = next(self.file_frames(frame), None)
        held = {}
        for outer, _, symbol, value in self.locals_of(caller) if caller is not None else ():
            if outer != caller or symbol.addr_class == gdb.SYMBOL_LOC_STATIC:
                continue
            kind = value.type.strip_typedefs()
            try:
                if is_reference(symbol) and kind.target().strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                    held[symbol.name] = int(value.referenced_value().address)
                elif kind.code == gdb.TYPE_CODE_PTR and kind.target().strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                    held[symbol.name] = int(value)
            except gdb.error:
                pass
        return held

    def pointing_at(self, address, frame, size=1):
        """The pointers and references of the file's frames that hold this address, or one of
        the `size` bytes from it."""
        found = []
        for _, _, symbol, value in self.locals_of(frame):
            try:
                kind = value.type.strip_typedefs()
                held = int(value.referenced_value().address) if is_reference(symbol) else int(value) if kind.code == gdb.TYPE_CODE_PTR else None
            except gdb.error:
                continue
            if held is not None and address <= held < address + size:
                found.append(symbol.name)
        return found

    def references_to(self, address, frame):
        found = []
        for _, _, symbol, value in self.locals_of(frame.older()):
            try:
                if symbol.is_variable and is_reference(symbol) and int(value.referenced_value().address) == address:
                    found.append(symbol.name)
            except gdb.error:
                pass  # a reference not yet bound
        return found

    def copied_from(self, frame):
        """What a constructor whose one parameter is a reference to its own class copies or moves from."""
        own = frame.read_var('this').type.target().strip_typedefs()
        arguments = [symbol for symbol in frame.block() if symbol.is_argument and symbol.name != 'this']
        if len(arguments) == 1 and is_reference(arguments[0]) and arguments[0].type.target().strip_typedefs().unqualified() == own:
            return int(arguments[0].value(frame).referenced_value().address)
        return None

    def entered(self, frame):
        this = int(frame.read_var('this'))
        record = {'enter': frame.function().name, 'this': this, **self.variable_at(this, frame), **self.caller_of(this, frame),
                  'pointers': self.pointers_of(frame.older()),
                  'references': self.references_to(this, frame), 'written': self.written(),
                  'stack': this >= int(gdb.parse_and_eval('$sp'))}
        copied = self.copied_from(frame)
        if copied is not None:
            record['from'] = copied
        # A copy or move constructor, by its parameter's type, where the compiler wrote it without a name.
        parameters = [field.type for field in frame.function().type.fields()][1:]
        own = frame.read_var('this').type.target().strip_typedefs().unqualified()
        record['copying'] = len(parameters) == 1 and parameters[0].code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) \
            and parameters[0].target().strip_typedefs().unqualified() == own
        if record['copying'] and copied is None:
            record['fromRegister'] = int(gdb.parse_and_eval('$rsi'))  # the source of a copy the compiler wrote (x86-64's registers)
        if record['copying']:
            record['fromTable'] = vtable_at(record.get('from', record.get('fromRegister')))
        callers = []
        outer = frame.older()
        while outer is not None and not in_file(outer, self.files):
            callers.append(outer.name() or '')
            outer = outer.older()
        record['callers'] = callers
        self.write(record)
        if role(frame.function().name) == 'constructor':
            self.live.setdefault(this, frame.read_var('this').type.target().strip_typedefs())
        Exit(frame, self, self.entries, this)
        self.entries += 1

    def assigned(self, frame):
        """A copy or move assignment: its object, and where its source lies, with the virtual table that the source's
        first bytes point to, if any, which names the class it was built as (x86-64's registers)."""
        source = int(gdb.parse_and_eval('$rsi'))
        self.write({'assigns': frame.function().name, 'this': int(frame.read_var('this')), 'fromRegister': source,
                    'fromTable': vtable_at(source)})

    def owners(self, frame):
        """What each smart pointer that owns (not a weak_ptr) of the file's frames holds, as libstdc++'s printers read it."""
        held = {}
        for _, _, symbol, value in self.locals_of(frame):
            if str(value.type.strip_typedefs().unqualified()).startswith('std::weak_ptr<'):
                continue
            try:
                printer = gdb.default_visualizer(value)
                label, child = next(iter(printer.children())) if printer and hasattr(printer, 'children') else (None, None)
                if label == 'get()':
                    held[symbol.name] = int(child)
            except (gdb.error, StopIteration, TypeError):
                pass  # a value its printer cannot read yet
        if held:
            self.write({'owners': held})

    def parameters(self, frame):
        """Where each parameter of a function just entered lies, objects passed by value among them."""
        held = {symbol.name: int(symbol.value(frame).address) for symbol in frame.block()
                if symbol.is_argument and not is_reference(symbol) and symbol.value(frame).address is not None}
        if held:
            self.write({'parameters': held})

    def called(self, frame):
        self.next_call += 1
        self.calls[str(frame)] = self.next_call

    def in_scope(self, frame):
        """What each parameter and local variable of a frame holds, innermost block first, with the line that declares it."""
        held = {}
        block = frame.block()
        while block is not None:
            for symbol in block:
                if (symbol.is_variable or symbol.is_argument) and symbol.addr_class != gdb.SYMBOL_LOC_STATIC \
                        and not symbol.name.startswith('__') and symbol.name not in held:
                    try:
                        value = symbol.value(frame)
                        told = raw(value)
                        # The storage it gives, or that a reference is bound to.
                        kept = value.referenced_value() if is_reference(symbol) else value
                        if kept.address is not None:
                            told['storage'] = [int(kept.address), int(kept.address) + kept.type.sizeof]
                    except (gdb.error, gdb.MemoryError):
                        told = {}
                    held[symbol.name] = {**told, 'declared': symbol.line, 'parameter': symbol.is_argument, 'reference': is_reference(symbol)}
            if block.function is not None:
                break
            block = block.superblock
        return held

    def at_line(self, event=None):
        frames = list(self.file_frames(gdb.newest_frame()))[::-1]
        if not frames:
            return
        told = []
        for frame in frames:
            try:
                this = int(frame.read_var('this'))
            except (ValueError, gdb.error):
                this = None
            caller = frame.older()
            told.append({'function': frame.function().name, 'this': this, 'line': frame.find_sal().line, 'variables': self.in_scope(frame),
                         'span': [int(frame.read_register('sp')), int(caller.read_register('sp')) if caller is not None else 2 ** 64]})
        members = {}
        for address, kind in self.live.items():
            fields = {}
            try:
                for name, value in pointer_members(gdb.Value(address).cast(kind.pointer()).dereference()):
                    fields[name] = raw(value)
            except (gdb.error, gdb.MemoryError):
                pass  # a virtual base not yet placed
            if fields:
                members[address] = fields
        self.write({'at': int(frames[-1].pc()), 'line': frames[-1].find_sal().line, 'frames': told, 'members': members, 'event': event,
                    'sp': int(gdb.newest_frame().read_register('sp'))})


class Logged(gdb.Breakpoint):
    """A breakpoint of the log's, at a function's name or an address (`*0x…`): its stop() writes."""

    def __init__(self, where, log):
        super().__init__(where, internal=True)
        self.log = log


class Line(Logged):
    def stop(self):
        self.log.at_line()
        return False


def line_addresses(symtab):
    """Every line-table address of the file past its function's first."""
    found = set()
    for entry in symtab.linetable():
        block = gdb.block_for_pc(entry.pc)
        while block is not None and block.function is None:
            block = block.superblock
        if entry.line > 0 and block is not None and entry.pc != block.start:
            found.add(entry.pc)
    return sorted(found)


class Exit(gdb.FinishBreakpoint):
    def __init__(self, frame, log, entry, this):
        super().__init__(frame, internal=True)
        self.log, self.entry, self.this = log, entry, this
        # The destructor of the class that the object was built as: the last of it to go.
        self.destroys = role(frame.function().name) == 'destructor' \
            and log.live.get(this) == frame.read_var('this').type.target().strip_typedefs()

    def stop(self):
        self.log.write({'returned': self.entry, 'written': self.log.written(), 'heldBy': self.log.pointing_at(self.this, gdb.newest_frame())})
        if self.destroys:
            self.log.live.pop(self.this, None)
        return False

    def out_of_scope(self):
        self.log.write({'threw': self.entry})
        self.log.live.pop(self.this, None)


class Entry(Logged):
    def stop(self):
        frame = gdb.newest_frame()
        self.log.called(frame)
        if is_special(frame.function().name):
            self.log.entered(frame)
        else:
            self.log.owners(frame)
            self.log.parameters(frame)
            if re.search(r'::operator=\((.*) const&\)$|::operator=\((.*)&&\)$', frame.function().name):
                self.log.assigned(frame)
        return False


def log(program, files, log_path, stdin_path):
    files = {os.path.realpath(file) for file in ([files] if isinstance(files, str) else files)}
    for setting in ('pagination off', 'confirm off', 'debug-file-directory', 'debuginfod enabled off'):
        gdb.execute(f'set {setting}')
    gdb.execute(f'file {program}')
    output_path = log_path + '.output'
    symtab = gdb.lookup_global_symbol('main').symtab
    with open(log_path, 'w', encoding='utf-8') as out:
        told = Log(out, files, output_path)
        gdb.execute('catch throw', to_string=True)
        gdb.execute('catch catch', to_string=True)
        gdb.execute('starti', to_string=True)
        functions = own_functions(files)  # at addresses where the program is loaded
        named = set()
        for name in [symbol.name for block in (symtab.global_block(), symtab.static_block()) for symbol in block
                     if symbol.is_function and os.path.realpath(symbol.symtab.fullname()) in files] + [name for name, _ in functions]:
            if name not in named:
                named.add(name)
                try:
                    Entry(name, told)
                except (gdb.error, RuntimeError):
                    pass  # a name that no breakpoint takes
        for pc in sorted({pc for _, table in functions for pc in lambdas(table)} | set(lambdas(symtab))):
            Entry(f'*{pc:#x}', told)
        for pc in sorted({pc for table in [symtab, *(table for _, table in functions)] for pc in line_addresses(table)}):
            Line(f'*{pc:#x}', told)
        told.write({'statics': sorted({symbol.line for block in (symtab.global_block(), symtab.static_block()) for symbol in block
                                       if symbol.is_variable and symbol.symtab is not None
                                       and os.path.realpath(symbol.symtab.fullname()) in files})})
        Write('write', told)  # libc's, once the program has it
        Cleared('_ZNSt9basic_iosIcSt11char_traitsIcEE5clearESt12_Ios_Iostate', told)  # libstdc++'s
        for name in ('_ZdlPv', '_ZdlPvm', '_ZdaPv', '_ZdaPvm'):  # operator delete and delete[], unsized and sized
            Freed(name, told)
        for name in ('_Znwm', '_Znam'):  # operator new and new[]
            Allocating(name, told)
        gdb.execute(f"run < '{stdin_path}' > '{output_path}'", to_string=True)
        while any(inferior.pid for inferior in gdb.inferiors()):
            name = gdb.newest_frame().name() or ''
            if name == '__cxa_throw':
                try:
                    told.write({'thrown': int(gdb.parse_and_eval('$_exception').address)})
                except gdb.error:
                    told.write({'thrown': None})  # of a class that the program's debug information does not describe
                told.at_line('thrown')
            elif name == '__cxa_begin_catch':
                catcher = gdb.newest_frame().older()
                told.write({'caught': catcher is not None and catcher.function() is not None and in_file(catcher, files)})
                told.at_line('caught')
            else:
                told.at_line('signal')
                told.write({'signal': raisers(files)})
            try:
                gdb.execute('continue', to_string=True)
            except gdb.error:
                break


def raisers(files):
    """The whole call stack at a signal, newest first: each frame's function, the library its code
    is in, whether it is the file's; and the address of the access that faulted."""
    frames = []
    frame = gdb.newest_frame()
    while frame is not None:
        frames.append({'function': frame.name() or '', 'library': gdb.solib_name(frame.pc()) or '', 'file': in_file(frame, files)})
        frame = frame.older()
    try:
        address = int(gdb.parse_and_eval('$_siginfo._sifields._sigfault.si_addr'))
    except gdb.error:
        address = None
    return {'frames': frames, 'address': address}


class Write(Logged):
    """write(2) to standard output: the line of the file that runs then, if one does (x86-64's registers)."""

    def stop(self):
        try:
            fd, size = int(gdb.parse_and_eval('$rdi')), int(gdb.parse_and_eval('$rdx'))
        except gdb.error:
            return False
        if fd == 1:
            frames = list(self.log.file_frames(gdb.newest_frame()))
            self.log.write({'write': size, 'line': frames[0].find_sal().line if frames else None,
                            'main': any(f.name() == 'main' for f in frames)})
        return False


class Cleared(Logged):
    """std::basic_ios<char>::clear, which every setstate calls: the stream's new state (x86-64's registers),
    and the line of the file that runs then."""

    def stop(self):
        try:
            state = int(gdb.parse_and_eval('$rsi'))
        except gdb.error:
            return False
        frames = list(self.log.file_frames(gdb.newest_frame()))
        self.log.write({'cleared': state, 'line': frames[0].find_sal().line if frames else None})
        return False


class Freed(Logged):
    """operator delete: the block it gives back (x86-64's registers)."""

    def stop(self):
        try:
            address = int(gdb.parse_and_eval('$rdi'))
        except gdb.error:
            return False
        frames = list(self.log.file_frames(gdb.newest_frame()))
        self.log.write({'freed': address, 'heldBy': self.log.pointing_at(address, gdb.newest_frame(), self.log.sizes.pop(address, 1)),
                        'line': frames[0].find_sal().line if frames else None})
        return False


class Allocating(Logged):
    """operator new and new[], called by a function of the file: the size it is asked for (x86-64's registers)."""

    def stop(self):
        caller = gdb.newest_frame().older()
        if caller is not None and caller.function() is not None and in_file(caller, self.log.files):
            Allocated(gdb.newest_frame(), self.log, int(gdb.parse_and_eval('$rdi')))
        return False


class Allocated(gdb.FinishBreakpoint):
    """As operator new returns: the block it gives."""

    def __init__(self, frame, log, size):
        super().__init__(frame, internal=True)
        self.log, self.size = log, size

    def stop(self):
        address = int(gdb.parse_and_eval('$rax'))
        self.log.sizes[address] = self.size
        self.log.write({'allocated': address, 'size': self.size})
        return False

    def out_of_scope(self):
        pass  # it threw std::bad_alloc: no block
