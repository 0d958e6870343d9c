#!/usr/bin/python3
"""A remote-debugger client for whole-run tests (standard library only).

It connects to the runner's debugger link on 127.0.0.1, passes the engine
handshake and drives a scenario against the game of DebuggerRunTest.cpp,
reading the game's output log to see it run, pause and resume. Every wait
has a deadline; every loop is bounded. Prints "ok <step>" per step done and
exits 1 with "FAIL <step>: <why>" at the first failure.

    debugger_client.py --port N --log FILE --package FILE --pkgreader DIR
                       --greeting TEXT --answer HEX --confirm HEX
"""
import argparse
import os
import socket
import struct
import sys
import time

MAGIC = 0xBE11C0DE
# Every wait's limit: the wall-clock backstop of tests/support/ChildWatchdog.h,
# no shorter than ctest's limit of a test, so that a runner slowed by a loaded
# machine is waited for; a runner that ends closes the link and ends a wait at once.
DEADLINE = 1800.0

TAG_VERSION, TAG_CODE, TAG_OBJECTS, TAG_SCRIPTS = 0x5645525F, 0x434F4445, 0x4F424A5F, 0x53435254
TAG_NAMES, TAG_CREATION, TAG_TIMELINES = 0x46554E43, 0x43434F44, 0x544D4C4E


class Failure(Exception):
    pass


def check(cond, step, why):
    if not cond:
        raise Failure("%s: %s" % (step, why))


class Link:
    def __init__(self, port, greeting, answer, confirm):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        self.s.settimeout(DEADLINE)
        got = self.read_exact(len(greeting))
        check(got == greeting, "handshake", "greeting %r" % got)
        self.s.sendall(answer)
        got = self.read_exact(len(confirm))
        check(got == confirm, "handshake", "confirmation %r" % got)

    def read_exact(self, n):
        out = b""
        end = time.monotonic() + DEADLINE
        while len(out) < n:
            check(time.monotonic() < end, "read", "timed out after %d of %d bytes" % (len(out), n))
            part = self.s.recv(n - len(out))
            check(part, "read", "the runner closed the link")
            out += part
        return out

    def send(self, command, body=b""):
        self.s.sendall(struct.pack("<IIII", MAGIC, 44, 16 + len(body), command) + body)

    def reply(self):
        head = self.read_exact(12)
        magic, size, command = struct.unpack("<III", head)
        check(magic == MAGIC and size >= 12, "reply", "bad header %x %d" % (magic, size))
        return command, self.read_exact(size - 12)

    def sync(self):
        """A batch of no commands: its reply comes once the runner has read
        everything sent before it."""
        self.send(19, struct.pack("<i", 0))
        command, body = self.reply()
        check(command == 19 and body == struct.pack("<I", 0), "sync", "reply %d %r" % (command, body))

    def close(self):
        self.s.close()


class Reader:
    def __init__(self, data):
        self.d = data
        self.at = 0

    def u32(self):
        check(self.at + 4 <= len(self.d), "structure", "read past the end at %d" % self.at)
        v = struct.unpack_from("<I", self.d, self.at)[0]
        self.at += 4
        return v

    def s32(self):
        v = self.u32()
        return v - (1 << 32) if v & 0x80000000 else v

    def u64(self):
        lo = self.u32()
        return lo | (self.u32() << 32)

    def text(self):
        n = self.u32()
        check(n >= 1 and self.at + n <= len(self.d) and self.d[self.at + n - 1] == 0, "structure",
              "bad string at %d" % self.at)
        t = self.d[self.at:self.at + n - 1].decode("utf-8", "replace")
        self.at += n
        return t

    def block(self):
        n = self.u32()
        check(self.at + n <= len(self.d), "structure", "code block past the end")
        b = self.d[self.at:self.at + n]
        self.at += (n + 3) // 4 * 4
        return b


def value_record(r):
    """A value record: the kind word, then its payload; (kind, value)."""
    kind = r.u32() & 0xFFFFFF
    if kind in (0, 13):
        lo = r.u32()
        return kind, struct.unpack("<d", struct.pack("<II", lo, r.u32()))[0]
    if kind == 1:
        return kind, r.text()
    if kind in (2, 3, 6, 10):
        return kind, r.u64()
    if kind == 7:
        return kind, r.s32()
    return kind, None


