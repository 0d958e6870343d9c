#!/usr/bin/env python3
"""Writes shuffle_orders.txt: Fennick's twelve card values after k shuffles
following a seed, from the generator port of ../core/make_random.py (its
functions only) and the shuffle's rule: 8n steps, each drawing p1 then p2 as
the next output modulo n and swapping them. Run once:
  <seed> <k> <the twelve values in order>"""
import os

here = os.path.dirname(os.path.abspath(__file__))
source = open(os.path.join(here, "..", "core", "make_random.py")).read()
exec(source.split("\nwith open")[0])  # the generator's functions, not its writer


def draws(seed, count):
    return outputs(seed, 0xDA442D24, count)  # noqa: F821 (from make_random.py)


def main():
    deck0 = list("ABCDEFABCDEF")
    with open(os.path.join(here, "shuffle_orders.txt"), "w") as f:
        for seed in (0, 1, 42, 2101988, 0xFFFFFFFF):
            for k in (0, 1, 2, 5, 20):
                n = len(deck0)
                out = draws(seed, 16 * n * k)
                deck = list(deck0)
                j = 0
                for _ in range(k):
                    for _ in range(8 * n):
                        p1 = out[j] % n
                        p2 = out[j + 1] % n
                        j += 2
                        deck[p1], deck[p2] = deck[p2], deck[p1]
                f.write("%d %d %s\n" % (seed, k, " ".join(deck)))


main()
