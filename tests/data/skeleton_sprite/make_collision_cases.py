#!/usr/bin/python3
"""Writes collision_cases.txt: shape tests against the hero's bounding box
(the square -10..10 around the root in the skeleton's y-up frame) posed at
(100, 50), x scale 2, y scale 1, turned 30 degrees (counter-clockwise on the
screen), answered by shapely. Lines: kind, four numbers, expected 0 or 1.
Kinds: point (x y, two unused), rect (x1 y1 x2 y2: its edges and diagonal
cross the polygon), line (x1 y1 x2 y2), ellipse (left top right bottom:
some whole-number point inside both)."""
import math
import os

from shapely.geometry import LineString, Point, Polygon

HERE = os.path.dirname(os.path.abspath(__file__))
X, Y, SX, SY, ANGLE = 100.0, 50.0, 2.0, 1.0, 30.0


def posed():
    a = math.radians(ANGLE)
    out = []
    for px, py in [(-10, -10), (10, -10), (10, 10), (-10, 10)]:
        sx, sy = px * SX, py * SY
        rx = sx * math.cos(a) - sy * math.sin(a)
        ry = sx * math.sin(a) + sy * math.cos(a)
        out.append((X + rx, Y - ry))   # the screen's y grows downwards
    return Polygon(out)


POLY = posed()


def point(x, y):
    return int(POLY.contains(Point(x, y)))


def segment(x1, y1, x2, y2):
    return int(LineString([(x1, y1), (x2, y2)]).intersects(POLY.exterior))


def rect(x1, y1, x2, y2):
    edges = [(x1, y1, x2, y2), (x1, y1, x2, y1), (x2, y1, x2, y2), (x2, y2, x1, y2), (x1, y2, x1, y1)]
    return int(any(segment(*e) for e in edges))


def ellipse(l, t, r, b):
    cx, cy, rx, ry = (l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2
    minx, miny, maxx, maxy = POLY.bounds
    for j in range(math.ceil(max(miny, t)), math.floor(min(maxy, b)) + 1):
        for i in range(math.ceil(max(minx, l)), math.floor(min(maxx, r)) + 1):
            if ((i - cx) / rx) ** 2 + ((j - cy) / ry) ** 2 <= 1 and POLY.contains(Point(i, j)):
                return 1
    return 0


CASES = [
    ("point", 100, 50, 0, 0), ("point", 118, 40, 0, 0), ("point", 120, 62, 0, 0), ("point", 80, 60, 0, 0),
    ("point", 85, 65, 0, 0), ("point", 70, 50, 0, 0), ("point", 100, 64, 0, 0), ("point", 120, 48, 0, 0),
    ("point", 80, 52, 0, 0), ("point", 110, 33, 0, 0), ("point", 88, 66, 0, 0), ("point", 123, 49, 0, 0),
    ("line", 0, 0, 200, 100), ("line", 0, 50, 60, 50), ("line", 100, 0, 100, 30), ("line", 100, 0, 100, 100),
    ("line", 95, 48, 105, 52),   # wholly inside: no edge crossed
    ("rect", 60, 20, 140, 80),   # the polygon lies inside the rectangle: only the diagonal crosses it
    ("rect", 115, 55, 130, 70), ("rect", 0, 0, 10, 10), ("rect", 95, 45, 105, 55),
    ("ellipse", 90, 40, 110, 60), ("ellipse", 130, 20, 150, 40), ("ellipse", 60, 60, 85, 80),
    ("ellipse", 118, 30, 140, 50),
]


def main():
    with open(os.path.join(HERE, "collision_cases.txt"), "w") as f:
        for kind, a, b, c, d in CASES:
            fn = {"point": lambda: point(a, b), "line": lambda: segment(a, b, c, d), "rect": lambda: rect(a, b, c, d),
                  "ellipse": lambda: ellipse(a, b, c, d)}[kind]
            f.write("%s %g %g %g %g %d\n" % (kind, a, b, c, d, fn()))


if __name__ == "__main__":
    main()
