#!/usr/bin/python3
"""Writes the vector sprite fixtures (".nxs" blocks) and what the tests expect
of them. The blocks are packed with struct alone; the bitmap items' JPEG, PNG
and GIF payloads, and the pixels expected of every image kind, come from PIL.

Files:
  plain4.nxs        16 bytes of shared tables, no version word (version 4)
  versioned5.nxs    bit 31 set: 16 bytes of tables and version 5 (fill edges)
  versioned6.nxs    version 6: fill and line edges
  gradients.nxs     linear, radial and unknown gradient kinds
  masks.nxs         two run-length masks of 8 x 2
  missing_bitmap.nxs  bitmap fills naming a missing id and a later item's id
  bitmaps.nxs       one bitmap item per image kind 0..10, and a bad palette
  alpha_bomb.nxs    a JPEG bitmap whose alpha stream runs 64 MB past its pixels
  clips.nxs         nested clips over a square, for the pixel test
  colours.nxs       one square per colour transform
  bad_*.nxs         blocks the reader must refuse
  vector.expect     lines the tests read (see the writers below)
  kind*.rgba        PIL's RGBA bytes of each bitmap item's image
Run from this folder: /usr/bin/python3 make_vector_fixtures.py
"""
import io
import struct
import zlib

from PIL import Image

TW = 20  # twentieths of a pixel


