#!/usr/bin/env python3
"""An independent reader of game packages, written with nothing but struct.

It walks the FORM block, lists every chunk with its offset and size, and
decodes the general settings (GEN8, GEN7, GENL), the sprites (SPRT), the
backgrounds (BGND), the sounds (SOND), the embedded sound files (AUDO), the
audio groups (AGRP), the objects (OBJT), the rooms (ROOM), the timelines
(TMLN), the paths (PATH), the shaders (SHDR) and the extension packages (EXTN) field by field, so that tests have a second opinion on what the package writer
produces.

    pkgreader.py game.win            readable listing
    pkgreader.py --lines game.win    one "key value" line per fact (test data)

Exit code 1 with a message on standard error when the package is malformed.
"""
import struct
import sys


class PackageError(Exception):
    pass


def u32(data, at):
    if at < 0 or at + 4 > len(data):
        raise PackageError("32-bit read at %d outside the %d-byte package" % (at, len(data)))
    return struct.unpack_from("<I", data, at)[0]


def text_at(data, offset):
    """A string reference: the text's first character, its length just before it."""
    if offset == 0:
        return None
    length = u32(data, offset - 4)
    end = offset + length
    if end >= len(data) or data[end] != 0:
        raise PackageError("text at %d (length %d) is not NUL-terminated inside the package" % (offset, length))
    return data[offset:end].decode("utf-8", errors="replace")


def walk(data):
    if len(data) < 8:
        raise PackageError("too short for a FORM header")
    if data[:4] not in (b"FORM", b"MROF"):
        raise PackageError("does not start with FORM")
    form_size = u32(data, 4)
    if form_size != len(data) - 8:
        raise PackageError("FORM size %d does not match %d bytes after the header" % (form_size, len(data) - 8))
    chunks = []
    pos = 8
    while pos < len(data):
        if len(data) - pos < 8:
            raise PackageError("stray bytes at %d" % pos)
        tag = data[pos:pos + 4].decode("latin-1")
        size = u32(data, pos + 4)
        if size > len(data) - pos - 8:
            raise PackageError("chunk %s at %d runs past the end" % (tag, pos))
        chunks.append((tag, pos, size))
        pos += 8 + size
    return form_size, chunks


def room_order_offset(v):
    if v < 8:
        return 36
    if v < 10:
        return 100
    return {10: 104, 11: 112, 12: 120, 13: 124}.get(v, 128)


def decode_gen8(data, offset, size):
    rec = data[offset:offset + size]
    g = {}
    g["debug_flag"] = rec[0]
    v = rec[1]
    g["bytecode_version"] = v

    def word(at, fmt="<I"):
        return struct.unpack_from(fmt, rec, at)[0]

    g["file_name"] = text_at(data, word(4))
    g["config_name"] = text_at(data, word(8))
    g["last_instance_id"] = word(12, "<i")
    g["last_tile_id"] = word(16, "<i")
    g["game_id"] = word(20, "<i")
    g["run_value_0"] = word(24, "<q")
    g["run_value_1"] = word(32, "<q")
    g["game_name"] = text_at(data, word(40))
    g["version"] = list(struct.unpack_from("<4I", rec, 44))
    if v >= 8:
        g["window_width"] = word(60, "<i")
        g["window_height"] = word(64, "<i")
        g["info_flags"] = word(68)
        g["timestamp"] = word(92)
    if v >= 10:
        g["display_name"] = text_at(data, word(100))
    g["capabilities"] = word(112, "<Q") if v >= 12 else 0xFFFFFFFFFFFFFFFF
    if v >= 13:
        g["steam_app_id"] = word(120)
    at = room_order_offset(v)
    count = word(at)
    if at + 4 + 4 * count > len(rec):
        raise PackageError("GEN8 room order of %d rooms runs past the chunk" % count)
    g["room_order"] = list(struct.unpack_from("<%di" % count, rec, at + 4))
    return g


