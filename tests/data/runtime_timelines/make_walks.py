#!/usr/bin/env python3
"""Makes walks.txt: timeline walks over random moment sets, decided with
Python's bisect.

Each line: the moment count, the moment times, the start position, the speed,
the loop flag, the number of steps, the number of runs, then (step, time) for
every moment run. A step with position p and speed s runs:
  s > 0: the moments in [p, p + s), ascending;
  s < 0: the moments in (p + s, p], from the latest;
  s = 0: the moments between the previous position and p (ascending when the
         previous position is lower, else from the latest, end excluded on the
         lower side as above).
Then the previous position becomes p and the position p + s; looping wraps a
position past the last moment to 0 going forwards, and one below 0 to the last
moment's time going backwards. Speeds and positions are multiples of 1/4, so
single-precision arithmetic is exact.
"""
import bisect
import os
import random


def forwards(times, lo, hi):
    return times[bisect.bisect_left(times, lo):bisect.bisect_left(times, hi)]


def backwards(times, hi, lo):
    # (lo, hi], latest first
    first = bisect.bisect_right(times, lo)
    last = bisect.bisect_right(times, hi)
    return list(reversed(times[first:last]))


def walk(times, start, speed, loop, steps):
    runs = []
    p, prev = start, 0.0
    for step in range(steps):
        if speed > 0:
            ran = forwards(times, p, p + speed)
        elif speed < 0:
            ran = backwards(times, p, p + speed)
        elif prev < p:
            ran = forwards(times, prev, p)
        elif prev > p:
            ran = backwards(times, prev, p)
        else:
            ran = []
        runs.extend((step, t) for t in ran)
        prev, p = p, p + speed
        if loop and times:
            if speed > 0 and p > times[-1]:
                p = 0.0
            elif speed < 0 and p < 0:
                p = float(times[-1])
    return runs


def main():
    rng = random.Random(4817)
    speeds = [-3.0, -2.0, -1.5, -1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 7.0]
    lines = ["# made by make_walks.py; do not edit"]
    for case in range(400):
        count = rng.randint(1, 12)
        times = sorted(rng.sample(range(-5, 40), count))
        speed = rng.choice(speeds)
        start = rng.randint(-8, 44 * 4) / 4.0
        loop = rng.random() < 0.5
        steps = rng.randint(1, 60)
        runs = walk(times, start, speed, loop, steps)
        fields = [str(len(times))] + [str(t) for t in times]
        fields += [repr(start), repr(speed), str(int(loop)), str(steps), str(len(runs))]
        for step, t in runs:
            fields += [str(step), str(t)]
        lines.append(" ".join(fields))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "walks.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
