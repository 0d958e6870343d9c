#!/usr/bin/python3
"""Writes tap_me_alpha.txt: for game/assets/png/tap_me.png, one line per row
of the image, '1' where PIL reads an alpha above 0, '0' elsewhere. The first
line holds the width and height."""
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, '..', '..', '..', 'game', 'assets', 'png', 'tap_me.png')

image = Image.open(SOURCE).convert('RGBA')
w, h = image.size
alpha = image.getchannel('A')
lines = ['%d %d' % (w, h)]
for y in range(h):
    lines.append(''.join('1' if alpha.getpixel((x, y)) > 0 else '0' for x in range(w)))
with open(os.path.join(HERE, 'tap_me_alpha.txt'), 'w') as out:
    out.write('\n'.join(lines) + '\n')
