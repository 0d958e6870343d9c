#!/usr/bin/python3
"""Writes splash.png for the splash tests with PIL: 40 x 20, left half red,
right half blue, opaque. Run from the source tree:
    /usr/bin/python3 tests/data/backgrounds/make_splash.py
"""
import os
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
img = Image.new("RGB", (40, 20), (255, 0, 0))
for y in range(20):
    for x in range(20, 40):
        img.putpixel((x, y), (0, 0, 255))
img.save(os.path.join(here, "splash.png"))
