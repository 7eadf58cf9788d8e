"""repack.py EPOCH ARCHIVE...: packs each .tar.gz or .zip again so that
nothing of the machine or the user that made it shows in it: its entries in
the order of their names, owned by 0:0 with no user or group name, every
time EPOCH (where it is not empty), and no name or time in the gzip header."""
import calendar
import gzip
import io
import stat
import sys
import tarfile
import time
import zipfile


def read_tar(path):
    with tarfile.open(path, 'r:gz') as archive:
        for member in archive.getmembers():
            data = archive.extractfile(member).read() if member.isfile() else None
            yield member.name.rstrip('/'), member.mode, member.mtime, data


def read_zip(path):
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            data = None if info.is_dir() else archive.read(info)
            yield info.filename.rstrip('/'), info.external_attr >> 16, calendar.timegm(info.date_time + (0, 0, 0)), data


def write_tar(path, entries):
    packed = io.BytesIO()
    with gzip.GzipFile(filename='', mode='wb', fileobj=packed, compresslevel=9, mtime=0) as zipped:
        with tarfile.open(fileobj=zipped, mode='w', format=tarfile.GNU_FORMAT) as archive:
            for name, mode, mtime, data in entries:
                member = tarfile.TarInfo(name)
                member.mode, member.mtime = mode, int(mtime)
                member.uid = member.gid = 0
                member.uname = member.gname = ''
                if data is None:
                    member.type = tarfile.DIRTYPE
                    archive.addfile(member)
                else:
                    member.size = len(data)
                    archive.addfile(member, io.BytesIO(data))
    with open(path, 'wb') as out:
        out.write(packed.getvalue())


def write_zip(path, entries):
    with zipfile.ZipFile(path, 'w') as archive:
        for name, mode, mtime, data in entries:
            # A zip's times have no zone: UTC, whichever zone packs it.
            info = zipfile.ZipInfo(name + ('/' if data is None else ''), time.gmtime(mtime)[:6])
            info.create_system = 3  # Unix, so that the mode below is read
            kind = stat.S_IFDIR if data is None else stat.S_IFREG
            info.external_attr = (kind | mode) << 16 | (0x10 if data is None else 0)
            info.compress_type = zipfile.ZIP_STORED if data is None else zipfile.ZIP_DEFLATED
            archive.writestr(info, data or b'', compresslevel=9)


def main(epoch, *paths):
    for path in paths:
        kind = 'tar' if path.endswith('.tar.gz') else 'zip' if path.endswith('.zip') else None
        if kind is None:
            continue
        entries = sorted(read_tar(path) if kind == 'tar' else read_zip(path))
        # The modes are as OsobaPackageTime.cmake left them; the times are set
        # again, because a zip holds them in the packer's own time zone.
        entries = [
            (name, mode & 0o7777, int(epoch) if epoch else mtime, data) for name, mode, mtime, data in entries
        ]
        (write_tar if kind == 'tar' else write_zip)(path, entries)


if __name__ == '__main__':
    main(*sys.argv[1:])
