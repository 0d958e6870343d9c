#!/usr/bin/env python3
"""Writes string_cases.txt: the string builtins' results from Python's own
str operations on ASCII, accented and 4-byte text, string(x) from '%d' and
'%.2f', string_format from '%*.*f' and the case builtins from Python's
one-to-one case mappings (run once). One case a line, tab-separated: the
builtin's name, its arguments and the expected result; a string is written
"s:" and its UTF-8 bytes in hex, a real "r:" and float.hex()."""
import math

TEXTS = ["hello world", "aaaa", "", "héllo wörld ça", "ééé", "a😀b😀😀c𝄞d", "😀", "x𝄞𝄞x"]
SUBS = ["", "l", "o w", "aa", "é", "ö", "😀", "😀😀", "𝄞", "z", "a😀"]
POSITIONS = [-3, 0, 1, 2, 3, 5, 8, 11, 12, 40]
COUNTS = [-1, 0, 1, 2, 3, 100]


def s(v):
    return "s:" + v.encode("utf-8").hex()


def r(v):
    return "r:" + float(v).hex()


def pos(sub, text):
    return text.find(sub) + 1 if sub and text else 0


def copy(text, p, n):
    p = max(p, 1)
    n = max(n, 0)
    return text[p - 1:p - 1 + n]


def char_at(text, p):
    p = max(p, 1)
    return text[p - 1] if p - 1 < len(text) else ""


def ord_at(text, p):
    p = max(p, 1)
    return ord(text[p - 1]) if p - 1 < len(text) else -1


def byte_at(text, p):
    b = text.encode("utf-8")
    if not b:
        return 0
    k = min(max(p, 1) - 1, len(b) - 1)
    return b[k] - 256 if b[k] >= 128 else b[k]


def delete(text, p, n):
    k = p - 1
    if k < 0 or k >= len(text) or n <= 0:
        return text
    return text[:k] + text[k + min(n, len(text) - k):]


def insert(sub, text, p):
    k = min(max(p - 1, 0), len(text))
    return text[:k] + sub + text[k:]


def count(sub, text):
    if not text:
        return 0
    if not sub:
        return len(text.encode("utf-8"))
    n, i = 0, text.find(sub)
    while i >= 0:
        n += 1
        i = text.find(sub, i + 1)
    return n


def value_text(x):
    if math.isnan(x):
        return "NaN"
    if -2.0**63 <= x < 2.0**63 and float(int(x)) == x:
        return "%d" % int(x)
    return "%.2f" % x


def keep(pred, text):
    return "".join(c for c in text if c.isascii() and pred(c))


def case_map(text, upper):
    out = []
    for c in text:
        m = c.upper() if upper else c.lower()
        out.append(m if len(m) == 1 else c)
    return "".join(out)


CASE_RANGES = [(0x20, 0x7F), (0xC0, 0x100), (0x100, 0x180), (0x391, 0x3CA), (0x400, 0x460)]
# A character whose full mapping has several characters is expected
# unchanged, as its simple mapping is itself (ß); the range texts leave out
# the few whose simple mapping is another single character (İ lowers to i),
# which Python does not expose.
def one_to_one(c):
    return len(c.upper()) == 1 and len(c.lower()) == 1


CASE_TEXTS = ["äbc", "Hello, World!", "ÀÉÎÕÜ àéîõü", "😀x𝄞Y", "Straße ÿ"] + [
    "".join(chr(c) for c in range(a, b) if one_to_one(chr(c))) for a, b in CASE_RANGES]


def main():
    rows = []

    def add(name, args, expect):
        rows.append("\t".join([name] + args + [expect]))

    for t in TEXTS:
        add("string_length", [s(t)], r(len(t)))
        add("string_byte_length", [s(t)], r(len(t.encode("utf-8"))))
        add("ord", [s(t)], r(ord(t[0]) if t else 0))
        add("string_letters", [s(t + "a1-B2")], s(keep(str.isalpha, t + "a1-B2")))
        add("string_digits", [s(t + "a1-B2")], s(keep(str.isdigit, t + "a1-B2")))
        add("string_lettersdigits", [s(t + "a1-B2")], s(keep(str.isalnum, t + "a1-B2")))
        for n in COUNTS:
            add("string_repeat", [s(t), r(n)], s(t * n if n > 0 else ""))
        for sub in SUBS:
            add("string_pos", [s(sub), s(t)], r(pos(sub, t)))
            add("string_count", [s(sub), s(t)], r(count(sub, t)))
            for new in ("", "XY", "é😀"):
                add("string_replace", [s(t), s(sub), s(new)], s(t.replace(sub, new, 1) if sub else t))
                add("string_replace_all", [s(t), s(sub), s(new)], s(t.replace(sub, new) if sub else t))
        for p in POSITIONS:
            add("string_char_at", [s(t), r(p)], s(char_at(t, p)))
            add("string_ord_at", [s(t), r(p)], r(ord_at(t, p)))
            add("string_byte_at", [s(t), r(p)], r(byte_at(t, p)))
            add("string_insert", [s("<😀>"), s(t), r(p)], s(insert("<😀>", t, p)))
            for n in COUNTS:
                add("string_copy", [s(t), r(p), r(n)], s(copy(t, p, n)))
                add("string_delete", [s(t), r(p), r(n)], s(delete(t, p, n)))
    for cp in [1, 65, 127, 128, 233, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF]:
        add("chr", [r(cp)], s(chr(cp)))
    for x in [0, 3, -0.0, 100, -2.5, 0.1, 1.5, 0.001, -0.001, 1e15, 1e20, -7, 123456789.125, 2.0**62, -2.0**63,
              float("nan"), 0.005, 2.675]:
        add("string", [r(x)], s(value_text(x)))
    for x, tot, dec in [(2, 3, 1), (3.14159, 3, 2), (-1, 1, 0), (0.5, 0, 0), (1234.5678, 10, 3), (-0.001, 2, 2),
                        (1e20, 1, 2), (1.5, -10, 2), (7, 300, 5), (1e300, 0, 0)]:
        add("string_format", [r(x), r(tot), r(dec)], s("%*.*f" % (tot + dec, dec, x)))
    for t in CASE_TEXTS:
        add("string_upper", [s(t)], s(case_map(t, True)))
        add("string_lower", [s(t)], s(case_map(t, False)))
    with open("string_cases.txt", "w") as f:
        f.write("\n".join(rows) + "\n")


main()
