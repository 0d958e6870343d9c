#!/usr/bin/env python3
"""Writes fennick_text.txt: where a text drawn in each of Fennick's fonts puts
its glyph quads, as a model of the font's one-line draw (left = pen + offset,
top = y, right = left + width, bottom = top + height, texture coordinates
from the font's texture-page entry, pen += shift), read from the package by
the independent reader (tools/pkgreader); and what the drawn pixels are: the
glyph sheet's alpha cut with PIL, black, each quad overwriting the ones before
it (blending off), as a CRC-32 of the RGBA bytes of the text's box.
Usage: make_fennick_text.py PACKAGE (build/checked/game/fennick.win)
Needs PIL: run with /usr/bin/python3.
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "pkgreader"))
import pkgreader  # noqa: E402

# The texts and where the test draws them: (x - width / 2, y - 24).
TEXTS = ["Toll gemacht!", "Fehlversuche: 3"]
X, Y = 320.0, 240.0
# Pixel check: the pen starts at a whole position on a black, fully
# transparent target; the box read back starts MARGIN pixels left of it
# (glyph offsets may be negative).
PX, PY = 8, 40
MARGIN = 4


def pages(data, chunks):
    """The texture pages as PIL images, by page number."""
    off, size = chunks["TXTR"]
    n = pkgreader.u32(data, off)
    out = []
    for i in range(n):
        rec = pkgreader.u32(data, off + 4 + 4 * i)
        image = pkgreader.u32(data, rec + 4)
        out.append(Image.open(io.BytesIO(data[image:off + size])).convert("RGBA"))
    return out


def main(argv):
    with open(argv[1], "rb") as f:
        data = f.read()
    _, chunks = pkgreader.walk(data)
    pos = {tag: (p + 8, size) for tag, p, size in chunks}
    fonts, _ = pkgreader.decode_font(data, *pos["FONT"])
    sheets = pages(data, pos)
    out = ["# quad font text-index glyph-index left top right bottom u0 v0 u1 v1 (pen at (%g - width / 2, %g - 24))" % (X, Y),
           "# pixels font text-index box-width box-height crc32 (pen at (%d, %d), box from x %d y %d)" % (PX, PY, PX - MARGIN, PY)]
    for f in fonts:
        ex, ey, ew, eh, _, _, _, _, _, _, tp = struct.unpack_from("<11h", data, f["entry"])
        sheet = sheets[tp]
        pw, ph = sheet.size
        glyphs = {g[0]: g for g in f["glyphs"]}
        for t, text in enumerate(TEXTS):
            width = sum(glyphs[ord(c)][5] for c in text if ord(c) in glyphs)
            pen = X - width / 2.0
            top = Y - 24
            for k, c in enumerate(text):
                ch, gx, gy, gw, gh, shift, off, _ = glyphs[ord(c)]
                left = pen + off
                out.append("quad %d %d %d %r %r %r %r %r %r %r %r" % (
                    f["index"], t, k, left, top, left + gw, top + gh,
                    (ex + gx) / pw, (ey + gy) / ph, (ex + gx + gw) / pw, (ey + gy + gh) / ph))
                pen += shift
            # Pixels: each quad in turn replaces what lies under it.
            boxw = MARGIN + width + max(g[3] for g in f["glyphs"])
            boxh = max(g[4] for g in f["glyphs"])
            canvas = Image.new("RGBA", (boxw, boxh), (0, 0, 0, 0))
            pen = MARGIN
            for c in text:
                ch, gx, gy, gw, gh, shift, off, _ = glyphs[ord(c)]
                if gw > 0 and gh > 0:
                    piece = sheet.crop((ex + gx, ey + gy, ex + gx + gw, ey + gy + gh))
                    black = Image.new("RGBA", piece.size, (0, 0, 0, 0))
                    black.putalpha(piece.getchannel("A"))
                    canvas.paste(black, (pen + off, 0))
                pen += shift
            crc = zlib.crc32(canvas.tobytes()) & 0xFFFFFFFF
            out.append("pixels %d %d %d %d %08x" % (f["index"], t, boxw, boxh, crc))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fennick_text.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)
