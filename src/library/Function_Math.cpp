#include "library/Function_Math.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/Random.h"
#include "core/RealConvert.h"
#include "core/Timing.h"
#include "core/Utf8.h"
#include "core/VM.h"

namespace {

// The float nearest to pi, used as a double wherever degrees and radians
// convert, so 180 degrees is exactly this many radians.
constexpr double kPiF = 3.1415927410125732;
// Trigonometric results smaller than this in magnitude become exactly 0.
constexpr float kSnapTrig = 1e-5f;
// lengthdir results this close past an integer become the integer.
constexpr float kSnapLengthdir = 1e-4f;

#define MATH_ARGS RValue &result, CInstance *self, CInstance *other, int argc, RValue *args
#define MATH_UNUSED (void)self, (void)other, (void)argc

void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

void SetText(RValue& result, const std::string& text)
{
    RValue_SetStringLength(result, text.data(), text.size());
}

// A missing text counts as empty.
const char* TextArg(RValue* args, int n)
{
    const char* t = Arg_GetString(args, n);
    return t ? t : "";
}

float Snap(float r) { return std::fabs(r) < kSnapTrig ? 0.0f : r; }

// ---------------------------------------------------------------------------
// Kind tests: the whole kind word, marks included.

template <uint32_t Kind>
void F_IsKind(MATH_ARGS)
{
    MATH_UNUSED;
    SetReal(result, args[0].kind == Kind ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------
// Array accessors.

bool IsArray(const RValue& v) { return v.kind == VALUE_ARRAY && v.pArr; }

// Writes into the array the argument refers to. The argument is a bytewise
// copy of the caller's value that holds no reference of its own. When the
// write had to copy the array (another holder owns it) it moved "the
// argument's" reference to the copy: the reference goes back to the shared
// array and the copy, this builtin's alone, is dropped. An owner the write
// recorded for the temporary argument is taken back.
void WriteArg(RValue& arg, const RValue& value, int32_t index)
{
    CountedArray* before = arg.pArr;
    const RValue* owner = before->owner;
    RValue_WriteIndexed(arg, value, index);
    if (arg.pArr != before) {
        ++before->refCount;
        RValue_Release(arg);
        arg.kind = VALUE_ARRAY;
        arg.pArr = before;
        return;
    }
    if (before->owner == &arg) before->owner = owner;
}

// An index out of range gives undefined; it is no failed access of the
// script's, so the interpreter's record of the last one is left as it was.
void ReadArg(RValue& out, RValue& arg, int32_t index)
{
    const RValue* owner = arg.pArr->owner;
    const ArrayIndexError lastError = g_ArrayIndexError;
    if (!RValue_ReadIndexed(out, arg, index)) {
        RValue_SetUndefined(out);
        g_ArrayIndexError = lastError;
    }
    if (arg.pArr->owner == &arg) arg.pArr->owner = owner;
}

int32_t Index2D(RValue* args, int r, int c)
{
    int64_t i = int64_t(Arg_GetInt32(args, r)) * kArrayRowStride + Arg_GetInt32(args, c);
    return i < INT32_MIN + 1 || i > INT32_MAX ? -1 : int32_t(i);
}

void F_ArrayLength1D(MATH_ARGS)
{
    MATH_UNUSED;
    const RValue& a = args[0];
    SetReal(result, IsArray(a) && a.pArr->rowCount > 0 ? a.pArr->rows[0].length : 0);
}

void F_ArrayLength2D(MATH_ARGS)
{
    MATH_UNUSED;
    const RValue& a = args[0];
    int32_t r = Arg_GetInt32(args, 1);
    SetReal(result, IsArray(a) && r >= 0 && r < a.pArr->rowCount ? a.pArr->rows[r].length : 0);
}

void F_ArrayHeight2D(MATH_ARGS)
{
    MATH_UNUSED;
    SetReal(result, argc == 1 && IsArray(args[0]) ? args[0].pArr->rowCount : 0);
}

void F_ArrayGet(MATH_ARGS)
{
    MATH_UNUSED;
    if (!IsArray(args[0])) return;
    ReadArg(result, args[0], Arg_GetInt32(args, 1));
}

void F_ArraySet(MATH_ARGS)
{
    MATH_UNUSED;
    (void)result;  // array_set gives nothing back
    if (argc != 3 || !IsArray(args[0])) return;
    WriteArg(args[0], args[2], Arg_GetInt32(args, 1));
}

void F_ArraySetPre(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc != 3 || !IsArray(args[0])) return;
    WriteArg(args[0], args[2], Arg_GetInt32(args, 1));
    RValue_Copy(result, args[2]);
}

void F_ArraySetPost(MATH_ARGS)
{
    MATH_UNUSED;
    if (!IsArray(args[0])) return;
    int32_t i = Arg_GetInt32(args, 1);
    ReadArg(result, args[0], i);
    WriteArg(args[0], args[2], i);
}

void F_ArrayGet2D(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc != 3 || !IsArray(args[0])) return;
    ReadArg(result, args[0], Index2D(args, 1, 2));
}

void F_ArraySet2D(MATH_ARGS)
{
    MATH_UNUSED;
    (void)result;  // array_set gives nothing back
    if (argc != 4 || !IsArray(args[0])) return;
    int32_t i = Index2D(args, 1, 2);
    if (i >= 0) WriteArg(args[0], args[3], i);
}

void F_ArraySet2DPre(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc != 4 || !IsArray(args[0])) return;
    int32_t i = Index2D(args, 1, 2);
    if (i >= 0) WriteArg(args[0], args[3], i);
    RValue_Copy(result, args[3]);
}

