#!/usr/bin/python3
"""Writes shape_cases.txt: random plane geometry and collision query cases
answered by shapely, every one kept away from the edges of its shapes (a case
whose answer would change within a small margin is drawn again), so that
rounding in single precision cannot change the answer. The boundary rules
themselves are explicit rows of the C++ tests.

Line formats (fields separated by spaces):
  G <builtin> <arguments...> <expected result>
  Q <builtin> <n> <x y> * n <query arguments...> <expected>
The Q scenes place n solid 32 x 32 boxes at the integer positions given (box
x..x+31, y..y+31 with right and bottom inclusive, so the area x..x+32);
expected is the position in that list of the first box the query meets, -1
for none. The query's object argument is added by the test.
"""
import math
import os
import random

from shapely.affinity import scale
from shapely.geometry import LineString, Point, Polygon, box

HERE = os.path.dirname(os.path.abspath(__file__))
MARGIN = 0.05
ELLIPSE_MARGIN = 3.0   # the instance test rounds the ellipse's rectangle
rng = random.Random(20271)


def coord(lo=0.0, hi=200.0):
    return round(rng.uniform(lo, hi), 2)


def near(shape, point):
    return shape.boundary.distance(point) < MARGIN


def geometry_cases():
    out = []
    while len(out) < 60:   # point_in_rectangle
        x1, y1 = coord(0, 100), coord(0, 100)
        x2, y2 = x1 + coord(5, 100), y1 + coord(5, 100)
        p = Point(coord(-20, 220), coord(-20, 220))
        r = box(x1, y1, x2, y2)
        if near(r, p):
            continue
        out.append(('point_in_rectangle', [p.x, p.y, x1, y1, x2, y2], 1 if r.contains(p) else 0))
    n = 0
    while n < 60:          # point_in_triangle
        t = [(coord(), coord()) for _ in range(3)]
        tri = Polygon(t)
        if tri.area < 200:
            continue
        p = Point(coord(), coord())
        if near(tri, p):
            continue
        out.append(('point_in_triangle', [p.x, p.y] + [c for v in t for c in v], 1 if tri.contains(p) else 0))
        n += 1
    n = 0
    while n < 60:          # point_in_circle
        c = Point(coord(), coord())
        r = coord(5, 80)
        p = Point(coord(), coord())
        if abs(p.distance(c) - r) < MARGIN:
            continue
        out.append(('point_in_circle', [p.x, p.y, c.x, c.y, r], 1 if p.distance(c) <= r else 0))
        n += 1
    n = 0
    while n < 80:          # rectangle_in_rectangle, corners in either order
        s = [coord(), coord(), coord(), coord()]
        d = [coord(), coord(), coord(), coord()]
        sr = box(min(s[0], s[2]), min(s[1], s[3]), max(s[0], s[2]), max(s[1], s[3]))
        dr = box(min(d[0], d[2]), min(d[1], d[3]), max(d[0], d[2]), max(d[1], d[3]))
        if sr.area < 10 or dr.area < 10:
            continue
        # Away from the edges: no two edges within the margin of each other.
        xs = sorted([sr.bounds[0], sr.bounds[2], dr.bounds[0], dr.bounds[2]])
        ys = sorted([sr.bounds[1], sr.bounds[3], dr.bounds[1], dr.bounds[3]])
        if min(b - a for a, b in zip(xs, xs[1:])) < MARGIN or min(b - a for a, b in zip(ys, ys[1:])) < MARGIN:
            continue
        expect = 1 if dr.contains(sr) else 2 if dr.intersects(sr) else 0
        out.append(('rectangle_in_rectangle', s + d, expect))
        n += 1
    n = 0
    while n < 60:          # rectangle_in_triangle: the corners decide
        x1, y1 = coord(), coord()
        x2, y2 = x1 + coord(2, 60), y1 + coord(2, 60)
        t = [(coord(), coord()) for _ in range(3)]
        tri = Polygon(t)
        if tri.area < 200:
            continue
        corners = [Point(x1, y1), Point(x2, y1), Point(x1, y2), Point(x2, y2)]
        if any(near(tri, c) for c in corners):
            continue
        inside = sum(1 for c in corners if tri.contains(c))
        out.append(('rectangle_in_triangle', [x1, y1, x2, y2] + [c for v in t for c in v],
                    1 if inside == 4 else 2 if inside else 0))
        n += 1
    n = 0
    while n < 60:          # rectangle_in_circle, corners in either order
        s = [coord(), coord(), coord(), coord()]
        r = box(min(s[0], s[2]), min(s[1], s[3]), max(s[0], s[2]), max(s[1], s[3]))
        c = Point(coord(), coord())
        rad = coord(5, 90)
        corners = [Point(x, y) for x in (r.bounds[0], r.bounds[2]) for y in (r.bounds[1], r.bounds[3])]
        if abs(r.distance(c) - rad) < MARGIN or any(abs(p.distance(c) - rad) < MARGIN for p in corners):
            continue
        if r.distance(c) > rad:
            expect = 0
        else:
            expect = 1 if all(p.distance(c) <= rad for p in corners) else 2
        out.append(('rectangle_in_circle', s + [c.x, c.y, rad], expect))
        n += 1
    return out


