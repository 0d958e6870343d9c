/*
 * Turns script values into the C++ types built-in functions work with, and words the errors raised
 * when that fails. The Arg_ functions pick a value by index from an argument array, while the
 * RValue_ functions take a single value and so report no position. Each switches on the value's
 * kind, reads the matching field and hands an unsupported kind to Runtime_Error, with a fallback
 * result after it. Where the Arg_ number getters accept strings and objects, they go through
 * ToNumber, which leads to String_ToNumber or to the replaceable object hook. Error texts take the
 * function name from the shared g_CurrentBuiltin.
 */
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RealConvert.h"
#include "core/Utf8.h"

#include <utf8proc.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ToNumber calls this without a null test, so it must hold a function at all times; the default
// gives objects a conversion before another one is installed.
double (*g_pfnObjectToNumber)(const RValue& object) = Arg_ObjectToNaN;

namespace {

const char* CurrentName()
{
    return g_CurrentBuiltin ? g_CurrentBuiltin->name : "<unknown>";
}

// The shared message form: "%s argument %d incorrect type (%d) expecting ...".
void ReportKind(int n, const RValue& v, const char* expecting)
{
    // Indexes count from zero in the code and from one in messages, so args[0] is reported as
    // argument 1.
    Runtime_Error("%s argument %d incorrect type (%d) expecting %s", CurrentName(), n + 1, int(v.Kind()), expecting);
}

} // namespace

void Arg_ReportOutOfRange(const RValue* args, int n)
{
    const RValue& v = args[n];
    // Reals and booleans share the val field; 17 significant digits are enough to tell any two
    // doubles apart.
    if (v.Kind() == VALUE_REAL || v.Kind() == VALUE_BOOL)
        Runtime_Error("%s argument %d out of range (%.17g)", CurrentName(), n + 1, v.val);
    else if (v.Kind() == VALUE_INT32)
        Runtime_Error("%s argument %d out of range (%d)", CurrentName(), n + 1, int(v.v32));
    else if (v.Kind() == VALUE_INT64)
        Runtime_Error("%s argument %d out of range (%lld)", CurrentName(), n + 1, static_cast<long long>(v.v64));
    else
        Runtime_Error("%s argument %d out of range", CurrentName(), n + 1);
}

void Builtin_Refuse(const char* format, ...)
{
    // Longer messages are cut to 511 characters plus the terminator.
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text is passed as an argument, not as the format, so a percent sign in it is
    // not expanded a second time.
    Runtime_Error("%s: %s", CurrentName(), text);
}

namespace {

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

// White space of the object runtime's number grammar: the ASCII controls
// 9 to 13, the space, U+00A0 and U+2028, and above U+00A0 every code point
// of the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
bool IsNumberSpace(uint32_t cp)
{
    if (cp == 9 || cp == 10 || cp == 11 || cp == 12 || cp == 13 || cp == 32 || cp == 160 || cp == 8232) return true;
    // This must come before the category lookup: U+0085 is a control character of category Cc, yet
    // it does not count as space because it lies below U+00A0.
    if (cp <= 160) return false;
    switch (utf8proc_category(utf8proc_int32_t(cp))) {
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return false;
    }
}

// Skips white space; p ends at the first other character (or the terminator).
const char* SkipNumberSpace(const char* p)
{
    for (;;) {
        // Decoding moves a copy, so p still points at the start of the character that ends the
        // run.
        const char* q = p;
        uint32_t cp = UTF8_DecodeChar(q);
        if (cp == 0 || !IsNumberSpace(cp)) return p;
        p = q;
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The terminator also lands here, which is what stops the digit loop in String_ToNumber at the
    // end of the text.
    return -1;
}

// The end of a decimal literal at p ([+-] digits [. digits] [e [+-] digits],
// at least one mantissa digit; an exponent without digits is not taken), or
// p when there is none.
const char* DecimalEnd(const char* p)
{
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (*q >= '0' && *q <= '9') ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q, ++digits;
    }
    // Both "5." and ".5" pass, while a lone sign or a lone point has no digit and yields p.
    if (!digits) return p;
    if (*q == 'e' || *q == 'E') {
        // The exponent is scanned ahead and q moves only once a digit is found. For "1e+" the end
        // stays after the 1, and String_ToNumber then rejects the leftover "e+" with NaN.
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    return q;
}

} // namespace

double String_ToNumber(const char* text)
{
    if (!text) return 0.0;
    const char* p = SkipNumberSpace(text);
    // Null, empty and all-space text count as 0, not NaN.
    if (!*p) return 0.0;
    double value;
    const char* rest;
    // The prefix is only recognised without a sign: "-0x10" goes to the decimal branch, which
    // takes "-0", and the remaining "x10" makes the result NaN.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Hexadecimal digits wrap in a signed 32-bit integer.
        const char* q = p + 2;
        // Unsigned arithmetic keeps the overflow well defined: "0xFFFFFFFF" ends as -1 and
        // "0x100000001" as 1.
        uint32_t acc = 0;
        int h;
        while ((h = HexDigit(*q)) >= 0) acc = acc * 16u + uint32_t(h), ++q;
        if (q == p + 2) return NAN;
        value = double(int32_t(acc));
        rest = q;
    } else if (std::strncmp(p, "Infinity", 8) == 0) {
        value = INFINITY;
        rest = p + 8;
    } else if ((p[0] == '+' || p[0] == '-') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        value = p[0] == '-' ? -INFINITY : INFINITY;
        rest = p + 9;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '+' || *p == '-') {
        // The decimal form only: strtod alone would also take hexadecimal
        // and infinity words after a sign.
        const char* end = DecimalEnd(p);
        if (end == p) return NAN;
        // The copy ends where DecimalEnd stopped, so strtod cannot read past the accepted literal.
        std::string literal(p, end);
        value = std::strtod(literal.c_str(), nullptr);
        rest = end;
    } else {
        return NAN;
    }
    // Only white space may follow the number: "12 " gives 12, "12a" gives NaN.
    if (*SkipNumberSpace(rest)) return NAN;
    return value;
}

bool Arg_GetAnyBool(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
        // A real must exceed one half, so 0.5, negative numbers and NaN are all false. Strings and
        // objects are refused here instead of being converted.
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
        // Keeps the low 32 bits: 4294967297 becomes 1.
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
        // Going through 64 bits leaves room for values above the signed 32-bit range before the
        // low 32 bits are taken.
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
        // Unlike the real case above, the result is not tested for being finite, so text such as
        // "abc" reaches the caller as NaN.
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
        // The 32-bit result is sign-extended to pointer width, whereas RValue_ToPointer converts a
        // real through 64 bits.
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
        // The fallback is the address with all bits set, so a null test does not detect it.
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
        // An object yields null without an error, so callers must be ready for null even when
        // nothing was reported.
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
        // Plain strtod is laxer than String_ToNumber: "12abc" gives 12 and "abc" gives 0, where
        // the other returns NaN.
        return t ? std::strtod(t, nullptr) : 0.0;
    }
    case VALUE_PTR:
        return double(uintptr_t(v.ptr));
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64: {
        double d = double(v.v64);
        // Converting back reveals rounding: 9007199254740993 has no exact double and becomes
        // 9007199254740992, so the error is raised.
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
        // Text is read as hexadecimal with or without a prefix: "ff" and "0xff" both give address
        // 255.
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
        // Base 10 stops at the first non-digit, so "0x10" gives 0, and values beyond the 64-bit
        // range are clamped to its limits.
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
