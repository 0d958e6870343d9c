/*
 * Loads the game's pictures and fonts from the content tables and prepares them for the package.
 * Sprites become lists of frames, some derived from a single picture by scaling or fading, and
 * each font becomes a glyph sheet. Two helpers work out a sprite's collision mask and its bounding
 * box. The last part flattens everything into one list for the texture page; its order of sprite
 * frames, backgrounds, fonts is what ties page entries back to assets.
 */
#include "GameAssets.h"

#include "FennickContent.h"

#include <cmath>

namespace fennick {

const char* const kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

constexpr int kCardSize = 142;

} // namespace

int ShrinkFrameSize(int k)
{
    // 142 at frame 0 down to 7 at frame 19 in equal steps of 135 / 19 pixels.
    return static_cast<int>(std::lround(kCardSize - k * 135.0 / (kShrinkFrames - 1)));
}

// Centres the shrunken picture on the full card. An odd remainder goes to the right and bottom:
// size 135 leaves 7 pixels, 3 before and 4 after.
int ShrinkFrameOffset(int k)
{
    return (kCardSize - ShrinkFrameSize(k)) / 2;
}

bool LoadGameAssets(const std::string& pngDir, const std::string& fontPath, GameAssets& out, std::string& error)
{
    // Starts from nothing, so a second load does not append to the first. After a failure, out
    // still holds whatever was loaded up to that point.
    out = GameAssets{};
    for (const SpriteDef& src : FennickSprites()) {
        Image image;
        if (!LoadPng(pngDir + "/" + src.file + ".png", image, error)) return false;
        SpriteAsset s;
        s.name = src.name;
        // The size must be taken before the switch, because its cases may move the image away.
        s.width = image.width;
        s.height = image.height;
        s.originX = src.originX;
        s.originY = src.originY;
        switch (src.frames) {
        case SpriteFrames::Single:
            s.frames.push_back(std::move(image));
            break;
        case SpriteFrames::Shrink:
            // The shrink sizes and offsets are computed from the card size alone, so a picture of
            // another size would be stretched or misplaced.
            if (image.width != kCardSize || image.height != kCardSize) {
                error = std::string(src.file) + ".png must be 142 x 142";
                return false;
            }
            for (int k = 0; k < kShrinkFrames; ++k) {
                const int size = ShrinkFrameSize(k);
                Image frame(kCardSize, kCardSize);
                // Frame 0 has the full size and is copied without passing through the scaler.
                // Every frame keeps the 142 x 142 canvas, so the card shrinks in place around its
                // centre.
                Blit(frame, size == kCardSize ? image : ScaleArea(image, size, size), ShrinkFrameOffset(k),
                     ShrinkFrameOffset(k));
                s.frames.push_back(std::move(frame));
            }
            break;
        case SpriteFrames::Icon:
            // Frame 0 shows faintly until the pair is found; frame 1 is opaque.
            s.frames.push_back(ScaleAlpha(image, kFaintIconAlpha));
            s.frames.push_back(std::move(image));
            break;
        }
        out.sprites.push_back(std::move(s));
    }
    for (const BackgroundDef& src : FennickBackgrounds()) {
        BackgroundAsset b;
        b.name = src.name;
        if (!LoadPng(pngDir + "/" + src.file + ".png", b.image, error)) return false;
        out.backgrounds.push_back(std::move(b));
    }
    for (const FontDef& src : FennickFonts()) {
        FontAsset f;
        f.name = src.name;
        f.face = src.face;
        f.points = src.points;
        // Start from the size at 96 dots an inch and go down until the sheet holds every glyph.
        const int startPixels = (src.points * 4 + 2) / 3;
        if (!RenderFontSheet(fontPath, startPixels, f.first, f.last, src.sheetWidth, src.sheetHeight, f.sheet,
                             error)) {
            error = f.name + ": " + error;
            return false;
        }
        out.fonts.push_back(std::move(f));
    }
    return true;
}

// One byte per pixel, row by row. The mask is the union of all frames: a pixel is set if any frame
// has alpha above 0 there, however faint.
std::vector<uint8_t> SpriteMask(const SpriteAsset& sprite)
{
    std::vector<uint8_t> mask(static_cast<size_t>(sprite.width) * sprite.height, 0);
    for (const Image& frame : sprite.frames)
        for (int y = 0; y < sprite.height && y < frame.height; ++y)
            for (int x = 0; x < sprite.width && x < frame.width; ++x)
                if (frame.Alpha(x, y) != 0) mask[static_cast<size_t>(y) * sprite.width + x] = 1;
    return mask;
}

Box MaskBox(const std::vector<uint8_t>& mask, int width, int height)
{
    // The box starts inside out, so the first set pixel fixes all four edges. They are inclusive:
    // pixels (1, 2) and (3, 2) give left 1, right 3, top and bottom 2. If right is still -1 at the
    // end, nothing was set and a default Box is returned.
    Box b{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (mask[static_cast<size_t>(y) * width + x]) {
                if (x < b.left) b.left = x;
                if (x > b.right) b.right = x;
                if (y < b.top) b.top = y;
                if (y > b.bottom) b.bottom = y;
            }
    if (b.right < 0) return Box{};
    return b;
}

} // namespace fennick

#include "TexturePage.h"

namespace fennick {

// Also the index of the first background in the packed page, since sprite frames come first.
size_t GameFrameCount(const GameAssets& assets)
{
    size_t n = 0;
    for (const SpriteAsset& s : assets.sprites) n += s.frames.size();
    return n;
}

bool PackGameAssets(const GameAssets& assets, TexturePage& page, std::string& error)
{
    // The list holds pointers into assets, not copies, so the images must stay in place until
    // PackPage returns. Changing the order of these loops would break code that finds entries by
    // counting.
    std::vector<PageFrame> frames;
    for (const SpriteAsset& s : assets.sprites)
        for (const Image& f : s.frames) frames.push_back(PageFrame{&f, true});
    for (const BackgroundAsset& b : assets.backgrounds) frames.push_back(PageFrame{&b.image, false});
    for (const FontAsset& f : assets.fonts) frames.push_back(PageFrame{&f.sheet.sheet, false});
    return PackPage(frames, kPageWidth, kPageHeight, page, error);
}

} // namespace fennick
