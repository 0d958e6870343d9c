#!/usr/bin/env python3
"""Writes compare_cases.txt: generated pairs of values of every pair of kinds
with the three-way order of the data structures' comparison, from this Python
model (single precision through struct). Run once:
  <kind a> <payload a> <kind b> <payload b> <epsilon hex> <expected>
Kinds: r real (payload: the double's bits in hex), b bool (the same), i int32,
l int64, s string (hex of the text, '~' for the empty text), u undefined,
v vec3 (no payload, '-')."""
import random
import struct

M32 = 1 << 32
M64 = 1 << 64


def single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def numeric(d, eps):
    if abs(single(d)) < eps:
        return 0
    return -1 if d < 0 else 1


def wrap32(x):
    x %= M32
    return x - M32 if x >= 1 << 31 else x


def wrap64(x):
    x %= M64
    return x - M64 if x >= 1 << 63 else x


def order32(a, b):
    d = wrap32(a - b)
    return 0 if d == 0 else (1 if d > 0 else -1)


def order64(a, b):
    d = wrap64(a - b)
    return 0 if d == 0 else (-1 if d < 0 else 1)


def compare(ka, a, kb, b, eps):
    num = ("r", "b")
    if ka in num and kb in num:
        return numeric(single(single(a) - single(b)), eps)
    if ka == "r" and kb == "i":
        return numeric(single(a - single(float(b))), eps)
    if ka == "i" and kb == "r":
        return numeric(single(single(float(a)) - b), eps)
    if ka == "i" and kb == "i":
        return order32(a, b)
    if ka == "i" and kb == "b":
        return order32(a, int(b))
    if ka == "b" and kb == "i":
        return order32(int(a), b)
    if ka == "i" and kb == "l":
        return order64(a, b)
    if ka == "l" and kb == "i":
        return order64(a, b)
    if ka == "l" and kb == "l":
        return order64(a, b)
    if ka in num and kb == "l":
        return order64(int(a), b)
    if ka == "l" and kb in num:
        return order64(a, int(b))
    if ka == "s" and kb == "s":
        return (a > b) - (a < b)
    if ka == "u" and kb == "u":
        return 0
    return -1 if ka == "r" else 1


def value(kind, rng):
    if kind == "r":
        return rng.choice([0.0, -0.0, 1.0, 1.00000005, 1.0000001, 100.0, 100.000001, 3.9, -3.9, 1e-9, 2e-9,
                           16777216.0, 0.5, -2.5, rng.uniform(-1000, 1000), rng.uniform(-2, 2),
                           float(rng.randint(-50, 50))])
    if kind == "b":
        return rng.choice([0.0, 1.0])
    if kind == "i":
        return rng.choice([0, 1, -1, 3, -3, 16777217, 2**31 - 1, -2**31, rng.randint(-100, 100),
                           rng.randint(-2**31, 2**31 - 1)])
    if kind == "l":
        return rng.choice([0, 1, -1, 3, -3, 2**63 - 1, -2**63, rng.randint(-100, 100), rng.randint(-2**63, 2**63 - 1)])
    if kind == "s":
        return bytes(rng.choice(b"ab\xe9") for _ in range(rng.randint(0, 3)))
    return None


def payload(kind, v):
    if kind in ("r", "b"):
        return "%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]
    if kind in ("i", "l"):
        return str(v)
    if kind == "s":
        return v.hex() if v else "~"
    return "-"


def main():
    rng = random.Random(30)
    kinds = ["r", "b", "i", "l", "s", "u", "v"]
    epsilons = [1e-8, 0.0, 0.5]
    with open("compare_cases.txt", "w") as f:
        for ka in kinds:
            for kb in kinds:
                for _ in range(12):
                    a = value(ka, rng)
                    b = rng.choice([a, value(kb, rng)]) if ka == kb else value(kb, rng)
                    eps = rng.choice(epsilons)
                    f.write("%s %s %s %s %016x %d\n" % (ka, payload(ka, a), kb, payload(kb, b),
                                                       struct.unpack("<Q", struct.pack("<d", eps))[0],
                                                       compare(ka, a, kb, b, eps)))


main()
