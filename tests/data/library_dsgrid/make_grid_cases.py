#!/usr/bin/env python3
"""Writes grid_cases.txt: random grids, one grid operation each, and what the
grid or the result must be afterwards, from a plain Python model.

A line is `OP | ARGS | GRID | SOURCE | WANT`:
  GRID    "W H" then the cells column by column (x outer, y inner)
  SOURCE  "-" (none), "self" (the grid itself) or a grid as above
  WANT    "grid" and the cells afterwards, or "value" and the result
  values  rHHHHHHHHHHHHHHHH (a real by its IEEE bits), sHEX (a string), u (undefined)
Rectangles are visited x outer, y inner; a disk is the cells of its clamped
box with (x-cx)^2 + (y-cy)^2 <= r^2.
Run: python3 make_grid_cases.py > grid_cases.txt
"""
import math
import random
import struct

R = random.Random(3805)


def tok(v):
    if v is None:
        return "u"
    if v[0] == "r":
        return "r%016X" % struct.unpack("<Q", struct.pack("<d", v[1]))[0]
    return "s" + v[1].hex().upper()


def rand_cell():
    if R.random() < 0.7:
        return ("r", R.choice([float(R.randint(-3, 9)), R.randint(-6, 18) / 2.0]))
    return ("s", R.choice([b"a", b"b", b"zz", b"", b"ab"]))


class Grid:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.c = {(x, y): rand_cell() for x in range(w) for y in range(h)}

    def text(self):
        return "%d %d %s" % (self.w, self.h, " ".join(tok(self.c[(x, y)]) for x in range(self.w) for y in range(self.h)))


def apply(op, cell, v):
    if op == 1:
        return v
    if op == 2:
        if cell[0] == "r" and v[0] == "r":
            return ("r", cell[1] + v[1])
        if cell[0] == "s" and v[0] == "s":
            return ("s", (cell[1] + v[1])[:1023])
        return v
    if cell[0] == "r" and v[0] == "r":
        return ("r", cell[1] * v[1])
    return cell


def rect(g, x1, y1, x2, y2):
    for x in range(max(0, min(x1, x2)), min(g.w - 1, max(x1, x2)) + 1):
        for y in range(max(0, min(y1, y2)), min(g.h - 1, max(y1, y2)) + 1):
            yield x, y


def disk(g, cx, cy, r):
    x0, x1 = max(0, math.floor(cx - r)), min(g.w - 1, math.ceil(cx + r))
    y0, y1 = max(0, math.floor(cy - r)), min(g.h - 1, math.ceil(cy + r))
    for x in range(x0, x1 + 1):
        for y in range(y0, y1 + 1):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                yield x, y


def grid_region(op, dst, src, x1, y1, x2, y2, tx, ty):
    sx0, sx1 = max(0, min(x1, x2)), min(src.w - 1, max(x1, x2))
    sy0, sy1 = max(0, min(y1, y2)), min(src.h - 1, max(y1, y2))
    if tx < 0:
        sx0, tx = sx0 - tx, 0
    if ty < 0:
        sy0, ty = sy0 - ty, 0
    if sx1 - sx0 + tx > dst.w - 1:
        sx1 = dst.w - 1 - tx + sx0
    if sy1 - sy0 + ty > dst.h - 1:
        sy1 = dst.h - 1 - ty + sy0
    xs = range(sx1, sx0 - 1, -1) if sx0 < tx else range(sx0, sx1 + 1)
    ys = range(sy1, sy0 - 1, -1) if sy0 < ty else range(sy0, sy1 + 1)
    for sx in xs:
        for sy in ys:
            gx, gy = sx - sx0 + tx, sy - sy0 + ty
            if 0 <= sx < src.w and 0 <= sy < src.h and 0 <= gx < dst.w and 0 <= gy < dst.h:
                dst.c[(gx, gy)] = apply(op, dst.c[(gx, gy)], src.c[(sx, sy)])


