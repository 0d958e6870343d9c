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
#include <cstdint>
#include <string_view>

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

// Wraps one paragraph (no line breaks in it) at the width; line(view) for
// each line, a view into the paragraph. Each character is measured at most
// twice and a break is looked for only inside the line being made, so the
// work is linear in the paragraph's length.
template <class Line>
void WrapParagraph(std::u16string_view p, int w, const CFontTQ* font, Line& line)
{
    const size_t len = p.size();
    size_t s = 0;
    while (s < len) {
        size_t i = s;
        while (i < len && p[i] == u' ') ++i;          // leading spaces are not measured
        const size_t firstWord = i;
        int64_t width = 0;
        while (i < len && width < w) width += font->GetCharShift(p[i++]);
        if (width > w) --i;
        if (i >= len) {
            line(p.substr(s));
            return;
        }
        if (i <= firstWord) {
            // Not one character fits: it takes a line of its own (with the
            // spaces before it), and a space after it is the break.
            i = firstWord + 1;
            line(p.substr(s, i - s));
            s = i < len && p[i] == u' ' ? i + 1 : i;
            continue;
        }
        size_t brk = i;
        bool consumed = p[i] == u' ';
        if (!consumed) {
            const size_t space = p.substr(s, i - s).rfind(u' ');
            if (space != std::u16string_view::npos && space > 0) {
                brk = s + space;
                consumed = true;
            }
        }
        size_t e = brk;
        while (e > s && p[e - 1] == u' ') --e;
        if (e > s) line(p.substr(s, e - s));
        s = consumed ? brk + 1 : brk;                  // a word cut without a space goes on at the cut
    }
}

// The lines of a UTF-16 text, one call of line(view) each, in order; the
// views point into the text. Paragraphs end at CR or LF; CR LF and LF CR are
// one break; a break at the very end adds no empty line. No line is kept, so
// the memory the split takes does not grow with the number of lines.
template <class Line>
void ForEachLine(std::u16string_view all, int wrapWidth, const CFontTQ* font, Line line)
{
    auto paragraph = [&](std::u16string_view p) {
        if (wrapWidth < 0 || p.empty()) line(p);
        else WrapParagraph(p, wrapWidth, font, line);
    };
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const char16_t c = all[i];
        if (c != u'\r' && c != u'\n') continue;
        paragraph(all.substr(start, i - start));
        if (i + 1 < all.size() && (all[i + 1] == u'\r' || all[i + 1] == u'\n') && all[i + 1] != c) ++i;
        start = i + 1;
    }
    if (start < all.size()) paragraph(all.substr(start));
}

// The number of lines a text splits into (heights, the vertical alignments).
int64_t LineCount(std::u16string_view all, int wrapWidth, const CFontTQ* font)
{
    int64_t n = 0;
    ForEachLine(all, wrapWidth, font, [&](std::u16string_view) { ++n; });
    return n;
}

// A text as the splitter reads it: a private copy of the UTF-8 text with "#"
// made a line break ("\#" a "#"), in UTF-16; empty for a null text.
std::u16string SplitterText(const char* text)
{
    if (!text) return std::u16string();
    std::string copy = text;
    Text_HashToNewline(copy.data());
    return UTF8_ToUTF16(copy.c_str());
}

} // namespace

void GR_Text_SplitLines(char* text, int wrapWidth, const CFontTQ* font, std::vector<std::u16string>& lines)
{
    lines.clear();
    if (!text || !font) return;
    Text_HashToNewline(text);
    const std::u16string all = UTF8_ToUTF16(text);
    ForEachLine(all, wrapWidth, font, [&](std::u16string_view line) { lines.emplace_back(line); });
}

int GR_Text_StringWidth(const CFontTQ* font, const char* text, int wrapWidth)
{
    if (!text || !font) return 0;
    const std::u16string all = SplitterText(text);
    int widest = 0;
    ForEachLine(all, wrapWidth, font,
                [&](std::u16string_view line) { widest = std::max(widest, font->GetTextWidth(line)); });
    return widest;
}

