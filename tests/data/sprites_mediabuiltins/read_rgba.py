#!/usr/bin/python3
"""Prints what PIL reads in a PNG file: "width height", then every pixel as
its red, green, blue and alpha bytes in hexadecimal, row by row.
    /usr/bin/python3 tests/data/sprites_mediabuiltins/read_rgba.py FILE
"""
import sys

from PIL import Image

img = Image.open(sys.argv[1]).convert("RGBA")
print(img.width, img.height)
print(img.tobytes().hex())
