#!/usr/bin/env python3
"""Writes forin.txt: the names a for-in lists, by a model of the runtime's
order. Run once by hand: /usr/bin/python3 make_forin.py > forin.txt

The model: instance-variable slots in slot order ("x", then "y"), then the
enumerable elements in index order (only those "@@NewArray@@" placed: flags
7), then the named properties in bucket order, bucket =
(zlib.crc32(name) ^ 0xFFFFFFFF) & 63 (the runtime's CRC-32 has no final
inversion), newest first within a bucket; then the prototype's names in the
same order, skipping those the object shadows.

Each line, tab-separated: slots set ("x,y", "-" none), enumerable element
count, hole indices ("-" none), own names in insertion order, prototype
names in insertion order, expected names (all comma-separated, "-" empty).
"""
import random
import zlib

def bucket(name):
    return (zlib.crc32(name.encode()) ^ 0xFFFFFFFF) & 63

def named_order(names):
    order = []
    for b in range(64):
        in_bucket = [n for n in names if bucket(n) == b]
        order += list(reversed(in_bucket))
    return order

def listing(slots, elements, holes, own, proto):
    names = [s for s in ("x", "y") if s in slots]
    names += [str(i) for i in range(elements) if i not in holes]
    names += named_order(own)
    first = set(names)
    names += [n for n in named_order(proto) if n not in first and n not in ("x", "y")]
    return names

pool = ["a", "b", "c", "name", "value", "k1", "k2", "k3", "alpha", "beta", "gamma", "delta", "zz",
        "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "q"]
rnd = random.Random(7)
cases = [
    ([], 0, [], ["a", "b", "c"], []),
    (["x"], 0, [], ["a"], ["a", "b"]),
    (["x", "y"], 3, [1], ["k1"], ["k2", "k1"]),
    ([], 4, [0, 3], [], ["q"]),
]
for _ in range(40):
    slots = [s for s in ("x", "y") if rnd.random() < 0.4]
    elements = rnd.randint(0, 4)
    holes = sorted(rnd.sample(range(elements), rnd.randint(0, elements))) if elements else []
    own = rnd.sample(pool, rnd.randint(0, 10))
    proto = rnd.sample(pool, rnd.randint(0, 6))
    cases.append((slots, elements, holes, own, proto))

def j(xs):
    return ",".join(str(x) for x in xs) or "-"

for slots, elements, holes, own, proto in cases:
    print("\t".join([j(slots), str(elements), j(holes), j(own), j(proto), j(listing(slots, elements, holes, own, proto))]))
