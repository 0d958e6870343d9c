#!/usr/bin/python3
"""Prints what PIL reads in a PNG file: its mode, its size, then each distinct
pixel as "r g b a" in the order first met. The screen-save test runs it on
the file the runner wrote:
    /usr/bin/python3 tests/data/graphics/read_png_pixels.py FILE
"""
import sys

from PIL import Image

img = Image.open(sys.argv[1])
print(img.mode, img.width, img.height)
seen = []
for pixel in img.convert("RGBA").getdata():
    if pixel not in seen:
        seen.append(pixel)
for r, g, b, a in seen:
    print(r, g, b, a)