def u(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def f(v):
    return struct.pack("<f", v)


def col(c):
    return bytes(c)


def pad(b):
    return b + b"\0" * ((-len(b)) % 4)


def header(tables, version=None):
    if version is None:
        return u(len(tables)) + pad(tables)
    return u(0x80000000 | len(tables)) + i32(version) + pad(tables)


def matrix(a=1.0, c=0.0, tx=0.0, b=0.0, d=1.0, ty=0.0):
    return f(a) + f(c) + f(tx) + f(b) + f(d) + f(ty)


def solid(c):
    return u(1) + col(c)


def gradient(kind, stops, m=None):
    out = u(2) + i32(kind) + (m or matrix()) + u(0) * 3 + u(len(stops))
    for pos, c in stops:
        out += i32(pos) + col(c)
    return out


def bitmap_fill(mode, ident, m=None):
    return u(3) + i32(mode) + i32(ident) + (m or matrix()) + u(0) * 3


def path(version, fill=-1, line=-1, pts=(), tris=(), lpts=(), ltris=(), edges=(), dirs=(), ledges=(),
         ldirs=(), pairs=0):
    out = u(0) + i32(fill) + i32(line) + u(len(pts)) + u(pairs) + u(len(tris)) + u(len(lpts)) + u(len(ltris))
    if version >= 5:
        out += u(len(edges)) + u(len(dirs))
    if version >= 6:
        out += u(len(ledges)) + u(len(ldirs))
    for x, y in pts:
        out += f(x) + f(y)
    out += u(0) * (2 * pairs)
    for t in tris:
        out += b"".join(u(k) for k in t)
    for x, y in lpts:
        out += f(x) + f(y)
    for t in ltris:
        out += b"".join(u(k) for k in t)
    if version >= 5:
        for e in edges:
            out += b"".join(u(k) for k in e)
        for x, y in dirs:
            out += f(x) + f(y)
    if version >= 6:
        for e in ledges:
            out += b"".join(u(k) for k in e)
        for x, y in ldirs:
            out += f(x) + f(y)
    return out


def subshape(fills, lines, paths):
    return u(len(fills)) + u(len(lines)) + u(len(paths)) + b"".join(fills) + b"".join(col(c) for c in lines) + \
        b"".join(paths)


def shape(ident, subs):
    return u(1) + i32(ident) + u(0) * 4 + u(len(subs)) + b"".join(subs)


def bitmap_item(ident, kind, w, h, data=b"", alpha=b"", palette=b""):
    return u(2) + i32(ident) + i32(kind) + i32(w) + i32(h) + u(len(data)) + u(len(alpha)) + u(len(palette)) + \
        pad(data + alpha + palette)


def obj(item, depth, clip=0, kind=1, mul=(256, 256, 256, 256), add=(0, 0, 0, 0), m=None):
    return i32(kind) + i32(item) + i32(depth) + i32(clip) + b"".join(i32(v) for v in mul) + \
        b"".join(i32(v) for v in add) + f(0) * 4 + (m or matrix()) + u(0) * 3


def frame(objects, bounds=(0, 0, 0, 0)):
    return u(len(objects)) + b"".join(f(v) for v in bounds) + b"".join(objects)


def frame_list(frames, bounds, masks=(), mw=0, mh=0):
    out = u(0) + u(len(frames)) + b"".join(f(v) for v in bounds) + u(len(masks)) + i32(mw) + i32(mh)
    out += b"".join(frames)
    for runs in masks:
        out += u(len(runs)) + pad(bytes(runs))
    return out


def items(*its):
    return u(len(its)) + b"".join(its)


def rect_pts(x0, y0, x1, y1):
    return [(x0 * TW, y0 * TW), (x1 * TW, y0 * TW), (x1 * TW, y1 * TW), (x0 * TW, y1 * TW)]


RECT_TRIS = [(0, 1, 2), (0, 2, 3)]
RECT_EDGES = [(0, 1), (1, 2), (2, 3), (3, 0)]
RECT_DIRS = [(-0.7071, -0.7071), (0.7071, -0.7071), (0.7071, 0.7071), (-0.7071, 0.7071)]

expect = []
TABLES = bytes(range(16))


def square_shape(version, ident=1, c=(10, 200, 30, 255)):
    p = path(version, fill=0, line=0, pts=rect_pts(2, 3, 30, 25), tris=RECT_TRIS, lpts=rect_pts(1, 2, 31, 26),
             ltris=RECT_TRIS, edges=RECT_EDGES if version >= 5 else (), dirs=RECT_DIRS if version >= 5 else (),
             ledges=RECT_EDGES if version >= 6 else (), ldirs=RECT_DIRS if version >= 6 else (), pairs=2)
    return shape(ident, [subshape([solid(c)], [(1, 2, 3, 255)], [p])])


def simple_file(name, version_word, version, extra_frames=1):
    body = header(TABLES, version_word) + items(square_shape(version))
    frames = [frame([obj(0, 1)], (2 * TW, 30 * TW, 3 * TW, 25 * TW)) for _ in range(extra_frames)]
    body += frame_list(frames, (2 * TW, 30 * TW, 3 * TW, 25 * TW))
    open(name, "wb").write(body)


simple_file("plain4.nxs", None, 4)
simple_file("versioned5.nxs", 5, 5)
simple_file("versioned6.nxs", 6, 6, extra_frames=3)
# reader: file version points pairs triangles linepoints linetriangles filledges linedges frames
expect.append("read plain4.nxs 4 4 2 2 4 2 0 0 1")
expect.append("read versioned5.nxs 5 4 2 2 4 2 4 0 1")
expect.append("read versioned6.nxs 6 4 2 2 4 2 4 4 3")

# Gradients: linear red to blue over 0..255, radial one green stop at 100,
# and a kind without texture.
grads = [gradient(0, [(0, (255, 0, 0, 255)), (255, (0, 0, 255, 255))]),
         gradient(1, [(100, (0, 255, 0, 128))]),
         gradient(7, [(0, (1, 2, 3, 4))]),
         gradient(0, [])]
pg = path(4, fill=0, pts=rect_pts(0, 0, 10, 10), tris=RECT_TRIS)
body = header(b"") + items(shape(1, [subshape(grads, [], [pg])]))
body += frame_list([frame([obj(0, 1)])], (0, 10 * TW, 0, 10 * TW))
open("gradients.nxs", "wb").write(body)


def gradient_colour(stops, pos):
    if not stops:
        return 0
    pos = max(0, min(255, pos))
    k = 0
    while k < len(stops) and stops[k][0] < pos:
        k += 1
    argb = lambda c: c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2]
    if k == 0:
        return argb(stops[0][1])
    if k == len(stops):
        return argb(stops[-1][1])
    p0, c0 = stops[k - 1]
    p1, c1 = stops[k]
    t = 0 if p1 == p0 else ((pos - p0) * 256) // (p1 - p0)
    a, b = argb(c0), argb(c1)
    out = 0
    for s in (0, 8, 16, 24):
        x, y = (a >> s) & 255, (b >> s) & 255
        out |= (((x * (256 - t)) >> 8) + ((y * t) >> 8)) << s
    return out


