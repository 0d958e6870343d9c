#!/usr/bin/env python3
"""Writes json_cases.txt, hash_cases.txt and base64_cases.txt for the JSON,
digest and Base64 builtin tests, from Python's json, hashlib and base64.

json_cases.txt, one case a line, fields separated by a tab:
  encode TREE CANON     TREE (tokens separated by spaces) describes maps and
                        lists to build; CANON is the canonical form that
                        Python's json gives for the text json_encode must write
  decode HEXTEXT CANON  json_decode of the UTF-8 text HEXTEXT must give the map
                        whose canonical form is CANON, or -1 when CANON is -1
TREE tokens: M n (a map, then n key-value pairs), L n (a list, then n
values), R x (a real, x as repr), S hex (a string; '-' for the empty text),
U (undefined). Keys are S or R tokens.
Canonical form: objects {hexkey:value,...} with keys sorted by their UTF-8
bytes, arrays [v,...], strings s<hex> ('s' alone when empty), numbers
d<%.17g>, null n.

hash_cases.txt: HEXTEXT MD5UTF8 SHA1UTF8 MD5UTF16LE SHA1UTF16LE BASE64
('-' for the empty text and the empty Base64), and one line
  file SIZE MD5 SHA1   for the SIZE bytes (i * 7 + 3) & 255, i = 0, 1, ...

Run: /usr/bin/python3 make_json_cases.py   (writes the files beside itself)
"""
import base64
import hashlib
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(43)


def hexs(b):
    return b.hex() if b else "-"


def canon(v):
    if v is None:
        return "n"
    if isinstance(v, bool):
        return "d%.17g" % (1.0 if v else 0.0)
    if isinstance(v, (int, float)):
        return "d%.17g" % float(v)
    if isinstance(v, str):
        return "s" + v.encode("utf-8").hex()
    if isinstance(v, list):
        return "[" + ",".join(canon(x) for x in v) + "]"
    if isinstance(v, dict):
        items = sorted((k.encode("utf-8"), x) for k, x in v.items())
        return "{" + ",".join(k.hex() + ":" + canon(x) for k, x in items) + "}"
    raise TypeError(v)


# ---------------------------------------------------------------------------
# Encode cases: random trees built with the runner's structures.

STRINGS = ["", "a", "key", "é", "naïve café", "\u4e2d\u6587", "\U0001F600", 'say "hi"', "back\\slash",
           "line\nbreak\ttab", "slash/ok", "\x01\x1f", "x" * 40]


def rand_string():
    return rng.choice(STRINGS) if rng.random() < 0.6 else "".join(
        rng.choice("abcxyz_09 é\"\\") for _ in range(rng.randint(1, 8)))


def rand_real():
    r = rng.random()
    if r < 0.4:
        return float(rng.randint(-1000, 1000))
    if r < 0.8:
        return round(rng.uniform(-1000, 1000), rng.randint(0, 6))
    return rng.choice([0.1, 1e-7, 123456789012.5, -0.0, 1e300, 2.5e-300])


def gen_value(depth, tokens):
    """Appends the tokens of a value; returns what Python's json gives for its text."""
    r = rng.random()
    if depth < 4 and r < 0.15:
        return gen_map(depth + 1, tokens)
    if depth < 4 and r < 0.3:
        return gen_list(depth + 1, tokens)
    if r < 0.6:
        x = rand_real()
        tokens += ["R", repr(x)]
        return x
    if r < 0.92:
        s = rand_string()
        tokens += ["S", hexs(s.encode("utf-8"))]
        return s
    tokens += ["U"]
    return {}


def gen_map(depth, tokens):
    n = rng.randint(0, 5)
    tokens += ["M", str(n)]
    obj = {}
    for _ in range(n):
        if rng.random() < 0.25:
            # A real key of the same integer part as another (or as a string
            # key) names the same member; keep the names apart.
            k = float(rng.randint(-50, 50)) + rng.choice([0.0, 0.25, 0.75])
            while str(int(k)) in obj:
                k = float(rng.randint(100, 99999))
            name = str(int(k))
            tokens += ["R", repr(k)]
        else:
            s = rand_string()
            while s in obj:
                s += "_"
            tokens += ["S", hexs(s.encode("utf-8"))]
            name = s
        obj[name] = gen_value(depth, tokens)
    return obj