void F_ArraySet2DPost(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc != 4 || !IsArray(args[0])) return;
    int32_t i = Index2D(args, 1, 2);
    ReadArg(result, args[0], i);
    if (i >= 0) WriteArg(args[0], args[3], i);
}

// ---------------------------------------------------------------------------
// Random numbers.

// A non-negative 63-bit value from two draws, reduced modulo span (0 stands
// for 2^64, which every 63-bit value is below). Unsigned arithmetic, so no
// range of the 64-bit integers divides by zero or overflows.
//
// The reduction: irandom is mostly called with the same bound over and over,
// and a 64-bit division costs as much as the rest of the builtin, so the
// second time in a row a span comes, its reciprocal is worked out once and
// then multiplied with. For 1 < d < 2^63 with 2^(l-1) < d <= 2^l, the magic
// m = floor(2^(63+l) / d) + 1 fits in 64 bits and floor(v / d) equals
// floor(v * m / 2^(63+l)) for every v below 2^63 (Granlund and Montgomery's
// bound), so the remainder is exactly v % d.
struct SpanReciprocal {
    uint64_t span = 0;   // the last span asked for
    uint64_t magic = 0;  // 0 until the span came twice in a row
    unsigned shift = 0;  // 63 + l
};
SpanReciprocal g_SpanReciprocal;

uint64_t RemainderBelow63(uint64_t v, uint64_t span)
{
    SpanReciprocal& r = g_SpanReciprocal;
    if (span == r.span && r.magic) {
        const uint64_t q = uint64_t((static_cast<unsigned __int128>(v) * r.magic) >> r.shift);
        return v - q * span;
    }
    if (span == r.span && span > 1 && span < (uint64_t(1) << 63)) {
        const unsigned l = 64u - unsigned(__builtin_clzll(span - 1));
        r.shift = 63u + l;
        r.magic = uint64_t((static_cast<unsigned __int128>(1) << r.shift) / span) + 1;
    } else {
        r.span = span;
        r.magic = 0;
    }
    return v % span;
}

int64_t DrawBelow(uint64_t span)
{
    uint64_t a = Random_Next32();
    uint64_t b = Random_Next32();
    uint64_t v = a | ((b & 0x7FFFFFFFu) << 32);
    return int64_t(span ? RemainderBelow63(v, span) : v);
}

// 0..n inclusive for n >= 0, n..0 for n < 0.
int64_t IRandomInclusive(int64_t n)
{
    if (n >= 0) return DrawBelow(uint64_t(n) + 1);
    return -DrawBelow((0 - uint64_t(n)) + 1);
}

void F_Random(MATH_ARGS)
{
    MATH_UNUSED;
    SetReal(result, Random_Real(1.0) * Arg_GetReal(args, 0));
}

void F_RandomRange(MATH_ARGS)
{
    MATH_UNUSED;
    double a = Arg_GetReal(args, 0), b = Arg_GetReal(args, 1);
    double lo = std::min(a, b), hi = std::max(a, b);
    SetReal(result, lo + Random_Real(1.0) * (hi - lo));
}

void F_IRandom(MATH_ARGS)
{
    MATH_UNUSED;
    SetReal(result, double(IRandomInclusive(Arg_GetInt64(args, 0))));
}

void F_IRandomRange(MATH_ARGS)
{
    MATH_UNUSED;
    int64_t a = Arg_GetInt64(args, 0), b = Arg_GetInt64(args, 1);
    int64_t lo = std::min(a, b), hi = std::max(a, b);
    uint64_t span = uint64_t(hi) - uint64_t(lo) + 1;  // 0: the whole 64-bit range
    SetReal(result, double(int64_t(uint64_t(lo) + uint64_t(DrawBelow(span)))));
}

void F_RandomUseOldVersion(MATH_ARGS)
{
    MATH_UNUSED;
    Random_UseOldVersion(Arg_GetInt32(args, 0) > 0);
    SetReal(result, 0);
}

void F_RandomSetSeed(MATH_ARGS)
{
    MATH_UNUSED;
    Random_SetSeed(uint32_t(Arg_GetInt32(args, 0)));
    SetReal(result, 0);
}

void F_RandomGetSeed(MATH_ARGS)
{
    MATH_UNUSED, (void)args;
    SetReal(result, double(Random_GetSeed()));
}

void F_Randomize(MATH_ARGS)
{
    MATH_UNUSED, (void)args;
    uint64_t t = uint64_t(Timing_Time()) + uint64_t(Timing_StartReading());
    uint32_t lo = uint32_t(t), hi = uint32_t(t >> 32);
    uint32_t seed = (hi + lo) ^ ((lo >> 16) & 0xFFFFu) ^ (lo << 16);
    Random_SetSeed(seed);
    SetReal(result, double(int32_t(seed)));
}

void F_Choose(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    int64_t i = int64_t(std::floor(float(Random_Int(argc))));
    if (i > argc - 1) i = argc - 1;
    RValue_Copy(result, args[i]);
}

// ---------------------------------------------------------------------------
// Rounding and elementary functions.

void F_Abs(MATH_ARGS) { MATH_UNUSED; SetReal(result, std::fabs(Arg_GetReal(args, 0))); }

// Ties to even. Inside the 32-bit range the value goes through the shared
// helper; beyond it the rounded value itself is the result rather than the
// helper's out-of-range minimum, which NaN and infinities still give.
void F_Round(MATH_ARGS)
{
    MATH_UNUSED;
    double x = Arg_GetReal(args, 0);
    double r = std::nearbyint(x);
    if (std::isfinite(r) && (r < -2147483648.0 || r > 2147483647.0)) SetReal(result, r);
    else SetReal(result, Real_RoundToInt32(x));
}

