/*
 * Turns tagged RValues into the primitives, numbers, texts and objects that script operators work
 * on, and compares them. Objects funnel through F_JS_ToPrimitive and JS_Object_DefaultValue, which
 * call the object's own script methods; the number, string and comparison code then reruns on the
 * primitive that comes back. Integer conversions sit on top of JS_ToNumberValue, and the builtins
 * at the end are thin shells over the same routines. Because a conversion may run script code, the
 * order in which operands are converted can be observed, and its result code must be checked
 * before the output is used.
 */
#include "js/JS_Convert.h"

#include "core/ArgConvert.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_NumberText.h"
#include "js/JS_Object.h"
#include "js/JS_Text.h"
#include "js/JS_Wrappers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Callers must already know the kind is numeric, because every kind other than the two integers is
// read through val. A 64-bit integer beyond 2^53 can be rounded here, since a double has 53 bits
// of precision.
double NumberPayload(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return double(v.v64);
    default:
        return v.val;
    }
}

// The old content is released before the text is stored, so text must not point into the value
// being replaced.
void SetText(RValue* out, const char* text)
{
    RValue_Release(*out);
    RValue_SetString(*out, text);
}

} // namespace

// ---------------------------------------------------------------------------
// Predicates

bool JS_HasCallProperty(NXObjectBase* object)
{
    if (!object) return false;
    // A script marker counts only when it holds a pointer and the script-function test accepts the
    // object. If either check fails the answer is still open, and the native marker below decides.
    if (VariableNode* n = JS_FindOwnNode(object, kJSCallScriptName))
        if (n->value.Kind() == VALUE_PTR && g_pfnJSIsScriptFunction(object)) return true;
    VariableNode* n = JS_FindOwnNode(object, kJSCallCppName);
    if (!n || n->value.Kind() != VALUE_PTR) return false;
    return JS_IsRoutine(n->value.ptr, kJSRoutineCall);
}

// Only an object can be callable, and one with a null pointer answers false through
// JS_HasCallProperty. Kinds outside the list raise a runtime error before answering false, so test
// for an object first when the kind is unknown, as JS_Object_DefaultValue does.
bool JS_IsCallable(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        return false;
    case VALUE_OBJECT:
        return JS_HasCallProperty(value.pObj);
    default:
        Runtime_Error("unhandled type for JS_IsCallable");
        return false;
    }
}

