#!/usr/bin/python3
"""Writes colours.txt, the cases of the colour builtins, one per line:
    rgb R G B RESULT               make_colour_rgb
    channels COL RED GREEN BLUE    colour_get_red/green/blue
    merge COL1 COL2 AMOUNT RESULT  merge_colour
    hsv H S V RESULT               make_colour_hsv
    gethsv COL HUE SAT VALUE       colour_get_hue/saturation/value
    alpha A RESULT                 draw_set_alpha then draw_get_alpha
Colours are 0x00BBGGRR integers. Hue, saturation and value come from
colorsys, worked in single precision step by step (struct rounds every
operation to a 32-bit float, as the runner's arithmetic does) and checked
against colorsys in double precision; the byte of a channel c is
trunc(c x 255 + 0.5) held to 0..255. Ties of merge_colour round with round()
(half to even). Run once:
    /usr/bin/python3 tests/data/graphics/make_colours.py
"""
import colorsys
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def i32(x):
    return struct.unpack("<i", struct.pack("<I", x & 0xFFFFFFFF))[0]


def ctrunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def ctrunc_mod(a, b):
    return a - b * ctrunc_div(a, b)


def byte_of(c):
    f = f32(f32(c * 255.0) + 0.5)
    if not f > 0:
        return 0
    if f >= 255:
        return 255
    return int(f)


# make_colour_hsv: h, s, v bytes; each step rounded to single precision.
def hsv_single(H, S, V):
    s = f32(S / 255.0)
    v = f32(V / 255.0)
    if s == 0:
        r = g = b = v
    else:
        h = f32(f32(H * 360.0) / 255.0)
        if h == 360.0:
            h = 0.0
        h = f32(h / 60.0)
        i = int(h)
        f = f32(h - i)
        p = f32(f32(1 - s) * v)
        q = f32(f32(1 - f32(f * s)) * v)
        t = f32(f32(1 - f32(f32(1 - f) * s)) * v)
        r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v)][i] if i < 5 else (v, p, q)
    return byte_of(r) | byte_of(g) << 8 | byte_of(b) << 16


def hsv_double(H, S, V):
    r, g, b = colorsys.hsv_to_rgb(H / 255.0, S / 255.0, V / 255.0)
    def bd(c):
        return min(255, max(0, math.trunc(c * 255 + 0.5)))
    return bd(r) | bd(g) << 8 | bd(b) << 16


def gethsv_single(col):
    r = f32(f32(col & 0xFF) / 255.0)
    g = f32(f32(col >> 8 & 0xFF) / 255.0)
    b = f32(f32(col >> 16 & 0xFF) / 255.0)
    mx, mn = max(r, g, b), min(r, g, b)
    s = h = 0.0
    if mx != 0:
        d = f32(mx - mn)
        s = f32(d / mx)
        if s != 0:
            if r == mx:
                h = f32(f32(f32(g - b) * 60.0) / d)
            elif g == mx:
                h = f32(f32(f32(f32(b - r) * 60.0) / d) + 120.0)
            else:
                h = f32(f32(f32(f32(r - g) * 60.0) / d) + 240.0)
            if h < 0:
                h = f32(h + 360.0)
    return byte_of_hue(h), byte_of(s), byte_of(mx)


def byte_of_hue(h):
    # trunc(h x 255 / 360 + 0.5): the product, then the quotient, in single precision.
    f = f32(f32(f32(h * 255.0) / 360.0) + 0.5)
    if not f > 0:
        return 0
    return 255 if f >= 255 else int(f)


def gethsv_double(col):
    h, s, v = colorsys.rgb_to_hsv((col & 0xFF) / 255.0, (col >> 8 & 0xFF) / 255.0, (col >> 16 & 0xFF) / 255.0)
    def bd(c):
        return min(255, max(0, math.trunc(c * 255 + 0.5)))
    return bd(h), bd(s), bd(v)


