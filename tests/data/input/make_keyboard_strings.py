#!/usr/bin/env python3
"""Writes keyboard_strings.txt: texts typed as 16-bit units (what the window
procedure hands the input layer) and the UTF-8 bytes Python encodes the same
text to, which keyboard_string must give back.
Each line: <units as hex, space separated> | <UTF-8 as hex>
Run once; the test reads the table.
"""
import os

TEXTS = [
    "a",
    "Grüße",
    "\U0001F600",             # beyond U+FFFF: a surrogate pair
    "x\U0001F98Ay",
    "日本語",
    "\u00e9\U00010348\u20ac",
]

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keyboard_strings.txt")
with open(out, "w") as f:
    for t in TEXTS:
        raw = t.encode("utf-16-le")
        units = [int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 2)]
        f.write(" ".join("%04X" % u for u in units) + " | " + t.encode("utf-8").hex().upper() + "\n")
