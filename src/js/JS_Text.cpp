#include "js/JS_Text.h"

#include "core/MemoryManager.h"
#include "core/Utf8.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Reader

void JS_Utf8Reader::Init(const char* text)
{
    Init(text, text ? std::strlen(text) : 0);
}

void JS_Utf8Reader::Init(const char* text, size_t bytes)
{
    static const char kEmpty[1] = {0};
    start = text ? text : kEmpty;
    pos = start;
    length = text ? bytes : 0;
}

uint32_t JS_Utf8Reader::Next()
{
    size_t left = length - size_t(pos - start);
    if (left == 0) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(pos);
    unsigned char b = s[0];
    if (b < 0x80) {
        if (b) ++pos;
        return b;
    }
    // A surrogate in its three-byte form is taken as that unit.
    if (b == 0xED && left >= 3 && s[1] >= 0xA0 && s[1] <= 0xBF && (s[2] & 0xC0) == 0x80) {
        pos += 3;
        return 0xD000u | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    }
    // Core's decoder on a bounded copy: it stops at the copy's terminator, so
    // a sequence cut by the length is read as a bad byte.
    char window[5] = {0, 0, 0, 0, 0};
    size_t n = left < 4 ? left : 4;
    for (size_t i = 0; i < n && pos[i]; ++i) window[i] = pos[i];
    const char* c = window;
    uint32_t cp = UTF8_DecodeChar(c);
    pos += c - window;
    return cp;
}

// ---------------------------------------------------------------------------
// UTF-16 strings

C_UTF16String::C_UTF16String(const char* utf8)
{
    Build(utf8, utf8 ? std::strlen(utf8) : 0);
}

C_UTF16String::C_UTF16String(const char* utf8, size_t bytes)
{
    Build(utf8, bytes);
}

C_UTF16String::~C_UTF16String()
{
    MEM_FREE(units);
}

namespace {

// The leading run of ASCII bytes other than NUL: eight at a time while a
// word holds no byte that is 0 or has its high bit (a borrow of the
// subtraction only ever flags a word that has such a byte), then one by one.
size_t AsciiRun(const unsigned char* bytesOf, size_t bytes)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    size_t i = 0;
    for (uint64_t w; i + 8 <= bytes; i += 8) {
        std::memcpy(&w, bytesOf + i, 8);
        if ((w | (w - kOnes)) & kHighs) break;
    }
    while (i < bytes && uint8_t(bytesOf[i] - 1u) < 0x7Fu) ++i;
    return i;
}

// The units of the text: the ASCII run ascii long (one a byte), then the
// reader's code points (two above U+FFFF), cut below 2^31.
int32_t UnitsAfterRun(const char* utf8, size_t bytes, size_t ascii)
{
    JS_Utf8Reader r;
    r.Init(utf8 ? utf8 + ascii : utf8, bytes - ascii);
    size_t n = ascii;
    for (uint32_t cp; (cp = r.Next()) != 0;) n += cp > 0xFFFF ? 2 : 1;
    // Every unit comes from at least one byte and bytes fit in memory, but a
    // count is 32-bit: a text of more than 2^31 units is cut there.
    if (n > size_t(INT32_MAX)) n = size_t(INT32_MAX) - 1;
    return int32_t(n);
}

}  // namespace

int32_t C_UTF16String::CountUnits(const char* utf8, size_t bytes)
{
    const size_t ascii = utf8 ? AsciiRun(reinterpret_cast<const unsigned char*>(utf8), bytes) : 0;
    if (ascii == bytes) return int32_t(ascii < size_t(INT32_MAX) ? ascii : size_t(INT32_MAX) - 1);
    return UnitsAfterRun(utf8, bytes, ascii);
}

