#!/usr/bin/env python3
"""Writes store_tables.txt: a model (struct, single precision) of the
particle store's bookkeeping, written from its rules, for the runner's tests.

Rules: particles are dense in creation order; deleting one marks it a zombie
(bit 1 << 1; an index out of range does nothing); zombies leave at the start
of the next particle step, the others keeping their order; a group is a
contiguous range, and a group left empty goes with its slot. Groups take the
first empty slot; a full table of c slots grows to (3c + 3) / 2. Deleting a
group marks its particles and empties its slot at once. Joining from into to
puts every other particle first, then to's range, then from's, each in its
order; the group flags are OR'd and from's slot empties; a join of a slot
with itself or with an empty slot does nothing.

Writers (flags bits 1 flags u32, 2 position f32 x 2, 4 velocity f32 x 2,
8 colour u32 as a << 24 | r << 16 | g << 8 | b, 16 category s32), in pixels,
from the buffer's position, which stays. Draws: six 24-byte vertices per drawn
particle (x, y, z f32, colour u32, u, v f32), a particle drawn when its flags
are 0 or meet the type mask and its category is the one asked (0: any); the
quad is the frame's crop about the sprite's origin; the extended draw scales
the corner offsets, turns them by the angle unless it is under 0.001 rad, and
takes one colour.

A step here is free flight (v fixed, x += v / 60): the scenes have no
gravity and keep their particles out of each other's reach or at rest.

Scripts (every case runs in a physics room of scale 1/32, particle radius
16 px, no gravity, the test sprite: two frames on a 64 x 32 page, origin
(3, 2), frame 0 at (0, 0) 8 x 6, frame 1 at (16, 8) 5 x 4 drawn at offset
(1, 1) of an 8 x 6 frame):
  case NAME
  create FLAGS X Y VX VY COLOUR ALPHA CATEGORY     -> made INDEX
  group FLAGS GROUPFLAGS X Y COLOUR ALPHA CATEGORY HW HH  (a box) -> made SLOT
  delete I | delete_group SLOT | join TO FROM | step
  check -> particles N, then "categories ..." "flags ..." and
           slots S, then "slot K FIRST COUNT GROUPFLAGS" or "slot K -"
  data FLAGS | data_particle I FLAGS | data_group SLOT FLAGS -> bytes HEX (or -)
  draw TYPEMASK CATEGORY SUBIMG
  draw_ext TYPEMASK CATEGORY SUBIMG XSCALE YSCALE ANGLE COLOUR ALPHA
       -> vertices N, then N lines of six words in hex
  end
Usage: make_store_tables.py > store_tables.txt
"""
import math
import struct

from make_particle_tables import PI, SCALE, f, fill

ZOMBIE = 2
INV = f(1.0 / SCALE)

# The test sprite: (x, y, w, h, xOffset, yOffset, cropWidth, cropHeight).
FRAMES = [(0, 0, 8, 6, 0, 0, 8, 6), (16, 8, 5, 4, 1, 1, 5, 4)]
ORIGIN = (3, 2)
PAGE = (64, 32)


