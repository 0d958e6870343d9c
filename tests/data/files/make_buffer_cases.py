#!/usr/bin/env python3
"""Writes buffer_cases.txt: scripts of buffer operations and what a buffer
must hold after each, from a plain model of the buffer written with struct
and step-by-step loops (the engine counts laps by division; the model walks
them one by one).

Format, one item a line:
  case NAME
  new KIND SIZE ALIGN        (KIND -1: the empty buffer)
  write TYPE VALUE -> RESULT
  read TYPE -> RESULT VALUE
  peek OFFSET TYPE -> VALUE
  poke OFFSET TYPE VALUE
  seek BASE OFFSET -> POSITION
  fill OFFSET SIZE TYPE VALUE STRIDE ZEROGAPS
  resize SIZE
  b64dec TEXT OFFSET COUNT
  expect SIZE ALIGN POSITION USED LAP HEXBYTES
VALUE is r:<float.hex> (a real) or s:<hex of the UTF-8 bytes> (a string; s: alone
is the empty string). HEXBYTES is '-' for no bytes.
Run: python3 make_buffer_cases.py > buffer_cases.txt
"""
import base64
import random
import struct

FIXED, GROW, WRAP, FAST, VBUF = 0, 1, 2, 3, 4
SIZES = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 2, 8: 4, 9: 8, 10: 1, 11: 0, 12: 8, 13: 0}


def trunc(v):
    """Toward zero in 64 bits; out of range gives the minimum (integer indefinite)."""
    i = int(v)
    return i if -(2**63) <= i < 2**63 else -(2**63)


def encode(t, v):
    """Bytes of a value, or None when the type cannot be written."""
    if t in (11, 13):
        if not isinstance(v, str):
            return None
        b = v.encode()
        return b + b"\0" if t == 11 else b
    if isinstance(v, str):
        return None  # the tables only write numbers as numbers
    if t in (1, 2):
        return struct.pack("<B", trunc(v) & 0xFF)
    if t in (3, 4):
        return struct.pack("<H", trunc(v) & 0xFFFF)
    if t == 5:
        return struct.pack("<I", trunc(v) & 0xFFFFFFFF)
    if t == 6:
        i = trunc(v)
        if not -(2**31) <= i < 2**31:
            i = -(2**31)
        return struct.pack("<i", i)
    if t == 8:
        return struct.pack("<f", v)
    if t in (9, 12):
        return struct.pack("<d", v)
    if t == 10:
        return b"\1" if v > 0.5 else b"\0"
    return None


def decode(t, b):
    fmt = {1: "<B", 2: "<b", 3: "<H", 4: "<h", 5: "<I", 6: "<i", 8: "<f", 9: "<d", 10: "<B", 12: "<d"}
    return float(struct.unpack(fmt[t], b)[0])


