#!/usr/bin/env python3
"""Writes math_cases.txt: the maths builtins' results computed here from the
rules they follow, with every single-precision step rounded through struct
(run once). One case a line, tab-separated: the builtin's name, its
arguments and the expected result, each a real written with float.hex()."""
import math
import struct

PI_F = 3.1415927410125732
SNAP_TRIG = struct.unpack("<f", struct.pack("<f", 0.00001))[0]
SNAP_LEN = struct.unpack("<f", struct.pack("<f", 0.0001))[0]


def f32(x):
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def snap(r):
    return 0.0 if abs(r) < SNAP_TRIG else r


def deg2rad(d):
    return f32(f32(d) * PI_F / 180)


def rad2deg(a):
    return f32(a * 180 / PI_F)


def trig(fn):
    return lambda x: snap(f32(fn(f32(x))))


def dtrig(fn):
    return lambda d: snap(f32(fn(deg2rad(d))))


def arc(fn):
    return lambda x: snap(f32(fn(f32(x))))


def darc(fn):
    return lambda x: snap(rad2deg(f32(fn(f32(x)))))


def point_direction(x1, y1, x2, y2):
    dx = f32(f32(x2) - f32(x1))
    dy = f32(f32(y2) - f32(y1))
    if dx == 0:
        return 270.0 if dy > 0 else (90.0 if dy < 0 else 0.0)
    a = f32(f32(math.atan2(dy, dx)) * 180 / PI_F)
    return -a if a <= 0 else f32(360 - a)


def point_distance(x1, y1, x2, y2):
    dx = f32(f32(x2) - f32(x1))
    dy = f32(f32(y2) - f32(y1))
    return f32(math.sqrt(f32(dx * dx + dy * dy)))


def snap_len(r):
    whole = float(math.trunc(r))
    return whole if abs(f32(r - whole)) < SNAP_LEN else r


def lengthdir_x(length, d):
    return snap_len(f32(f32(math.cos(deg2rad(d))) * f32(length)))


def lengthdir_y(length, d):
    return snap_len(f32(-(f32(math.sin(deg2rad(d))) * f32(length))))


def angle_difference(a, b):
    d = f32(f32(a) - f32(b))
    m = f32(math.fmod(d, 360))
    m = f32(m + 540)
    m = f32(math.fmod(m, 360))
    return f32(m - 180)


def length_f(*v):
    return f32(math.sqrt(f32(sum(x * x for x in v))))


def dot_n(x1, y1, x2, y2):
    a = [f32(x1), f32(y1)]
    b = [f32(x2), f32(y2)]
    return (a[0] * b[0] + a[1] * b[1]) / (length_f(*a) * length_f(*b))


def round_even(x):
    # Python rounds half to even; values beyond the 32-bit range stay whole
    # values (not the out-of-range minimum).
    return float(round(x))


def frac(x):
    return x - math.trunc(x)


def sign(x):
    return -1.0 if x < 0 else (0.0 if x == 0 else 1.0)


def clamp(x, lo, hi):
    m = x if x > lo else lo
    return hi if m > hi else m


