// Values written as tokens in the case tables of tests/data/library_dstext
// and tests/data/library_dsgrid: rHHHHHHHHHHHHHHHH a real by its IEEE bits,
// sHEX a string by its bytes, u undefined, b0/b1 a bool, iN an int64,
// a[T;T;...] an array of one row.
#pragma once
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "library_ds/DsFixture.h"

inline std::string Unhex(const std::string& h)
{
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// One value token of texts.txt (see make_texts.py).
inline Held Parse(const std::string& t)
{
    Held h;
    switch (t[0]) {
    case 'r': {
        uint64_t bits = std::strtoull(t.c_str() + 1, nullptr, 16);
        h.v = RValue_MakeReal(0.0);
        std::memcpy(&h.v.val, &bits, 8);
        break;
    }
    case 's': {
        const std::string bytes = Unhex(t.substr(1));
        RValue_SetStringLength(h.v, bytes.data(), bytes.size());
        break;
    }
    case 'b':
        h.v = RValue_MakeBool(t[1] == '1');
        break;
    case 'i':
        h.v = RValue_MakeInt64(std::strtoll(t.c_str() + 1, nullptr, 10));
        break;
    case 'a': {
        std::vector<Held> elems;
        std::string inner = t.substr(2, t.size() - 3);
        std::stringstream ss(inner);
        std::string e;
        while (std::getline(ss, e, ';'))
            if (!e.empty()) elems.push_back(Parse(e));
        RValue* row = RValue_NewArrayRow(h.v, int32_t(elems.size()));
        for (size_t i = 0; i < elems.size(); ++i) RValue_CopyInto(row[i], elems[i].v);
        break;
    }
    default:
        break;  // u: undefined
    }
    return h;
}

// The token of a real, a string or undefined (anything else: "?").
inline std::string Token(const RValue& v)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (v.kind == VALUE_REAL) {
        uint64_t bits;
        std::memcpy(&bits, &v.val, 8);
        std::string t = "r";
        for (int i = 15; i >= 0; --i) t += kHex[(bits >> (4 * i)) & 15];
        return t;
    }
    if (v.kind == VALUE_STRING) {
        std::string t = "s";
        const char* s = RValue_GetString(v);
        for (size_t i = 0; s && i < RValue_GetStringLength(v); ++i) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            t += kHex[b >> 4], t += kHex[b & 15];
        }
        return t;
    }
    return v.kind == VALUE_UNDEFINED ? "u" : "?";
}
