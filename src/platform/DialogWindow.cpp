#include "platform/DialogWindow.h"

#include <SDL2/SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

DialogItem* DialogLayout::Find(int id)
{
    for (DialogItem& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

const DialogItem* DialogLayout::Find(int id) const
{
    for (const DialogItem& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

namespace {

constexpr int kPixelSize = 13;
constexpr uint32_t kFace = 0xFFF0F0F0u;
constexpr uint32_t kInk = 0xFF000000u;
constexpr uint32_t kEditBack = 0xFFFFFFFFu;
constexpr uint32_t kBorder = 0xFF7A7A7Au;
constexpr uint32_t kButtonBack = 0xFFE1E1E1u;
constexpr uint32_t kDefaultBorder = 0xFF0078D7u;

struct Font {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    bool tried = false;
    int baseX = 7;
    int baseY = 15;
};
Font g_Font;

Font& TheFont()
{
    if (g_Font.tried) return g_Font;
    g_Font.tried = true;
    if (FT_Init_FreeType(&g_Font.lib) != 0) return g_Font;
    if (FT_New_Face(g_Font.lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &g_Font.face) != 0) {
        g_Font.face = nullptr;
        return g_Font;
    }
    FT_Set_Pixel_Sizes(g_Font.face, 0, kPixelSize);
    // The average width of the Latin letters, as dialog units are based on it.
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    int total = 0;
    for (const char* c = letters; *c; ++c)
        if (FT_Load_Char(g_Font.face, FT_ULong(*c), FT_LOAD_DEFAULT) == 0) total += int(g_Font.face->glyph->advance.x >> 6);
    g_Font.baseX = std::max(1, (total + 26) / 52);
    g_Font.baseY = std::max(1, int((g_Font.face->size->metrics.height + 63) >> 6));
    return g_Font;
}

// Code points of a UTF-8 text (a malformed byte stands for itself).
std::u32string Decode(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > s.size()) {
            out += char32_t(c);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out += cp;
        i += size_t(len);
    }
    return out;
}

int WidthPixels(const std::u32string& text)
{
    Font& f = TheFont();
    if (!f.face) return int(text.size()) * f.baseX;
    int w = 0;
    for (char32_t c : text)
        if (FT_Load_Char(f.face, FT_ULong(c), FT_LOAD_DEFAULT) == 0) w += int(f.face->glyph->advance.x >> 6);
    return w;
}

struct Canvas {
    std::vector<uint32_t>& px;
    int w, h;
    void Fill(int x, int y, int rw, int rh, uint32_t c)
    {
        for (int j = std::max(0, y); j < std::min(h, y + rh); ++j)
            for (int i = std::max(0, x); i < std::min(w, x + rw); ++i) px[size_t(j) * size_t(w) + size_t(i)] = c;
    }
    void Frame(int x, int y, int rw, int rh, uint32_t c)
    {
        Fill(x, y, rw, 1, c);
        Fill(x, y + rh - 1, rw, 1, c);
        Fill(x, y, 1, rh, c);
        Fill(x + rw - 1, y, 1, rh, c);
    }
    void Blend(int x, int y, uint8_t a)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || a == 0) return;
        uint32_t& d = px[size_t(y) * size_t(w) + size_t(x)];
        auto mix = [&](int shift) {
            const uint32_t back = (d >> shift) & 0xFF;
            const uint32_t ink = (kInk >> shift) & 0xFF;
            return ((ink * a + back * (255 - a) + 127) / 255) << shift;
        };
        d = 0xFF000000u | mix(16) | mix(8) | mix(0);
    }
    // One line of text with its top at y, clipped to the box.
    void Text(int x, int y, const std::u32string& text, int clipX, int clipY, int clipW, int clipH)
    {
        Font& f = TheFont();
        if (!f.face) return;
        const int ascent = int((f.face->size->metrics.ascender + 63) >> 6);
        int pen = x;
        for (char32_t c : text) {
            if (FT_Load_Char(f.face, FT_ULong(c), FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = f.face->glyph;
            for (int r = 0; r < int(g->bitmap.rows); ++r)
                for (int col = 0; col < int(g->bitmap.width); ++col) {
                    const int px_ = pen + g->bitmap_left + col, py = y + ascent - g->bitmap_top + r;
                    if (px_ < clipX || py < clipY || px_ >= clipX + clipW || py >= clipY + clipH) continue;
                    Blend(px_, py, g->bitmap.buffer[r * g->bitmap.pitch + col]);
                }
            pen += int(g->advance.x >> 6);
        }
    }
};

// A text broken into lines that fit width pixels: at carriage returns and
// line feeds, then between words (a word wider than the line is cut).
std::vector<std::u32string> Wrap(const std::u32string& text, int width)
{
    std::vector<std::u32string> lines;
    std::u32string line;
    std::u32string piece;
    auto flushWord = [&](const std::u32string& word) {
        std::u32string tryLine = line + word;
        if (WidthPixels(tryLine) <= width || line.empty()) {
            line = tryLine;
        } else {
            lines.push_back(line);
            line = word;
        }
    };
    std::u32string word;
    for (char32_t c : text) {
        if (c == U'\r' || c == U'\n') {
            flushWord(word);
            word.clear();
            lines.push_back(line);
            line.clear();
            continue;
        }
        word += c;
        if (c == U' ') {
            flushWord(word);
            word.clear();
        }
    }
    flushWord(word);
    lines.push_back(line);
    return lines;
}

} // namespace

bool DialogFont_Ready()
{
    return TheFont().face != nullptr;
}

int DialogFont_BaseX()
{
    return TheFont().baseX;
}

int DialogFont_BaseY()
{
    return TheFont().baseY;
}

int DialogFont_WidthUnits(const std::string& utf8)
{
    return WidthPixels(Decode(utf8)) * 4 / DialogFont_BaseX();
}

int DialogFont_LineUnits()
{
    // A line is the font's height, which is eight units down by definition.
    return 8;
}

bool DialogWindow_Render(const DialogLayout& layout, int focus, std::vector<uint32_t>& pixels, int& width,
                         int& height)
{
    const int bx = DialogFont_BaseX(), by = DialogFont_BaseY();
    auto X = [&](int u) { return u * bx / 4; };
    auto Y = [&](int u) { return u * by / 8; };
    width = std::max(1, X(layout.width));
    height = std::max(1, Y(layout.height));
    pixels.assign(size_t(width) * size_t(height), kFace);
    Canvas c{pixels, width, height};
    for (const DialogItem& item : layout.items) {
        const int x = X(item.x), y = Y(item.y), w = X(item.w), h = Y(item.h);
        switch (item.kind) {
        case DialogItem::kText:
        case DialogItem::kCentredText: {
            int row = y;
            for (const std::u32string& line : Wrap(Decode(item.text), w)) {
                const int lx = item.kind == DialogItem::kCentredText ? x + (w - WidthPixels(line)) / 2 : x;
                c.Text(lx, row, line, x, y, w, h);
                row += by;
            }
            break;
        }
        case DialogItem::kEdit:
        case DialogItem::kPassword: {
            c.Fill(x, y, w, h, kEditBack);
            c.Frame(x, y, w, h, item.id == focus ? kDefaultBorder : kBorder);
            std::u32string shown = Decode(item.text);
            if (item.kind == DialogItem::kPassword) shown.assign(shown.size(), U'*');
            // Scrolled so that the end (where the caret is) stays in view.
            while (!shown.empty() && WidthPixels(shown) > w - 6) shown.erase(0, 1);
            c.Text(x + 3, y + (h - by) / 2, shown, x + 1, y + 1, w - 2, h - 2);
            if (item.id == focus) c.Fill(x + 3 + WidthPixels(shown), y + 3, 1, h - 6, kInk);
            break;
        }
        case DialogItem::kButton: {
            c.Fill(x, y, w, h, kButtonBack);
            c.Frame(x, y, w, h, item.isDefault ? kDefaultBorder : kBorder);
            const std::u32string label = Decode(item.text);
            c.Text(x + (w - WidthPixels(label)) / 2, y + (h - by) / 2, label, x, y, w, h);
            break;
        }
        }
    }
    return true;
}

namespace {

size_t Units(const std::string& s)
{
    size_t n = 0;
    for (char32_t c : Decode(s)) n += c > 0xFFFF ? 2 : 1;
    return n;
}

void DropLastCharacter(std::string& s)
{
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

} // namespace

int DialogWindow_RunModal(DialogLayout& layout, int defaultId, int cancelId, size_t fieldUnitLimit)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) return -1;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    std::vector<int> edits;
    for (const DialogItem& item : layout.items)
        if (item.kind == DialogItem::kEdit || item.kind == DialogItem::kPassword) edits.push_back(item.id);
    size_t focusAt = 0;
    int focus = edits.empty() ? 0 : edits[0];
    DialogWindow_Render(layout, focus, pixels, w, h);
    SDL_Window* window = SDL_CreateWindow(layout.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!window) return -1;
    SDL_StartTextInput();
    int answer = -2;
    while (answer == -2) {
        DialogWindow_Render(layout, focus, pixels, w, h);
        if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
            SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
            if (src) {
                SDL_BlitSurface(src, nullptr, surface, nullptr);
                SDL_FreeSurface(src);
            }
            SDL_UpdateWindowSurface(window);
        }
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) answer = cancelId;
        if (e.type == SDL_QUIT) answer = cancelId;
        DialogItem* field = focus ? layout.Find(focus) : nullptr;
        if (e.type == SDL_TEXTINPUT && field) {
            const std::string more = e.text.text;
            if (Units(field->text) + Units(more) <= fieldUnitLimit) field->text += more;
        } else if (e.type == SDL_KEYDOWN) {
            switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER: answer = defaultId; break;
            case SDLK_ESCAPE: answer = cancelId; break;
            case SDLK_TAB:
                if (!edits.empty()) focus = edits[focusAt = (focusAt + 1) % edits.size()];
                break;
            case SDLK_BACKSPACE:
                if (field) DropLastCharacter(field->text);
                break;
            default: break;
            }
        } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.windowID == SDL_GetWindowID(window)) {
            const int bx = DialogFont_BaseX(), by = DialogFont_BaseY();
            for (const DialogItem& item : layout.items) {
                const int x = item.x * bx / 4, y = item.y * by / 8, iw = item.w * bx / 4, ih = item.h * by / 8;
                if (e.button.x < x || e.button.y < y || e.button.x >= x + iw || e.button.y >= y + ih) continue;
                if (item.kind == DialogItem::kButton) answer = item.id;
                else if (item.kind != DialogItem::kText && item.kind != DialogItem::kCentredText) focus = item.id;
            }
        }
    }
    SDL_StopTextInput();
    SDL_DestroyWindow(window);
    return answer == -2 ? cancelId : answer;
}
