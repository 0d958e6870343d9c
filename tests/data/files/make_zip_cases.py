#!/usr/bin/python3
# Makes the zip archives of the archive-extraction tests with Python's own
# zipfile module (run once; the archives are kept beside this script).
import os
import struct
import zlib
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

# 64 MB of zeros in one entry (deflate packs them about 1000 to 1): far
# past what one call may write for an archive this small.
zeros = b"\0" * (64 << 20)
write("bomb.zip", [("zeros.bin", zeros)])

# An ordinary entry, then the zeros: the refused call leaves neither.
write("bomb_after.zip", [("first.txt", b"first"), ("zeros.bin", zeros)])


def overlapping(name, body_name, body, extra_names):
    # One stored body (incompressible bytes), and central-directory entries
    # of several names that all point at its one local header.
    crc = zlib.crc32(body) & 0xFFFFFFFF
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(body), len(body),
                        len(body_name), 0) + body_name + body
    central = b""
    names = [body_name] + extra_names
    for n in names:
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, crc, len(body), len(body),
                               len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(names), len(names), len(central), len(local), 0)
    open(os.path.join(here, name), "wb").write(local + central + end)


noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(100 * 1024))
overlapping("overlap.zip", b"body.bin", noise, [b"copy%d.bin" % i for i in range(1, 18)])

# Seeds of the archive fuzz target of the same shapes, kept small.
seeds = os.path.join(os.path.dirname(here), "..", "..", "fuzz", "corpus", "fuzz_unzip")
overlapping("overlap_seed.zip", b"body.bin", noise[:2048], [b"copy%d.bin" % i for i in range(1, 5)])
os.replace(os.path.join(here, "overlap_seed.zip"), os.path.join(seeds, "overlap"))
with open(os.path.join(seeds, "bomb"), "wb") as out:
    out.write(open(os.path.join(here, "bomb_after.zip"), "rb").read())
