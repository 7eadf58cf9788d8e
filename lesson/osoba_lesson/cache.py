# The class server's cache of recordings: a folder of gzipped JSON files,
# one per recording, named by the hash of all that decides it (the source,
# the standard input, the limits, and the versions of g++ and osoba-lesson).
# Several servers may share the folder: each file is written whole, under a
# temporary name, then renamed into place. The folder is bounded in size:
# the files least recently used (by their modification time, which a read
# renews) go first.
import gzip
import hashlib
import json
import os
import secrets
import threading
from pathlib import Path

SUFFIX = '.json.gz'


def default_folder():
    return Path(os.environ.get('XDG_CACHE_HOME') or Path.home() / '.cache') / 'osoba-lesson'


def key_of(*parts):
    """The hash of everything that decides a recording, each part as JSON."""
    digest = hashlib.sha256()
    for part in parts:
        data = json.dumps(part, sort_keys=True, ensure_ascii=False).encode('utf-8', 'surrogatepass')
        digest.update(len(data).to_bytes(8, 'big') + data)
    return digest.hexdigest()


class Cache:
    def __init__(self, folder, most_bytes=512 << 20):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True, mode=0o700)
        self.most_bytes = most_bytes
        self.trimming = threading.Lock()

    def path(self, key):
        return self.folder / f'{key}{SUFFIX}'

    def get(self, key):
        path = self.path(key)
        try:
            with gzip.open(path, 'rt', encoding='utf-8') as stored:
                found = json.load(stored)
            os.utime(path)
        except (OSError, EOFError, ValueError):
            return None
        return found

    def put(self, key, value):
        temporary = self.folder / f'.{key}.{secrets.token_hex(4)}'
        try:
            with gzip.open(temporary, 'wt', encoding='utf-8', compresslevel=6) as out:
                json.dump(value, out, ensure_ascii=False, separators=(',', ':'))
            os.replace(temporary, self.path(key))
        except OSError:
            temporary.unlink(missing_ok=True)
            return
        self.trim()

    def trim(self):
        """The oldest recordings go until the folder is within its bound."""
        if not self.trimming.acquire(blocking=False):
            return
        try:
            stored = []
            for entry in os.scandir(self.folder):
                if entry.name.endswith(SUFFIX) and not entry.name.startswith('.'):
                    try:
                        stat = entry.stat()
                    except OSError:
                        continue  # another server took it
                    stored.append((stat.st_mtime_ns, stat.st_size, entry.path))
            total = sum(size for _, size, _ in stored)
            for _, size, path in sorted(stored):
                if total <= self.most_bytes:
                    break
                Path(path).unlink(missing_ok=True)
                total -= size
        finally:
            self.trimming.release()