def decode_objt(data, offset, size, v):
    """Every object of OBJT: its fields, its physics settings (v > 5) and its
    events as (type, number, code index of the first action or None)."""
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("OBJT list of %d objects runs past the chunk" % count)
    objects = []
    for i in range(count):
        rec = u32(data, offset + 4 + 4 * i)
        if rec == 0:
            objects.append(None)
            continue
        o = {"index": i, "name": text_at(data, u32(data, rec))}
        f = struct.unpack_from("<Ii4i", data, rec + 4)
        o["sprite"], o["visible"], o["solid"], o["depth"], o["persistent"], o["parent"] = \
            f[0], int(f[1] != 0), int(f[2] != 0), f[3], int(f[4] != 0), f[5]
        o["mask"] = struct.unpack_from("<i", data, rec + 28)[0]
        at = rec + 32
        if v > 5:
            phys = struct.unpack_from("<IIiffiffI", data, at)
            o["physics"] = int(phys[0] != 0)
            o["shape"] = phys[2]
            points = phys[8]
            at += 36
            if v >= 9:
                o["friction"] = struct.unpack_from("<f", data, at)[0]
                at += 12
            o["points"] = points
            at += 8 * points
        types = u32(data, at)
        events = []
        for t in range(types):
            lst = u32(data, at + 4 + 4 * t)
            for k in range(u32(data, lst)):
                ev = u32(data, lst + 4 + 4 * k)
                number = struct.unpack_from("<i", data, ev)[0]
                actions = u32(data, ev + 4)
                code = struct.unpack_from("<i", data, u32(data, ev + 8) + 32)[0] if actions else None
                events.append((t, number, code))
        o["events"] = events
        objects.append(o)
    return objects


def decode_room(data, offset, size, v):
    """Every room of ROOM as a list of (key, value) facts: the record's fields,
    physics (v >= 6), the background and view slots, instance and tile entries
    and, for record version 2 or more, the layers."""
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("ROOM list of %d rooms runs past the chunk" % count)

    def entries(lst):
        if lst == 0:
            return []
        return [u32(data, lst + 4 + 4 * k) for k in range(u32(data, lst))]

    def need(at, n, what):
        if at <= 0 or at + n > len(data):
            raise PackageError("%s at %d outside the package" % (what, at))

    rooms = []
    for i in range(count):
        rec = u32(data, offset + 4 + 4 * i)
        if rec == 0:
            rooms.append(None)
            continue
        need(rec, 88, "room record")
        facts = [("name", text_at(data, u32(data, rec))), ("caption", text_at(data, u32(data, rec + 4)) or "")]
        w, h, speed, pers, colour, show, code = struct.unpack_from("<iiiiIii", data, rec + 8)
        flags, version = struct.unpack_from("<Hh", data, rec + 36)
        facts += [("width", w), ("height", h), ("speed", speed), ("persistent", int(pers != 0)),
                  ("colour", colour), ("show_colour", int(show != 0)), ("code", code),
                  ("views_enabled", flags & 1), ("clear_display", int(flags & 4 == 0)), ("version", version)]
        bg, views, insts, tiles = struct.unpack_from("<IIII", data, rec + 40)
        if v >= 6:
            phys = u32(data, rec + 56)
            gx, gy, scale = struct.unpack_from("<fff", data, rec + 76)
            facts += [("physics", int(phys != 0)), ("gravity", "%d %d" % (int(gx), int(gy)))]
        for k, e in enumerate(entries(bg)):
            need(e, 40, "background entry")
            f = struct.unpack_from("<10i", data, e)
            facts.append(("bg", "%d %d %d %d %d %d %d" % (k, f[0], f[2], f[3], f[4], f[7], f[9])))
        for k, e in enumerate(entries(views)):
            need(e, 56, "view entry")
            f = struct.unpack_from("<14i", data, e)
            facts.append(("view", "%d %d %d %d %d %d %d" % (k, f[0], f[1], f[3], f[5], f[7], f[13])))
        for k, e in enumerate(entries(insts)):
            need(e, 36, "instance entry")
            x, y, obj, iid, icode, xs, ys, col, ang = struct.unpack_from("<5iffIf", data, e)
            facts.append(("inst", "%d %d %d %d %d %d %r %r %d %r" % (k, x, y, obj, iid, icode, xs, ys, col, ang)))
        for k, e in enumerate(entries(tiles)):
            need(e, 48, "tile entry")
            f = struct.unpack_from("<9iffI", data, e)
            facts.append(("tile", "%d %d %d %d %d %d" % (k, f[0], f[1], f[2], f[7], f[8])))
        if version >= 2:
            for k, e in enumerate(entries(u32(data, rec + 88))):
                lid, ltype, ldepth = struct.unpack_from("<3i", data, e)
                extra = ""
                if ltype == 2:
                    n = u32(data, e + 12)
                    extra = " ".join(str(x) for x in struct.unpack_from("<%di" % n, data, e + 16))
                elif ltype == 3:
                    extra = str(len(entries(u32(data, e + 12))))
                facts.append(("layer", ("%d %d %d %d %s" % (k, lid, ltype, (ldepth + 1) * 100, extra)).strip()))
        rooms.append({"index": i, "facts": facts})
    return rooms