void F_Floor(MATH_ARGS) { MATH_UNUSED; SetReal(result, std::floor(Arg_GetReal(args, 0))); }
void F_Ceil(MATH_ARGS) { MATH_UNUSED; SetReal(result, std::ceil(Arg_GetReal(args, 0))); }

void F_Sign(MATH_ARGS)
{
    MATH_UNUSED;
    double x = Arg_GetReal(args, 0);
    SetReal(result, x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0));
}

void F_Frac(MATH_ARGS)
{
    MATH_UNUSED;
    double x = Arg_GetReal(args, 0);
    SetReal(result, x - std::trunc(x));
}

void F_Sqrt(MATH_ARGS)
{
    MATH_UNUSED;
    double x = Arg_GetReal(args, 0);
    if (x < 0) {
        Error_Show_Action("Cannot apply sqrt to negative number.", false);
        SetReal(result, 0);
        return;
    }
    SetReal(result, std::sqrt(x));
}

void F_Sqr(MATH_ARGS) { MATH_UNUSED; double x = Arg_GetReal(args, 0); SetReal(result, x * x); }
void F_Exp(MATH_ARGS) { MATH_UNUSED; SetReal(result, std::exp(Arg_GetReal(args, 0))); }
void F_Ln(MATH_ARGS) { MATH_UNUSED; SetReal(result, std::log(Arg_GetReal(args, 0))); }
void F_Log2(MATH_ARGS) { MATH_UNUSED; SetReal(result, std::log(Arg_GetReal(args, 0)) / std::log(2.0)); }
void F_Log10(MATH_ARGS) { MATH_UNUSED; SetReal(result, std::log10(Arg_GetReal(args, 0))); }

void F_Logn(MATH_ARGS)
{
    MATH_UNUSED;
    double n = Arg_GetReal(args, 0), x = Arg_GetReal(args, 1);
    SetReal(result, std::log(x) / std::log(n));
}

void F_Power(MATH_ARGS)
{
    MATH_UNUSED;
    double x = Arg_GetReal(args, 0), y = Arg_GetReal(args, 1);
    SetReal(result, std::pow(x, y));
}

void F_DegToRad(MATH_ARGS) { MATH_UNUSED; SetReal(result, Arg_GetReal(args, 0) * kPiF / 180.0); }
void F_RadToDeg(MATH_ARGS) { MATH_UNUSED; SetReal(result, Arg_GetReal(args, 0) * 180.0 / kPiF); }

// ---------------------------------------------------------------------------
// Trigonometry in single precision, every result snapped.

float DegToRadF(float d) { return float(double(d) * kPiF / 180.0); }
float RadToDegF(float a) { return float(double(a) * 180.0 / kPiF); }

void F_Sin(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(float(std::sin(double(Arg_GetFloat(args, 0)))))); }
void F_Cos(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(float(std::cos(double(Arg_GetFloat(args, 0)))))); }
void F_Tan(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(float(std::tan(double(Arg_GetFloat(args, 0)))))); }
void F_DSin(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(float(std::sin(double(DegToRadF(Arg_GetFloat(args, 0))))))); }
void F_DCos(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(float(std::cos(double(DegToRadF(Arg_GetFloat(args, 0))))))); }
void F_DTan(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(float(std::tan(double(DegToRadF(Arg_GetFloat(args, 0))))))); }

// The domain test of arcsin and arccos; false after the report.
bool InUnitRange(float x, RValue& result, const char* message)
{
    if (x >= -1.0f && x <= 1.0f) return true;
    Error_Show_Action(message, false);
    SetReal(result, 0);
    return false;
}

void F_ArcSin(MATH_ARGS)
{
    MATH_UNUSED;
    float x = Arg_GetFloat(args, 0);
    if (InUnitRange(x, result, "Error in function arcsin().")) SetReal(result, Snap(float(std::asin(double(x)))));
}

void F_ArcCos(MATH_ARGS)
{
    MATH_UNUSED;
    float x = Arg_GetFloat(args, 0);
    if (InUnitRange(x, result, "Error in function arccos().")) SetReal(result, Snap(float(std::acos(double(x)))));
}

void F_ArcTan(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(float(std::atan(double(Arg_GetFloat(args, 0)))))); }

void F_ArcTan2(MATH_ARGS)
{
    MATH_UNUSED;
    float y = Arg_GetFloat(args, 0), x = Arg_GetFloat(args, 1);
    SetReal(result, Snap(float(std::atan2(double(y), double(x)))));
}

void F_DArcSin(MATH_ARGS)
{
    MATH_UNUSED;
    float x = Arg_GetFloat(args, 0);
    if (InUnitRange(x, result, "Error in function arcsin()."))
        SetReal(result, Snap(RadToDegF(float(std::asin(double(x))))));
}

void F_DArcCos(MATH_ARGS)
{
    MATH_UNUSED;
    float x = Arg_GetFloat(args, 0);
    if (InUnitRange(x, result, "Error in function arccos()."))
        SetReal(result, Snap(RadToDegF(float(std::acos(double(x))))));
}

void F_DArcTan(MATH_ARGS) { MATH_UNUSED; SetReal(result, Snap(RadToDegF(float(std::atan(double(Arg_GetFloat(args, 0))))))); }

void F_DArcTan2(MATH_ARGS)
{
    MATH_UNUSED;
    float y = Arg_GetFloat(args, 0), x = Arg_GetFloat(args, 1);
    SetReal(result, Snap(RadToDegF(float(std::atan2(double(y), double(x))))));
}

