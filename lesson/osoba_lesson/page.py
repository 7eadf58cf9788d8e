# Writes the one-file page for recorded runs: the page's template, built
# with the project (its style and script inlined under a policy of hashes),
# with the runs put into its one data block. The data is JSON in which no
# "<" appears, so that nothing a program's text or output holds can end the
# block or begin another element; the page shows it all as text.
import json
import os
import re
import secrets
import tempfile
from pathlib import Path

from .names import unused

DATA_BLOCK = '<script type="application/json" id="osoba-run"></script>'


def title_of(source_text, file_name):
    """The first line of the file's opening comment, or else the file's name."""
    text = source_text.lstrip()
    if text.startswith('//'):
        return text.split('\n', 1)[0][2:].strip() or file_name
    if text.startswith('/*'):
        body = text[2:].split('*/', 1)[0]
        for line in body.split('\n'):
            line = line.strip().lstrip('*').strip()
            if line:
                return line
    return file_name


def lesson_id(file_name, taken):
    """A name for the address, `#lesson=ID`: letters, digits and dashes, unique in the page."""
    stem = re.sub(r'[^a-z0-9]+', '-', Path(file_name).stem.lower()).strip('-') or 'program'
    return unused(stem, taken, '{}-{}')


# A stop in so many holds every object's values; the others, what changed since the stop before.
WHOLE_EVERY = 100


def compact(trace, whole_every=WHOLE_EVERY):
    """The trace as the page holds it, so that a long run makes no long page. What each
    stop has written is a beginning of what the run wrote in all: the page holds that text
    once, and each stop its length (in UTF-16 code units, as the page's script counts).
    So are the objects freed, in `freedInOrder`. The objects' values are whole at every
    `whole_every`-th stop; the stops between hold what changed since the stop before
    (`changed`) and the objects no longer there (`gone`)."""
    text = trace['stops'][-1]['written'] if trace['stops'] else ''
    freed = trace['stops'][-1]['freed'] if trace['stops'] else []
    stops = []
    before = {}
    for index, stop in enumerate(trace['stops']):
        if not text.startswith(stop['written']):
            raise ValueError('a stop wrote what the run did not')
        if stop['freed'] != freed[:len(stop['freed'])]:
            raise ValueError('a stop freed what the run did not')
        told = {**stop, 'written': len(stop['written'].encode('utf-16-le')) // 2, 'freed': len(stop['freed'])}
        values = told.pop('values')
        if index % whole_every == 0:
            told['values'] = values
        else:
            told['changed'] = {name: now for name, now in values.items() if before.get(name) is not now and before.get(name) != now}
            gone = [name for name in before if name not in values]
            if gone:
                told['gone'] = gone
        before = values
        stops.append(told)
    return {**trace, 'text': text, 'freedInOrder': freed, 'stops': stops}


def lesson(source_path, source_text, trace, taken, folder=None, name=None):
    """A program's lesson: `source_text` is its main file's, at `source_path`. Where the
    program has more files (its other sources, its own headers), 'files' holds each by
    its name in `folder` (its main file's, unless given), and the trace's 'files' those
    names, never a path of the machine that recorded it."""
    file_name = os.path.basename(source_path)
    name = name or file_name
    told = {'id': lesson_id(name, taken), 'file': file_name, 'title': title_of(source_text, name),
            'source': source_text, 'changed': [], 'trace': compact(trace)}
    paths = trace.get('files', [])
    if paths:
        folder = os.path.realpath(folder or os.path.dirname(os.path.abspath(source_path)))
        names = [shown_name(path, folder) for path in paths]
        told['trace'] = {**told['trace'], 'files': names}
        if len(paths) > 1:
            told['files'] = [{'name': shown, 'source': source_text if index == 0 else read_text(path)}
                             for index, (shown, path) in enumerate(zip(names, paths))]
    return told


def shown_name(path, folder):
    """A file's name as the page shows it: from the program's folder, or its own name where it lies outside."""
    relative = os.path.relpath(path, folder)
    return os.path.basename(path) if relative.startswith('..') else relative


def read_text(path):
    try:
        return Path(path).read_bytes().decode('utf-8', 'replace')
    except OSError:
        return 


def fill(template, lessons, **beside):
    if template.count(DATA_BLOCK) != 1:
        raise ValueError('the page template has no data block to fill')
    data = json.dumps({'lessons': lessons, **beside}, ensure_ascii=False, separators=(',', ':')).replace('<', '\\u003c')
    return template.replace(DATA_BLOCK, DATA_BLOCK.replace('></', f'>{data}</'))


NONCE_MARK = "'nonce-osoba-lesson-nonce'"


def served(template, run, limits):
    """The page with editor, with the run's lesson, where it has one, and
    what the server says beside it; its policy's nonce, for the editor's
    style elements, made afresh."""
    if template.count(NONCE_MARK) != 1:
        raise ValueError('the served page has no nonce to fill')
    beside = {key: value for key, value in run.items() if key != 'lesson'}
    template = template.replace(NONCE_MARK, f"'nonce-{secrets.token_urlsafe(18)}'")
    return fill(template, [run['lesson']] if run.get('lesson') else [], served={**beside, 'limits': limits.said()})


def attachment(source_name):
    """The header that makes a page a download named for its source."""
    return 'Content-Disposition', f'attachment; filename="{Path(source_name).stem}.html"'


def write(page_text, output_path):
    """Writes the page whole or not at all: into a file beside it, then renamed over."""
    folder = os.path.dirname(os.path.abspath(output_path))
    handle, temporary = tempfile.mkstemp(prefix='.osoba-lesson-', suffix='.html', dir=folder)
    try:
        with os.fdopen(handle, 'w', encoding='utf-8') as out:
            out.write(page_text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, output_path)
    except BaseException:
        os.unlink(temporary)
        raise
