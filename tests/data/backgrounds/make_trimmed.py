#!/usr/bin/python3
"""Writes trimmed.expect for the duplicate test: the rectangle (40, 10, 50, 30)
of tests/data/sprites_runtime/strip.png cropped with PIL and pasted at (6, 4)
into a transparent 64 x 40 frame, as 0xAARRGGBB words row by row. Run from
the source tree:
    /usr/bin/python3 tests/data/backgrounds/make_trimmed.py
"""
import os
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
page = Image.open(os.path.join(here, "..", "sprites_runtime", "strip.png")).convert("RGBA")
frame = Image.new("RGBA", (64, 40), (0, 0, 0, 0))
frame.paste(page.crop((40, 10, 90, 40)), (6, 4))
words = ["%08X" % (a << 24 | r << 16 | g << 8 | b) for r, g, b, a in frame.getdata()]
with open(os.path.join(here, "trimmed.expect"), "w") as f:
    f.write("64 40 " + " ".join(words) + "\n")
