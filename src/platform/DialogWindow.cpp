/*
 * Draws small dialogs in software and runs them in SDL windows, either modally in an event loop of
 * its own or as a single modeless dialog fed with the caller's events. DialogWindow_Render turns a
 * layout in dialog units into ARGB pixels, using FreeType glyphs; DialogSession puts those pixels
 * into its window and writes typed text back into the layout. Both kinds of dialog share that
 * session, which answers an event with a button id or kNoAnswer. The font and the modeless dialog
 * are file-wide state without locking, so calls belong on the one thread that handles SDL events.
 */
#include "platform/DialogWindow.h"

#include <SDL2/SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>

// With duplicate ids the first item in layout order is found. The pointer leads into items, so it
// must not be kept across changes to that list.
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

// Until a face is loaded, baseX and baseY hold a fallback cell of 7 by 15 pixels, so layouts still
// get a size without a font; text is then measured but not drawn.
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
    // Set before anything can fail, so a missing font file costs one attempt and not one per
    // measured text.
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
    // Adding 26, half of the 52 letters, rounds the average to the nearest pixel: a total of 400
    // gives 426 / 52 = 8, where plain division gives 7. The lower bound of 1 matters because
    // DialogFont_WidthUnits divides by baseX.
    g_Font.baseX = std::max(1, (total + 26) / 52);
    // FreeType gives the height in 1/64 pixel; adding 63 before the shift rounds up, so 15 1/64
    // becomes 16.
    g_Font.baseY = std::max(1, int((g_Font.face->size->metrics.height + 63) >> 6));
    return g_Font;
}

// Code points of a UTF-8 text (a malformed byte stands for itself).
std::u32string Decode(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the first byte give the sequence length; 0 marks a byte that can't
        // start one. The bounds check after it keeps the loop below from reading past the end when
        // the text stops inside a sequence.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > s.size()) {
            out += char32_t(c);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For C3 A9 that leaves 3, and (3 << 6) | 0x29 = 0xE9.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out += cp;
        i += size_t(len);
    }
    return out;
}

// Adds up the same whole-pixel advances by which Canvas::Text moves its pen, so centred text and
// the caret line up with what is drawn. A glyph that fails to load adds nothing in either place.
int WidthPixels(const std::u32string& text)
{
    Font& f = TheFont();
    if (!f.face) return int(text.size()) * f.baseX;
    int w = 0;
    for (char32_t c : text)
        if (FT_Load_Char(f.face, FT_ULong(c), FT_LOAD_DEFAULT) == 0) w += int(f.face->glyph->advance.x >> 6);
    return w;
}

