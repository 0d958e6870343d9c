#!/usr/bin/python3
"""Makes formats.json, the oracle rows of toFixed, toExponential and
toPrecision: Python's '%.*f', '%.*e' and '%.*g' (the C formats those methods
use), over values from tiny to huge, negatives included, with every digit
count from 0 (1 for precision) to 20; the
precision text follows toPrecision's own rule over them. Run: /usr/bin/python3 make_formats.py > formats.json
"""
import json
import random

rng = random.Random(4242)
values = [0.0, -0.0, 1.0, -1.0, 5.0, 0.5, 1.5, 2.5, -2.5, 0.125, 123.456, -123.456, 1e21, -1e21, 1e20,
          0.000001, 1e-7, 1e-300, -1e300, 1.7976931348623157e308, 5e-324, 9007199254740993.0, 0.1, 0.3,
          1.005, 2.675, 999.9999, 99.5, 0.05]
for _ in range(60):
    values.append(rng.uniform(-1, 1) * 10 ** rng.randint(-25, 25))



def precision(v, p):
    # toPrecision's rule over the C formats: "%.*g", then "%.*f" with the
    # missing digits when that text is shorter than p and has no point.
    g = '%.*g' % (p, v)
    if p > len(g) and '.' not in g:
        return '%.*f' % (p - len(g), v)
    return g


rows = []
for v in values:
    for d in range(0, 21):
        rows.append([v, d, '%.*f' % (d, v), '%.*e' % (d, v), precision(v, max(d, 1))])
print(json.dumps({"formats": rows}).replace('], [', '],\n['))
