#!/usr/bin/env python3
"""Writes particle_tables.txt: a single-precision model (struct) of the
physics particle store, written from its rules, for the runner's tests.

Group fills: lattice stride s = 0.75 x diameter; the points (i*s, j*s) for
integers i, j inside the shape's bounds in its own frame and inside the shape
(boundary included), rows by j then i ascending, placed by the group's
position and angle; velocity = linear + w x (the turned offset). A polygon's
inside test is the library's: no edge normal sees the point beyond its edge
(normals of the counter-clockwise hull, edges normalised in single
precision). Group getters: m = density x s^2, mass = count x m, centre and
velocity as means, inertia sum m|p - c|^2, angular velocity
sum m (p - c) x (v - vbar) / inertia, accumulated in double.

Free flight: each sub-step v += (h x gravity scale) x g, |v| limited to d / h,
x += h v.

World: scale 1/32 (pixels x 0.03125 = metres), particle radius given in pixels.
Lines:
  fill NAME RADIUS_PX X Y ANGLE_DEG XV YV ANGVEL_DEG KIND N V1..VN
  count M, then M lines "x y vx vy" in metres
  stats mass inertia centre_x centre_y vel_x vel_y ang_vel (as the builtins give them)
  flight NAME RADIUS_PX X Y XV YV GY GSCALE UPDATE STEPS -> then "at x y vx vy" in metres
Usage: make_particle_tables.py > particle_tables.txt
"""
import math
import struct


def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


PI = 3.1415927410125732
SCALE = 0.03125


def normals(points):
    out = []
    n = len(points)
    for i in range(n):
        a, b = points[i], points[(i + 1) % n]
        ex, ey = f(b[0] - a[0]), f(b[1] - a[1])
        nx, ny = ey, f(-ex)
        length = f(math.sqrt(f(f(nx * nx) + f(ny * ny))))
        inv = f(1.0 / length)
        out.append((f(nx * inv), f(ny * inv)))
    return out


def inside(kind, shape, p):
    if kind == "circle":
        r = shape
        d = f(f(p[0] * p[0]) + f(p[1] * p[1]))
        return d <= f(r * r)
    pts, ns = shape
    for (vx, vy), (nx, ny) in zip(pts, ns):
        dx, dy = f(p[0] - vx), f(p[1] - vy)
        if f(f(nx * dx) + f(ny * dy)) > 0.0:
            return False
    return True


def fill(radius_px, x, y, angle_deg, xv, yv, angvel_deg, kind, values):
    radius = f(f(radius_px) * SCALE)
    d = f(2.0 * radius)
    s = f(f(0.75) * d)
    if kind == "circle":
        r = abs(f(f(values[0]) * SCALE))
        shape = r
        lower, upper = (-r, -r), (r, r)
    else:
        if kind == "box":
            hw = values[0] if values[0] != 0 else 1.0
            hh = values[1] if values[1] != 0 else 1.0
            hw, hh = f(f(hw) * SCALE), f(f(hh) * SCALE)
            pts = [(-hw, -hh), (hw, -hh), (hw, hh), (-hw, hh)]
        else:
            pts = [(f(f(values[k]) * SCALE), f(f(values[k + 1]) * SCALE)) for k in range(0, len(values), 2)]
            # The library keeps the hull counter-clockwise.
            area = sum(pts[k][0] * pts[(k + 1) % len(pts)][1] - pts[(k + 1) % len(pts)][0] * pts[k][1]
                       for k in range(len(pts)))
            if area < 0:
                pts.reverse()
        shape = (pts, normals(pts))
        lower = (min(p[0] for p in pts), min(p[1] for p in pts))
        upper = (max(p[0] for p in pts), max(p[1] for p in pts))
    i0, i1 = math.ceil(f(lower[0] / s)), math.floor(f(upper[0] / s))
    j0, j1 = math.ceil(f(lower[1] / s)), math.floor(f(upper[1] / s))
    px, py = f(f(x) * SCALE), f(f(y) * SCALE)
    angle = f(-angle_deg * PI / 180.0)
    lvx, lvy = f(f(xv) * SCALE), f(f(yv) * SCALE)
    w = f(angvel_deg * PI / 180.0)
    c, sn = f(math.cos(angle)), f(math.sin(angle))
    out = []
    for j in range(j0, j1 + 1):
        for i in range(i0, i1 + 1):
            lp = (f(f(i) * s), f(f(j) * s))
            if not inside(kind, shape, lp):
                continue
            ox = f(f(c * lp[0]) - f(sn * lp[1]))
            oy = f(f(sn * lp[0]) + f(c * lp[1]))
            vx = f(lvx + f(-w * oy))
            vy = f(lvy + f(w * ox))
            out.append((f(px + ox), f(py + oy), vx, vy))
    return out, s, (px, py, angle)