// ---------------------------------------------------------------------------
// Aggregates.

// min and max: a copy of the argument holding the extreme value, its kind
// kept; a later argument wins only when strictly beyond the current one.
template <bool Larger>
void F_Extreme(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    int best = 0;
    double bestValue = Arg_GetReal(args, 0);
    for (int i = 1; i < argc; ++i) {
        double v = Arg_GetReal(args, i);
        if (Larger ? v > bestValue : v < bestValue) {
            best = i;
            bestValue = v;
        }
    }
    RValue_Copy(result, args[best]);
}

void F_Mean(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += Arg_GetReal(args, i);
    SetReal(result, sum / argc);
}

// Ascending, NaN after every number, so the order is a strict weak one.
bool Math_CompareReals(double a, double b)
{
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
}

void F_Median(MATH_ARGS)
{
    MATH_UNUSED;
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    constexpr int kInline = 32;
    double inlineValues[kInline];
    std::vector<double> heap;
    double* values = inlineValues;
    if (argc > kInline) {
        heap.resize(size_t(argc));
        values = heap.data();
    }
    for (int i = 0; i < argc; ++i) values[i] = Arg_GetReal(args, i);
    std::sort(values, values + argc, Math_CompareReals);
    SetReal(result, values[argc / 2]);
}

void F_Clamp(MATH_ARGS)
{
    MATH_UNUSED;
    double x = Arg_GetReal(args, 0), lo = Arg_GetReal(args, 1), hi = Arg_GetReal(args, 2);
    double m = x > lo ? x : lo;
    SetReal(result, m > hi ? hi : m);
}

void F_Lerp(MATH_ARGS)
{
    MATH_UNUSED;
    double a = Arg_GetReal(args, 0), b = Arg_GetReal(args, 1), t = Arg_GetReal(args, 2);
    SetReal(result, a + t * (b - a));
}

// ---------------------------------------------------------------------------
// Conversions.

void F_Real(MATH_ARGS) { MATH_UNUSED; SetReal(result, RValue_ToReal(args[0])); }

void F_Int64(MATH_ARGS)
{
    MATH_UNUSED;
    int64_t v = RValue_ToInt64(args[0]);
    RValue_Release(result);
    result = RValue_MakeInt64(v);
}

void F_Ptr(MATH_ARGS)
{
    MATH_UNUSED;
    void* p = RValue_ToPointer(args[0]);
    RValue_Release(result);
    result = RValue_MakePtr(p);
}

void F_String(MATH_ARGS)
{
    MATH_UNUSED;
    if (args[0].Kind() == VALUE_STRING) {
        // The text itself: share the record (a null text reads as empty).
        if (args[0].pStr && args[0].pStr->text) RValue_SetStringShared(result, args[0].pStr);
        else RValue_SetString(result, "");
        return;
    }
    std::string text;
    text.reserve(256);
    RValue_AppendText(text, args[0]);
    SetText(result, text);
}

// '%*.*f' with width tot + dec; the text is as long as snprintf says.
constexpr int64_t kFormatMaxField = 1100;
void F_StringFormat(MATH_ARGS)
{
    MATH_UNUSED;
    if (args[0].kind == VALUE_STRING) {
        RValue_SetString(result, TextArg(args, 0));
        return;
    }
    double x = Arg_GetReal(args, 0);
    int64_t tot = Arg_GetInt32(args, 1), dec = Arg_GetInt32(args, 2);
    // The width (either side) and the decimals are held to what a double's
    // longest exact fixed form needs, so the text stays a few kilobytes
    // whatever the arguments; a negative number of decimals is printf's
    // default of six.
    int64_t w = std::clamp<int64_t>(tot + dec, -kFormatMaxField, kFormatMaxField);
    int width = int(w), precision = int(std::min<int64_t>(dec, kFormatMaxField));
    int n = std::snprintf(nullptr, 0, "%*.*f", width, precision, x);
    if (n < 0) {
        RValue_SetString(result, "");
        return;
    }
    std::string text(size_t(n) + 1, '\0');
    n = std::min(n, std::snprintf(text.data(), text.size(), "%*.*f", width, precision, x));
    text.resize(size_t(std::max(n, 0)));
    SetText(result, text);
}

// ---------------------------------------------------------------------------
// Characters.

void AppendCodePoint(std::string& out, uint32_t cp)
{
    char buf[4];
    char* c = buf;
    UTF8_EncodeChar(c, cp);
    out.append(buf, size_t(c - buf));
}

// Whole code points up to U+10FFFF; below 128 (negatives included) the low
// seven bits; above U+10FFFF the low 16 bits.
void F_Chr(MATH_ARGS)
{
    MATH_UNUSED;
    int32_t n = Arg_GetInt32(args, 0);
    uint32_t cp;
    if (n <= 127) cp = uint32_t(n) & 0x7Fu;
    else if (n <= 0x10FFFF) cp = uint32_t(n);
    else cp = uint32_t(n) & 0xFFFFu;
    std::string text;
    if (cp != 0) AppendCodePoint(text, cp);
    SetText(result, text);
}

void F_AnsiChar(MATH_ARGS)
{
    MATH_UNUSED;
    char b = char(Arg_GetInt32(args, 0) & 0xFF);
    SetText(result, b ? std::string(1, b) : std::string());
}

void F_Ord(MATH_ARGS)
{
    MATH_UNUSED;
    const char* s = TextArg(args, 0);
    SetReal(result, UTF8_DecodeChar(s));
}

