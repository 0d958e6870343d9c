/*
 * Steps through UTF-8 text, compares and searches it, and converts it to and from UTF-16.
 * UTF8_CharLength decides what counts as one character; the decoder, the counting, the searches
 * and the in-place rewrite advance by it, so they agree on where a malformed byte ends. The UTF-16
 * conversions are built on the decoder and the encoder, and the two Block functions copy their
 * results into memory-manager blocks.
 */
#include "core/Utf8.h"

#include "core/MemoryManager.h"

#include <cstring>
#include <vector>

namespace {

inline bool IsCont(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

int UTF8_CharLength(const char* p)
{
    // Plain char may be signed, and the range tests on bytes of 0x80 and above would then fail, so
    // the bytes are read as unsigned.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    unsigned char b = s[0];
    if (b == 0) return 0;
    if (b < 0x80) return 1;
    int n;
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3;
    else if (b >= 0xF0 && b <= 0xF4) n = 4;
    else return 1;  // stray continuation, overlong lead C0/C1, or F5-FF
    // Stops at the first byte that is not a continuation, which includes the
    // terminator, so a cut-short sequence never reads past it.
    for (int i = 1; i < n; ++i)
        if (!IsCont(s[i])) return 1;
    // Overlong forms (which could hide a NUL or a slash), encoded surrogates
    // (ED A0 80 to ED BF BF: a round trip through UTF-16 would change them)
    // and values above U+10FFFF are not characters.
    if ((b == 0xE0 && s[1] < 0xA0) || (b == 0xED && s[1] > 0x9F) || (b == 0xF0 && s[1] < 0x90) ||
        (b == 0xF4 && s[1] > 0x8F))
        return 1;
    return n;
}

uint32_t UTF8_DecodeChar(const char*& cursor)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(cursor);
    unsigned char b = s[0];
    if (b < 0x80) {
        if (b) ++cursor;
        return b;
    }
    int n = UTF8_CharLength(cursor);
    cursor += n;
    // ASCII has returned above, so a length of 1 here means a malformed byte and falls to the
    // default. For three bytes, E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
    switch (n) {
    case 2:
        return (uint32_t(b & 0x1F) << 6) | (s[1] & 0x3F);
    case 3:
        return (uint32_t(b & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    case 4: {
        return (uint32_t(b & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) | (uint32_t(s[2] & 0x3F) << 6) |
               (s[3] & 0x3F);
    }
    default:
        return kUnicodeReplacement;
    }
}

int UTF8_EncodedLength(uint32_t cp)
{
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    if (cp <= 0x10FFFF) return 4;
    return 3;  // written as U+FFFD
}

void UTF8_EncodeChar(char*& cursor, uint32_t cp)
{
    unsigned char* o = reinterpret_cast<unsigned char*>(cursor);
    // This comes before the range tests, so that the replacement is written by the three-byte
    // branch.
    if (cp > 0x10FFFF) cp = kUnicodeReplacement;
    if (cp < 0x80) {
        o[0] = uint8_t(cp);
        cursor += 1;
    } else if (cp < 0x800) {
        o[0] = uint8_t(0xC0 | (cp >> 6));
        o[1] = uint8_t(0x80 | (cp & 0x3F));
        cursor += 2;
    } else if (cp < 0x10000) {
        o[0] = uint8_t(0xE0 | (cp >> 12));
        o[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        o[2] = uint8_t(0x80 | (cp & 0x3F));
        cursor += 3;
    } else {
        o[0] = uint8_t(0xF0 | (cp >> 18));
        o[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        o[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        o[3] = uint8_t(0x80 | (cp & 0x3F));
        cursor += 4;
    }
}

size_t UTF8_Length(const char* text)
{
    if (!text) return 0;
    size_t count = 0;
    for (int n; (n = UTF8_CharLength(text)) != 0; text += n) ++count;
    return count;
}

namespace {

inline uint32_t FoldAscii(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

} // namespace

int UTF8_CompareNoCase(const char* a, const char* b)
{
    if (!a) a = "";
    if (!b) b = "";
    for (;;) {
        const char* na = a;
        const char* nb = b;
        uint32_t ca = UTF8_DecodeChar(na);
        uint32_t cb = UTF8_DecodeChar(nb);
        // Folding decides only whether the pair differs; the result subtracts the unfolded values,
        // so "B" against "a" gives 66 - 97 = -31. When both texts end together the difference is
        // 0.
        if (ca == 0 || cb == 0 || FoldAscii(ca) != FoldAscii(cb)) return int(ca) - int(cb);
        a = na;
        b = nb;
    }
}

int UTF8_CompareN(const char* a, const char* b, size_t n)
{
    if (!a) a = "";
    if (!b) b = "";
    for (size_t i = 0; i < n; ++i) {
        uint32_t ca = UTF8_DecodeChar(a);
        uint32_t cb = UTF8_DecodeChar(b);
        // Equal characters that are both 0 mean that both texts ended before n characters, which
        // counts as a match. If one text ends first, the 0 differs from the other's character and
        // stops the loop.
        if (ca != cb || ca == 0) return int(ca) - int(cb);
    }
    return 0;
}

namespace {

// A pattern for a search by characters: its decoded characters (a byte that
// starts no character decodes as U+FFFD, as UTF8_DecodeChar gives it) and the
// Knuth-Morris-Pratt table of each prefix's longest proper border, so a text
// is walked once whatever the pattern's shape.
struct CharPattern {
    std::vector<uint32_t> chars;
    std::vector<size_t> border;
    explicit CharPattern(const char* pattern)
    {
        for (const char* p = pattern; *p;) chars.push_back(UTF8_DecodeChar(p));
        border.assign(chars.size(), 0);
        // k is the length of the longest border of the prefix before i; on a mismatch it falls
        // back through shorter borders until one can be extended. For "abab" the table becomes 0,
        // 0, 1, 2.
        for (size_t i = 1, k = 0; i < chars.size(); ++i) {
            while (k > 0 && chars[i] != chars[k]) k = border[k - 1];
            if (chars[i] == chars[k]) ++k;
            border[i] = k;
        }
    }
    // The matched length after one more character of the text.
    size_t Step(size_t matched, uint32_t c) const
    {
        // After a full match the search goes on from the pattern's own border, which lets
        // occurrences overlap ("aa" is found twice in "aaa") and keeps chars[matched] in range.
        // The pattern must not be empty; both users of this struct see to that.
        if (matched == chars.size()) matched = border[matched - 1];
        while (matched > 0 && c != chars[matched]) matched = border[matched - 1];
        return c == chars[matched] ? matched + 1 : 0;
    }
};

// Patterns of up to this many characters are compared in place at each
// position: the table costs more than it saves.
constexpr size_t kShortPattern = 16;

} // namespace

const char* UTF8_Find(const char* text, const char* pattern)
{
    if (!text || !pattern || !*text) return nullptr;
    size_t n = UTF8_Length(pattern);
    if (n <= kShortPattern) {
        // Only n characters are compared, so text after the match does not matter. Near the end of
        // the text the comparison meets the terminator and fails without reading on.
        for (const char* p = text; *p; p += UTF8_CharLength(p))
            if (UTF8_CompareN(p, pattern, n) == 0) return p;
        return nullptr;
    }
    const CharPattern pat(pattern);
    // The start of each of the last n characters read, in a ring.
    std::vector<const char*> starts(n);
    size_t matched = 0, read = 0;
    for (const char* p = text; *p; ++read) {
        // The start is saved before the decoder moves p. Slot read % n is the newest character, so
        // the slot after it holds the one n - 1 characters back, where a full match began. With n
        // = 17 and read = 20, slot 3 is written and slot 4 still holds the start of character 4.
        starts[read % n] = p;
        matched = pat.Step(matched, UTF8_DecodeChar(p));
        if (matched == n) return starts[(read + 1) % n];
    }
    return nullptr;
}

size_t UTF8_CountOccurrences(const char* text, const char* pattern)
{
    // An empty pattern counts 0 here, although UTF8_Find matches it at the start, because
    // CharPattern::Step needs at least one character.
    if (!text || !pattern || !*text || !*pattern) return 0;
    const CharPattern pat(pattern);
    const size_t n = pat.chars.size();
    size_t count = 0, matched = 0;
    for (const char* p = text; *p;) {
        matched = pat.Step(matched, UTF8_DecodeChar(p));
        if (matched == n) ++count;
    }
    return count;
}

const char* UTF8_CharAt(const char* text, size_t index)
{
    if (!text) return nullptr;
    for (int n; index > 0 && (n = UTF8_CharLength(text)) != 0; --index) text += n;
    return text;
}

size_t UTF16_StrLen(const char16_t* wide)
{
    if (!wide) return 0;
    size_t n = 0;
    while (wide[n]) ++n;
    return n;
}

std::u16string UTF8_ToUTF16(const char* text)
{
    std::u16string out;
    if (!text) return out;
    // No character takes more 16-bit units than it has bytes (four bytes become two units), so
    // this reservation is enough.
    out.reserve(std::strlen(text));
    for (;;) {
        uint32_t cp = UTF8_DecodeChar(text);
        if (cp == 0) break;
        if (cp >= 0x10000) {
            // The 20 bits left after the subtraction are split in two halves. U+1F600 leaves
            // 0xF600, which gives 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// Converts exactly count units, so a zero unit inside the range becomes a zero byte in the result;
// the overload without a count stops at the first zero unit.
std::string UTF16_ToUTF8(const char16_t* wide, size_t count)
{
    std::string out;
    if (!wide) return out;
    // Three bytes is the most one unit can need, as a surrogate pair makes four bytes from two
    // units.
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = wide[i];
        // The bound is tested before the next unit is read, so a high surrogate at the end of the
        // range is taken as a lone one.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // UTF8_EncodeChar would write a surrogate as three bytes, which UTF8_CharLength does
            // not accept as a character.
            cp = kUnicodeReplacement;
        }
        char buf[4];
        char* c = buf;
        UTF8_EncodeChar(c, cp);
        out.append(buf, size_t(c - buf));
    }
    return out;
}

std::string UTF16_ToUTF8(const char16_t* wide)
{
    return UTF16_ToUTF8(wide, UTF16_StrLen(wide));
}

char16_t* UTF8_ToWideBlock(const char* text)
{
    if (!text) return nullptr;
    std::u16string w = UTF8_ToUTF16(text);
    // The extra unit is for the terminator, which the copy below takes along from c_str.
    auto* p = static_cast<char16_t*>(MemoryManager_Alloc((w.size() + 1) * sizeof(char16_t), __FILE__, __LINE__, false));
    std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    return p;
}

char* UTF16_ToUTF8Block(const char16_t* wide)
{
    if (!wide) return nullptr;
    std::string s = UTF16_ToUTF8(wide);
    auto* p = static_cast<char*>(MemoryManager_Alloc(s.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

char* String_WideToNarrow(const char16_t* wide)
{
    if (!wide) return nullptr;
    size_t n = UTF16_StrLen(wide);
    auto* p = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    // The high byte is dropped, so a unit above 0xFF turns into an unrelated character: 0x0141
    // becomes 0x41, "A".
    for (size_t i = 0; i < n; ++i) p[i] = char(wide[i] & 0xFF);
    p[n] = 0;
    return p;
}

size_t Text_HashToNewline(char* text)
{
    if (!text) return 0;
    const char* read = text;
    char* write = text;
    size_t count = 0;
    for (int n; (n = UTF8_CharLength(read)) != 0; read += n) {
        if (*read == '#') {
            // The test looks at the output, so a backslash escapes just one hash: in "\##" the
            // first becomes "#" and the second a carriage return. Comparing one byte is enough,
            // because the bytes of multi-byte characters are all 0x80 or above.
            if (write > text && write[-1] == '\\') {
                // The backslash was counted when it was written, so the count stays as it is:
                // "a\#b" becomes "a#b" and gives 3.
                write[-1] = '#';              // the backslash already written becomes the hash
                continue;
            }
            *write++ = '\r';
        } else {
            // Once an escape has shortened the text, write trails read by as little as one byte,
            // so a longer character overlaps its own destination and memcpy would not do.
            std::memmove(write, read, size_t(n));
            write += n;
        }
        ++count;
    }
    *write = '\0';
    return count;
}
