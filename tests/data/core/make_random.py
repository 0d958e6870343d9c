#!/usr/bin/env python3
"""Writes random_outputs.txt: the first 24 outputs of the WELL512a generator
for a few seeds and both tempering masks, from this independent Python
transcription of the algorithm (run once):
  <seed> <mask hex> <output hex> ..."""
M = 0xFFFFFFFF


def seeded(seed):
    x = seed
    s = []
    for _ in range(16):
        x = (((x * 214013 + 2531011) & M) >> 16) & 0x7FFF
        s.append(x)
    return s


def outputs(seed, mask, count):
    s = seeded(seed)
    i = 0
    out = []
    for _ in range(count):
        a = s[i]
        c = s[(i - 3) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M
        c = s[(i - 7) & 15]
        c ^= c >> 11
        n = (b ^ c) & M
        s[i] = n
        d = (n ^ ((n << 5) & mask)) & M
        i = (i - 1) & 15
        a = s[i]
        s[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M
        out.append(s[i])
    return out


with open("random_outputs.txt", "w") as f:
    for seed in (0, 1, 2101988, 123456789, 0xFFFFFFFF):
        for mask in (0xDA442D24, 0xDA442D20):
            f.write("%d %08x %s\n" % (seed, mask, " ".join("%08x" % o for o in outputs(seed, mask, 24))))
