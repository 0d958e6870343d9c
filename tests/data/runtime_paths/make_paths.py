#!/usr/bin/env python3
"""Makes paths.txt: random paths with what their computed points must satisfy.

Each case is two lines.
  path <kind> <closed> <precision> <n> then n times <x> <y> <speed>
  straight <length>                          (kind 0: the sum of math.hypot
                                              over the control points, the
                                              first again when closed)
  smooth <open> <pieces> then per piece the quadratic Bezier A B C as
         <ax> <ay> <as> <bx> <by> <bs> <cx> <cy> <cs>
                                             (kind 1: the piece of control
                                              point i runs from the middle of
                                              P(i-1) and P(i) to the middle of
                                              P(i) and P(i+1), P(i) its control
                                              point; speed as a third
                                              coordinate)
Coordinates and speeds are whole numbers, so every middle is exact in single
precision.
"""
import math
import os
import random


def mid(a, b):
    return tuple((u + v) / 2.0 for u, v in zip(a, b))


def main():
    rng = random.Random(9127)
    lines = ["# made by make_paths.py; do not edit"]
    for case in range(300):
        kind = case % 2
        closed = rng.random() < 0.5
        precision = rng.randint(0, 8)
        n = rng.randint(1, 14)
        spread = rng.choice([3, 20, 150, 600])
        pts = [(rng.randint(-spread, spread), rng.randint(-spread, spread), rng.randint(1, 200)) for _ in range(n)]
        fields = ["path", str(kind), str(int(closed)), str(precision), str(n)]
        for p in pts:
            fields += [str(v) for v in p]
        lines.append(" ".join(fields))
        if kind == 0:
            route = pts + ([pts[0]] if closed else [])
            length = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(route, route[1:]))
            lines.append("straight %r" % length)
        else:
            last = n if closed else n - 2
            pieces = []
            for i in range(1, last + 1):
                prev, cur, nxt = pts[(i - 1) % n], pts[i % n], pts[(i + 1) % n]
                pieces.append(mid(prev, cur) + cur + mid(cur, nxt))
            fields = ["smooth", str(int(not closed)), str(len(pieces))]
            for piece in pieces:
                fields += [repr(float(v)) for v in piece]
            lines.append(" ".join(fields))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "paths.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
