#!/usr/bin/python3
# Plays a whole game of Fennick in a window by looking at it, and leaves by
# the exit button: the game (by default the one `make run` starts) runs on an
# X server of its own (xvfb-run); screenshots come from ImageMagick's import,
# clicks from xdotool, and each card place is matched with PIL to the nearest
# of the game's pictures. Exits 0 when the game ended with exit code 0 after
# all six pairs were found.
#
#   xvfb-run -a -s "-screen 0 1280x720x24" /usr/bin/python3 tests/e2e/window/play_in_window.py [fennick]
import io
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops, ImageStat

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
PICTURES = os.path.join(ROOT, "game", "assets", "png")
FACES = ["card_elefant", "card_giraffe", "card_pinguin", "card_schwein", "card_affe", "card_hase"]
LIMIT = 12.0  # mean channel difference of a recognised picture


def load(name):
    return Image.open(os.path.join(PICTURES, name + ".png")).convert("RGBA")


BACK = load("card_back")
FACE_PICTURES = [load(f) for f in FACES]
MEDALS = [load("medal_gold"), load("medal_silver"), load("medal_bronze")]


def difference(screen, picture, x, y):
    """Mean channel difference over the picture's opaque pixels."""
    region = screen.crop((x, y, x + picture.width, y + picture.height)).convert("RGB")
    mask = picture.getchannel("A").point(lambda a: 255 if a == 255 else 0)
    diff = ImageChops.difference(region, picture.convert("RGB"))
    stat = ImageStat.Stat(diff, mask)
    return sum(stat.mean) / 3.0


def slot(k):
    return 32 + 160 * (k % 4), 32 + 160 * (k // 4)


def classify(screen, k):
    x, y = slot(k)
    best, best_diff = None, LIMIT
    for name, picture in [("back", BACK)] + list(enumerate(FACE_PICTURES)):
        d = difference(screen, picture, x, y)
        if d < best_diff:
            best, best_diff = name, d
    return best


class Window:
    def __init__(self, pid):
        self.id = None
        for _ in range(200):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                   capture_output=True, text=True).stdout.split()
            if found:
                self.id = found[0]
                return
            time.sleep(0.1)
        raise SystemExit("play_in_window: the game's window never showed")

    def shot(self):
        png = subprocess.run(["import", "-window", self.id, "png:-"], capture_output=True, check=True).stdout
        return Image.open(io.BytesIO(png)).convert("RGB")

    def mouse(self, x, y, *actions):
        subprocess.run(["xdotool", "mousemove", "--window", self.id, str(x), str(y)] + list(actions), check=True)

    def click(self, x, y):
        self.mouse(x, y, "click", "1")


def wait_for(window, test, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        screen = window.shot()
        if test(screen):
            return screen
        time.sleep(0.05)
    raise SystemExit("play_in_window: " + what + " never showed")


def main():
    fennick = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "game", "fennick")
    game = subprocess.Popen([fennick], cwd=os.path.dirname(fennick))
    window = Window(game.pid)
    # The menu: a held left button goes on to the game.
    time.sleep(1.0)
    window.mouse(448, 448, "mousedown", "1")
    time.sleep(0.3)
    window.mouse(448, 448, "mouseup", "1")
    wait_for(window, lambda s: all(classify(s, k) == "back" for k in range(12)), 20, "the twelve backs")

    known, gone, misses = {}, set(), 0
    while len(gone) < 12:
        left = [k for k in range(12) if k not in gone]
        pair = next(((a, b) for a in left for b in left if a < b and a in known and b in known
                     and known[a] == known[b]), None)
        first = pair[0] if pair else next(k for k in left if k not in known)
        window.click(*(c + 71 for c in slot(first)))
        known[first] = classify(wait_for(window, lambda s: classify(s, first) not in (None, "back"), 5,
                                         "card %d's face" % first), first)
        if pair:
            second = pair[1]
        else:
            mate = [k for k in left if k != first and known.get(k) == known[first]]
            second = mate[0] if mate else next(k for k in left if k != first and k not in known)
        window.click(*(c + 71 for c in slot(second)))
        known[second] = classify(wait_for(window, lambda s: classify(s, second) not in (None, "back"), 5,
                                          "card %d's face" % second), second)
        # The judgement comes about 1.5 seconds later: both cards turn back,
        # or leave the table when they match.
        wait_for(window, lambda s: classify(s, first) not in range(6) and classify(s, second) not in range(6), 10,
                 "the judgement")
        if known[first] == known[second]:
            gone.update((first, second))
        else:
            misses += 1
    medal = wait_for(window, lambda s: min(difference(s, m, 300, 336) for m in MEDALS) < LIMIT, 10, "the medal")
    medal.save(os.path.join(os.environ.get("TMPDIR", "/tmp"), "fennick_window_game_over.png"))
    window.click(889, 481)
    code = game.wait(timeout=20)
    print("play_in_window: all pairs found with %d failed tries; the game ended with %d" % (misses, code))
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
