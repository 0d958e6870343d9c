#include "graphics/GR_Text.h"

#include "core/Utf8.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Primitives.h"

#include <algorithm>

int g_TextFont = -1;
int g_TextHAlign = 0;
int g_TextVAlign = 0;

void GR_Text_SetFont(int id)
{
    g_TextFont = Font_Exists(id) ? id : -1;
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
