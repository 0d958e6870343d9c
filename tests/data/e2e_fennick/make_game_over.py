#!/usr/bin/python3
"""Writes game_over_N.png for N = 6, 7, 12 and 13: what Fennick's game-over
screen shows in the box from (160, 220) to (480, 320) before its first
firework, as a model independent of the runner: the room's background picture,
"Toll gemacht!" in font 0 with its top at 232 and "Fehlversuche: N" in font 1
with its top at 270, each centred on x = 320 (the pen starts at 320 - w / 2,
w the sum of the glyphs' shifts, and moves by each glyph's shift; a glyph's
left is the pen plus its offset),
in black blended by the glyph sheet's alpha (see glyph for half positions). Fonts and sheets are read from
the package by the independent reader (tools/pkgreader).
Usage: make_game_over.py PACKAGE (build/checked/game/fennick.win)
Needs PIL: run with /usr/bin/python3.
"""
import io
import math
import os
import struct
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "pkgreader"))
import pkgreader  # noqa: E402

BOX = (160, 220, 480, 320)
X = 320
TEXTS = [(0, "Toll gemacht!", 232), (1, "Fehlversuche: %d", 270)]


def glyph(sheet, sx, sy, w, h, left):
    """The glyph's black picture as the quad at left shows it: its texels at
    whole positions; at a half position each pixel's centre falls between two
    texels, and linear filtering gives their mean (the texel left of the glyph
    taken from the sheet)."""
    alpha = sheet.getchannel("A")
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    half = left != math.floor(left)
    for y in range(h):
        for x in range(w):
            a = alpha.getpixel((sx + x, sy + y))
            if half:
                before = alpha.getpixel((sx + x - 1, sy + y)) if sx + x >= 1 else 0
                a = (a + before) / 2.0
            out.putpixel((x, y), (0, 0, 0, int(a + 0.5)))
    return out


def sheets(data, chunks):
    off, size = chunks["TXTR"]
    out = []
    for i in range(pkgreader.u32(data, off)):
        rec = pkgreader.u32(data, off + 4 + 4 * i)
        out.append(Image.open(io.BytesIO(data[pkgreader.u32(data, rec + 4):off + size])).convert("RGBA"))
    return out


def main(argv):
    with open(argv[1], "rb") as f:
        data = f.read()
    _, chunks = pkgreader.walk(data)
    pos = {tag: (p + 8, size) for tag, p, size in chunks}
    fonts, _ = pkgreader.decode_font(data, *pos["FONT"])
    pages = sheets(data, pos)
    background = Image.open(os.path.join(HERE, "..", "..", "..", "game", "assets", "png", "bg_spielfeld.png"))
    for tries in (6, 7, 12, 13):
        screen = background.convert("RGBA")
        for font, text, top in TEXTS:
            text = text % tries if "%" in text else text
            f = fonts[font]
            ex, ey, _, _, _, _, _, _, _, _, tp = struct.unpack_from("<11h", data, f["entry"])
            glyphs = {g[0]: g for g in f["glyphs"]}
            width = sum(glyphs[ord(c)][5] for c in text if ord(c) in glyphs)
            pen = X - width / 2.0
            for c in text:
                _, gx, gy, gw, gh, shift, off, _ = glyphs[ord(c)]
                if gw > 0 and gh > 0:
                    picture = glyph(pages[tp], ex + gx, ey + gy, gw, gh, pen + off)
                    screen.alpha_composite(picture, (math.floor(pen + off), top))
                pen += shift
        screen.crop(BOX).convert("RGB").save(os.path.join(HERE, "game_over_%d.png" % tries))


if __name__ == "__main__":
    main(sys.argv)
