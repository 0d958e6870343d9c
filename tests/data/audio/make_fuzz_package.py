#!/usr/bin/env python3
"""Writes the seed tests/fuzz/corpus/fuzz_package/sounds.win: the corpus's
sample.win with SOND, AGRP and AUDO chunks appended (two sounds, one embedded
wave entry, one audio group), so that the fuzzer starts from packages whose
sound chunks the loaders accept. Offsets are absolute, as in every package.
Also legacy_sounds.win: the same package with the options' new-audio bit
cleared, so that the legacy system's loaders read the sound chunks."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "..", "..", "fuzz", "corpus", "fuzz_package")
data = bytearray(open(os.path.join(corpus, "sample.win"), "rb").read())


def chunk(tag, body_at):
    """Appends a chunk whose body body_at(offset of the body) builds."""
    start = len(data) + 8
    body = body_at(start)
    data.extend(tag + struct.pack("<I", len(body)) + body)


def sond(at):
    records = at + 12
    body = struct.pack("<3I", 2, records, records + 36)
    # name, kind, extension, file (no strings), effects, volume, pan, group, AUDO index
    body += struct.pack("<5I2fIi", 0, 0, 0, 0, 0, 0.5, 0.0, 0, 0)
    body += struct.pack("<5I2fIi", 0, 100, 0, 0, 0, 0.7, 0.0, 0, -1)
    return body


def agrp(at):
    return struct.pack("<3I", 1, at + 8, 0)


def audo(at):
    wave = b"RIFF" + struct.pack("<I", 4) + b"WAVE"
    return struct.pack("<2I", 1, at + 8) + struct.pack("<I", len(wave)) + wave


chunk(b"SOND", sond)
chunk(b"AGRP", agrp)
chunk(b"AUDO", audo)
struct.pack_into("<I", data, 4, len(data) - 8)
open(os.path.join(corpus, "sounds.win"), "wb").write(bytes(data))

# The new options layout: a marker word, a version word, then the 64-bit
# flag word whose bit 2 chooses the new audio system.
optn = data.find(b"OPTN") + 8
assert struct.unpack_from("<I", data, optn)[0] == 0x80000000
data[optn + 8] &= ~4 & 0xFF
open(os.path.join(corpus, "legacy_sounds.win"), "wb").write(bytes(data))