// ---------------------------------------------------------------------------
// Length, search and extraction. Positions are 1-based characters.

// Characters from text up to (not including) end.
size_t CharsBetween(const char* text, const char* end)
{
    size_t n = 0;
    for (const char* p = text; p < end && *p; p += UTF8_CharLength(p)) ++n;
    return n;
}

// Pointer past count characters from p (stops at the terminator).
const char* SkipChars(const char* p, int64_t count)
{
    for (int n; count > 0 && (n = UTF8_CharLength(p)) != 0; --count) p += n;
    return p;
}

// Position p (1-based, below 1 counting as 1) as a 0-based character index.
int64_t PosIndex(RValue* args, int n)
{
    int64_t p = Arg_GetInt32(args, n);
    return p < 1 ? 0 : p - 1;
}

void F_StringLength(MATH_ARGS) { MATH_UNUSED; SetReal(result, double(UTF8_Length(TextArg(args, 0)))); }
void F_StringByteLength(MATH_ARGS) { MATH_UNUSED; SetReal(result, double(std::strlen(TextArg(args, 0)))); }

void F_StringPos(MATH_ARGS)
{
    MATH_UNUSED;
    const char* sub = TextArg(args, 0);
    const char* s = TextArg(args, 1);
    const char* at = *sub ? UTF8_Find(s, sub) : nullptr;
    SetReal(result, at ? double(CharsBetween(s, at) + 1) : 0.0);
}

void F_StringCopy(MATH_ARGS)
{
    MATH_UNUSED;
    const char* s = TextArg(args, 0);
    int64_t k = PosIndex(args, 1);
    int64_t n = std::max<int64_t>(Arg_GetInt32(args, 2), 0);
    const char* from = SkipChars(s, k);
    const char* to = SkipChars(from, n);
    RValue_SetStringLength(result, from, size_t(to - from));
}

// The place of the last character found by position in the last string
// searched, so that a loop over every position of a long text walks it once
// instead of from the start each time. The cursor holds a reference to the
// string record: records are never changed after they are made, so the
// place stays right for as long as it is held.
struct CharCursor {
    CountedString* str = nullptr;
    int64_t index = 0;         // characters before at
    const char* at = nullptr;
};
CharCursor g_CharCursor;

// The character at 0-based index k of the string argument (the terminator
// when the text is shorter).
const char* CharAtArg(RValue* args, int n, int64_t k)
{
    const RValue& v = args[n];
    CountedString* s = v.Kind() == VALUE_STRING ? v.pStr : nullptr;
    // Records that do not count references are walked without the cursor.
    if (!s || !s->text || s->refCount < 1) return SkipChars(TextArg(args, n), k);
    CharCursor& c = g_CharCursor;
    if (c.str != s) {
        CountedString_ReleaseChecked(c.str);
        ++s->refCount;
        c = {s, 0, s->text};
    }
    if (k < c.index) {
        c.index = 0;
        c.at = s->text;
    }
    for (int len; c.index < k && (len = UTF8_CharLength(c.at)) != 0; ++c.index) c.at += len;
    return c.at;
}

void F_StringCharAt(MATH_ARGS)
{
    MATH_UNUSED;
    const char* at = CharAtArg(args, 0, PosIndex(args, 1));
    RValue_SetStringLength(result, at, size_t(UTF8_CharLength(at)));
}

void F_StringOrdAt(MATH_ARGS)
{
    MATH_UNUSED;
    const char* at = CharAtArg(args, 0, PosIndex(args, 1));
    SetReal(result, *at ? double(UTF8_DecodeChar(at)) : -1.0);
}

void F_StringByteAt(MATH_ARGS)
{
    MATH_UNUSED;
    const char* s = TextArg(args, 0);
    size_t len = std::strlen(s);
    if (len == 0) {
        SetReal(result, 0);
        return;
    }
    size_t k = size_t(std::min<int64_t>(PosIndex(args, 1), int64_t(len) - 1));
    SetReal(result, double(int8_t(uint8_t(s[k]))));
}

void F_StringCount(MATH_ARGS)
{
    MATH_UNUSED;
    const char* sub = TextArg(args, 0);
    const char* s = TextArg(args, 1);
    double count = 0;
    if (!*s) {
        count = 0;
    } else if (!*sub) {
        count = double(std::strlen(s));
    } else {
        count = double(UTF8_CountOccurrences(s, sub));
    }
    SetReal(result, count);
}

// ---------------------------------------------------------------------------
// Editing.

void F_StringSetByteAt(MATH_ARGS)
{
    MATH_UNUSED;
    std::string text = TextArg(args, 0);
    int64_t k = int64_t(Arg_GetInt32(args, 1)) - 1;
    int32_t b = Arg_GetInt32(args, 2);
    if (k < 0 || k >= int64_t(text.size())) {
        Error_Show_Action("string_set_byte_at : index beyond end of string", false);
    } else {
        text[size_t(k)] = char(b & 0xFF);
    }
    RValue_SetString(result, text.c_str());  // a 0 byte ends the text there
}

void F_StringDelete(MATH_ARGS)
{
    MATH_UNUSED;
    const char* s = TextArg(args, 0);
    int64_t k = int64_t(Arg_GetInt32(args, 1)) - 1;
    int64_t n = Arg_GetInt32(args, 2);
    int64_t count = int64_t(UTF8_Length(s));
    if (k < 0 || k >= count || n <= 0) {
        RValue_SetString(result, s);
        return;
    }
    const char* from = SkipChars(s, k);
    const char* to = SkipChars(from, std::min(n, count - k));
    std::string text;
    text.reserve(std::strlen(s));
    text.append(s, size_t(from - s)).append(to);
    SetText(result, text);
}