bool JS_IsNaNOrInfinity(double d)
{
    // A double whose eleven exponent bits are all ones is an infinity or a NaN, so a single mask
    // covers both. For example, 1.0 has the exponent 0x3FF and fails the test.
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return (b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// Reads the sign bit instead of comparing with zero, so -0 answers false although -0 < 0 is also
// false.
bool JS_IsSignClear(double d)
{
    return !std::signbit(d);
}

// Returns string literals, so the caller has nothing to free. An object with a null pointer has no
// call property and reads as "object", the same text as null.
const char* JS_TypeOf(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        return "number";
    case VALUE_STRING:
        return "string";
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return "undefined";
    case VALUE_OBJECT:
        return JS_HasCallProperty(value.pObj) ? "function" : "object";
    case VALUE_NULL:
        return "object";
    case VALUE_BOOL:
        return "boolean";
    default:
        return "[[unknown]]";
    }
}

// ---------------------------------------------------------------------------
// ToPrimitive

int JS_Object_DefaultValue(NXObjectBase* object, RValue* out, int hint)
{
    bool stringFirst;
    // With kJSHintDefault (5) the class decides: a Date tries toString first, any other object
    // valueOf first.
    if (hint == kJSHintString) stringFirst = true;
    else if (hint == 0 || hint == 7 || hint == 10) stringFirst = false;
    else stringFirst = JS_HasClass(object, "Date");
    const char* names[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : names) {
        RValue f = RValue_MakeKind(VALUE_UNSET);
        // Reading the property can itself leave an exception pending; the search then stops
        // without trying the second name.
        if (JS_Get(object, &f, name) == 2) {
            RValue_Release(f);
            return 2;
        }
        // A property that is missing or not callable is no failure: it is released and the next
        // name is tried.
        if (JS_IsObject(f) && JS_IsCallable(f)) {
            RValue r = RValue_MakeUndefined();
            int code = JS_Call(object, &r, f.pObj, 0, nullptr);
            RValue_Release(f);
            if (code == 2) {
                RValue_Release(r);
                return 2;
            }
            // The result moves into out without a release of r, so its reference now belongs to
            // out. A method that returns an object is ignored: with valueOf first, a valueOf
            // returning the object itself leads on to toString.
            if (JS_IsPrimitive(r)) {
                RValue_Release(*out);
                *out = r;
                return 0;
            }
            RValue_Release(r);
        } else {
            RValue_Release(f);
        }
    }
    // Neither method gave a primitive. Nothing is thrown here and out is untouched, so the caller
    // picks the error message.
    return 1;
}

// A primitive is copied whatever the hint says; the hint matters only for objects.
int F_JS_ToPrimitive(RValue* out, const RValue& value, int hint)
{
    if (JS_IsPrimitive(value)) {
        RValue_Copy(*out, value);
        return 0;
    }
    if (value.Kind() == VALUE_OBJECT && value.pObj) return JS_Object_DefaultValue(value.pObj, out, hint);
    Runtime_Error("unhandled type for F_JS_ToPrimitive");
    return 1;
}

// ---------------------------------------------------------------------------
// ToBoolean, ToNumber, ToString

bool JS_ToBoolean(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        double d = NumberPayload(value);
        // Zero, -0 and NaN are false; all other numbers are true.
        return d != 0 && !std::isnan(d);
    }
    case VALUE_STRING: {
        const char* t = RValue_GetString(value);
        // Only the first character is looked at, not the meaning of the text, so "0" and "false"
        // are both true.
        return t && *t;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return false;
    case VALUE_OBJECT:
        // Objects are true without running any of their methods, so this conversion cannot throw
        // from script code.
        return true;
    case VALUE_BOOL:
        return value.val != 0;
    default:
        Runtime_Error("unhandled type (%d) for JS_ToBoolean", int(value.Kind()));
        return false;
    }
}

// Works out a double first and stores it in out at the end; an object that cannot be converted
// returns early with out untouched.
int JS_ToNumber(RValue* out, const RValue& value)
{
    double d;
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        d = value.val;
        break;
    case VALUE_INT32:
    case VALUE_INT64:
        d = NumberPayload(value);
        break;
    case VALUE_NULL:
        d = 0;
        break;
    case VALUE_UNDEFINED:
        d = NAN;
        break;
    case VALUE_STRING:
        // A string value may hold a null pointer, which is replaced so that the parser receives a
        // real text.
        d = String_ToNumber(RValue_GetString(value) ? RValue_GetString(value) : "");
        break;
    case VALUE_OBJECT: {
        if (!value.pObj) {
            d = NAN;
            break;
        }
        RValue p = RValue_MakeUndefined();
        // Hint 0 makes valueOf run before toString. The recursion ends at the next level, since
        // code 0 means p holds a primitive: an object whose valueOf returns true ends as 1.
        int code = F_JS_ToPrimitive(&p, value, 0);
        if (code != 0) {
            RValue_Release(p);
            return code;
        }
        code = JS_ToNumber(out, p);
        RValue_Release(p);
        return code;
    }
    default:
        // Arrays, pointers, vectors, matrices, accessors, iterators and
        // unset values have no number: NaN.
        d = NAN;
        break;
    }
    RValue_Release(*out);
    *out = RValue_MakeReal(d);
    return 0;
}

// Without a code pointer, a failed conversion looks the same as a value that really is NaN. Pass
// one wherever a pending exception must stop the work.
double JS_ToNumberValue(const RValue& value, int* code)
{
    RValue n = RValue_MakeUndefined();
    int c = JS_ToNumber(&n, value);
    if (code) *code = c;
    double d = c == 0 && n.Kind() == VALUE_REAL ? n.val : NAN;
    RValue_Release(n);
    return d;
}

