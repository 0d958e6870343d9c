#!/usr/bin/python3
"""Writes hero.png, the one page of the hand-written hero.atlas: a green
body (0, 0, 20 x 20), a white arm (24, 0, 16 x 4) and a red body (40, 0,
20 x 20) on a transparent 64 x 64 page. Also writes hero_draw.txt, the
vertices drawing the hero at frame 0 of "walk" should give (see below)."""
import os
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def page():
    img = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    for x in range(20):
        for y in range(20):
            img.putpixel((x, y), (0, 255, 0, 255))
            img.putpixel((40 + x, y), (255, 0, 0, 255))
    for x in range(16):
        for y in range(4):
            img.putpixel((24 + x, y), (255, 255, 255, 255))
    img.save(os.path.join(HERE, "hero.png"))


def channel(v):
    v = max(0.0, v)
    return min(255, int(v))


def colour(slot, c, alpha):
    """0xAARRGGBB: slot colour x skeleton colour (white) x draw colour (0xBBGGRR) x alpha."""
    r = channel(slot[0] * (c & 0xFF) / 255.0 * 255)
    g = channel(slot[1] * ((c >> 8) & 0xFF) / 255.0 * 255)
    b = channel(slot[2] * ((c >> 16) & 0xFF) / 255.0 * 255)
    a = channel(slot[3] * alpha * 255)
    return (a << 24) | (r << 16) | (g << 8) | b


def quad(cx, cy, w, h, region, page_size, col):
    """A region quad centred on (cx, cy) on screen (y down), unturned: corners
    bottom-left, top-left, top-right, bottom-right (the skeleton's y-up order),
    drawn as triangles 0 1 2 2 3 0."""
    x0, x1 = cx - w / 2, cx + w / 2
    y_top, y_bottom = cy - h / 2, cy + h / 2
    rx, ry, rw, rh = region
    u, v, u2, v2 = rx / page_size, ry / page_size, (rx + rw) / page_size, (ry + rh) / page_size
    corners = [(x0, y_bottom, u, v2), (x0, y_top, u, v), (x1, y_top, u2, v), (x1, y_bottom, u2, v2)]
    return [corners[i] + (col,) for i in (0, 1, 2, 2, 3, 0)]


def expected():
    # Drawn at (100, 50), scales 1, angle 0, colour 0x80FFFF (red and green
    # full, blue half), alpha 0.5. The body slot's colour is ff804080.
    c, alpha = 0x80FFFF, 0.5
    body = quad(100, 50, 20, 20, (0, 0, 20, 20), 64, colour((1.0, 128 / 255, 64 / 255, 128 / 255), c, alpha))
    # The arm bone sits at x 10 of the root, the arm region at x 8 of it.
    arm = quad(118, 50, 16, 4, (24, 0, 16, 4), 64, colour((1.0, 1.0, 1.0, 1.0), c, alpha))
    with open(os.path.join(HERE, "hero_draw.txt"), "w") as f:
        for vx in body + arm:
            f.write("%.6f %.6f %.6f %.6f %u\n" % vx)


if __name__ == "__main__":
    page()
    expected()
