// UTF-8 and UTF-16 text. Text inside the runner is UTF-8; these helpers step
// through it one character at a time, measure, compare and search it, and
// convert to and from the 16-bit text of system interfaces.
//
// How a character is read: a lead byte below 0x80 is one byte; 0xC2-0xDF,
// 0xE0-0xEF and 0xF0-0xF4 start sequences of 2, 3 and 4 bytes whose following
// bytes must all be continuation bytes (0x80-0xBF). Anything else (a stray
// continuation byte, a lead cut short by the terminator or by a byte that is
// not a continuation, an overlong form such as C0 80, a value above U+10FFFF,
// an impossible lead) is one byte read as U+FFFD, so no character but the
// terminator decodes to 0. No walker ever steps over the terminating NUL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kUnicodeReplacement = 0xFFFD;

// Bytes of the character at p: 0 at the terminator, else 1 to 4.
int UTF8_CharLength(const char* p);

// Decodes the character at the cursor and advances past it. At the
// terminator it returns 0 and does not move.
uint32_t UTF8_DecodeChar(const char*& cursor);
inline uint32_t UTF8_DecodeChar(char*& cursor)
{
    const char* c = cursor;
    uint32_t cp = UTF8_DecodeChar(c);
    cursor += c - cursor;
    return cp;
}

// Writes 1 to 4 bytes (no terminator) and advances the cursor. Code points
// above 0x10FFFF are written as U+FFFD.
void UTF8_EncodeChar(char*& cursor, uint32_t codePoint);
// Bytes UTF8_EncodeChar would write.
int UTF8_EncodedLength(uint32_t codePoint);

// Characters before the terminator; null counts 0.
size_t UTF8_Length(const char* text);

// Case-insensitive comparison (only A-Z are folded): the difference of the
// code points at the first differing pair, as stored (0 at a text's end).
// "Ab" against "aC" gives 'b' - 'C' = 31.
int UTF8_CompareNoCase(const char* a, const char* b);
// Compares at most n characters: 0 when n characters matched (or n is 0),
// else the difference of the code points where they differ.
int UTF8_CompareN(const char* a, const char* b, size_t n);
// The first character position of text where pattern occurs, or null. An
// empty pattern matches at the start of a non-empty text; an empty text gives
// null.
const char* UTF8_Find(const char* text, const char* pattern);
// How many times pattern occurs in text, overlapping occurrences included (a
// search resumes one character after the start of each occurrence), by the
// same character comparison as UTF8_Find; in time linear in both lengths.
size_t UTF8_CountOccurrences(const char* text, const char* pattern);

// Pointer to the character with the given index (0-based), or to the
// terminator when the text is shorter.
const char* UTF8_CharAt(const char* text, size_t index);

// 16-bit text.
size_t UTF16_StrLen(const char16_t* wide);
// UTF-8 to UTF-16 (characters above U+FFFF become surrogate pairs) and back
// (a lone surrogate becomes U+FFFD).
std::u16string UTF8_ToUTF16(const char* text);
std::string UTF16_ToUTF8(const char16_t* wide, size_t count);
std::string UTF16_ToUTF8(const char16_t* wide);
// The same into new memory-manager blocks, NUL-terminated; null gives null.
char16_t* UTF8_ToWideBlock(const char* text);
char* UTF16_ToUTF8Block(const char16_t* wide);
// Each 16-bit unit's low byte, then NUL, in a new memory-manager block (for
// names known to be plain ASCII).
char* String_WideToNarrow(const char16_t* wide);

// Rewrites a UTF-8 text in place for display: every "#" becomes a carriage
// return and "\#" becomes "#". Returns the characters left. Each character
// keeps the bytes it was read from (a malformed byte stays that byte), so the
// text never grows and writing never overtakes reading.
size_t Text_HashToNewline(char* text);
