#!/usr/bin/python3
# Makes the zip archives of the archive-extraction tests with Python's own
# zipfile module (run once; the archives are kept beside this script).
import os
import struct
import zipfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zip")
os.makedirs(here, exist_ok=True)


def write(name, entries, method=zipfile.ZIP_DEFLATED):
    path = os.path.join(here, name)
    with zipfile.ZipFile(path, "w", method) as z:
        for entry, data in entries:
            if entry.endswith("/"):
                z.writestr(zipfile.ZipInfo(entry), b"")
            else:
                z.writestr(entry, data)
    return path


# A folder and two files.
write("basic.zip", [("sub/", b""), ("a.txt", b"alpha\n"), ("sub/b.txt", b"beta\n")])

# Names that climb out of the target folder or name a place of their own,
# between two that stay inside.
write("escape.zip", [
    ("ok.txt", b"ok"),
    ("../options.ini", b"[planted]\n"),
    ("/abs.txt", b"abs"),
    ("sub/../../up.txt", b"up"),
    ("..\\win.txt", b"win"),
    ("C:/drive.txt", b"drive"),
    ("inner/../fine.txt", b"fine"),
    ("deep/ok2.txt", b"ok2"),
])

# Two names that differ only in case.
write("twins.zip", [("Readme.txt", b"upper first"), ("README.txt", b"all upper")])

# An entry whose headers claim about 4 GB while its data inflates to 1 KB.
path = write("huge.zip", [("big.bin", b"x" * 1024), ("small.txt", b"small")])
data = bytearray(open(path, "rb").read())
claimed = 0xFFFFFFF0
# Local header: uncompressed size at offset 22.
assert data[0:4] == b"PK\x03\x04"
struct.pack_into("<I", data, 22, claimed)
# Central directory entry of the first file: uncompressed size at offset 24.
central = data.find(b"PK\x01\x02")
struct.pack_into("<I", data, central + 24, claimed)
open(path, "wb").write(bytes(data))

# Not an archive at all.
open(os.path.join(here, "notzip.zip"), "wb").write(b"this is not a zip archive\n")
