#!/usr/bin/python3
# Makes the PNG fixtures of the batch tests with PIL, and the table of the
# 32-bit words (0xAARRGGBB) each one must decode to. Run once; the tests need
# only the files it leaves here.
from PIL import Image

def words(img):
    rgba = img.convert("RGBA")
    out = []
    for y in range(rgba.height):
        for x in range(rgba.width):
            r, g, b, a = rgba.getpixel((x, y))
            out.append((a << 24) | (r << 16) | (g << 8) | b)
    return out

fixtures = []

def keep(name, img, expected_from=None):
    img.save(name)
    fixtures.append((name, img.width, img.height, words(expected_from or img)))

rgba = Image.new("RGBA", (3, 2))
rgba.putdata([(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0), (10, 20, 30, 40), (200, 100, 50, 255), (1, 2, 3, 4)])
keep("rgba.png", rgba)

rgb = Image.new("RGB", (2, 2))
rgb.putdata([(255, 255, 255), (0, 0, 0), (12, 34, 56), (78, 90, 123)])
keep("rgb.png", rgb)

grey = Image.new("L", (4, 1))
grey.putdata([0, 64, 128, 255])
keep("grey.png", grey)

grey_alpha = Image.new("LA", (2, 1))
grey_alpha.putdata([(128, 255), (50, 10)])
keep("grey_alpha.png", grey_alpha)

pal = Image.new("P", (3, 1))
pal.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * (256 * 3 - 9))
pal.putdata([0, 1, 2])
keep("palette.png", pal)

pal_t = pal.copy()
pal_t.info["transparency"] = 1
pal_t.save("palette_trns.png", transparency=1)
fixtures.append(("palette_trns.png", 3, 1, [0xFFFF0000, 0x0000FF00, 0xFF0000FF]))

# The test page: coloured rectangles, a quartered square and a patterned
# 142 x 142 region, on a transparent 256 x 256 page.
page = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
for y in range(16):
    for x in range(16):
        page.putpixel((x, y), (255, 0, 0, 255))
for y in range(8):
    for x in range(8):
        page.putpixel((16 + x, y), (0, 255, 0, 255))
quarters = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)]
for y in range(16):
    for x in range(16):
        page.putpixel((32 + x, y), quarters[(y // 8) * 2 + (x // 8)])
for y in range(142):
    for x in range(142):
        page.putpixel((x, 32 + y), (x, y, (x * 7 + y * 3) & 255, 255))
page.save("page.png")

with open("expected.txt", "w") as f:
    for name, w, h, ws in fixtures:
        f.write("%s %d %d %s\n" % (name, w, h, " ".join("%08x" % v for v in ws)))