def vm_state(link, flags=0):
    """Command 11: (paused, code handle or None, pc, globals by slot,
    pending error text or None)."""
    link.send(11, struct.pack("<i", flags))
    command, body = link.reply()
    check(command == 11, "state", "answered %d" % command)
    r = Reader(body)
    paused = r.u32()
    handle = pc = error = None
    globals_ = {}
    if not paused:
        for _ in range(r.u32()):
            slot = r.s32()
            globals_[slot] = value_record(r)
        return paused, handle, pc, globals_, error
    r.u32()
    r.u64()
    handle = r.u64()
    if handle != (1 << 64) - 1:
        pc = r.u32()
        r.u32()
        r.u32()
        check(r.u32() == 0, "state", "locals without the bit")
        check(r.u32() == 0, "state", "self without the bit")
        check(r.u32() == 0xFFFFFFFF, "state", "call stack without the bit")
    else:
        handle = None
    for _ in range(r.u32()):
        slot = r.s32()
        globals_[slot] = value_record(r)
    r.text()
    for _ in range(6):
        r.u32()
    check(r.u32() == 0 and r.u32() == 0 and r.u32() == 0, "state", "sections without their bits")
    error = r.text()
    check(r.at == len(body), "state", "%d bytes after the pending error" % (len(body) - r.at))
    return paused, handle, pc, globals_, error


def decode_structure(body):
    r = Reader(body)
    s = {}
    check(r.u32() == TAG_VERSION, "structure", "no VER_")
    s["version"] = r.u32()
    s["os"] = r.u32()
    check(r.u32() == TAG_CODE, "structure", "no CODE")
    s["code"] = []
    for _ in range(r.u32()):
        index = r.u32()
        name = r.text()
        s["code"].append((index, name, r.block()))
    check(r.u32() == TAG_OBJECTS, "structure", "no OBJ_")
    s["objects"] = []
    for _ in range(r.u32()):
        o = {"index": r.u32(), "flags": r.u32(), "sprite": r.s32(), "mask": r.s32(), "depth": r.s32(),
             "parent": r.s32(), "name": r.text(), "events": []}
        for t in range(11):
            for _ in range(r.u32()):
                number, code, handle, name = r.u32(), r.u32(), r.u64(), r.text()
                o["events"].append((t, number, code, handle, name))
        s["objects"].append(o)
    check(r.u32() == TAG_SCRIPTS, "structure", "no SCRT")
    s["scripts"] = []
    for _ in range(r.u32()):
        index = r.s32()
        handle = r.u64() if index >= 0 else None
        s["scripts"].append((index, handle, r.text()))
    check(r.u32() == TAG_NAMES, "structure", "no FUNC")
    s["functions"] = [r.text() for _ in range(r.u32())]
    s["builtins"] = [r.text() for _ in range(r.u32())]
    s["globals"] = [(r.s32(), r.text()) for _ in range(r.u32())]
    s["instance"] = [(r.s32(), r.text()) for _ in range(r.u32())]
    s["third"] = [(r.s32(), r.text()) for _ in range(r.u32())]
    r.u64()
    s["strings"] = [r.text() for _ in range(r.u32())]
    check(r.u32() == TAG_CREATION, "structure", "no CCOD")
    s["rooms"] = []
    for _ in range(r.u32()):
        name = r.text()
        index = r.u32()
        handle = r.u64() if index != 0xFFFFFFFF else None
        insts = []
        for _ in range(r.u32()):
            insts.append((r.u32(), r.u64(), r.text(), r.u32()))
        s["rooms"].append((name, index, handle, insts))
    check(r.u32() == TAG_TIMELINES, "structure", "no TMLN")
    s["timelines"] = r.u32()
    check(r.at == len(body), "structure", "%d bytes after TMLN" % (len(body) - r.at))
    return s


def log_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace").splitlines()


def steps_logged(path):
    return [int(float(l.split()[1])) for l in log_lines(path) if l.startswith("step ")]


