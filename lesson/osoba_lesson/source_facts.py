# What the source writes, from clang's syntax tree of it, never from its
# text: which bases and members each constructor's initialiser list writes,
# in the order it writes them, and how. The tree comes from libclang through
# its Python bindings (Debian's python3-clang-14, which also brings
# libclang); g++ still builds what runs. Where they are not installed, or
# clang cannot parse the program, there are no facts, and the page says
# only what holds either way (the compiler builds a base or a member before
# the body runs).
import concurrent.futures
import ctypes
import dataclasses
import functools
import glob
import importlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

# Where Debian installs the bindings, for a Python that does not look there.
DEBIAN_BINDINGS = '/usr/lib/python3/dist-packages'
# The folder that holds the package, for the parse's own process to import it from.
HOME = Path(__file__).resolve().parents[1]
# The parse is wanted only once the run is recorded: it gives way to the build, which the learner waits for.
GIVING_WAY = [shutil.which('nice') or 'nice', '-n', '10']
# The names of libclang that the bindings may have to be told, newest first.
LIBCLANG = ('/usr/lib/llvm-*/lib/libclang.so.1', '/usr/lib/*/libclang-*.so.1')


@dataclass(frozen=True)
class Initialiser:
    """A base or a member that a constructor's initialiser list writes: `Zwierze(imie)`, `silnik(moc / 20)`."""
    kind: str  # 'base', 'member', or 'delegating' (the constructor's own class: another constructor of it)
    name: str  # the member's name, or the class's as clang spells it
    text: str  # as the source writes it, its spaces made one
    line: int
    end: int  # the offset in its file where it ends


@dataclass
class Constructor:
    """A constructor that the source defines, with the lines its definition spans."""
    class_name: str
    file: str
    first_line: int
    last_line: int
    written: list = field(default_factory=list)  # Initialisers, in the order the list writes them


class Facts:
    def __init__(self, constructors, classes):
        self.constructors = constructors
        # Each class that the program defines, by its name without namespaces: how the source declares each of its
        # special members ('written', or 'defaulted' for `= default`), the ones it does not declare left out. A name
        # that two classes share is None: which is meant is not known.
        self.classes = classes

    def source_writes(self, class_name, kind):
        """Whether the source writes this member of the class, `kind` 'default', 'copy', 'move', 'destructor',
        'copy-assign', 'move-assign' or 'other' (any other member, which only the source can declare); False where the
        compiler writes it, not declared or declared `= default`; None where the class is not one that the program defines."""
        declared = self.classes.get(unqualified(class_name))
        if declared is None:
            return None
        return kind == 'other' or declared.get(kind) == 'written'

    def constructor_at(self, file, line, class_name):
        """The constructor of the class whose definition holds this line of this file."""
        short = unqualified(class_name)
        for constructor in self.constructors:
            if (constructor.file == file and constructor.first_line <= line <= constructor.last_line
                    and unqualified(constructor.class_name) == short):
                return constructor
        return None

    def initialiser(self, file, line, class_name, kind, name):
        """What the initialiser list of the constructor running at this line writes for a base
        (`name` its class) or a member (`name` the member's); None where it writes nothing for it."""
        constructor = self.constructor_at(file, line, class_name)
        if constructor is None:
            return None
        wanted = unqualified(name) if kind != 'member' else name
        return next((told for told in constructor.written
                     if told.kind == kind and (told.name if kind == 'member' else unqualified(told.name)) == wanted), None)


def unqualified(class_name):
    """A class's name without its namespaces or template arguments: `ns::Para<int>` is Para."""
    depth, start = 0, 0
    for i, character in enumerate(class_name):
        depth += {'<': 1, '>': -1}.get(character, 0)
        if depth == 0 and class_name.startswith('::', i):
            start = i + 2
    return class_name[start:].split('<')[0].strip()


@functools.cache
def bindings():
    """clang.cindex, ready to parse; None where it is not installed."""
    try:
        cindex = importlib.import_module('clang.cindex')
    except ImportError:
        if not os.path.isdir(os.path.join(DEBIAN_BINDINGS, 'clang')):
            return None
        sys.path.append(DEBIAN_BINDINGS)
        try:
            cindex = importlib.import_module('clang.cindex')
        except ImportError:
            return None
        finally:
            sys.path.remove(DEBIAN_BINDINGS)
    try:
        cindex.Index.create()
    except Exception:  # noqa: BLE001 - the bindings' own library not found by its default name
        found = sorted((path for pattern in LIBCLANG for path in glob.glob(pattern)), reverse=True)
        if not found:
            return None
        cindex.Config.set_library_file(found[0])
        try:
            cindex.Index.create()
        except Exception:  # noqa: BLE001 - a libclang these bindings cannot use
            return None
    return cindex


