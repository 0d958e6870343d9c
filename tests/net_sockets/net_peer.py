#!/usr/bin/python3
"""A loopback peer of a whole run of the runner: the far end of its sockets.

Usage: net_peer.py PROTOCOL_HEADER MODE [PORT]
  PROTOCOL_HEADER  src/net/NetworkProtocol.h, where the handshake words are
  MODE             server    listen, print the port, run the server's side of
                             the handshake, then send framed, split, packed and
                             unframed packets, and check the runner's packet
           client    connect to PORT (the runner's server), answer its
                             greeting, send a packet and check the echo
           udp       bind, print the port, check the runner's two
                             datagrams and answer each
Every wait ends when the test closes the peer's standard input, which it
does once the run has ended (whatever the runner sent is then already here),
and at the latest at a backstop no shorter than ctest's limit of a test; the
first line printed is the port (server, udp), then "peer: ..." lines, and
"peer: ok" last when every check held. Loopback only (127.0.0.1).
"""
import os
import re
import select
import socket
import struct
import sys
import time

# The backstop of tests/support/ChildWatchdog.h.
DEADLINE = time.monotonic() + 1800.0


def fail(text):
    print("peer: FAIL " + text, flush=True)
    sys.exit(1)


def words_from(header_path):
    text = open(header_path, encoding="utf-8").read()
    found = dict(re.findall(r"constexpr uint32_t (kNet\w+) = (0x[0-9A-Fa-f]+)u;", text))
    return {k: int(v, 16) for k, v in found.items()}


def run_ended(timeout=0.0):
    """Whether the test has closed standard input: the run is over."""
    r, _, _ = select.select([sys.stdin], [], [], timeout)
    return bool(r) and os.read(sys.stdin.fileno(), 1) == b""


def wait(sock, readable=True):
    while True:
        left = DEADLINE - time.monotonic()
        if left <= 0:
            fail("deadline")
        r, w, _ = select.select([sock, sys.stdin] if readable else [sys.stdin], [] if readable else [sock], [],
                                left)
        if sock in r or sock in w:
            return
        if sys.stdin in r and os.read(sys.stdin.fileno(), 1) == b"":
            fail("the run ended while the peer waited")


def recv_exactly(sock, n):
    out = b""
    while len(out) < n:
        wait(sock)
        got = sock.recv(n - len(out))
        if not got:
            fail("stream ended after %d of %d bytes" % (len(out), n))
        out += got
    return out


def recv_end(sock):
    wait(sock)
    return sock.recv(1) == b""


def framed(payload, w):
    return struct.pack("<III", w["kNetPacketMagic"], 12, len(payload)) + payload


def read_framed(sock, w):
    magic, size, n = struct.unpack("<III", recv_exactly(sock, 12))
    if magic != w["kNetPacketMagic"] or size != 12:
        fail("bad header %08x %d" % (magic, size))
    return recv_exactly(sock, n)


def greeting():
    return b"TQ:Quelin-Connect\0"


def server(w):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    wait(listener)
    conn, _ = listener.accept()
    conn.sendall(greeting())
    answer = recv_exactly(conn, 16)
    if answer != struct.pack("<IIII", w["kNetAnswerWord1"], w["kNetAnswerWord2"], 16, 0):
        fail("answer " + answer.hex())
    conn.sendall(struct.pack("<III", w["kNetConfirmWord1"], w["kNetConfirmWord2"], 12))
    # The runner sends one packet once connected: its bytes, header and all.
    got = read_framed(conn, w)
    print("peer: runner sent " + got.hex(), flush=True)
    # One packet in three writes, far enough apart to land in different frames.
    split = framed(b"split in three", w)
    for piece in (split[:14], split[14:20], split[20:]):
        conn.sendall(piece)
        time.sleep(0.1)
    # Two packets in one write, then unframed bytes, then the end.
    conn.sendall(framed(b"one", w) + framed(b"two", w))
    time.sleep(0.1)
    conn.sendall(b"short")
    time.sleep(0.1)
    conn.sendall(framed(b"end", w))
    if not recv_end(conn):
        fail("the runner did not close")
    print("peer: ok", flush=True)


def client(w, port):
    conn = None
    while conn is None:
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=1.0)
        except OSError:
            if time.monotonic() > DEADLINE:
                fail("no server")
            if run_ended(0.05):
                fail("no server: the run ended")
    conn.settimeout(None)
    got = recv_exactly(conn, 18)
    if got != greeting():
        fail("greeting " + got.hex())
    conn.sendall(struct.pack("<IIII", w["kNetAnswerWord1"], w["kNetAnswerWord2"], 16, 0))
    confirmation = recv_exactly(conn, 12)
    if confirmation != struct.pack("<III", w["kNetConfirmWord1"], w["kNetConfirmWord2"], 12):
        fail("confirmation " + confirmation.hex())
    conn.sendall(framed(b"echo me", w))
    echo = read_framed(conn, w)
    if echo != b"echo me":
        fail("echo " + echo.hex())
    print("peer: echo " + echo.decode(), flush=True)
    conn.close()
    print("peer: ok", flush=True)


def udp(w):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    wait(sock)
    first, sender = sock.recvfrom(65536)
    if first != framed(b"framed datagram", w):
        fail("framed datagram " + first.hex())
    wait(sock)
    second, sender2 = sock.recvfrom(65536)
    if second != b"raw datagram" or sender2 != sender:
        fail("raw datagram " + second.hex())
    print("peer: two datagrams from port %d" % sender[1], flush=True)
    sock.sendto(framed(b"framed answer", w), sender)
    sock.sendto(b"raw answer", sender)
    sock.sendto(framed(b"end", w), sender)
    print("peer: ok", flush=True)


def main():
    w = words_from(sys.argv[1])
    mode = sys.argv[2]
    if mode == "server":
        server(w)
    elif mode == "client":
        client(w, int(sys.argv[3]))
    elif mode == "udp":
        udp(w)
    else:
        fail("mode " + mode)


if __name__ == "__main__":
    main()
