#!/usr/bin/env python3
"""Writes fennick_fonts.txt: the fonts of Fennick's package as the independent
reader (tools/pkgreader) decodes them, and the width of a sample text in each
font as the sum of its characters' shifts.
Usage: make_fennick_fonts.py PACKAGE (build/checked/game/fennick.win)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "pkgreader"))
import pkgreader  # noqa: E402

SAMPLE = "Toll gemacht!"


def main(argv):
    with open(argv[1], "rb") as f:
        data = f.read()
    _, chunks = pkgreader.walk(data)
    pos = {tag: (p + 8, size) for tag, p, size in chunks}
    fonts, _ = pkgreader.decode_font(data, *pos["FONT"])
    out = ["# font name glyph-count, then: glyph font character x y width height shift offset kerning-pairs",
           "# width font %r" % SAMPLE]
    for f in fonts:
        out.append("font %d %s %d" % (f["index"], f["name"], len(f["glyphs"])))
        shifts = {}
        for ch, x, y, w, h, shift, off, pairs in f["glyphs"]:
            out.append("glyph %d %d %d %d %d %d %d %d %d" % (f["index"], ch, x, y, w, h, shift, off, len(pairs)))
            shifts[ch] = shift
        out.append("width %d %d" % (f["index"], sum(shifts.get(ord(c), 0) for c in SAMPLE)))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fennick_fonts.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)
