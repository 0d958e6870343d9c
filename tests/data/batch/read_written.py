#!/usr/bin/python3
# Reads written_by_runner.png (made by the runner's PNG writer from a pattern
# the test knows) with PIL and keeps the words PIL sees, so the test can check
# that another reader gets exactly the pixels the runner wrote.
from PIL import Image

img = Image.open("written_by_runner.png")
assert img.mode == "RGBA", img.mode
with open("written_by_runner.txt", "w") as f:
    f.write("%d %d\n" % img.size)
    for y in range(img.height):
        for x in range(img.width):
            r, g, b, a = img.getpixel((x, y))
            f.write("%08x\n" % ((a << 24) | (r << 16) | (g << 8) | b))