// A view of a pixel buffer owned by the caller, stored row by row without padding; px must hold w
// × h entries. Fill and Blend clip to it, so boxes may lie partly or wholly outside.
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
            // Mixes by coverage, with 127 added to round: ink 0 over 240 at a = 128 gives (240 ×
            // 127 + 127) / 255 = 120. At a = 255 the result is exactly the ink.
            return ((ink * a + back * (255 - a) + 127) / 255) << shift;
        };
        d = 0xFF000000u | mix(16) | mix(8) | mix(0);
    }
    // One line of text with its top at y, clipped to the box.
    void Text(int x, int y, const std::u32string& text, int clipX, int clipY, int clipW, int clipH)
    {
        Font& f = TheFont();
        if (!f.face) return;
        // The caller gives the top of the line, but FreeType places glyphs from the baseline. This
        // is the distance between them; bitmap_top counts upwards from the baseline and is
        // therefore subtracted below.
        const int ascent = int((f.face->size->metrics.ascender + 63) >> 6);
        int pen = x;
        for (char32_t c : text) {
            if (FT_Load_Char(f.face, FT_ULong(c), FT_LOAD_RENDER) != 0) continue;
            // The slot belongs to the face and the next load overwrites it, so a glyph is blended
            // completely before the loop goes on.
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
    // Appends a word to the current line, or ends that line and starts the next with the word. An
    // empty line takes a word of whatever width, so an overlong one leaves no blank line before
    // it; the clip box of Canvas::Text cuts it off.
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
        // A space stays with the word before it and counts towards the width. At 7 pixels a
        // character and a width of 50, "open the door" becomes "open " (35), "the " (28) and
        // "door", since "open the " would need 63 and "the door" 56.
        if (c == U' ') {
            flushWord(word);
            word.clear();
        }
    }
    // The last word has no space after it to flush it. The line is then pushed even when empty, so
    // the result has at least one line.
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

// The way back from the pixel conversion in DialogWindow_Render: with baseX 7, 35 pixels give 140
// / 7 = 20 units, and 20 × 7 / 4 is 35 again. Fractions are dropped in both directions.
int DialogFont_WidthUnits(const std::string& utf8)
{
    return WidthPixels(Decode(utf8)) * 4 / DialogFont_BaseX();
}

int DialogFont_LineUnits()
{
    // A line is the font's height, which is eight units down by definition.
    return 8;
}

// Needs no window, which lets DialogSession::Open learn the window size from it first. The
// previous contents of pixels, width and height are replaced, and later items paint over earlier
// ones.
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
            // One star per code point, not per byte. Only the decoded copy changes; the layout
            // keeps the real text.
            if (item.kind == DialogItem::kPassword) shown.assign(shown.size(), U'*');
            // Scrolled so that the end (where the caret is) stays in view.
            while (!shown.empty() && WidthPixels(shown) > w - 6) shown.erase(0, 1);
            // The text starts 3 pixels in, and the 6 taken off the width above leave the same
            // margin on the right, where the caret fits. Clipping one pixel inside the box keeps
            // glyphs off the frame.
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

// Length in UTF-16 code units, the measure of the field limit: a code point above 0xFFFF needs a
// surrogate pair and counts as two.
size_t Units(const std::string& s)
{
    size_t n = 0;
    for (char32_t c : Decode(s)) n += c > 0xFFFF ? 2 : 1;
    return n;
}

// Removes bytes up to and including the first that is not a continuation byte (10xxxxxx), so a
// character goes as a whole: for C3 A9 it drops A9, goes on, drops C3 and stops.
void DropLastCharacter(std::string& s)
{
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

} // namespace

namespace {

// An open dialog window: its layout, the edit field with the caret, and the
// buttons that Enter and Escape press. Handle takes one event and gives the
// id of the button it pressed, or kNoAnswer.
constexpr int kNoAnswer = -2;

// The layout is held by reference and must outlive the session; typed text goes straight into its
// items. Button, default and cancel ids must not be -2, which reads as no answer, and -1 could not
// be told from DialogWindow_RunModal failing to open.
class DialogSession {
public:
    DialogSession(DialogLayout& layout, int defaultId, int cancelId, size_t fieldUnitLimit)
        : m_layout(layout), m_defaultId(defaultId), m_cancelId(cancelId), m_limit(fieldUnitLimit)
    {
        for (const DialogItem& item : layout.items)
            if (item.kind == DialogItem::kEdit || item.kind == DialogItem::kPassword) m_edits.push_back(item.id);
        // Focus 0 means no field, so an edit field needs a non-zero id to receive typing.
        m_focus = m_edits.empty() ? 0 : m_edits[0];
    }
    ~DialogSession() { Close(); }
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    // False when there is no display to open a window on.
    bool Open()
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        const char* driver = SDL_GetCurrentVideoDriver();
        // These drivers show nothing, so a modal dialog would wait for an answer that no user
        // could give.
        if (!driver || SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) return false;
        DialogWindow_Render(m_layout, m_focus, m_pixels, m_width, m_height);
        m_window = SDL_CreateWindow(m_layout.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m_width,
                                    m_height, SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
        if (!m_window) return false;
        m_windowId = SDL_GetWindowID(m_window);
        // The game's own text input (keyboard_string) is left as it was found.
        m_textInputWasActive = SDL_IsTextInputActive() == SDL_TRUE;
        SDL_StartTextInput();
        Draw();
        return true;
    }
    void Close()
    {
        // Makes repeated calls harmless: the destructor calls this again after an explicit close,
        // and also when Open never made a window.
        if (!m_window) return;
        if (!m_textInputWasActive) SDL_StopTextInput();
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        m_windowId = 0;
    }
    uint32_t WindowId() const { return m_windowId; }
    DialogLayout& Layout() { return m_layout; }

    void Draw()
    {
        if (!m_window) return;
        DialogWindow_Render(m_layout, m_focus, m_pixels, m_width, m_height);
        // Fetched anew for each draw, because SDL invalidates a window's surface when the window
        // is resized.
        if (SDL_Surface* surface = SDL_GetWindowSurface(m_window)) {
            // This surface borrows m_pixels without copying, so the vector must stay unchanged
            // until the surface is freed; freeing it leaves the vector's memory alone. The blit
            // converts to the window's own format.
            SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(m_pixels.data(), m_width, m_height, 32, m_width * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
            if (src) {
                SDL_BlitSurface(src, nullptr, surface, nullptr);
                SDL_FreeSurface(src);
            }
            SDL_UpdateWindowSurface(m_window);
        }
    }

    int Handle(const SDL_Event& e)
    {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return m_cancelId;
        if (e.type == SDL_QUIT) return m_cancelId;
        DialogItem* field = m_focus ? m_layout.Find(m_focus) : nullptr;
        if (e.type == SDL_TEXTINPUT && field) {
            const std::string more = e.text.text;
            // A piece that would pass the limit is refused whole, not shortened: with a limit of
            // 10 and 9 units present, a two-unit character is dropped. Only typing is checked, not
            // the text the layout came with.
            if (Units(field->text) + Units(more) <= m_limit) field->text += more;
        } else if (e.type == SDL_KEYDOWN) {
            switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER: return m_defaultId;
            case SDLK_ESCAPE: return m_cancelId;
            case SDLK_TAB:
                if (!m_edits.empty()) m_focus = m_edits[m_focusAt = (m_focusAt + 1) % m_edits.size()];
                break;
            case SDLK_BACKSPACE:
                if (field) DropLastCharacter(field->text);
                break;
            default: break;
            }
        } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.windowID == m_windowId) {
            const int bx = DialogFont_BaseX(), by = DialogFont_BaseY();
            for (const DialogItem& item : m_layout.items) {
                // The same conversion as in DialogWindow_Render, so the clickable boxes match the
                // drawn ones; they must be changed together. The right and bottom edges are
                // exclusive.
                const int x = item.x * bx / 4, y = item.y * by / 8, iw = item.w * bx / 4, ih = item.h * by / 8;
                if (e.button.x < x || e.button.y < y || e.button.x >= x + iw || e.button.y >= y + ih) continue;
                if (item.kind == DialogItem::kButton) return item.id;
                // The search goes on after a field is hit, so a button overlapping it later in the
                // layout is still pressed.
                if (item.kind != DialogItem::kText && item.kind != DialogItem::kCentredText) m_focus = item.id;
            }
        }
        return kNoAnswer;
    }

    // True for events that belong to this window: those naming it, and the
    // keys and text typed while it has the keyboard focus.
    bool Owns(const SDL_Event& e) const
    {
        // SDL has one event queue for all windows, so the modeless dialog must pick out its own
        // events. SDL_QUIT names no window, is not claimed here and stays with the caller.
        if (!m_window) return false;
        switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID == m_windowId;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID == m_windowId;
        case SDL_TEXTINPUT: return e.text.windowID == m_windowId;
        case SDL_TEXTEDITING: return e.edit.windowID == m_windowId;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID == m_windowId;
        case SDL_MOUSEMOTION: return e.motion.windowID == m_windowId;
        case SDL_MOUSEWHEEL: return e.wheel.windowID == m_windowId;
        default: return false;
        }
    }

private:
    DialogLayout& m_layout;
    int m_defaultId, m_cancelId;
    size_t m_limit;
    std::vector<int> m_edits;
    size_t m_focusAt = 0;
    int m_focus = 0;
    SDL_Window* m_window = nullptr;
    uint32_t m_windowId = 0;
    bool m_textInputWasActive = false;
    std::vector<uint32_t> m_pixels;
    int m_width = 0, m_height = 0;
};

