#!/usr/bin/env python3
"""Checks that folders under src/ include each other only one way.

core is the bottom layer; platform stands on core; runtime on both; the other
subsystems on those three and on the subsystems listed for them. Start-up and
the wiring file connect everything and may include any folder. Prints every
include against the list and exits 1 when there is one.
Usage: check_layers.py [SOURCE_ROOT]
"""
import os
import re
import sys

BASE = {"core"}
ALLOWED = {
    "core": set(),
    "platform": {"core"},
    "runtime": {"core", "platform"},
    "graphics": {"core", "platform", "runtime"},
    "sprites": {"core", "platform", "runtime", "graphics"},
    "library": {"core", "platform", "runtime", "graphics", "sprites", "net", "files"},
    "audio": {"core", "platform", "runtime", "files"},
    "files": {"core", "platform", "runtime"},
    "physics": {"core", "platform", "runtime", "graphics", "sprites", "files"},
    "net": {"core", "platform", "runtime", "files", "graphics", "audio", "sprites"},
    "js": {"core", "platform", "runtime", "files"},
}
# Start-up and the wiring file: they make the connections, so they see everything.
EVERYTHING = {
    "runtime/Wiring.cpp",
    "runtime/Torvane.cpp",
    "runtime/TorvaneM.cpp",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/', re.M)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    src = os.path.join(root, "src")
    bad = []
    checked = 0
    for dirpath, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            folder = rel.split("/")[0]
            if folder not in ALLOWED:
                bad.append(f"{rel}: folder '{folder}' is not in the layer list")
                continue
            checked += 1
            if rel in EVERYTHING:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if target == folder or target not in ALLOWED:
                    continue
                if target not in ALLOWED[folder]:
                    bad.append(f"{rel}: includes {target}/, which {folder}/ may not")
    for line in bad:
        print(line)
    print(f"layers: {checked} files checked, {len(bad)} includes against the layers")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
