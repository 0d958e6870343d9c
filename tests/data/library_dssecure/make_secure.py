#!/usr/bin/env python3
"""Writes secure_cases.txt: secure map files and their headers, built with
hashlib, hmac, base64 and json alone.

The machine identifier games see is HMAC-SHA1 of the system's machine id
under the runner's key, shown as a name-based GUID. The file header
interleaves the 32-bit words of SHA-1(salt one + identifier) and
SHA-1(identifier + salt two) as lowercase hex; the body is Base64 of the JSON
text and one zero byte.

Lines:
  header MACHINEID GUID HEADER
  file MACHINEID FILETEXT JSONHEX   (a file as written on that machine, and
                                     the JSON text it carries, as hex)
  save MACHINEID FILETEXT KEY VALUE ...  (the exact file the runner writes
                                     for a map of those string entries, in
                                     json-c's spaced form: "{ }" when empty)
MACHINEID "-" stands for a machine without an id ("NOT SUPPORTED").
Run: python3 make_secure.py > secure_cases.txt
"""
import base64
import hashlib
import hmac
import json

GUID_KEY = b"Torvane runner machine identifier"
SALT_ONE = b"Torvane secure ds_map file, header part one: "
SALT_TWO = b" :header part two, Torvane secure ds_map file"

MACHINE_IDS = [
    "0123456789abcdef0123456789abcdef",
    "5f3c9a0e2b7d4e8f9a1b2c3d4e5f6071",
    "",
]


def guid_of(machine_id):
    if not machine_id:
        return "NOT SUPPORTED"
    b = bytearray(hmac.new(GUID_KEY, machine_id.encode(), hashlib.sha1).digest()[:16])
    b[6] = (b[6] & 0x0F) | 0x50
    b[8] = (b[8] & 0x3F) | 0x80
    h = b.hex()
    return "%s-%s-%s-%s-%s" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])


def header_of(guid):
    one = hashlib.sha1(SALT_ONE + guid.encode()).digest()
    two = hashlib.sha1(guid.encode() + SALT_TWO).digest()
    out = ""
    for word in range(5):
        out += one[word * 4:word * 4 + 4].hex() + two[word * 4:word * 4 + 4].hex()
    return out


MAPS = [
    {},
    {"name": "fox", "score": 12.5},
    {"level": 3, "lives": -1, "ratio": 0.1, "empty": ""},
    {"cards": [1, 2, "pair", [4, 5]], "best": {"time": 61.25, "who": "den"}},
    {"unicod\u00e9": "\u00e9t\u00e9 \u2603", "quote\"key": "back\\slash", "big": 1e300},
]


def main():
    for mid in MACHINE_IDS:
        guid = guid_of(mid)
        print("header %s %s %s" % (mid or "-", guid, header_of(guid)))
    for mid in MACHINE_IDS:
        guid = guid_of(mid)
        for m in MAPS:
            text = json.dumps(m, ensure_ascii=False).encode()
            body = base64.b64encode(text + b"\0").decode()
            print("file %s %s %s" % (mid or "-", header_of(guid) + body, text.hex()))
    for mid in MACHINE_IDS:
        guid = guid_of(mid)
        for entries in ([], [("name", "fox")]):
            text = "{ " + "".join('"%s": "%s" ' % kv for kv in entries) + "}"
            body = base64.b64encode(text.encode() + b"\0").decode()
            pairs = "".join(" %s %s" % kv for kv in entries)
            print("save %s %s%s" % (mid or "-", header_of(guid) + body, pairs))


main()
