#!/usr/bin/env python3
"""Checks Fennick's package with an independent reader (Python, struct and
zlib only), against the game's own tables: chunk order and FORM size, the
general settings, options, 3 sounds, 23 sprites (sizes, frames, boxes, masks,
origins), 2 backgrounds, the script, 2 fonts of 96 glyphs, 16 objects with
their events and code indices, 3 rooms with their instances, 52 texture-page
entries inside the page, the strings, and a texture page that decodes. It
also finds the same block embedded in the game executable.

    check_package.py PACKAGE [EXECUTABLE]

With an executable, the block embedded in it is the one checked (and it must
equal PACKAGE).

Prints every failed check and exits with 1 when there is one.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "pkgreader"))
import pkgreader  # noqa: E402

CHUNKS = ["GEN8", "OPTN", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "SHDR", "FONT", "TMLN",
          "OBJT", "ROOM", "DAFL", "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"]
# Every chunk whose size does not depend on the pictures' bytes or on text padding.
SIZES = {"GEN8": 144, "OPTN": 64, "EXTN": 4, "SOND": 124, "AGRP": 4, "SPRT": 42896, "BGND": 52, "PATH": 4,
         "SCPT": 16, "SHDR": 4, "FONT": 4452, "TMLN": 4, "OBJT": 5180, "ROOM": 3824, "DAFL": 0, "TPAG": 1356,
         "CODE": 0, "VARI": 0, "FUNC": 0, "AUDO": 4}

SOUNDS = [("sndRight", "sndRight.ogg", 0.5), ("sndFalse", "sndFalse.ogg", 0.5), ("sndWon", "sndWon.ogg", 0.7)]

# name, width, height, frames, left, right, bottom, top, origin x, origin y
SPRITES = [
    ("sprCardBg", 142, 142, 1, 0, 141, 141, 0, 0, 0),
    ("sprCardBgShrink", 142, 142, 20, 0, 141, 141, 0, 0, 0),
    ("sprGameUi", 224, 480, 1, 0, 223, 479, 0, 0, 0),
    ("sprElefant", 142, 142, 1, 0, 141, 141, 0, 0, 0),
    ("sprElefantKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0),
    ("sprGiraffe", 142, 142, 1, 0, 141, 141, 0, 0, 0),
    ("sprGiraffeKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0),
    ("sprPinguin", 142, 142, 1, 0, 141, 141, 0, 0, 0),
    ("sprPinguinKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0),
    ("sprSchwein", 142, 142, 1, 0, 141, 141, 0, 0, 0),
    ("sprSchweinKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0),
    ("sprAffe", 142, 142, 1, 0, 141, 141, 0, 0, 0),
    ("sprAffeKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0),
    ("sprHase", 142, 142, 1, 0, 141, 141, 0, 0, 0),
    ("sprHaseKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0),
    ("sprTapMe", 80, 80, 1, 2, 75, 76, 5, 40, 40),
    ("sprUiSoundOn", 50, 50, 1, 11, 37, 41, 11, 0, 0),
    ("sprUiSoundOff", 50, 50, 1, 11, 40, 41, 11, 0, 0),
    ("sprUiRestart", 50, 50, 1, 11, 41, 40, 13, 0, 0),
    ("sprUiExit", 50, 50, 1, 9, 42, 43, 10, 0, 0),
    ("sprBronzeMedal", 40, 80, 1, 0, 39, 79, 0, 0, 0),
    ("sprSilverMedal", 40, 80, 1, 0, 39, 79, 0, 0, 0),
    ("sprGoldMedal", 40, 80, 1, 0, 39, 79, 0, 0, 0),
]

# name, sprite, depth, [(type, number, code index, action)]
OBJECTS = [
    ("oGameInit", -1, 0, [(0, 0, 1, 603)]),
    ("oKarte", 0, 0, [(0, 0, 2, 603), (6, 4, 3, 603), (8, 0, 4, 603)]),
    ("oKarteShrink", 1, 0, [(0, 0, 5, 603), (7, 7, 6, 203)]),
    ("oGameUIAndFlow", 2, 100, [(0, 0, 7, 603), (3, 0, 8, 603), (8, 64, 9, 603)]),
    ("oMenu", -1, 0, [(3, 0, 10, 603), (6, 50, 11, 603)]),
    ("oUiHase", 14, 0, [(0, 0, 12, 603)]),
    ("oUiSchwein", 10, 0, [(0, 0, 13, 603)]),
    ("oUiElefant", 4, 0, [(0, 0, 14, 603)]),
    ("oUiGiraffe", 6, 0, [(0, 0, 15, 603)]),
    ("oUiPinguin", 8, 0, [(0, 0, 16, 603)]),
    ("oUiAffe", 12, 0, [(0, 0, 17, 603)]),
    ("oUiSound", 16, 0, [(0, 0, 18, 603), (6, 4, 19, 603)]),
    ("oUiRestart", 18, 0, [(6, 4, 20, 223)]),
    ("oUiExit", 19, 0, [(6, 4, 21, 332)]),
    ("oTapToStart", 15, 0, [(0, 0, 22, 603), (3, 0, 23, 603), (8, 0, 24, 603)]),
    ("oGameOver", -1, 0, [(0, 0, 25, 301), (2, 4, 26, 532), (2, 3, 27, 532), (2, 2, 28, 532), (2, 1, 29, 532),
                          (2, 0, 30, 612), (8, 0, 31, 603)]),
]

# name, colour, background of slot 0, [(x, y, object, id, creation code)]
ROOMS = [
    ("rmInit", 0xC0C0C0, -1, [(64, 64, 0, 100000, -1)]),
    ("rmMenu", 0xC0C0C0, 1, [(32, 32, 4, 100001, -1), (448, 448, 14, 100002, -1)]),
    ("rmGame", 0x4BCD73, 0, [
        (704, 32, 3, 100003, -1),
        (32, 32, 1, 100004, 32), (192, 32, 1, 100005, 33), (32, 192, 1, 100006, 34), (32, 352, 1, 100007, 35),
        (192, 192, 1, 100008, 36), (192, 352, 1, 100009, 37), (352, 32, 1, 100010, 38), (512, 32, 1, 100011, 39),
        (352, 192, 1, 100012, 40), (512, 192, 1, 100013, 41), (352, 352, 1, 100014, 42), (512, 352, 1, 100015, 43),
        (736, 64, 7, 100016, -1), (832, 64, 8, 100017, -1), (736, 160, 9, 100018, -1), (832, 160, 6, 100019, -1),
        (736, 256, 10, 100020, -1), (832, 256, 5, 100021, -1), (720, 456, 12, 100022, -1),
        (792, 456, 11, 100023, -1), (864, 456, 13, 100024, -1)]),
]

CODE_COUNT = 44

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


class Reader:
    def __init__(self, data):
        self.data = data

    def u32(self, at):
        return pkgreader.u32(self.data, at)

    def i32(self, at):
        self.u32(at)
        return struct.unpack_from("<i", self.data, at)[0]

    def f32(self, at):
        self.u32(at)
        return struct.unpack_from("<f", self.data, at)[0]

    def i16(self, at):
        if at + 2 > len(self.data):
            raise pkgreader.PackageError("16-bit read at %d outside the package" % at)
        return struct.unpack_from("<h", self.data, at)[0]

    def u16(self, at):
        return self.i16(at) & 0xFFFF

    def text(self, at):
        return pkgreader.text_at(self.data, self.u32(at))

    def lst(self, at):
        n = self.u32(at)
        if at + 4 + 4 * n > len(self.data):
            raise pkgreader.PackageError("list of %d at %d runs past the end" % (n, at))
        return [self.u32(at + 4 + 4 * i) for i in range(n)]


def check_tpag(r, start, size):
    entries = r.lst(start)
    check(len(entries) == 52, "TPAG: %d entries, not 52" % len(entries))
    rec = {}
    for off in entries:
        check(start <= off and off + 22 <= start + size, "TPAG entry at %d outside the chunk" % off)
        f = struct.unpack_from("<11h", r.data, off)
        sx, sy, sw, sh, tx, ty, tw, th, fw, fh, page = f
        check(page == 0, "TPAG entry at %d on page %d" % (off, page))
        check(sx >= 0 and sy >= 0 and sw > 0 and sh > 0 and sx + sw <= 1024 and sy + sh <= 2048,
              "TPAG entry at %d: rectangle %s outside the 1024 x 2048 page" % (off, f[:4]))
        check(tx >= 0 and ty >= 0 and tx + tw <= fw and ty + th <= fh and (tw, th) == (sw, sh),
              "TPAG entry at %d: target %s outside its %d x %d frame" % (off, f[4:8], fw, fh))
        rec[off] = f
    return rec


def check_sprites(r, start, tpag):
    offs = r.lst(start)
    check(len(offs) == 23, "SPRT: %d sprites, not 23" % len(offs))
    for i, off in enumerate(offs[:23]):
        name, w, h, frames, left, right, bottom, top, ox, oy = SPRITES[i]
        got_name = r.text(off)
        check(got_name == name, "sprite %d named %r, not %r" % (i, got_name, name))
        vals = [r.i32(off + 4 * k) for k in range(1, 15)]
        (gw, gh, gl, gr, gb, gt, transparent, smooth, preload, mode, precise, gox, goy, n) = vals
        check((gw, gh) == (w, h), "%s: size %dx%d, not %dx%d" % (name, gw, gh, w, h))
        check((gl, gr, gb, gt) == (left, right, bottom, top),
              "%s: box %s, not %s" % (name, (gl, gr, gb, gt), (left, right, bottom, top)))
        check((gox, goy) == (ox, oy), "%s: origin %d,%d" % (name, gox, goy))
        check(n == frames, "%s: %d frames, not %d" % (name, n, frames))
        check((transparent, smooth, preload, mode) == (0, 0, 0, 0), "%s: flags %s" % (name, vals[6:10]))
        for f in range(n):
            e = r.u32(off + 60 + 4 * f)
            if check(e in tpag, "%s frame %d: entry %d is not a TPAG record" % (name, f, e)):
                check(tpag[e][8:10] == (w, h), "%s frame %d: entry frame size %s" % (name, f, tpag[e][8:10]))
        at = off + 60 + 4 * n
        masks = r.i32(at)
        check(masks == 1, "%s: %d masks, not 1" % (name, masks))
        row = (w + 7) // 8
        mask = r.data[at + 4:at + 4 + row * h]
        check(len(mask) == row * h, "%s: mask cut short" % name)
        xs, ys = [], []
        for y in range(h):
            for x in range(w):
                if mask[y * row + x // 8] & (0x80 >> (x % 8)):
                    xs.append(x)
                    ys.append(y)
        if check(xs, "%s: empty mask" % name):
            check((min(xs), max(xs), max(ys), min(ys)) == (left, right, bottom, top),
                  "%s: mask box %s" % (name, (min(xs), max(xs), max(ys), min(ys))))
    # The card back and the first shrink frame share one rectangle of the page.
    first = lambda s: tpag.get(r.u32(offs[s] + 60))
    check(first(0) and first(1) and first(0)[:4] == first(1)[:4], "sprCardBg and the first shrink frame differ")
    # The shrink frames: frame 1 is 135 x 135 at (3, 3), frame 19 7 x 7 at (67, 67).
    for f, size, at in ((1, 135, 3), (19, 7, 67)):
        e = tpag.get(r.u32(offs[1] + 60 + 4 * f))
        check(e and e[4:8] == (at, at, size, size), "shrink frame %d: %s" % (f, e and e[4:8]))
    e = tpag.get(r.u32(offs[15] + 60))
    check(e and e[4:8] == (2, 5, 74, 72), "sprTapMe entry %s" % (e and e[4:8],))
    e = tpag.get(r.u32(offs[19] + 60))
    check(e and e[4:8] == (9, 10, 34, 34), "sprUiExit entry %s" % (e and e[4:8],))


def check_fonts(r, start, size, tpag):
    offs = r.lst(start)
    check(len(offs) == 2, "FONT: %d fonts" % len(offs))
    table = struct.unpack_from("<256H", r.data, start + size - 512)
    check(list(table[:128]) == list(range(128)) and all(c == 63 for c in table[128:]), "FONT: character table")
    for i, (name, points, sheet) in enumerate((("fntGame1", 24, (256, 256)), ("fntGame2", 14, (256, 128)))):
        off = offs[i]
        check(r.text(off) == name, "font %d named %r" % (i, r.text(off)))
        check(r.text(off + 4) == "Harvest", "%s face %r" % (name, r.text(off + 4)))
        check(r.i32(off + 8) == points, "%s size %d" % (name, r.i32(off + 8)))
        word = r.u32(off + 20)
        check(word & 0xFFFF == 32 and (word >> 16) & 0xFF == 1 and word >> 24 == 4, "%s: first/charset/aa %#x" % (name, word))
        check(r.i32(off + 24) == 127, "%s: last character" % name)
        e = tpag.get(r.u32(off + 28))
        check(e and e[8:10] == sheet, "%s: sheet entry %s" % (name, e and e[8:10]))
        check((r.f32(off + 32), r.f32(off + 36)) == (1.0, 1.0), "%s: scale" % name)
        glyphs = r.lst(off + 40)
        check(len(glyphs) == 96, "%s: %d glyphs" % (name, len(glyphs)))
        for k, g in enumerate(glyphs):
            ch, x, y, w, h, shift, offset, kern = struct.unpack_from("<H6hH", r.data, g)
            check(ch == 32 + k, "%s glyph %d is character %d" % (name, k, ch))
            check(x >= 0 and y >= 0 and w > 0 and h > 0 and x + w <= sheet[0] and y + h <= sheet[1],
                  "%s glyph %d: rectangle outside the sheet" % (name, ch))
            check(shift > 0 and kern == 0, "%s glyph %d: shift %d, kerning %d" % (name, ch, shift, kern))


def check_objects(r, start):
    offs = r.lst(start)
    check(len(offs) == 16, "OBJT: %d objects" % len(offs))
    for i, off in enumerate(offs[:16]):
        name, sprite, depth, events = OBJECTS[i]
        check(r.text(off) == name, "object %d named %r" % (i, r.text(off)))
        vals = [r.i32(off + 4 * k) for k in range(1, 8)]
        check(vals == [sprite, 1, 0, depth, 0, -100, -1], "%s: fields %s" % (name, vals))
        check(r.i32(off + 32) == 0 and r.i32(off + 64) == 0, "%s: physics on or shape points" % name)
        check(abs(r.f32(off + 44) - 0.5) < 1e-6 and abs(r.f32(off + 68) - 0.2) < 1e-6, "%s: physics defaults" % name)
        types = r.lst(off + 80)
        check(len(types) == 12, "%s: %d event types" % (name, len(types)))
        got = []
        for t, tl in enumerate(types):
            for ev in r.lst(tl):
                number = r.i32(ev)
                actions = r.lst(ev + 4)
                check(len(actions) == 1, "%s event %d,%d: %d actions" % (name, t, number, len(actions)))
                a = actions[0]
                lib, action, kind = r.u32(a), r.u32(a + 4), r.u32(a + 8)
                code = r.i32(a + 32)
                check(lib == 1 and kind == 7 and r.u32(a + 24) == 2 and r.u32(a + 36) == 1 and r.i32(a + 40) == -1,
                      "%s event %d,%d: action fields" % (name, t, number))
                check(0 <= code < CODE_COUNT, "%s event %d,%d: code index %d" % (name, t, number, code))
                got.append((t, number, code, action))
        check(sorted(got) == sorted(events), "%s: events %s, not %s" % (name, got, events))


def check_rooms(r, start):
    offs = r.lst(start)
    check(len(offs) == 3, "ROOM: %d rooms" % len(offs))
    for i, off in enumerate(offs[:3]):
        name, colour, bg, instances = ROOMS[i]
        check(r.text(off) == name, "room %d named %r" % (i, r.text(off)))
        check(r.text(off + 4) == "", "%s: caption" % name)
        vals = [r.i32(off + 4 * k) for k in range(2, 9)]
        check(vals == [960, 540, 60, 0, colour, 1, -1], "%s: fields %s" % (name, vals))
        check(r.u16(off + 36) == 2 and r.i16(off + 38) < 2, "%s: flags or record version" % name)
        bgs = r.lst(r.u32(off + 40))
        views = r.lst(r.u32(off + 44))
        check(len(bgs) == 8 and len(views) == 8, "%s: %d backgrounds, %d views" % (name, len(bgs), len(views)))
        slot0 = [r.i32(bgs[0] + 4 * k) for k in range(10)]
        want = [1, 0, bg, 0, 0, 1, 1, 0, 0, 0] if bg >= 0 else [0, 0, -1, 0, 0, 1, 1, 0, 0, 0]
        check(slot0 == want, "%s: background slot 0 %s" % (name, slot0))
        check(all(r.i32(b) == 0 for b in bgs[1:]), "%s: another background slot is visible" % name)
        check(all(r.i32(v) == 0 for v in views), "%s: a view is enabled" % name)
        got = []
        for e in r.lst(r.u32(off + 48)):
            got.append(tuple(r.i32(e + 4 * k) for k in range(5)))
            check((r.f32(e + 20), r.f32(e + 24), r.u32(e + 28), r.f32(e + 32)) == (1.0, 1.0, 0xFFFFFFFF, 0.0),
                  "%s: instance %d scale, colour or angle" % (name, got[-1][3]))
        check(got == instances, "%s: instances %s" % (name, got))
        check(r.lst(r.u32(off + 52)) == [], "%s: tiles" % name)
        check(r.i32(off + 56) == 0 and [r.i32(off + 60 + 4 * k) for k in range(4)] == [0, 0, 1024, 768] and
              (r.f32(off + 76), r.f32(off + 80)) == (0.0, 10.0) and abs(r.f32(off + 84) - 0.1) < 1e-6,
              "%s: physics settings" % name)


def check_png(png):
    if not check(png[:8] == b"\x89PNG\r\n\x1a\n", "TXTR: image is not a PNG"):
        return 0
    pos, idat, ihdr = 8, b"", None
    while pos + 8 <= len(png):
        length, tag = struct.unpack_from(">I4s", png, pos)
        body = png[pos + 8:pos + 8 + length]
        crc = struct.unpack_from(">I", png, pos + 8 + length)[0]
        check(zlib.crc32(tag + body) & 0xFFFFFFFF == crc, "TXTR: PNG chunk %r has a bad CRC" % tag)
        if tag == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
        if tag == b"IEND":
            break
    check(ihdr and ihdr[:4] == (1024, 2048, 8, 6), "TXTR: page is %s, not 1024 x 2048 8-bit RGBA" % (ihdr,))
    raw = zlib.decompress(idat)
    stride = 1 + 1024 * 4
    check(len(raw) == 2048 * stride, "TXTR: page inflates to %d bytes" % len(raw))
    check(all(raw[y * stride] <= 4 for y in range(2048)), "TXTR: a row has an unknown filter")
    return pos


def embedded_block(exe):
    """The FORM block inside the executable: "FORM", its size, then GEN8."""
    at = exe.find(b"FORM")
    while at >= 0:
        if exe[at + 8:at + 12] == b"GEN8":
            size = struct.unpack_from("<I", exe, at + 4)[0]
            if at + 8 + size <= len(exe):
                return exe[at:at + 8 + size]
        at = exe.find(b"FORM", at + 1)
    return None


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    if len(argv) == 3:
        # Check the block the executable holds, and that it is the file's.
        with open(argv[2], "rb") as f:
            block = embedded_block(f.read())
        if block is None:
            print("FAIL: the executable holds no package")
            return 1
        check(block == data, "the executable's package differs from %s" % argv[1])
        data = block
    r = Reader(data)
    try:
        form_size, chunks = pkgreader.walk(data)
        check(form_size == len(data) - 8, "FORM size")
        check([c[0] for c in chunks] == CHUNKS, "chunk order %s" % [c[0] for c in chunks])
        pos = {tag: (at + 8, size) for tag, at, size in chunks}
        for tag, size in SIZES.items():
            check(pos[tag][1] == size, "%s is %d bytes, not %d" % (tag, pos[tag][1], size))

        g = pkgreader.decode_gen8(data, *pos["GEN8"])
        for key, value in (("debug_flag", 1), ("bytecode_version", 15), ("config_name", "Default"),
                           ("last_instance_id", 100025), ("last_tile_id", 10000000), ("game_id", 988080286),
                           ("version", [1, 0, 0, 1757]), ("window_width", 960), ("window_height", 540),
                           ("timestamp", 1463229156), ("display_name", "Fennick"),
                           ("capabilities", 0x08E00260), ("room_order", [0, 1, 2])):
            check(g[key] == value, "GEN8 %s is %r" % (key, g[key]))
        check(g["file_name"] == g["game_name"], "GEN8 file and game name differ")
        flags = g["info_flags"]
        check(flags & 0xB8 == 0xB8 and not flags & 0xA000, "GEN8 info flags %#x" % flags)

        o = pos["OPTN"][0]
        check((r.u32(o), r.u32(o + 4), r.u32(o + 8), r.u32(o + 12)) == (0x80000000, 2, 0x00CC7A16, 0),
              "OPTN header and flags")
        check([r.i32(o + 16 + 4 * k) for k in range(12)] == [-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0],
              "OPTN values")

        for tag in ("EXTN", "AGRP", "PATH", "SHDR", "TMLN", "AUDO"):
            check(r.lst(pos[tag][0]) == [], "%s is not an empty list" % tag)

        sounds = r.lst(pos["SOND"][0])
        check(len(sounds) == 3, "SOND: %d sounds" % len(sounds))
        for off, (name, file, volume) in zip(sounds, SOUNDS):
            got = (r.text(off), r.u32(off + 4), r.text(off + 8), r.text(off + 12), r.u32(off + 16),
                   r.f32(off + 20), r.f32(off + 24), r.u32(off + 28), r.i32(off + 32))
            want = (name, 100, ".ogg", file, 0, struct.unpack("<f", struct.pack("<f", volume))[0], 0.0, 0, -1)
            check(got == want, "sound %s: %s" % (name, got))

        tpag = check_tpag(r, *pos["TPAG"])
        check_sprites(r, pos["SPRT"][0], tpag)

        bgs = r.lst(pos["BGND"][0])
        check([r.text(b) for b in bgs] == ["bgSpielfeld", "bgMenu"], "BGND names")
        for b in bgs:
            e = tpag.get(r.u32(b + 16))
            check(e and e[8:10] == (960, 540) and [r.u32(b + 4 * k) for k in (1, 2, 3)] == [0, 0, 0],
                  "background %s" % r.text(b))

        scripts = r.lst(pos["SCPT"][0])
        check(len(scripts) == 1 and r.text(scripts[0]) == "script_gameLoop" and r.u32(scripts[0] + 4) == 0,
              "SCPT")

        check_fonts(r, pos["FONT"][0], pos["FONT"][1], tpag)
        check_objects(r, pos["OBJT"][0])
        check_rooms(r, pos["ROOM"][0])

        strings = r.lst(pos["STRG"][0])
        check(len(strings) == 59, "STRG: %d strings, not 59" % len(strings))
        texts = [pkgreader.text_at(data, s + 4) for s in strings]
        check(texts[1:3] == ["Default", "Fennick"] and "Harvest" in texts and "" in texts, "STRG texts %s" % texts[:4])

        t = pos["TXTR"][0]
        pages = r.lst(t)
        check(len(pages) == 1 and r.u32(pages[0]) == 0, "TXTR: pages")
        img = r.u32(pages[0] + 4)
        png_len = check_png(data[img:t + pos["TXTR"][1]])
        check(img + png_len <= t + pos["TXTR"][1], "TXTR: image runs past the chunk")
    except (pkgreader.PackageError, struct.error, zlib.error, KeyError, IndexError) as e:
        failures.append("cannot read the package: %s" % e)

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("package OK: %d bytes, %d chunks" % (len(data), len(CHUNKS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
