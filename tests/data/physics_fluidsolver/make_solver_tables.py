#!/usr/bin/env python3
"""Writes solver_tables.txt: a single-precision model (struct) of the
particle solver, written from its rules, with static box fixtures only, for
the runner's tests.

Every case is a physics room of scale 1/32 with particle radius 16 px
(diameter d = 1 m), room and update speed 60 (one sub-step h = 1/60 s a
step), gravity (0, GY) m/s^2. A sub-step: v += h g, |v| limited to d / h;
(1) each particle's segment p -> p + h v is cast against the static boxes,
at the nearest hit q = hit + linear slop x N and v = (q - p) / h; (2) rigid
groups turn by h w about their centre and move by h vbar, v = (T(p) - p) / h;
(3) walls stop, x += h v; (4) contacts on a grid of cell d in grid order,
body contacts (polygon signed distance, nearest vertex beyond a corner);
(5) viscous, (6) powder, (7) tensile, (8) elastic triads, (9) springs,
(10) solid ejection, (11) colour mixing, (12) pressure, (13) damping, with
the strengths 0.25, 0.5, 0.1/0.2, 0.25, 0.25, 0.5, 0.05 and weight cap 5.
A wall particle takes no share of a pair impulse (the other takes the whole
change) and damping against a wall removes at most the approach.

Lines:
  case NAME GY DAMPING STEPS
  fixture X Y W H            a static box from its top left corner (px)
  particle FLAGS X Y VX VY COLOUR ALPHA       (px and px/s, colour as scripts give it)
  group FLAGS GROUPFLAGS X Y ANGLE VX VY ANGVEL STRENGTH box HW HH
  group FLAGS GROUPFLAGS X Y ANGLE VX VY ANGVEL STRENGTH poly N X1 Y1 ...
  nudge INDEX DX DY          metres added to a particle's place after making
  expect COUNT, then COUNT lines "x y vx vy r g b a" (metres, m/s, bytes)
  end
Usage: make_solver_tables.py > solver_tables.txt
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "physics_fluid"))
from make_particle_tables import f, fill, PI, SCALE  # noqa: E402

INF = float("inf")
LINEAR_SLOP = f(0.005)
H = f(1.0 / 60.0)


# Vector helpers, each operation rounded to single precision.
def add(a, b):
    return (f(a[0] + b[0]), f(a[1] + b[1]))


def sub(a, b):
    return (f(a[0] - b[0]), f(a[1] - b[1]))


def mul(s, a):
    return (f(s * a[0]), f(s * a[1]))


def dot(a, b):
    return f(f(a[0] * b[0]) + f(a[1] * b[1]))


def cross(a, b):
    return f(f(a[0] * b[1]) - f(a[1] * b[0]))


def length(a):
    return f(math.sqrt(dot(a, a)))


def rot(angle):
    return (f(math.sin(angle)), f(math.cos(angle)))


def rotate(q, v):
    s, c = q
    return (f(f(c * v[0]) - f(s * v[1])), f(f(s * v[0]) + f(c * v[1])))


def floor_div(v, d):
    return math.floor(f(v / d))


class Box:
    """A static box fixture: the library's hull of the four corners."""

    def __init__(self, x, y, w, h):
        self.t = (f(f(x) * SCALE), f(f(y) * SCALE))
        pts = [(0.0, 0.0), (f(f(w) * SCALE), 0.0), (f(f(w) * SCALE), f(f(h) * SCALE)), (0.0, f(f(h) * SCALE))]
        self.verts = hull(pts)
        self.normals = []
        n = len(self.verts)
        for i in range(n):
            e = sub(self.verts[(i + 1) % n], self.verts[i])
            nx, ny = e[1], f(-e[0])
            ln = length((nx, ny))
            inv = f(1.0 / ln)
            self.normals.append((f(nx * inv), f(ny * inv)))

    def local(self, p):
        return sub(p, self.t)

    def ray_cast(self, p1, p2):
        a, b = self.local(p1), self.local(p2)
        d = sub(b, a)
        lower, upper, index = 0.0, 1.0, -1
        for i, (nrm, v) in enumerate(zip(self.normals, self.verts)):
            num = dot(nrm, sub(v, a))
            den = dot(nrm, d)
            if den == 0.0:
                if num < 0.0:
                    return None
            elif den < 0.0 and num < f(lower * den):
                lower = f(num / den)
                index = i
            elif den > 0.0 and num < f(upper * den):
                upper = f(num / den)
            if upper < lower:
                return None
        if index >= 0:
            return lower, self.normals[index]
        return None

    def distance(self, p):
        local = self.local(p)
        best, sep = 0, -INF
        for i, (nrm, v) in enumerate(zip(self.normals, self.verts)):
            si = dot(nrm, sub(local, v))
            if si > sep:
                sep, best = si, i
        n = self.normals[best]
        if sep > 0.0:
            v1 = self.verts[best]
            v2 = self.verts[(best + 1) % len(self.verts)]
            e = sub(v2, v1)
            t = dot(sub(local, v1), e)
            corner = v1 if t < 0.0 else v2 if t > dot(e, e) else None
            if corner is not None:
                dd = sub(local, corner)
                ln = length(dd)
                if ln > 0.0:
                    sep = ln
                    n = mul(f(1.0 / ln), dd)
        return sep, n