// The one modeless dialog that may be open, with its layout and whom to
// tell the answer.
struct Modeless {
    // Declared before session, which refers to it: members are destroyed in reverse order, so the
    // session goes first.
    DialogLayout layout;
    std::unique_ptr<DialogSession> session;
    DialogModelessDone done = nullptr;
    void* context = nullptr;
};
Modeless g_Modeless;

} // namespace

// Blocks until there is an answer and gives the pressed button's id, defaultId or cancelId, or -1
// when no window could be opened. The typed text is then in layout, after a cancel too.
int DialogWindow_RunModal(DialogLayout& layout, int defaultId, int cancelId, size_t fieldUnitLimit)
{
    DialogSession session(layout, defaultId, cancelId, fieldUnitLimit);
    if (!session.Open()) return -1;
    int answer = kNoAnswer;
    while (answer == kNoAnswer) {
        SDL_Event e;
        // A failed wait leaves the answer unset, which the return below turns into a cancel.
        if (!SDL_WaitEvent(&e)) break;
        // A modeless dialog behind this one still takes what belongs to it.
        if (DialogWindow_ModelessEvent(&e)) continue;
        answer = session.Handle(e);
        session.Draw();
    }
    session.Close();
    return answer == kNoAnswer ? cancelId : answer;
}

