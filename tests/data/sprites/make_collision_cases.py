#!/usr/bin/env python3
"""Writes collision_cases.txt: random point and sprite-against-sprite cases
answered by a model of the pixel mapping in single precision (struct
round-trips) with double sums, as the runner computes them.

Line formats (fields separated by spaces, masks as strings of 0 and 1 row by
row, "-" for a sprite whose masks are not built):
  P w h ox oy masks frame ix iy xscale yscale angle px py expect
  C <sprite a> <sprite b> expect
  R w h ox oy masks frame left top right bottom ix iy xscale yscale angle rl rt rr rb expect
  E (as R, the last box being the ellipse's box) expect
  L w h ox oy masks frame left top right bottom ix iy xscale yscale angle x1 y1 x2 y2 expect
with <sprite> = w h ox oy masks frame left top right bottom x y xscale yscale angle
and masks = count followed by that many mask strings (count 0: not built).
"""
import math
import random
import struct

PI_F = 3.1415927410125732


def f(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def d(i):
    return f(float(i))


def solid(w, h, masks, frame, col, row):
    if not (0 <= col < w and 0 <= row < h):
        return False
    if not masks:
        return True
    m = masks[frame % len(masks)]
    return m[row * w + col] == '1'


def rotation(angle):
    theta = f(-angle * PI_F / 180.0)
    return f(math.sin(theta)), f(math.cos(theta))


def point(w, h, ox, oy, masks, frame, ix, iy, xs, ys, angle, px, py):
    if not masks:
        return True
    dx, dy = px - ix, py - iy
    if f(abs(angle)) < f(0.0001):
        u = f(d(dx) / xs + d(ox))
        v = f(d(dy) / ys + d(oy))
    else:
        s, c = rotation(angle)
        u = f((d(dx) * c + d(dy) * s) / xs + d(ox))
        v = f((d(dy) * c - d(dx) * s) / ys + d(oy))
    return solid(w, h, masks, frame, math.floor(u), math.floor(v))


def unrotated(angle):
    return f(abs(angle)) < f(0.0001)


def mapped(w, h, ox, oy, masks, frame, ix, iy, xs, ys, angle, X, Y):
    """The mask byte at room pixel (X, Y) for the rectangle and ellipse
    tests: the integer shortcut at scale 1 without rotation, else the common
    transform with the rotation always applied."""
    if xs == 1.0 and ys == 1.0 and unrotated(angle):
        return solid(w, h, masks, frame, ox - ix + X, oy - iy + Y)
    s, c = rotation(angle)
    dx, dy = d(X - ix), d(Y - iy)
    u = f((dx * c + dy * s) / xs + d(ox))
    v = f((dy * c - dx * s) / ys + d(oy))
    return solid(w, h, masks, frame, math.floor(u), math.floor(v))


def cdiv2(v):
    """Integer halving as C does it (towards zero)."""
    return int(v / 2) if v >= 0 else -((-v) // 2)


def rectangle(w, h, ox, oy, masks, frame, box, ix, iy, xs, ys, angle, rect):
    if not masks:
        return True
    for X in range(max(box[0], rect[0]), min(box[2], rect[2]) + 1):
        for Y in range(max(box[1], rect[1]), min(box[3], rect[3]) + 1):
            if mapped(w, h, ox, oy, masks, frame, ix, iy, xs, ys, angle, X, Y):
                return True
    return False


def ellipse(w, h, ox, oy, masks, frame, box, ix, iy, xs, ys, angle, e):
    if not masks:
        return True
    cx, cy = f(cdiv2(e[0] + e[2])), f(cdiv2(e[1] + e[3]))
    rx, ry = f(cdiv2(e[2] - e[0])), f(cdiv2(e[3] - e[1]))

    def part(p, centre, radius):
        offset = d(p) - centre
        if radius == 0:
            return math.nan if offset == 0 else math.inf
        return offset / radius

    for X in range(max(box[0], e[0]), min(box[2], e[2]) + 1):
        for Y in range(max(box[1], e[1]), min(box[3], e[3]) + 1):
            ex, ey = part(X, cx, rx), part(Y, cy, ry)
            if ex * ex + ey * ey > 1.0:
                continue
            if mapped(w, h, ox, oy, masks, frame, ix, iy, xs, ys, angle, X, Y):
                return True
    return False


def line(w, h, ox, oy, masks, frame, box, ix, iy, xs, ys, angle, x1, y1, x2, y2):
    if x1 == x2 or y1 == y2:
        return rectangle(w, h, ox, oy, masks, frame, box, ix, iy, xs, ys, angle,
                         (x1, min(y1, y2), x2, max(y1, y2)))
    if not masks:
        return True
    s, c = rotation(angle)
    if abs(x2 - x1) >= abs(y2 - y1):
        if x1 > x2:
            x1, y1, x2, y2 = x2, y2, x1, y1
        slope = f(d(y2 - y1) / d(x2 - x1))
        for X in range(max(box[0], x1), min(box[2], x2) + 1):
            dyd = d(X - x1) * slope + d(y1) - d(iy)
            dx = d(X - ix)
            u = f((dx * c + s * dyd) / xs + d(ox))
            v = f((c * dyd - dx * s) / ys + d(oy))
            if solid(w, h, masks, frame, math.floor(u), math.floor(v)):
                return True
        return False
    if y1 > y2:
        x1, y1, x2, y2 = x2, y2, x1, y1
    inverse = f(d(x2 - x1) / d(y2 - y1))
    for Y in range(max(box[1], y1), min(box[3], y2) + 1):
        dxd = d(Y - y1) * inverse + d(x1) - d(ix)
        dy = d(Y - iy)
        u = f((dy * s + c * dxd) / xs + d(ox))
        v = f((dy * c - s * dxd) / ys + d(oy))
        if solid(w, h, masks, frame, math.floor(u), math.floor(v)):
            return True
    return False


def precise(a, b):
    kinds_rot = a['angle'] != 0 or b['angle'] != 0
    for sp in (a, b):
        sp['qx'] = f(1.0 / sp['xs'])
        sp['qy'] = f(1.0 / sp['ys'])
        sp['s'], sp['c'] = rotation(sp['angle'])
    unit = all(sp[q] == 1.0 for sp in (a, b) for q in ('qx', 'qy'))
    kind = 'rot' if kinds_rot else ('plain' if unit else 'scaled')

    def counts(sp, X, Y):
        if kind == 'plain':
            col, row = sp['ox'] - sp['x'] + X, sp['oy'] - sp['y'] + Y
        elif kind == 'scaled':
            col = math.trunc(d(X - sp['x']) * sp['qx'] + d(sp['ox']))
            row = math.trunc(d(Y - sp['y']) * sp['qy'] + d(sp['oy']))
        else:
            dx, dy = d(X - sp['x']), d(Y - sp['y'])
            col = math.trunc((dy * sp['s'] + dx * sp['c']) * sp['qx'] + d(sp['ox']))
            row = math.trunc((dy * sp['c'] - dx * sp['s']) * sp['qy'] + d(sp['oy']))
        return solid(sp['w'], sp['h'], sp['masks'], sp['frame'], col, row)

    ba, bb = a['box'], b['box']
    for X in range(max(ba[0], bb[0]), min(ba[2], bb[2]) + 1):
        for Y in range(max(ba[1], bb[1]), min(ba[3], bb[3]) + 1):
            if counts(a, X, Y) and counts(b, X, Y):
                return True
    return False


SCALES = [1.0, 1.0, 2.0, -1.0, 0.5, -1.5, 3.0, 1.25]
ANGLES = [0.0, 0.0, 0.00001, 0.00005, 90.0, 180.0, 33.3, -45.0, 270.0]


def random_sprite(rng):
    w, h = rng.randint(1, 8), rng.randint(1, 8)
    frames = rng.randint(1, 3)
    count = rng.choice([0, 1, frames])
    masks = [''.join(rng.choice('0011') for _ in range(w * h)) for _ in range(count)]
    return {'w': w, 'h': h, 'ox': rng.randint(-2, w + 1), 'oy': rng.randint(-2, h + 1), 'masks': masks,
            'frame': rng.randint(-4, 4), 'xs': f(rng.choice(SCALES)), 'ys': f(rng.choice(SCALES)),
            'angle': f(rng.choice(ANGLES))}


def masks_text(masks):
    return ' '.join([str(len(masks))] + masks)


def main():
    rng = random.Random(23)
    lines = []
    for _ in range(400):
        sp = random_sprite(rng)
        ix, iy = rng.randint(-10, 10), rng.randint(-10, 10)
        px, py = ix + rng.randint(-12, 12), iy + rng.randint(-12, 12)
        hit = point(sp['w'], sp['h'], sp['ox'], sp['oy'], sp['masks'], sp['frame'], ix, iy, sp['xs'], sp['ys'],
                    sp['angle'], px, py)
        lines.append('P %d %d %d %d %s %d %d %d %r %r %r %d %d %d' % (
            sp['w'], sp['h'], sp['ox'], sp['oy'], masks_text(sp['masks']), sp['frame'], ix, iy, sp['xs'], sp['ys'],
            sp['angle'], px, py, int(hit)))
    for _ in range(300):
        pair = []
        for _ in range(2):
            sp = random_sprite(rng)
            sp['x'], sp['y'] = rng.randint(-3, 3), rng.randint(-3, 3)
            l, t = sp['x'] - rng.randint(0, 6), sp['y'] - rng.randint(0, 6)
            sp['box'] = (l, t, l + rng.randint(2, 14), t + rng.randint(2, 14))
            pair.append(sp)
        hit = precise(pair[0], pair[1])
        text = []
        for sp in pair:
            text.append('%d %d %d %d %s %d %d %d %d %d %d %d %r %r %r' % (
                sp['w'], sp['h'], sp['ox'], sp['oy'], masks_text(sp['masks']), sp['frame'], *sp['box'], sp['x'],
                sp['y'], sp['xs'], sp['ys'], sp['angle']))
        lines.append('C %s %s %d' % (text[0], text[1], int(hit)))
    # The rectangle, ellipse and line tests: an instance box around the
    # frame's place, a shape near it (often crossing an edge of the box).
    for kind in ('R', 'E', 'L'):
        for _ in range(200):
            sp = random_sprite(rng)
            ix, iy = rng.randint(-6, 6), rng.randint(-6, 6)
            l, t = ix - rng.randint(0, 9), iy - rng.randint(0, 9)
            box = (l, t, l + rng.randint(0, 16), t + rng.randint(0, 16))
            args = (sp['w'], sp['h'], sp['ox'], sp['oy'], sp['masks'], sp['frame'], box, ix, iy, sp['xs'], sp['ys'],
                    sp['angle'])
            head = '%s %d %d %d %d %s %d %d %d %d %d %d %d %r %r %r' % (
                kind, sp['w'], sp['h'], sp['ox'], sp['oy'], masks_text(sp['masks']), sp['frame'], *box, ix, iy,
                sp['xs'], sp['ys'], sp['angle'])
            if kind == 'L':
                x1, y1 = ix + rng.randint(-12, 12), iy + rng.randint(-12, 12)
                shape = rng.choice(['any', 'any', 'any', 'flat', 'upright'])
                x2 = x1 if shape == 'upright' else ix + rng.randint(-12, 12)
                y2 = y1 if shape == 'flat' else iy + rng.randint(-12, 12)
                if x1 > x2:   # the caller orders the ends by x
                    x1, y1, x2, y2 = x2, y2, x1, y1
                hit = line(*args, x1, y1, x2, y2)
                lines.append('%s %d %d %d %d %d' % (head, x1, y1, x2, y2, int(hit)))
            else:
                rl, rt = ix + rng.randint(-12, 6), iy + rng.randint(-12, 6)
                rect = (rl, rt, rl + rng.randint(0, 12), rt + rng.randint(0, 12))
                hit = (rectangle if kind == 'R' else ellipse)(*args, rect)
                lines.append('%s %d %d %d %d %d' % (head, *rect, int(hit)))
    with open(__file__.replace('make_collision_cases.py', 'collision_cases.txt'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
