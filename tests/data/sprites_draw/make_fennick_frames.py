#!/usr/bin/python3
"""CRC-32 of every sprite frame's pixels of Fennick's package, cut from its
texture page with PIL: the bytes R, G, B, A of each pixel of the entry's
source rectangle, row by row. Reads the package with struct only.
Lines: sprite frame x_offset y_offset width height crc32 (hexadecimal).
Usage: make_fennick_frames.py build/checked/game/fennick.win > fennick_frames.txt
"""
import io
import struct
import sys
import zlib

from PIL import Image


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


def main():
    d = open(sys.argv[1], "rb").read()
    c = chunks(d)
    txtr, txtr_size = c["TXTR"]
    pages = []
    for i in range(u32(d, txtr)):
        entry = u32(d, txtr + 4 + 4 * i)
        image = u32(d, entry + 4)
        pages.append(Image.open(io.BytesIO(d[image:txtr + txtr_size])).convert("RGBA"))
    sprt, _ = c["SPRT"]
    for i in range(u32(d, sprt)):
        rec = u32(d, sprt + 4 + 4 * i)
        if rec == 0:
            continue
        n = struct.unpack_from("<i", d, rec + 56)[0]
        for f in range(max(n, 0)):
            e = u32(d, rec + 60 + 4 * f)
            x, y, w, h, xo, yo, cw, ch, fw, fh, page = struct.unpack_from("<11h", d, e)
            crop = pages[page].crop((x, y, x + w, y + h))
            print(i, f, xo, yo, w, h, "%08x" % zlib.crc32(crop.tobytes()))


if __name__ == "__main__":
    main()
