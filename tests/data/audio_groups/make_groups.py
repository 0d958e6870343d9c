#!/usr/bin/env python3
"""Writes the audio group files the group tests read (struct only).

audiogroup1.dat  two 1 kHz WAVs (4410 and 8820 samples) and loop.ogg
audiogroup2.dat  10 bytes: shorter than the header
audiogroup3.dat  a foreign file: "JUNK" where "AUDO" belongs
audiogroup4.dat  an AUDO size that runs past the end of the file
audiogroup5.dat  an AUDO size of 0
audiogroup7.dat  one WAV entry; the package's sound names entry 5
(audiogroup6.dat is missing on purpose.)
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def wave(samples):
    data = b"".join(struct.pack("<h", s) for s in samples)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) +
            b"data" + struct.pack("<I", len(data)) + data)


def tone(n):
    return [int(round(16000 * math.sin(2 * math.pi * 1000 * i / 44100))) for i in range(n)]


def group_file(entries, tag=b"AUDO", audo_size=None):
    # Offsets count from the first byte of the file; the list starts at 16.
    count = len(entries)
    at = 16 + 4 + 4 * count
    offsets, body = [], b""
    for e in entries:
        offsets.append(at + len(body))
        body += struct.pack("<I", len(e)) + e
    audo = struct.pack("<I", count) + b"".join(struct.pack("<I", o) for o in offsets) + body
    size = len(audo) if audo_size is None else audo_size
    rest = tag + struct.pack("<I", size) + audo
    return b"FORM" + struct.pack("<I", len(rest)) + rest


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


with open(os.path.join(HERE, "..", "audio", "loop.ogg"), "rb") as f:
    ogg = f.read()
short, long_ = wave(tone(4410)), wave(tone(8820))
write("audiogroup1.dat", group_file([short, long_, ogg]))
write("audiogroup2.dat", b"FORM\x02\x00\x00\x00AU")
write("audiogroup3.dat", group_file([short], tag=b"JUNK"))
write("audiogroup4.dat", group_file([short], audo_size=1 << 20))
write("audiogroup5.dat", group_file([short], audo_size=0))
write("audiogroup7.dat", group_file([short]))
