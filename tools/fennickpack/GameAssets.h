// Fennick's pictures and fonts as the package holds them: the 23 sprites in
// index order with their frames (including the frames the tools derive: the
// shrinking card back and the faint icon frames), the two backgrounds and the
// two glyph sheets, as the game's content tables (game/FennickContent.h)
// list them. Loaded from the committed PNGs under game/assets/png and a font
// file.
#pragma once
#include "FontSheet.h"
#include "Image.h"

#include <string>
#include <vector>

namespace fennick {

struct SpriteAsset {
    std::string name;
    int width = 0, height = 0;
    int originX = 0, originY = 0;
    std::vector<Image> frames;
};

struct BackgroundAsset {
    std::string name;
    Image image;
};

struct FontAsset {
    std::string name;
    std::string face;                  // face name stored in the record
    int points = 0;
    int first = 32, last = 127;
    FontSheet sheet;
};

struct GameAssets {
    std::vector<SpriteAsset> sprites;
    std::vector<BackgroundAsset> backgrounds;
    std::vector<FontAsset> fonts;
};

// Frames of the shrinking card back and the alpha of the icons' faint frame.
constexpr int kShrinkFrames = 20;
constexpr int kFaintIconAlpha = 100;

// Size and top-left corner of shrink frame k (0..19) inside the 142 x 142 frame:
// the card back scaled about its centre from 142 down to 7 pixels.
int ShrinkFrameSize(int k);
int ShrinkFrameOffset(int k);

// The font the glyph sheets are rendered from (Debian's fonts-dejavu-core).
extern const char* const kDefaultFontPath;

bool LoadGameAssets(const std::string& pngDir, const std::string& fontPath, GameAssets& out, std::string& error);

// One collision mask for all frames of a sprite: a pixel is solid when it is
// not fully transparent in any frame. Row by row, one byte a pixel (0 or 1).
std::vector<uint8_t> SpriteMask(const SpriteAsset& sprite);
// Inclusive box of the solid pixels of the mask; empty when none.
Box MaskBox(const std::vector<uint8_t>& mask, int width, int height);

} // namespace fennick

namespace fennick {

struct TexturePage;

// Packs every picture onto the one texture page. Entries, in order: every
// frame of every sprite (sprite by sprite), then the backgrounds (not
// trimmed), then the fonts' glyph sheets (not trimmed).
bool PackGameAssets(const GameAssets& assets, TexturePage& page, std::string& error);
size_t GameFrameCount(const GameAssets& assets);

} // namespace fennick