void F_StringInsert(MATH_ARGS)
{
    MATH_UNUSED;
    const char* sub = TextArg(args, 0);
    const char* s = TextArg(args, 1);
    const char* at = SkipChars(s, PosIndex(args, 2));
    std::string text;
    text.reserve(std::strlen(s) + std::strlen(sub));
    text.append(s, size_t(at - s)).append(sub).append(at);
    SetText(result, text);
}

// True when every character of the text is a well-formed UTF-8 sequence (the
// decoder reads a malformed byte as a one-byte U+FFFD).
bool IsWellFormed(const char* p)
{
    for (int n; (n = UTF8_CharLength(p)) != 0;) {
        if (n == 1 && static_cast<unsigned char>(*p) >= 0x80) return false;
        p += n;
    }
    return true;
}

// Replaces the first (or every) occurrence of sub, left to right without
// overlap; the search goes on after each replaced occurrence, so inserted
// text is never searched.
//
// In well-formed UTF-8 a byte match of a well-formed pattern starts and ends
// on character boundaries, so the search compares bytes; text with malformed
// bytes (each of which reads as U+FFFD and so matches any other) is searched
// character by character.
void ReplaceCore(RValue& result, const char* s, const char* sub, const char* with, bool all)
{
    std::string text;
    const size_t subBytes = std::strlen(sub);
    const size_t subChars = UTF8_Length(sub);
    const bool bytewise = IsWellFormed(s) && IsWellFormed(sub);
    const char* const end = s + std::strlen(s);
    text.reserve(size_t(end - s) + 1);
    const char* rest = s;
    while (*rest && subBytes) {
        const char* at = bytewise ? static_cast<const char*>(memmem(rest, size_t(end - rest), sub, subBytes))
                                  : UTF8_Find(rest, sub);
        if (!at) break;
        text.append(rest, size_t(at - rest)).append(with);
        rest = bytewise ? at + subBytes : SkipChars(at, int64_t(subChars));
        if (!all) break;
    }
    text.append(rest);
    SetText(result, text);
}

void F_StringReplace(MATH_ARGS)
{
    MATH_UNUSED;
    ReplaceCore(result, TextArg(args, 0), TextArg(args, 1), TextArg(args, 2), false);
}

void F_StringReplaceAll(MATH_ARGS)
{
    MATH_UNUSED;
    ReplaceCore(result, TextArg(args, 0), TextArg(args, 1), TextArg(args, 2), true);
}

void F_StringRepeat(MATH_ARGS)
{
    MATH_UNUSED;
    const char* s = TextArg(args, 0);
    int32_t n = Arg_GetInt32(args, 1);
    std::string text;
    if (n > 0 && *s) {
        text.reserve(std::strlen(s) * size_t(n));
        for (int32_t i = 0; i < n; ++i) text.append(s);
    }
    SetText(result, text);
}

// The user's locale for case conversion, made once and passed to each call,
// so the process locale (shared with the audio and network threads) is never
// changed. Text in the runner is UTF-8; when the user's locale is not a UTF-8
// one (the "C" locale of a bare environment knows only ASCII) the C library's
// UTF-8 locale stands in.
locale_t CaseLocale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "", locale_t(0));
        if (l && std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") != 0) {
            freelocale(l);
            l = locale_t(0);
        }
        if (!l) l = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
        if (!l) l = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return l;
    }();
    return loc;
}

template <bool Upper>
void F_StringCase(MATH_ARGS)
{
    MATH_UNUSED;
    const char* s = TextArg(args, 0);
    locale_t loc = CaseLocale();
    std::string text;
    text.reserve(std::strlen(s));
    for (uint32_t cp; (cp = UTF8_DecodeChar(s)) != 0;) {
        wint_t w = wint_t(cp);
        if (Upper ? iswlower_l(w, loc) : iswupper_l(w, loc)) w = Upper ? towupper_l(w, loc) : towlower_l(w, loc);
        AppendCodePoint(text, uint32_t(w));
    }
    SetText(result, text);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsLetter(c) || IsDigit(c); }

template <bool (*Keep)(char)>
void F_StringFilter(MATH_ARGS)
{
    MATH_UNUSED;
    const char* s = TextArg(args, 0);
    std::string text;
    text.reserve(std::strlen(s));
    for (; *s; ++s)
        if (Keep(*s)) text += *s;
    SetText(result, text);
}

// ---------------------------------------------------------------------------
// Points, angles and vectors.

void F_PointDistance(MATH_ARGS)
{
    MATH_UNUSED;
    float dx = float(double(Arg_GetFloat(args, 2)) - Arg_GetFloat(args, 0));
    float dy = float(double(Arg_GetFloat(args, 3)) - Arg_GetFloat(args, 1));
    SetReal(result, float(std::sqrt(double(float(double(dx) * dx + double(dy) * dy)))));
}

void F_PointDistance3D(MATH_ARGS)
{
    MATH_UNUSED;
    float dx = float(double(Arg_GetFloat(args, 3)) - Arg_GetFloat(args, 0));
    float dy = float(double(Arg_GetFloat(args, 4)) - Arg_GetFloat(args, 1));
    float dz = float(double(Arg_GetFloat(args, 5)) - Arg_GetFloat(args, 2));
    SetReal(result, float(std::sqrt(double(float(double(dx) * dx + double(dy) * dy + double(dz) * dz)))));
}

void F_PointDirection(MATH_ARGS)
{
    MATH_UNUSED;
    SetReal(result, Math_PointDirection(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                        Arg_GetFloat(args, 3)));
}

