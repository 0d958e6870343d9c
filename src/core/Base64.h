// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and '=' padding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes of output (with terminator) that encoding count bytes needs.
constexpr size_t Base64_EncodedSize(size_t count)
{
    return 4 * ((count + 2) / 3) + 1;
}

// Writes the text of count bytes and a terminating NUL into out, which holds
// at least Base64_EncodedSize(count) bytes. Returns the text length.
size_t Base64_Encode(const void* bytes, size_t count, char* out);
std::string Base64_EncodeString(const void* bytes, size_t count);

// Decodes text into out, writing at most size - 1 bytes. Stops at the first
// '=' or at the first character outside the alphabet; a final partial group
// of k characters gives k - 1 bytes. With terminate a NUL follows the bytes
// when there is room. Returns the number of bytes decoded (without NUL).
size_t Base64_Decode(const char* text, size_t size, uint8_t* out, bool terminate);
std::vector<uint8_t> Base64_DecodeBytes(const char* text);
