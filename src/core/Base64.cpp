/*
 * Turns bytes into Base64 text and back. The pointer functions do the work in buffers the caller
 * owns; the string and vector forms allocate enough room, call them and trim the result to the
 * returned length. Both directions pass through 24-bit groups, three bytes against four 6-bit
 * digits.
 */
#include "core/Base64.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 stands for any byte outside the alphabet and ends decoding.
int SixBits(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

size_t Base64_Encode(const void* bytes, size_t count, char* out)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    size_t rest = count - i;
    // One byte left over gives two digits and "==", two bytes give three digits and "=". The
    // missing low bytes count as zero: 0x4D alone becomes "TQ==".
    if (rest) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o = 0;
    return size_t(o - out);
}

std::string Base64_EncodeString(const void* bytes, size_t count)
{
    // The size includes the NUL the encoder writes, and resize drops it again: 3 bytes allocate 5
    // characters and keep 4.
    std::string s(Base64_EncodedSize(count), '\0');
    s.resize(Base64_Encode(bytes, count, s.data()));
    return s;
}

size_t Base64_Decode(const char* text, size_t size, uint8_t* out, bool terminate)
{
    if (!text || !out || size == 0) return 0;
    // One byte of out is held back even without terminate, so a size of 1 decodes nothing.
    size_t limit = size - 1;
    size_t n = 0;
    uint32_t acc = 0;
    int have = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && *p != '='; ++p) {
        int v = SixBits(*p);
        if (v < 0) break;
        acc = (acc << 6) | uint32_t(v);
        if (++have == 4) {
            uint8_t b[3] = {uint8_t(acc >> 16), uint8_t(acc >> 8), uint8_t(acc)};
            for (int k = 0; k < 3 && n < limit; ++k) out[n++] = b[k];
            acc = 0;
            have = 0;
            if (n >= limit) break;
        }
    }
    // A partial group of k characters gives k - 1 bytes.
    if (have >= 2 && n < limit) {
        // Moves the partial group to where a full one would have it: two digits shift by 12, which
        // puts the first byte in bits 16-23.
        acc <<= 6 * (4 - have);
        uint8_t b[2] = {uint8_t(acc >> 16), uint8_t(acc >> 8)};
        for (int k = 0; k < have - 1 && n < limit; ++k) out[n++] = b[k];
    }
    if (terminate && n < size) out[n] = 0;
    return n;
}

std::vector<uint8_t> Base64_DecodeBytes(const char* text)
{
    if (!text) return {};
    size_t len = std::strlen(text);
    // The extra 4 covers the byte Base64_Decode holds back and the rounding down: 4 characters get
    // room for 7 bytes and yield 3.
    std::vector<uint8_t> out(len * 3 / 4 + 4);
    out.resize(Base64_Decode(text, out.size(), out.data(), false));
    return out;
}
