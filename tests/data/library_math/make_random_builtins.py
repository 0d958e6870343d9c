#!/usr/bin/env python3
"""Writes random_builtins.txt: what random, random_range, irandom,
irandom_range and choose return after random_set_seed(seed), one fixed call
sequence per seed, from the generator's Python transcription (the same one
as tests/data/core/make_random.py; run once). A line per seed: the seed,
then the results in call order, each written with float.hex()."""
M = 0xFFFFFFFF
MASK = 0xDA442D24


class Well:
    def __init__(self, seed):
        x = seed
        self.s = []
        for _ in range(16):
            x = (((x * 214013 + 2531011) & M) >> 16) & 0x7FFF
            self.s.append(x)
        self.i = 0

    def next32(self):
        s, i = self.s, self.i
        a = s[i]
        c = s[(i - 3) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M
        c = s[(i - 7) & 15]
        c ^= c >> 11
        n = (b ^ c) & M
        s[i] = n
        d = (n ^ ((n << 5) & MASK)) & M
        i = (i - 1) & 15
        a = s[i]
        s[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M
        self.i = i
        return s[i]

    def real(self):
        return self.next32() * (1.0 / 4294967296.0)

    def below(self, span):
        # Two draws, the first the low word of a 63-bit value.
        a = self.next32()
        b = self.next32()
        return (a | ((b & 0x7FFFFFFF) << 32)) % span


def irandom(g, n):
    return g.below(n + 1) if n >= 0 else -g.below(-n + 1)


def irandom_range(g, a, b):
    lo, hi = min(a, b), max(a, b)
    return lo + g.below(hi - lo + 1)


# The call sequence the test makes (name and arguments).
CALLS = [("random", 10), ("irandom", 100), ("irandom_range", -5, 5), ("choose", 5), ("random_range", 3, 2),
         ("irandom", -3), ("irandom", 0), ("irandom_range", 1000000, 1), ("random", -1), ("choose", 1),
         ("irandom", 2**62), ("irandom_range", -2**63, 2**63 - 1), ("irandom", 2**63 - 1), ("choose", 3)]


def main():
    with open("random_builtins.txt", "w") as f:
        for seed in (0, 1, 42, 2101988, 0xFFFFFFFF):
            g = Well(seed)
            out = []
            for call in CALLS:
                name = call[0]
                if name == "random":
                    v = g.real() * call[1]
                elif name == "random_range":
                    lo, hi = min(call[1:]), max(call[1:])
                    v = lo + g.real() * (hi - lo)
                elif name == "irandom":
                    v = irandom(g, call[1])
                elif name == "irandom_range":
                    v = irandom_range(g, call[1], call[2])
                else:  # choose among call[1] arguments: the index
                    v = g.next32() % call[1]
                out.append(float(v).hex())
            f.write("%d %s\n" % (seed, " ".join(out)))


main()
