#!/usr/bin/env python3
"""Writes utf16.txt: texts as UTF-8 bytes and as UTF-16 code units, from
Python's utf-16-le codec. Run once by hand: python3 make_utf16.py > utf16.txt

Each line: <UTF-8 bytes in hex> <units in hex, 4 digits each, comma-separated
or "-" when there is none>.
"""
import random

texts = [
    "", "a", "hello", "\x7f", "\u0080", "\u07ff", "\u0800", "\uffff", "\ue000",
    "\U0001F600", "\U00010000", "\U0010FFFF", "a\U0001F600b", "\u00e9t\u00e9",
    "\u4e2d\u6587", "\U0001F600\U0001F601", "x\u20acy\U0001D11Ez", "\u00a0 \u2028",
]
rnd = random.Random(20611)
pools = [(0x20, 0x7E), (0x80, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFF), (0x10000, 0x10FFFF)]
for _ in range(200):
    n = rnd.randint(1, 12)
    chars = []
    for _ in range(n):
        lo, hi = pools[rnd.randrange(len(pools))]
        chars.append(chr(rnd.randint(lo, hi)))
    texts.append("".join(chars))

for t in texts:
    b = t.encode("utf-8").hex() or "-"
    u = t.encode("utf-16-le")
    units = [u[i] | (u[i + 1] << 8) for i in range(0, len(u), 2)]
    print(b, ",".join("%04x" % x for x in units) or "-")
