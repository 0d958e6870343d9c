#!/usr/bin/env python3
"""Writes real_text.txt: doubles (as 16 hex digits of their bit pattern) and
the text form a value of kind real must produce: the integer when the value
is whole and fits in 64 bits, otherwise two decimals; NaN as "NaN".
Python's %-formatting is the oracle. Run once; the test reads the file."""
import math
import random
import struct

random.seed(20261217)


def text(x):
    if math.isnan(x):
        return "NaN"
    if not math.isinf(x):
        i = int(x)
        if -2**63 <= i < 2**63 and float(i) == x:
            return "%d" % i
    return "%.2f" % x


values = [0.0, -0.0, 1.0, -1.0, 3.0, 3.5, -0.25, 1e15, 1e20, 0.005, 0.015, 0.125, 0.375,
          2.675, 1.005, -1.005, 0.5, -0.5, 2**53, 2**63, -2**63, 2**63 - 1024,
          float("inf"), float("-inf"), float("nan"), 5e-324, 1.7976931348623157e308,
          123456789.125, -98765.4321]
for _ in range(1200):
    values.append(random.uniform(-1000, 1000))
for _ in range(600):
    values.append(round(random.uniform(-1e6, 1e6)))
for _ in range(400):
    values.append(random.randint(-10**6, 10**6) / 8.0)  # exact binary halves and eighths
for _ in range(400):
    values.append(random.uniform(-1, 1) * 10 ** random.randint(-10, 25))
for _ in range(400):
    bits = random.getrandbits(64)
    values.append(struct.unpack("<d", struct.pack("<Q", bits))[0])

with open("real_text.txt", "w") as f:
    for x in values:
        bits = struct.unpack("<Q", struct.pack("<d", x))[0]
        f.write("%016x %s\n" % (bits, text(x)))
