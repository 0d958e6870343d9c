#!/usr/bin/python3
"""Writes chain_world.txt: world positions of a three-bone chain, from a plain
affine model (3x3 matrices, math only). Each bone is T(x, y) R(rotation)
S(scaleX, scaleY) in its parent; the skeleton mirrors x when flipped in x,
mirrors y when exactly one of flip-y and y-down is set, then moves to its
position. Run once; the table is kept.

Line: flipX flipY yDown skelX skelY, then per bone x y rotation scaleX scaleY
length, then per bone worldX worldY, then the tip (length along x) of the last
bone."""
import math
import os


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def local(x, y, rot, sx, sy):
    c, s = math.cos(math.radians(rot)), math.sin(math.radians(rot))
    t = [[1, 0, x], [0, 1, y], [0, 0, 1]]
    r = [[c, -s, 0], [s, c, 0], [0, 0, 1]]
    k = [[sx, 0, 0], [0, sy, 0], [0, 0, 1]]
    return mul(mul(t, r), k)


def apply(m, x, y):
    return (m[0][0] * x + m[0][1] * y + m[0][2], m[1][0] * x + m[1][1] * y + m[1][2])


CHAINS = [
    [(0, 0, 0, 1, 1, 10), (10, 0, 90, 1, 1, 20), (20, 0, -45, 1, 1, 5)],
    [(5, -3, 30, 2, 1, 10), (10, 2, 45, 1, 0.5, 15), (15, 0, 60, 1.5, 1, 8)],
    [(0, 0, 180, 1, 1, 4), (4, 1, -120, 0.5, 2, 6), (6, -1, 10, 1, 1, 3)],
    [(-7, 4, 12.5, 1, -1, 9), (9, 0, 33, 1, 1, 9), (9, 0, -70, 2, 2, 9)],
]
SKELETONS = [(0, 0, 0, 0, 0), (1, 0, 0, 100, 50), (0, 1, 0, -20, 7), (1, 1, 0, 3, 4),
             (0, 0, 1, 0, 0), (1, 0, 1, 64, 64), (0, 1, 1, 10, -10), (1, 1, 1, -5, 2)]

lines = []
for chain in CHAINS:
    for fx, fy, yd, px, py in SKELETONS:
        flip = [[-1 if fx else 1, 0, 0], [0, -1 if (fy != yd) else 1, 0], [0, 0, 1]]
        m = mul([[1, 0, px], [0, 1, py], [0, 0, 1]], flip)
        out = []
        for (x, y, rot, sx, sy, length) in chain:
            m = mul(m, local(x, y, rot, sx, sy))
            out += list(apply(m, 0, 0))
        out += list(apply(m, chain[-1][5], 0))
        fields = [fx, fy, yd, px, py] + [v for bone in chain for v in bone] + out
        lines.append(" ".join("%.9g" % v for v in fields))

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "chain_world.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