int64_t GR_Text_StringHeight(const CFontTQ* font, const char* text, int separation, int wrapWidth)
{
    if (!text || !font) return 0;
    const int64_t lines = LineCount(SplitterText(text), wrapWidth, font);
    if (lines == 0) return 0;
    const int64_t sep = separation < 0 ? font->GetLineHeight() : separation;
    return font->GetLineHeight() + sep * (lines - 1);
}

namespace {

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
    if (!text || !font) return;
    const std::u16string all = SplitterText(text);
    const int64_t sep = separation < 0 ? font->GetLineHeight() : separation;
    if (g_TextVAlign == 1) y -= float(sep * LineCount(all, wrapWidth, font) / 2);
    else if (g_TextVAlign == 2) y -= float(sep * LineCount(all, wrapWidth, font));
    ForEachLine(all, wrapWidth, font, [&](std::u16string_view line) {
        if (!line.empty()) draw(font, x + float(g_TextHAlign ? AlignOffset(font->GetTextWidth(line)) : 0), y, line);
        y += float(sep);
    });
}

// The transformed forms: the step between lines follows the angle, and the
// alignments move along the rotated axes in floating point.
template <class DrawLine>
void DrawLinesTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                          float yscale, float angle, DrawLine draw)
{
    CFontTQ* font = GR_Text_CurrentFont();
    if (!text || !font) return;
    const std::u16string all = SplitterText(text);
    const int sep = separation < 0 ? font->GetLineHeight() : separation;
    const float a = angle * 3.1415927f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float stepX = s * yscale * float(sep), stepY = c * yscale * float(sep);
    if (g_TextVAlign == 1 || g_TextVAlign == 2) {
        const float n = float(LineCount(all, wrapWidth, font));
        if (g_TextVAlign == 1) {
            x -= stepX * n / 2;
            y -= stepY * n / 2;
        } else {
            x -= stepX * n;
            y -= stepY * n;
        }
    }
    ForEachLine(all, wrapWidth, font, [&](std::u16string_view line) {
        if (!line.empty()) {
            const float w = g_TextHAlign ? float(font->GetTextWidth(line)) : 0.0f;
            const float f = g_TextHAlign == 1 ? -w * xscale / 2 : g_TextHAlign == 2 ? -w * xscale : 0.0f;
            draw(font, x + f * c, y - f * s, line);
        }
        x += stepX;
        y += stepY;
    });
}

} // namespace

void GR_Text_Draw(float x, float y, const char* text, int separation, int wrapWidth)
{
    ProfileMarkerScope marker(0x00ffff00u, "Text");
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = float(GR_Draw_GetAlpha());
    DrawLines(x, y, text, separation, wrapWidth, [&](CFontTQ* font, float lx, float ly, std::u16string_view line) {
        font->DrawSimple(lx, ly, line, colour, alpha);
    });
}

void GR_Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, int c1, int c2, int c3,
                        int c4, float alpha)
{
    ProfileMarkerScope marker(0x00ffff00u, "Text");
    DrawLines(x, y, text, separation, wrapWidth, [&](CFontTQ* font, float lx, float ly, std::u16string_view line) {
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
                         [&](CFontTQ* font, float lx, float ly, std::u16string_view line) {
                             font->DrawTransformed(lx, ly, line, xscale, yscale, angle, colour, alpha);
                         });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                   float yscale, float angle, int c1, int c2, int c3, int c4, float alpha)
{
    ProfileMarkerScope marker(0x00ffff00u, "Text");
    DrawLinesTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle,
                         [&](CFontTQ* font, float lx, float ly, std::u16string_view line) {
                             font->DrawTransformedColour(lx, ly, line, xscale, yscale, angle, uint32_t(c1),
                                                         uint32_t(c2), uint32_t(c3), uint32_t(c4), alpha);
                         });
}
