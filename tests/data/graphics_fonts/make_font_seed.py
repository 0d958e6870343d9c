#!/usr/bin/env python3
"""Writes the seed of the FONT loader's fuzz target
(tests/fuzz/corpus/fuzz_fonts/fonts.win): a package of a TPAG chunk with one
entry and a FONT chunk with two fonts (one of them with kerning pairs), an
empty slot and the character table. Names are stored inside the FONT chunk.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "fuzz", "corpus", "fuzz_fonts", "fonts.win")


def main():
    base = 8                                              # after the FORM header
    tpag_data = struct.pack("<I", 1)
    entry_at = base + 8 + len(tpag_data) + 4
    tpag_data += struct.pack("<I", entry_at) + struct.pack("<11h", 0, 0, 64, 32, 0, 0, 64, 32, 64, 32, 0)
    tpag = b"TPAG" + struct.pack("<I", len(tpag_data)) + tpag_data
    font_start = base + len(tpag) + 8                     # absolute offset of the FONT data

    fonts = [("fntOne", "Harvest", [(32, 4, []), (65, 9, [(66, -2)]), (66, 8, [])]),
             None,
             ("fntTwo", "Harvest", [(48, 6, []), (9647, 5, [])])]
    head = 4 + 4 * len(fonts)
    body = b""
    offsets = []
    strings = {}

    def here():
        return font_start + head + len(body)

    for f in fonts:
        if f is None:
            continue
        for text in f[:2]:
            if text not in strings:
                raw = text.encode()
                body += struct.pack("<I", len(raw))
                strings[text] = here()
                body += raw + b"\0"
                body += b"\0" * (-len(body) % 4)
    for f in fonts:
        if f is None:
            offsets.append(0)
            continue
        name, face, glyphs = f
        rec = here()
        offsets.append(rec)
        glyph_list_at = rec + 44
        glyph_at = glyph_list_at + 4 * len(glyphs)
        rec_bytes = struct.pack("<IIiIIIiIffI", strings[name], strings[face], 12, 0, 0, 32 | (1 << 16) | (4 << 24),
                                127, entry_at, 1.0, 1.0, len(glyphs))
        glyph_bytes = b""
        for ch, shift, pairs in glyphs:
            rec_bytes += struct.pack("<I", glyph_at + len(glyph_bytes))
            glyph_bytes += struct.pack("<H6hH", ch, ch % 8 * 8, 0, shift - 1, 10, shift, 1, len(pairs))
            for other, amount in pairs:
                glyph_bytes += struct.pack("<Hh", other, amount)
        body += rec_bytes + glyph_bytes
    table = struct.pack("<256H", *[i if i < 128 else 63 for i in range(256)])
    font_data = struct.pack("<I", len(fonts)) + b"".join(struct.pack("<I", o) for o in offsets) + body + table
    font = b"FONT" + struct.pack("<I", len(font_data)) + font_data
    chunks = tpag + font
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(b"FORM" + struct.pack("<I", len(chunks)) + chunks)


if __name__ == "__main__":
    main()
