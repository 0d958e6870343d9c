#!/usr/bin/env python3
"""Writes falling_box.txt: a box falling freely in a physics room, modelled in
single precision as the library integrates one dynamic body without contacts:
each sub-step v += h*(g + F/m), v *= 1/(1 + h*damping), the translation h*v
limited to 2 m, y += h*v. A game step takes ceil(update/room) sub-steps of
1/update s, the last one shorter. The instance's y is the body's y times
1/scale (single precision). Force rows apply the force only in game step 1.

Columns: update room gravity force mass steps y(px)
Usage: make_falling_box.py > falling_box.txt
"""
import math
import struct


def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


SCALE = f(0.1)
DAMPING = f(0.1)
START_Y = 100.0


def run(update, room, gravity, force, mass, steps):
    dt = f(1.0 / update)
    remaining = f(f(update) / f(room))
    count = math.ceil(remaining)
    last = f(remaining - (count - 1))
    inv = f(1.0 / SCALE)
    y = f(f(START_Y) * SCALE)
    v = 0.0
    for step in range(steps):
        fy = force if step == 0 else 0.0
        for i in range(count):
            left = 2.0 if i + 1 < count else last
            h = dt if left > 1.0 else f(left * dt)
            acc = f(gravity + f(fy / mass)) if fy else gravity
            v = f(v + f(h * acc))
            v = f(v * f(1.0 / f(1.0 + f(h * DAMPING))))
            t = f(h * v)
            if f(t * t) > 4.0:
                v = f(v * f(2.0 / abs(t)))
            y = f(y + f(h * v))
    return f(y * inv)


def main():
    print("# update room gravity force mass steps y")
    cases = [(60, 30, 10.0, 0.0), (30, 60, 10.0, 0.0), (90, 60, 10.0, 0.0), (60, 60, 10.0, 0.0),
             (60, 60, 3000.0, 0.0), (60, 30, 10.0, 0.05), (90, 60, 0.0, -0.02)]
    # The box of a 1 x 1 sprite at scale 0.1 and density 0.5.
    mass = f(f(0.5) * f(SCALE * SCALE))
    for update, room, g, force in cases:
        for steps in (1, 10, 60):
            y = run(update, room, f(g), f(force), mass, steps)
            print(f"{update} {room} {g!r} {force!r} {mass!r} {steps} {y!r}")


main()
