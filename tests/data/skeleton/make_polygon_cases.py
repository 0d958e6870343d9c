#!/usr/bin/python3
"""Writes polygon_cases.txt: point-in-polygon and segment-crosses-edge answers
from shapely for a concave polygon, random cases from a fixed seed, leaving
out any case within 0.01 of the boundary (where rounding could decide).
Run once; the table is kept.

First line: the polygon's x, y pairs. Then "P x y inside" and
"S x1 y1 x2 y2 crosses" lines."""
import os
import random

from shapely.geometry import LineString, Point, Polygon

POLY = [(0, 0), (40, 0), (40, 30), (25, 30), (25, 12), (12, 12), (12, 30), (0, 30)]
poly = Polygon(POLY)
ring = poly.exterior
rnd = random.Random(20261218)
lines = [" ".join("%g %g" % p for p in POLY)]
points = segments = 0
while points < 60:
    x, y = round(rnd.uniform(-10, 50), 3), round(rnd.uniform(-10, 40), 3)
    if ring.distance(Point(x, y)) < 0.01:
        continue
    lines.append("P %g %g %d" % (x, y, poly.contains(Point(x, y))))
    points += 1
while segments < 60:
    a = (round(rnd.uniform(-10, 50), 3), round(rnd.uniform(-10, 40), 3))
    b = (round(rnd.uniform(-10, 50), 3), round(rnd.uniform(-10, 40), 3))
    seg = LineString([a, b])
    crosses = ring.intersects(seg)
    # Keep only clear answers: no grazing of a vertex or an edge.
    if ring.distance(Point(a)) < 0.01 or ring.distance(Point(b)) < 0.01:
        continue
    if any(seg.distance(Point(p)) < 0.01 for p in POLY):
        continue
    lines.append("S %g %g %g %g %d" % (a[0], a[1], b[0], b[1], crosses))
    segments += 1
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "polygon_cases.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
