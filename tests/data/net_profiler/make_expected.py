#!/usr/bin/python3
# Model of the profiler's call tree, report and debugger payload for the
# commands of scenario.txt (a clock that moves only when told): writes
# expected_dump.txt (the report after the scenario with a dump file) and
# expected_payload.bin (the payload after the same scenario in debugger
# capture mode). Run from this folder: /usr/bin/python3 make_expected.py
import struct

GAME = "ProfileModel"
PLATFORM = "Win32"          # os_type 0
SECTIONS = ["HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision",
            "HandleStep", "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists",
            "HandleAlarm", "HandleMouse", "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom",
            "DrawTheRoom", "GraphicsFlush", "SpriteDraw", "SpriteDrawSimple", "SoundTick",
            "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep", "RoundTrip",
            "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def run(capture):
    t = 0
    nodes = [dict(key=0, calls=0, total=0, first=-1, next=-1, ft=0)]
    stack = []
    cur = 0
    prev = 0
    st = dict(count=0, frame=0, step=0, between=0, laststep=0, stepstart=0)
    words = []

    def begin(kind, ident):
        nonlocal cur
        key = (kind << 28) | (ident & 0x0FFFFFFF)
        c = nodes[cur]["first"]
        last = -1
        found = -1
        while c >= 0:
            if nodes[c]["key"] == key:
                found = c
                break
            last = c
            c = nodes[c]["next"]
        if found < 0:
            found = len(nodes)
            nodes.append(dict(key=key, calls=0, total=0, first=-1, next=-1, ft=0))
            if last < 0:
                nodes[cur]["first"] = found
            else:
                nodes[last]["next"] = found
        cur = found
        stack.append((found, t))

    def end():
        nonlocal cur
        node, start = stack.pop()
        nodes[node]["calls"] += 1
        nodes[node]["total"] += t - start
        nodes[node]["ft"] += t - start
        cur = stack[-1][0] if stack else 0

    for line in open("scenario.txt"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        w = line.split()
        if w[0] == "advance":
            t += int(w[1])
        elif w[0] == "frame":
            stack.clear()
            cur = 0
            if prev != 0:
                st["between"] += t - prev
            prev = t
        elif w[0] == "endframe":
            st["count"] += 1
            ft = t - prev
            st["frame"] += ft
            if capture:
                n = len(nodes)
                words += [ft, st["laststep"], n]
                if n > 1:
                    for nd in nodes:
                        kind, ident = nd["key"] >> 28, nd["key"] & 0x0FFFFFFF
                        words += [kind * 100000 + ident, nd["ft"],
                                  ((nd["next"] & 0xFFFF) << 16) | (nd["first"] & 0xFFFF)]
                        nd["ft"] = 0
        elif w[0] == "step":
            st["stepstart"] = t
            st["laststep"] = 0
            begin(6, 21)
        elif w[0] == "endstep":
            end()
            s = t - st["stepstart"]
            st["step"] += s
            st["laststep"] = s
        elif w[0] == "begin":
            begin(int(w[1]), int(w[2]))
        elif w[0] == "end":
            end()
        else:
            raise SystemExit("unknown command " + line)
    return nodes, st, words


def name(key):
    kind, ident = key >> 28, key & 0x0FFFFFFF
    if kind == 6 and ident < len(SECTIONS):
        return "[%s]" % SECTIONS[ident]
    return "<?>"   # no code unit or builtin has a name in the test


def ratio(a, b):
    return a / b if b != 0 else 0.0


def dump():
    nodes, st, _ = run(False)
    merged = {}
    order = []
    for nd in nodes[1:]:
        if nd["key"] not in merged:
            merged[nd["key"]] = [0, 0]
            order.append(nd["key"])
        merged[nd["key"]][0] += nd["calls"]
        merged[nd["key"]][1] += nd["total"]
    order.sort(key=lambda k: -merged[k][1])   # stable: first seen first among equals
    frames = float(st["count"])
    frame_ms = st["frame"] / 1000.0
    step_ms = st["step"] / 1000.0
    out = ["%s (%s)\n" % (GAME, PLATFORM),
           "%-30s %d" % ("Frame Count:", st["count"]),
           "%-30s %d" % ("Frame total ms:", int(f32(frame_ms))),
           "%-30s %.2f" % ("Average frame time(ms):", ratio(frame_ms, frames)),
           "%-30s %.2f" % ("Average step time(ms):", ratio(step_ms, frames)),
           "",
           "%-50s %-12s %-12s %s" % ("CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME")]
    for k in order:
        calls, total = merged[k]
        out.append("%-50s %-12.3f %-12.3f %.3f" % (name(k), ratio(float(total), frames) * 0.001,
                                                   ratio(float(total), float(calls)) * 0.001,
                                                   ratio(float(calls), frames)))
    return "".join(line + "\n" for line in out)


def payload():
    nodes, st, words = run(True)
    b = struct.pack("<i", st["count"])
    b += struct.pack("<fff", st["frame"] / 1000.0, st["step"] / 1000.0, st["between"] / 1000.0)
    b += struct.pack("<i", len(nodes))
    if len(nodes) > 1:
        for nd in nodes:
            kind, ident = nd["key"] >> 28, nd["key"] & 0x0FFFFFFF
            b += struct.pack("<IIIii", kind * 100000 + ident, nd["calls"] & 0xFFFFFFFF,
                             nd["total"] & 0xFFFFFFFF, nd["first"], nd["next"])
    b += struct.pack("<I", 1) + struct.pack("<%dI" % len(words), *[x & 0xFFFFFFFF for x in words])
    return b


if __name__ == "__main__":
    open("expected_dump.txt", "w").write(dump())
    open("expected_payload.bin", "wb").write(payload())
