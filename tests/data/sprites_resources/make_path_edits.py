#!/usr/bin/python3
"""Writes path_edits.txt: random paths and the points they hold after one
edit, worked out in single precision (every operation rounded to float32
with struct) as the path builtins define them. The centre is the middle of
the points' bounding box; rotate turns about it by c and s, the single-
precision cosine and sine of degrees x 3.1415927 / 180, as (c x + s y,
c y - s x) with the centre added back. Each case is three or four lines:
    case OP A B C S      (A and B the builtin's numeric arguments, 0 unused;
                          C and S the cosine and sine rotate uses, 0 for
                          the other edits)
    in N x y speed ...   (the path's points)
    [more N x y speed ...] (append: the source path's points)
    out N x y speed ...  (the expected points)
Run once: /usr/bin/python3 tests/data/sprites_resources/make_path_edits.py
"""
import math
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))


def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def centre(pts):
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return f(f(min(xs) + max(xs)) / 2), f(f(min(ys) + max(ys)) / 2)


def turn(a):
    ang = f(f(f(a) * f(3.1415927)) / f(180.0))
    return f(math.cos(ang)), f(math.sin(ang))


def edit(op, a, b, pts, more):
    cx, cy = centre(pts)
    out = []
    if op == "rotate":
        c, s = turn(a)
    for x, y, sp in pts:
        if op == "mirror":
            x = f(f(2 * cx) - x)
        elif op == "flip":
            y = f(f(2 * cy) - y)
        elif op == "rotate":
            dx, dy = f(x - cx), f(y - cy)
            x = f(f(f(c * dx) + f(s * dy)) + cx)
            y = f(f(f(c * dy) - f(s * dx)) + cy)
        elif op == "rescale":
            x = f(cx + f(f(x - cx) * f(a)))
            y = f(cy + f(f(y - cy) * f(b)))
        elif op == "shift":
            x = f(x + f(a))
            y = f(y + f(b))
        out.append((x, y, sp))
    if op == "append":
        out += more
    return out


def points(rng, n):
    return [(f(rng.uniform(-500, 900)), f(rng.uniform(-300, 700)), f(rng.choice([100, 50, 150, rng.uniform(0, 200)])))
            for _ in range(n)]


def line(tag, pts):
    return tag + " " + str(len(pts)) + "".join(" %.9g %.9g %.9g" % p for p in pts) + "\n"


def main():
    rng = random.Random(49)
    with open(os.path.join(here, "path_edits.txt"), "w") as out:
        for i in range(240):
            op = ["rotate", "mirror", "flip", "rescale", "shift", "append"][i % 6]
            pts = points(rng, rng.randint(1, 9))
            more = points(rng, rng.randint(0, 4)) if op == "append" else []
            a = b = 0.0
            if op == "rotate":
                a = f(rng.choice([rng.randint(-720, 720), rng.uniform(-400, 400)]))
            elif op == "rescale":
                a, b = f(rng.uniform(-3, 3)), f(rng.uniform(-3, 3))
            elif op == "shift":
                a, b = f(rng.uniform(-1000, 1000)), f(rng.uniform(-1000, 1000))
            c, s = turn(a) if op == "rotate" else (0.0, 0.0)
            out.write("case %s %.9g %.9g %.9g %.9g\n" % (op, a, b, c, s))
            out.write(line("in", pts))
            if op == "append":
                out.write(line("more", more))
            out.write(line("out", edit(op, a, b, pts, more)))
    print("240 cases")


main()
