#!/usr/bin/python3
"""The remote debugger's state dumps in a whole run (standard library only).

Against the game of DebuggerRunTest.cpp's WriteDumpsPackage: the client
resumes the game the runner holds, sets a breakpoint inside the script
helper(2, 3) after it has set its local, and reads every dump while the game
is held there; then it removes the breakpoint, resumes and leaves. Every
wait has a deadline. Prints "ok <step>" per step and exits 1 with
"FAIL <step>: <why>" at the first failure.

    dumps_client.py --port N --log FILE --greeting TEXT --answer HEX
                    --confirm HEX --watch HEX --failing-watch HEX
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debugger_client import Link, Reader, check, log_lines, run, value_record, wait_for  # noqa: E402

UNABLE = "Unable to evaluate"


def f32(r):
    return struct.unpack("<f", struct.pack("<I", r.u32()))[0]


def f64(r):
    lo = r.u32()
    return struct.unpack("<d", struct.pack("<II", lo, r.u32()))[0]


def instance_record(r):
    """The instance record's fields by name (physics block as a list)."""
    i = {"id": r.u32(), "object_index": r.u32()}
    for name in ("x", "y", "direction", "friction", "gravity", "gravity_direction", "hspeed", "vspeed", "speed",
                 "xprevious", "yprevious"):
        i[name] = f32(r)
    i["sprite_index"] = r.u32()
    i["image_alpha"], i["image_angle"] = f32(r), f32(r)
    i["image_blend"] = r.u32()
    i["image_index"] = f32(r)
    i["image_number"] = r.u32()
    i["image_speed"], i["image_xscale"], i["image_yscale"] = f32(r), f32(r), f32(r)
    i["alarms"] = [r.s32() for _ in range(12)]
    i["path_index"] = r.s32()
    i["path_position"], i["path_positionprevious"] = f32(r), f32(r)
    i["path_endaction"] = r.u32()
    i["path_scale"], i["path_speed"], i["path_orientation"] = f32(r), f32(r), f32(r)
    i["xstart"], i["ystart"] = f32(r), f32(r)
    i["persistent"] = r.u32()
    i["depth"] = f32(r)
    i["visible"] = r.u32()
    i["mask_index"] = r.s32()
    i["solid"] = r.u32()
    i["bbox"] = [r.s32() for _ in range(4)]   # top, bottom, left, right
    i["sprite_size"] = [f32(r) for _ in range(4)]
    i["physics"] = [r.u32() for _ in range(21)]
    i["timeline_index"] = r.s32()
    i["timeline_running"] = r.u32()
    i["timeline_speed"], i["timeline_position"] = f32(r), f32(r)
    i["timeline_loop"] = r.u32()
    i["variables"] = {}
    for _ in range(r.u32()):
        slot = r.s32()
        i["variables"][slot] = value_record(r)
    return i


def locals_section(r):
    out = {}
    for _ in range(r.u32()):
        slot = r.s32()
        out[slot] = value_record(r)
    return out


def full_vm_state(link):
    """Command 11 with every section while paused."""
    link.send(11, struct.pack("<i", 0x7F))
    command, body = link.reply()
    check(command == 11, "state", "answered %d" % command)
    r = Reader(body)
    s = {"paused": r.u32()}
    check(s["paused"] == 1, "state", "not paused")
    s["heap"] = r.u32()
    check(r.u64() == 0, "state", "the word after the heap")
    s["handle"] = r.u64()
    s["pc"] = r.u32()
    s["self"], s["other"] = r.u32(), r.u32()
    s["locals"] = locals_section(r)
    s["has_self"] = r.u32()
    if s["has_self"]:
        s["self_record"] = instance_record(r)
    s["args"] = [value_record(r) for _ in range(r.u32())]
    s["frames"] = []
    for _ in range(r.u32()):
        f = {"handle": r.u64(), "pc": r.u32(), "self": r.u32(), "other": r.u32()}
        f["args"] = [value_record(r) for _ in range(r.u32())]
        f["locals"] = locals_section(r)
        s["frames"].append(f)
    s["globals"] = locals_section(r)
    s["output"] = r.text()
    s["counts"] = [r.u32() for _ in range(6)]
    s["instances"] = [(r.u32(), r.u32()) for _ in range(r.u32())]
    check(r.u32() == 35, "state", "render states")
    s["states"] = [r.u32() for _ in range(35)]
    s["textures"] = r.s32()
    s["surfaces"] = []
    if s["textures"] >= 1:
        s["application_surface"] = r.s32()
        s["surfaces"] = [r.u32() for _ in range(r.u32())]
    s["error"] = r.text()
    check(r.at == len(body), "state", "%d bytes after the pending error" % (len(body) - r.at))
    return s