size_t JS_NumberToString(char* out, size_t size, double d)
{
    const char* word = nullptr;
    if (std::isnan(d)) word = "NaN";
    else if (std::isinf(d)) word = d > 0 ? "Infinity" : "-Infinity";
    else if (d == 0) word = "0";
    // The length test leaves room for the closing zero: "NaN" needs a size of at least 4, and a
    // smaller buffer gives 0 with nothing written. The d == 0 test also catches -0, so no minus
    // sign appears.
    if (word) {
        size_t n = std::strlen(word);
        if (n >= size) return 0;
        std::memcpy(out, word, n + 1);
        return n;
    }
    char* end = JS_NumberToText(out, d, 0, size);
    return end ? size_t(end - out) : 0;
}

int JS_ToString(RValue* out, const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        char text[256];
        JS_NumberToString(text, sizeof text, NumberPayload(value));
        SetText(out, text);
        return 0;
    }
    case VALUE_STRING:
        RValue_Copy(*out, value);
        // Whatever the source carried in flags, the resulting string starts with none set.
        out->flags = 0;
        return 0;
    case VALUE_UNDEFINED:
        SetText(out, "undefined");
        return 0;
    case VALUE_NULL:
        SetText(out, "null");
        return 0;
    case VALUE_BOOL:
        SetText(out, value.val != 0 ? "true" : "false");
        return 0;
    case VALUE_OBJECT: {
        if (!value.pObj) {
            SetText(out, "null");
            return 0;
        }
        RValue p = RValue_MakeUndefined();
        // The String hint tries toString before valueOf, the reverse of JS_ToNumber, so one object
        // can give unrelated text and number. The primitive is then turned into text by the
        // recursive call, and p is released whether or not that succeeded.
        int code = F_JS_ToPrimitive(&p, value, kJSHintString);
        if (code == 0) code = JS_ToString(out, p);
        RValue_Release(p);
        return code;
    }
    default:
        SetText(out, "[[unknown]]");
        return 0;
    }
}

// ---------------------------------------------------------------------------
// ToObject

int F_JS_ToObject(RValue* out, const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        JS_NewNumberObject(*out, NumberPayload(value));
        return 0;
    case VALUE_STRING:
        return JS_NewStringObject(*out, value);
    case VALUE_OBJECT:
        if (!value.pObj) return 1;
        RValue_Release(*out);
        *out = JS_MakeObjectValue(value.pObj);
        return 0;
    case VALUE_BOOL:
        JS_NewBooleanObject(*out, value.val != 0);
        return 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return 1;
    default:
        Runtime_Error("unhandled type (%d) for F_JS_ToObject", int(value.Kind()));
        return 1;
    }
}

int JS_ToObjectArgs(RValue* out, CInstance*, CInstance*, int argc, const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32: {
        RValue arg = RValue_MakeReal(NumberPayload(value));
        // An argc of 0 builds the wrapper with no argument at all, so the number in value is then
        // not used.
        JS_Number_Construct(*out, nullptr, nullptr, argc > 0 ? 1 : 0, &arg);
        return 0;
    }
    case VALUE_STRING: {
        RValue arg = value;
        JS_String_Construct(*out, nullptr, nullptr, argc > 0 ? 1 : 0, &arg);
        // The constructor returns nothing, so the pending-exception flag is the only way to learn
        // that it failed.
        return g_JSExceptionPending ? 2 : 0;
    }
    case VALUE_BOOL:
        JS_NewBooleanObject(*out, value.val != 0);
        return 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return 1;
    case VALUE_OBJECT:
        if (!value.pObj) return 1;
        RValue_Release(*out);
        *out = JS_MakeObjectValue(value.pObj);
        return 0;
    default:
        Runtime_Error("Calling ToObject on an unhandled type %d", int(value.Kind()));
        return 0;
    }
}

