#!/usr/bin/env python3
"""Writes particle_model.txt: scenarios of particle types, systems and
emitters, each a list of commands and, after set-up and after 1, 10 and 60
updates (and after bursts), every field of every live particle as this
independent model of the particle rules computes it (run once).

The model keeps the runner's number widths: fields stored as 32-bit floats
are rounded to single precision after every operation that writes them
(f32), everything in between is double precision. The random generator is
the WELL512a transcription of tests/data/core/make_random.py.

File format, one command per line (the test runs them in order):
  scenario <name>        start from empty tables
  seed <n>
  <command> <args...>    a setter or operation, see COMMANDS
  expect <system> <count>, then <count> lines of particle fields:
    alive type age life x y xprevious yprevious speed direction angle
    colour alpha size image random
  end
"""
import math
import struct

M = 0xFFFFFFFF
MASK = 0xDA442D24


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Random:
    def seed(self, seed):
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

    def real(self, x):
        r = self.next32() * (1.0 / 4294967296.0)
        return r if x == 1.0 else r * x

    def int(self, n):
        u = self.next32()
        m = abs(n)
        return 0 if m == 0 else u % m


R = Random()
G6 = f32(1.0 / 6.0)
DEG = math.pi / 180.0


def random_in_range(lo, hi, distr):
    d = f32(hi - lo)
    if not d > 0:
        return lo
    if distr in (1, 2):
        while True:
            u = f32((R.real(1.0) - 0.5) * 6.0)
            e = f32(math.exp(f32(f32(u * u) * -0.5)))
            if e > R.real(1.0):
                break
        if distr == 1:
            return f32(lo + (u + 3.0) * G6 * d)
        if u < 0:
            u = f32(u + 6.0)
        return f32(lo + u * G6 * d)
    return f32(lo + R.real(1.0) * d)


def round_byte(scaled):
    f = f32(scaled + 0.5)
    if not f > 0.0:
        return 0
    if f >= 255.0:
        return 255
    return int(f)


def from_hsv(h, s, v):
    """The runner's HSV bytes to 0x00BBGGRR, in single precision throughout."""
    s = f32(s / 255.0)
    v = f32(v / 255.0)
    if s == 0.0:
        r = g = b = v
    else:
        hh = f32(f32(h * 360.0) / 255.0)
        if hh == 360.0:
            hh = 0.0
        hh = f32(hh / 60.0)
        i = int(hh)
        f = f32(hh - i)
        p = f32(f32(1.0 - s) * v)
        q = f32(f32(1.0 - f32(f * s)) * v)
        t = f32(f32(1.0 - f32(f32(1.0 - f) * s)) * v)
        r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][min(i, 5)]
    return round_byte(f32(b * 255.0)) << 16 | round_byte(f32(g * 255.0)) << 8 | round_byte(f32(r * 255.0))


def merge(a, b, amount):
    out = 0
    for shift in (0, 8, 16):
        ca, cb = (a >> shift) & 0xFF, (b >> shift) & 0xFF
        out |= (round(ca * (1.0 - amount) + cb * amount) & 0xFF) << shift
    return out


class Type:
    def __init__(self):
        self.clear()
        self.colour = [0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0]
        self.additive = False

    def clear(self):
        keep = getattr(self, "colour", [0] * 6)[3:]
        self.sprite, self.animate, self.stretch, self.random_image = -1, True, False, False
        self.shape = 0
        self.size = [1.0, 1.0, 0.0, 0.0]
        self.scale = [1.0, 1.0]
        self.life = [100, 100]
        self.death = [0, 0]   # number, type
        self.step = [0, 0]
        self.speed = [0.0] * 4
        self.direction = [0.0] * 4
        self.gravity = [0.0, 270.0]
        self.angle = [0.0] * 4
        self.relative = False
        self.mode = 0
        self.colour = [0xFFFFFF, 0xFFFFFF, 0xFFFFFF] + keep
        self.alpha = [1.0, 1.0, 1.0]


class Particle:
    FIELDS = ("alive type age life x y xprevious yprevious speed direction angle "
              "colour alpha size image random").split()


class System:
    def __init__(self):
        self.particles = []
        self.emitters = []


types = []
systems = []
out = []


def get_type(i):
    return types[i] if 0 <= i < len(types) else None