lin = [(0, (255, 0, 0, 255)), (255, (0, 0, 255, 255))]
rad = [(100, (0, 255, 0, 128))]
for pos in (0, 1, 64, 128, 254, 255, 300, -5):
    expect.append(f"gradient 0 {pos} {gradient_colour(lin, pos):08X}")
for pos in (0, 99, 100, 101, 255):
    expect.append(f"gradient 1 {pos} {gradient_colour(rad, pos):08X}")

# Masks 8 x 2: 0x85 six ones, 0x05 six zeros, 0x83 four ones; the second
# runs past the mask and stops at its end.
body = header(b"") + items(square_shape(4))
body += frame_list([frame([obj(0, 1)]), frame([obj(0, 1)])], (0, 8 * TW, 0, 2 * TW),
                   masks=[[0x85, 0x05, 0x83], [0x0F, 0xFF]], mw=8, mh=2)
open("masks.nxs", "wb").write(body)
expect.append("mask 0 1111110000001111")
expect.append("mask 1 0000000000000000")

# Bitmaps, one item per image kind.
W, H = 5, 3
src = Image.new("RGBA", (W, H))
for y in range(H):
    for x in range(W):
        src.putpixel((x, y), (40 * x + 20, 80 * y + 10, 200 - 30 * x, 255 if (x + y) % 2 == 0 else 90))
opaque = src.convert("RGB")


def save(im, fmt, **kw):
    b = io.BytesIO()
    im.save(b, fmt, **kw)
    return b.getvalue()


def expect_image(kind, im):
    name = f"kind{kind}.rgba"
    open(name, "wb").write(im.convert("RGBA").tobytes())
    expect.append(f"image {kind} {im.width} {im.height} {name}")


jpeg = save(opaque, "JPEG", quality=95)
split = jpeg.index(b"\xff\xda")  # start of scan: tables before, scan data after
alpha_bytes = bytes(src.getchannel("A").tobytes())
png = save(src, "PNG")
gif_src = Image.new("P", (W, H))
gif_src.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * (256 * 3 - 12))
for y in range(H):
    for x in range(W):
        gif_src.putpixel((x, y), (x + y) % 4)
gif = save(gif_src, "GIF")
palette_colours = sorted(set(src.getdata()))
palette = b"".join(bytes(c) for c in palette_colours)
stride = (W + 3) & ~3
indexes = b"".join(bytes(palette_colours.index(src.getpixel((x, y))) for x in range(W)) + b"\0" * (stride - W)
                   for y in range(H))
raw = src.tobytes()

jpeg_decoded = Image.open(io.BytesIO(jpeg)).convert("RGBA")
with_alpha = jpeg_decoded.copy()
with_alpha.putalpha(src.getchannel("A"))
bitmap_items = [
    bitmap_item(100, 0, W, H, jpeg[split:]),
    bitmap_item(101, 1, W, H, jpeg),
    bitmap_item(102, 2, W, H, jpeg, zlib.compress(alpha_bytes)),
    bitmap_item(103, 3, W, H, png),
    bitmap_item(104, 4, W, H, gif),
    bitmap_item(105, 5, W, H, indexes, b"", palette),
    bitmap_item(106, 6, W, H, raw),
    bitmap_item(107, 7, W, H, raw),
    bitmap_item(108, 8, W, H, indexes, b"", palette),
    bitmap_item(109, 9, W, H, raw),
    bitmap_item(110, 10, W, H, raw),
    bitmap_item(111, 5, W, H, b"\x09" * (stride * H), b"", palette[:8]),    # index past the palette
    bitmap_item(112, 2, W, H, jpeg, zlib.compress(alpha_bytes[:W])),        # alpha shorter than the image
    bitmap_item(113, 6, W, H, raw[:-4]),                                    # too few pixels
]
for kind, im in [(0, jpeg_decoded), (1, jpeg_decoded), (2, with_alpha), (3, src), (4, gif_src), (5, src),
                 (6, src), (7, src), (8, src), (9, src)]:
    expect_image(kind, im)
body = header(jpeg[:split]) + items(*bitmap_items)
body += frame_list([frame([])], (0, W * TW, 0, H * TW))
open("bitmaps.nxs", "wb").write(body)
# decoded: item index, decodes (1) or not (0)
for k in range(len(bitmap_items)):
    expect.append(f"decodes {k} {0 if k >= 10 else 1}")