// Accepts only real objects and never builds a wrapper: numbers and strings write a console line
// and answer 1, as undefined and null do silently.
int JS_ToObjectNoWrap(RValue* out, const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_OBJECT:
        if (!value.pObj) return 1;
        RValue_Release(*out);
        *out = JS_MakeObjectValue(value.pObj);
        return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        g_DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet\n");
        return 1;
    case VALUE_STRING:
        g_DebugConsole->Output("should be converting this to a String but they don't exist yet\n");
        return 1;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return 1;
    default:
        Runtime_Error("unhandled type for F_JS_ToObject");
        return 1;
    }
}

// ---------------------------------------------------------------------------
// Integers

double JS_ToInteger(const RValue& value)
{
    // A real skips the general conversion. No code is passed out, so a value that fails to convert
    // becomes NaN and then 0.
    return JS_ToIntegerOfNumber(value.Kind() == VALUE_REAL ? value.val : JS_ToNumberValue(value));
}

double JS_NumberToUint32(double n)
{
    if (std::isnan(n) || std::isinf(n) || n == 0) return 0;
    // The remainder by 2^32 taken in double (exact), so numbers beyond 64
    // bits keep their low 32 bits as the standard's modulo does.
    double k = n < 0 ? -std::floor(-n) : std::floor(n);
    double m = std::fmod(k, 4294967296.0);
    // fmod keeps the sign of its first operand, so negative numbers are moved up into 0 to 2^32 -
    // 1. For -1.5, k is -1, m is -1, and the result is 4294967295; 4294967301 gives 5.
    if (m < 0) m += 4294967296.0;
    return m;
}

double JS_NumberToInt32(double n)
{
    if (std::isnan(n) || std::isinf(n)) return 0;
    // Zero is returned as it came, which keeps the sign of -0.
    if (n == 0) return n;
    double m = JS_NumberToUint32(n);
    // The upper half of the unsigned range stands for the negative numbers: 4294967295 becomes -1
    // and 2147483648 becomes -2147483648, while 2147483647 stays.
    return m >= 2147483648.0 ? m - 4294967296.0 : m;
}

int JS_ToUint32(RValue* out, const RValue& value)
{
    int code;
    double n = JS_ToNumberValue(value, &code);
    // On failure out is left alone and the code is passed on, so the caller can tell an
    // unconvertible value (1) from a pending exception (2).
    if (code != 0) return code;
    RValue_Release(*out);
    *out = RValue_MakeReal(JS_NumberToUint32(n));
    return 0;
}

int JS_ToInt32(RValue* out, const RValue& value)
{
    int code;
    double n = JS_ToNumberValue(value, &code);
    if (code != 0) return code;
    RValue_Release(*out);
    *out = RValue_MakeReal(JS_NumberToInt32(n));
    return 0;
}

// ---------------------------------------------------------------------------
// Comparisons

