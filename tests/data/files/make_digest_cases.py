#!/usr/bin/env python3
"""Writes digest_cases.txt: MD5 and SHA-1 of byte ranges of buffers, from
hashlib, plus Base64 of the same ranges from base64.

Lines:
  text HEXBYTES MD5 SHA1                    the RFC 1321 and RFC 3174 vectors, whole buffer
  repeat BYTE COUNT MD5 SHA1                COUNT copies of one byte, whole buffer
  range KIND OFFSET SIZE HEXBYTES MD5 SHA1 BASE64
        a buffer of KIND holding HEXBYTES; the digests of the range (OFFSET, SIZE);
        BASE64 is '-' on wrap buffers (Base64 ranges never run round the end) and
        '=' for the empty text
HEXBYTES is '-' for no bytes.
Run: python3 make_digest_cases.py > digest_cases.txt
"""
import base64
import hashlib
import random

RFC_TEXTS = [
    b"",
    b"a",
    b"abc",
    b"message digest",
    b"abcdefghijklmnopqrstuvwxyz",
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    b"1234567890" * 8,
    b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    b"01234567" * 8 * 10,
]


def digests(data):
    return hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest()


def range_bytes(kind, data, offset, size):
    n = len(data)
    if size < 0:
        size = n
    if kind == 2:
        start = offset % n
        return bytes(data[(start + i) % n] for i in range(size))
    start = min(max(offset, 0), n - 1)
    size = min(size, n - start)
    return bytes(data[start:start + size])


def hexs(b):
    return b.hex() or "-"


def main():
    out = []
    for t in RFC_TEXTS:
        out.append("text %s %s %s" % ((hexs(t),) + digests(t)))
    out.append("repeat 61 1000000 %s %s" % digests(b"a" * 1000000))
    rng = random.Random(1321)
    for n in range(120):
        kind = rng.choice((0, 1, 2, 2, 4))
        size = rng.choice((1, 2, 3, 55, 56, 63, 64, 65, 100, 200))
        data = bytes(rng.randrange(256) for _ in range(size))
        offset = rng.randint(-10, size + 10)
        length = rng.choice((-1, 0, 1, rng.randint(0, size), size, size * 2 + 7, size * 5))
        r = range_bytes(kind, data, offset, length)
        b64 = "-" if kind == 2 else (base64.b64encode(r).decode() or "=")
        out.append("range %d %d %d %s %s %s %s" % ((kind, offset, length, hexs(data)) + digests(r) + (b64,)))
    print("\n".join(out))


if __name__ == "__main__":
    main()
