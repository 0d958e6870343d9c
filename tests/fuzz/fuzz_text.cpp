// Arbitrary bytes as text: every UTF-8 walker, the UTF-16 round trip and the
// Base64 decoder must stay inside the text and its terminator.
#include "core/Base64.h"
#include "core/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* t = text.data();
    size_t half = size / 2;
    std::vector<char> pattern(data + half, data + size);
    pattern.push_back(0);

    size_t chars = 0;
    for (const char* p = t; UTF8_DecodeChar(p);) ++chars;
    if (chars != UTF8_Length(t)) __builtin_trap();
    (void)UTF8_Find(t, pattern.data());
    (void)UTF8_CompareNoCase(t, pattern.data());
    (void)UTF8_CompareN(t, pattern.data(), chars);
    (void)UTF8_CharAt(t, half);
    std::u16string wide = UTF8_ToUTF16(t);
    std::string back = UTF16_ToUTF8(wide.c_str(), wide.size());
    if (UTF8_Length(back.c_str()) != chars && back.find('\0') == std::string::npos) __builtin_trap();

    std::vector<uint8_t> out(size * 3 / 4 + 4);
    (void)Base64_Decode(t, out.size(), out.data(), true);
    return 0;
}
