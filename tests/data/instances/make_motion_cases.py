#!/usr/bin/python3
"""Writes motion_cases.txt: move_contact_solid, move_outside_all and the plain
move_bounce on box instances, answered by a model of the unit steps in single
precision (struct round-trips).

The mover is a 16 x 16 box with its origin at the top left: its box is
round(x) .. round(x) + 15 (halves to even), likewise for y. Walls are solid
32 x 32 boxes, others non-solid 16 x 16 boxes, at integer positions. Two
boxes meet when each one's left is below the other's right + 1, on both axes.

Line formats (fields separated by spaces; results as C hexadecimal floats):
  contact <dir> <maxdist> <x> <y> <walls> <others> -> <x> <y>
  outside <dir> <maxdist> <x> <y> <walls> <others> -> <x> <y>
  bounce <xprevious> <yprevious> <x> <y> <hspeed> <vspeed> <walls> <others> -> <x> <y> <hspeed> <vspeed>
with <walls> and <others> a count followed by that many "x y" pairs.
"""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(8111)


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


PI_F = f32(3.1415927)


def mover_box(x, y):
    left, top = round(x), round(y)   # Python rounds halves to even
    return left, top, left + 15, top + 15


def meet(a, b):
    return a[0] < b[2] + 1 and b[0] < a[2] + 1 and a[1] < b[3] + 1 and b[1] < a[3] + 1


def free(x, y, walls, others, everything):
    m = mover_box(x, y)
    for wx, wy in walls:
        if meet(m, (wx, wy, wx + 31, wy + 31)):
            return False
    if everything:
        for ox, oy in others:
            if meet(m, (ox, oy, ox + 15, oy + 15)):
                return False
    return True


def unit_step(direction):
    a = f32(f32(f32(direction) * PI_F) / f32(180.0))
    return f32(math.cos(a)), f32(-math.sin(a))


def contact(direction, maxdist, x, y, walls, others):
    steps = 1000 if maxdist <= 0 else maxdist
    dx, dy = unit_step(direction)
    if not free(x, y, walls, others, False):
        return x, y
    for _ in range(steps):
        nx, ny = f32(x + dx), f32(y + dy)
        if not free(nx, ny, walls, others, False):
            break
        x, y = nx, ny
    return x, y


def outside(direction, maxdist, x, y, walls, others):
    dx, dy = unit_step(direction)
    steps = 0
    while not free(x, y, walls, others, True) and steps < maxdist:
        x, y = f32(x + dx), f32(y + dy)
        steps += 1
    return x, y


def bounce(xp, yp, x, y, hs, vs, walls, others):
    if not free(x, y, walls, others, False):
        x, y = xp, yp
    h = free(f32(x + hs), y, walls, others, False)
    v = free(x, f32(y + vs), walls, others, False)
    b = free(f32(x + hs), f32(y + vs), walls, others, False)
    if not h:
        hs = -hs
        if not v:
            vs = -vs
    elif v:
        if not b:
            hs, vs = -hs, -vs
    else:
        vs = -vs
    return x, y, hs, vs


def quarter(lo, hi):
    return rng.randint(lo * 4, hi * 4) / 4.0


def scene():
    walls = [(rng.randint(0, 200), rng.randint(0, 200)) for _ in range(rng.randint(1, 5))]
    others = [(rng.randint(0, 200), rng.randint(0, 200)) for _ in range(rng.randint(0, 3))]
    return walls, others


def pairs(points):
    return ' '.join([str(len(points))] + ['%d %d' % p for p in points])


def hexf(v):
    return float(v).hex()


lines = []
for _ in range(120):
    walls, others = scene()
    x, y = quarter(0, 220), quarter(0, 220)
    direction = round(rng.uniform(0, 360), 2)
    maxdist = rng.choice([0, 0, 5, 40])
    rx, ry = contact(direction, maxdist, x, y, walls, others)
    lines.append('contact %s %d %s %s %s %s -> %s %s' % (repr(direction), maxdist, repr(x), repr(y), pairs(walls),
                                                       pairs(others), hexf(rx), hexf(ry)))
n = 0
while n < 120:
    walls, others = scene()
    x, y = quarter(0, 220), quarter(0, 220)
    if free(x, y, walls, others, True) and rng.random() < 0.8:
        continue   # mostly starting inside something
    direction = round(rng.uniform(0, 360), 2)
    maxdist = rng.choice([3, 20, 100])
    rx, ry = outside(direction, maxdist, x, y, walls, others)
    lines.append('outside %s %d %s %s %s %s -> %s %s' % (repr(direction), maxdist, repr(x), repr(y), pairs(walls),
                                                       pairs(others), hexf(rx), hexf(ry)))
    n += 1
n = 0
while n < 120:
    xp, yp = quarter(40, 180), quarter(40, 180)
    # Walls around the previous place, so that most bounces meet one.
    walls = [(int(xp) + rng.randint(-44, 28), int(yp) + rng.randint(-44, 28)) for _ in range(rng.randint(1, 4))]
    others = [(rng.randint(0, 200), rng.randint(0, 200)) for _ in range(rng.randint(0, 2))]
    if not free(xp, yp, walls, others, False):
        continue
    hs, vs = quarter(-8, 8), quarter(-8, 8)
    x, y = f32(xp + hs), f32(yp + vs)
    rx, ry, rh, rv = bounce(xp, yp, x, y, hs, vs, walls, others)
    if (rh, rv) == (hs, vs) and rng.random() < 0.9:
        continue
    lines.append('bounce %s %s %s %s %s %s %s %s -> %s %s %s %s' % (
        repr(xp), repr(yp), repr(x), repr(y), repr(hs), repr(vs), pairs(walls), pairs(others),
        hexf(rx), hexf(ry), hexf(rh), hexf(rv)))
    n += 1
with open(os.path.join(HERE, 'motion_cases.txt'), 'w') as f:
    f.write('\n'.join(lines) + '\n')
