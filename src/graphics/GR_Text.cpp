#include "graphics/GR_Text.h"

#include "core/Profile.h"
#include "core/Utf8.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"

#include <algorithm>
#include <cmath>

int g_TextFont = -1;
int g_TextHAlign = 0;
int g_TextVAlign = 0;

namespace {

// The built-in default font and the texture it draws from. The texture is
// made from built-in image 15 once a device can make it; the pointer tells a
// texture id that was freed with the texture table (and perhaps reused) from
// the one made here.
CFontTQ*  s_defaultFont = nullptr;
int       s_defaultTexture = -1;
CTexture* s_defaultTextureObject = nullptr;

bool DefaultTextureValid()
{
    return s_defaultTexture >= 0 && GR_Texture_Get(s_defaultTexture) == s_defaultTextureObject;
}

} // namespace

CFontTQ* GR_Text_CreateDefaultFont()
{
    const bool fresh = s_defaultFont == nullptr;
    if (fresh) s_defaultFont = new CFontTQ;
    if (!fresh && (DefaultTextureValid() || !g_pD3DDevice)) return s_defaultFont;
    if (!DefaultTextureValid()) {
        s_defaultTexture = -1;
        s_defaultTextureObject = nullptr;
        if (g_pD3DDevice)
            if (CTexture* t = GR_Texture_CreateBuiltin(kBuiltinFontImage)) {
                s_defaultTexture = GR_Texture_Wrap(t, kBuiltinFontWidth, kBuiltinFontHeight);
                s_defaultTextureObject = s_defaultTexture >= 0 ? t : nullptr;
            }
    }
    s_defaultFont->CreateDefault(GR_BuiltinFontRects(), kBuiltinFontFirst, kBuiltinFontLast, s_defaultTexture);
    return s_defaultFont;
}

CFontTQ* GR_Text_CurrentFont()
{
    if (CFontTQ* f = Font_Get(g_TextFont)) return f;
    return GR_Text_CreateDefaultFont();
}

void GR_Text_SetFont(int id)
{
    if (Font_Exists(id)) {
        g_TextFont = id;
        return;
    }
    GR_Text_CreateDefaultFont();
    g_TextFont = -1;
}

void GR_Text_SetHAlign(int align)
{
    g_TextHAlign = align == 1 || align == 2 ? align : 0;
}

void GR_Text_SetVAlign(int align)
{
    g_TextVAlign = align == 1 || align == 2 ? align : 0;
}

void GR_Text_Reset()
{
    g_TextFont = -1;
    g_TextHAlign = g_TextVAlign = 0;
    g_DrawColour = 0xFF000000u;
    g_DrawAlphaByte = 255;
}

void GR_Text_Shutdown()
{
    delete s_defaultFont;
    s_defaultFont = nullptr;
    if (DefaultTextureValid()) GR_Texture_Free(s_defaultTexture);
    s_defaultTexture = -1;
    s_defaultTextureObject = nullptr;
    GR_Text_Reset();
}

namespace {

constexpr int kNoWrap = 10000000;

// Wraps one paragraph (no line breaks in it) at the width.
void WrapParagraph(const std::u16string& p, int w, const CFontTQ* font, std::vector<std::u16string>& lines)
{
    const size_t len = p.size();
    size_t s = 0;
    while (s < len) {
        size_t i = s;
        while (i < len && p[i] == u' ') ++i;          // leading spaces are not measured
        const size_t firstWord = i;
        int width = 0;
        while (i < len && width < w) width += font->GetCharShift(p[i++]);
        if (width > w) --i;
        if (i >= len) {
            lines.emplace_back(p, s, len - s);
            return;
        }
        if (i <= firstWord) {
            // Not one character fits: it takes a line of its own (with the
            // spaces before it), and a space after it is the break.
            i = firstWord + 1;
            lines.emplace_back(p, s, i - s);
            s = i < len && p[i] == u' ' ? i + 1 : i;
            continue;
        }
        size_t brk = i;
        bool consumed = p[i] == u' ';
        if (!consumed) {
            const size_t space = p.rfind(u' ', i - 1);
            if (space != std::u16string::npos && space > s) {
                brk = space;
                consumed = true;
            }
        }
        size_t e = brk;
        while (e > s && p[e - 1] == u' ') --e;
        if (e > s) lines.emplace_back(p, s, e - s);
        s = consumed ? brk + 1 : brk;                  // a word cut without a space goes on at the cut
    }
}

} // namespace

void GR_Text_SplitLines(char* text, int wrapWidth, const CFontTQ* font, std::vector<std::u16string>& lines)
{
    lines.clear();
    if (!text || !font) return;
    const int w = wrapWidth < 0 ? kNoWrap : wrapWidth;
    Text_HashToNewline(text);
    const std::u16string all = UTF8_ToUTF16(text);
    // Paragraphs end at CR or LF; CR LF and LF CR are one break; a break at
    // the very end adds no empty line.
    std::vector<std::u16string> paragraphs;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const char16_t c = all[i];
        if (c != u'\r' && c != u'\n') continue;
        paragraphs.emplace_back(all, start, i - start);
        if (i + 1 < all.size() && (all[i + 1] == u'\r' || all[i + 1] == u'\n') && all[i + 1] != c) ++i;
        start = i + 1;
    }
    if (start < all.size()) paragraphs.emplace_back(all, start, all.size() - start);
    for (const std::u16string& p : paragraphs) {
        if (wrapWidth < 0 || p.empty()) lines.push_back(p);
        else WrapParagraph(p, w, font, lines);
    }
}

