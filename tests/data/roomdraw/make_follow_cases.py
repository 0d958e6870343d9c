#!/usr/bin/env python3
"""Writes follow_cases.txt: one axis of a view that follows an instance.

Each line: view position v, view size w, border b, speed s (-1 none),
instance position X (already whole), room size, and the new position.
The model: centre on X when twice the border covers the view, else keep X
at least the border inside the view; then keep the view inside the room
(the far edge wins when the view is larger than the room); then move at
most s from where the view was. Every value is a whole number or a half, so
single and double precision agree.
"""
import random


def follow(v, w, b, s, X, room):
    if 2 * b >= w:
        n = X - w * 0.5
    elif v > X - b:
        n = X - b
    elif X + b > v + w:
        n = X + b - w
    else:
        n = v
    if n < 0:
        n = 0
    if n + w > room:
        n = room - w
    if s >= 0:
        n = max(v - s, min(v + s, n))
    return n


def main():
    rng = random.Random(26)
    cases = [
        (0, 2000, 32, -1, 500, 1000),     # wider than the room: ends at -1000
        (100, 320, 32, -1, 110, 1000),    # pushed left by the border
        (100, 320, 32, -1, 400, 1000),    # pushed right
        (100, 320, 32, -1, 250, 1000),    # inside: stays
        (100, 320, 200, -1, 250, 1000),   # borders cover the view: centred
        (100, 320, 32, 3, 400, 1000),     # limited to 3 a step
        (100, 320, 32, 0, 400, 1000),     # speed 0: never moves
        (900, 320, 32, -1, 990, 1000),    # clamped to the far edge
        (5, 320, 32, -1, -40, 1000),      # clamped to 0
    ]
    for _ in range(200):
        w = rng.choice([64, 100, 320, 640, 2000])
        cases.append((rng.randint(-50, 1200), w, rng.choice([0, 16, 32, 64, 1000]),
                      rng.choice([-1, 0, 3, 8, 1000]), rng.randint(-100, 1500), rng.choice([640, 1000])))
    with open("follow_cases.txt", "w") as f:
        f.write("# v w border speed X room -> new v (made by make_follow_cases.py)\n")
        for v, w, b, s, X, room in cases:
            n = follow(v, w, b, s, X, room)
            f.write(f"{v} {w} {b} {s} {X} {room} {n:g}\n")


if __name__ == "__main__":
    main()