def facts_of(sources, include=(), standard='c++17'):
    """The facts of the program of these sources (real paths), and of the headers of its own that
    they include; None where they cannot be had."""
    cindex = bindings()
    if cindex is None:
        return None
    constructors, classes = [], {}
    index = cindex.Index.create()
    for source in sources:
        try:
            unit = index.parse(source, args=['-x', 'c++', f'-std={standard}', *(option for folder in include for option in ('-iquote', folder))])
        except cindex.TranslationUnitLoadError:
            return None
        if any(diagnostic.severity >= cindex.Diagnostic.Error for diagnostic in unit.diagnostics):
            return None  # a tree that clang has mended may not be what g++ builds
        constructors.extend(constructors_in(cindex, unit.cursor))
        for name, place, declared in classes_in(cindex, unit.cursor):
            # A class of a header is met once for each file that includes it; two of one name are told apart by where they are.
            known = classes.setdefault(name, {})
            known[place] = declared
    # A constructor of a header is met once for each file that includes it.
    unique = {(told.file, told.first_line, told.class_name): told for told in constructors}
    return Facts(list(unique.values()), {name: next(iter(places.values())) if len(places) == 1 else None for name, places in classes.items()})


SPECIAL_KINDS = ('default', 'copy', 'move', 'destructor', 'copy-assign', 'move-assign')


def classes_in(cindex, cursor):
    """(name, where it is defined, {kind: 'written' or 'defaulted'}) for each class that the program's own files define."""
    kinds = cindex.CursorKind
    for child in cursor.get_children():
        if child.location.file is None or in_system_header(cindex, child.location):
            continue
        if child.kind in (kinds.CLASS_DECL, kinds.STRUCT_DECL, kinds.CLASS_TEMPLATE) and child.is_definition():
            declared = {}
            for member in child.get_children():
                kind = special_kind(cindex, member, child)
                if kind is not None:
                    declared[kind] = 'defaulted' if member.is_default_method() else 'written'
            yield child.spelling, (os.path.realpath(child.location.file.name), child.location.line), declared
            yield from classes_in(cindex, child)
        elif child.kind == kinds.NAMESPACE:
            yield from classes_in(cindex, child)


def special_kind(cindex, member, owner):
    """Which special member a declaration of a class is, if it is one."""
    kinds = cindex.CursorKind
    if member.kind == kinds.DESTRUCTOR:
        return 'destructor'
    if member.kind == kinds.CONSTRUCTOR:
        return ('default' if member.is_default_constructor() else 'copy' if member.is_copy_constructor()
                else 'move' if member.is_move_constructor() else None)
    if member.kind == kinds.CXX_METHOD and member.spelling == 'operator=':
        parameters = list(member.get_arguments())
        if len(parameters) != 1:
            return None
        kind = parameters[0].type
        own = unqualified(kind.get_pointee().get_canonical().spelling.replace('const ', '')) == unqualified(owner.spelling)
        if kind.kind == cindex.TypeKind.RVALUEREFERENCE and own:
            return 'move-assign'
        if kind.kind == cindex.TypeKind.LVALUEREFERENCE and own and kind.get_pointee().is_const_qualified():
            return 'copy-assign'
    return None


def constructors_in(cindex, cursor):
    """The constructors that the program's own files define: the library's headers are system headers."""
    kinds = cindex.CursorKind
    for child in cursor.get_children():
        if child.location.file is None or in_system_header(cindex, child.location):
            continue
        if child.kind == kinds.CONSTRUCTOR and child.is_definition():
            yield constructor_of(cindex, child)
        elif child.kind in (kinds.NAMESPACE, kinds.CLASS_DECL, kinds.STRUCT_DECL, kinds.CLASS_TEMPLATE):
            yield from constructors_in(cindex, child)


def in_system_header(cindex, location):
    """Whether a place is in a header that the compiler finds among the system's, as the library's are."""
    test = cindex.conf.lib.clang_Location_isInSystemHeader
    test.argtypes, test.restype = [cindex.SourceLocation], ctypes.c_int
    return bool(test(location))


