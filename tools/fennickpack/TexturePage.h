// Packs frames onto one texture page: each frame is trimmed to its opaque box
// (unless asked not to), identical trimmed pieces share one rectangle, and the
// pieces are laid out in shelves, tallest first. The result holds one entry
// per frame in the order the frames were given, as the package's texture-page
// entries describe them.
#pragma once
#include "Image.h"

#include <string>
#include <vector>

namespace fennick {

struct PageEntry {
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0;      // rectangle on the page
    int tgtX = 0, tgtY = 0, tgtW = 0, tgtH = 0;      // where the piece lies in the full frame
    int fullW = 0, fullH = 0;                        // size of the full frame
    int page = 0;
};

struct PageFrame {
    const Image* image = nullptr;
    bool trim = true;
};

struct TexturePage {
    Image image;
    std::vector<PageEntry> entries;
};

constexpr int kPageWidth = 1024;
constexpr int kPageHeight = 2048;
constexpr int kPiecePadding = 2;       // empty pixels between pieces, so filtering never mixes them

bool PackPage(const std::vector<PageFrame>& frames, int pageWidth, int pageHeight, TexturePage& out,
              std::string& error);

// The full frame an entry describes, cut back out of the page (transparent
// outside the piece). Used by the contact sheet and the tests.
Image FrameFromPage(const Image& page, const PageEntry& entry);

} // namespace fennick
