#!/usr/bin/env python3
"""Writes map_walk.txt: 1000 distinct keys (strings and reals) in the order
they are added to a default map, then the positions of the keys in the map's
iteration order, from this model: key hash zlib.crc32 ^ 0xFFFFFFFF over the
text or over the real's 8 bytes, bucket hash & 4095, buckets in order, each in
insertion order. Run once:
  s <hex of text> | r <hex of the double's bits>   (1000 lines)
  order <i0> <i1> ...                               (one line)"""
import random
import struct
import zlib


def key_hash(k):
    data = k[1] if k[0] == "s" else struct.pack("<d", k[1])
    return (zlib.crc32(data) ^ 0xFFFFFFFF) & 0xFFFFFFFF


def main():
    rng = random.Random(4095)
    keys = []
    seen = set()
    while len(keys) < 1000:
        if rng.random() < 0.5:
            k = ("s", "".join(rng.choice("abcdefghij_") for _ in range(rng.randint(1, 8))).encode())
        else:
            k = ("r", rng.choice([float(rng.randint(-500, 500)), rng.uniform(-1e6, 1e6)]))
        if k in seen:
            continue
        seen.add(k)
        keys.append(k)
    order = sorted(range(len(keys)), key=lambda i: (key_hash(keys[i]) & 4095, i))
    with open("map_walk.txt", "w") as f:
        for kind, v in keys:
            if kind == "s":
                f.write("s %s\n" % v.hex())
            else:
                f.write("r %016x\n" % struct.unpack("<Q", struct.pack("<d", v))[0])
        f.write("order %s\n" % " ".join(str(i) for i in order))


main()
