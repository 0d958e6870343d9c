#!/usr/bin/env python3
"""Writes mouse_mapping.txt: window points mapped into the room by a model of
the window-to-room rules (content rectangle, views tried from the last down,
the fallback view, the room scale without views). Each line:
  cw ch W H sw sh keep kx ky room(0/1) rw rh nviews
  [nviews x: index portx porty portw porth viewx viewy vieww viewh angle]
  x y rx ry
Values are chosen exactly representable as 32-bit floats.
Run once; the test reads the table.
"""
import math
import os
import random

PI = 3.1415927


def content_rect(W, H, sw, sh, keep):
    if not keep or sw <= 0 or sh <= 0:
        return 0, 0, W, H
    a = sw / sh
    if H > W / a:
        g = (sh / sw) * W
        top = math.trunc((H - g) * 0.5)
        return 0, top, W, math.trunc(top + g)
    g = H * a
    left = math.trunc((W - g) * 0.5)
    return left, 0, math.trunc(left + g), H


def window_to_room(v, wx, wy, c):
    cw, ch, W, H, sw, sh, keep, kx, ky = c
    left, top, _, _ = content_rect(W, H, sw, sh, keep)
    px = math.trunc((sw / (cw - 2 * left)) / kx * wx) - math.trunc(v["px"])
    py = math.trunc((sh / (ch - 2 * top)) / ky * wy) - math.trunc(v["py"])
    u = px * v["vw"] / v["pw"]
    w = py * v["vh"] / v["ph"]
    if abs(v["angle"]) < 0.01:
        return round(v["vx"] + u), round(v["vy"] + w)
    t = -v["angle"] * PI / 180
    dx = u - v["vw"] / 2
    dy = w - v["vh"] / 2
    return (round(v["vx"] + v["vw"] / 2 + dx * math.cos(t) + dy * math.sin(t)),
            round(v["vy"] + v["vh"] / 2 - dx * math.sin(t) + dy * math.cos(t)))


def point_to_room(c, room, views, x, y):
    cw, ch, W, H, sw, sh, keep, kx, ky = c
    left, top, _, _ = content_rect(W, H, sw, sh, keep)
    if room and views:
        last = None
        for v in sorted(views, key=lambda v: -v["i"]):
            last = v
            rx, ry = window_to_room(v, x - left, y - top, c)
            if v["vx"] <= rx < v["vx"] + v["vw"] and v["vy"] <= ry < v["vy"] + v["vh"]:
                return rx, ry
        return window_to_room(last, x - left, y - top, c)
    if room:
        rw, rh = room
        return (math.trunc((x - left) * rw / (cw - 2 * left)), math.trunc((y - top) * rh / (ch - 2 * top)))
    return x - left, y - top


def view(i, px, py, pw, ph, vx, vy, vw, vh, angle=0.0):
    return dict(i=i, px=px, py=py, pw=pw, ph=ph, vx=vx, vy=vy, vw=vw, vh=vh, angle=angle)


def line(c, room, views, x, y):
    rx, ry = point_to_room(c, room, views, x, y)
    parts = [*c[:6], int(c[6]), c[7], c[8], 1 if room else 0, *(room or (0, 0)), len(views)]
    for v in views:
        parts += [v["i"], v["px"], v["py"], v["pw"], v["ph"], v["vx"], v["vy"], v["vw"], v["vh"], v["angle"]]
    parts += [x, y, rx, ry]
    return " ".join(repr(p) if isinstance(p, float) else str(p) for p in parts)


rng = random.Random(21)
out = []
plain = (960, 540, 960, 540, 960, 540, False, 1.0, 1.0)
# Views off: (480, 270) of a 960 x 540 client over a 1920 x 1080 room.
out.append(line(plain, (1920, 1080), [], 480, 270))
for _ in range(8):
    out.append(line(plain, (1920, 1080), [], rng.randrange(0, 960), rng.randrange(0, 540)))
# No room: the window point less the content corner.
out.append(line(plain, None, [], 33, 44))
# Letterbox: keep aspect, a wider back buffer than the surface.
wide = (1000, 540, 1000, 540, 960, 540, True, 1.0, 1.0)
out.append(line(wide, (960, 540), [], 500, 270))
out.append(line(wide, (960, 540), [], 20, 0))
tall = (960, 700, 960, 700, 960, 540, True, 1.0, 1.0)
out.append(line(tall, (480, 270), [], 480, 350))
# One view at twice the scale.
one = [view(0, 0.0, 0.0, 960.0, 540.0, 100.0, 50.0, 1920.0, 1080.0)]
for _ in range(8):
    out.append(line(plain, (4000, 4000), one, rng.randrange(0, 960), rng.randrange(0, 540)))
# A view rotated by 90 degrees: the port's centre is the view's centre.
rot = [view(0, 0.0, 0.0, 960.0, 540.0, 0.0, 0.0, 960.0, 540.0, 90.0)]
out.append(line(plain, (960, 540), rot, 480, 270))
for _ in range(6):
    out.append(line(plain, (960, 540), rot, rng.randrange(0, 960), rng.randrange(0, 540)))
rot2 = [view(2, 0.0, 0.0, 960.0, 540.0, 64.0, 32.0, 480.0, 270.0, 33.5)]
for _ in range(6):
    out.append(line(plain, (2000, 2000), rot2, rng.randrange(0, 960), rng.randrange(0, 540)))
# Two ports with a gap between them: a point in the gap falls back to the
# lowest-numbered view's mapping, outside that view.
two = [view(0, 0.0, 0.0, 400.0, 540.0, 0.0, 0.0, 400.0, 540.0),
       view(1, 560.0, 0.0, 400.0, 540.0, 1000.0, 0.0, 400.0, 540.0)]
out.append(line(plain, (2000, 600), two, 480, 100))
out.append(line(plain, (2000, 600), two, 600, 100))
out.append(line(plain, (2000, 600), two, 100, 100))
# Port scale factors and a surface smaller than the client.
scaled = (1280, 720, 1280, 720, 640, 360, False, 2.0, 2.0)
sv = [view(0, 0.0, 0.0, 320.0, 180.0, 0.0, 0.0, 640.0, 360.0)]
for _ in range(6):
    out.append(line(scaled, (640, 360), sv, rng.randrange(0, 1280), rng.randrange(0, 720)))

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "mouse_mapping.txt"), "w") as f:
    f.write("\n".join(out) + "\n")
