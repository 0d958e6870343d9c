// Cell access on the interpreter's value stack (see core/VM.h): every item
// starts on an 8-byte boundary; 32-bit items sit in the low half of a cell.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/RValue.h"

namespace vmstack {

constexpr size_t kCell = 8;
// A value (RValue) on the stack: two cells.
constexpr size_t kValueSize = 16;
static_assert(kValueSize == sizeof(RValue) && kValueSize == 2 * kCell, "values take two whole cells");

inline int32_t GetI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutI32(uint8_t* p, int32_t v)
{
    std::memset(p, 0, kCell);
    std::memcpy(p, &v, 4);
}
inline float GetF32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutF32(uint8_t* p, float v)
{
    std::memset(p, 0, kCell);
    std::memcpy(p, &v, 4);
}
inline int64_t GetI64(const uint8_t* p)
{
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void PutI64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }
inline double GetF64(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void PutF64(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
inline CountedString* GetStr(const uint8_t* p)
{
    CountedString* s;
    std::memcpy(&s, p, sizeof s);
    return s;
}
inline void PutStr(uint8_t* p, CountedString* s) { std::memcpy(p, &s, sizeof s); }
inline RValue* Val(uint8_t* p) { return reinterpret_cast<RValue*>(p); }

}  // namespace vmstack
