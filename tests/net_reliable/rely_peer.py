#!/usr/bin/python3
"""The far end of a runner's reliable UDP socket in a whole run.

Usage: rely_peer.py
Binds 127.0.0.1 on a port of the system's choosing and prints it, then:
  1. takes the runner's first reliable datagram: checksum, kind 1, id 1, "first";
  2. sends a reliable "hello" (id 500) twice and a damaged one (id 501);
  3. expects the runner's acknowledgement of 500, whose own id is 2;
  4. acknowledges the runner's packet (its own id 600) and expects, about a
     second later, the runner's acknowledgement of 600 (id 3);
  5. sends 254 reliable packets at once (ids 1000 to 1253) and expects one
     acknowledgement listing all 254 (or, when the once-a-second
     acknowledgement cut into the burst, two that list them in order);
  6. sends a reliable "end" (id 2000), three times: this peer does not wait
     for its acknowledgement (the game ends on it), so a lost datagram must
     not leave the game running to its deadline; the runner delivers it once.
The checksum oracle is zlib: crc32(bytes from offset 4) ^ 0xFFFFFFFF. A
datagram the runner sends again (a resend of one already seen) is skipped.
Every wait has a deadline; "peer: ok" is printed when every check held.
"""
import select
import socket
import struct
import sys
import time
import zlib

DEADLINE = time.monotonic() + 30.0


def fail(text):
    print("peer: FAIL " + text, flush=True)
    sys.exit(1)


def crc(data):
    return zlib.crc32(data) ^ 0xFFFFFFFF


def datagram(kind, ident, body, damaged=False):
    rest = struct.pack("<II", kind, ident) + body
    value = crc(rest) ^ (1 if damaged else 0)
    return struct.pack("<I", value) + rest


class Peer:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.runner = None
        self.seen = set()

    def next(self):
        """The next datagram the runner sends that was not seen before."""
        while True:
            left = DEADLINE - time.monotonic()
            if left <= 0:
                fail("deadline")
            r, _, _ = select.select([self.sock], [], [], left)
            if not r:
                fail("deadline")
            data, sender = self.sock.recvfrom(65536)
            self.runner = sender
            if len(data) < 12:
                fail("short datagram " + data.hex())
            (value,) = struct.unpack("<I", data[:4])
            if value != crc(data[4:]):
                fail("checksum of " + data.hex())
            kind, ident = struct.unpack("<II", data[4:12])
            if ident in self.seen:
                continue
            self.seen.add(ident)
            return kind, ident, data[12:]

    def send(self, data):
        self.sock.sendto(data, self.runner)


def ids_of(body):
    return list(struct.unpack("<%dI" % (len(body) // 4), body))


def main():
    p = Peer()
    print(p.sock.getsockname()[1], flush=True)
    kind, ident, body = p.next()
    if (kind, ident, body) != (1, 1, b"first"):
        fail("first packet %d %d %r" % (kind, ident, body))
    print("peer: first packet id 1", flush=True)
    hello = datagram(1, 500, b"hello")
    p.send(hello)
    p.send(hello)
    p.send(datagram(1, 501, b"bad", damaged=True))
    kind, ident, body = p.next()
    if kind != 2 or ident != 2 or ids_of(body) != [500]:
        fail("acknowledgement %d %d %r" % (kind, ident, ids_of(body)))
    print("peer: acknowledgement id 2 of 500", flush=True)
    p.send(datagram(2, 600, struct.pack("<I", 1)))
    started = time.monotonic()
    kind, ident, body = p.next()
    if kind != 2 or ident != 3 or ids_of(body) != [600]:
        fail("second acknowledgement %d %d %r" % (kind, ident, ids_of(body)))
    print("peer: acknowledgement id 3 of 600 after %.1f s" % (time.monotonic() - started), flush=True)
    for i in range(254):
        p.send(datagram(1, 1000 + i, b"x"))
    # The 254th unacknowledged id makes the runner acknowledge all of them in
    # one datagram. A loaded machine can hold this process inside the burst
    # past the runner's once-a-second acknowledgement, which then takes the
    # ids that came so far; the next one must take the rest, nothing twice.
    acknowledged = []
    parts = 0
    while len(acknowledged) < 254 and parts < 2:
        kind, ident, body = p.next()
        if kind != 2:
            fail("batch acknowledgement of kind %d" % kind)
        acknowledged += ids_of(body)
        parts += 1
    if acknowledged != list(range(1000, 1254)):
        fail("batch acknowledgement %d ids in %d datagrams" % (len(acknowledged), parts))
    print("peer: 254 acknowledged in %d datagram(s)" % parts, flush=True)
    end = datagram(1, 2000, b"end")
    for _ in range(3):
        p.send(end)
    print("peer: ok", flush=True)


if __name__ == "__main__":
    main()
