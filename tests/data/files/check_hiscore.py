#!/usr/bin/env python3
"""Reads a "hiscore.dat" with struct alone and checks it is the table of a run
that added 100 ("first"), 50 ("second") and 100 ("third") to an empty table:
"HISC", the file's total size, then ten places, each a name length, the name,
0xF0 padding to a multiple of 4 and the value (little-endian 32-bit words).

  check_hiscore.py FILE
"""
import struct
import sys

EXPECT = [("first", 100), ("third", 100), ("second", 50)] + [("<nobody>", 0)] * 7


def read(data):
    if data[:4] != b"HISC":
        raise SystemExit("no HISC magic")
    (total,) = struct.unpack_from("<I", data, 4)
    if total != len(data):
        raise SystemExit("size field %d, file %d bytes" % (total, len(data)))
    pos = 8
    places = []
    for _ in range(10):
        (n,) = struct.unpack_from("<I", data, pos)
        pos += 4
        name = data[pos:pos + n]
        pos += n
        pad = (-n) % 4
        if data[pos:pos + pad] != b"\xf0" * pad:
            raise SystemExit("padding after %r is not 0xF0" % name)
        pos += pad
        (value,) = struct.unpack_from("<i", data, pos)
        pos += 4
        places.append((name.decode("utf-8"), value))
    if pos != len(data):
        raise SystemExit("%d bytes after the tenth place" % (len(data) - pos))
    return places


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        places = read(f.read())
    if places != EXPECT:
        raise SystemExit("places %r" % places)
    print("hiscore.dat: %d places in the expected order" % len(places))
