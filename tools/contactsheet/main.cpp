// contactsheet: one PNG showing Fennick's pictures as the package will hold
// them. Every frame is cut back out of the packed texture page through its
// entry, so the sheet also shows that trimming and packing kept the pictures.
//
//   contactsheet [-png DIR] [-font FILE] -o OUT.png
#include "GameAssets.h"
#include "TexturePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace fennick;

namespace {

// The width is fixed and the height is measured, so all wrapping below works against this number.
constexpr int kSheetWidth = 1240;
constexpr int kMargin = 12;

// Writes text with a font's glyph sheet, tinted with the given colour.
int DrawText(Image& canvas, const FontAsset& font, const Image& page, const PageEntry& sheetEntry, int x, int y,
             const std::string& text, uint8_t r, uint8_t g, uint8_t b)
{
    // Glyph positions are relative to the font's own sheet, not to the texture page, so the sheet
    // is cut out first. The return value is the pen position after the last character.
    Image sheet = FrameFromPage(page, sheetEntry);
    // The unsigned type keeps bytes above 127 from turning negative before the range test and the
    // index. The replacement '?' is not tested again, so the font's range has to include it.
    for (unsigned char ch : text) {
        if (ch < font.first || ch > font.last) ch = '?';
        const Glyph& gl = font.sheet.glyphs[ch - font.first];
        // Box edges are inclusive, hence the -1: a cell at x 10 with width 5 spans 10 to 14.
        Image cell = Crop(sheet, Box{gl.x, gl.y, gl.x + gl.width - 1, gl.y + gl.height - 1});
        // Only the colour is replaced. The alpha holds the glyph's coverage and must survive for
        // the blend to give smooth edges.
        for (size_t i = 0; i < cell.rgba.size(); i += 4) {
            cell.rgba[i] = r;
            cell.rgba[i + 1] = g;
            cell.rgba[i + 2] = b;
        }
        // The offset moves only the drawn cell, while the pen advances by the shift alone, so a
        // glyph may reach back under its neighbour.
        BlendOver(canvas, cell, x + gl.offset, y);
        x += gl.shift;
    }
    return x;
}

// Must make the same '?' substitution and add the same shifts as DrawText, or blocks would be
// measured at a different width from the one drawn.
int TextWidth(const FontAsset& font, const std::string& text)
{
    int w = 0;
    for (unsigned char ch : text) {
        if (ch < font.first || ch > font.last) ch = '?';
        w += font.sheet.glyphs[ch - font.first].shift;
    }
    return w;
}

// A light checker board, so that transparent parts of frames show as such.
void Checker(Image& canvas, int x0, int y0, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x0 + x < 0 || y0 + y < 0 || x0 + x >= canvas.width || y0 + y >= canvas.height) continue;
            // Squares of 8 pixels, counted from the block's own corner, so each frame's pattern
            // starts alike. Pixel (9, 3) gives 1 + 0, which is odd, and gets the darker 206.
            const uint8_t v = ((x / 8 + y / 8) % 2) ? 206 : 236;
            uint8_t* p = canvas.At(x0 + x, y0 + y);
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
}

void Rect(Image& canvas, int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Image block(w, h);
    Fill(block, r, g, b, 255);
    Blit(canvas, block, x0, y0);
}

} // namespace

