#!/usr/bin/env python3
"""Writes dejavu_metrics.txt: the advance of characters of DejaVu Sans
(fonts-dejavu-core) at 24 pixels and the font's line height, as PIL's
FreeType font measures them (basic layout), rounded up to whole pixels.
Needs PIL: run with /usr/bin/python3.
"""
import math
import os

from PIL import ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SIZE = 24
EXTRA = "\u00e4\u00f6\u00fc\u00df\u00e9\u20ac\u25af"


def main():
    f = ImageFont.truetype(FONT, SIZE, layout_engine=ImageFont.Layout.BASIC)
    out = ["# %s at %d: lineheight N, then: advance character-code pixels" % (os.path.basename(FONT), SIZE),
           "lineheight %d" % f.font.height]
    for c in [chr(i) for i in range(32, 127)] + list(EXTRA):
        out.append("advance %d %d" % (ord(c), math.ceil(f.getlength(c))))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "dejavu_metrics.txt"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
