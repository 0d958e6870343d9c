#!/usr/bin/env python3
"""Writes and reads input record files with struct alone.

A record is 3034 bytes, little-endian, no header:
  last character, keyboard string (1025 16-bit units), last key, current key,
  keys held / released / pressed (256 bytes each), last and current button of
  ten devices, buttons held / released / pressed (30 bytes each), wheel up and
  down (10 bytes each), cursor x y, mouse x y.

  recording.py make            writes distinct.rec and distinct.txt here
  recording.py decode FILE     prints every record of FILE in the .txt form
"""
import os
import struct
import sys

LAYOUT = "<H2050sii256s256s256s10i10i30s30s30s10s10s2i2i"
SIZE = struct.calcsize(LAYOUT)
assert SIZE == 3034

# (name, count, item format) in record order.
FIELDS = [
    ("lastChar", 1, "H"), ("keyboardString", 1025, "H"), ("lastKey", 1, "i"), ("currentKey", 1, "i"),
    ("keysHeld", 256, "B"), ("keysReleased", 256, "B"), ("keysPressed", 256, "B"),
    ("lastButton", 10, "i"), ("currentButton", 10, "i"),
    ("buttonsHeld", 30, "B"), ("buttonsReleased", 30, "B"), ("buttonsPressed", 30, "B"),
    ("wheelUp", 10, "B"), ("wheelDown", 10, "B"), ("cursor", 2, "i"), ("mouseX", 1, "i"), ("mouseY", 1, "i"),
]
EDGES = {"keysReleased", "keysPressed", "buttonsReleased", "buttonsPressed", "wheelUp", "wheelDown"}


def pack(state):
    s = state
    return struct.pack(
        LAYOUT, s["lastChar"][0], struct.pack("<1025H", *s["keyboardString"]), s["lastKey"][0],
        s["currentKey"][0], bytes(s["keysHeld"]), bytes(s["keysReleased"]), bytes(s["keysPressed"]),
        *s["lastButton"], *s["currentButton"], bytes(s["buttonsHeld"]), bytes(s["buttonsReleased"]),
        bytes(s["buttonsPressed"]), bytes(s["wheelUp"]), bytes(s["wheelDown"]), *s["cursor"], s["mouseX"][0],
        s["mouseY"][0])


def unpack(record):
    v = struct.unpack(LAYOUT, record)
    s = {"lastChar": [v[0]], "keyboardString": list(struct.unpack("<1025H", v[1])), "lastKey": [v[2]],
         "currentKey": [v[3]], "keysHeld": list(v[4]), "keysReleased": list(v[5]), "keysPressed": list(v[6]),
         "lastButton": list(v[7:17]), "currentButton": list(v[17:27]), "buttonsHeld": list(v[27]),
         "buttonsReleased": list(v[28]), "buttonsPressed": list(v[29]), "wheelUp": list(v[30]),
         "wheelDown": list(v[31]), "cursor": list(v[32:34]), "mouseX": [v[34]], "mouseY": [v[35]]}
    return s


def length(units):
    n = 0
    while n < 1024 and units[n]:
        n += 1
    return n


def lines(step, s):
    out = [f"{step} {name} " + " ".join(str(x) for x in s[name]) for name, _, _ in FIELDS]
    out.append(f"{step} length {length(s['keyboardString'])}")
    return out


def distinct_state(step, text_units):
    """Every field of every step holds values no other field or step has."""
    s = {}
    for f, (name, count, fmt) in enumerate(FIELDS):
        if name == "keyboardString":
            s[name] = text_units
            continue
        base = step * 97 + f * 13
        if fmt == "B":
            s[name] = [(base + i * 5 + 1) % 251 + 1 for i in range(count)]
        elif fmt == "H":
            s[name] = [0x4000 + base]
        else:
            s[name] = [-(base * 1000 + i * 7 + 3) if (i + f) % 2 else base * 1000 + i * 7 + 3 for i in range(count)]
    return s


def make(folder):
    texts = [
        # "Hello", its terminator, then units a buffer may still hold.
        [ord(c) for c in "Hello"] + [0] + [0x100 + i for i in range(1019)],
        # No terminator at all: the string must end at unit 1024.
        [0x3000 + i for i in range(1025)],
        # 1023 characters, the terminator, one leftover unit.
        [0x61 + i % 26 for i in range(1023)] + [0, 0x7777],
    ]
    states = [distinct_state(step, t) for step, t in enumerate(texts)]
    data = b"".join(pack(s) for s in states)
    expected = []
    for step, s in enumerate(states):
        e = {k: list(v) for k, v in s.items()}
        if 0 not in e["keyboardString"][:1024]:
            e["keyboardString"][1024] = 0
        expected.append(e)
    # A short last record: the character, the string and the last key whole,
    # half of the current key. The fields it does not reach keep their values
    # (the edges cleared at the start of the step).
    short_state = distinct_state(3, [0x5000 + i for i in range(10)] + [0] * 1015)
    data += pack(short_state)[:2 + 2050 + 4 + 2]
    last = {k: list(v) for k, v in expected[-1].items()}
    for name in EDGES:
        last[name] = [0] * len(last[name])
    for name in ("lastChar", "keyboardString", "lastKey"):
        last[name] = list(short_state[name])
    expected.append(last)
    # Past the end: held keys and buttons stay, edges stay clear.
    expected.append({k: list(v) for k, v in last.items()})
    expected.append({k: list(v) for k, v in last.items()})
    with open(os.path.join(folder, "distinct.rec"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "distinct.txt"), "w") as f:
        f.write("# step field values..., the state after each step of playing distinct.rec back\n")
        for step, e in enumerate(expected):
            f.write("\n".join(lines(step, e)) + "\n")


def decode(path):
    data = open(path, "rb").read()
    if len(data) % SIZE:
        print(f"{path}: {len(data)} bytes is not a whole number of records", file=sys.stderr)
        return 1
    for step in range(len(data) // SIZE):
        print("\n".join(lines(step, unpack(data[step * SIZE:(step + 1) * SIZE]))))
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "make":
        make(os.path.dirname(os.path.abspath(__file__)))
    elif len(sys.argv) >= 3 and sys.argv[1] == "decode":
        sys.exit(decode(sys.argv[2]))
    else:
        print(__doc__)
        sys.exit(2)
