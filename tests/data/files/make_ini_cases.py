#!/usr/bin/env python3
"""Cases of INI files our flush writes, checked against Python's configparser.

Each case is a list of writes (section, key, value) made to an empty INI file
and the exact bytes its flush must give: sections newest first, the keys of
each newest first, every line 'key="value"' ending in CR LF. configparser
(delimiter '=', no interpolation, names kept as they are) must read those
bytes back to the same sections, keys and values once one pair of double
quotes is taken off each value.

  make_ini_cases.py write FILE   generates the cases (fixed seed) into FILE
  make_ini_cases.py check FILE   reads FILE back with configparser

The C++ test (tests/files_ini) makes the same writes and compares the bytes.
"""
import configparser
import os
import random
import sys
import tempfile

NAME_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.:/ äöüßé€"
VALUE_CHARS = NAME_CHARS + ";#=[]'!?*&%$()<>{}|\\^~`,+@"


def word(rng, chars, lo, hi):
    n = rng.randint(lo, hi)
    return "".join(rng.choice(chars) for _ in range(n))


def name(rng):
    # No blanks at either end (configparser trims them), no '=' or brackets,
    # not starting like a comment.
    while True:
        w = word(rng, NAME_CHARS, 1, 12).strip()
        if w and w[0] not in "#;" and w.upper() != "DEFAULT":
            return w


def value(rng):
    # Leading blanks are kept inside the quotes; trailing ones are not (our
    # reader cuts them), so none are made.
    v = word(rng, VALUE_CHARS, 0, 20).rstrip(" \t")
    if v and rng.random() < 0.2:
        v = "  " + v
    return v


def make_case(rng):
    writes = []
    sections = [name(rng) for _ in range(rng.randint(1, 4))]
    sections = list(dict.fromkeys(sections))
    keys = {s: list(dict.fromkeys(name(rng) for _ in range(rng.randint(1, 5)))) for s in sections}
    for _ in range(rng.randint(1, 12)):
        s = rng.choice(sections)
        writes.append((s, rng.choice(keys[s]), value(rng)))
    return writes


def expected_text(writes):
    order = []          # sections in creation order
    keys = {}           # section -> keys in creation order
    values = {}
    for s, k, v in writes:
        if s not in keys:
            order.append(s)
            keys[s] = []
        if k not in keys[s]:
            keys[s].append(k)
        values[(s, k)] = v
    out = ""
    for s in reversed(order):
        out += "[" + s + "]\r\n"
        for k in reversed(keys[s]):
            out += k + '="' + values[(s, k)] + '"\r\n'
    return out.encode("utf-8"), values


def read_back(data):
    with tempfile.NamedTemporaryFile("wb", suffix=".ini", delete=False) as f:
        f.write(data)
        path = f.name
    try:
        cp = configparser.ConfigParser(delimiters=("=",), interpolation=None, strict=True,
                                       inline_comment_prefixes=None, default_section="\x00none")
        cp.optionxform = str
        cp.read(path, encoding="utf-8")
    finally:
        os.unlink(path)
    got = {}
    for s in cp.sections():
        for k, v in cp.items(s, raw=True):
            if len(v) >= 2 and v[0] == '"' and v[-1] == '"':
                v = v[1:-1]
            got[(s, k)] = v
    return got


def write(path):
    rng = random.Random(20611)
    lines = ["# INI cases: writes and the bytes of their flush (make_ini_cases.py); hex fields"]
    for n in range(200):
        writes = make_case(rng)
        data, values = expected_text(writes)
        if read_back(data) != values:
            raise SystemExit("case %d: configparser reads another content" % n)
        lines.append("case %d" % n)
        for s, k, v in writes:
            lines.append("w %s %s %s" % (s.encode().hex() or "-", k.encode().hex() or "-", v.encode().hex() or "-"))
        lines.append("text " + data.hex())
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def unhex(field):
    return b"" if field == "-" else bytes.fromhex(field)


def check(path):
    cases = 0
    writes = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            if parts[0] == "case":
                writes = []
            elif parts[0] == "w":
                writes.append(tuple(unhex(p).decode("utf-8") for p in parts[1:4]))
            elif parts[0] == "text":
                data = unhex(parts[1])
                want_data, values = expected_text(writes)
                if data != want_data:
                    raise SystemExit("case %d: the stored bytes are not the flush of its writes" % cases)
                if read_back(data) != values:
                    raise SystemExit("case %d: configparser reads another content" % cases)
                cases += 1
    if cases == 0:
        raise SystemExit("no cases in " + path)
    print("%d cases read back by configparser" % cases)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        raise SystemExit(__doc__)
    (write if sys.argv[1] == "write" else check)(sys.argv[2])