class Model:
    def __init__(self, kind, size, align):
        if kind < 0:
            kind, size, align = GROW, 0, 1
        a = 1
        while a < (align & 511):
            a <<= 1
        self.kind, self.size, self.align = kind, size, a
        self.data = bytearray(size)
        self.pos = self.used = 0
        self.used = size
        self.lap = 0

    def wraps(self):
        return self.kind == WRAP

    def note(self, end):
        self.used = min(max(self.used, end), self.size)

    def align_pos(self):
        a = self.align
        self.pos = (self.pos + self.lap + a - 1) // a * a - self.lap

    def wrap(self):
        while self.pos >= self.size:
            self.pos -= self.size
            self.lap = (self.lap + self.size) % self.align

    def resize(self, n):
        if n < 0:
            return
        keep = min(self.size, n)
        self.data = self.data[:keep] + bytearray(n - keep)
        self.size = n
        if self.pos >= n:
            self.pos = self.lap = 0
        self.used = min(max(self.used, self.pos), n)

    def store_round(self, offset, b):
        for i, byte in enumerate(b):
            self.data[(offset + i) % self.size] = byte

    def write(self, t, v):
        if self.kind == FAST:
            if t != 1:
                return -4
            if self.pos >= self.size:
                return -2
            self.data[self.pos] = encode(1, v)[0]
            self.pos += 1
            return 0
        if self.wraps() and self.size == 0:
            return -2
        self.align_pos()
        if self.wraps():
            self.wrap()
        if self.pos >= self.size and self.kind != GROW:
            return -2
        b = encode(t, v)
        if b is None:
            return -1
        n = len(b)
        if self.pos + n > self.size:
            if self.kind == GROW:
                s = self.size or 16
                while s < self.pos + n:
                    s *= 2
                self.resize(s)
            elif not self.wraps():
                return -2
        if self.wraps():
            reached_end = False
            for byte in b:
                self.data[self.pos] = byte
                self.pos += 1
                if self.pos == self.size:
                    reached_end = True
                    self.pos = 0
                    self.lap = (self.lap + self.size) % self.align
            if reached_end:
                self.used = self.size
            else:
                self.note(self.pos)
        else:
            self.data[self.pos:self.pos + n] = b
            self.pos += n
            self.note(self.pos)
        return 0

    def read(self, t):
        if self.kind == FAST:
            if t != 1:
                return -4, 0.0
            if self.pos >= self.size:
                return -2, 0.0
            self.pos += 1
            return 0, float(self.data[self.pos - 1])
        if self.wraps() and self.size == 0:
            return -1, -3.0
        self.align_pos()
        if self.wraps():
            self.wrap()
        if self.pos >= self.size:
            return -1, -3.0
        if t in (11, 13):
            end = self.pos
            while end < self.used and self.data[end] != 0:
                end += 1
            text = bytes(self.data[self.pos:max(end, self.pos)])
            self.pos += len(text) + 1
            if self.wraps():
                self.wrap()
            return 0, text
        n = SIZES.get(t, 0)
        if not self.wraps() and self.pos + n > self.size:
            return -1, -3.0
        b = bytearray()
        for _ in range(n):
            b.append(self.data[self.pos])
            self.pos += 1
            if self.wraps() and self.pos == self.size:
                self.pos = 0
                self.lap = (self.lap + self.size) % self.align
        if t == 7 or n == 0:
            return -1, 0.0
        return 0, decode(t, bytes(b))

    def peek(self, off, t):
        if self.kind == FAST:
            return float(self.data[off]) if t == 1 and 0 <= off < self.size else 0.0
        n = SIZES.get(t, 0)
        if off < 0 or self.size == 0 or n == 0 or t in (7, 12):
            return 0.0
        if self.wraps():
            b = bytes(self.data[(off + i) % self.size] for i in range(n))
        else:
            if off > self.size - n:
                return 0.0
            b = bytes(self.data[off:off + n])
        return decode(t, b)

    def poke(self, off, t, v):
        if self.kind == FAST:
            if t == 1 and 0 <= off < self.size:
                self.data[off] = encode(1, v)[0]
            return
        if off < 0 or self.size == 0 or t in (7, 12):
            return
        b = encode(t, v)
        if not b:
            return
        n = len(b)
        if self.wraps():
            start = off % self.size
            self.store_round(start, b)
            if start + n >= self.size:
                self.used = self.size
            else:
                self.note(start + n)
        else:
            if off > self.size - n:
                return
            self.data[off:off + n] = b
            self.note(off + n)

    def seek(self, base, off):
        if base == 0:
            self.lap = 0
            self.pos = max(off, 0)
            if self.wraps():
                if self.size:
                    self.wrap()
                else:
                    self.pos = 0
        elif base == 1:
            p = self.pos + off
            if self.wraps() and self.size:
                while p < 0:
                    p += self.size
                    self.lap = (self.lap + self.align - self.size % self.align) % self.align
                while p >= self.size:
                    p -= self.size
                    self.lap = (self.lap + self.size) % self.align
            elif self.wraps():
                p = 0
            else:
                p = max(p, 0)
            self.pos = p
        elif base == 2:
            self.lap = 0
            self.pos = self.size - min(self.size, max(off, 0))
            if self.wraps():
                if self.size:
                    self.wrap()
                else:
                    self.pos = 0
        return self.pos

    def fill(self, off, size, t, v, stride, zero_gaps):
        if self.size == 0 or t in (7, 12):
            return
        b = encode(t, v)
        if not b:
            return
        length = self.size if size < 0 else size
        if self.wraps():
            start = off % self.size
        else:
            if off < 0 or off >= self.size:
                return
            start = off
            length = min(length, self.size - start)
        if stride > 0:
            b = b[:stride]
        a = self.align

        def put(r, bytes_):
            for i, byte in enumerate(bytes_):
                self.data[(start + r + i) % self.size] = byte

        r = 0 if stride > 0 else (-start) % a
        covered = 0
        while r + len(b) <= length:
            put(r, b)
            if stride > 0:
                gap_end = r + stride
            else:
                e = start + r + len(b)
                gap_end = e + (-e) % a - start
            gap_end = min(gap_end, length)
            if zero_gaps:
                put(r + len(b), bytes(gap_end - r - len(b)))
            covered = gap_end
            r = gap_end
        if covered:
            if self.wraps() and start + covered >= self.size:
                self.used = self.size
            else:
                self.note(start + covered)

    def b64dec(self, text, off, count):
        raw = base64.b64decode(text)
        k = 3 * len(text) // 4 + 4
        block = raw + bytes(k - len(raw))
        grow = self.kind == GROW or self.size == 0
        if count < 0:
            count = k
        count = min(count, k)
        if grow:
            off = max(off, 0)
            if off + count > self.size:
                self.resize(off + count)
            self.data[off:off + count] = block[:count]
            self.note(off + count)


