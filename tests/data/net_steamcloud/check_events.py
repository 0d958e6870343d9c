#!/usr/bin/python3
"""Checks the Steam workshop events a run printed (one JSON object a line,
the text of json_encode(async_load)) against a table of expected events.

Usage: check_events.py TABLE EVENTS_FILE
Each JSON line may be followed by pairs of lines "@key" and a value: the
int64 values of the event (JSON text has none), "undefined" when absent.
Every expected event must match exactly as many printed events as it lists
(by "event_type" and every key it names, numbers compared as numbers); every
event carrying an "id" has a whole-number one. Prints what differs, exits 1.
"""
import json
import sys

OWNER = 76561197960265729


def item(pid, title):
    return {
        "published_file_id": pid, "result": 1, "file_type": 0, "creator_app_id": 12345,
        "consumer_app_id": 12345, "title": title, "description": "about " + title,
        "steam_id_owner": OWNER, "time_created": 1000, "time_updated": 2000,
        "time_added_to_user_list": 0, "visibility": 0, "banned": 0, "accepted_for_use": 1,
        "tags_truncated": 0, "tags": "maps,hard", "handle_file": 900 + pid, "handle_preview_file": 0,
        "filename": title + ".bin", "file_size": 64, "preview_file_size": 0, "url": "local://" + title,
        "votes_up": 3, "votes_down": 0, "score": 0.5, "num_children": 0, "account_id_owner": 1,
    }


INT64_KEYS = ("published_file_id", "steam_id_owner", "handle_file", "handle_preview_file")


def nested(pid, title):
    """An item map inside a list: its int64 values are not in the text."""
    return {k: v for k, v in item(pid, title).items() if k not in INT64_KEYS}


QUERY = {"event_type": "ugc_query", "result": 1, "num_results": 3, "total_matching": 7, "cached_data": 0,
         "ugc_query_handle": None,
         "results_list": [nested(501, "First"), nested(502, "Second"), nested(503, "Third")]}

TABLES = {
    "canned": [
        (1, {"event_type": "ugc_create_item", "result": 1, "legal_agreement_required": 0,
             "published_file_id": 1000}),
        (1, {"event_type": "ugc_update_item", "result": 1, "legal_agreement_required": 0}),
        (1, {"event_type": "ugc_subscribe_item", "result": 1, "published_file_id": 501}),
        (1, {"event_type": "ugc_unsubscribe_item", "result": 1, "published_file_id": 502}),
        (1, dict({"event_type": "ugc_item_details", "cached_data": 0}, **item(501, "First"))),
        (2, QUERY),
        (1, {"event_type": "ugc_download", "result": 1, "original_filename": "orig.bin",
             "dest_filename": "dl/item.bin", "ugc_handle": 77}),
        (1, {"event_type": "ugc_item_installed", "published_file_id": 504}),
    ],
}


def matches(event, expected):
    for key, value in expected.items():
        if key not in event:
            return False
        got = event[key]
        if isinstance(value, list):
            if not isinstance(got, list) or len(got) != len(value):
                return False
            if not all(matches(g, v) for g, v in zip(got, value)):
                return False
        elif isinstance(value, (int, float)) and not isinstance(value, bool):
            if not isinstance(got, (int, float)) or abs(got - value) > 1e-9 * max(1, abs(value)):
                return False
        elif value is None:
            if not isinstance(got, int) or got <= 0:
                return False
        elif got != value:
            return False
    return True


def main():
    table, events_file = TABLES[sys.argv[1]], sys.argv[2]
    events = []
    with open(events_file, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    i = 0
    while i < len(lines):
        if lines[i].startswith("{"):
            event = json.loads(lines[i])
            i += 1
            while i + 1 < len(lines) and lines[i].startswith("@"):
                if lines[i + 1] != "undefined":
                    event[lines[i][1:]] = int(lines[i + 1])
                i += 2
            events.append(event)
        else:
            i += 1
    bad = []
    for count, expected in table:
        found = [e for e in events if matches(e, expected)]
        if len(found) != count:
            bad.append(f"{expected['event_type']}: {len(found)} matching events, expected {count}")
    for e in events:
        if "id" in e and (not isinstance(e["id"], (int, float)) or e["id"] != int(e["id"])):
            bad.append(f"bad id in {e!r}")
    if len(events) != sum(c for c, _ in table):
        bad.append(f"{len(events)} events, expected {sum(c for c, _ in table)}")
    for line in bad:
        print(line)
    if bad:
        for e in events:
            print(json.dumps(e))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
