// The text work of String objects' methods, over plain UTF-8 texts and
// UTF-16 units: the text rule that turns code units into a string, the
// simple case mappings, trim, and the byte-wise split and replace. Every
// output is built on the heap at its full size, whatever the input's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The text rule: a high surrogate followed by a low one is one code point; a
// high surrogate that is the last unit stands for itself; one followed by
// any other unit is dropped; every other unit is its own code point. Code
// points are appended to out as shortest-form UTF-8 (a lone surrogate in its
// three-byte form); a code point 0 ends the text.
void JS_TextFromUnits(const uint16_t* units, size_t count, std::string& out);

// ToUint16's step on a number: 0, NaN and the infinities give 0; any
// other number is truncated towards zero and reduced modulo 65536.
uint16_t JS_NumberToUint16(double number);

// The text with every code point replaced by its simple lower- or uppercase
// mapping (one code point to one; no special casing, no locale).
void JS_TextToLowerCase(const char* text, size_t len, std::string& out);
void JS_TextToUpperCase(const char* text, size_t len, std::string& out);

// The text without leading and trailing white space, which here is only the
// code points 9, 10, 12, 13, 32, 160, 0x2028 and 0x2029 (not 11, not 0xFEFF).
void JS_TextTrim(const char* text, size_t len, std::string& out);

// split's walk over bytes: the (offset, length) pieces of text between the
// occurrences of separator (sepLen bytes), at most limit of them when limit
// is 0 or more (a negative limit is none). An empty separator cuts every
// byte. An empty text is not special here (the method handles it).
void JS_TextSplit(const char* text, size_t len, const char* separator, size_t sepLen, int64_t limit,
                  std::vector<std::pair<size_t, size_t>>& pieces);

// The byte offset of the first occurrence of needle in text, or -1; an
// empty needle is found at 0.
int64_t JS_TextFind(const char* text, size_t len, const char* needle, size_t needleLen);

// replace's template: out gets the text before the match, the expanded
// template ($$ one dollar sign, $& the match, $` the text before it, $' the
// text after it, a dollar sign and any other character both unchanged, a
// dollar sign at the end itself), and the text after the match.
void JS_TextReplaceByTemplate(const char* text, size_t len, size_t matchAt, size_t matchLen, const char* pattern,
                              size_t patternLen, std::string& out);
