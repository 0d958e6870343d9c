#!/usr/bin/python3
# The twelve card places of rmGame as a fresh deal shows them: the room's
# background picture with the card back drawn over it at each place
# (x = 32 + 160 * column, y = 32 + 160 * row), blended by its alpha. Writes
# backs.png, the reference of the played run's first screen of a deal.
import os

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
pictures = os.path.join(here, "..", "..", "..", "game", "assets", "png")
screen = Image.open(os.path.join(pictures, "bg_spielfeld.png")).convert("RGBA")
back = Image.open(os.path.join(pictures, "card_back.png")).convert("RGBA")
for k in range(12):
    screen.alpha_composite(back, (32 + 160 * (k % 4), 32 + 160 * (k // 4)))
screen.convert("RGB").save(os.path.join(here, "backs.png"))