# A JPEG bitmap whose zlib alpha goes on for 64 MB past its 15 pixels (about
# 64 KB packed): only the pixels' bytes of it are inflated. Also a seed of the
# vector sprite fuzz target.
body = header(jpeg[:split]) + items(bitmap_item(102, 2, W, H, jpeg, zlib.compress(alpha_bytes + b"\x80" * (64 << 20), 9)))
body += frame_list([frame([])], (0, W * TW, 0, H * TW))
open("alpha_bomb.nxs", "wb").write(body)
open("../../fuzz/corpus/fuzz_vectorsprite/alpha_bomb.nxs", "wb").write(body)

# Bitmap fills: id 7 exists (item 0); id 9 nowhere; id 8 only on a later item.
pb = path(4, fill=0, pts=rect_pts(0, 0, 4, 4), tris=RECT_TRIS)
body = header(b"") + items(
    bitmap_item(7, 6, 2, 2, raw[:16]),
    shape(1, [subshape([bitmap_fill(0, 7)], [], [pb]), subshape([bitmap_fill(1, 9)], [], [pb]),
              subshape([bitmap_fill(0, 8)], [], [pb])]),
    bitmap_item(8, 6, 2, 2, raw[:16]))
body += frame_list([frame([obj(1, 1)])], (0, 4 * TW, 0, 4 * TW))
open("missing_bitmap.nxs", "wb").write(body)
expect.append("bitmapfill 0 0")
expect.append("bitmapfill 1 -1")
expect.append("bitmapfill 2 -1")

# Colour transforms: one square per object; the model below gives each
# vertex colour for draw colour 0x00C08040 (BBGGRR) and alpha 0.8.
STYLE = (200, 100, 50, 230)
transforms = [((256, 256, 256, 256), (0, 0, 0, 0)),
              ((128, 512, 256, 256), (10, -20, 300, 0)),
              ((0, 0, 0, 100), (255, 128, 7, -30)),
              ((-256, 256, 1000, 256), (0, 0, 0, 40))]
pc = path(5, fill=0, pts=rect_pts(0, 0, 8, 8), tris=RECT_TRIS, edges=RECT_EDGES, dirs=RECT_DIRS)
body = header(b"", 5) + items(shape(1, [subshape([solid(STYLE)], [], [pc])]))
body += frame_list([frame([obj(0, k + 1, mul=m, add=a) for k, (m, a) in enumerate(transforms)])],
                   (0, 8 * TW, 0, 8 * TW))
