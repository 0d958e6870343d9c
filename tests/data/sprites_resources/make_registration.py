#!/usr/bin/python3
"""Writes registration.txt: "name count flag" per line, the resource builtins
for scripts, paths, timelines, objects, rooms and assets in the order they
are registered, read from the builtin tables of their documentation (a row
naming two builtins registers both, in the order written; "any (-1)" is -1).
The flag is 0 for the script builtins, the path queries up to path_get_speed
and the other families' queries (exists, name, get and object_is_ancestor),
1 for the rest. Run once:
    python3 tests/data/sprites_resources/make_registration.py DOC.md
"""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
FAMILIES = ["script", "path", "timeline", "object", "room", "asset"]


def flag(name, family, seen_path_speed):
    if family == "script":
        return 0
    if family == "path":
        return 0 if not seen_path_speed else 1
    if family == "asset":
        return 1
    tail = name.split("_", 1)[1]
    if tail in ("exists", "name") or tail.startswith("get_") or name == "object_is_ancestor":
        return 0
    return 1


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    start = re.search(r"^# .*Resource builtins for paths, timelines, objects, rooms, scripts and assets", text, re.M)
    body = text[start.end():]
    body = body[:re.search(r"^# ", body, re.M).start()]
    body = body[:body.index("**Algorithms**")]
    rows = []
    after_speed = False
    for line in body.splitlines():
        m = re.match(r"\| (`[^|]+) \| ([^|]+) \|", line)
        if not m:
            continue
        names = re.findall(r"`([a-z_]+)`", m.group(1))
        count = m.group(2).strip()
        count = -1 if count.startswith("any") else int(count)
        for n in names:
            family = n.split("_")[0]
            assert family in FAMILIES, n
            rows.append((n, count, flag(n, family, after_speed)))
            if n == "path_get_speed":
                after_speed = True
    order = {f: i for i, f in enumerate(FAMILIES)}
    assert [order[r[0].split("_")[0]] for r in rows] == sorted(order[r[0].split("_")[0]] for r in rows)
    with open(os.path.join(here, "registration.txt"), "w") as f:
        for name, count, fl in rows:
            f.write(f"{name} {count} {fl}\n")
    print(len(rows), "rows")


main()
