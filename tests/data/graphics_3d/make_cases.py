#!/usr/bin/env python3
"""Case tables for the 3D tests, from plain Python arithmetic.

frustum.txt: a left-handed look-at view and a perspective projection (both as
16 numbers, row-major, row vectors), then spheres (x y z radius) with whether
they touch the frustum, decided with unit plane normals and d scaled alike.
Spheres within 0.01 of a plane are left out, so single-precision rounding on
the runner's side cannot change an answer.

model.txt: the file a model of the records in RECORDS saves to: "100", the
count, then per record the type by "%d" and ten fields by " %10.4f", lines
ended by CR LF. Run from this folder: /usr/bin/python3 make_cases.py
"""
import math
import random


def normalize(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def look_at(eye, at, up):
    z = normalize([a - e for a, e in zip(at, eye)])
    x = normalize(cross(up, z))
    y = cross(z, x)
    return [x[0], y[0], z[0], 0,
            x[1], y[1], z[1], 0,
            x[2], y[2], z[2], 0,
            -dot(x, eye), -dot(y, eye), -dot(z, eye), 1]


def perspective(fovy, aspect, zn, zf):
    ys = 1.0 / math.tan(fovy / 2)
    xs = ys / aspect
    q = zf / (zf - zn)
    return [xs, 0, 0, 0,
            0, ys, 0, 0,
            0, 0, q, 1,
            0, 0, -zn * q, 0]


def mul(a, b):
    return [sum(a[r * 4 + k] * b[k * 4 + c] for k in range(4)) for r in range(4) for c in range(4)]


def planes(m):
    e = lambda r, c: m[r * 4 + c]
    rows = [
        [e(0, 0) + e(0, 3), e(1, 0) + e(1, 3), e(2, 0) + e(2, 3), e(3, 0) + e(3, 3)],
        [e(0, 3) - e(0, 0), e(1, 3) - e(1, 0), e(2, 3) - e(2, 0), e(3, 3) - e(3, 0)],
        [e(0, 3) - e(0, 1), e(1, 3) - e(1, 1), e(2, 3) - e(2, 1), e(3, 3) - e(3, 1)],
        [e(0, 1) + e(0, 3), e(1, 1) + e(1, 3), e(2, 1) + e(2, 3), e(3, 1) + e(3, 3)],
        [e(0, 2), e(1, 2), e(2, 2), e(3, 2)],
        [e(0, 3) - e(0, 2), e(1, 3) - e(1, 2), e(2, 3) - e(2, 2), e(3, 3) - e(3, 2)],
    ]
    out = []
    for p in rows:
        n = math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2)
        out.append([c / n for c in p])
    return out


def frustum():
    view = look_at([0, -200, 100], [0, 0, 0], [0, 0, 1])
    proj = perspective(math.radians(60), 4 / 3, 1, 1000)
    ps = planes(mul(view, proj))
    rnd = random.Random(7)
    lines = [" ".join(f"{v:.9g}" for v in view), " ".join(f"{v:.9g}" for v in proj)]
    cases = []
    while len(cases) < 40:
        x, y, z = rnd.uniform(-400, 400), rnd.uniform(-400, 900), rnd.uniform(-300, 400)
        r = rnd.choice([0, 1, 10, 50])
        dists = [p[0] * x + p[1] * y + p[2] * z + p[3] + r for p in ps]
        if min(abs(d) for d in dists) < 0.01:
            continue
        inside = all(d >= 0 for d in dists)
        cases.append(f"{x:.6f} {y:.6f} {z:.6f} {r} {1 if inside else 0}")
    with open("frustum.txt", "w") as f:
        f.write("\n".join(lines + cases) + "\n")


# (type, ten fields); integer fields hold whole numbers.
RECORDS = [
    (0, [4, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
    (2, [1.5, -2.25, 3, 0, 0, 0, 0, 0, 0, 0]),
    (3, [10, 20, 30, 16777215, 0.5, 0, 0, 0, 0, 0]),
    (5, [-1, -2, -3, 0.25, 0.75, 255, 1, 0, 0, 0]),
    (9, [1, 2, 3, 0, 0, 1, 0.5, 0.5, 65280, 0.25, ]),
    (1, [0] * 10),
    (10, [0, 0, 0, 32, 32, 32, 1, 2, 0, 0]),
    (11, [-5, -5, 0, 5, 5, 20, 1, 1, 1, 24]),
    (12, [0, 0, 0, 8, 8, 16, 2, 1, 0, 3]),
    (13, [0, 0, 0, 10, 10, 10, 1, 1, 16, 0]),
    (14, [0, 0, 0, 100, 0, 50, 4, 2, 0, 0]),
    (15, [0, 0, 0, 100, 100, 0, 4, 4, 0, 0]),
    (6, [123456.5, 0.0001, -99999.125, 0, 0, -1, 0, 0, 0, 0]),
]


def model():
    text = "100\r\n%d\r\n" % len(RECORDS)
    for t, fields in RECORDS:
        text += "%d" % t + "".join(" %10.4f" % v for v in fields) + "\r\n"
    with open("model.txt", "w", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    frustum()
    model()