open("colours.nxs", "wb").write(body)
draw = (0x40, 0x80, 0xC0)  # red, green, blue of 0xC08040
alpha_byte = int(0.8 * 255.0 + 0.5)
for k, (m, a) in enumerate(transforms):
    chans = []
    for s, d, mm, aa in zip(STYLE, draw + (alpha_byte,), m, a):
        chans.append(max(0, min(255, ((mm * ((s * d) // 256)) >> 8) + aa)))
    r, g, b, al = chans
    outer = max(0, min(255, a[3]))
    expect.append(f"colour {k} {al << 24 | r << 16 | g << 8 | b:08X} {outer}")

# Clips over a square, drawn at (0, 0) on a 64 x 64 target cleared to black.
RED, BLUE, GREEN, YELLOW = (255, 0, 0, 255), (0, 0, 255, 128), (0, 255, 0, 255), (255, 255, 0, 255)


def rect_shape(ident, x0, y0, x1, y1, c, version=5):
    p = path(version, fill=0, pts=rect_pts(x0, y0, x1, y1), tris=RECT_TRIS, edges=RECT_EDGES if version >= 5 else (),
             dirs=RECT_DIRS if version >= 5 else ())
    return shape(ident, [subshape([solid(c)], [], [p])])


body = header(b"", 5) + items(rect_shape(1, 8, 8, 56, 56, RED), rect_shape(2, 0, 0, 40, 40, RED),
                           rect_shape(3, 20, 16, 64, 64, RED), rect_shape(4, 0, 0, 64, 64, BLUE),
                           rect_shape(5, 44, 44, 60, 60, GREEN), rect_shape(6, 0, 50, 10, 64, RED),
                           rect_shape(7, 0, 0, 64, 64, YELLOW))
objs = [obj(0, 1), obj(1, 2, clip=10), obj(2, 3, clip=10), obj(3, 4), obj(4, 11), obj(5, 12, clip=14), obj(6, 13)]
body += frame_list([frame(objs)], (0, 64 * TW, 0, 64 * TW))
open("clips.nxs", "wb").write(body)

# The composite: every layer's vertex colour after the white draw colour
# (each channel c * 255 // 256) blended over what is below.
layers = Image.new("RGBA", (64, 64), (0, 0, 0, 255))


def over(box, c, clip=None):
    global layers
    vc = tuple((v * 255) // 256 for v in c)
    layer = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    x0, y0, x1, y1 = box
    if clip:
        x0, y0 = max(x0, clip[0]), max(y0, clip[1])
        x1, y1 = min(x1, clip[2]), min(y1, clip[3])
    if x1 > x0 and y1 > y0:
        layer.paste(vc, (x0, y0, x1, y1))
    layers = Image.alpha_composite(layers, layer)


over((8, 8, 56, 56), RED)
over((0, 0, 64, 64), BLUE, clip=(20, 16, 40, 40))
over((44, 44, 60, 60), GREEN)
over((0, 0, 64, 64), YELLOW, clip=(0, 50, 10, 64))
for (x, y) in [(4, 4), (12, 12), (30, 30), (22, 18), (38, 38), (45, 30), (30, 45), (50, 50), (5, 57), (15, 57),
               (58, 20), (20, 42)]:
    r, g, b, _ = layers.getpixel((x, y))
    expect.append(f"pixel {x} {y} {r} {g} {b}")
layers.save("clips_composite.png")

# Blocks the reader refuses.
good = open("versioned6.nxs", "rb").read()
bad_tri = header(TABLES, 6) + items(shape(1, [subshape([solid(RED)], [], [path(6, fill=0, pts=rect_pts(0, 0, 1, 1),
                                                                                  tris=[(0, 1, 4)])])]))
bad_tri += frame_list([frame([obj(0, 1)])], (0, 20, 0, 20))
open("bad_triangle.nxs", "wb").write(bad_tri)
bad_edge = header(TABLES, 6) + items(shape(1, [subshape([solid(RED)], [], [path(6, fill=0, pts=rect_pts(0, 0, 1, 1),
                                                                                   tris=RECT_TRIS, edges=[(0, 3)],
                                                                                   dirs=[(0, 1)] * 2)])]))
bad_edge += frame_list([frame([obj(0, 1)])], (0, 20, 0, 20))
open("bad_edge.nxs", "wb").write(bad_edge)
bad_style = header(b"") + items(shape(1, [subshape([solid(RED)], [], [path(4, fill=1, pts=rect_pts(0, 0, 1, 1),
                                                                             tris=RECT_TRIS)])]))
bad_style += frame_list([frame([obj(0, 1)])], (0, 20, 0, 20))
open("bad_style.nxs", "wb").write(bad_style)
bad_item = header(b"") + items(rect_shape(1, 0, 0, 1, 1, RED, 4)) + frame_list([frame([obj(3, 1)])], (0, 20, 0, 20))
open("bad_item.nxs", "wb").write(bad_item)
bad_count = header(b"") + u(0x40000000)
open("bad_count.nxs", "wb").write(bad_count)
bad_mask = header(b"") + items(rect_shape(1, 0, 0, 1, 1, RED, 4)) + \
    frame_list([frame([obj(0, 1)])], (0, 20, 0, 20), masks=[[0x85]], mw=70000, mh=70000)
open("bad_mask.nxs", "wb").write(bad_mask)
# Five masks of 8192 x 8192 would take 320 MB however short their runs.
bad_masks = header(b"") + items(rect_shape(1, 0, 0, 1, 1, RED, 4)) + \
    frame_list([frame([obj(0, 1)])], (0, 20, 0, 20), masks=[[0x85]] * 5, mw=8192, mh=8192)
open("bad_mask_total.nxs", "wb").write(bad_masks)
open("bad_truncated.nxs", "wb").write(good[:len(good) - 30])
for name in ["bad_triangle", "bad_edge", "bad_style", "bad_item", "bad_count", "bad_mask", "bad_mask_total", "bad_truncated"]:
    expect.append(f"refuse {name}.nxs")

with open("vector.expect", "w") as fh:
    fh.write("\n".join(expect) + "\n")
