#!/usr/bin/env python3
"""Float32 model of one transformed sprite draw, written as tapme_quad.txt.

sprTapMe: a 74 x 72 piece at (2, 5) of an 80 x 80 frame, origin (40, 40),
taken from (100, 20) of a 256 x 256 page; drawn at (448, 448), scale 1.5,
angle -22.5 degrees. Each operation is rounded to single precision as the
quad emitter does (products and sums of floats, cos and sin of a float).
Lines: x y u v per vertex, in the batch order TL TR BR BR BL TL.
Usage: make_tapme_quad.py > tapme_quad.txt
"""
import math
import struct


def f(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


PI_F = 3.1415927410125732
X, Y, SCALE, ANGLE = 448.0, 448.0, 1.5, -22.5
XOFF, YOFF, CW, CH, OX, OY = 2, 5, 74, 72, 40, 40
SX, SY, PAGE = 100, 20, 256

rad = f(ANGLE * PI_F / 180.0)
ox, oy = f(XOFF - OX), f(YOFF - OY)
dx = [f(ox * SCALE), f(f(ox + CW) * SCALE)]
dy = [f(oy * SCALE), f(f(oy + CH) * SCALE)]
c, s = f(math.cos(rad)), f(math.sin(rad))
corner = []
for i, j in ((0, 0), (1, 0), (1, 1), (0, 1)):
    px = f(f(X + f(dx[i] * c)) + f(dy[j] * s))
    py = f(f(Y - f(dx[i] * s)) + f(dy[j] * c))
    corner.append((px, py))
us, vs = f(1.0 / PAGE), f(1.0 / PAGE)
u0, v0 = f(SX * us), f(SY * vs)
u1, v1 = f((SX + CW) * us), f((SY + CH) * vs)
uv = [(u0, v0), (u1, v0), (u1, v1), (u0, v1)]
for k in (0, 1, 2, 2, 3, 0):
    print(repr(corner[k][0]), repr(corner[k][1]), repr(uv[k][0]), repr(uv[k][1]))
