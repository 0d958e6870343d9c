#!/usr/bin/env python3
"""Writes writer_cases.txt: vertex formats, the writer calls that fill a few
vertices of each in element order, and the bytes the block must hold after
them, computed with struct (little-endian floats, 32-bit words, bytes).

Lines of the file:
  case <name>
  format <type> <usage> [<type> <usage> ...]
  call <writer> <argument> [...]          (the buffer id is not written)
  expect <hex bytes>
Arguments are written with repr, so they read back as the same doubles.
Run once; the test reads the file.
"""
import random
import struct

random.seed(58)

# The fixed adds as (type, usage); anything else comes through add_custom.
WRITERS_BY_ELEMENT = {
    (2, 1): ["vertex_position", "vertex_float2"],
    (3, 1): ["vertex_position_3d", "vertex_float3"],
    (5, 2): ["vertex_colour", "vertex_argb"],
    (2, 4): ["vertex_texcoord", "vertex_float2"],
    (3, 3): ["vertex_normal", "vertex_float3"],
}
FLOAT_WRITERS = {1: "vertex_float1", 2: "vertex_float2", 3: "vertex_float3", 4: "vertex_float4"}


def trunc_bits(value):
    return int(value) & 0xFFFFFFFF


def colour_word(colour, alpha):
    c = trunc_bits(colour)
    a = alpha * 255.0
    byte = 0 if a < 0 else 255 if a >= 256 else int(a)
    byte = min(byte, 255)
    return (byte << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)


def a_float():
    return random.choice([0.0, 1.0, -1.0, 0.5, round(random.uniform(-1000, 1000), random.randint(0, 6)),
                          random.uniform(-1e6, 1e6), 1e-7 * random.random()])


def write_element(type_, usage):
    """One writer call for the element: (writer, arguments, bytes)."""
    choices = WRITERS_BY_ELEMENT.get((type_, usage))
    if type_ == 6:
        values = [random.choice([0, 255, 256, -1, random.randint(-300, 300), 12.75, -0.5]) for _ in range(4)]
        return "vertex_ubyte4", values, bytes(trunc_bits(v) & 0xFF for v in values)
    if type_ == 5:
        writer = random.choice(choices)
        if writer == "vertex_colour":
            colour = random.choice([0, 0xFFFFFF, 0x123456, random.randint(0, 0xFFFFFF) + 0.75])
            alpha = random.choice([0.0, 1.0, 0.5, -0.25, 1.5, 0.999, random.random()])
            return writer, [colour, alpha], struct.pack("<I", colour_word(colour, alpha))
        argb = random.choice([0, 0xFFFFFFFF, 0x80FF0000, random.randint(0, 0xFFFFFFFF)])
        return writer, [argb], struct.pack("<I", trunc_bits(argb))
    writer = random.choice(choices) if choices else FLOAT_WRITERS[type_]
    values = [a_float() for _ in range(type_)]
    return writer, values, struct.pack("<%df" % type_, *values)


def case(name, elements, vertices):
    lines = ["case " + name, "format " + " ".join("%d %d" % e for e in elements)]
    block = b""
    for _ in range(vertices):
        for type_, usage in elements:
            writer, args, data = write_element(type_, usage)
            lines.append("call " + writer + " " + " ".join(repr(float(a)) for a in args))
            block += data
    lines.append("expect " + block.hex())
    return lines


def main():
    out = []
    out += case("position_colour_texcoord", [(2, 1), (5, 2), (2, 4)], 4)
    out += case("position3d_normal_colour_texcoord", [(3, 1), (3, 3), (5, 2), (2, 4)], 3)
    out += case("two_colours", [(3, 1), (5, 2), (5, 2)], 3)
    out += case("every_type", [(1, 5), (2, 4), (3, 1), (4, 7), (5, 2), (6, 6)], 3)
    out += case("floats_only", [(4, 12), (1, 13), (4, 14)], 2)
    # Enough vertices to grow a 256-byte block several times.
    out += case("growth", [(3, 1), (5, 2), (2, 4)], 60)
    for i in range(6):
        types = [random.randint(1, 6) for _ in range(random.randint(1, 8))]
        elements = []
        for t in types:
            if t == 5:
                elements.append((5, 2))
            else:
                elements.append((t, random.randint(1, 14)))
        out += case("random_%d" % i, elements, random.randint(1, 6))
    with open(__file__.replace("make_writer_cases.py", "writer_cases.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