def u32(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def alpha_byte(alpha):
    v = alpha * 255.0
    if not v > 0:
        return 0
    if v >= 255:
        return 255
    return int(v)


class Group:
    def __init__(self, gflags):
        self.gflags = gflags
        self.first = self.count = 0
        self.slot = -1


class Store:
    def __init__(self):
        self.parts = []     # [flags, x, y, vx, vy, (r, g, b, a), category, group]
        self.groups = []    # creation order
        self.slots = []

    def take_slot(self, g):
        for i, s in enumerate(self.slots):
            if s is None:
                self.slots[i] = g
                return i
        c = len(self.slots)
        self.slots += [None] * ((3 * c + 3) // 2 - c)
        self.slots[c] = g
        return c

    def create(self, flags, x, y, vx, vy, colour, alpha, category):
        c = int(colour) & 0xFFFFFFFF
        rgba = (c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, alpha_byte(alpha))
        self.parts.append([int(flags), f(f(x) * SCALE), f(f(y) * SCALE), f(f(vx) * SCALE), f(f(vy) * SCALE), rgba,
                           int(category), None])
        return len(self.parts) - 1

    def group(self, flags, gflags, x, y, colour, alpha, category, hw, hh):
        lattice, _, _ = fill(16, x, y, 0, 0, 0, 0, "box", [hw, hh])
        g = Group(int(gflags))
        g.first = len(self.parts)
        for px, py, vx, vy in lattice:
            i = self.create(flags, 0, 0, 0, 0, colour, alpha, category)
            self.parts[i][1:5] = [px, py, vx, vy]
            self.parts[i][7] = g
        g.count = len(self.parts) - g.first
        self.groups.append(g)
        g.slot = self.take_slot(g)
        return g.slot

    def ranges(self):
        for g in self.groups:
            g.first, g.count = len(self.parts), 0
        for i, p in enumerate(self.parts):
            g = p[7]
            if g is None:
                continue
            if g.count == 0:
                g.first = i
            g.count += 1

    def delete_group_record(self, g):
        if 0 <= g.slot < len(self.slots) and self.slots[g.slot] is g:
            self.slots[g.slot] = None
        for p in self.parts:
            if p[7] is g:
                p[7] = None
        self.groups.remove(g)

    def slot(self, k):
        return self.slots[k] if 0 <= k < len(self.slots) else None

    def delete(self, i):
        if 0 <= i < len(self.parts):
            self.parts[i][0] |= ZOMBIE

    def delete_group(self, k):
        g = self.slot(k)
        if g is None:
            return
        for i in range(g.first, g.first + g.count):
            self.parts[i][0] |= ZOMBIE
        self.slots[k] = None
        g.slot = -1

    def join(self, to, frm):
        a, b = self.slot(to), self.slot(frm)
        if a is None or b is None or a is b:
            return
        others = [p for p in self.parts if p[7] is not a and p[7] is not b]
        mine = self.parts[a.first:a.first + a.count]
        theirs = self.parts[b.first:b.first + b.count]
        for p in theirs:
            p[7] = a
        a.gflags |= b.gflags
        self.delete_group_record(b)
        self.parts = others + mine + theirs
        self.ranges()

    def step(self):
        self.parts = [p for p in self.parts if not p[0] & ZOMBIE]
        self.ranges()
        for g in list(self.groups):
            if g.count == 0:
                self.delete_group_record(g)
        # No gravity, and the scenes keep particles apart or at rest in
        # their lattices: nothing but free flight.
        h = f(1.0 / 60.0)
        for p in self.parts:
            if p[0] & WALL:
                p[3] = p[4] = 0.0
            p[1], p[2] = f(p[1] + f(h * p[3])), f(p[2] + f(h * p[4]))

    def data(self, flags, first, end):
        out = b""
        if first < 0 or first >= len(self.parts) or end < first or end > len(self.parts):
            return out
        for p in self.parts[first:end]:
            if flags & 1:
                out += struct.pack("<I", p[0])
            if flags & 2:
                out += struct.pack("<ff", f(p[1] * INV), f(p[2] * INV))
            if flags & 4:
                out += struct.pack("<ff", f(p[3] * INV), f(p[4] * INV))
            if flags & 8:
                r, g, b, a = p[5]
                out += struct.pack("<I", a << 24 | r << 16 | g << 8 | b)
            if flags & 16:
                out += struct.pack("<i", p[6])
        return out

    def drawn(self, typemask, category):
        tm = typemask & 0xFFFFFFFF
        return [p for p in self.parts if (p[0] == 0 or p[0] & tm) and (category == 0 or p[6] == category)]

    def quads(self, parts, subimg, corners, colour_of):
        x, y, w, h, xo, yo, cw, ch = FRAMES[subimg % len(FRAMES)]
        u0, v0 = f(f(x) * f(1.0 / PAGE[0])), f(f(y) * f(1.0 / PAGE[1]))
        u1, v1 = f(f(x + w) * f(1.0 / PAGE[0])), f(f(y + h) * f(1.0 / PAGE[1]))
        q = (float(xo - ORIGIN[0]), float(yo - ORIGIN[1]), float(cw or 1), float(ch or 1))
        out = []
        for p in parts:
            px, py = f(p[1] * INV), f(p[2] * INV)
            cx, cy = corners(q, px, py)
            c = colour_of(p)
            corner = [(cx[0], cy[0], u0, v0), (cx[1], cy[1], u1, v0), (cx[2], cy[2], u1, v1), (cx[3], cy[3], u0, v1)]
            for k in (0, 1, 2, 2, 3, 0):
                vx, vy, u, v = corner[k]
                out.append((u32(vx), u32(vy), 0, c, u32(u), u32(v)))
        return out

    def draw(self, typemask, category, subimg):
        def corners(q, px, py):
            left, top = f(px + q[0]), f(py + q[1])
            right, bottom = f(left + q[2]), f(top + q[3])
            return (left, right, right, left), (top, top, bottom, bottom)

        def colour_of(p):
            r, g, b, a = p[5]
            return a << 24 | r << 16 | g << 8 | b

        return self.quads(self.drawn(typemask, category), subimg, corners, colour_of)

    def draw_ext(self, typemask, category, subimg, xs, ys, angle, colour, alpha):
        xs, ys = f(xs), f(ys)
        c = int(colour) & 0xFFFFFFFF
        argb = alpha_byte(alpha) << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF)
        theta = f(f(angle) * PI / 180.0)
        turned = not abs(theta) < f(0.001)
        cs, sn = f(math.cos(theta)), f(math.sin(theta))

        def corners(q, px, py):
            left = f(q[0] * xs)
            right = f(left + f(q[2] * xs))
            top = f(q[1] * ys)
            bottom = f(top + f(q[3] * ys))
            dx, dy = (left, right, right, left), (top, top, bottom, bottom)
            if not turned:
                return [f(px + d) for d in dx], [f(py + d) for d in dy]
            return ([f(f(px + f(dx[k] * cs)) + f(dy[k] * sn)) for k in range(4)],
                    [f(f(py - f(dx[k] * sn)) + f(dy[k] * cs)) for k in range(4)])

        return self.quads(self.drawn(typemask, category), subimg, corners, lambda p: argb)


WALL, VISCOUS, SOLID, RIGID = 4, 32, 1, 2
CASES = {
    "zombies": [
        *[("create", 0, 64 * i, 0, 0, 0, 0xFFFFFF, 1, i + 1) for i in range(6)],
        ("group", 0, 0, 100, 200, 0xFFFFFF, 1, 10, 24, 1),
        ("group", 0, 0, 300, 200, 0xFFFFFF, 1, 20, 24, 1),
        ("delete", 1), ("delete", -1), ("delete", 12), ("delete", 7), ("delete", 4),
        ("check",), ("step",), ("check",),
        ("delete_group", 1), ("check",), ("step",), ("check",),
        ("delete", 6), ("delete", 5), ("delete", 7), ("step",), ("check",),
    ],
    "joins": [
        ("group", 0, SOLID, 0, 0, 0xFFFFFF, 1, 1, 24, 1),
        ("create", 0, 0, 300, 0, 0, 0xFFFFFF, 1, 9),
        ("group", 0, 0, 100, 0, 0xFFFFFF, 1, 2, 24, 24),
        ("group", 0, RIGID, 200, 0, 0xFFFFFF, 1, 3, 24, 1),
        ("create", 0, 100, 300, 0, 0, 0xFFFFFF, 1, 8),
        ("group", 0, 0, 300, 0, 0xFFFFFF, 1, 4, 1, 24),
        ("join", 2, 0), ("check",),
        ("join", 3, 1), ("check",),
        ("join", 3, 3), ("join", 1, 3), ("join", 0, 2), ("check",),
        ("group", 0, 0, 400, 0, 0xFFFFFF, 1, 5, 1, 1), ("check",),
        ("step",), ("check",),
    ],
    "slots": [
        *[("group", 0, 0, 32 * g, 0, 0xFFFFFF, 1, g + 1, 1, 1) for g in range(11)],
        ("check",),
        ("delete_group", 1), ("delete_group", 4), ("check",), ("step",), ("check",),
        ("group", 0, 0, 0, 500, 0xFFFFFF, 1, 50, 1, 1), ("group", 0, 0, 32, 500, 0xFFFFFF, 1, 51, 1, 1),
        ("group", 0, 0, 64, 500, 0xFFFFFF, 1, 52, 1, 1), ("check",),
        *[("group", 0, 0, 32 * g, 800, 0xFFFFFF, 1, 60 + g, 1, 1) for g in range(5)],
        ("check",),
    ],
    "writers": [
        ("create", 5, 32, 64, 16, -8, 0x0000FF, 0.5, 7),
        ("create", 0, 96, 128, 0, 0, 0x123456, 1.0, -2),
        ("create", 0x100, -32, 0, 3.5, 0, 0xFF00FF, 0.0, 0),
        ("group", VISCOUS, 0, 200, 100, 0x00FF80, 0.75, 3, 24, 1),
        ("data", 2), ("data", 31), ("data", 0), ("data", 12), ("data", 17),
        ("data_particle", 1, 31), ("data_particle", 3, 6), ("data_particle", 6, 31), ("data_particle", -1, 31),
        ("data_group", 0, 31), ("data_group", 0, 2), ("data_group", 1, 31),
        ("delete", 0), ("step",), ("data", 31),
    ],
    "draws": [
        ("create", 0, 32, 64, 0, 0, 0x0000FF, 0.5, 1),
        ("create", WALL, 96, 32, 0, 0, 0x00FF00, 1.0, 2),
        ("create", VISCOUS, 160, 0, 0, 0, 0xFF0000, 1.0, 1),
        ("create", WALL | VISCOUS, -40, 7, 0, 0, 0x808080, 0.25, 3),
        ("draw", 0, 0, 0), ("draw", WALL, 0, 0), ("draw", WALL | VISCOUS, 1, 0), ("draw", VISCOUS, 2, 0),
        ("draw", -1, 0, 3), ("draw", -1, 3, 1),
        ("draw_ext", 0, 0, 0, 2.0, 0.5, 0.0001, 0x336699, 0.5),
        ("draw_ext", -1, 0, 0, 1.5, 1.0, 90.0, 0xFFFFFF, 1.0),
        ("draw_ext", WALL, 0, 1, 1.0, 2.0, -30.0, 0x0000FF, 0.25),
        ("draw_ext", -1, 3, 0, -1.0, 1.0, 45.0, 0x00FF00, 2.0),
    ],
}


def run(name, ops, out):
    s = Store()
    out.append("case " + name)
    for op in ops:
        kind, args = op[0], op[1:]
        out.append(" ".join(str(a) for a in op))
        if kind == "create":
            out.append("made %d" % s.create(*args))
        elif kind == "group":
            out.append("made %d" % s.group(*args))
        elif kind == "delete":
            s.delete(*args)
        elif kind == "delete_group":
            s.delete_group(*args)
        elif kind == "join":
            s.join(*args)
        elif kind == "step":
            s.step()
        elif kind == "check":
            out.append("particles %d" % len(s.parts))
            out.append("categories " + " ".join(str(p[6]) for p in s.parts))
            out.append("flags " + " ".join(str(p[0]) for p in s.parts))
            out.append("slots %d" % len(s.slots))
            for k, g in enumerate(s.slots):
                out.append("slot %d -" % k if g is None else "slot %d %d %d %d" % (k, g.first, g.count, g.gflags))
        elif kind in ("data", "data_particle", "data_group"):
            if kind == "data":
                b = s.data(args[0], 0, len(s.parts))
            elif kind == "data_particle":
                b = s.data(args[1], args[0], args[0] + 1)
            else:
                g = s.slot(args[0])
                b = s.data(args[1], g.first, g.first + g.count) if g else b""
            out.append("bytes " + (b.hex() if b else "-"))
        elif kind in ("draw", "draw_ext"):
            vs = s.draw(*args) if kind == "draw" else s.draw_ext(*args)
            out.append("vertices %d" % len(vs))
            for v in vs:
                out.append(" ".join("%08x" % w for w in v))
    out.append("end")


def main():
    out = ["# made by make_store_tables.py; scale 0.03125, radius 16 px"]
    for name, ops in CASES.items():
        run(name, ops, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
