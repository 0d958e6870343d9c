#!/usr/bin/python3
"""Writes gradients.expect: the words (0xAARRGGBB) of every gradient kind
0..6 at a few sizes, from a plain model of the rules with Python's round()
(kind 3 repaints ring by ring as the rules say). Run from the source tree:
    /usr/bin/python3 tests/data/backgrounds/make_gradients.py
"""
import os

here = os.path.dirname(os.path.abspath(__file__))
C1, C2 = 0x102030, 0xF0E0D0   # 0x00BBGGRR


def lerp(t):
    out = 0
    for shift in (0, 8, 16):
        a, b = (C1 >> shift) & 0xFF, (C2 >> shift) & 0xFF
        out |= (round(a * (1 - t) + b * t) & 0xFF) << shift
    return out


def word(bgr):
    return 0xFF000000 | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF)


def gradient(w, h, kind):
    g = min(w, h) * 0.5
    img = [[lerp(0) for _ in range(w)] for _ in range(h)]
    if kind == 3:
        i = 0
        while i < g:
            for y in range(i, h - i):
                for x in range(i, w - i):
                    dx = (x - w / 2) / ((w - 2 * i) / 2)
                    dy = (y - h / 2) / ((h - 2 * i) / 2)
                    if dx * dx + dy * dy <= 1:
                        img[y][x] = lerp(i / g)
            i += 1
        return [word(c) for row in img for c in row]
    out = []
    for y in range(h):
        for x in range(w):
            if kind == 0:
                t = x / w
            elif kind == 1:
                t = y / h
            elif kind == 2:
                t = min(min(x, w - 1 - x), min(y, h - 1 - y)) / g
            elif kind == 4:
                t = min(x, w - 1 - x) / (w * 0.5)
            elif kind == 5:
                t = min(y, h - 1 - y) / (h * 0.5)
            else:
                out.append(0xFF000000)
                continue
            out.append(word(lerp(t)))
    return out


with open(os.path.join(here, "gradients.expect"), "w") as f:
    for w, h in ((4, 1), (1, 3), (7, 5), (10, 10), (9, 6), (16, 3)):
        for kind in range(7):
            f.write("%d %d %d %s\n" % (w, h, kind, " ".join("%08X" % v for v in gradient(w, h, kind))))