void F_LengthdirX(MATH_ARGS) { MATH_UNUSED; SetReal(result, Math_LengthdirX(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1))); }
void F_LengthdirY(MATH_ARGS) { MATH_UNUSED; SetReal(result, Math_LengthdirY(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1))); }

void F_DotProduct(MATH_ARGS)
{
    MATH_UNUSED;
    SetReal(result, Arg_GetReal(args, 0) * Arg_GetReal(args, 2) + Arg_GetReal(args, 1) * Arg_GetReal(args, 3));
}

void F_DotProduct3D(MATH_ARGS)
{
    MATH_UNUSED;
    SetReal(result, Arg_GetReal(args, 0) * Arg_GetReal(args, 3) + Arg_GetReal(args, 1) * Arg_GetReal(args, 4) +
                        Arg_GetReal(args, 2) * Arg_GetReal(args, 5));
}

// float(sqrt(float(sum of squares))) of floats.
double LengthF(const float* v, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += double(v[i]) * v[i];
    return double(float(std::sqrt(double(float(sum)))));
}

template <int N>
void F_DotProductNormalised(MATH_ARGS)
{
    MATH_UNUSED;
    float a[N], b[N];
    for (int i = 0; i < N; ++i) {
        a[i] = Arg_GetFloat(args, i);
        b[i] = Arg_GetFloat(args, N + i);
    }
    double dot = 0;
    for (int i = 0; i < N; ++i) dot += double(a[i]) * b[i];
    SetReal(result, dot / (LengthF(a, N) * LengthF(b, N)));
}

void F_MathSetEpsilon(MATH_ARGS)
{
    MATH_UNUSED, (void)result;
    double e = Arg_GetReal(args, 0);
    if (e >= 0 && e < 1) g_CompareEpsilon = e;
}

void F_MathGetEpsilon(MATH_ARGS) { MATH_UNUSED, (void)args; SetReal(result, g_CompareEpsilon); }

void F_AngleDifference(MATH_ARGS)
{
    MATH_UNUSED;
    float d = float(double(Arg_GetFloat(args, 0)) - Arg_GetFloat(args, 1));
    float m = float(std::fmod(double(d), 360.0));
    m = float(double(m) + 540.0);
    m = float(std::fmod(double(m), 360.0));
    SetReal(result, float(double(m) - 180.0));
}

// ---------------------------------------------------------------------------
// The table, in registration order.

struct MathBuiltin {
    const char* name;
    BuiltinHandler handler;
    int argumentCount;
    bool flag;
};

