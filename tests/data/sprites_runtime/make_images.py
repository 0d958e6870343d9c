#!/usr/bin/python3
"""Makes the image fixtures of the run-time sprite tests with PIL, and
images.expect: what PIL reads from each file, for the tests to compare with.

Lines of images.expect:
  crop FILE N FRAME W H CRC   CRC32 (hex) of the RGBA bytes of PIL's crop
                              (FRAME * W, 0, W, H) of the image, N frames
  pixels FILE W H RAWFILE     RAWFILE holds PIL's RGBA bytes of the image
Run from this folder: /usr/bin/python3 make_images.py
"""
import zlib
from PIL import Image

lines = []


def rgba_bytes(im):
    return im.convert("RGBA").tobytes()


def expect_pixels(name, raw_name=None):
    im = Image.open(name)
    raw_name = raw_name or name.replace(".", "_") + ".rgba"
    with open(raw_name, "wb") as f:
        f.write(rgba_bytes(im))
    lines.append(f"pixels {name} {im.width} {im.height} {raw_name}")


# A 300 x 100 strip whose every column and row differ, with alpha.
strip = Image.new("RGBA", (300, 100))
for y in range(100):
    for x in range(300):
        strip.putpixel((x, y), (x % 256, (x * 7 + y * 3) % 256, (y * 5) % 256, 255 if (x + y) % 11 else 0))
strip.save("strip.png")
for n in (3, 7, 0, 301, 1000):
    count = min(max(n, 1), 300)
    w = 300 // count
    for frame in sorted({0, count - 1}):
        crop = strip.crop((frame * w, 0, frame * w + w, 100))
        lines.append(f"crop strip.png {n} {frame} {w} 100 {zlib.crc32(rgba_bytes(crop)):08x}")

# A small picture with every kind of alpha.
alpha = Image.new("RGBA", (16, 12))
for y in range(12):
    for x in range(16):
        alpha.putpixel((x, y), (x * 16, y * 20, (x * y) % 256, (x * 17 + y * 3) % 256))
alpha.putpixel((3, 4), (10, 20, 30, 0))
alpha.save("alpha.png")
expect_pixels("alpha.png")

# Palette PNG whose index 0 is transparent.
pal = Image.new("P", (10, 6))
pal.putpalette([255, 0, 255, 0, 128, 255, 200, 100, 50] + [0] * (256 * 3 - 9))
for y in range(6):
    for x in range(10):
        pal.putpixel((x, y), (x + y) % 3)
pal.save("palette.png", transparency=0)
expect_pixels("palette.png")

# GIF whose index 0 is transparent.
gif = Image.new("P", (9, 7))
gif.putpalette([0, 255, 0, 255, 0, 0, 0, 0, 255, 250, 250, 250] + [0] * (256 * 3 - 12))
for y in range(7):
    for x in range(9):
        gif.putpixel((x, y), (x * 2 + y) % 4)
gif.save("index0.gif", transparency=0)
expect_pixels("index0.gif")

# Grey 128 at quality 100.
Image.new("L", (16, 16), 128).save("grey128.jpg", quality=100)
expect_pixels("grey128.jpg")

# A colour JPEG strip of three frames.
js = Image.new("RGB", (60, 20))
for y in range(20):
    for x in range(60):
        js.putpixel((x, y), ((x // 20) * 100 + 20, 40 + y * 4, 200 - x * 2))
js.save("strip.jpg", quality=95)
expect_pixels("strip.jpg")

# BMP files of 8 and 24 bits a pixel.
bmp = Image.new("RGB", (13, 5))
for y in range(5):
    for x in range(13):
        bmp.putpixel((x, y), (x * 19, y * 50, 255 - x * 9))
bmp.save("colour24.bmp")
expect_pixels("colour24.bmp")
bmp.convert("P", palette=Image.ADAPTIVE, colors=16).save("colour8.bmp")
expect_pixels("colour8.bmp")

# An opaque picture on a magenta background (the bottom-left colour), for
# sprites loaded transparent: a ring and a bar in several colours.
keyed = Image.new("RGB", (24, 18), (255, 0, 255))
for y in range(18):
    for x in range(24):
        d = (x - 11.5) ** 2 + (y - 8.5) ** 2
        if 25 <= d <= 64 or (2 <= y <= 3 and 3 <= x <= 20):
            keyed.putpixel((x, y), (x * 10, 255 - y * 12, 60 + x * 3))
keyed.save("keyed.png")
expect_pixels("keyed.png")

with open("images.expect", "w") as f:
    f.write("\n".join(lines) + "\n")
