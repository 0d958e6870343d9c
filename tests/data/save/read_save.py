#!/usr/bin/env python3
"""Independent reader of game save files, written from the save format
alone (struct only). Decodes a save field by field, from the 851 tag to the
last virtual-key slot, and prints one line per fact; fails when a value does
not fit or bytes are left over.

Usage: read_save.py SAVE [--align N] [--instance-variables]
  --align N             values start at multiples of N (a buffer's alignment)
  --instance-variables  instance records end with their variable slots (the
                        game numbers instance variables)
"""
import struct
import sys


class Reader:
    def __init__(self, data, align):
        self.data = data
        self.pos = 0
        self.align = align

    def _aligned(self, size):
        if self.align > 1:
            self.pos = (self.pos + self.align - 1) // self.align * self.align
        if self.pos + size > len(self.data):
            raise ValueError("value at %d runs past the end (%d bytes)" % (self.pos, len(self.data)))

    def _get(self, fmt):
        size = struct.calcsize(fmt)
        self._aligned(size)
        (v,) = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return v

    def s16(self):
        return self._get("<h")

    def s32(self):
        return self._get("<i")

    def u32(self):
        return self._get("<I")

    def f32(self):
        return self._get("<f")

    def f64(self):
        return self._get("<d")

    def flag(self):
        return 1 if self.s32() != 0 else 0

    def string(self):
        self._aligned(1)
        end = self.data.index(b"\0", self.pos)
        raw = self.data[self.pos:end]
        self.pos = end + 1
        if raw == b"\x04":
            return None
        return raw.decode("utf-8", "replace")


def text(t):
    return "<absent>" if t is None else repr(t)


def real(v):
    # Shortest text that reads back as the same value.
    return repr(float(v))


def f32(v):
    return repr(struct.unpack("<f", struct.pack("<f", v))[0])


def value(r, depth=0):
    kind = r.s32()
    k = kind & 0xFFFFFF
    if k == 0:
        return "real " + real(r.f64())
    if k == 1:
        return "string " + text(r.string())
    if k == 2:
        rows = r.s32()
        parts = []
        for _ in range(rows):
            n = r.s32()
            parts.append("[" + ", ".join(value(r, depth + 1) for _ in range(n)) + "]")
        return "array %d %s" % (rows, " ".join(parts))
    # Integers and booleans carry their payload when bit 24 of the kind word
    # says so; without it (the older form) the kind word stands alone.
    if k in (7, 10, 13) and kind & 0x01000000:
        if k == 7:
            return "int32 %d" % r.s32()
        if k == 10:
            low = r.u32()
            high = r.u32()
            return "int64 %d" % struct.unpack("<q", struct.pack("<II", low, high))[0]
        return "bool " + real(r.f64())
    return "kind %d" % kind


def instance(r, out, prefix, slots):
    fields = [("id", r.s32), ("deactivated", r.flag), ("object", r.s32), ("sprite", r.s32)]
    fields += [(n, r.f32) for n in ("image_index", "image_speed", "image_xscale", "image_yscale",
                                    "image_angle", "image_alpha")]
    fields += [("image_blend", r.u32), ("mask", r.s32), ("depth", r.f32), ("precise", r.flag)]
    fields += [(n, r.f32) for n in ("x", "y", "xstart", "ystart", "xprevious", "yprevious", "direction",
                                    "speed", "friction", "gravity_direction", "gravity", "hspeed", "vspeed")]
    fields += [(n, r.s32) for n in ("bbox_left", "bbox_right", "bbox_top", "bbox_bottom")]
    fields += [(n, r.flag) for n in ("visible", "solid", "persistent")]
    values = {}
    for name, read in fields:
        values[name] = read()
    alarms = [r.s32() for _ in range(12)]
    rest = [("destroyed", r.flag), ("path_index", r.s32)]
    rest += [(n, r.f32) for n in ("path_position", "path_positionprevious", "path_speed", "path_scale",
                                  "path_orientation")]
    rest += [("path_endaction", r.s32), ("path_xstart", r.f32), ("path_ystart", r.f32), ("timeline", r.s32)]
    rest += [(n, r.f32) for n in ("timeline_prevposition", "timeline_position", "timeline_speed")]
    rest += [(n, r.flag) for n in ("timeline_running", "timeline_loop", "outside_room")]
    for name, read in rest:
        values[name] = read()
    iid = values["id"]
    out.append("%s %d object %d deactivated %d" % (prefix, iid, values["object"], values["deactivated"]))
    out.append("instance %d position %s %s depth %s" % (iid, f32(values["x"]), f32(values["y"]), f32(values["depth"])))
    out.append("instance %d motion %s %s %s %s" % (iid, f32(values["hspeed"]), f32(values["vspeed"]),
                                                   f32(values["speed"]), f32(values["direction"])))
    out.append("instance %d image_blend %d timeline %d running %d outside %d endaction %d" % (
        iid, values["image_blend"], values["timeline"], values["timeline_running"], values["outside_room"],
        values["path_endaction"]))
    out.append("instance %d alarms %s" % (iid, " ".join(str(a) for a in alarms)))
    count = r.s32()
    for _ in range(count):
        name = r.string()
        out.append("instance %d property %s %s" % (iid, text(name), value(r)))
    if slots:
        n = r.s32()
        out.append("instance %d slots %d" % (iid, n))
        for i in range(n):
            out.append("instance %d slot %d %s" % (iid, i, value(r)))