def val(v):
    if isinstance(v, bytes):
        return "s:" + v.hex()
    if isinstance(v, str):
        return "s:" + v.encode().hex()
    return "r:" + float(v).hex()


class Script:
    def __init__(self, out):
        self.out = out

    def case(self, name, kind, size, align):
        self.m = Model(kind, size, align)
        self.out.append(f"case {name}")
        self.out.append(f"new {kind} {size} {align}")

    def write(self, t, v):
        self.out.append(f"write {t} {val(v)} -> {self.m.write(t, v)}")

    def read(self, t):
        r, v = self.m.read(t)
        self.out.append(f"read {t} -> {r} {val(v)}")

    def peek(self, off, t):
        self.out.append(f"peek {off} {t} -> {val(self.m.peek(off, t))}")

    def poke(self, off, t, v):
        self.m.poke(off, t, v)
        self.out.append(f"poke {off} {t} {val(v)}")

    def seek(self, base, off):
        self.out.append(f"seek {base} {off} -> {self.m.seek(base, off)}")

    def fill(self, off, size, t, v, stride=-1, zero=1):
        self.m.fill(off, size, t, v, stride, zero)
        self.out.append(f"fill {off} {size} {t} {val(v)} {stride} {zero}")

    def resize(self, n):
        self.m.resize(n)
        self.out.append(f"resize {n}")

    def b64dec(self, text, off, count):
        self.m.b64dec(text, off, count)
        self.out.append(f"b64dec {text} {off} {count}")

    def expect(self):
        m = self.m
        data = bytes(m.data).hex() or "-"
        self.out.append(f"expect {m.size} {m.align} {m.pos} {m.used} {m.lap} {data}")


VALUES = [0, 1, -1, 300, 255.9, -128.5, 65535, -32769, 4294967295, -2147483648, 2147483648, 1e10,
          0.1, 3.5, -0.75, 6.02e23, 1e-3]