def hull(ps):
    """The library's gift wrapping: from the rightmost (then lowest) point,
    counter-clockwise."""
    i0 = 0
    x0 = ps[0][0]
    for i in range(1, len(ps)):
        x = ps[i][0]
        if x > x0 or (x == x0 and ps[i][1] < ps[i0][1]):
            i0, x0 = i, x
    out = []
    ih = i0
    while True:
        out.append(ih)
        ie = 0
        for j in range(1, len(ps)):
            if ie == ih:
                ie = j
                continue
            r = sub(ps[ie], ps[ih])
            v = sub(ps[j], ps[ih])
            c = cross(r, v)
            if c < 0.0:
                ie = j
            if c == 0.0 and dot(v, v) > dot(r, r):
                ie = j
        ih = ie
        if ie == i0:
            break
    return [ps[i] for i in out]


def in_circle(a, b, c, p):
    ax, ay = a[0] - p[0], a[1] - p[1]
    bx, by = b[0] - p[0], b[1] - p[1]
    cx, cy = c[0] - p[0], c[1] - p[1]
    det = ((ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
           (cx * cx + cy * cy) * (ax * by - bx * ay))
    orient = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    return det > 0 if orient > 0 else det < 0


def triangulate(pts):
    """Bowyer-Watson, points added in order; a point on a circumcircle
    leaves that triangle."""
    if len(pts) < 3:
        return []
    lo = [min(p[0] for p in pts), min(p[1] for p in pts)]
    hi = [max(p[0] for p in pts), max(p[1] for p in pts)]
    mid = mul(0.5, add(lo, hi))
    span = f(max(f(hi[0] - lo[0]), f(hi[1] - lo[1])) + 1.0)
    outer = [add(mid, (f(-20.0 * span), f(-10.0 * span))), add(mid, (f(20.0 * span), f(-10.0 * span))),
             add(mid, (0.0, f(20.0 * span)))]

    def point(i):
        return outer[-i - 1] if i < 0 else pts[i]

    tris = [(-1, -2, -3)]
    for i, p in enumerate(pts):
        edges, kept = [], []
        for t in tris:
            if in_circle(point(t[0]), point(t[1]), point(t[2]), p):
                edges += [(t[0], t[1]), (t[1], t[2]), (t[2], t[0])]
            else:
                kept.append(t)
        for e in edges:
            if not any(o[0] == e[1] and o[1] == e[0] for o in edges if o is not e):
                kept.append((e[0], e[1], i))
        tris = kept
    return [t for t in tris if min(t) >= 0]


WALL, SPRING, ELASTIC, VISCOUS, POWDER, TENSILE, MIXING = 4, 8, 16, 32, 64, 128, 256
SOLID, RIGID = 1, 2


class Group:
    def __init__(self, flags, gflags, strength, position, angle):
        self.flags, self.gflags, self.strength = flags, gflags, strength
        self.position, self.angle = position, angle
        self.first = self.count = 0


class World:
    def __init__(self, gy, damping):
        self.radius = f(f(16.0) * SCALE)
        self.d = f(2.0 * self.radius)
        self.density = 1.0
        self.damping = f(damping)
        self.g = (0.0, f(gy))
        self.flags, self.p, self.v, self.col, self.group = [], [], [], [], []
        self.groups, self.fixtures = [], []
        self.springs, self.triads, self.depth = [], [], []

    def mass(self):
        s = f(0.75 * self.d)
        return f(f(self.density * s) * s)

    def create(self, flags, x, y, vx, vy, colour, alpha):
        c = int(colour) & 0xFFFFFFFF
        a = alpha * 255.0
        ab = 0 if not a > 0 else 255 if a >= 255 else int(a)
        self.flags.append(flags)
        self.p.append((f(f(x) * SCALE), f(f(y) * SCALE)))
        self.v.append((f(f(vx) * SCALE), f(f(vy) * SCALE)))
        self.col.append([c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, ab])
        self.group.append(None)
        self.depth.append(0.0)

    def make_group(self, flags, gflags, x, y, angle, vx, vy, angvel, strength, kind, values):
        parts, _, (px, py, a) = fill(16, x, y, angle, vx, vy, angvel, kind, values)
        g = Group(flags, gflags, f(strength), (px, py), a)
        g.first = len(self.flags)
        for q in parts:
            self.flags.append(flags)
            self.p.append((q[0], q[1]))
            self.v.append((q[2], q[3]))
            self.col.append([255, 255, 255, 255])
            self.group.append(g)
            self.depth.append(0.0)
        g.count = len(self.flags) - g.first
        self.groups.append(g)
        self.group_changed(g)

    # -- contacts
    def sorted_cells(self, first, end):
        d = self.d
        return sorted((floor_div(self.p[i][1], d), floor_div(self.p[i][0], d), i) for i in range(first, end))

    def find_contacts(self, first, end):
        out = []
        if end - first < 2:
            return out
        d = self.d
        d2 = f(d * d)
        inv_d = f(1.0 / d)
        cells = self.sorted_cells(first, end)
        where = {}
        for k, c in enumerate(cells):
            where.setdefault((c[0], c[1]), []).append(k)

        def pair(a, b):
            delta = sub(self.p[b], self.p[a])
            r2 = dot(delta, delta)
            if not r2 < d2:
                return
            r = f(math.sqrt(r2))
            n = mul(f(1.0 / r), delta) if r > 0 else (1.0, 0.0)
            out.append((a, b, f(1.0 - f(r * inv_d)), n, self.flags[a] | self.flags[b]))

        for k, (y, x, i) in enumerate(cells):
            for m in where[(y, x)]:
                if m > k:
                    pair(i, cells[m][2])
            for ny, nx in ((y, x + 1), (y + 1, x - 1), (y + 1, x), (y + 1, x + 1)):
                for m in where.get((ny, nx), []):
                    pair(i, cells[m][2])
        return out

    def body_contacts(self):
        out = []
        d = self.d
        inv_d = f(1.0 / d)
        im = f(1.0 / self.mass())
        for i in range(len(self.flags)):
            for fx in self.fixtures:
                s, outward = fx.distance(self.p[i])
                if not s < d:
                    continue
                pim = 0.0 if self.flags[i] & WALL else im
                total = f(f(pim + 0.0) + 0.0)
                mc = f(1.0 / total) if total > 0 else 0.0
                out.append((i, f(1.0 - f(s * inv_d)), (f(-outward[0]), f(-outward[1])), mc))
        return out

    # -- the steps
    def collide(self, h):
        if not self.fixtures:
            return
        for i in range(len(self.flags)):
            p, v = self.p[i], self.v[i]
            p2 = add(p, mul(h, v))
            hit = None
            for fx in self.fixtures:
                p1 = add(sub(p, fx.t), fx.t)
                r = fx.ray_cast(p1, p2)
                if r is None:
                    continue
                q = add(p1, mul(r[0], sub(p2, p1)))
                t = dot(sub(q, p), sub(p2, p))
                if hit is not None and t >= hit[0]:
                    continue
                hit = (t, q, r[1])
            if hit is None:
                continue
            q = add(hit[1], mul(LINEAR_SLOP, hit[2]))
            self.v[i] = mul(f(1.0 / h), sub(q, p))

    def stats(self, g):
        m = self.mass()
        idx = range(g.first, g.first + g.count)
        cx = cy = vx = vy = 0.0
        for i in idx:
            cx += self.p[i][0]
            cy += self.p[i][1]
            vx += self.v[i][0]
            vy += self.v[i][1]
        n = float(g.count)
        cx, cy, vx, vy = cx / n, cy / n, vx / n, vy / n
        inertia = spin = 0.0
        for i in idx:
            px, py = self.p[i][0] - cx, self.p[i][1] - cy
            ux, uy = self.v[i][0] - vx, self.v[i][1] - vy
            inertia += m * (px * px + py * py)
            spin += m * (px * uy - py * ux)
        w = f(spin / inertia) if inertia > 0 else 0.0
        return (f(cx), f(cy)), (f(vx), f(vy)), w

    def solve_rigid(self, h):
        for g in self.groups:
            if not g.gflags & RIGID or g.count <= 0:
                continue
            c, vel, w = self.stats(g)
            turn = rot(f(h * w))
            move = mul(h, vel)

            def T(p):
                return add(add(c, rotate(turn, sub(p, c))), move)

            g.position = T(g.position)
            g.angle = f(g.angle + f(h * w))
            inv_h = f(1.0 / h)
            for i in range(g.first, g.first + g.count):
                self.v[i] = mul(inv_h, sub(T(self.p[i]), self.p[i]))

    def shares(self, a, b):
        wa, wb = self.flags[a] & WALL, self.flags[b] & WALL
        return (0.0 if wa else 2.0 if wb else 1.0), (0.0 if wb else 2.0 if wa else 1.0)

    def step(self, h):
        n = len(self.flags)
        dv = mul(f(h * 1.0), self.g)
        vc = f(self.d / h)
        vc2 = f(vc * vc)
        for i in range(n):
            v = add(self.v[i], dv)
            v2 = dot(v, v)
            if v2 > vc2:
                v = mul(f(vc / f(math.sqrt(v2))), v)
            self.v[i] = v
        all_flags = 0
        for fl in self.flags:
            all_flags |= fl
        self.collide(h)
        self.solve_rigid(h)
        for i in range(n):
            if self.flags[i] & WALL:
                self.v[i] = (0.0, 0.0)
        for i in range(n):
            self.p[i] = add(self.p[i], mul(h, self.v[i]))
        contacts = self.find_contacts(0, n)
        bodies = self.body_contacts()
        v = self.v
        m = self.mass()
        im = f(1.0 / m)
        if all_flags & VISCOUS:
            for a, b, w, nrm, fl in contacts:
                if not fl & VISCOUS:
                    continue
                ka, kb = self.shares(a, b)
                d = mul(f(0.25 * w), sub(v[b], v[a]))
                v[a] = add(v[a], mul(ka, d))
                v[b] = sub(v[b], mul(kb, d))
            for i, w, nrm, mc in bodies:
                if not self.flags[i] & VISCOUS:
                    continue
                pim = 0.0 if self.flags[i] & WALL else im
                fo = mul(f(f(0.25 * mc) * w), sub((0.0, 0.0), v[i]))
                v[i] = add(v[i], mul(pim, fo))
        if all_flags & POWDER:
            k = f(f(0.5 * self.d) / h)
            for a, b, w, nrm, fl in contacts:
                if not fl & POWDER or not w > 0.25:
                    continue
                ka, kb = self.shares(a, b)
                fo = mul(f(k * f(w - 0.25)), nrm)
                v[a] = sub(v[a], mul(ka, fo))
                v[b] = add(v[b], mul(kb, fo))
            for i, w, nrm, mc in bodies:
                if not self.flags[i] & POWDER or not w > 0.25:
                    continue
                pim = 0.0 if self.flags[i] & WALL else im
                fo = mul(f(f(k * f(w - 0.25)) * mc), nrm)
                v[i] = sub(v[i], mul(pim, fo))
        if all_flags & TENSILE:
            W = [0.0] * n
            S = [(0.0, 0.0)] * n
            for a, b, w, nrm, fl in contacts:
                if not fl & TENSILE:
                    continue
                t = mul(f(f(1.0 - w) * w), nrm)
                W[a] = f(W[a] + w)
                W[b] = f(W[b] + w)
                S[a] = sub(S[a], t)
                S[b] = add(S[b], t)
            for a, b, w, nrm, fl in contacts:
                if not fl & TENSILE:
                    continue
                fn = f(f(f(f(0.1 * vc) * f(f(W[a] + W[b]) - 2.0)) + f(f(0.2 * vc) * dot(sub(S[b], S[a]), nrm))) * w)
                fo = mul(fn, nrm)
                v[a] = sub(v[a], fo)
                v[b] = add(v[b], fo)
        if self.triads:
            k = f(0.25 / h)
            third = f(1.0 / 3.0)
            for a, b, c, oa, ob, oc, strength in self.triads:
                pa, pb, pc = self.p[a], self.p[b], self.p[c]
                centre = mul(third, add(add(pa, pb), pc))
                s = f(f(cross(oa, pa) + cross(ob, pb)) + cross(oc, pc))
                co = f(f(dot(oa, pa) + dot(ob, pb)) + dot(oc, pc))
                len2 = f(f(s * s) + f(co * co))
                if not len2 > 0:
                    continue
                inv = f(1.0 / f(math.sqrt(len2)))
                r = (f(s * inv), f(co * inv))
                st = f(k * strength)
                for i, o, pi in ((a, oa, pa), (b, ob, pb), (c, oc, pc)):
                    v[i] = add(v[i], mul(st, sub(rotate(r, o), sub(pi, centre))))
        if self.springs:
            k = f(0.25 / h)
            for a, b, rest, strength in self.springs:
                dd = sub(self.p[b], self.p[a])
                r = length(dd)
                if not r > 0:
                    continue
                fo = mul(f(f(f(k * strength) * f(rest - r)) / r), dd)
                v[a] = sub(v[a], fo)
                v[b] = add(v[b], fo)
        k = f(0.5 / h)
        for a, b, w, nrm, fl in contacts:
            if self.group[a] is self.group[b]:
                continue
            depth = f(self.depth[a] + self.depth[b])
            if depth == 0.0:
                continue
            fo = mul(f(f(k * depth) * w), nrm)
            v[a] = sub(v[a], fo)
            v[b] = add(v[b], fo)
        if all_flags & MIXING:
            for a, b, w, nrm, fl in contacts:
                if not self.flags[a] & self.flags[b] & MIXING:
                    continue
                for ch in range(4):
                    ca, cb = self.col[a][ch], self.col[b][ch]
                    dd = (128 * (cb - ca)) >> 8
                    self.col[a][ch] = (ca + dd) & 0xFF
                    self.col[b][ch] = (cb - dd) & 0xFF
        # Pressure.
        W = [0.0] * n
        for a, b, w, nrm, fl in contacts:
            W[a] = f(W[a] + w)
            W[b] = f(W[b] + w)
        for i, w, nrm, mc in bodies:
            W[i] = f(W[i] + w)
        rho, d = self.density, self.d
        critical = f(f(f(0.05 * rho) * vc) * vc)
        P = [0.0 if self.flags[i] & POWDER else f(critical * max(0.0, f(min(W[i], 5.0) - 1.0))) for i in range(n)]
        k = f(h / f(rho * d))
        for a, b, w, nrm, fl in contacts:
            ka, kb = self.shares(a, b)
            fo = mul(f(f(k * w) * f(P[a] + P[b])), nrm)
            v[a] = sub(v[a], mul(ka, fo))
            v[b] = add(v[b], mul(kb, fo))
        for i, w, nrm, mc in bodies:
            pim = 0.0 if self.flags[i] & WALL else im
            fo = mul(f(f(f(k * w) * mc) * f(P[i] + f(critical * w))), nrm)
            v[i] = sub(v[i], mul(pim, fo))
        # Damping.
        for a, b, w, nrm, fl in contacts:
            vn = dot(sub(v[b], v[a]), nrm)
            if not vn < 0:
                continue
            ka, kb = self.shares(a, b)
            share = f(self.damping * w)
            if ka == 0.0 or kb == 0.0:
                share = min(share, 0.5)
            fo = mul(f(share * vn), nrm)
            v[a] = add(v[a], mul(ka, fo))
            v[b] = sub(v[b], mul(kb, fo))
        for i, w, nrm, mc in bodies:
            vn = dot(sub((0.0, 0.0), v[i]), nrm)
            if not vn < 0:
                continue
            pim = 0.0 if self.flags[i] & WALL else im
            fo = mul(f(f(f(self.damping * w) * mc) * vn), nrm)
            v[i] = add(v[i], mul(pim, fo))

    # -- made with a group
    def group_changed(self, g):
        first, end = g.first, g.first + g.count
        contacts = self.find_contacts(first, end)
        d = self.d
        for a, b, w, nrm, fl in contacts:
            if self.flags[a] & self.flags[b] & SPRING:
                self.springs.append((a, b, length(sub(self.p[b], self.p[a])), g.strength))
        elastic = [i for i in range(first, end) if self.flags[i] & ELASTIC]
        pts = [self.p[i] for i in elastic]
        if len(elastic) >= 3:
            limit2 = f(f(4.0 * d) * d)
            third = f(1.0 / 3.0)
            for t in triangulate(pts):
                pa, pb, pc = pts[t[0]], pts[t[1]], pts[t[2]]
                if not (dot(sub(pa, pb), sub(pa, pb)) < limit2 and dot(sub(pb, pc), sub(pb, pc)) < limit2 and
                        dot(sub(pc, pa), sub(pc, pa)) < limit2):
                    continue
                centre = mul(third, add(add(pa, pb), pc))
                self.triads.append((elastic[t[0]], elastic[t[1]], elastic[t[2]], sub(pa, centre), sub(pb, centre),
                                    sub(pc, centre), g.strength))
        if not g.gflags & SOLID:
            return
        n = g.count
        total = [0.0] * n
        for a, b, w, nrm, fl in contacts:
            total[a - first] = f(total[a - first] + w)
            total[b - first] = f(total[b - first] + w)
        depth = [0.0 if t < 0.8 else INF for t in total]
        for _ in range(n + 1):
            changed = False
            for a, b, w, nrm, fl in contacts:
                a, b = a - first, b - first
                r = f(1.0 - w)
                if f(depth[b] + r) < depth[a]:
                    depth[a] = f(depth[b] + r)
                    changed = True
                if f(depth[a] + r) < depth[b]:
                    depth[b] = f(depth[a] + r)
                    changed = True
            if not changed:
                break
        for i in range(n):
            self.depth[first + i] = f(depth[i] * d) if depth[i] != INF else 0.0


WHITE = 0xFFFFFF
SQUARE = ["poly", [-1, -1, 25, -1, 25, 25, -1, 25]]
CASES = [
    ("two_water", 0, 1, [], [("particle", 0, 100, 100, 32, 0, WHITE, 1), ("particle", 0, 110, 100, -32, 8, WHITE, 1)]),
    ("crowded_water", 0, 1, [], [("particle", 0, 200 + 3 * (k % 3), 200 + 3 * (k // 3), 0, 0, WHITE, 1) for k in range(6)]),
    ("column_on_walls", 10, 1, [],
     [("particle", WALL, 100 + 24 * i, 400, 0, 0, WHITE, 1) for i in range(7)] +
     [("particle", 0, 172, 400 - 24 * k, 0, 0, WHITE, 1) for k in range(1, 6)]),
    ("stretched_spring", 0, 1, [],
     [("group", SPRING, 0, 320, 320, 0, 0, 0, 0, 1, "poly", [-1, -1, 25, -1, 25, 1, -1, 1]), ("nudge", 1, 0.2, 0)]),
    ("sheared_elastic", 0, 1, [],
     [("group", ELASTIC, 0, 320, 320, 0, 0, 0, 0, 1, *SQUARE), ("nudge", 2, 0.2, 0), ("nudge", 3, 0.2, 0)]),
    ("viscous_pair", 0, 1, [],
     [("particle", VISCOUS, 100, 100, 0, -64, WHITE, 1), ("particle", VISCOUS, 116, 100, 0, 64, WHITE, 1)]),
    ("powder_pair", 0, 1, [],
     [("particle", POWDER, 100, 100, 0, 0, WHITE, 1), ("particle", POWDER, 108, 100, 0, 0, WHITE, 1)]),
    ("tensile_trio", 0, 1, [],
     [("particle", TENSILE, 100, 100, 0, 0, WHITE, 1), ("particle", TENSILE, 124, 100, 0, 0, WHITE, 1),
      ("particle", TENSILE, 112, 121, 0, 0, WHITE, 1)]),
    ("solid_groups", 0, 1, [],
     [("group", 0, SOLID, 320, 320, 0, 0, 0, 0, 1, "box", [40, 40]),
      ("group", 0, SOLID, 350, 320, 0, 0, 0, 0, 1, "box", [40, 40])]),
    ("spinning_rigid", 0, 1, [], [("group", 0, RIGID, 320, 320, 0, 0, 0, 90, 1, *SQUARE)]),
    ("colour_mixing", 0, 1, [],
     [("particle", MIXING, 100, 100, 0, 0, 0x0000FF, 1), ("particle", MIXING, 110, 100, 0, 0, 0xFF0000, 1)]),
    ("falls_on_box", 10, 1, [(0, 400, 640, 32)], [("particle", 0, 300, 330, 0, 0, WHITE, 1)]),
    ("into_a_corner", 10, 1, [(0, 400, 640, 32), (300, 100, 32, 300)],
     [("particle", 0, 260, 360, 600, 0, WHITE, 1)]),
]
STEPS = 60


def main():
    print("# made by make_solver_tables.py; scale 0.03125, radius 16 px, h = 1/60 s")
    for name, gy, damping, fixtures, items in CASES:
        w = World(gy, damping)
        print("case", name, gy, damping, STEPS)
        for x, y, wd, ht in fixtures:
            w.fixtures.append(Box(x, y, wd, ht))
            print("fixture", x, y, wd, ht)
        for it in items:
            if it[0] == "particle":
                w.create(*it[1:])
                print(" ".join(str(v) for v in it))
            elif it[0] == "group":
                values = it[11]
                w.make_group(*it[1:11], values)
                print(" ".join(str(v) for v in it[:11]), len(values), *values)
            else:
                i, dx, dy = it[1:]
                w.p[i] = (f(w.p[i][0] + f(dx)), f(w.p[i][1] + f(dy)))
                print("nudge", i, dx, dy)
        for _ in range(STEPS):
            w.step(H)
        print("expect", len(w.flags))
        for i in range(len(w.flags)):
            print(" ".join(repr(x) for x in (*w.p[i], *w.v[i])), *w.col[i])
        print("end")


if __name__ == "__main__":
    main()