bool JS_StrictEquals(const RValue& x, const RValue& y)
{
    uint32_t k = x.Kind();
    if (k != y.Kind()) return false;
    switch (k) {
    case VALUE_REAL:
        return x.val == y.val;  // NaN is unequal; 0 equals -0
    case VALUE_STRING: {
        size_t a = RValue_GetStringLength(x), b = RValue_GetStringLength(y);
        const char* p = RValue_GetString(x);
        const char* q = RValue_GetString(y);
        // Comparing lengths first keeps memcmp inside both texts, and bytes after an embedded zero
        // still count. Two empty strings are equal without touching their pointers, which may be
        // null.
        return a == b && (a == 0 || std::memcmp(p, q, a) == 0);
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return x.pObj == y.pObj;
    case VALUE_BOOL:
        return x.val == y.val;
    default:
        return false;
    }
}

int JS_AbstractEquals(RValue* out, const RValue& x, const RValue& y)
{
    // Starts as "not equal", so the branches below only need to write the payload, and pairs that
    // match no rule keep 0.
    RValue_Release(*out);
    *out = RValue_MakeReal(0);
    uint32_t kx = x.Kind(), ky = y.Kind();
    if (kx == ky) {
        out->val = JS_StrictEquals(x, y) ? 1 : 0;
        return 0;
    }
    // Code 1 means nothing has been thrown yet, so the TypeError is raised here with the text for
    // that side. Code 2 already has an exception pending and passes through unchanged.
    auto number = [](const RValue& v, double& d, const char* failure) {
        int code;
        d = JS_ToNumberValue(v, &code);
        if (code == 1) JS_ThrowTypeError(failure);
        return code;
    };
    double a, b;
    if (kx == VALUE_REAL && ky == VALUE_STRING) {
        int c = number(y, b, "Failed to convert right-hand-side of == to a number.");
        if (c) return c;
        out->val = x.val == b ? 1 : 0;
        return 0;
    }
    if (kx == VALUE_STRING && ky == VALUE_REAL) {
        int c = number(x, a, "Failed to convert left-hand-side of == to a number.");
        if (c) return c;
        out->val = a == y.val ? 1 : 0;
        return 0;
    }
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
        out->val = 1;
        return 0;
    }
    // A boolean is replaced by its number and the comparison starts again. For true == "1" the
    // second pass sees 1 and "1", converts the text to 1, and answers equal.
    if (kx == VALUE_BOOL) {
        RValue nx = RValue_MakeReal(x.val);
        return JS_AbstractEquals(out, nx, y);
    }
    if (ky == VALUE_BOOL) {
        RValue ny = RValue_MakeReal(y.val);
        return JS_AbstractEquals(out, x, ny);
    }
    // The object is reduced to a primitive and compared afresh, so an object whose valueOf gives
    // the real 5 equals "5". The reduced value stays on its own side, which keeps the left and
    // right error texts correct.
    if ((kx == VALUE_REAL || kx == VALUE_STRING) && ky == VALUE_OBJECT) {
        RValue p = RValue_MakeUndefined();
        int c = F_JS_ToPrimitive(&p, y, 0);
        if (c == 1) JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
        if (c == 0) c = JS_AbstractEquals(out, x, p);
        RValue_Release(p);
        return c;
    }
    if (kx == VALUE_OBJECT && (ky == VALUE_REAL || ky == VALUE_STRING)) {
        RValue p = RValue_MakeUndefined();
        int c = F_JS_ToPrimitive(&p, x, 0);
        if (c == 1) JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
        if (c == 0) c = JS_AbstractEquals(out, p, y);
        RValue_Release(p);
        return c;
    }
    // No conversion applies to the remaining pairs. For example, null == 0 ends here with 0,
    // because null is never turned into a number by this comparison.
    return 0;
}

