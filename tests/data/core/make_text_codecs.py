#!/usr/bin/env python3
"""Writes text_codecs.txt from Python's codecs, zlib and base64 (run once):
  utf <utf-8 hex> <utf-16-le hex> <code point count>
  b64 <bytes hex or -> <base64 text or ->
  crc <bytes hex or -> <zlib.crc32 ^ 0xFFFFFFFF as 8 hex digits>"""
import base64
import random
import zlib

random.seed(3)
ranges = [(0x20, 0x7E), (0xA0, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF)]


def rand_text(n):
    out = []
    for _ in range(n):
        lo, hi = random.choice(ranges)
        out.append(chr(random.randint(lo, hi)))
    return "".join(out)


def hx(b):
    return b.hex() if b else "-"


with open("text_codecs.txt", "w") as f:
    texts = ["", "hello", "h\u00e9llo", "\u20ac", "a\U0001F600", "\U0001F600", "\uffff\U0010FFFF"]
    texts += [rand_text(random.randint(1, 12)) for _ in range(300)]
    for t in texts:
        f.write("utf %s %s %d\n" % (hx(t.encode("utf-8")), hx(t.encode("utf-16-le")), len(t)))
    blobs = [b"", b"a", b"ab", b"abc", b"abcd", bytes(range(256))]
    blobs += [bytes(random.getrandbits(8) for _ in range(random.randint(1, 40))) for _ in range(200)]
    for b in blobs:
        f.write("b64 %s %s\n" % (hx(b), base64.b64encode(b).decode() or "-"))
    for b in blobs + [t.encode("utf-8") for t in texts[:50]]:
        f.write("crc %s %08x\n" % (hx(b), zlib.crc32(b) ^ 0xFFFFFFFF))