const MathBuiltin kMathBuiltins[] = {
    {"is_bool", F_IsKind<VALUE_BOOL>, 1, false},
    {"is_real", F_IsKind<VALUE_REAL>, 1, false},
    {"is_string", F_IsKind<VALUE_STRING>, 1, false},
    {"is_array", F_IsKind<VALUE_ARRAY>, 1, false},
    {"is_undefined", F_IsKind<VALUE_UNDEFINED>, 1, false},
    {"is_int32", F_IsKind<VALUE_INT32>, 1, false},
    {"is_int64", F_IsKind<VALUE_INT64>, 1, false},
    {"is_ptr", F_IsKind<VALUE_PTR>, 1, false},
    {"is_vec3", F_IsKind<VALUE_VEC3>, 1, false},
    {"is_vec4", F_IsKind<VALUE_VEC4>, 1, false},
    {"is_matrix", F_IsKind<VALUE_MATRIX>, 1, false},
    {"array_length_1d", F_ArrayLength1D, 1, false},
    {"array_length_2d", F_ArrayLength2D, 2, false},
    {"array_height_2d", F_ArrayHeight2D, 1, false},
    {"array_get", F_ArrayGet, 2, false},
    {"array_set", F_ArraySet, 3, false},
    {"array_set_pre", F_ArraySetPre, 3, false},
    {"array_set_post", F_ArraySetPost, 3, false},
    {"array_get_2D", F_ArrayGet2D, 3, false},
    {"array_set_2D", F_ArraySet2D, 4, false},
    {"array_set_2D_pre", F_ArraySet2DPre, 4, false},
    {"array_set_2D_post", F_ArraySet2DPost, 4, false},
    {"random", F_Random, 1, false},
    {"random_range", F_RandomRange, 2, false},
    {"irandom", F_IRandom, 1, false},
    {"irandom_range", F_IRandomRange, 2, false},
    {"random_use_old_version", F_RandomUseOldVersion, 1, false},
    {"random_set_seed", F_RandomSetSeed, 1, false},
    {"random_get_seed", F_RandomGetSeed, 0, false},
    {"randomize", F_Randomize, 0, false},
    {"abs", F_Abs, 1, false},
    {"round", F_Round, 1, false},
    {"floor", F_Floor, 1, false},
    {"ceil", F_Ceil, 1, false},
    {"sign", F_Sign, 1, false},
    {"frac", F_Frac, 1, false},
    {"sqrt", F_Sqrt, 1, false},
    {"sqr", F_Sqr, 1, false},
    {"exp", F_Exp, 1, false},
    {"ln", F_Ln, 1, false},
    {"log2", F_Log2, 1, false},
    {"log10", F_Log10, 1, false},
    {"sin", F_Sin, 1, false},
    {"cos", F_Cos, 1, false},
    {"tan", F_Tan, 1, false},
    {"arcsin", F_ArcSin, 1, false},
    {"arccos", F_ArcCos, 1, false},
    {"arctan", F_ArcTan, 1, false},
    {"arctan2", F_ArcTan2, 2, false},
    {"dsin", F_DSin, 1, false},
    {"dcos", F_DCos, 1, false},
    {"dtan", F_DTan, 1, false},
    {"darcsin", F_DArcSin, 1, false},
    {"darccos", F_DArcCos, 1, false},
    {"darctan", F_DArcTan, 1, false},
    {"darctan2", F_DArcTan2, 2, false},
    {"degtorad", F_DegToRad, 1, false},
    {"radtodeg", F_RadToDeg, 1, false},
    {"power", F_Power, 2, false},
    {"logn", F_Logn, 2, false},
    {"min", F_Extreme<false>, -1, false},
    {"max", F_Extreme<true>, -1, false},
    {"min3", F_Extreme<false>, 3, false},
    {"max3", F_Extreme<true>, 3, false},
    {"mean", F_Mean, -1, false},
    {"median", F_Median, -1, false},
    {"choose", F_Choose, -1, false},
    {"clamp", F_Clamp, 3, true},
    {"lerp", F_Lerp, 3, true},
    {"real", F_Real, 1, false},
    {"string", F_String, 1, false},
    {"int64", F_Int64, 1, false},
    {"ptr", F_Ptr, 1, false},
    {"string_format", F_StringFormat, 3, false},
    {"chr", F_Chr, 1, false},
    {"ansi_char", F_AnsiChar, 1, false},
    {"ord", F_Ord, 1, false},
    {"string_length", F_StringLength, 1, false},
    {"string_pos", F_StringPos, 2, false},
    {"string_copy", F_StringCopy, 3, false},
    {"string_char_at", F_StringCharAt, 2, false},
    {"string_ord_at", F_StringOrdAt, 2, false},
    {"string_byte_length", F_StringByteLength, 1, false},
    {"string_byte_at", F_StringByteAt, 2, false},
    {"string_set_byte_at", F_StringSetByteAt, 3, false},
    {"string_delete", F_StringDelete, 3, false},
    {"string_insert", F_StringInsert, 3, false},
    {"string_lower", F_StringCase<false>, 1, false},
    {"string_upper", F_StringCase<true>, 1, false},
    {"string_repeat", F_StringRepeat, 2, false},
    {"string_letters", F_StringFilter<IsLetter>, 1, false},
    {"string_digits", F_StringFilter<IsDigit>, 1, false},
    {"string_lettersdigits", F_StringFilter<IsLetterOrDigit>, 1, false},
    {"string_replace", F_StringReplace, 3, false},
    {"string_replace_all", F_StringReplaceAll, 3, false},
    {"string_count", F_StringCount, 2, false},
    {"point_distance", F_PointDistance, 4, false},
    {"point_direction", F_PointDirection, 4, false},
    {"lengthdir_x", F_LengthdirX, 2, false},
    {"lengthdir_y", F_LengthdirY, 2, false},
    {"point_distance_3d", F_PointDistance3D, 6, false},
    {"dot_product", F_DotProduct, 4, false},
    {"dot_product_normalised", F_DotProductNormalised<2>, 4, false},
    {"dot_product_3d", F_DotProduct3D, 6, false},
    {"dot_product_3d_normalised", F_DotProductNormalised<3>, 6, false},
    {"math_set_epsilon", F_MathSetEpsilon, 1, false},
    {"math_get_epsilon", F_MathGetEpsilon, 0, false},
    {"angle_difference", F_AngleDifference, 2, false},
};
static_assert(sizeof(kMathBuiltins) / sizeof(kMathBuiltins[0]) == 108, "the family has 108 builtins");

// A lengthdir product just past an integer, away from zero, becomes the integer.
float SnapLengthdir(float r)
{
    float whole = std::trunc(r);
    return std::fabs(r - whole) < kSnapLengthdir ? whole : r;
}

} // namespace

void Math_ResetState()
{
    g_CharCursor.str = CountedString_ReleaseChecked(g_CharCursor.str);
    g_CharCursor = CharCursor{};
    g_SpanReciprocal = SpanReciprocal{};
}

void InitMathFunctions()
{
    for (const MathBuiltin& b : kMathBuiltins) Code_Function_Add(b.name, b.handler, b.argumentCount, b.flag);
    // The interpreter answers sqrt of a finite real not below 0 in place.
    g_VMFunctionHooks.squareRoot = F_Sqrt;
}

int64_t Math_IRandomCore(int64_t n)
{
    if (n == 0) {
        DrawBelow(1);
        return 0;
    }
    if (n > 0) return DrawBelow(uint64_t(n));
    return -DrawBelow(0 - uint64_t(n));
}

int64_t Math_IRandom(int32_t n)
{
    return IRandomInclusive(n);
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    float dx = float(double(x2) - x1);
    float dy = float(double(y2) - y1);
    if (dx == 0.0f) return dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
    float a = float(double(float(std::atan2(double(dy), double(dx)))) * 180.0 / kPiF);
    return a <= 0 ? -a : float(360.0 - a);
}

float Math_LengthdirX(float len, float dir)
{
    float c = float(std::cos(double(DegToRadF(dir))));
    return SnapLengthdir(float(double(c) * len));
}

float Math_LengthdirY(float len, float dir)
{
    float s = float(std::sin(double(DegToRadF(dir))));
    return SnapLengthdir(float(-(double(s) * len)));
}

char* Math_ValueToText(const RValue& value)
{
    std::string text;
    text.reserve(256);
    RValue_AppendText(text, value);
    char* block = static_cast<char*>(MEM_ALLOC(text.size() + 1));
    std::memcpy(block, text.data(), text.size() + 1);
    return block;
}
