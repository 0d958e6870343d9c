#!/usr/bin/python3
"""A loopback HTTP server for the HTTP tests.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once ready. Lines on
standard input drive it: "next" lets /paced send its next piece, "release"
lets every /hold request answer,
"release <k>" lets /hold/<k> answer; the end of standard input stops it.
Usage: http_server.py [--tls CERT KEY]

Paths:
  /text            200 "hello world"
  /paced           1048576 bytes of announced length, in 16 pieces, each
                   after a "next" line (the first at once)
  /slow            announces 1000 bytes, sends 10 and never the rest
  /dup             the header X-Twice twice ("first", then "second")
  /redirect-file   302 to a file: URL; /redirect-ftp 302 to an ftp: URL
  /redirect-ok     302 to /text
  /auth            the Authorization header as the body
  /echo            the method, the request headers and the body, as the body
  /hold/<k>        waits for "release", then answers "held <k>"
  /png             a 3x2 PNG image
  /log             the request lines seen so far (not /log itself)
  /bytes/<n>       n bytes of 'x'
"""
import http.server
import socketserver
import ssl
import struct
import sys
import threading
import zlib

pieces = threading.Semaphore(0)
released = threading.Event()
held = {}
held_lock = threading.Lock()


def hold_event(k):
    with held_lock:
        return held.setdefault(k, threading.Event())
stopping = threading.Event()
seen = []
seen_lock = threading.Lock()


def png_bytes():
    w, h = 3, 2
    rows = b""
    for y in range(h):
        rows += b"\x00" + bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128])

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        if self.path != "/log":
            with seen_lock:
                seen.append(self.command + " " + self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        p = self.path
        if p == "/text":
            self.answer(200, b"hello world", [("Content-Type", "text/plain")])
        elif p == "/paced":
            self.send_response(200)
            self.send_header("Content-Length", str(16 * 65536))
            self.end_headers()
            for i in range(16):
                # Each piece waits for the test's word however long a loaded
                # machine takes; the bound is the backstop of the test watchdogs
                # (tests/support/ChildWatchdog.h), and the test's end stops it.
                if i > 0 and not pieces.acquire(timeout=1800):
                    return
                self.wfile.write(bytes([65 + i]) * 65536)
                self.wfile.flush()
        elif p == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            stopping.wait(60)
        elif p == "/dup":
            self.answer(200, b"dup", [("X-Twice", "first"), ("X-Twice", "second")])
        elif p == "/redirect-file":
            self.answer(302, b"", [("Location", "file:///etc/hostname")])
        elif p == "/redirect-ftp":
            self.answer(302, b"", [("Location", "ftp://127.0.0.1/x")])
        elif p == "/redirect-ok":
            self.answer(302, b"", [("Location", "/text")])
        elif p == "/auth":
            self.answer(200, (self.headers.get("Authorization") or "none").encode())
        elif p == "/echo":
            text = self.command.encode() + b"\n" + str(self.headers).encode() + b"\n" + body
            self.answer(200, text)
        elif p.startswith("/hold/"):
            k = p[6:]
            for _ in range(300):
                if released.is_set() or hold_event(k).wait(0.1):
                    break
            self.answer(200, b"held " + p[6:].encode())
        elif p == "/png":
            self.answer(200, png_bytes(), [("Content-Type", "image/png")])
        elif p == "/log":
            with seen_lock:
                text = "\n".join(seen)
            self.answer(200, text.encode())
        elif p.startswith("/bytes/"):
            self.answer(200, b"x" * int(p[7:]))
        else:
            self.answer(404, b"not found")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        line = line.strip()
        if line == "next":
            pieces.release()
        elif line == "release":
            released.set()
        elif line.startswith("release "):
            hold_event(line[8:]).set()
    stopping.set()
    released.set()
    server.shutdown()


if __name__ == "__main__":
    main()