def update_colour(p):
    t = get_type(p.type)
    if t is None:
        return
    if p.age > 0 and p.life > 0:
        if t.mode == 1:
            f = min(p.age / p.life, 1.0)
            p.colour = merge(t.colour[0], t.colour[1], f)
        elif t.mode == 2:
            f = 2.0 * p.age / p.life
            if f > 2.0:
                p.colour = merge(t.colour[1], t.colour[2], 1.0)
            elif f < 1.0:
                p.colour = merge(t.colour[0], t.colour[1], f)
            else:
                p.colour = merge(t.colour[1], t.colour[2], f - 1.0)
        return
    if t.mode in (0, 1, 2):
        p.colour = t.colour[0]
    elif t.mode in (3, 4):
        ch = []
        for k in range(3):
            v = random_in_range(f32(float(t.colour[2 * k])), f32(float(t.colour[2 * k + 1])), 0)
            ch.append(int(math.trunc(v)) & 0xFF)
        if t.mode == 3:
            p.colour = ch[2] << 16 | ch[1] << 8 | ch[0]
        else:
            p.colour = from_hsv(ch[0], ch[1], ch[2])
    elif t.mode == 5:
        p.colour = merge(t.colour[0], t.colour[1], R.real(1.0))


def setup(t, tid, x, y):
    p = Particle()
    p.alive, p.type = True, tid
    p.x = p.xprevious = x
    p.y = p.yprevious = y
    p.speed = random_in_range(t.speed[0], t.speed[1], 0)
    p.direction = random_in_range(t.direction[0], t.direction[1], 0)
    p.angle = random_in_range(t.angle[0], t.angle[1], 0)
    p.life = int(math.trunc(random_in_range(f32(float(t.life[0])), f32(float(t.life[1])), 0)))
    p.age = 0
    p.colour = 0
    update_colour(p)
    p.alpha = t.alpha[0]
    p.size = random_in_range(t.size[0], t.size[1], 0)
    p.image = R.int(10000) if t.random_image else 0
    p.random = R.int(100000)
    return p


def create(sid, x, y, tid, n, colour=None):
    s = systems[sid] if 0 <= sid < len(systems) else None
    t = get_type(tid)
    if s is None or t is None:
        return
    for _ in range(n):
        p = setup(t, tid, x, y)
        if colour is not None:
            p.colour = colour
        s.particles.append(p)


def one_in(n):
    return int(R.real(1.0) * n) == 0


def age(sid):
    ps = systems[sid].particles
    first = len(ps)
    limit = len(ps)
    i = 0
    while i < limit:
        p = ps[i]
        t = get_type(p.type)
        p.age += 1
        if p.age >= p.life:
            p.alive = False
            if t is not None:
                n = t.death[0]
                if n < 0:
                    n = 1 if one_in(-n) else 0
                if n > 0:
                    create(sid, p.x, p.y, t.death[1], n)
        if p.alive and t is not None:
            n = t.step[0]
            if n < 0:
                n = 1 if one_in(-n) else 0
            if n > 0:
                assert t.step[1] != p.type
                create(sid, p.x, p.y, t.step[1], n)
        if i < first:
            limit = len(ps)
        i += 1
    systems[sid].particles = [p for p in ps if p.alive]


def tri(m):
    return (4.0 - m if m > 2.0 else m) - 1.0


def vector_to_motion(vx, vy, direction):
    d = direction
    if vx != 0.0:
        c = math.atan2(vy, vx) * 180.0 / math.pi
        d = -c if c <= 0.0 else 360.0 - c
    elif vy > 0.0:
        d = 270.0
    elif vy < 0.0:
        d = 90.0
    d = d - math.floor(d / 360.0) * 360.0
    return f32(d), f32(math.sqrt(vx * vx + vy * vy))


def move(sid):
    for p in systems[sid].particles:
        t = get_type(p.type)
        if t is None:
            continue
        p.xprevious, p.yprevious = p.x, p.y
        p.speed = f32(p.speed + t.speed[2])
        if p.speed < 0:
            p.speed = 0.0
        p.direction = f32(p.direction + t.direction[2])
        p.angle = f32(p.angle + t.angle[2])
        if t.gravity[0] != 0.0:
            g, sp = t.gravity[0], p.speed
            d, gd = p.direction * DEG, t.gravity[1] * DEG
            vx = g * math.cos(gd) + sp * math.cos(d)
            vy = -g * math.sin(gd) - sp * math.sin(d)
            p.direction, p.speed = vector_to_motion(vx, vy, p.direction)
        dm = ((p.age + 3 * p.random) % 24) / 6.0
        sm = ((p.age + 4 * p.random) % 20) / 5.0
        dd = (p.direction + t.direction[3] * tri(dm)) * DEG
        ss = p.speed + t.speed[3] * tri(sm)
        p.x = f32(p.x + math.cos(dd) * ss)
        p.y = f32(p.y - math.sin(dd) * ss)