// False when a modeless dialog is already open or no window can be made; done is not called in
// either case. The caller's layout is copied and stays as it was, so the edited text reaches the
// caller through done.
bool DialogWindow_OpenModeless(const DialogLayout& layout, int defaultId, int cancelId, size_t fieldUnitLimit,
                               DialogModelessDone done, void* context)
{
    if (g_Modeless.session) return false;
    // Copied before the session is made, because the session refers to this stored layout and not
    // to the caller's.
    g_Modeless.layout = layout;
    auto session = std::make_unique<DialogSession>(g_Modeless.layout, defaultId, cancelId, fieldUnitLimit);
    if (!session->Open()) return false;
    g_Modeless.session = std::move(session);
    g_Modeless.done = done;
    g_Modeless.context = context;
    return true;
}

bool DialogWindow_ModelessIsOpen()
{
    return g_Modeless.session != nullptr;
}

bool DialogWindow_ModelessEvent(const void* sdlEvent)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    // False tells the caller that the event is not the dialog's and is still to be handled.
    if (!g_Modeless.session || !g_Modeless.session->Owns(e)) return false;
    const int answer = g_Modeless.session->Handle(e);
    if (answer == kNoAnswer) {
        g_Modeless.session->Draw();
        return true;
    }
    // The window goes before the answer is told, so whoever is told may
    // open the next one.
    g_Modeless.session->Close();
    g_Modeless.session.reset();
    // Moved out only after the session that refers to it is gone. Layout, done and context are all
    // emptied before the call, since clearing them afterwards would wipe a dialog that the
    // callback had just opened.
    DialogLayout layout = std::move(g_Modeless.layout);
    g_Modeless.layout = DialogLayout();
    const DialogModelessDone done = g_Modeless.done;
    void* context = g_Modeless.context;
    g_Modeless.done = nullptr;
    g_Modeless.context = nullptr;
    if (done) done(context, answer, layout);
    return true;
}

// Withdraws the dialog without an answer: done is not called and the typed text is lost. Does no
// harm when none is open.
void DialogWindow_CloseModeless()
{
    if (g_Modeless.session) g_Modeless.session->Close();
    g_Modeless.session.reset();
    g_Modeless.layout = DialogLayout();
    g_Modeless.done = nullptr;
    g_Modeless.context = nullptr;
}
