#!/usr/bin/env python3
"""Writes the seed of the font-file fuzz target (tests/fuzz/corpus/fuzz_fontfile):
DejaVu Sans (fonts-dejavu-core) cut down to the characters of Fennick's texts,
a few accented letters and U+25AF, so that mutations stay quick while every
table the loader and the glyph cache read is there (kerning included).
Needs fontTools: run with /usr/bin/python3 (python3-fonttools).
"""
import os

from fontTools import subset

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TEXT = "Toll gemacht! Fehlversuche: 0123456789 AVWY\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u1ea8\u25af"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "..", "fuzz", "corpus", "fuzz_fontfile", "dejavu_subset.ttf")
    options = subset.Options()
    options.layout_features = ["kern"]
    options.legacy_kern = True
    options.hinting = True
    options.notdef_outline = True
    font = subset.load_font(FONT, options)
    s = subset.Subsetter(options)
    s.populate(text=TEXT)
    s.subset(font)
    subset.save_font(font, out, options)


if __name__ == "__main__":
    main()