def appearance(sid):
    for p in systems[sid].particles:
        t = get_type(p.type)
        if t is None:
            continue
        p.size = f32(p.size + t.size[2])
        if p.size < 0:
            p.size = 0.0
        update_colour(p)
        c = 1.0 if p.life < 1 else 2.0 * p.age / p.life
        a1, a2, a3 = t.alpha
        p.alpha = f32((1.0 - c) * a1 + c * a2) if c < 1.0 else f32((2.0 - c) * a2 + (c - 1.0) * a3)


def burst(sid, e, tid, n):
    em = systems[sid].emitters[e]
    if not em["inuse"]:
        return
    if n < 0:
        if R.int(-n) != 0:
            return
        n = 1
    if get_type(tid) is None:
        return
    placed = 0
    while placed < n:
        dist, shape = em["distr"], em["shape"]
        e1 = random_in_range(0.0, 1.0, dist)
        e2 = random_in_range(0.0, 1.0, dist)
        if dist == 2 and shape != 3:
            if R.real(1.0) < 0.5:
                e1 = f32(R.real(1.0))
            else:
                e2 = f32(R.real(1.0))
        a, b = e1 - 0.5, e2 - 0.5
        if shape == 1 and a * a + b * b > 0.25:
            continue
        if shape == 2 and abs(a) + abs(b) > 0.5:
            continue
        if shape == 3:
            e2 = e1
        x = f32(em["xmin"] + (em["xmax"] - em["xmin"]) * e1)
        y = f32(em["ymin"] + (em["ymax"] - em["ymin"]) * e2)
        create(sid, x, y, tid, 1)
        placed += 1


def update(sid):
    age(sid)
    move(sid)
    appearance(sid)
    for e, em in enumerate(systems[sid].emitters):
        if em["inuse"] and em["number"] != 0:
            burst(sid, e, em["type"], em["number"])


# Commands: name -> (argument kinds: i integer, f float, c colour), action.
def t_(i):
    return types[i]


COMMANDS = {
    "type": ("", lambda: types.append(Type())),
    "shape": ("ii", lambda i, s: setattr(t_(i), "shape", s)),
    "size": ("iffff", lambda i, *v: setattr(t_(i), "size", list(v))),
    "scale": ("iff", lambda i, *v: setattr(t_(i), "scale", list(v))),
    "life": ("iii", lambda i, *v: setattr(t_(i), "life", list(v))),
    "step": ("iii", lambda i, n, ty: setattr(t_(i), "step", [n, ty])),
    "death": ("iii", lambda i, n, ty: setattr(t_(i), "death", [n, ty])),
    "speed": ("iffff", lambda i, *v: setattr(t_(i), "speed", list(v))),
    "direction": ("iffff", lambda i, *v: setattr(t_(i), "direction", list(v))),
    "orientation": ("iffffi", lambda i, a, b, c, d, r: (setattr(t_(i), "angle", [a, b, c, d]),
                                                       setattr(t_(i), "relative", bool(r)))),
    "gravity": ("iff", lambda i, *v: setattr(t_(i), "gravity", list(v))),
    "colour1": ("ic", lambda i, c: (setattr(t_(i), "mode", 0), t_(i).colour.__setitem__(0, c))),
    "colour2": ("icc", lambda i, a, b: (setattr(t_(i), "mode", 1), t_(i).colour.__setitem__(slice(0, 2), [a, b]))),
    "colour3": ("iccc", lambda i, *v: (setattr(t_(i), "mode", 2), t_(i).colour.__setitem__(slice(0, 3), list(v)))),
    "colourrgb": ("icccccc", lambda i, *v: (setattr(t_(i), "mode", 3), t_(i).colour.__setitem__(slice(0, 6), list(v)))),
    "colourhsv": ("icccccc", lambda i, *v: (setattr(t_(i), "mode", 4), t_(i).colour.__setitem__(slice(0, 6), list(v)))),
    "colourmix": ("icc", lambda i, a, b: (setattr(t_(i), "mode", 5), t_(i).colour.__setitem__(slice(0, 2), [a, b]))),
    "alpha1": ("if", lambda i, a: setattr(t_(i), "alpha", [a, a, a])),
    "alpha2": ("iff", lambda i, a, b: setattr(t_(i), "alpha", [a, f32((a + b) / 2.0), b])),
    "alpha3": ("ifff", lambda i, *v: setattr(t_(i), "alpha", list(v))),
    "system": ("", lambda: systems.append(System())),
    "create": ("iffii", lambda s, x, y, ty, n: create(s, x, y, ty, n)),
    "createcolour": ("iffici", lambda s, x, y, ty, c, n: create(s, x, y, ty, n, c)),
    "emitter": ("i", lambda s: systems[s].emitters.append(dict(inuse=True, number=0, xmin=0.0, xmax=0.0, ymin=0.0,
                                                               ymax=0.0, distr=0, shape=0, type=0))),
    "region": ("iiffffii", lambda s, e, x0, x1, y0, y1, sh, di: systems[s].emitters[e].update(
        xmin=x0, xmax=x1, ymin=y0, ymax=y1, shape=sh, distr=di)),
    "stream": ("iiii", lambda s, e, ty, n: systems[s].emitters[e].update(type=ty, number=n)),
    "burst": ("iiii", burst),
    "update": ("ii", lambda s, k: [update(s) for _ in range(k)]),
}