int JS_RelationalCompare(RValue* out, const RValue& x, const RValue& y, bool leftFirst)
{
    RValue_Release(*out);
    *out = RValue_MakeReal(0);
    RValue px = RValue_MakeUndefined(), py = RValue_MakeUndefined();
    // Both temporaries start as undefined, so releasing them is valid even when only one, or
    // neither, was filled.
    auto fail = [&](int code) {
        if (code == 1) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        RValue_Release(px);
        RValue_Release(py);
        return code;
    };
    int c;
    // The flag changes only whose valueOf or toString runs first; px stays the left operand and py
    // the right. That lets a caller express a > b as b < a and still convert a first.
    if (leftFirst) {
        if ((c = F_JS_ToPrimitive(&px, x, 0)) != 0) return fail(c);
        if ((c = F_JS_ToPrimitive(&py, y, 0)) != 0) return fail(c);
    } else {
        if ((c = F_JS_ToPrimitive(&py, y, 0)) != 0) return fail(c);
        if ((c = F_JS_ToPrimitive(&px, x, 0)) != 0) return fail(c);
    }
    // Text order applies only when both sides are strings: "10" < "9" is 1 because '1' sorts
    // before '9', whereas "10" < 9 goes on to the numeric path and gives 0.
    if (px.Kind() == VALUE_STRING && py.Kind() == VALUE_STRING) {
        const char* a = RValue_GetString(px);
        const char* b = RValue_GetString(py);
        size_t la = RValue_GetStringLength(px), lb = RValue_GetStringLength(py);
        if (!a) a = "";
        if (!b) b = "";
        // When y is a prefix of x, or equal to it, x is not less: "abc" < "ab" gives 0. The next
        // test is the opposite case, where "ab" < "abc" gives 1.
        if (lb <= la && std::memcmp(a, b, lb) == 0) {
            out->val = 0;
        } else if (la <= lb && std::memcmp(a, b, la) == 0) {
            out->val = 1;
        } else {
            // Neither text is a prefix of the other here, so they differ at some byte before
            // either ends. The first pair of decoded characters that differs decides.
            JS_Utf8Reader ra, rb;
            ra.Init(a, la);
            rb.Init(b, lb);
            out->val = 1;
            bool decided = false;
            for (;;) {
                uint32_t ca = ra.Next(), cb = rb.Next();
                if (ca == 0 || cb == 0) break;
                if (ca != cb) {
                    out->val = ca < cb ? 1 : 0;
                    decided = true;
                    break;
                }
            }
            if (!decided) Runtime_Error("I don't think we should get here...");
        }
        RValue_Release(px);
        RValue_Release(py);
        return 0;
    }
    double nx = JS_ToNumberValue(px, &c);
    if (c != 0) return fail(c);
    double ny = JS_ToNumberValue(py, &c);
    if (c != 0) return fail(c);
    // Only the two doubles are needed from here on, so the primitives are released before the
    // several return paths.
    RValue_Release(px);
    RValue_Release(py);
    // Undefined is kept apart from 0 so that the caller can tell "not less" from "not comparable";
    // x >= y cannot simply be the negation of x < y when a NaN is involved.
    if (std::isnan(nx) || std::isnan(ny)) {
        *out = RValue_MakeUndefined();
        return 0;
    }
    // Equality comes first, which makes 0 and -0 equal and removes pairs of like infinities, so
    // each infinity test below faces a different value on the other side.
    if (nx == ny) out->val = 0;
    else if (nx == INFINITY) out->val = 0;
    else if (ny == INFINITY) out->val = 1;
    else if (ny == -INFINITY) out->val = 0;
    else if (nx == -INFINITY) out->val = 1;
    else out->val = nx < ny ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Builtins

void F_JS_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // With no argument the answer is "undefined", as for an undefined value.
    RValue_SetString(result, JS_TypeOf(argc > 0 ? args[0] : RValue_MakeUndefined()));
}

void JS_Boolean_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The argument is converted before result is released; a missing one counts as false.
    bool b = argc > 0 && JS_ToBoolean(args[0]);
    RValue_Release(result);
    result = RValue_MakeBool(b);
}

void JS_Boolean_Construct(RValue& result, NXObjectBase*, NXObjectBase*, int argc, RValue* args)
{
    JS_NewBooleanObject(result, argc > 0 && JS_ToBoolean(args[0]));
}

void JS_Global_IsNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument becomes undefined and then NaN, so the answer is true. A conversion that
    // fails also yields NaN and answers true.
    double d = JS_ToNumberValue(argc > 0 ? args[0] : RValue_MakeUndefined());
    RValue_Release(result);
    result = RValue_MakeBool(std::isnan(d));
}

void JS_Global_IsFinite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double d = JS_ToNumberValue(argc > 0 ? args[0] : RValue_MakeUndefined());
    RValue_Release(result);
    // NaN counts as not finite, so a missing argument or a failed conversion answers false.
    result = RValue_MakeBool(!JS_IsNaNOrInfinity(d));
}

void JS_Math_Random(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // rand()'s range is wider than 15 bits here: the low 15 bits keep the
    // result within 0 to 1, both ends included.
    RValue_Release(result);
    // Results are multiples of 1/32767: a masked value of 0 gives 0, 16384 gives about 0.5, and
    // 32767 gives exactly 1. Code that scales this to an index must allow for that upper end. The
    // sequence follows the C library's generator, so srand affects it.
    result = RValue_MakeReal(double(std::rand() & 0x7FFF) / 32767.0);
}