def constructor_of(cindex, cursor):
    kinds = cindex.CursorKind
    owner = cursor.semantic_parent
    told = Constructor(owner.type.spelling if owner.type.spelling else owner.spelling, os.path.realpath(cursor.location.file.name),
                       cursor.extent.start.line, cursor.extent.end.line)
    tokens = list(cursor.get_tokens())
    children = list(cursor.get_children())
    body = next((child.extent.start.offset for child in children if child.kind == kinds.COMPOUND_STMT), None)
    colon = list_start(tokens, cursor.location.offset)
    if colon is None or body is None:
        return told
    listed = [child for child in children if colon < child.extent.start.offset < body]
    for at, child in enumerate(listed):
        before = listed[at - 1].kind if at else None
        if child.kind == kinds.MEMBER_REF:
            kind, name = 'member', child.spelling
        elif child.kind in (kinds.TYPE_REF, kinds.TEMPLATE_REF):
            referenced = child.referenced
            name = referenced.type.spelling if referenced is not None and referenced.type.spelling else child.spelling
            kind = 'delegating' if unqualified(name) == unqualified(told.class_name) else 'base'
            if before == kinds.NAMESPACE_REF:
                child = listed[at - 1]  # `ns::Baza(x)` is written from its namespace on
        else:
            continue
        if before in (kinds.TYPE_REF, kinds.TEMPLATE_REF, kinds.MEMBER_REF) and told.written and told.written[-1].line == child.location.line \
                and child.extent.start.offset < told.written[-1].end:
            continue  # a name inside the initialiser before it
        text = written_text(tokens, child)
        if text is not None:
            told.written.append(Initialiser(kind, name, text[0], child.location.line, text[1]))
    return told


def list_start(tokens, name_offset):
    """Where the initialiser list begins: the colon after the parameters' closing parenthesis."""
    depth, closed = 0, False
    for token in tokens:
        if token.location.offset < name_offset:
            continue
        if token.spelling == '(':
            depth += 1
        elif token.spelling == ')':
            depth -= 1
            closed = depth == 0
        elif depth == 0 and closed and token.spelling == ':':
            return token.location.offset
        elif depth == 0 and closed and token.spelling == '{':
            return None
    return None


def written_text(tokens, reference):
    """The initialiser that starts at this reference, as its tokens spell it, and the offset of its
    end: up to the bracket that closes the one after its name."""
    start = next((i for i, token in enumerate(tokens) if token.location.offset >= reference.extent.start.offset), None)
    if start is None:
        return None
    depth = 0
    for end in range(start, len(tokens)):
        spelling = tokens[end].spelling
        if spelling in ('(', '{'):
            depth += 1
        elif spelling in (')', '}'):
            depth -= 1
            if depth == 0:
                return joined(tokens[start:end + 1]), tokens[end].extent.end.offset
    return None


def joined(tokens):
    """Tokens as the source spaces them, each run of spaces and line ends made one space."""
    text = ''
    for before, token in zip([None, *tokens], tokens):
        if before is not None and (before.extent.end.offset != token.extent.start.offset or before.extent.end.line != token.extent.start.line):
            text += ' '
        text += token.spelling
    return text


class Parse:
    """The facts' parse (facts_apart), in a thread of its own from when it is started; None where it
    is not `wanted` or never started."""

    def __init__(self, wanted, *arguments):
        self.wanted, self.arguments = wanted, arguments
        self.future = None

    def start(self):
        if self.wanted and self.future is None:
            parsing = concurrent.futures.ThreadPoolExecutor(1)
            self.future = parsing.submit(facts_apart, *self.arguments)
            parsing.shutdown(wait=False)

    def result(self):
        return self.future.result() if self.future is not None else None


def facts_apart(sources, include=(), wrap=list, timeout=60, cancelled=lambda: False):
    """The facts, from a process of their own inside what `wrap` confines it to, as g++ is: the
    parse reads the learner's text, which may be anything. None where it fails, takes longer
    than `timeout` seconds, or `cancelled()` comes true."""
    command = [*GIVING_WAY, sys.executable, '-S', '-m', 'osoba_lesson.source_facts', *(option for folder in include for option in ('--include', folder)),
               '--', *sources]
    deadline = time.monotonic() + timeout
    with tempfile.TemporaryFile() as said, \
            subprocess.Popen(wrap(command), stdin=subprocess.DEVNULL, stdout=said, stderr=subprocess.DEVNULL, start_new_session=True,
                             env={**os.environ, 'PYTHONPATH': str(HOME), 'PYTHONDONTWRITEBYTECODE': '1'}) as done:
        try:
            while done.poll() is None:
                if cancelled() or time.monotonic() > deadline:
                    os.killpg(done.pid, signal.SIGKILL)
                    done.wait()
                    return None
                time.sleep(0.01)
        except BaseException:
            os.killpg(done.pid, signal.SIGKILL)
            raise
        said.seek(0)
        told = json.loads(said.read() or 'null') if done.returncode == 0 else None
    if told is None:
        return None
    return Facts([Constructor(**{**constructor, 'written': [Initialiser(**each) for each in constructor['written']]}) for constructor in told['constructors']],
                 told['classes'])


def main(arguments):
    include, sources = [], []
    while arguments:
        argument = arguments.pop(0)
        if argument == '--include':
            include.append(arguments.pop(0))
        elif argument == '--':
            sources.extend(arguments)
            break
    facts = facts_of(sources, include)
    json.dump(None if facts is None else {'constructors': [dataclasses.asdict(constructor) for constructor in facts.constructors],
                                          'classes': facts.classes}, sys.stdout)


if __name__ == '__main__':
    main(sys.argv[1:])