def structure(link, kind, index, start):
    """Command 13 for one structure: (total or None, items)."""
    link.send(13, struct.pack("<Iiii", 1, kind, index, start))
    command, body = link.reply()
    r = Reader(body)
    check(command == 13 and r.u32() == 1, "structures", "answered %d" % command)
    check((r.u32(), r.s32(), r.u32()) == (kind, index, max(start, 0)), "structures", "echo")
    first = r.u32()
    if first == 0xFFFFFFFF:
        return None, []
    if kind == 5:
        height = r.u32()
        columns = r.u32()
        cells = [value_record(r) for _ in range(columns * height)]
        check(r.at == len(body), "structures", "bytes after the grid")
        return (first, height, columns), cells
    count = r.u32()
    items = []
    for _ in range(count):
        if kind == 1:
            items.append((value_record(r), value_record(r)))
        else:
            items.append(value_record(r))
    check(r.at == len(body), "structures", "bytes after kind %d" % kind)
    return first, items


def watch_request(watch_id, code, variables=(), strings=()):
    b = struct.pack("<I", watch_id)
    text = b"expression\0"
    b += struct.pack("<I", len(text)) + text
    b += struct.pack("<I", len(code)) + code
    b += struct.pack("<I", len(variables))
    for name, offsets in variables:
        n = name.encode() + b"\0"
        b += struct.pack("<I", len(n)) + n + struct.pack("<I", len(offsets))
        b += b"".join(struct.pack("<I", o) for o in offsets)
    b += struct.pack("<I", 0)   # function fix-ups
    b += struct.pack("<I", len(strings))
    for s in strings:
        t = s.encode() + b"\0"
        b += struct.pack("<I", len(t)) + t
    b += struct.pack("<I", 0)   # string pushes
    return b


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--greeting", required=True)
    ap.add_argument("--answer", required=True)
    ap.add_argument("--confirm", required=True)
    ap.add_argument("--watch", required=True)
    ap.add_argument("--failing-watch", required=True)
    a = ap.parse_args()
    link = Link(a.port, a.greeting.encode() + b"\0", bytes.fromhex(a.answer), bytes.fromhex(a.confirm))

    link.send(2)
    command, body = link.reply()
    check(command == 2, "held", "no game structure")
    r = Reader(body)
    r.u32(), r.u32(), r.u32()
    check(r.u32() == 0x434F4445, "held", "no CODE")
    names = {}
    for _ in range(r.u32()):
        index = r.u32()
        names[r.text()] = index
        r.block()
    helper = (names["tql_Script_helper"] + 1) << 32
    step = (names["tql_Object_obj_Step_0"] + 1) << 32
    link.send(9, struct.pack("<I", 1) + struct.pack("<QI", helper + 16, 1))
    link.send(4)

    def in_helper():
        return sum(l == "in helper" for l in log_lines(a.log))

    def held():
        link.send(11, struct.pack("<i", 0))
        command, body = link.reply()
        return len(body) >= 20 and struct.unpack_from("<I", body)[0] == 1 and \
            struct.unpack_from("<QI", body, 16) == (helper, 16)
    wait_for("held", "the hold inside helper", held)
    count = in_helper()
    link.sync()
    check(in_helper() == count, "held", "the script went on")
    print("ok held")

    # Status: paused, the echo, capture switched on.
    link.send(1, struct.pack("<Ii", 0xABCD, 1))
    command, body = link.reply()
    r = Reader(body)
    check(command == 1 and r.u32() == 1 and r.u32() == 0xABCD, "status", "paused and echo %r" % body[:8])
    r.s32(), r.u32()
    check(r.u64() == 0, "status", "the word after the heap")
    r.text()
    print("ok status")

    s = full_vm_state(link)
    check(s["handle"] == helper and s["pc"] == 16, "state", "held at %x + %d" % (s["handle"], s["pc"]))
    check(s["self"] == 100001 and s["other"] == 100001, "state", "self %d other %d" % (s["self"], s["other"]))
    check(s["locals"] == {200000: (0, 7.0)}, "state", "locals %r" % s["locals"])
    check(s["args"] == [(0, 2.0), (0, 3.0)], "state", "arguments %r" % s["args"])
    check(s["has_self"] == 1 and s["self_record"]["id"] == 100001, "state", "self's record")
    check(len(s["frames"]) >= 1 and s["frames"][0]["handle"] == step, "state", "frames %r" % s["frames"])
    check(0 < s["frames"][0]["pc"] <= 48, "state", "the caller's pc %d" % s["frames"][0]["pc"])
    g = s["globals"]
    check(all(k in g for k in range(6)), "state", "globals %r" % g)
    lst, grd, mp, buf, surf = (int(g[k][1]) for k in range(1, 6))
    check(g[0] == (0, float(int(g[0][1]))) and g[0][1] >= 1, "state", "counter %r" % (g[0],))
    check(s["counts"][0] >= 1 and s["counts"][2] >= 1 and s["counts"][5] >= 1, "state", "counts %r" % s["counts"])
    check((100001, 0) in s["instances"], "state", "instances %r" % s["instances"])
    check(s["textures"] >= 1 and surf in s["surfaces"], "state", "surfaces %r" % s["surfaces"])
    check(s["error"] == "", "state", "a pending error %r" % s["error"])
    print("ok state")

    link.send(7, struct.pack("<II", 1, 100001))
    command, body = link.reply()
    r = Reader(body)
    check(command == 7 and r.u32() == 1 and r.u32() == 100001 and r.u32() == 1, "instance", "found")
    i = instance_record(r)
    check(r.at == len(body), "instance", "bytes after the record")
    check((i["x"], i["y"], i["xstart"], i["ystart"]) == (40, 40, 40, 40), "instance", "position")
    check(i["object_index"] == 0 and i["sprite_index"] == 0, "instance", "object and sprite")
    check(i["bbox"] == [40, 71, 40, 71], "instance", "box %r" % i["bbox"])
    check(i["sprite_size"] == [32, 32, 0, 0], "instance", "sprite size %r" % i["sprite_size"])
    check(i["physics"] == [0] * 21, "instance", "physics block")
    check(i["visible"] == 0 and i["image_xscale"] == 1 and i["alarms"] == [-1] * 12, "instance", "fields")
    print("ok instance")

    total, items = structure(link, 0, lst, 0)
    check(total == 60 and [v for _, v in items] == [float(n) for n in range(50)], "structures", "list from 0")
    total, items = structure(link, 0, lst, 55)
    check([v for _, v in items] == [55.0, 56.0, 57.0, 58.0, 59.0], "structures", "list from 55")
    total, items = structure(link, 0, lst, -1)
    check(total == 60 and items == [], "structures", "list from -1")
    (width, height, columns), cells = structure(link, 5, grd, -1)
    check((width, height, columns) == (20, 20, 20) and len(cells) == 400, "structures", "grid from -1")
    total, items = structure(link, 1, mp, 0)
    check(total == 3 and sorted((k[1], v[1]) for k, v in items) == [("apple", 1.0), ("k17", 3.0), ("zebra", 2.0)],
          "structures", "map %r" % items)
    total, items = structure(link, 0, 9999, 0)
    check(total is None, "structures", "a missing list")
    print("ok structures")

    link.send(16, struct.pack("<iiI", 1, buf, 5))
    command, body = link.reply()
    r = Reader(body)
    check(command == 16 and r.u32() == 1 and r.u32() == buf, "buffer", "answered")
    size, kind, alignment, seek, offset, n = (r.u32() for _ in range(6))
    check((size, kind, alignment, offset, n) == (2500, 0, 1, 2048, 452), "buffer",
          "page past the end %r" % ((size, kind, alignment, offset, n),))
    check(len(body) - r.at == 452, "buffer", "byte count")
    print("ok buffer")

    link.send(18, struct.pack("<iII", 1, surf, 0))
    command, body = link.reply()
    r = Reader(body)
    check(command == 18 and r.u32() == 1, "pixels", "answered")
    texture = r.s32()
    check(texture >= 0 and r.s32() == surf, "pixels", "surface %d texture %d" % (surf, texture))
    w, h, n = r.u32(), r.u32(), r.u32()
    check((w, h, n) == (16, 8, 512), "pixels", "size %r" % ((w, h, n),))
    words = struct.unpack_from("<128I", body, r.at)
    check(all(p == 0xFFFF0000 for p in words), "pixels", "colours %s" % sorted(set("%08x" % p for p in words)))
    print("ok pixels")

    def write(kind, index, pos, second, value):
        link.send(17, struct.pack("<iiiiid", kind, index, pos, second, 0, value))
        command, body = link.reply()
        check(command == 17 and len(body) == 4, "writes", "answered %d" % command)
        return struct.unpack("<I", body)[0]
    check(write(0, lst, 0, 0, 123.0) == 1, "writes", "list 0")
    check(write(0, lst, 60, 0, 1.0) == 0, "writes", "list past the end")
    check(write(5, grd, 19, 19, 5.0) == 1 and write(5, grd, 20, 0, 5.0) == 0, "writes", "grid")
    check(write(1, mp, 0, 0, 9.0) == 1 and write(1, mp, 3, 0, 9.0) == 0, "writes", "map")
    _, items = structure(link, 0, lst, 0)
    check(items[0] == (0, 123.0), "writes", "the list reads %r" % (items[0],))
    print("ok writes")

    plus_one = bytes.fromhex(a.watch)
    failing = bytes.fromhex(a.failing_watch)
    body = struct.pack("<I", 3) + watch_request(1, plus_one, [("x", [0])]) + watch_request(2, failing) + \
        watch_request(3, plus_one, [("x", [len(plus_one) - 4])])
    link.send(10, body)
    command, body = link.reply()
    r = Reader(body)
    check(command == 10 and r.u32() == 3, "watches", "answered %d" % command)
    answers = [(r.u32(), value_record(r)) for _ in range(3)]
    check(answers == [(1, (0, 41.0)), (2, (1, UNABLE)), (3, (1, UNABLE))], "watches", "answers %r" % answers)
    print("ok watches")

    # Handles: a forged one and one never issued name nothing.
    link.send(12, struct.pack("<IQi", 2, 0xD7000000000000FF, 0) + struct.pack("<Qi", 0x7F0000001000, -1))
    command, body = link.reply()
    r = Reader(body)
    check(command == 12 and r.u32() == 2, "handles", "answered")
    for want in (0xD7000000000000FF, 0x7F0000001000):
        check(r.u64() == want and r.u32() == 0 and r.u32() == 0 and r.u32() == 0, "handles", "rows of %x" % want)
    print("ok handles")

    link.send(9, struct.pack("<I", 1) + struct.pack("<QI", helper + 16, 0))
    link.send(4)
    link.sync()
    wait_for("resumed", "the script running again", lambda: in_helper() > count + 3)
    print("ok resumed")
    link.close()
    return 0


if __name__ == "__main__":
    run(main)
