#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RealConvert.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

double (*g_pfnObjectToNumber)(const RValue& object) = Arg_ObjectToNaN;

namespace {

const char* CurrentName()
{
    return g_CurrentBuiltin ? g_CurrentBuiltin->name : "<unknown>";
}

// The shared message form: "%s argument %d incorrect type (%d) expecting ...".
void ReportKind(int n, const RValue& v, const char* expecting)
{
    Runtime_Error("%s argument %d incorrect type (%d) expecting %s", CurrentName(), n + 1, int(v.Kind()), expecting);
}

inline bool IsFinite(double d)
{
    return std::isfinite(d);
}

// A string or object argument as a number, by the object runtime's rules.
double ToNumber(const RValue& v)
{
    if (v.Kind() == VALUE_STRING) return String_ToNumber(RValue_GetString(v));
    return g_pfnObjectToNumber(v);
}

bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

double String_ToNumber(const char* text)
{
    if (!text) return 0.0;
    const char* b = text;
    while (IsSpace(static_cast<unsigned char>(*b))) ++b;
    const char* e = b + std::strlen(b);
    while (e > b && IsSpace(static_cast<unsigned char>(e[-1]))) --e;
    if (b == e) return 0.0;
    size_t len = size_t(e - b);
    if (len > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        double d = 0;
        for (const char* p = b + 2; p < e; ++p) {
            int h = HexDigit(*p);
            if (h < 0) return NAN;
            d = d * 16 + h;
        }
        return d;
    }
    const char* p = b;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (size_t(e - p) == 8 && std::strncmp(p, "Infinity", 8) == 0) return negative ? -INFINITY : INFINITY;
    // A decimal literal: digits, an optional fraction, an optional exponent;
    // at least one digit in the mantissa.
    const char* q = p;
    int digits = 0;
    while (q < e && *q >= '0' && *q <= '9') ++q, ++digits;
    if (q < e && *q == '.') {
        ++q;
        while (q < e && *q >= '0' && *q <= '9') ++q, ++digits;
    }
    if (!digits) return NAN;
    if (q < e && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < e && (*q == '+' || *q == '-')) ++q;
        int exp = 0;
        while (q < e && *q >= '0' && *q <= '9') ++q, ++exp;
        if (!exp) return NAN;
    }
    if (q != e) return NAN;
    std::string literal(b, e);
    return std::strtod(literal.c_str(), nullptr);
}

bool Arg_GetAnyBool(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
        return v.val > 0.5;
    case VALUE_BOOL:
        return v.val != 0.0;
    case VALUE_INT32:
        return v.v32 > 0;
    case VALUE_INT64:
        return v.v64 > 0;
    default:
        ReportKind(n, v, "a Number (NXGB)");
        return false;
    }
}

int32_t Arg_GetAnyInt32(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return IsFinite(v.val) ? Real_ToInt32(v.val) : 0;
    case VALUE_STRING:
    case VALUE_OBJECT: {
        double d = ToNumber(v);
        return IsFinite(d) ? Real_ToInt32(d) : 0;
    }
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return int32_t(uint32_t(uint64_t(v.v64)));
    default:
        ReportKind(n, v, "a Number (NXGI32)");
        return 0;
    }
}

uint32_t Arg_GetUInt32(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return IsFinite(v.val) ? uint32_t(uint64_t(Real_ToInt64(v.val))) : 0;
    case VALUE_STRING:
    case VALUE_OBJECT: {
        double d = ToNumber(v);
        return IsFinite(d) ? uint32_t(uint64_t(Real_ToInt64(d))) : 0;
    }
    case VALUE_INT32:
        return uint32_t(v.v32);
    case VALUE_INT64:
        return uint32_t(uint64_t(v.v64));
    default:
        ReportKind(n, v, "a Number (NXGU32)");
        return 0;
    }
}

int64_t Arg_GetAnyInt64(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return IsFinite(v.val) ? Real_ToInt64(v.val) : 0;
    case VALUE_STRING:
    case VALUE_OBJECT: {
        double d = ToNumber(v);
        return IsFinite(d) ? Real_ToInt64(d) : 0;
    }
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return v.v64;
    default:
        Runtime_Error("%s argument %d incorrect type expecting a Number", CurrentName(), n + 1);
        return 0;
    }
}

double Arg_GetAnyReal(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return IsFinite(v.val) ? v.val : 0.0;
    case VALUE_STRING:
    case VALUE_OBJECT:
        return ToNumber(v);
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return double(v.v64);
    default:
        ReportKind(n, v, "a Number (NXGR)");
        return 0.0;
    }
}

float Arg_GetAnyFloat(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return IsFinite(v.val) ? float(v.val) : 0.0f;
    case VALUE_INT32:
        return float(v.v32);
    case VALUE_INT64:
        return float(v.v64);
    default:
        ReportKind(n, v, "a Number (NXGF)");
        return 0.0f;
    }
}

void* Arg_GetPointer(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return reinterpret_cast<void*>(intptr_t(Real_ToInt32(v.val)));
    case VALUE_INT32:
        return reinterpret_cast<void*>(intptr_t(v.v32));
    case VALUE_INT64:
        // Pointers are native here, so the whole 64 bits are the address.
        return reinterpret_cast<void*>(intptr_t(v.v64));
    case VALUE_PTR:
        return v.ptr;
    default:
        ReportKind(n, v, "a Number or Pointer");
        return reinterpret_cast<void*>(intptr_t(-1));
    }
}

const char* Arg_GetString(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_STRING:
        return RValue_GetString(v);
    case VALUE_OBJECT:
        return nullptr;
    default:
        ReportKind(n, v, "a String (NXGS)");
        return nullptr;
    }
}

double RValue_ToReal(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
        return v.val;
    case VALUE_STRING: {
        const char* t = RValue_GetString(v);
        return t ? std::strtod(t, nullptr) : 0.0;
    }
    case VALUE_PTR:
        return double(uintptr_t(v.ptr));
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64: {
        double d = double(v.v64);
        if (Real_ToInt64(d) != v.v64) Runtime_Error("%s conversion results in loss of data", CurrentName());
        return d;
    }
    default:
        Runtime_Error("%s argument incorrect type", CurrentName());
        return 0.0;
    }
}

void* RValue_ToPointer(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
        return reinterpret_cast<void*>(intptr_t(Real_ToInt64(v.val)));
    case VALUE_STRING: {
        const char* t = RValue_GetString(v);
        return reinterpret_cast<void*>(uintptr_t(t ? std::strtoull(t, nullptr, 16) : 0));
    }
    case VALUE_PTR:
        return v.ptr;
    case VALUE_INT32:
        return reinterpret_cast<void*>(intptr_t(v.v32));
    case VALUE_INT64:
        return reinterpret_cast<void*>(intptr_t(v.v64));
    default:
        Runtime_Error("%s argument incorrect type", CurrentName());
        return nullptr;
    }
}

int64_t RValue_ToInt64(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
        return Real_ToInt64(v.val);
    case VALUE_STRING: {
        const char* t = RValue_GetString(v);
        return t ? std::strtoll(t, nullptr, 10) : 0;
    }
    case VALUE_PTR:
        return int64_t(intptr_t(v.ptr));
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return v.v64;
    default:
        Runtime_Error("%s argument incorrect type", CurrentName());
        return 0;
    }
}
