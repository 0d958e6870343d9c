#!/usr/bin/env python3
"""Writes the seed saves of the game-save fuzz target (tests/fuzz/corpus/
fuzz_gamesave) with struct alone, for the target's game: two objects, three
rooms, three globals, two instance variables and four global flags (and
variants: integer and boolean globals in both value forms, another flag
count, a pending room that is no room). The first byte of each seed picks the
alignment (0: 1, 2: 4)."""
import os
import struct
import sys


class Writer:
    def __init__(self, align):
        self.out = bytearray()
        self.align = align

    def _pad(self):
        while len(self.out) % self.align:
            self.out.append(0)

    def put(self, fmt, v):
        self._pad()
        self.out += struct.pack(fmt, v)

    def s16(self, v): self.put("<h", v)
    def s32(self, v): self.put("<i", v)
    def u32(self, v): self.put("<I", v)
    def f32(self, v): self.put("<f", v)
    def f64(self, v): self.put("<d", v)

    def string(self, t):
        self._pad()
        self.out += (b"\x04" if t is None else t.encode()) + b"\0"

    def real(self, d):
        self.s32(0)
        self.f64(d)

    def text(self, t):
        self.s32(1)
        self.string(t)


def instance(w, iid, obj, deactivated=0, props=(), slots=None):
    w.s32(iid); w.s32(deactivated); w.s32(obj); w.s32(-1)
    for v in (0, 1, 1, 1, 0, 1):
        w.f32(v)
    w.u32(0xFFFFFF); w.s32(-1); w.f32(0); w.s32(0)
    for v in (10, 20, 10, 20, 10, 20, 0, 0, 0, 270, 0, 0, 0):
        w.f32(v)
    for v in (10, 10, 20, 20, 1, 0, 0):
        w.s32(v)
    for a in range(12):
        w.s32(-1)
    w.s32(0); w.s32(-1)
    for v in (0, 0, 0, 1, 0):
        w.f32(v)
    w.s32(0); w.f32(0); w.f32(0); w.s32(-1)
    for v in (0, 0, 1):
        w.f32(v)
    w.s32(0); w.s32(0); w.s32(0)
    w.s32(len(props))
    for name, value in props:
        w.string(name)
        w.real(value)
    w.s32(len(slots))
    for s in slots:
        if isinstance(s, str):
            w.text(s)
        else:
            w.real(s)


def room(w, instances, deactivated=(), tiles=0):
    w.string("caption"); w.s32(640); w.s32(480); w.s32(30); w.s32(1); w.u32(0xC0C0C0); w.s32(1); w.string(None)
    for b in range(8):
        w.s32(0); w.s32(0); w.s32(-1); w.f32(0); w.f32(0); w.s32(1); w.s32(1)
        for v in (0, 0, 1, 1):
            w.f32(v)
        w.s32(0xFFFFFF); w.f32(1)
    w.s32(1)
    for v in range(8):
        w.s32(1 if v == 0 else 0)
        for x in (0, 0, 640, 480, 0, 0, 640, 480):
            w.s32(x)
        w.f32(0)
        for x in (32, 32, -1, -1, -1, -1):
            w.s32(x)
    w.s32(tiles)
    for t in range(tiles):
        w.f32(t * 16); w.f32(0); w.s32(0); w.s32(0); w.s32(0); w.s32(16); w.s32(16); w.f32(100)
        w.s32(10000001 + t); w.f32(1); w.f32(1); w.s32(0xFFFFFF); w.f32(1); w.s32(1)
    w.s32(len(instances))
    for args in instances:
        instance(w, *args)
    w.s32(len(deactivated))
    for args in deactivated:
        instance(w, *args)


PAYLOAD = 0x01000000  # bit of the kind word: an int32, int64 or bool payload follows


def save(align, new_room=-1, flags=(0, 1, 0, 0), typed=None):
    w = Writer(align)
    w.s32(851)
    for v in (0, 2, new_room, 0, 100):
        w.s32(v)
    w.s32(1); w.s32(1); w.string("Score: ")
    w.s32(3); w.s32(0); w.string(None)
    w.f64(100.0); w.s32(0); w.string("Health: ")
    w.s32(-1); w.s32(50); w.s32(1)
    w.s32(3)
    w.text("global text")
    w.s32(2); w.s32(2); w.s32(1); w.real(1.0); w.s32(1); w.real(2.0)
    if typed == "new":
        # The third global an array of an int32, an int64 and a bool.
        w.s32(2); w.s32(1); w.s32(3)
        w.s32(7 | PAYLOAD); w.s32(-3)
        w.s32(10 | PAYLOAD); w.u32(0x89ABCDEF); w.u32(0x01234567)
        w.s32(13 | PAYLOAD); w.f64(1.0)
    elif typed == "old":
        w.s32(2); w.s32(1); w.s32(3)
        w.s32(7); w.s32(10); w.s32(13)
    else:
        w.real(7.0)
    w.s32(len(flags))
    for f in flags:
        w.s32(f)
    w.s32(3); w.s32(100010); w.s32(10000002)
    w.s32(1)
    room(w, [(100001, 0, 0, [("bonus", 5.0)], [1.0, "slot"])], [(100002, 1, 1, [], [0.0, 0.0])])
    w.s32(0)
    w.s32(1)
    room(w, [(100003, 1, 0, [], ["a", "b"]), (100004, 0, 0, [("unknown_name", 1.0)], [2.0, 3.0])], tiles=2)
    w.s32(851); w.s32(128)
    for k in range(128):
        w.s16(3 if k == 0 else 0); w.s16(k)
        for v in ((10, 10, 50, 50, 40, 40, 0, 0, 65, 0) if k == 0 else (0,) * 10):
            w.s32(v)
    return bytes(w.out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "fuzz",
                                                                 "corpus", "fuzz_gamesave")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "align1"), "wb") as f:
        f.write(b"\0" + save(1))
    with open(os.path.join(folder, "align4"), "wb") as f:
        f.write(b"\2" + save(4))
    variants = {
        "typed_values": save(1, typed="new"),
        "typed_values_old_form": save(1, typed="old"),
        "other_flag_count": save(1, flags=(1, 0)),
        "no_flags": save(1, flags=()),
        "pending_room_99": save(1, new_room=99),
        "pending_room_code": save(1, new_room=-300),
    }
    for name, data in variants.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"\0" + data)
    with open(os.path.join(folder, "typed_values_align4"), "wb") as f:
        f.write(b"\2" + save(4, typed="new"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
