// Text machinery of the object runtime. The runner's strings are UTF-8, while
// string positions of the object runtime count UTF-16 code units: this module
// reads UTF-8 one code point at a time, makes the UTF-16 copy a String object
// keeps, finds the unit at an index of a UTF-8 text, turns a range of units
// back into a string value, searches units, and offers two text builders.
//
// Reading rules. Ill-formed UTF-8 (a stray continuation byte, a lead cut short
// by the end of the text, an overlong form, a value above U+10FFFF) reads as
// one U+FFFD per bad byte, as core's decoder does (core/Utf8.h). One form is
// read differently: the well-formed three-byte encoding of a surrogate (ED A0
// 80 to ED BF BF) reads as that surrogate unit, so that a string holding a
// lone surrogate, which the runtime writes in that form, gives the same unit
// back. No reader goes past the text's terminator or its given length.
#pragma once
#include "core/RValue.h"

#include <cstddef>
#include <cstdint>

// Reads code points from a UTF-8 text. Next gives 0 at the end of the text
// (its length, or a zero byte before it), and keeps giving 0.
struct JS_Utf8Reader {
    const char* start = nullptr;
    const char* pos = nullptr;
    size_t length = 0;

    void Init(const char* text);                 // up to the terminator; null reads as empty
    void Init(const char* text, size_t bytes);   // at most bytes bytes
    uint32_t Next();
    bool AtEnd() const { return size_t(pos - start) >= length || *pos == 0; }
};

// The UTF-16 form of a text: a String object keeps one (as an owned pointer
// value, deleted through the base's virtual destructor). No terminating unit
// is stored.
class C_UTF16String : public RValueOwnedObject {
public:
    explicit C_UTF16String(const char* utf8);
    C_UTF16String(const char* utf8, size_t bytes);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // The first position from start on where needle's units occur wholly
    // inside this string, or -1. An empty needle gives min(start, count).
    int32_t IndexOf(const C_UTF16String& needle, int32_t start) const;

    // The count a C_UTF16String of the text would have, without its units.
    static int32_t CountUnits(const char* utf8, size_t bytes);

    uint16_t* units = nullptr;  // memory-manager block of count units, or null when empty
    int32_t count = 0;

private:
    void Build(const char* utf8, size_t bytes);
};

// The UTF-16 code unit at index of a string value's text (a code point above
// U+FFFF gives its high surrogate at its first index, its low at the second);
// 0 when the index is negative, past the end, or the value is not a string.
uint16_t JS_Utf16UnitAt(const RValue& string, int64_t index);
// The same over a UTF-8 text of the given length.
uint16_t JS_Utf16UnitAtText(const char* text, size_t bytes, int64_t index);

// Makes out (released first) a string of the units first .. first+count-1 of
// s, clamped to the string. A high surrogate followed within the range by a
// low one makes one code point; any other surrogate is written alone in its
// three-byte form.
void JS_UTF16ToUTF8(const C_UTF16String& s, RValue& out, int32_t first, int32_t count);

// The separator match of String.prototype.split: when separator's bytes occur
// in text at byte position p, a new record ending after them (free it with
// JS_SplitMatchFree); otherwise null.
struct JS_SplitMatchRecord {
    int32_t end;
    int32_t captures;
};
JS_SplitMatchRecord* JS_SplitMatch(const char* text, int32_t p, const char* separator);
void JS_SplitMatchFree(JS_SplitMatchRecord* match);

// A growable NUL-terminated text in a memory-manager block. Sizes are in
// size_t; a growth the heap cannot meet ends the run through the memory
// manager's out-of-memory report, never with a short block.
class JS_TextBuilder {
public:
    JS_TextBuilder() = default;
    ~JS_TextBuilder() { Free(); }
    JS_TextBuilder(const JS_TextBuilder&) = delete;
    JS_TextBuilder& operator=(const JS_TextBuilder&) = delete;

    // Room for n more bytes and a terminator; returns the write position
    // (text + length). The caller that writes there adds to length itself.
    char* Reserve(size_t n);
    // Appends text (a null text does nothing).
    void Append(const char* text);
    void Append(const char* bytes, size_t n);
    void Free();

    const char* Text() const { return text ? text : ""; }

    char* text = nullptr;
    size_t size = 0;
    size_t length = 0;
};

// The fixed text buffer: a zero-filled 32,768-byte block appended to as a
// NUL-terminated text. An append that would pass its end grows the block, so
// nothing is written outside it.
constexpr size_t kJSFixedTextSize = 32768;
class JS_FixedText {
public:
    JS_FixedText();
    ~JS_FixedText();
    JS_FixedText(const JS_FixedText&) = delete;
    JS_FixedText& operator=(const JS_FixedText&) = delete;

    void Append(const char* text);
    void AppendChar(char c);

    const char* Text() const { return block; }
    size_t Length() const { return used; }
    size_t Capacity() const { return capacity; }

private:
    void Append(const char* bytes, size_t n);
    char* block = nullptr;
    size_t used = 0;
    size_t capacity = 0;
};