def gen_list(depth, tokens):
    n = rng.randint(0, 5)
    tokens += ["L", str(n)]
    return [gen_value(depth, tokens) for _ in range(n)]


def encode_cases():
    cases = []
    while len(cases) < 60:
        tokens = []
        obj = gen_map(0, tokens)
        cases.append((tokens, obj))
    return cases


# ---------------------------------------------------------------------------
# Decode cases: texts and what the runner's maps hold for them.

def runner_view(v, in_map_member=False):
    """Python's value as the runner's structures hold it: booleans become
    1 and 0, null list elements become 0; null members are dropped."""
    if isinstance(v, dict):
        return {k: runner_view(x) for k, x in v.items() if x is not None}
    if isinstance(v, list):
        return [0 if x is None else runner_view(x) for x in v]
    if isinstance(v, bool):
        return 1 if v else 0
    return v


def decode_expect(text):
    v = json.loads(text)
    if isinstance(v, list):
        v = {"default": v}
    return canon(runner_view(v))


def rand_json(depth):
    r = rng.random()
    if depth < 5 and r < 0.2:
        return {rand_string(): rand_json(depth + 1) for _ in range(rng.randint(0, 4))}
    if depth < 5 and r < 0.4:
        return [rand_json(depth + 1) for _ in range(rng.randint(0, 4))]
    if r < 0.5:
        return None
    if r < 0.6:
        return rng.random() < 0.5
    if r < 0.8:
        return rand_real() if rng.random() < 0.5 else rng.randint(-10**12, 10**12)
    return rand_string()


def decode_cases():
    cases = []
    fixed = [
        '{"a":1,"b":[1,null,"x"],"c":{"d":true},"e":null}',
        '[1,2]',
        '  \n{"x" : "y"}\t ',
        '{}',
        '[]',
        '[null, [null], {}]',
        '{"t":true,"f":false,"n":null,"i":-12,"big":12345678901234567,"e":1.5e10,"neg":-0.25}',
        '{"esc":"\\u00e9\\u4e2d\\ud83d\\ude00\\n\\t\\"\\\\\\/"}',
        '{"raw":"é中😀"}',
        '{"dup":1,"dup":2,"other":3}',
        '{"dup":{"a":1},"dup":[1,2]}',
        '{"k":[{"a":[{"b":[1]}]}]}',
        '{"":""}',
    ]
    for text in fixed:
        cases.append((text, decode_expect(text)))
    # Nesting: arrays in an object, the top at depth 1.
    for depth in (2, 10, 31, 32, 33, 40):
        text = '{"d":' + "[" * (depth - 1) + "]" * (depth - 1) + "}"
        cases.append((text, None))   # the limit is json-c's; filled below
    for _ in range(40):
        v = rand_json(0)
        if not isinstance(v, (dict, list)):
            v = {"v": v}
        text = json.dumps(v, ensure_ascii=rng.random() < 0.5,
                          separators=rng.choice([(",", ":"), (", ", ": ")]))
        cases.append((text, decode_expect(text)))
    return cases


def main():
    with open(os.path.join(HERE, "json_cases.txt"), "w") as f:
        for tokens, obj in encode_cases():
            f.write("encode\t%s\t%s\n" % (" ".join(tokens), canon(obj)))
        for text, expect in decode_cases():
            if expect is None:
                # json-c refuses nesting deeper than 32 levels.
                depth = text.count("[") + 1
                expect = decode_expect(text) if depth <= 32 else "-1"
            f.write("decode\t%s\t%s\n" % (text.encode("utf-8").hex(), expect))
    texts = ["", "a", "abc", "message digest", "é", "naïve café", "\u4e2d\u6587", "\U0001F600",
             "a\U0001F600b", "The quick brown fox jumps over the lazy dog", "x" * 200, "\u00ff\u0100\u07ff\u0800\uffff"]
    with open(os.path.join(HERE, "hash_cases.txt"), "w") as f:
        for t in texts:
            b = t.encode("utf-8")
            u = t.encode("utf-16-le")
            f.write("%s %s %s %s %s %s\n" % (hexs(b), hashlib.md5(b).hexdigest(), hashlib.sha1(b).hexdigest(),
                                             hashlib.md5(u).hexdigest(), hashlib.sha1(u).hexdigest(),
                                             base64.b64encode(b).decode() or "-"))
        data = bytes((i * 7 + 3) & 255 for i in range(5000))
        f.write("file %d %s %s\n" % (len(data), hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest()))


main()