def median(*v):
    return sorted(v)[len(v) // 2]


ANGLES = [0, 1e-6, 0.5, 1, 1.5707963267948966, 2, math.pi, 3.5, -1, -2.5, 10, 100, 1e4]
DEGREES = [0, 1, 30, 45, 60, 90, 135, 180, 225, 270, 315, 360, -30, -90, 720, 1000.5, 0.001]
UNIT = [-1, -0.75, -0.5, -1e-7, 0, 0.25, 0.5, 0.9999, 1]
PAIRS = [(0, 1), (1, 0), (0, -1), (-1, 0), (1, 1), (-1, -1), (3, -4), (1e-6, 1), (2.5, -7.25), (0, 0)]
POINTS = [(0, 0, 0, 0), (0, 0, 1, 0), (0, 0, 0, -1), (0, 0, -10, 0), (0, 0, 0, 10), (0, 0, 3, 4),
          (10, 10, 20, 5), (1.5, -2.25, -7, 3.75), (100, 100, 100.5, 99.5), (-5, 5, 5, -5),
          (320, 240, 321, 1000), (0.1, 0.2, 0.3, 0.4)]
LENGTHDIR = [(10, 0), (10, 90), (10, 180), (10, 270), (10, 45), (3, 30), (7.5, 123.4), (1, 359),
             (100, 60), (-4, 210), (0, 90), (5, 1e-3)]
ANGLE_DIFF = [(10, 350), (350, 10), (0, 180), (180, 0), (90, 90), (0, 0), (45.5, -45.5),
              (720, 1), (-720, 359), (179.9, -179.9), (1000, -1000), (0.001, 359.999)]
DOTS = [(1, 0, 0, 1), (1, 2, 3, 4), (-1.5, 2, 4, -0.25), (3, 4, 3, 4), (1e3, 1e-3, 2, 7), (0.1, 0.2, 0.3, 0.4)]
ROUNDS = [0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, 3.7, -3.7, 2147483647.0, 2147483647.5,
          -2147483648.0, -2147483648.5, 2147483648.0, 3e9, -3e9, 1e300, 4503599627370497.0]
FRACS = [2.75, -1.25, 0, -0.0, 1e20, 0.1, -7.5, 123456.789]
SIGNS = [-3, -0.0, 0, 1e-300, 5, -1e-300]
CLAMPS = [(5, 0, 10), (-5, 0, 10), (15, 0, 10), (5, 10, 0), (0, 0, 0), (2.5, 2.5, 3), (-1, -2, -3)]
MEDIANS = [(3, 1, 2), (4, 1), (1, 2, 3, 4), (5,), (2, 2, 1, 1), (-1, 10, 3.5, 7, -20)]


def main():
    rows = []

    def add(name, args, value):
        rows.append("\t".join([name] + [float(a).hex() for a in args] + [float(value).hex()]))

    for name, fn in (("sin", math.sin), ("cos", math.cos), ("tan", math.tan)):
        for x in ANGLES:
            add(name, [x], trig(fn)(x))
    for name, fn in (("dsin", math.sin), ("dcos", math.cos), ("dtan", math.tan)):
        for d in DEGREES:
            add(name, [d], dtrig(fn)(d))
    for name, fn in (("arcsin", math.asin), ("arccos", math.acos)):
        for x in UNIT:
            add(name, [x], arc(fn)(x))
    for name, fn in (("darcsin", math.asin), ("darccos", math.acos)):
        for x in UNIT:
            add(name, [x], darc(fn)(x))
    for x in ANGLES + [-1e6, 1e6]:
        add("arctan", [x], arc(math.atan)(x))
        add("darctan", [x], darc(math.atan)(x))
    for y, x in PAIRS:
        add("arctan2", [y, x], snap(f32(math.atan2(f32(y), f32(x)))))
        add("darctan2", [y, x], snap(rad2deg(f32(math.atan2(f32(y), f32(x))))))
    for p in POINTS:
        add("point_direction", p, point_direction(*p))
        add("point_distance", p, point_distance(*p))
    for p in LENGTHDIR:
        add("lengthdir_x", p, lengthdir_x(*p))
        add("lengthdir_y", p, lengthdir_y(*p))
    for p in ANGLE_DIFF:
        add("angle_difference", p, angle_difference(*p))
    for p in DOTS:
        add("dot_product", p, p[0] * p[2] + p[1] * p[3])
        add("dot_product_normalised", p, dot_n(*p))
        q = (p[0], p[1], p[2], p[3], p[0] - 1, p[1] + 2)
        add("dot_product_3d", q, q[0] * q[3] + q[1] * q[4] + q[2] * q[5])
    for x in ROUNDS:
        add("round", [x], round_even(x))
    for x in FRACS:
        add("frac", [x], frac(x))
    for x in SIGNS:
        add("sign", [x], sign(x))
    for p in CLAMPS:
        add("clamp", p, clamp(*p))
    for p in MEDIANS:
        add("median", p, median(*p))
    with open("math_cases.txt", "w") as f:
        f.write("\n".join(rows) + "\n")


main()
