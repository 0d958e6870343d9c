#!/usr/bin/python3
"""Writes registration.txt: "name count" per line, the drawing builtins in the
order they are registered, taken from the two name-and-count lists of the
graphics builtins documentation (the display/colour list, then the
shape/primitive/text list), with the texture rows of the sprite list before
the text rows, the rest of the sprite list after them, then the surface rows
of the surface list and its skeleton rows. The three vector-sprite anti-aliasing rows move to the
end, where the whole module registers them last. Run once:
    python3 tests/data/graphics/make_registration.py DOC.md
"""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
LAST = ["draw_enable_swf_aa", "draw_set_swf_aa_level", "draw_get_swf_aa_level"]


def lists(text):
    out = []
    for m in re.finditer(r"Registered names and argument counts of this \w+(?: \([^)]*\))?: (.*?)\.\n", text):
        rows = []
        for item in m.group(1).split(";"):
            item = item.strip()
            names, count = item.rsplit(" ", 1)
            for n in names.split(","):
                rows.append((n.strip(), int(count)))
        out.append(rows)
    return out


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    start = re.search(r"^# .*Graphics builtins: display, window, colour and blending", text, re.M).start()
    end = re.search(r"^# .*Graphics builtins: sprites, backgrounds, tiles and textures", text, re.M).start()
    after = re.search(r"^# .*Graphics builtins: surfaces and skeletons", text, re.M).start()
    tail = re.search(r"^# ", text[after + 1:], re.M).start() + after + 1
    first, second = lists(text[start:end])
    (sprites,) = lists(text[end:after])
    (surfaces_and_skeletons,) = lists(text[after:tail])
    textures = [r for r in sprites if r[0].split("_")[0] in ("sprite", "background", "font", "texture")]
    others = [r for r in sprites if r not in textures]
    surfaces = [r for r in surfaces_and_skeletons if "surface" in r[0]]
    skeletons = [r for r in surfaces_and_skeletons if r not in surfaces]
    text_start = next(i for i, r in enumerate(second) if r[0] == "draw_set_font")
    last = [r for r in first if r[0] in LAST]
    rows = ([r for r in first if r[0] not in LAST] + second[:text_start] + textures + second[text_start:] + others +
            surfaces + skeletons + sorted(last, key=lambda r: LAST.index(r[0])))
    with open(os.path.join(here, "registration.txt"), "w") as f:
        for name, count in rows:
            f.write(f"{name} {count}\n")
    print(len(rows), "rows")


main()