def main():
    out = []
    s = Script(out)
    # Every data type in every kind: write, read back, peek.
    for kind in (FIXED, GROW, WRAP, FAST, VBUF):
        for t in range(1, 15):
            for i, v in enumerate(VALUES):
                s.case(f"type{t}_kind{kind}_value{i}", kind, 12, 1)
                s.write(t, v)
                s.seek(0, 0)
                s.read(t)
                s.peek(0, t)
                s.expect()
        for t in (11, 13):
            for text in ("", "ab", "caf\u00e9", "longer than twelve bytes"):
                s.case(f"text{t}_kind{kind}_{len(text)}", kind, 12, 1)
                s.write(t, text)
                s.write(1, 9)
                s.seek(0, 0)
                s.read(11)
                s.read(1)
                s.expect()

    # The documented edge cases.
    s.case("fixed_u32_at_8_no_room", FIXED, 10, 1)
    s.seek(0, 8)
    s.write(5, 7)
    s.expect()
    s.case("alignment4_second_u8_at_4", FIXED, 16, 4)
    s.write(1, 1)
    s.write(1, 2)
    s.expect()
    s.case("grow_4_to_16", GROW, 4, 1)
    s.poke(0, 5, 0x04030201)
    s.seek(0, 4)
    s.write(9, 2.5)
    s.expect()
    s.case("wrap6_align4_s32", WRAP, 6, 4)
    s.seek(0, 4)
    s.write(6, 0x11223344)
    s.write(6, -1)
    s.expect()
    s.case("u16_from_last_byte", FIXED, 8, 1)
    s.seek(0, 7)
    s.read(3)
    s.expect()
    s.case("u32_minus1_u8_300_bool", FIXED, 8, 1)
    s.write(5, -1)
    s.write(1, 300)
    s.write(10, 0.6)
    s.write(10, 0.5)
    s.seek(0, 0)
    s.read(5)
    s.read(1)
    s.read(10)
    s.read(10)
    s.expect()
    s.case("text_types_ab", FIXED, 8, 1)
    s.write(11, "ab")
    s.write(13, "ab")
    s.seek(0, 0)
    s.read(11)
    s.read(11)
    s.expect()
    s.case("u64_bits_of_5", FIXED, 8, 1)
    s.write(12, 5)
    s.seek(0, 0)
    s.read(12)
    s.peek(0, 12)
    s.peek(0, 9)
    s.expect()
    s.case("seek_bases", FIXED, 10, 1)
    s.seek(2, 3)
    s.seek(0, -5)
    s.seek(1, 4)
    s.seek(1, -9)
    s.seek(2, 20)
    s.seek(2, -3)
    s.seek(5, 3)
    s.expect()
    s.case("fill_align4_u8", FIXED, 10, 4)
    s.fill(0, -1, 1, 7)
    s.expect()
    s.case("fill_align1_u32_keeps_tail", FIXED, 10, 1)
    for i in range(10):
        s.poke(i, 1, 0xEE)
    s.fill(0, -1, 5, 0x01020304)
    s.expect()
    s.case("resize_to_5", FIXED, 10, 1)
    for i in range(10):
        s.poke(i, 1, i + 1)
    s.seek(0, 8)
    s.resize(5)
    s.expect()
    s.case("alignment_300", FIXED, 4, 300)
    s.expect()
    s.case("alignment_512", FIXED, 4, 512)
    s.expect()
    s.case("alignment_1024", FIXED, 4, 1024)
    s.expect()
    s.case("alignment_3", FIXED, 4, 3)
    s.expect()
    s.case("b64_into_empty", -1, 0, 1)
    s.b64dec(base64.b64encode(b"\x01\x02\x03").decode(), 0, -1)
    s.expect()
    s.case("empty_grow_takes_a_write", -1, 0, 1)
    s.write(1, 5)
    s.write(9, 1.5)
    s.expect()

    # Random sequences over every kind, small sizes and alignments: the model
    # walks each lap; the engine must land on the same bytes and counters.
    rng = random.Random(3901)
    for n in range(400):
        kind = rng.choice((FIXED, GROW, WRAP, WRAP, FAST, VBUF))
        size = rng.choice((0, 1, 2, 3, 5, 6, 7, 8, 13, 16))
        align = rng.choice((1, 2, 4, 8, 3, 16))
        s.case(f"random{n}", kind, size, align)
        for _ in range(rng.randint(1, 25)):
            op = rng.random()
            t = rng.choice((1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 14))
            if t in (11, 13):
                v = rng.choice(("", "x", "abc", "hello"))
            elif t == 8:
                v = rng.choice((0.5, -2.25, 3.0, 1e3))
            else:
                v = rng.choice((0, 1, 7, 255, -1, 1000, 65536.7, -12.9, 1e9))
            if op < 0.35:
                s.write(t, v)
            elif op < 0.6:
                s.read(t)
            elif op < 0.75:
                s.seek(rng.choice((0, 1, 1, 2)), rng.randint(-40, 40))
            elif op < 0.85:
                s.peek(rng.randint(-2, 20), t)
            elif op < 0.93:
                s.poke(rng.randint(-2, 20), t, v)
            elif op < 0.97 and kind != FAST:
                s.fill(rng.randint(-8, 20), rng.randint(-1, 40), t, v, rng.choice((-1, -1, 0, 1, 3, 5)),
                       rng.choice((0, 1)))
            elif kind != FAST:
                s.resize(rng.randint(-1, 20))
            s.expect()
    print("\n".join(out))


if __name__ == "__main__":
    main()