def extreme(g, cells, larger):
    best = None
    for p in cells:
        c = g.c[p]
        if best is None:
            best = c
        elif c[0] == best[0]:
            if (c[1] > best[1]) if larger else (c[1] < best[1]):
                best = c
    return best


def summed(g, cells):
    vals = [g.c[p][1] for p in cells if g.c[p][0] == "r"]
    s = 0.0
    for v in vals:
        s += v
    return s, len(vals)


def search(g, cells, v, what):
    for (x, y) in cells:
        if g.c[(x, y)] == v:
            return ("r", [1.0, float(x), float(y)][what])
    return ("r", [0.0, -1.0, -1.0][what])


OPS = {"set": 1, "add": 2, "multiply": 3}


def main():
    out = []
    for n in range(240):
        g = Grid(R.randint(1, 7), R.randint(1, 7))
        before = g.text()
        co = lambda: R.randint(-2, 8)
        kind = R.choice(["region", "disk", "grid_region", "query", "disk_query", "search", "disk_search"])
        src = "-"
        if kind == "region":
            name = R.choice(list(OPS))
            a = [co(), co(), co(), co()]
            v = rand_cell()
            for p in list(rect(g, *a)):
                g.c[p] = apply(OPS[name], g.c[p], v)
            out.append(("ds_grid_%s_region" % name, " ".join(map(str, a)) + " " + tok(v), before, src, "grid " + g.text().split(" ", 2)[2]))
        elif kind == "disk":
            name = R.choice(list(OPS))
            d = [R.randint(-2, 16) / 2.0, R.randint(-2, 16) / 2.0, R.randint(0, 8) / 2.0]
            v = rand_cell()
            for p in list(disk(g, *d)):
                g.c[p] = apply(OPS[name], g.c[p], v)
            out.append(("ds_grid_%s_disk" % name, " ".join(map(repr, d)) + " " + tok(v), before, src, "grid " + g.text().split(" ", 2)[2]))
        elif kind == "grid_region":
            name = R.choice(list(OPS))
            self_src = R.random() < 0.5
            s = g if self_src else Grid(R.randint(1, 7), R.randint(1, 7))
            src = "self" if self_src else s.text()
            a = [co(), co(), co(), co(), R.randint(-3, 7), R.randint(-3, 7)]
            grid_region(OPS[name], g, s, *a)
            out.append(("ds_grid_%s_grid_region" % name, " ".join(map(str, a)), before, src, "grid " + g.text().split(" ", 2)[2]))
        elif kind in ("query", "disk_query"):
            q = R.choice(["sum", "mean", "max", "min"])
            if kind == "query":
                a = [co(), co(), co(), co()]
                cells = list(rect(g, *a))
                name, args = "ds_grid_get_" + q, " ".join(map(str, a))
            else:
                d = [R.randint(-2, 16) / 2.0, R.randint(-2, 16) / 2.0, R.randint(0, 8) / 2.0]
                cells = list(disk(g, *d))
                name, args = "ds_grid_get_disk_" + q, " ".join(map(repr, d))
            if q in ("sum", "mean"):
                s, k = summed(g, cells)
                res = ("r", s if q == "sum" else (s / k if k else 0.0))
            else:
                res = extreme(g, cells, q == "max")
            out.append((name, args, before, src, "value " + tok(res)))
        else:
            what = R.randint(0, 2)
            suffix = ["exists", "x", "y"][what]
            v = g.c[(R.randrange(g.w), R.randrange(g.h))] if R.random() < 0.7 else rand_cell()
            if kind == "search":
                a = [co(), co(), co(), co()]
                cells = list(rect(g, *a))
                name, args = "ds_grid_value_" + suffix, " ".join(map(str, a))
            else:
                d = [R.randint(-2, 16) / 2.0, R.randint(-2, 16) / 2.0, R.randint(0, 8) / 2.0]
                cells = list(disk(g, *d))
                name, args = "ds_grid_value_disk_" + suffix, " ".join(map(repr, d))
            out.append((name, args + " " + tok(v), before, src, "value " + tok(search(g, cells, v, what))))
    for o in out:
        print(" | ".join(o))


main()
