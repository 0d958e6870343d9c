#!/usr/bin/python3
"""Makes json.json, the oracle rows of the JSON tests, with Python's json:
  flat:  objects of strings and finite numbers that JSON.stringify writes
         (the test builds each object and reads json-c's text back);
  parse: [json.dumps text, the members JSON.parse must give]: objects as
         {name:value,...} with names sorted, numbers and booleans as reals
         (true 1, false 0), strings quoted, arrays as 0, nulls dropped.
Run: /usr/bin/python3 make_json.py > json.json
"""
import json
import random

rng = random.Random(98)


def word():
    return ''.join(rng.choice('abcdefghijklmnopqrstuvwxyz_') for _ in range(rng.randint(1, 8)))


def text():
    pool = ['plain', 'with space', 'quote"inside', 'back\\slash', 'tab\there', 'caf\u00e9', '\u65e5\u672c',
            '\U0001F600', 'line\nbreak', '']
    return rng.choice(pool) + word()


def number():
    kind = rng.randint(0, 3)
    if kind == 0:
        return rng.randint(-100000, 100000)
    if kind == 1:
        return rng.uniform(-1e6, 1e6)
    if kind == 2:
        return rng.choice([0.1, 0.5, 1e-7, 1e21, 123.456, -0.25, 3.0])
    return rng.uniform(-1, 1) * 10 ** rng.randint(-300, 300)


def real_text(x):
    # The runtime's number text: the shortest digits d1..dn with the point
    # at k (value 0.d1..dn x 10^k), in exponent form when k < -5 or
    # k > n + 20, else plain.
    x = float(x)
    if x == 0:
        return '0'
    sign = '-' if x < 0 else ''
    r = repr(abs(x))
    mant, exp = (r.split('e') + ['0'])[:2]
    ip, fp = (mant.split('.') + [''])[:2]
    raw = ip + fp
    lead = len(raw) - len(raw.lstrip('0'))
    digits = raw.lstrip('0').rstrip('0')
    k = len(ip) + int(exp) - lead
    n = len(digits)
    if k < -5 or k > n + 20:
        e = k - 1
        body = digits[0] + ('.' + digits[1:] if n > 1 else '')
        return sign + body + 'e' + ('-' if e < 0 else '+') + str(abs(e))
    if k <= 0:
        return sign + '0.' + '0' * (-k) + digits
    if k >= n:
        return sign + digits + '0' * (k - n)
    return sign + digits[:k] + '.' + digits[k:]


def describe(value):
    if isinstance(value, dict):
        members = {}
        for k, v in value.items():
            if v is None:
                continue
            members[k] = describe(v)
        return '{' + ''.join('%s:%s,' % (k, members[k]) for k in sorted(members)) + '}'
    if isinstance(value, bool):
        return '1' if value else '0'
    if isinstance(value, list):
        return '0'
    if isinstance(value, str):
        return '"' + value + '"'
    return real_text(value)


flat = []
for _ in range(60):
    obj = {}
    for _ in range(rng.randint(0, 8)):
        obj[word()] = text() if rng.random() < 0.5 else number()
    flat.append(obj)


def nested(depth):
    obj = {}
    for _ in range(rng.randint(0, 6)):
        r = rng.random()
        if r < 0.25:
            v = text()
        elif r < 0.5:
            v = number()
        elif r < 0.6:
            v = rng.random() < 0.5
        elif r < 0.7:
            v = None
        elif r < 0.8:
            v = [1, 'two', None]
        else:
            v = nested(depth + 1) if depth < 4 else 'leaf'
        obj[word()] = v
    return obj


parse = []
for obj in flat[:20]:
    parse.append([json.dumps(obj), describe(obj)])
for _ in range(60):
    obj = nested(0)
    parse.append([json.dumps(obj, ensure_ascii=rng.random() < 0.5), describe(obj)])

print(json.dumps({'flat': flat, 'parse': parse}).replace('}, {', '},\n{').replace('], [', '],\n['))