def fmt(v):
    return repr(v) if isinstance(v, float) else str(v)


def run(name, seed, lines):
    global types, systems
    types, systems = [], []
    R.seed(seed)
    out.append("scenario %s" % name)
    out.append("seed %d" % seed)
    for line in lines.strip().splitlines():
        words = line.split()
        if words[0] == "expect":
            sid = int(words[1])
            ps = systems[sid].particles
            out.append("expect %d %d" % (sid, len(ps)))
            for p in ps:
                vals = [int(p.alive), p.type, p.age, p.life, p.x, p.y, p.xprevious, p.yprevious, p.speed,
                        p.direction, p.angle, p.colour, p.alpha, p.size, p.image, p.random]
                out.append(" ".join(fmt(v) for v in vals))
            continue
        kinds, action = COMMANDS[words[0]]
        args = []
        for k, w in zip(kinds, words[1:]):
            args.append(int(w) if k in "ic" else f32(float(w)))
        action(*args)
        out.append(line.strip())
    out.append("end")


CHECKPOINTS = "expect 0\nupdate 0 1\nexpect 0\nupdate 0 9\nexpect 0\nupdate 0 50\nexpect 0\n"

# A firework: gravity, two colours, alpha over the life.
run("firework", 2101988, """
type
shape 0 8
size 0 0.1 0.2 0 0
speed 0 0.25 4 0 0
direction 0 0 360 0 0
gravity 0 0.085 270
alpha2 0 1 0.4
life 0 60 80
colour2 0 255 65535
system
create 0 320 376 0 40
""" + CHECKPOINTS)

# Wiggles, increments, three colours, RGB ranges and a colour mix.
run("wiggles", 7, """
type
size 0 0.5 1.5 -0.01 0.2
speed 0 1 3 -0.02 1.5
direction 0 10 80 1.5 25
orientation 0 0 90 3 10 1
alpha3 0 0.2 1 0
colour3 0 16711680 65280 255
life 0 40 70
type
speed 1 2 2 0.05 0
direction 1 180 270 -2 0
colourrgb 1 10 200 0 255 30 31
life 1 20 90
type
speed 2 0 5 0 0
direction 2 0 360 0 0
colourmix 2 255 16711680
gravity 2 0.3 45
life 2 65 65
system
create 0 100 100 0 12
create 0 200 50 1 12
createcolour 0 50 300 2 4227327 12
""" + CHECKPOINTS)

# Spawns while alive and at death, with chances.
run("spawns", 99, """
type
type
type
speed 0 1 2 0 0
direction 0 0 360 0 0
life 0 5 9
step 0 -3 1
death 0 2 2
speed 1 0.5 0.5 0 0
direction 1 90 90 0 0
life 1 3 4
death 1 -2 2
speed 2 1 1 0 0
direction 2 270 270 0 0
life 2 6 6
system
create 0 50 50 0 10
""" + CHECKPOINTS)

# A stream from an emitter with a chance, gaussian over a rectangle.
run("stream", 31337, """
type
speed 0 1 2 0 0
direction 0 60 120 0 0
life 0 15 25
alpha2 0 1 0
system
emitter 0
region 0 0 10 110 20 60 0 1
stream 0 0 0 -2
emitter 0
region 0 1 300 400 300 300 3 0
stream 0 1 0 1
""" + CHECKPOINTS)

# Colours drawn over hue, saturation and value ranges.
run("hsv", 5150, """
type
colourhsv 0 0 255 0 255 0 255
life 0 3 8
type
colourhsv 1 20 60 200 255 128 128
system
create 0 0 0 0 24
create 0 0 0 1 24
expect 0
update 0 1
expect 0
""")

# Bursts in the four region shapes with the three distributions.
bursts = "type\nsystem\n"
for e in range(12):
    shape, distr = e % 4, e // 4
    bursts += "emitter 0\nregion 0 %d 10 210 -40 60 %d %d\nburst 0 %d 0 6\n" % (e, shape, distr, e)
bursts += "expect 0\n"
run("bursts", 424242, bursts)

with open("particle_model.txt", "w") as f:
    f.write("\n".join(out) + "\n")
