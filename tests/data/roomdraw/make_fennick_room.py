#!/usr/bin/python3
"""Fennick's rmGame as the runner draws it before any of its code runs: the
room colour, bgSpielfeld tiled from (0, 0), sprGameUi at (704, 32) behind
everything else, the six icons at frame 0 (faint) and the three buttons,
each composited with PIL from the package's texture pages ("over", source
alpha). The cards are left out: their drawing is the game's own code.
Reads the package with struct only; writes an RGB PNG.
Usage: make_fennick_room.py build/checked/game/fennick.win fennick_rmgame.png
"""
import io
import struct
import sys

from PIL import Image

ROOM_COLOUR = 0x4BCD73          # 0x00BBGGRR
PLACED = [                      # sprite name, x, y, in drawing order
    ("sprGameUi", 704, 32),
    ("sprElefantKlein", 736, 64), ("sprGiraffeKlein", 832, 64),
    ("sprPinguinKlein", 736, 160), ("sprSchweinKlein", 832, 160),
    ("sprAffeKlein", 736, 256), ("sprHaseKlein", 832, 256),
    ("sprUiRestart", 720, 456), ("sprUiSoundOn", 792, 456), ("sprUiExit", 864, 456),
]


def u32(d, at):
    return struct.unpack_from("<I", d, at)[0]


def chunks(d):
    pos, out = 8, {}
    while pos < len(d):
        tag = d[pos:pos + 4].decode("latin-1")
        size = u32(d, pos + 4)
        out[tag] = (pos + 8, size)
        pos += 8 + size
    return out


def name_at(d, at):
    off = u32(d, at)
    return d[off:d.index(b"\0", off)].decode()


def main():
    d = open(sys.argv[1], "rb").read()
    c = chunks(d)
    txtr, txtr_size = c["TXTR"]
    pages = []
    for i in range(u32(d, txtr)):
        entry = u32(d, txtr + 4 + 4 * i)
        pages.append(Image.open(io.BytesIO(d[u32(d, entry + 4):txtr + txtr_size])).convert("RGBA"))

    def piece(e):
        x, y, w, h, xo, yo, cw, ch, fw, fh, page = struct.unpack_from("<11h", d, e)
        return pages[page].crop((x, y, x + w, y + h)), xo, yo, fw, fh

    sprites = {}
    sprt, _ = c["SPRT"]
    for i in range(u32(d, sprt)):
        rec = u32(d, sprt + 4 + 4 * i)
        if rec:
            sprites[name_at(d, rec)] = u32(d, rec + 60)   # frame 0's entry
    backgrounds = {}
    bgnd, _ = c["BGND"]
    for i in range(u32(d, bgnd)):
        rec = u32(d, bgnd + 4 + 4 * i)
        if rec:
            backgrounds[name_at(d, rec)] = u32(d, rec + 16)

    r, g, b = ROOM_COLOUR & 0xFF, (ROOM_COLOUR >> 8) & 0xFF, (ROOM_COLOUR >> 16) & 0xFF
    canvas = Image.new("RGBA", (960, 540), (r, g, b, 255))
    img, xo, yo, fw, fh = piece(backgrounds["bgSpielfeld"])
    for ty in range(0, 540, fh):
        for tx in range(0, 960, fw):
            canvas.alpha_composite(img, (tx + xo, ty + yo))
    for name, x, y in PLACED:
        img, xo, yo, _, _ = piece(sprites[name])
        canvas.alpha_composite(img, (x + xo, y + yo))
    canvas.convert("RGB").save(sys.argv[2], optimize=True)


if __name__ == "__main__":
    main()
