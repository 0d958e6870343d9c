// What Fennick's 23 sprites hold, as the independent reader
// (tests/game_assets/check_package.py) checks them: the expectation that the
// asset library and the runner's sprite table are both held to.
#pragma once
#include <iterator>

struct FennickSpriteCase {
    const char* name;
    int width, height, frames;
    int left, right, bottom, top;      // bounding box as the sprite records keep it
    int originX, originY;
};

inline const FennickSpriteCase kFennickSprites[] = {
    {"sprCardBg",       142, 142, 1,  0, 141, 141, 0,  0, 0},
    {"sprCardBgShrink", 142, 142, 20, 0, 141, 141, 0,  0, 0},
    {"sprGameUi",       224, 480, 1,  0, 223, 479, 0,  0, 0},
    {"sprElefant",      142, 142, 1,  0, 141, 141, 0,  0, 0},
    {"sprElefantKlein", 71, 71,   2,  0, 70, 70, 0,    0, 0},
    {"sprGiraffe",      142, 142, 1,  0, 141, 141, 0,  0, 0},
    {"sprGiraffeKlein", 71, 71,   2,  0, 70, 70, 0,    0, 0},
    {"sprPinguin",      142, 142, 1,  0, 141, 141, 0,  0, 0},
    {"sprPinguinKlein", 71, 71,   2,  0, 70, 70, 0,    0, 0},
    {"sprSchwein",      142, 142, 1,  0, 141, 141, 0,  0, 0},
    {"sprSchweinKlein", 71, 71,   2,  0, 70, 70, 0,    0, 0},
    {"sprAffe",         142, 142, 1,  0, 141, 141, 0,  0, 0},
    {"sprAffeKlein",    71, 71,   2,  0, 70, 70, 0,    0, 0},
    {"sprHase",         142, 142, 1,  0, 141, 141, 0,  0, 0},
    {"sprHaseKlein",    71, 71,   2,  0, 70, 70, 0,    0, 0},
    {"sprTapMe",        80, 80,   1,  2, 75, 76, 5,    40, 40},
    {"sprUiSoundOn",    50, 50,   1,  11, 37, 41, 11,  0, 0},
    {"sprUiSoundOff",   50, 50,   1,  11, 40, 41, 11,  0, 0},
    {"sprUiRestart",    50, 50,   1,  11, 41, 40, 13,  0, 0},
    {"sprUiExit",       50, 50,   1,  9, 42, 43, 10,   0, 0},
    {"sprBronzeMedal",  40, 80,   1,  0, 39, 79, 0,    0, 0},
    {"sprSilverMedal",  40, 80,   1,  0, 39, 79, 0,    0, 0},
    {"sprGoldMedal",    40, 80,   1,  0, 39, 79, 0,    0, 0},
};