void C_UTF16String::Build(const char* utf8, size_t bytes)
{
    // The leading run of ASCII bytes other than NUL is one unit a byte, read
    // without the reader: the reader would give each byte as it is, and it
    // goes on from the first other byte as it would have (it keeps no state
    // but its place).
    const unsigned char* bytesOf = reinterpret_cast<const unsigned char*>(utf8);
    const size_t ascii = utf8 ? AsciiRun(bytesOf, bytes) : 0;
    const size_t n = size_t(UnitsAfterRun(utf8, bytes, ascii));
    JS_Utf8Reader r;
    count = int32_t(n);
    if (n == 0) return;
    units = static_cast<uint16_t*>(MEM_ALLOC(n * sizeof(uint16_t)));
    size_t i = 0;
    for (; i < ascii && i < n; ++i) units[i] = bytesOf[i];
    r.Init(utf8 + ascii, bytes - ascii);
    for (uint32_t cp; i < n && (cp = r.Next()) != 0;) {
        if (cp > 0xFFFF) {
            units[i++] = uint16_t(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            if (i < n) units[i++] = uint16_t(0xDC00 | (cp & 0x3FF));
        } else {
            units[i++] = uint16_t(cp);
        }
    }
}

int32_t C_UTF16String::IndexOf(const C_UTF16String& needle, int32_t start) const
{
    if (start < 0) start = 0;
    if (needle.count == 0) return start < count ? start : count;
    if (start >= count || needle.count > count) return -1;
    int32_t last = count - needle.count;
    for (int32_t p = start; p <= last; ++p) {
        if (units[p] == needle.units[0] &&
            std::memcmp(units + p, needle.units, size_t(needle.count) * sizeof(uint16_t)) == 0)
            return p;
    }
    return -1;
}

uint16_t JS_Utf16UnitAtText(const char* text, size_t bytes, int64_t index)
{
    if (index < 0) return 0;
    JS_Utf8Reader r;
    r.Init(text, bytes);
    int64_t at = 0;
    for (uint32_t cp; (cp = r.Next()) != 0;) {
        if (cp > 0xFFFF) {
            if (at == index) return uint16_t(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            if (at + 1 == index) return uint16_t(0xDC00 | (cp & 0x3FF));
            at += 2;
        } else {
            if (at == index) return uint16_t(cp);
            at += 1;
        }
    }
    return 0;
}

uint16_t JS_Utf16UnitAt(const RValue& string, int64_t index)
{
    const char* text = RValue_GetString(string);
    if (!text) return 0;
    return JS_Utf16UnitAtText(text, RValue_GetStringLength(string), index);
}

void JS_UTF16ToUTF8(const C_UTF16String& s, RValue& out, int32_t first, int32_t count)
{
    int64_t from = first, n = count < 0 ? 0 : count;
    if (from < 0) {
        n += from;
        from = 0;
    }
    if (from > s.count) from = s.count;
    if (n > s.count - from) n = s.count - from;
    if (n <= 0) {
        RValue_SetStringLength(out, "", 0);
        return;
    }
    // At most three bytes a unit (a pair makes four bytes of two units).
    char* text = static_cast<char*>(MemoryManager_Alloc(size_t(n) * 3 + 1, __FILE__, __LINE__, false));
    char* o = text;
    const uint16_t* u = s.units + from;
    const uint16_t* end = u + n;
    while (u < end) {
        uint32_t cp = *u++;
        if (cp >= 0xD800 && cp <= 0xDBFF && u < end && *u >= 0xDC00 && *u <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(*u++) - 0xDC00);
            UTF8_EncodeChar(o, cp);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate in its three-byte form (the reader takes it back).
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            UTF8_EncodeChar(o, cp);
        }
    }
    *o = 0;
    RValue_SetStringLength(out, text, size_t(o - text));
    MEM_FREE(text);
}

JS_SplitMatchRecord* JS_SplitMatch(const char* text, int32_t p, const char* separator)
{
    if (!text || !separator || p < 0) return nullptr;
    size_t n = std::strlen(separator);
    size_t len = std::strlen(text);
    if (len < size_t(p) + n) return nullptr;
    if (std::memcmp(text + p, separator, n) != 0) return nullptr;
    if (size_t(p) + n > size_t(INT32_MAX)) return nullptr;
    auto* m = static_cast<JS_SplitMatchRecord*>(MEM_ALLOC(sizeof(JS_SplitMatchRecord)));
    m->end = int32_t(size_t(p) + n);
    m->captures = 0;
    return m;
}

void JS_SplitMatchFree(JS_SplitMatchRecord* match)
{
    MEM_FREE(match);
}

// ---------------------------------------------------------------------------
// Builders

char* JS_TextBuilder::Reserve(size_t n)
{
    if (size == 0 || size - length - 1 < n) {
        constexpr size_t kMax = SIZE_MAX / 4;
        if (n > kMax || length > kMax) MemoryManager_OutOfMemory(SIZE_MAX);
        size_t grown = size ? size + size / 2 : n + n / 2;
        if (grown < length + n + 1) grown = (length + n) + (length + n) / 2 + 1;
        char* block = static_cast<char*>(MemoryManager_Alloc(grown, __FILE__, __LINE__, false));
        if (text) std::memcpy(block, text, length + 1);
        else block[0] = 0;
        MEM_FREE(text);
        text = block;
        size = grown;
    }
    return text + length;
}

void JS_TextBuilder::Append(const char* bytes, size_t n)
{
    char* at = Reserve(n);
    std::memcpy(at, bytes, n);
    at[n] = 0;
    length += n;
}

void JS_TextBuilder::Append(const char* t)
{
    if (!t) return;
    Append(t, std::strlen(t));
}

void JS_TextBuilder::Free()
{
    MEM_FREE(text);
    text = nullptr;
    size = 0;
    length = 0;
}

JS_FixedText::JS_FixedText()
{
    block = static_cast<char*>(MEM_ALLOC(kJSFixedTextSize));
    capacity = kJSFixedTextSize;
}

JS_FixedText::~JS_FixedText()
{
    MEM_FREE(block);
}

void JS_FixedText::Append(const char* bytes, size_t n)
{
    if (n >= capacity - used) {
        if (n > SIZE_MAX / 4 || used > SIZE_MAX / 4) MemoryManager_OutOfMemory(SIZE_MAX);
        size_t grown = capacity * 2;
        while (grown - used <= n) grown *= 2;
        void* raw = block;
        MemoryManager_SetLength(&raw, grown, __FILE__, __LINE__);
        block = static_cast<char*>(raw);
        capacity = grown;
    }
    std::memcpy(block + used, bytes, n);
    used += n;
    block[used] = 0;
}

void JS_FixedText::Append(const char* text)
{
    if (text) Append(text, std::strlen(text));
}

void JS_FixedText::AppendChar(char c)
{
    Append(&c, 1);
}