int GR_Text_StringWidth(const CFontTQ* font, const char* text, int wrapWidth)
{
    if (!text || !font) return 0;
    std::string copy = text;
    std::vector<std::u16string> lines;
    GR_Text_SplitLines(copy.data(), wrapWidth, font, lines);
    int widest = 0;
    for (const std::u16string& line : lines) widest = std::max(widest, font->GetTextWidth(line));
    return widest;
}

int GR_Text_StringHeight(const CFontTQ* font, const char* text, int separation, int wrapWidth)
{
    if (!text || !font) return 0;
    std::string copy = text;
    std::vector<std::u16string> lines;
    GR_Text_SplitLines(copy.data(), wrapWidth, font, lines);
    if (lines.empty()) return 0;
    const int sep = separation < 0 ? font->GetLineHeight() : separation;
    return font->GetLineHeight() + sep * int(lines.size() - 1);
}

namespace {

// The text split into lines in the font, from a private copy (splitting
// rewrites the text in place).
std::vector<std::u16string> Lines(const CFontTQ* font, const char* text, int wrapWidth)
{
    std::vector<std::u16string> lines;
    if (!text) return lines;
    std::string copy = text;
    GR_Text_SplitLines(copy.data(), wrapWidth, font, lines);
    return lines;
}

// Where a line of that width starts relative to the pen, by the alignment.
int AlignOffset(int width)
{
    return g_TextHAlign == 1 ? -(width / 2) : g_TextHAlign == 2 ? -width : 0;
}

// The plain and colour forms: lines one separation apart, moved up by the
// vertical alignment in whole pixels.
template <class DrawLine>
void DrawLines(float x, float y, const char* text, int separation, int wrapWidth, DrawLine draw)
{
    CFontTQ* font = GR_Text_CurrentFont();
    const std::vector<std::u16string> lines = Lines(font, text, wrapWidth);
    const int sep = separation < 0 ? font->GetLineHeight() : separation;
    const int n = int(lines.size());
    if (g_TextVAlign == 1) y -= float(sep * n / 2);
    else if (g_TextVAlign == 2) y -= float(sep * n);
    for (const std::u16string& line : lines) {
        if (!line.empty()) draw(font, x + float(g_TextHAlign ? AlignOffset(font->GetTextWidth(line)) : 0), y, line);
        y += float(sep);
    }
}

// The transformed forms: the step between lines follows the angle, and the
// alignments move along the rotated axes in floating point.
template <class DrawLine>
void DrawLinesTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                          float yscale, float angle, DrawLine draw)
{
    CFontTQ* font = GR_Text_CurrentFont();
    const std::vector<std::u16string> lines = Lines(font, text, wrapWidth);
    const int sep = separation < 0 ? font->GetLineHeight() : separation;
    const float a = angle * 3.1415927f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float stepX = s * yscale * float(sep), stepY = c * yscale * float(sep);
    const float n = float(lines.size());
    if (g_TextVAlign == 1) {
        x -= stepX * n / 2;
        y -= stepY * n / 2;
    } else if (g_TextVAlign == 2) {
        x -= stepX * n;
        y -= stepY * n;
    }
    for (const std::u16string& line : lines) {
        if (!line.empty()) {
            const float w = g_TextHAlign ? float(font->GetTextWidth(line)) : 0.0f;
            const float f = g_TextHAlign == 1 ? -w * xscale / 2 : g_TextHAlign == 2 ? -w * xscale : 0.0f;
            draw(font, x + f * c, y - f * s, line);
        }
        x += stepX;
        y += stepY;
    }
}

} // namespace

void GR_Text_Draw(float x, float y, const char* text, int separation, int wrapWidth)
{
    ProfileMarkerScope marker(0x00ffff00u, "Text");
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = float(GR_Draw_GetAlpha());
    DrawLines(x, y, text, separation, wrapWidth, [&](CFontTQ* font, float lx, float ly, const std::u16string& line) {
        font->DrawSimple(lx, ly, line, colour, alpha);
    });
}

void GR_Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, int c1, int c2, int c3,
                        int c4, float alpha)
{
    ProfileMarkerScope marker(0x00ffff00u, "Text");
    DrawLines(x, y, text, separation, wrapWidth, [&](CFontTQ* font, float lx, float ly, const std::u16string& line) {
        font->DrawColour(lx, ly, line, uint32_t(c1), uint32_t(c2), uint32_t(c3), uint32_t(c4), alpha);
    });
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                             float yscale, float angle)
{
    ProfileMarkerScope marker(0x00ffff00u, "Text");
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = float(GR_Draw_GetAlpha());
    DrawLinesTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle,
                         [&](CFontTQ* font, float lx, float ly, const std::u16string& line) {
                             font->DrawTransformed(lx, ly, line, xscale, yscale, angle, colour, alpha);
                         });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                   float yscale, float angle, int c1, int c2, int c3, int c4, float alpha)
{
    ProfileMarkerScope marker(0x00ffff00u, "Text");
    DrawLinesTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle,
                         [&](CFontTQ* font, float lx, float ly, const std::u16string& line) {
                             font->DrawTransformedColour(lx, ly, line, xscale, yscale, angle, uint32_t(c1),
                                                         uint32_t(c2), uint32_t(c3), uint32_t(c4), alpha);
                         });
}
