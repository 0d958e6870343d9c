#!/usr/bin/env python3
"""Writes motion.txt: cases of the instance motion coupling worked out with a
single-precision model (struct rounds every stored field to float32).

Each line: operation, its arguments, then the expected hspeed vspeed
direction speed after it, all as float32 values printed with repr (exact).
Operations (applied to a fresh instance with all motion 0, friction and
gravity 0, gravity_direction 270):
  hv H V          set hspeed H, then vspeed V
  ds D S          set direction D, then speed S
  fr D S F        direction D, speed S, friction F, one friction/gravity step
  gr D S G GD     direction D, speed S, gravity G toward GD, one step
"""
import math
import struct

SNAP = struct.unpack('f', struct.pack('f', 1e-4))[0]
PI_F = struct.unpack('f', struct.pack('f', 3.1415927))[0]


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def snap32(v):
    r = float(round(v))  # ties to even, like nearbyint
    return r if abs(f32(v - r)) < SNAP else v


def snap64(v):
    r = float(round(v))
    return r if abs(v - r) < SNAP else v


class Inst:
    def __init__(self):
        self.h = self.v = self.d = self.s = 0.0
        self.fric = 0.0
        self.grav = 0.0
        self.gdir = 270.0

    def speed_dir(self):
        h, v = self.h, self.v
        if h != 0.0:
            a = math.atan2(v, h) * 180.0 / math.pi
            d = -a if a <= 0.0 else 360.0 - a
        else:
            d = 270.0 if v > 0 else (90.0 if v < 0 else 0.0)
        d = math.fmod(snap64(d), 360.0)
        self.d = f32(d)
        self.s = f32(snap64(math.sqrt(h * h + v * v)))

    def hv(self):
        a = f32(f32(self.d * PI_F) / 180.0)
        self.h = snap32(f32(self.s * math.cos(a)))
        self.v = snap32(f32(-self.s * math.sin(a)))

    def set_h(self, x):
        x = f32(x)
        if x != self.h:
            self.h = x
            self.speed_dir()

    def set_v(self, x):
        x = f32(x)
        if x != self.v:
            self.v = x
            self.speed_dir()

    def set_speed(self, x):
        x = f32(x)
        if x != self.s:
            self.s = x
            self.hv()

    def set_dir(self, x):
        d = math.fmod(x, 360.0) if math.isfinite(x) else 0.0
        if d < 0:
            d = math.fmod(d + 360.0, 360.0)
        d = f32(d + 0.0)
        if d >= 360.0:
            d = 0.0
        self.d = d
        self.hv()

    def add_motion(self, deg, length):
        a = f32(f32(deg * PI_F) / 180.0)
        self.h = f32(self.h + math.cos(a) * length)
        self.v = f32(self.v - math.sin(a) * length)
        self.speed_dir()

    def step(self):
        if self.fric != 0.0:
            s = f32(self.s - self.fric) if self.s > 0 else f32(self.s + self.fric)
            if (s < 0 and self.s > 0) or (s > 0 and self.s < 0):
                self.s = 0.0
                self.hv()
            elif self.s != 0.0 and s != self.s:
                self.s = s
                self.hv()
        if self.grav != 0.0:
            self.add_motion(self.gdir, self.grav)


def out(i):
    return ' '.join(repr(x) for x in (i.h, i.v, i.d, i.s))


lines = []
for h, v in [(3, 4), (3, -4), (-3, 4), (-3, -4), (0, 0), (0, 5), (0, -5), (5, 0), (-5, 0),
             (0.1, 0.2), (1e-5, 1), (2.5, -2.5), (1000.25, 0.001), (-0.7, 0.3), (7, 24)]:
    i = Inst()
    i.set_h(h)
    i.set_v(v)
    lines.append('hv %r %r %s' % (float(h), float(v), out(i)))
for d, s in [(0, 2), (90, 2), (180, 2), (270, 2), (45, 1), (30, 10), (450, 3), (-30, 3), (360, 3),
             (720.5, 1.5), (-90, 4), (123.456, 7.5), (1e300, 2), (-1e300, 2), (359.99999, 1), (60, 0.3)]:
    i = Inst()
    i.set_dir(float(d))
    i.set_speed(s)
    lines.append('ds %r %r %s' % (float(d), float(s), out(i)))
for d, s, fr in [(0, 0.5, 1), (90, 3, 1), (30, 2, 0.25), (200, -2, 0.5), (45, 0, 1), (10, 1, 1)]:
    i = Inst()
    i.set_dir(float(d))
    i.set_speed(s)
    i.fric = f32(fr)
    i.step()
    lines.append('fr %r %r %r %s' % (float(d), float(s), float(fr), out(i)))
for d, s, g, gd in [(0, 0, 0.5, 270), (0, 3, 1, 270), (90, 2, 0.2, 0), (45, 1, 0.3, 180), (10, 4, 9.81, 300)]:
    i = Inst()
    i.set_dir(float(d))
    i.set_speed(s)
    i.grav = f32(g)
    i.gdir = f32(gd)
    i.step()
    lines.append('gr %r %r %r %r %s' % (float(d), float(s), float(g), float(gd), out(i)))

with open(__file__.replace('make_motion.py', 'motion.txt'), 'w') as f:
    f.write('\n'.join(lines) + '\n')