def i32(data, at):
    return struct.unpack("<i", struct.pack("<I", u32(data, at)))[0]


def decode_sprt(data, offset, size):
    """Sprite records: fields, frame entry offsets and unpacked masks."""
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("SPRT: count %d larger than the chunk" % count)
    sprites = []
    for i in range(count):
        at = u32(data, offset + 4 + 4 * i)
        if at == 0:
            sprites.append(None)
            continue
        words = [i32(data, at + 4 * k) for k in range(15)]
        s = {"index": i, "name": text_at(data, words[0] & 0xFFFFFFFF), "width": words[1], "height": words[2],
             "bbox": [words[3], words[4], words[5], words[6]], "transparent": int(words[7] != 0),
             "smooth": int(words[8] != 0), "preload": int(words[9] != 0), "bbox_mode": words[10],
             "precise": int(words[11] != 0), "origin": [words[12], words[13]], "frame_count": words[14]}
        n = words[14]
        if n == -1:
            s["kind"] = i32(data, at + 64)
            s["frames"] = []
            s["masks"] = []
            if s["kind"] == 2:
                # JSON text, atlas text and page image lengths, page size, then the three blocks.
                if at + 92 > len(data):
                    raise PackageError("SPRT: sprite %d skeleton header runs past the package" % i)
                json_len, atlas_len, image_len = (u32(data, at + 72 + 4 * k) for k in range(3))
                if at + 92 + json_len + atlas_len + image_len > len(data):
                    raise PackageError("SPRT: sprite %d skeleton data (%d + %d + %d bytes) runs past the package"
                                       % (i, json_len, atlas_len, image_len))
                s["skeleton"] = [json_len, atlas_len, image_len, i32(data, at + 84), i32(data, at + 88)]
        else:
            if n < -1:
                raise PackageError("SPRT: sprite %d has frame count %d" % (i, n))
            s["kind"] = 0
            s["frames"] = [u32(data, at + 60 + 4 * k) for k in range(n)]
            pos = at + 60 + 4 * n
            m = i32(data, pos)
            pos += 4
            row = (s["width"] + 7) // 8
            masks = []
            for _ in range(max(m, 0)):
                if pos + row * s["height"] > len(data):
                    raise PackageError("SPRT: sprite %d masks run past the package" % i)
                bits = []
                for y in range(s["height"]):
                    for x in range(s["width"]):
                        bits.append((data[pos + y * row + x // 8] >> (7 - x % 8)) & 1)
                masks.append("".join(str(b) for b in bits))
                pos += row * s["height"]
            s["masks"] = masks
        sprites.append(s)
    return sprites


def decode_font(data, offset, size):
    """Font records with their glyphs (kerning pairs included) and the
    256-entry character table that ends the chunk."""
    if size < 4 + 512:
        raise PackageError("FONT: chunk of %d bytes has no room for its character table" % size)
    count = u32(data, offset)
    if 4 + 4 * count > size - 512:
        raise PackageError("FONT: count %d larger than the chunk" % count)
    table = list(struct.unpack_from("<256H", data, offset + size - 512))
    fonts = []
    for i in range(count):
        at = u32(data, offset + 4 + 4 * i)
        if at == 0:
            fonts.append(None)
            continue
        if at + 44 > len(data):
            raise PackageError("FONT: font %d lies outside the package" % i)
        word = u32(data, at + 20)
        f = {"index": i, "name": text_at(data, u32(data, at)), "face": text_at(data, u32(data, at + 4)),
             "size": i32(data, at + 8), "bold": int(u32(data, at + 12) != 0), "italic": int(u32(data, at + 16) != 0),
             "first": word & 0xFFFF, "charset": (word >> 16) & 0xFF, "antialias_word": word >> 24,
             "last": i32(data, at + 24), "entry": u32(data, at + 28),
             "scale": list(struct.unpack_from("<2f", data, at + 32))}
        n = u32(data, at + 40)
        if at + 44 + 4 * n > len(data):
            raise PackageError("FONT: font %d glyph list runs past the package" % i)
        glyphs = []
        for k in range(n):
            g = u32(data, at + 44 + 4 * k)
            if g == 0 or g + 16 > len(data):
                raise PackageError("FONT: font %d glyph %d lies outside the package" % (i, k))
            ch, x, y, w, h, shift, off, kern = struct.unpack_from("<H6hH", data, g)
            if g + 16 + 4 * kern > len(data):
                raise PackageError("FONT: font %d glyph %d kerning runs past the package" % (i, k))
            pairs = [struct.unpack_from("<Hh", data, g + 16 + 4 * p) for p in range(kern)]
            if glyphs and glyphs[-1][0] >= ch:
                raise PackageError("FONT: font %d glyph %d is out of ascending order" % (i, k))
            glyphs.append((ch, x, y, w, h, shift, off, pairs))
        f["glyphs"] = glyphs
        fonts.append(f)
    return fonts, table
def decode_bgnd(data, offset, size):
    """Background records: flags, the TPAG entry offset and the entry's untrimmed size."""
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("BGND: count %d larger than the chunk" % count)
    backgrounds = []
    for i in range(count):
        at = u32(data, offset + 4 + 4 * i)
        if at == 0:
            backgrounds.append(None)
            continue
        if at + 20 > len(data):
            raise PackageError("BGND: record %d lies outside the package" % i)
        name_at, transparent, smooth, preload, entry = struct.unpack_from("<5I", data, at)
        width = height = 0
        if entry != 0:
            if entry + 22 > len(data):
                raise PackageError("BGND: background %d entry lies outside the package" % i)
            width, height = struct.unpack_from("<2h", data, entry + 16)
        backgrounds.append({"index": i, "name": text_at(data, name_at), "transparent": int(transparent != 0),
                            "smooth": int(smooth != 0), "preload": int(preload != 0), "entry": entry,
                            "width": width, "height": height})
    return backgrounds



def offsets_list(data, offset, size, tag):
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("%s: count %d larger than the chunk" % (tag, count))
    return [u32(data, offset + 4 + 4 * i) for i in range(count)]


def decode_sond(data, offset, size):
    """Sound records: name, kind, extension, file, effects, volume, pan, group, AUDO index."""
    sounds = []
    for i, at in enumerate(offsets_list(data, offset, size, "SOND")):
        if at == 0:
            sounds.append(None)
            continue
        if at + 36 > len(data):
            raise PackageError("SOND: record %d lies outside the package" % i)
        name_at, kind, ext_at, file_at, effects, volume, pan, group, audo = struct.unpack_from("<5I2fIi", data, at)
        sounds.append({"index": i, "name": text_at(data, name_at), "kind": kind, "extension": text_at(data, ext_at),
                       "file": text_at(data, file_at), "effects": effects, "volume": volume, "pan": pan,
                       "group": group, "audo": audo})
    return sounds


def decode_audo(data, offset, size):
    """Embedded sound files: (size, first four bytes as text) of each entry."""
    entries = []
    for i, at in enumerate(offsets_list(data, offset, size, "AUDO")):
        if at == 0:
            entries.append(None)
            continue
        n = u32(data, at)
        if at + 4 + n > len(data):
            raise PackageError("AUDO: entry %d runs past the package" % i)
        entries.append({"index": i, "size": n, "magic": data[at + 4:at + 8].decode("latin-1")})
    return entries


def decode_agrp(data, offset, size):
    """Audio group names."""
    return [text_at(data, u32(data, at)) for at in offsets_list(data, offset, size, "AGRP")]


def decode_tmln(data, offset, size):
    """Timelines: name and the (time, action list offset, code index) of each moment."""
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("TMLN: count %d larger than the chunk" % count)
    timelines = []
    for i in range(count):
        at = u32(data, offset + 4 + 4 * i)
        if at == 0:
            timelines.append(None)
            continue
        name = text_at(data, u32(data, at))
        moments_n = u32(data, at + 4)
        if at + 8 + 8 * moments_n > len(data):
            raise PackageError("TMLN: timeline %d has %d moments, more than the package holds" % (i, moments_n))
        moments = []
        for k in range(moments_n):
            time, event = struct.unpack_from("<iI", data, at + 8 + 8 * k)
            if moments and time <= moments[-1][0]:
                raise PackageError("TMLN: timeline %d moment %d is not after the one before" % (i, k))
            code = None
            if event != 0 and u32(data, event) > 0:
                code = i32(data, u32(data, event + 4) + 32)
            moments.append((time, event, code))
        timelines.append({"index": i, "name": name, "moments": moments})
    return timelines


def decode_path(data, offset, size):
    """Paths: name, kind, closed, precision and the control points (x, y, speed)."""
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("PATH: count %d larger than the chunk" % count)
    paths = []
    for i in range(count):
        at = u32(data, offset + 4 + 4 * i)
        if at == 0:
            paths.append(None)
            continue
        if at + 20 > len(data):
            raise PackageError("PATH: record %d lies outside the package" % i)
        name_at, kind, closed, precision, n = struct.unpack_from("<5I", data, at)
        if at + 20 + 12 * n > len(data):
            raise PackageError("PATH: path %d has %d points, more than the package holds" % (i, n))
        points = [struct.unpack_from("<3f", data, at + 20 + 12 * k) for k in range(n)]
        paths.append({"index": i, "name": text_at(data, name_at), "kind": kind, "closed": int(closed != 0),
                      "precision": precision, "points": points})
    return paths


def decode_extn(data, offset, size):
    """Extension packages: each package's texts and files, each file's texts,
    kind and functions, each function's fields and argument types."""
    def text(at):
        return text_at(data, at) or ""

    def listed(at, what):
        n = u32(data, at)
        if at + 4 + 4 * n > len(data):
            raise PackageError("EXTN: %s lists %d entries, more than the package holds" % (what, n))
        return [u32(data, at + 4 + 4 * k) for k in range(n)]

    packages = []
    for i, at in enumerate(listed(offset, "the chunk")):
        if at == 0:
            packages.append(None)
            continue
        name, second, third = (text(u32(data, at + 4 * k)) for k in range(3))
        files = []
        for f, fat in enumerate(listed(at + 12, "package %d" % i)):
            if fat == 0:
                files.append(None)
                continue
            fname, final, init = (text(u32(data, fat + 4 * k)) for k in range(3))
            kind = u32(data, fat + 12)
            functions = []
            for n, nat in enumerate(listed(fat + 16, "file %d" % f)):
                if nat == 0:
                    functions.append(None)
                    continue
                fn = {"name": text(u32(data, nat)), "id": u32(data, nat + 4), "call_kind": u32(data, nat + 8),
                      "return_type": u32(data, nat + 12), "external_name": text(u32(data, nat + 16))}
                fn["arg_types"] = listed(nat + 20, "function %d" % n)
                functions.append(fn)
            files.append({"name": fname, "final": final, "init": init, "kind": kind, "functions": functions})
        packages.append({"index": i, "name": name, "second": second, "third": third, "files": files})
    return packages


def decode_shdr(data, offset, size):
    """Shaders: name, kind, the eight source texts, the attribute names and,
    for an extended entry, its version and blobs (offset, size) inside the chunk."""
    count = u32(data, offset)
    if 4 + 4 * count > size:
        raise PackageError("SHDR: %d entries do not fit the chunk" % count)
    shaders = []
    for i in range(count):
        at = u32(data, offset + 4 + 4 * i)
        if at == 0:
            continue
        if at + 44 > len(data):
            raise PackageError("SHDR: shader entry %d at %d lies outside the package" % (i, at))
        words = struct.unpack_from("<11I", data, at)
        n = words[10]
        if n > size // 4 or at + 44 + 4 * n > len(data):
            raise PackageError("SHDR: shader entry %d has %d attributes, more than the chunk holds" % (i, n))
        attrs = [text_at(data, u32(data, at + 44 + 4 * k)) for k in range(n)]
        entry = {"index": len(shaders), "name": text_at(data, words[0]), "kind": words[1] & 0x7FFFFFFF,
                 "sources": [text_at(data, w) for w in words[2:10]], "attributes": attrs, "version": None,
                 "blobs": []}
        pos = at + 44 + 4 * n
        if words[1] & 0x80000000:
            if pos + 4 > len(data):
                raise PackageError("SHDR: the blob list of shader entry %d lies outside the package" % i)
            version = u32(data, pos)
            entry["version"] = version
            pairs = 4 if version >= 1 else 0
            pairs += 2 if version >= 2 else 0
            if pos + 4 + 8 * pairs > len(data):
                raise PackageError("SHDR: the blob list of shader entry %d lies outside the package" % i)
            for b in range(pairs):
                blob_at, blob_size = struct.unpack_from("<2I", data, pos + 4 + 8 * b)
                if b >= 4:
                    blob_size = None
                end = blob_at + (blob_size if blob_size is not None else 1)
                if blob_at != 0 and (blob_at < offset or end > offset + size):
                    raise PackageError("SHDR: a blob of shader entry %d lies outside the chunk" % i)
                entry["blobs"].append((blob_at, blob_size))
        shaders.append(entry)
    return shaders


def main(argv):
    lines = "--lines" in argv
    files = [a for a in argv[1:] if not a.startswith("--")]
    if len(files) != 1:
        sys.stderr.write(__doc__)
        return 2
    with open(files[0], "rb") as f:
        data = f.read()
    try:
        form_size, chunks = walk(data)
        gen8 = None
        objects = None
        rooms = None
        sprites = None
        fonts = None
        backgrounds = None
        sounds = None
        wavs = None
        groups = None
        timelines = None
        paths = None
        shaders = None
        extensions = None
        for tag, pos, size in chunks:
            if tag in ("GEN8", "GEN7", "GENL") and size > 0:
                gen8 = decode_gen8(data, pos + 8, size)
            elif tag == "SPRT" and size > 0:
                sprites = decode_sprt(data, pos + 8, size)
            elif tag == "FONT" and size > 0:
                fonts = decode_font(data, pos + 8, size)
            elif tag == "BGND" and size > 0:
                backgrounds = decode_bgnd(data, pos + 8, size)
            elif tag == "SOND" and size > 0:
                sounds = decode_sond(data, pos + 8, size)
            elif tag == "AUDO" and size > 0:
                wavs = decode_audo(data, pos + 8, size)
            elif tag == "AGRP" and size > 0:
                groups = decode_agrp(data, pos + 8, size)
            elif tag == "TMLN" and size > 0:
                timelines = decode_tmln(data, pos + 8, size)
            elif tag == "PATH" and size > 0:
                paths = decode_path(data, pos + 8, size)
            elif tag == "SHDR" and size > 0:
                shaders = decode_shdr(data, pos + 8, size)
            elif tag == "EXTN" and size > 0:
                extensions = decode_extn(data, pos + 8, size)
            elif tag == "OBJT" and size > 0:
                version = gen8["bytecode_version"] if gen8 else 0
                objects = decode_objt(data, pos + 8, size, version)
            elif tag == "ROOM" and size > 0:
                version = gen8["bytecode_version"] if gen8 else 0
                rooms = decode_room(data, pos + 8, size, version)
    except PackageError as e:
        sys.stderr.write("pkgreader: %s\n" % e)
        return 1

    if lines:
        print("form %d" % form_size)
        for i, (tag, pos, size) in enumerate(chunks):
            print("chunk %d %s %d %d" % (i, tag, pos, size))
        if gen8:
            for key, value in gen8.items():
                if isinstance(value, list):
                    value = " ".join(str(x) for x in value)
                print("gen8 %s %s" % (key, value))
        for s in sprites or []:
            if s is None:
                continue
            for key in ("name", "width", "height", "bbox", "transparent", "smooth", "preload", "bbox_mode",
                        "precise", "origin", "frame_count", "kind", "skeleton"):
                if key not in s:
                    continue
                value = s[key]
                if isinstance(value, list):
                    value = " ".join(str(x) for x in value)
                print("sprt %d %s %s" % (s["index"], key, value))
            for k, frame in enumerate(s["frames"]):
                print("sprt %d frame %d %d" % (s["index"], k, frame))
            for k, mask in enumerate(s["masks"]):
                print("sprt %d mask %d %s" % (s["index"], k, mask))
        if fonts:
            for f in fonts[0]:
                if f is None:
                    continue
                for key in ("name", "face", "size", "bold", "italic", "first", "charset", "antialias_word", "last",
                            "entry", "scale"):
                    value = f[key]
                    if isinstance(value, list):
                        value = " ".join(repr(x) for x in value)
                    print("font %d %s %s" % (f["index"], key, value))
                for ch, x, y, w, h, shift, off, pairs in f["glyphs"]:
                    print("font %d glyph %d %d %d %d %d %d %d %d" % (f["index"], ch, x, y, w, h, shift, off, len(pairs)))
            print("font table %s" % " ".join(str(c) for c in fonts[1]))
        for b in backgrounds or []:
            if b is None:
                continue
            for key in ("name", "transparent", "smooth", "preload", "entry", "width", "height"):
                print("bgnd %d %s %s" % (b["index"], key, b[key]))
        for snd in sounds or []:
            if snd is None:
                continue
            for key in ("name", "kind", "extension", "file", "effects", "volume", "pan", "group", "audo"):
                value = snd[key]
                print("sond %d %s %s" % (snd["index"], key, repr(value) if isinstance(value, float) else value))
        for e in wavs or []:
            if e is not None:
                print("audo %d %d %s" % (e["index"], e["size"], e["magic"]))
        for k, name in enumerate(groups or []):
            print("agrp %d %s" % (k, name))
        for t in timelines or []:
            if t is None:
                continue
            print("tmln %d name %s" % (t["index"], t["name"]))
            for time, _, code in t["moments"]:
                print("tmln %d moment %d %s" % (t["index"], time, "none" if code is None else code))
        for p in paths or []:
            if p is None:
                continue
            for key in ("name", "kind", "closed", "precision"):
                print("path %d %s %s" % (p["index"], key, p[key]))
            for k, (x, y, speed) in enumerate(p["points"]):
                print("path %d point %d %r %r %r" % (p["index"], k, x, y, speed))
        for p in extensions or []:
            if p is None:
                continue
            i = p["index"]
            print("extn %d name %s" % (i, p["name"]))
            print("extn %d second %s" % (i, p["second"]))
            print("extn %d third %s" % (i, p["third"]))
            for f, file in enumerate(p["files"]):
                if file is None:
                    print("extn %d file %d none" % (i, f))
                    continue
                for key in ("name", "final", "init", "kind"):
                    print("extn %d file %d %s %s" % (i, f, key, file[key]))
                for n, fn in enumerate(file["functions"]):
                    if fn is None:
                        print("extn %d file %d function %d none" % (i, f, n))
                        continue
                    for key in ("name", "id", "call_kind", "return_type", "external_name"):
                        print("extn %d file %d function %d %s %s" % (i, f, n, key, fn[key]))
                    print("extn %d file %d function %d arg_types %s" % (i, f, n, " ".join(str(t) for t in fn["arg_types"])))
        for sh in shaders or []:
            print("shdr %d name %s" % (sh["index"], sh["name"]))
            print("shdr %d kind %d" % (sh["index"], sh["kind"]))
            for k, text in enumerate(sh["sources"]):
                print("shdr %d source %d %s" % (sh["index"], k, "none" if text is None else len(text)))
            print("shdr %d attributes %s" % (sh["index"], " ".join(a or "none" for a in sh["attributes"])))
            if sh["version"] is not None:
                print("shdr %d version %d" % (sh["index"], sh["version"]))
                for k, (blob_at, blob_size) in enumerate(sh["blobs"]):
                    shown = "none" if blob_at == 0 else ("present" if blob_size is None else blob_size)
                    print("shdr %d blob %d %s" % (sh["index"], k, shown))
        for o in objects or []:
            if o is None:
                continue
            for key, value in o.items():
                if key in ("index", "events"):
                    continue
                print("objt %d %s %s" % (o["index"], key, value))
            for t, number, code in o["events"]:
                print("objt %d event %d %d %s" % (o["index"], t, number, "none" if code is None else code))
        for r in rooms or []:
            if r is not None:
                for key, value in r["facts"]:
                    print("room %d %s %s" % (r["index"], key, value))
        return 0

    print("FORM: %d bytes after the header, %d chunks" % (form_size, len(chunks)))
    for tag, pos, size in chunks:
        print("  %s  at %8d  %8d bytes" % (tag, pos, size))
    if gen8:
        print("General settings:")
        for key, value in gen8.items():
            print("  %-18s %s" % (key, value))
    for s in sprites or []:
        if s is not None:
            print("Sprite %d: %s %dx%d, %d frames, %d masks" % (s["index"], s["name"], s["width"], s["height"],
                                                               len(s["frames"]), len(s["masks"])))
    for b in backgrounds or []:
        if b is not None:
            print("Background %d: %s %dx%d" % (b["index"], b["name"], b["width"], b["height"]))
    for snd in sounds or []:
        if snd is not None:
            print("Sound %d: %s (%s, kind %d, volume %r)" % (snd["index"], snd["name"], snd["file"], snd["kind"],
                                                           snd["volume"]))
    for t in timelines or []:
        if t is not None:
            print("Timeline %d: %s, moments %s" % (t["index"], t["name"], [m[0] for m in t["moments"]]))
    for p in paths or []:
        if p is not None:
            print("Path %d: %s kind %d closed %d precision %d, %d points" % (
                p["index"], p["name"], p["kind"], p["closed"], p["precision"], len(p["points"])))
    for sh in shaders or []:
        print("Shader %d: %s kind %d, attributes %s" % (sh["index"], sh["name"], sh["kind"], sh["attributes"]))
    for p in extensions or []:
        if p is not None:
            print("Extension package %d: %s" % (p["index"], p))
    for o in objects or []:
        if o is not None:
            print("Object %d: %s" % (o["index"], o))
    for r in rooms or []:
        if r is not None:
            print("Room %d: %s" % (r["index"], r["facts"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