def wait_for(step, what, cond):
    end = time.monotonic() + DEADLINE
    for _ in range(100000):
        if cond():
            return
        check(time.monotonic() < end, step, "timed out waiting for " + what)
        time.sleep(0.01)
    raise Failure("%s: %s never happened" % (step, what))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--package", required=True)
    ap.add_argument("--pkgreader", required=True)
    ap.add_argument("--greeting", required=True)
    ap.add_argument("--answer", required=True)
    ap.add_argument("--confirm", required=True)
    a = ap.parse_args()
    sys.path.insert(0, a.pkgreader)
    import pkgreader

    link = Link(a.port, a.greeting.encode() + b"\0", bytes.fromhex(a.answer), bytes.fromhex(a.confirm))
    print("ok handshake")

    # The game structure, against the package as the independent reader sees it.
    link.send(2)
    command, body = link.reply()
    check(command == 2, "structure", "answered %d" % command)
    check(body[:4] == b"_REV", "structure", "first tag bytes %r" % body[:4])
    s = decode_structure(body)
    with open(a.package, "rb") as f:
        data = f.read()
    _, chunks = pkgreader.walk(data)
    gen8 = objects = rooms = None
    for tag, pos, size in chunks:
        if tag == "GEN8":
            gen8 = pkgreader.decode_gen8(data, pos + 8, size)
    for tag, pos, size in chunks:
        if tag == "OBJT":
            objects = pkgreader.decode_objt(data, pos + 8, size, gen8["bytecode_version"])
        elif tag == "ROOM":
            rooms = pkgreader.decode_room(data, pos + 8, size, gen8["bytecode_version"])
    check(s["version"] == 4, "structure", "version %d" % s["version"])
    names = {name: index for index, name, _ in s["code"]}
    for o, p in zip(s["objects"], [x for x in objects if x]):
        check(o["name"] == p["name"] and o["index"] == p["index"], "structure", "object %r" % o["name"])
        check(o["flags"] == p["solid"] | p["visible"] << 1 | p["persistent"] << 2, "structure", "flags")
        check(o["depth"] == p["depth"] and o["parent"] == p["parent"], "structure", "depth or parent")
        mine = sorted((t, n, c) for t, n, c, _, _ in o["events"])
        theirs = sorted((t, n, c) for t, n, c in p["events"] if c is not None and t < 11)
        check(mine == theirs, "structure", "events %r against %r" % (mine, theirs))
        for t, n, c, handle, name in o["events"]:
            check(handle == (c + 1) << 32 and s["code"][c][1] == name, "structure", "event handle or name")
    check(len(s["rooms"]) == len([x for x in rooms if x]), "structure", "room count")
    for (name, index, handle, _), p in zip(s["rooms"], [x for x in rooms if x]):
        facts = dict(p["facts"])
        check(name == facts["name"], "structure", "room name %r" % name)
        if facts["code"] < 0:
            check(index == 0xFFFFFFFF and handle is None, "structure", "room without code")
        else:
            check(index == facts["code"] and handle == (index + 1) << 32, "structure", "room code")
    check(s["timelines"] == 0, "structure", "timelines %d" % s["timelines"])
    check(all(len(b) % 4 == 0 for _, _, b in s["code"]), "structure", "code lengths")
    print("ok structure")

    # The runner holds the game until the debugger resumes it; then steps go on.
    link.send(4)
    link.sync()
    wait_for("resume", "steps", lambda: len(steps_logged(a.log)) >= 3)
    print("ok resume")

    # Pause: once the runner has answered, no step runs any more.
    link.send(3)
    link.sync()
    held = steps_logged(a.log)
    for _ in range(3):
        link.sync()
    check(steps_logged(a.log) == held, "pause", "steps went on while paused")

    # The left button went down over the instance while the game ran; the
    # pause sees the press and names the instance under the mouse.
    def under_mouse():
        link.send(15)
        command, body = link.reply()
        check(command == 15 and len(body) == 4, "click", "reply %d %r" % (command, body))
        return struct.unpack("<i", body)[0]
    wait_for("click", "instance 100001 under the mouse", lambda: under_mouse() == 100001)

    link.send(4)
    link.sync()
    wait_for("pause", "steps after resuming", lambda: len(steps_logged(a.log)) > len(held) + 2)
    print("ok pause")
    print("ok click")

    # A batch of three read commands, each followed by its own body: the VM
    # state without sections (running: paused 0, an empty globals section,
    # six structure counts, an empty instance list), instances by id for no
    # ids, and the status with its echoed word. Count 3 and three command
    # words, each in front of its answer.
    link.send(19, struct.pack("<i", 3) + struct.pack("<ii", 11, 0) + struct.pack("<iI", 7, 0) +
              struct.pack("<iIi", 1, 0x5EED, 0))
    command, body = link.reply()
    check(command == 19 and body[:4] == struct.pack("<I", 3), "batch", "reply %d %r" % (command, body[:16]))
    check(struct.unpack_from("<II", body, 4) == (11, 0), "batch", "VM state %r" % body[4:12])
    check(struct.unpack_from("<I", body, 12)[0] == 0, "batch", "globals section")
    at = 12 + 4 + 6 * 4
    check(struct.unpack_from("<I", body, at)[0] == 0, "batch", "instance list")
    at += 4
    check(struct.unpack_from("<II", body, at) == (7, 0), "batch", "instances %r" % body[at:at + 8])
    at += 8
    check(struct.unpack_from("<III", body, at) == (1, 0, 0x5EED), "batch", "status %r" % body[at:at + 12])
    print("ok batch")

    # Command 5 is logged and ignored.
    link.send(5)
    link.sync()
    wait_for("unknown", "its line", lambda: any("ProcessDebugPacket called with unknown command 5" in l
                                                  for l in log_lines(a.log)))
    print("ok unknown")

    # A breakpoint at the step event's unit address plus the offset of its
    # last line: the game holds between "step" and "after".
    step = names["tql_Object_obj_Step_0"]
    base = (step + 1) << 32
    bad = [base + 2, ((len(s["code"]) + 5) << 32)]   # inside a word; a unit that does not exist
    body = struct.pack("<I", 3) + struct.pack("<QI", bad[0], 1) + struct.pack("<QI", bad[1], 1) + \
        struct.pack("<QI", base + after_line(), 1)
    link.send(9, body)
    link.sync()

    def held_at_breakpoint():
        link.sync()
        lines = [l for l in log_lines(a.log) if l.startswith("step ") or l == "after"]
        return bool(lines) and lines[-1].startswith("step ")
    wait_for("breakpoint", "the hold at the breakpoint", held_at_breakpoint)
    held = steps_logged(a.log)
    link.sync()
    check(steps_logged(a.log) == held, "breakpoint", "steps went on at the breakpoint")
    lines = log_lines(a.log)
    check(sum("names no instruction" in l for l in lines) == 2, "breakpoint", "the two bad handles were not refused")
    paused, handle, pc, _, _ = vm_state(link)
    check(paused == 1 and handle == base and pc == after_line(), "breakpoint",
          "held at %r + %r" % (handle, pc))
    link.send(9, struct.pack("<I", 1) + struct.pack("<QI", base + after_line(), 0))
    print("ok breakpoint")

    # Steps by the source lines: over the "after" line to line 4, into the
    # next frame's line 1, then out of the step event, which runs on until
    # other code runs: the restarted room's creation code.
    def stopped_at(where, unit_handle, offset):
        def look():
            paused, handle, pc, _, _ = vm_state(link)
            return paused == 1 and handle == unit_handle and pc == offset
        wait_for("steps", where, look)
    link.send(6, struct.pack("<i", 1))
    stopped_at("the stop at line 4", base, 92)
    link.send(6, struct.pack("<i", 0))
    stopped_at("the stop at the next frame's line 1", base, 0)
    lines = [l for l in log_lines(a.log) if l.startswith("step ") or l == "after"]
    check(lines and lines[-1] == "after", "steps", "line 1 ran before the stop")
    creation = (names["tql_Room_room0_Create"] + 1) << 32
    link.send(6, struct.pack("<i", 2))
    link.send(14)
    stopped_at("the stop in the room's creation code", creation, 0)
    print("ok steps")

    # Restart: the room's creation code set the counter to 0 again.
    before = len(steps_logged(a.log))
    check(before > 3 and steps_logged(a.log)[-1] > 1, "restart", "the counter is not past 1")
    link.send(4)
    link.sync()
    wait_for("restart", "the counter from 1 again", lambda: 1 in steps_logged(a.log)[before:])
    print("ok restart")

    # A runtime error while connected: lst[0] (written through the link)
    # names no list, so the step event's ds_list_find_value fails; the
    # error holds the game in the pause loop with its text pending. Mended
    # and resumed, the game goes on.
    _, _, _, globals_, _ = vm_state(link, 8)
    check(1 in globals_ and globals_[1][0] == 0, "error", "global lst in %r" % (globals_,))
    lst = int(globals_[1][1])

    def write_list(value):
        link.send(17, struct.pack("<iiiiid", 0, lst, 0, 0, 0, value))
        command, body = link.reply()
        check(command == 17 and body == struct.pack("<I", 1), "error", "write answered %d %r" % (command, body))
    write_list(99.0)
    pending = {}

    def held_by_error():
        paused, _, _, _, error = vm_state(link)
        pending["text"] = error
        return paused == 1 and error and "Data structure with index does not exist." in error
    wait_for("error", "the hold with the error's text", held_by_error)
    held = steps_logged(a.log)
    link.sync()
    check(steps_logged(a.log) == held, "error", "steps went on while the error held the game")
    write_list(float(lst))
    link.send(4)
    link.sync()
    wait_for("error", "steps after the error", lambda: len(steps_logged(a.log)) > len(held) + 2)
    print("ok error")

    # Leaving: breakpoints cleared, the game resumed, the runner ends its run.
    link.send(9, struct.pack("<I", 1) + struct.pack("<QI", base + after_line(), 1))
    link.sync()
    link.close()
    wait_for("disconnect", "the disconnection line", lambda: any("Debugger disconnected" in l
                                                                  for l in log_lines(a.log)))
    print("ok disconnect")
    return 0


def after_line():
    # The step event's code: line 1 "push.v global; push.i.e 1; add; pop" is
    # 8 + 4 + 4 + 8 bytes; the "step" line (push.s 8, conv 4, push.v 8,
    # call 8, add 4, call 8, popz 4) takes 44 more: the "after" line starts
    # at 68, so a hold there comes after "step N" and before "after".
    return 68


def run(scenario):
    """Runs a client's scenario and exits with its outcome."""
    try:
        sys.exit(scenario())
    except Failure as e:
        print("FAIL %s" % e)
        sys.exit(1)
    except (OSError, socket.timeout) as e:
        print("FAIL link: %s" % e)
        sys.exit(1)


if __name__ == "__main__":
    run(main)