int main(int argc, char** argv)
{
    std::string pngDir = RUNNER_ASSET_DIR "/png";
    std::string fontPath = kDefaultFontPath;
    std::string outPath;
    for (int i = 1; i < argc; ++i) {
        // An option in last place has no value, fails the i + 1 test and falls through to the
        // usage text.
        if (!std::strcmp(argv[i], "-png") && i + 1 < argc) pngDir = argv[++i];
        else if (!std::strcmp(argv[i], "-font") && i + 1 < argc) fontPath = argv[++i];
        else if (!std::strcmp(argv[i], "-o") && i + 1 < argc) outPath = argv[++i];
        else {
            std::fprintf(stderr, "usage: contactsheet [-png DIR] [-font FILE] -o OUT.png\n");
            return 2;
        }
    }
    if (outPath.empty()) {
        std::fprintf(stderr, "usage: contactsheet [-png DIR] [-font FILE] -o OUT.png\n");
        return 2;
    }

    GameAssets assets;
    TexturePage page;
    std::string error;
    // The order matters: packing reads the images that loading fills in, and the || skips it when
    // loading failed. Either step leaves its reason in the same error string.
    if (!LoadGameAssets(pngDir, fontPath, assets, error) || !PackGameAssets(assets, page, error)) {
        std::fprintf(stderr, "contactsheet: %s\n", error.c_str());
        return 1;
    }
    const size_t frameCount = GameFrameCount(assets);
    const FontAsset& labelFont = assets.fonts[1];
    // Page entries follow the order in which PackGameAssets lists the images: all sprite frames,
    // then backgrounds, then fonts. Font 1 therefore sits one past the first font; with 100 frames
    // and 3 backgrounds its entry is 104. The index must match the one used for labelFont.
    const PageEntry& labelSheet = page.entries[frameCount + assets.backgrounds.size() + 1];
    // RenderAt gives every glyph of a font the same height, so the first one speaks for the whole
    // line.
    const int lineHeight = labelFont.sheet.glyphs[0].height;

    // First pass measures, second pass draws.
    Image canvas;
    // Set at the end of the first pass and used to create the canvas in the second. Both passes
    // must run the same layout arithmetic, so only drawing may depend on the pass; a position
    // changed in one pass alone would make the canvas the wrong height.
    int height = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            canvas = Image(kSheetWidth, height);
            Fill(canvas, 250, 247, 240, 255);
        }
        // Sprites flow left to right: each block is its label over its frames.
        int y = kMargin;
        int x = kMargin;
        int rowHeight = 0;
        // Runs through the page entries across sprites, backgrounds and fonts without a reset.
        // Each loop must advance it once per image in both passes, or pictures would appear under
        // the wrong labels.
        size_t entry = 0;
        for (size_t s = 0; s < assets.sprites.size(); ++s) {
            const SpriteAsset& sp = assets.sprites[s];
            char label[160];
            std::snprintf(label, sizeof label, "%zu %s", s, sp.name.c_str());
            const int cell = sp.width + 6;
            // A sprite 142 wide has a cell of 148, and 1216 / 148 gives 8 a row; 20 frames then
            // take (20 + 7) / 8 = 3 rows. The minimum of 1 keeps a sprite wider than the sheet
            // from causing a division by zero in the next lines.
            const int perRow = std::max(1, (kSheetWidth - 2 * kMargin) / cell);
            const int count = static_cast<int>(sp.frames.size());
            const int rows = (count + perRow - 1) / perRow;
            const int blockW = std::max(TextWidth(labelFont, label), std::min(count, perRow) * cell) + 14;
            const int blockH = lineHeight + 2 + rows * (sp.height + 6) + 8;
            // Wraps only when something already stands in the row. A block too wide for any row
            // stays at the left margin instead of leaving an empty row above it.
            if (x > kMargin && x + blockW > kSheetWidth - kMargin) {
                x = kMargin;
                y += rowHeight;
                rowHeight = 0;
            }
            if (pass == 1) DrawText(canvas, labelFont, page.image, labelSheet, x, y, label, 40, 40, 60);
            for (int f = 0; f < count; ++f, ++entry) {
                const int fx = x + (f % perRow) * cell;
                const int fy = y + lineHeight + 2 + (f / perRow) * (sp.height + 6);
                if (pass == 1) {
                    Checker(canvas, fx, fy, sp.width, sp.height);
                    BlendOver(canvas, FrameFromPage(page.image, page.entries[entry]), fx, fy);
                }
            }
            x += blockW;
            rowHeight = std::max(rowHeight, blockH);
        }
        // The last row has no following block to wrap it, so its height is added here.
        y += rowHeight;
        // Backgrounds at half size, side by side.
        x = kMargin;
        const int bgTop = y;
        for (size_t b = 0; b < assets.backgrounds.size(); ++b, ++entry) {
            const BackgroundAsset& bg = assets.backgrounds[b];
            if (pass == 1) {
                DrawText(canvas, labelFont, page.image, labelSheet, x, bgTop, "bg " + bg.name + " (half size)", 40, 40,
                         60);
                Image full = FrameFromPage(page.image, page.entries[entry]);
                Blit(canvas, ScaleArea(full, full.width / 2, full.height / 2), x, bgTop + lineHeight + 2);
            }
            x += bg.image.width / 2 + 20;
        }
        // The 270 is a fixed height for the halved backgrounds, enough for a source 540 pixels
        // tall. It does not follow the images, so taller backgrounds need a larger number here.
        y = bgTop + lineHeight + 2 + 270 + 12;
        // Glyph sheets on a dark ground, with a line of text set in each font.
        x = kMargin;
        const int fontTop = y;
        int fontBottom = y;
        for (size_t f = 0; f < assets.fonts.size(); ++f, ++entry) {
            const FontAsset& font = assets.fonts[f];
            const PageEntry& e = page.entries[entry];
            const int fh = font.sheet.glyphs[0].height;
            if (pass == 1) {
                char label[120];
                std::snprintf(label, sizeof label, "%s, %d pt (%d px)", font.name.c_str(), font.points,
                              font.sheet.pixelSize);
                DrawText(canvas, labelFont, page.image, labelSheet, x, fontTop, label, 40, 40, 60);
                // The glyph images are white with coverage as alpha and would hardly show on the
                // pale canvas, so a dark block goes down first.
                Rect(canvas, x, fontTop + lineHeight + 2, e.fullW, e.fullH, 40, 44, 56);
                BlendOver(canvas, FrameFromPage(page.image, e), x, fontTop + lineHeight + 2);
                Rect(canvas, x, fontTop + lineHeight + 6 + e.fullH, 600, fh + 8, 255, 255, 255);
                // Uses this font's own entry rather than labelSheet; font and entry must belong
                // together, because the glyph cells index into that sheet.
                DrawText(canvas, font, page.image, e, x + 4, fontTop + lineHeight + 10 + e.fullH,
                         "Toll gemacht! Fehlversuche: 7", 0, 0, 0);
            }
            // The 14 is the sample box's top offset of 6 plus its padding of 8, which gives the
            // box's lower edge. The maximum is needed since the sheets may differ in height.
            fontBottom = std::max(fontBottom, fontTop + lineHeight + 14 + e.fullH + fh);
            // A column is the 600 pixel sample box and a gap of 20. Two columns end at 12 + 620 +
            // 600 = 1232, just inside the sheet's 1240.
            x += 620;
        }
        height = fontBottom + kMargin;
    }
    if (!SavePng(outPath, canvas, error)) {
        std::fprintf(stderr, "contactsheet: %s\n", error.c_str());
        return 1;
    }
    std::printf("contactsheet: wrote %s (%d x %d)\n", outPath.c_str(), canvas.width, canvas.height);
    return 0;
}
