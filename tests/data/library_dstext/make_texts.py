#!/usr/bin/env python3
"""Writes texts.txt: random contents of every data-structure kind and the text
each must write, built with struct alone.

A line is `KIND ARGS... | TEXT`. Value tokens: rHHHHHHHHHHHHHHHH (a real by
its IEEE bits), sHEX (a string by its bytes), u (undefined), b0/b1 (bool),
iN (int64), a[T;T;...] (an array of one row).
  list T...            stack T...           (added / pushed in order)
  queue K T...         (enqueued in order, then K dequeued)
  priority V P V P ... (value, priority pairs added in order)
  grid W H T...        (cells column by column: x outer, y inner)
  map K V K V ...      (a map of one bucket, so entries keep their order)
Run: python3 make_texts.py > texts.txt
"""
import random
import struct

R = random.Random(38)


def real_tok(d):
    return "r%016X" % struct.unpack("<Q", struct.pack("<d", d))[0]


def rand_real():
    return R.choice([0.0, 1.0, -0.0, 0.5, 2.0, R.uniform(-1e6, 1e6), float(R.randint(-100, 100)), 1e300, -3.25e-7])


def rand_str():
    return bytes(R.choice(b"abcxyz019 \xc3\xa9") for _ in range(R.randint(0, 6)))


def rand_scalar(allow_other=True):
    c = R.randint(0, 9 if allow_other else 5)
    if c <= 3:
        return ("r", rand_real())
    if c <= 5:
        return ("s", rand_str())
    if c == 6:
        return ("u",)
    if c == 7:
        return ("b", R.randint(0, 1))
    if c == 8:
        return ("i", R.randint(-2**40, 2**40))
    return ("a", [rand_scalar(False) for _ in range(R.randint(0, 3))])


def tok(v):
    k = v[0]
    if k == "r":
        return real_tok(v[1])
    if k == "s":
        return "s" + v[1].hex().upper()
    if k == "u":
        return "u"
    if k == "b":
        return "b%d" % v[1]
    if k == "i":
        return "i%d" % v[1]
    return "a[" + ";".join(tok(e) for e in v[1]) + "]"


KIND = {"r": 0, "s": 1, "a": 2, "u": 5, "b": 13, "i": 10}


def enc(v):
    out = struct.pack("<i", KIND[v[0]])
    if v[0] == "r":
        out += struct.pack("<d", v[1])
    elif v[0] == "s":
        out += struct.pack("<I", len(v[1])) + v[1]
    elif v[0] == "a":
        out += struct.pack("<i", 1) + struct.pack("<i", len(v[1]))
        for e in v[1]:
            out += enc(e)
    return out


def hexs(b):
    return b.hex().upper()


ZERO = ("r", 0.0)


def line(kind, args, text):
    print(kind, " ".join(args), "|", text)


def map_field(v):
    if v[0] == "s":
        return v[1].hex().upper()
    if v[0] == "r":
        bits = struct.unpack("<Q", struct.pack("<d", v[1]))[0]
    elif v[0] == "b":
        bits = struct.unpack("<Q", struct.pack("<d", float(v[1])))[0]  # a bool's payload is a double
    elif v[0] == "i":
        bits = v[1] & 0xFFFFFFFFFFFFFFFF
    else:
        bits = 0
    raw = struct.pack(">Q", bits)
    while raw and raw[-1] == 0:
        raw = raw[:-1]
    return raw.hex().upper()


def main():
    for n in list(range(0, 4)) + [R.randint(4, 40) for _ in range(8)]:
        vals = [rand_scalar() for _ in range(n)]
        body = b"".join(enc(v) for v in vals)
        line("list", [tok(v) for v in vals], hexs(struct.pack("<ii", 301, n) + body))
        line("stack", [tok(v) for v in vals], hexs(struct.pack("<ii", 101, n) + body))
        k = R.randint(0, min(n, 16))
        cap = 0 if n == 0 else 16 * ((n + 15) // 16)
        slots = vals + [ZERO] * (cap - n)
        line("queue", [str(k)] + [tok(v) for v in vals],
             hexs(struct.pack("<iiii", 201, n, k, cap) + b"".join(enc(v) for v in slots)))
        pr = [rand_scalar() for _ in range(n)]
        args = []
        for v, p in zip(vals, pr):
            args += [tok(v), tok(p)]
        line("priority", args, hexs(struct.pack("<ii", 501, n) + b"".join(enc(p) for p in pr) + body))
    for _ in range(10):
        w, h = R.randint(0, 6), R.randint(0, 6)
        cells = [rand_scalar() for _ in range(w * h)]  # column by column
        line("grid", [str(w), str(h)] + [tok(v) for v in cells],
             hexs(struct.pack("<iii", 601, w, h) + b"".join(enc(v) for v in cells)))
    for n in [0, 1, 2, 5, 9, 20]:
        keys, seen = [], set()
        while len(keys) < n:
            kv = R.choice([("s", rand_str()), ("r", rand_real())])
            ident = (kv[0], kv[1] if kv[0] == "s" else struct.pack("<d", kv[1]))
            # -0.0 and 0.0 are one key to the map; keep them apart here.
            if kv[0] == "r" and kv[1] == 0.0:
                ident = ("r0",)
            if ident in seen:
                continue
            seen.add(ident)
            keys.append(kv)
        vals = [R.choice([("r", rand_real()), ("s", rand_str()), ("b", 1), ("u",)]) for _ in keys]
        args, parts = [], []
        for k, v in zip(keys, vals):
            args += [tok(k), tok(v)]
            f = (1 if k[0] == "s" else 0) + (2 if v[0] == "s" else 0)
            parts.append("%d:%s:%s" % (f, map_field(k), map_field(v)))
        line("map", args, ",".join(parts))


main()
