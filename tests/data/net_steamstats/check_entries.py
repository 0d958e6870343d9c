#!/usr/bin/python3
"""Checks a leaderboard download's entries text against the seeded board.

Usage: check_entries.py ENTRIES_FILE LEADERBOARDS_JSON BOARD COUNT
The entries text must parse as JSON and hold the board's first COUNT
entries in rank order (highest score first): the persona name, the score,
the rank from 1 and, for entries with details, the details as 4-byte
little-endian integers in Base64. Prints what differs and exits 1.
"""
import base64
import json
import struct
import sys


def main():
    entries_file, seed_file, board_name, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    with open(entries_file, encoding="utf-8") as f:
        got = json.load(f)["entries"]
    with open(seed_file, encoding="utf-8") as f:
        boards = json.load(f)["boards"]
    board = next(b for b in boards if b["name"] == board_name)
    expected = sorted(board["entries"], key=lambda e: -e["score"])[:count]
    bad = []
    if len(got) != len(expected):
        bad.append(f"{len(got)} entries, expected {len(expected)}")
    for rank, (g, e) in enumerate(zip(got, expected), start=1):
        if g["name"] != e["persona"] or g["score"] != e["score"] or g["rank"] != rank:
            bad.append(f"rank {rank}: {g!r} against {e!r}")
        details = e["details"]
        if details:
            raw = base64.b64decode(g.get("data", ""))
            if list(struct.unpack("<%di" % (len(raw) // 4), raw)) != details:
                bad.append(f"rank {rank}: details {raw!r} against {details!r}")
        elif "data" in g:
            bad.append(f"rank {rank}: data without details")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