def merge(c1, c2, amount):
    a = f32(amount)
    w = f32(1.0 - a)
    out = 0
    for shift in (0, 8, 16):
        x = ((c1 & 0xFFFFFFFF) >> shift & 0xFF) * w + ((c2 & 0xFFFFFFFF) >> shift & 0xFF) * a
        if not math.isfinite(x):
            ch = 0
        else:
            ch = round(x) & 0xFF
        out |= ch << shift
    return out


def num(x):
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return repr(float(x))


def main():
    lines = []
    rgb_cases = [(255, 0, 0), (256, 0, 0), (-1, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (300, 300, 300),
                 (0, 0, 32768), (0, 0, 65536), (0, 0, -32769), (2147483647, 2147483647, 2147483647),
                 (-2147483648, -2147483648, -2147483648), (0, 8388608, 0), (12, -7, 3)]
    for r, g, b in rgb_cases:
        lines.append(f"rgb {r} {g} {b} {i32(r + 256 * g + 65536 * b)}")
    for col in [4235519, 0, 255, 16777215, -1, -256, 0x7FFFFFFF, -0x80000000, 0x12345678, -123456]:
        lines.append(f"channels {col} {ctrunc_mod(col, 256)} {ctrunc_mod(ctrunc_div(col, 256), 256)} "
                     f"{ctrunc_mod(ctrunc_div(col, 65536), 256)}")
    amounts = [0.0, 0.25, 0.5, 0.75, 1.0, 2.0, -1.0, 0.3, 0.1, 1e-8, 3.5, -0.5, 1e10, -1e10, 1e30,
               float("inf"), float("-inf"), float("nan")]
    pairs = [(0, 0xFFFFFF), (0xFFFFFF, 0), (0x0000FF, 0x00FF00), (0x123456, 0xABCDEF), (0x808080, 0x7F7F7F),
             (-1, 0x10203), (0x01000000, 0x02FFFFFF)]
    for c1, c2 in pairs:
        for a in amounts:
            lines.append(f"merge {c1} {c2} {num(f32(a))} {merge(c1, c2, a)}")
    differ = 0
    for S in (0, 1, 85, 128, 200, 255):
        for V in (0, 1, 85, 128, 200, 255):
            for H in range(256):
                c = hsv_single(H, S, V)
                d = hsv_double(H, S, V)
                for shift in (0, 8, 16):
                    assert abs((c >> shift & 0xFF) - (d >> shift & 0xFF)) <= 1, (H, S, V, c, d)
                differ += c != d
                lines.append(f"hsv {H} {S} {V} {c}")
    for H, S, V in [(256, 255, 255), (-1, 255, 255), (511, 256, 255), (85, 255, 255 + 256 * 3)]:
        lines.append(f"hsv {H} {S} {V} {hsv_single(H & 0xFF, S & 0xFF, V & 0xFF)}")
    levels = list(range(0, 256, 17))
    named = [8421504, 4235519, 12632256, 4210752, 8388736, 0x010203, 0xFEFFFF]
    grid = [r | g << 8 | b << 16 for r in levels for g in levels for b in levels]
    for col in named + grid:
        h, s, v = gethsv_single(col)
        dh, ds, dv = gethsv_double(col)
        assert abs(h - dh) <= 1 and abs(s - ds) <= 1 and abs(v - dv) <= 1, (col, (h, s, v), (dh, ds, dv))
        lines.append(f"gethsv {col} {h} {s} {v}")
    for a in [0.5, 1.0, 0.0, 7.0, -1.0, 0.25, 0.999, 0.004, 1e-9, 0.3333]:
        byte = math.trunc(min(1.0, max(0.0, a)) * 255)
        lines.append(f"alpha {num(a)} {num(f32(f32(byte) / 255.0))}")
    with open(os.path.join(here, "colours.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(len(lines), "cases;", differ, "hsv colours where single and double precision differ")


main()
