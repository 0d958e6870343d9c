#!/usr/bin/python3
"""Draws the fixture of the resource-builtin tests with PIL:
frames4.png, a strip of four 6 x 5 frames in which every pixel has its own
red, green and blue and the alpha runs through 0, partial values and 255, so
that a saved copy shows any change of channel order or of pixels.
    /usr/bin/python3 tests/data/sprites_mediabuiltins/make_images.py
"""
import os

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
img = Image.new("RGBA", (24, 5))
alphas = [255, 128, 1, 0, 200]
for y in range(5):
    for x in range(24):
        frame = x // 6
        img.putpixel((x, y), (x * 10 + 5, y * 50 + 3, 240 - frame * 60, alphas[(x + y) % 5]))
img.save(os.path.join(here, "frames4.png"))
