#!/usr/bin/env python3
"""The expected output of a looping sync group of tone_a (gain 1) and tone_b
(gain 0.5), mono 16-bit, from the oggdec decodings (struct only).

The group mixes blocks of 32,768 sample frames (64 KB of mono 16-bit). Each
sound plays at the group's position modulo its own length, so tone_b (half as
long) plays twice in each cycle of tone_a. For every sample the channels are
added in order: v = g * sample + mix, truncated toward 0 and clamped to
-32767..32767. The gain of a block ramps from the gain of the last block to
the present one: g = g0 + (g1 - g0) * i / n over the n samples of the block.
The test turns tone_b's gain down to 0.25 while the first block plays, so the
third block (frames 65,536 to 98,303) ramps from 0.5 to 0.25.

Writes mix.raw: FRAMES frames.
"""
import os
import struct
import sys

BLOCK = 32768
FRAMES = 3 * 44100
here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))


def load(name):
    data = open(os.path.join(here, name), "rb").read()
    return list(struct.unpack("<%dh" % (len(data) // 2), data))


def gain_b(block):
    """The (from, to) gains of tone_b in a block."""
    if block < 2:
        return 0.5, 0.5
    if block == 2:
        return 0.5, 0.25
    return 0.25, 0.25


a, b = load("tone_a.raw"), load("tone_b.raw")
out = []
for start in range(0, FRAMES, BLOCK):
    n = BLOCK
    block = start // BLOCK
    mix = [0] * n
    for samples, (g0, g1) in ((a, (1.0, 1.0)), (b, gain_b(block))):
        for i in range(n):
            g = g0 + (g1 - g0) * i / n
            v = int(g * samples[(start + i) % len(samples)] + mix[i])
            mix[i] = max(-32767, min(32767, v))
    out.extend(mix)
out = out[:FRAMES]
with open(os.path.join(here, "mix.raw"), "wb") as f:
    f.write(struct.pack("<%dh" % len(out), *out))
