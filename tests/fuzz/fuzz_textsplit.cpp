// Fuzz target for the text splitter: the first two bytes give the wrap width
// (-1 and small widths included), the rest is the text. Every call must end,
// and the lines must hold only characters of the text.
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A package of one FONT chunk: the space 5 wide, "W" 60, "#" 7, a..z 10.
std::vector<uint8_t> FontPackage()
{
    std::vector<uint16_t> chars = {' ', '#', 'W'};
    for (uint16_t c = 'a'; c <= 'z'; ++c) chars.push_back(c);
    const uint32_t data = 16;                     // FORM header + FONT chunk header
    std::vector<uint8_t> c;
    Put32(c, 1);
    Put32(c, data + 16);                          // the record, after the name
    Put32(c, 1);                                  // the name "f"
    c.push_back('f');
    c.push_back(0);
    c.push_back(0);
    c.push_back(0);
    const uint32_t name = data + 12;
    const uint32_t glyphs = data + 16 + 44 + 4 * uint32_t(chars.size());
    for (uint32_t v : {name, name, 12u, 0u, 0u, 32u, 127u, 0u}) Put32(c, v);
    for (float f : {1.0f, 1.0f}) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(c, bits);
    }
    Put32(c, uint32_t(chars.size()));
    for (size_t i = 0; i < chars.size(); ++i) Put32(c, glyphs + 16 * uint32_t(i));
    for (uint16_t ch : chars) {
        const uint16_t shift = ch == ' ' ? 5 : ch == 'W' ? 60 : ch == '#' ? 7 : 10;
        for (uint16_t v : {ch, uint16_t(0), uint16_t(0), shift, uint16_t(12), shift, uint16_t(0), uint16_t(0)})
            Put16(c, v);
    }
    for (int i = 0; i < 256; ++i) Put16(c, uint16_t(i < 128 ? i : '?'));
    std::vector<uint8_t> b = {'F', 'O', 'R', 'M'};
    Put32(b, uint32_t(c.size() + 8));
    b.insert(b.end(), {'F', 'O', 'N', 'T'});
    Put32(b, uint32_t(c.size()));
    b.insert(b.end(), c.begin(), c.end());
    return b;
}

const CFontTQ* TheFont()
{
    static const CFontTQ* font = [] {
        static std::vector<uint8_t> bytes = FontPackage();
        std::string error;
        if (!Package_Adopt(bytes.data(), bytes.size()) ||
            !Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error))
            __builtin_trap();
        const PackageChunk* chunk = g_Package.Find(Package_Tag("FONT"));
        if (!chunk || !Font_Load(*chunk, g_Package.data, g_Package.size)) __builtin_trap();
        return Font_Get(0);
    }();
    return font;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    const CFontTQ* font = TheFont();
    if (!font || size < 2) return 0;
    const int wrap = int(int16_t(uint16_t(data[0] | (data[1] << 8)))) % 200;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text.push_back('\0');
    std::vector<std::u16string> lines;
    GR_Text_SplitLines(text.data(), wrap, font, lines);
    size_t total = 0;
    for (const std::u16string& line : lines) total += line.size();
    if (total > size) __builtin_trap();           // the lines never hold more than the text
    volatile int sink = GR_Text_StringWidth(font, text.c_str(), wrap) +
                        GR_Text_StringHeight(font, text.c_str(), -1, wrap);
    (void)sink;
    return 0;
}