def room(r, out, index, slots):
    caption = r.string()
    width, height, speed, persistent = r.s32(), r.s32(), r.s32(), r.flag()
    colour, show = r.u32(), r.flag()
    code = r.string()
    out.append("room %d caption %s size %d %d speed %d persistent %d colour %d show %d code %s" % (
        index, text(caption), width, height, speed, persistent, colour, show, text(code)))
    for b in range(8):
        visible, fore, bg = r.flag(), r.flag(), r.s32()
        x, y = r.f32(), r.f32()
        th, tv = r.flag(), r.flag()
        hs, vs, xs, ys = r.f32(), r.f32(), r.f32(), r.f32()
        blend, alpha = r.s32(), r.f32()
        if visible or bg != -1:
            out.append("room %d background %d visible %d index %d at %s %s" % (index, b, visible, bg, f32(x), f32(y)))
    out.append("room %d views %d" % (index, r.flag()))
    for v in range(8):
        enabled = r.flag()
        vx, vy, vw, vh = r.s32(), r.s32(), r.s32(), r.s32()
        px, py, pw, ph = r.s32(), r.s32(), r.s32(), r.s32()
        angle = r.f32()
        hb, vb, hs, vs, obj, surface = r.s32(), r.s32(), r.s32(), r.s32(), r.s32(), r.s32()
        if enabled:
            out.append("room %d view %d at %d %d size %d %d port %d %d %d %d object %d" % (
                index, v, vx, vy, vw, vh, px, py, pw, ph, obj))
    tiles = r.s32()
    out.append("room %d tiles %d" % (index, tiles))
    for _ in range(tiles):
        x, y = r.f32(), r.f32()
        bg, left, top, w, h = r.s32(), r.s32(), r.s32(), r.s32(), r.s32()
        depth, tid = r.f32(), r.s32()
        xs, ys, blend, alpha, visible = r.f32(), r.f32(), r.s32(), r.f32(), r.flag()
        out.append("room %d tile %d at %s %s depth %s background %d" % (index, tid, f32(x), f32(y), f32(depth), bg))
    for listname in ("active", "deactivated"):
        n = r.s32()
        out.append("room %d %s %d" % (index, listname, n))
        for _ in range(n):
            instance(r, out, "room %d %s" % (index, listname), slots)


def read(data, align=1, slots=False):
    r = Reader(data, align)
    out = []
    tag = r.s32()
    if tag != 851:
        raise ValueError("first value %d is not 851" % tag)
    out.append("tag 851")
    names = ["game_id", "room", "new_room", "transition", "score", "show_score", "caption_set"]
    run = [r.s32(), r.s32(), r.s32(), r.s32(), r.s32(), r.flag(), r.flag()]
    for n, v in zip(names, run):
        out.append("run %s %d" % (n, v))
    out.append("run caption_score %s" % text(r.string()))
    out.append("run lives %d" % r.s32())
    out.append("run show_lives %d" % r.flag())
    out.append("run caption_lives %s" % text(r.string()))
    out.append("run health %s" % real(r.f64()))
    out.append("run show_health %d" % r.flag())
    out.append("run caption_health %s" % text(r.string()))
    out.append("run cursor %d" % r.s32())
    out.append("run steps %d" % r.s32())
    out.append("run draw %d" % r.flag())

    globals_count = r.s32()
    out.append("globals %d" % globals_count)
    for i in range(globals_count):
        out.append("global %d %s" % (i, value(r)))
    flags = r.s32()
    set_flags = [i for i in range(flags) if r.s32() != 0]
    out.append("global_flags %d set %s" % (flags, " ".join(str(i) for i in set_flags)))

    slots_count = r.s32()
    last_instance, last_tile = r.s32(), r.s32()
    out.append("rooms %d last_instance %d last_tile %d" % (slots_count, last_instance, last_tile))
    for i in range(slots_count):
        held = r.s32()
        out.append("slot %d held %d" % (i, 1 if held else 0))
        if held:
            room(r, out, i, slots)

    tag = r.s32()
    if tag != 851:
        raise ValueError("virtual keys start with %d, not 851" % tag)
    keys = r.s32()
    out.append("keys %d" % keys)
    for _ in range(keys):
        flags, slot = r.s16(), r.s16()
        x, y, right, bottom, w, h, u, v, key, button = [r.s32() for _ in range(10)]
        if flags:
            out.append("key %d flags %d rect %d %d %d %d size %d %d key %d button %d" % (
                slot, flags, x, y, right, bottom, w, h, key, button))
    if r.pos != len(data):
        raise ValueError("%d bytes left after the last slot" % (len(data) - r.pos))
    out.append("end %d" % r.pos)
    return out


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    align = 1
    slots = "--instance-variables" in args
    if "--align" in args:
        align = int(args[args.index("--align") + 1])
    with open(args[0], "rb") as f:
        data = f.read()
    for line in read(data, align, slots):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
