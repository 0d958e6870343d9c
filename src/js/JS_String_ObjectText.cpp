/*
 * Builds string results from plain UTF-8 bytes or UTF-16 units, with no state kept between calls.
 * Case mapping and trimming decode the input with JS_Utf8Reader and re-encode each code point
 * through AppendCodePoint, which also encodes the units' text. Split, find and replace compare and
 * copy bytes without decoding, so their offsets are byte offsets. Outputs are cleared or
 * overwritten before the input is fully read, so an input text must not point into its own output
 * string.
 */
#include "js/JS_String_ObjectText.h"

#include "js/JS_Text.h"

#include <cmath>
#include <cstring>
#include <string.h>
#include <utf8proc.h>

namespace {

// Shortest-form UTF-8 of any code point up to 0x1FFFFF, surrogates included
// (the case mappings may see values up to that from a four-byte lead).
void AppendCodePoint(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Two bytes carry 5 + 6 bits: 0xE9 gives 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x200000) {
        // Four bytes carry 21 bits, which is why the branch stops below 0x200000; a larger value
        // appends nothing.
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

template <typename Map>
void MapCase(const char* text, size_t len, std::string& out, Map map)
{
    out.clear();
    // Only a first guess: a mapped code point may need more or fewer bytes than its source.
    out.reserve(len);
    JS_Utf8Reader reader;
    reader.Init(text, len);
    // Next gives 0 both at the end and at a NUL byte, so text behind a NUL is not copied.
    for (uint32_t cp; (cp = reader.Next()) != 0;) {
        const utf8proc_int32_t mapped = map(static_cast<utf8proc_int32_t>(cp));
        // A negative mapping cannot be encoded, so the code point is kept as it was.
        AppendCodePoint(out, mapped < 0 ? cp : static_cast<uint32_t>(mapped));
    }
}

bool IsTrimSpace(uint32_t cp)
{
    return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 160 || cp == 0x2028 || cp == 0x2029;
}

} // namespace

uint16_t JS_NumberToUint16(double number)
{
    // NaN and the infinities must leave here, since the cast at the end is only defined for a
    // value in range.
    if (!std::isfinite(number) || number == 0) return 0;
    double r = std::fmod(std::trunc(number), 65536.0);
    // fmod keeps the sign of its first operand: -65537.5 truncates to -65537, leaves -1 and
    // becomes 65535.
    if (r < 0) r += 65536.0;
    return static_cast<uint16_t>(r);
}

void JS_TextFromUnits(const uint16_t* units, size_t count, std::string& out)
{
    out.clear();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        if (IsHigh(cp) && i + 1 < count) {
            const uint32_t next = units[i + 1];
            if (!IsLow(next)) continue;  // dropped; the next unit stands for itself
            // Each half supplies ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (cp == 0) return;
        AppendCodePoint(out, cp);
    }
}

void JS_TextToLowerCase(const char* text, size_t len, std::string& out)
{
    MapCase(text, len, out, [](utf8proc_int32_t c) { return utf8proc_tolower(c); });
}

void JS_TextToUpperCase(const char* text, size_t len, std::string& out)
{
    MapCase(text, len, out, [](utf8proc_int32_t c) { return utf8proc_toupper(c); });
}

void JS_TextTrim(const char* text, size_t len, std::string& out)
{
    out.clear();
    JS_Utf8Reader reader;
    reader.Init(text, len);
    size_t keep = 0;  // out's length after the last code point that is not white space
    bool started = false;
    for (uint32_t cp; (cp = reader.Next()) != 0;) {
        const bool space = IsTrimSpace(cp);
        // Leading white space is never written; later white space is, because it may turn out to
        // be inside the text.
        if (!started && space) continue;
        started = true;
        AppendCodePoint(out, cp);
        if (!space) keep = out.size();
    }
    // Cuts the trailing white space: " a b " has built "a b " with keep at 3, leaving "a b". A
    // text of white space alone has keep 0 and ends empty.
    out.resize(keep);
}

// Pieces are offsets into text, not copies, so they are only usable with the same bytes.
void JS_TextSplit(const char* text, size_t len, const char* separator, size_t sepLen, int64_t limit,
                  std::vector<std::pair<size_t, size_t>>& pieces)
{
    pieces.clear();
    size_t p = 0;
    if (sepLen == 0) {
        // Every byte is a piece (the match at p itself is skipped).
        for (size_t q = 1; q < len; ++q) {
            pieces.emplace_back(p, q - p);
            if (limit >= 0 && static_cast<int64_t>(pieces.size()) == limit) return;
            p = q;
        }
    } else {
        size_t q = 0;
        while (q < len) {
            // A one-byte separator (the common case) is a byte search.
            const void* hit = sepLen == 1 ? std::memchr(text + q, separator[0], len - q)
                                          : memmem(text + q, len - q, separator, sepLen);
            if (!hit) break;
            q = static_cast<size_t>(static_cast<const char*>(hit) - text);
            pieces.emplace_back(p, q - p);
            if (limit >= 0 && static_cast<int64_t>(pieces.size()) == limit) return;
            // The search resumes behind the separator, so matches do not overlap.
            p = q = q + sepLen;
        }
    }
    // The rest after the last cut, possibly empty: "a," split at "," gives (0, 1) and (2, 0).
    pieces.emplace_back(p, len - p);
}

int64_t JS_TextFind(const char* text, size_t len, const char* needle, size_t needleLen)
{
    if (needleLen == 0) return 0;
    const void* hit = memmem(text, len, needle, needleLen);
    return hit ? static_cast<const char*>(hit) - text : -1;
}

void JS_TextReplaceByTemplate(const char* text, size_t len, size_t matchAt, size_t matchLen, const char* pattern,
                              size_t patternLen, std::string& out)
{
    // The match must lie within text; otherwise len - after wraps around to a huge size.
    const size_t after = matchAt + matchLen;
    out.assign(text, matchAt);
    for (size_t i = 0; i < patternLen; ++i) {
        const char c = pattern[i];
        if (c != '$' || i + 1 >= patternLen) {
            out.push_back(c);
            continue;
        }
        // Taking the second character here keeps it from starting another sequence: "$$&" gives a
        // literal "$&", not the match.
        const char n = pattern[++i];
        if (n == '$') out.push_back('$');
        else if (n == '&') out.append(text + matchAt, matchLen);
        else if (n == '`') out.append(text, matchAt);
        else if (n == '\'') out.append(text + after, len - after);
        else {
            out.push_back('$');
            out.push_back(n);
        }
    }
    out.append(text + after, len - after);
}
