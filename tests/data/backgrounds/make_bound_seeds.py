#!/usr/bin/python3
# Seeds of the image fuzz target in the shapes the decoders bound: a PNG
# whose text chunk claims 2 GB, GIFs whose later frames are large or cut
# short, and a GIF whose first frame is wider than any image. PNG chunks are
# packed with struct and zlib; the GIF frames come from PIL.
import io
import os
import struct
import zlib

from PIL import Image

seeds = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "corpus", "fuzz_images")


def chunk(kind, data, claimed=None):
    body = kind + data
    return struct.pack(">I", len(data) if claimed is None else claimed) + body + \
        struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0))
png_bomb = b"\x89PNG\r\n\x1a\n" + ihdr + chunk(b"tEXt", b"Comment\0" + b"a" * 92, 0x7FFFFFFF)
open(os.path.join(seeds, "png_text_claims_2gb.png"), "wb").write(png_bomb)


def gif(frames, screen):
    first = frames[0]
    out = io.BytesIO()
    first.save(out, "GIF", save_all=True, append_images=frames[1:], disposal=0, optimize=False)
    data = bytearray(out.getvalue())
    # The logical screen: bytes 6..9 after the signature.
    struct.pack_into("<HH", data, 6, *screen)
    return bytes(data)


small = Image.new("P", (8, 8), 1)
small.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * 744)
big = Image.new("P", (1024, 1024), 2)
big.putpalette(small.getpalette())
later = gif([small, big, big, big], (16, 16))
open(os.path.join(seeds, "gif_large_later_frames.gif"), "wb").write(later)
open(os.path.join(seeds, "gif_cut_second_frame.gif"), "wb").write(later[:len(later) // 2])
wide = Image.new("P", (2000, 1), 1)
wide.putpalette(small.getpalette())
wide_gif = bytearray(gif([wide], (16, 16)))
# The first image descriptor's width (after ',' and left, top) claims 20000.
at = wide_gif.index(b"\x2c\x00\x00\x00\x00")
struct.pack_into("<H", wide_gif, at + 5, 20000)
open(os.path.join(seeds, "gif_frame_wider_than_any.gif"), "wb").write(bytes(wide_gif))
