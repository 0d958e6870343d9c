#!/usr/bin/python3
"""Writes the image fixtures of the background tests with PIL, and images.expect:
one line per fixture with its size and the 32-bit words (0xAARRGGBB) PIL reads
back from it, row by row. Run from the source tree:
    /usr/bin/python3 tests/data/backgrounds/make_images.py
"""
import os
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))


def words(img):
    rgba = img.convert("RGBA")
    return ["%08X" % (a << 24 | r << 16 | g << 8 | b) for r, g, b, a in rgba.getdata()]


def main():
    lines = []
    grey = Image.new("L", (8, 8), 128)
    grey.save(os.path.join(here, "grey128.jpg"), quality=100)
    lines.append(("grey128.jpg", Image.open(os.path.join(here, "grey128.jpg"))))

    colour = Image.new("RGB", (16, 8))
    for y in range(8):
        for x in range(16):
            colour.putpixel((x, y), (x * 16, y * 32, 255 - x * 8))
    colour.save(os.path.join(here, "colour.jpg"), quality=95)
    lines.append(("colour.jpg", Image.open(os.path.join(here, "colour.jpg"))))

    pal = Image.new("P", (5, 3))
    pal.putpalette([10, 20, 30, 200, 0, 0, 0, 200, 0, 0, 0, 200] + [0] * (256 * 3 - 12))
    for y in range(3):
        for x in range(5):
            pal.putpixel((x, y), (x + y) % 4)
    pal.save(os.path.join(here, "index0.gif"), transparency=0)
    lines.append(("index0.gif", Image.open(os.path.join(here, "index0.gif"))))

    grey_png = Image.new("L", (4, 2))
    for x in range(4):
        grey_png.putpixel((x, 0), x * 80)
        grey_png.putpixel((x, 1), 255 - x * 7)
    grey_png.save(os.path.join(here, "grey.png"))
    lines.append(("grey.png", Image.open(os.path.join(here, "grey.png"))))

    pal_png = pal.copy()
    pal_png.save(os.path.join(here, "palette.png"), transparency=0)
    lines.append(("palette.png", Image.open(os.path.join(here, "palette.png"))))

    bmp8 = pal.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=4)
    bmp8.save(os.path.join(here, "eight.bmp"))
    lines.append(("eight.bmp", Image.open(os.path.join(here, "eight.bmp"))))

    colour.save(os.path.join(here, "colour.bmp"))
    lines.append(("colour.bmp", Image.open(os.path.join(here, "colour.bmp"))))

    with open(os.path.join(here, "images.expect"), "w") as f:
        for name, img in lines:
            f.write("%s %d %d %s\n" % (name, img.width, img.height, " ".join(words(img))))


if __name__ == "__main__":
    main()
