#!/usr/bin/python3
"""Writes arrows.txt: for each draw_arrow(x1, y1, x2, y2, size) case the head
length and its two back corners (the tip is the second point):
    X1 Y1 X2 Y2 SIZE  LENGTH  AX AY  BX BY
The head is min(size, L) long and 2/3 of that wide, L the distance of the two
points; with (ux, uy) the unit vector from the first point to the second the
corners are (x2 - s ux - s uy / 3, y2 - s uy + s ux / 3) and
(x2 - s ux + s uy / 3, y2 - s uy - s ux / 3). Equal points give no line.
Run once:
    python3 tests/data/graphics/make_arrows.py
"""
import math
import os

here = os.path.dirname(os.path.abspath(__file__))
CASES = [
    (0, 0, 10, 0, 50), (20, 20, 40, 20, 50), (0, 0, 0, 30, 12), (5, 5, 35, 45, 10), (100, 50, 10, 20, 25),
    (-10, -10, 10, 10, 4), (3, 4, 0, 0, 5), (0, 0, 1000, 1, 30), (7.5, 2.25, -3.5, 9.75, 1.5), (0, 0, 3, 4, 0),
]

with open(os.path.join(here, "arrows.txt"), "w") as f:
    for x1, y1, x2, y2, size in CASES:
        L = math.hypot(x2 - x1, y2 - y1)
        s = min(size, L)
        ux, uy = (x2 - x1) / L, (y2 - y1) / L
        a = (x2 - s * ux - s * uy / 3, y2 - s * uy + s * ux / 3)
        b = (x2 - s * ux + s * uy / 3, y2 - s * uy - s * ux / 3)
        f.write(" ".join(repr(float(v)) for v in (x1, y1, x2, y2, size, s, a[0], a[1], b[0], b[1])) + "\n")