def query_cases():
    out = []
    kinds = ['collision_point', 'collision_rectangle', 'collision_line', 'collision_circle', 'collision_ellipse']
    per_kind = 60
    for kind in kinds:
        n = 0
        while n < per_kind:
            count = rng.randint(2, 6)
            places = [(rng.randint(0, 150), rng.randint(0, 150)) for _ in range(count)]
            areas = [box(x, y, x + 32, y + 32) for x, y in places]
            if kind == 'collision_point':
                # Half of the points are drawn around one of the boxes.
                px, py = rng.choice(places)
                q = [coord(px - 5, px + 37), coord(py - 5, py + 37)] if rng.random() < 0.5 else [coord(0, 190), coord(0, 190)]
                shape = Point(*q)
                margin_bad = any(a.boundary.distance(shape) < MARGIN for a in areas)
            elif kind == 'collision_rectangle':
                q = [coord(0, 190), coord(0, 190), coord(0, 190), coord(0, 190)]
                shape = box(min(q[0], q[2]), min(q[1], q[3]), max(q[0], q[2]), max(q[1], q[3]))
                margin_bad = any(a.distance(shape) < MARGIN and not a.buffer(-MARGIN).intersects(shape) for a in areas)
            elif kind == 'collision_line':
                q = [coord(0, 190), coord(0, 190), coord(0, 190), coord(0, 190)]
                shape = LineString([(q[0], q[1]), (q[2], q[3])])
                margin_bad = any(a.distance(shape) < MARGIN and not a.buffer(-MARGIN).intersects(shape) for a in areas)
            elif kind == 'collision_circle':
                q = [coord(0, 190), coord(0, 190), float(rng.randint(4, 60))]
                shape = Point(q[0], q[1]).buffer(q[2], 256)
                margin_bad = any(a.distance(shape) < ELLIPSE_MARGIN and
                                 not a.intersects(Point(q[0], q[1]).buffer(q[2] - ELLIPSE_MARGIN, 256))
                                 for a in areas)
            else:
                x1, y1 = rng.randint(0, 150), rng.randint(0, 150)
                x2, y2 = x1 + rng.randint(8, 120), y1 + rng.randint(8, 120)
                q = [float(x1), float(y1), float(x2), float(y2)]
                rx, ry = (x2 - x1) / 2.0, (y2 - y1) / 2.0
                centre = Point((x1 + x2) / 2.0, (y1 + y2) / 2.0)
                shape = scale(centre.buffer(1.0, 256), rx, ry)
                inner = scale(centre.buffer(1.0, 256), max(rx - ELLIPSE_MARGIN, 0.1), max(ry - ELLIPSE_MARGIN, 0.1))
                margin_bad = any(a.distance(shape) < ELLIPSE_MARGIN and not a.intersects(inner) for a in areas)
            if margin_bad:
                continue
            hits = [i for i, a in enumerate(areas) if a.intersects(shape)]
            out.append((kind, places, q, hits[0] if hits else -1))
            n += 1
    return out


def number(v):
    return ('%.2f' % v).rstrip('0').rstrip('.') if isinstance(v, float) else str(v)


lines = []
for name, args, expect in geometry_cases():
    lines.append(' '.join(['G', name] + [number(float(a)) for a in args] + [str(expect)]))
for kind, places, q, expect in query_cases():
    lines.append(' '.join(['Q', kind, str(len(places))] + ['%d %d' % p for p in places] +
                          [number(float(a)) for a in q] + [str(expect)]))
with open(os.path.join(HERE, 'shape_cases.txt'), 'w') as f:
    f.write('\n'.join(lines) + '\n')