def stats(parts, s, density=1.0):
    m = f(f(density) * f(s * s))
    n = len(parts)
    if n == 0:
        return [0.0] * 7
    cx = sum(p[0] for p in parts) / n
    cy = sum(p[1] for p in parts) / n
    vx = sum(p[2] for p in parts) / n
    vy = sum(p[3] for p in parts) / n
    inertia = 0.0
    spin = 0.0
    for p in parts:
        dx, dy = p[0] - cx, p[1] - cy
        ux, uy = p[2] - vx, p[3] - vy
        inertia += m * (dx * dx + dy * dy)
        spin += m * (dx * uy - dy * ux)
    inv = f(1.0 / SCALE)
    w = f(spin / inertia) if inertia > 0 else 0.0
    return [f(n * m), f(inertia), f(f(cx) * inv), f(f(cy) * inv), f(f(vx) * inv), f(f(vy) * inv),
            w * 180.0 / 3.1415927]


FILLS = [
    ("circle_still", 16, 320, 320, 0, 0, 0, 0, "circle", [80]),
    ("circle_exact_edge", 16, 128, 192, 0, 0, 0, 0, "circle", [48]),
    ("box_turned", 16, 640, 480, 30, 0, 0, 0, "box", [96, 40]),
    ("box_zero_extents", 8, 160, 160, 0, 0, 0, 0, "box", [0, 0]),
    ("box_moving_spinning", 16, 384, 256, 0, 32, -64, 90, "box", [64, 64]),
    ("triangle", 16, 960, 640, 0, 0, 0, 0, "poly", [-96, 64, 96, 64, 0, -80]),
    ("pentagon_turned_spinning", 12, 512, 512, -45, 12, 6, -60, "poly",
     [64, 0, 19.8, 60.9, -51.8, 37.6, -51.8, -37.6, 19.8, -60.9]),
]

FLIGHTS = [
    # name radius x y xv yv gy gscale update steps
    ("fall", 16, 320, 320, 0, 0, 10, 1, 60, 60),
    ("thrown_limited", 16, 320, 320, 2400, -1800, 10, 1, 60, 60),
    ("light", 16, 160, 160, 64, 0, 10, 0.25, 60, 60),
    ("fast_update", 8, 0, 0, 0, 0, 30, 1, 120, 60),
]


def flight(radius_px, x, y, xv, yv, gy, gscale, update, steps):
    radius = f(f(radius_px) * SCALE)
    d = f(2.0 * radius)
    h = f(1.0 / update)
    px, py = f(f(x) * SCALE), f(f(y) * SCALE)
    vx, vy = f(f(xv) * SCALE), f(f(yv) * SCALE)
    gs = f(gscale)
    dvy = f(f(h * gs) * f(gy))
    dvx = f(f(h * gs) * 0.0)
    vc = f(d / h)
    vc2 = f(vc * vc)
    for _ in range(steps):
        vx, vy = f(vx + dvx), f(vy + dvy)
        v2 = f(f(vx * vx) + f(vy * vy))
        if v2 > vc2:
            k = f(vc / f(math.sqrt(v2)))
            vx, vy = f(vx * k), f(vy * k)
        px, py = f(px + f(h * vx)), f(py + f(h * vy))
    return px, py, vx, vy


def main():
    print("# made by make_particle_tables.py; scale 0.03125")
    for name, r, x, y, a, xv, yv, w, kind, values in FILLS:
        parts, s, _ = fill(r, x, y, a, xv, yv, w, kind, values)
        print("fill", name, r, x, y, a, xv, yv, w, kind, len(values), *values)
        print("count", len(parts))
        for p in parts:
            print(" ".join(repr(v) for v in p))
        print("stats", " ".join(repr(v) for v in stats(parts, s)))
    for name, r, x, y, xv, yv, gy, gs, update, steps in FLIGHTS:
        print("flight", name, r, x, y, xv, yv, gy, gs, update, steps)
        print("at", " ".join(repr(v) for v in flight(r, x, y, xv, yv, gy, gs, update, steps)))


if __name__ == "__main__":
    main()
