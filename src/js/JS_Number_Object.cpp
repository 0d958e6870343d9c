/*
 * Implements the script-visible Number, Boolean and Math builtins and the global number parsers.
 * The handlers share one pattern: find the this object's primitive or convert the arguments, throw
 * and return early when that fails, and otherwise replace result. Formatting and parsing are
 * handed to the conversion helpers, except that radixes other than 10 are assembled here from the
 * two radix writers. The set-up functions build the objects and hang the handlers on them.
 * JS_SetUpNumber reads g_JSObjectPrototype, so that prototype must exist before it runs.
 */
#include "js/JS_Number_Object.h"

#include "core/NXObjectBase.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Math.h"
#include "js/JS_Number.h"
#include "js/JS_NumberText.h"
#include "js/JS_Object.h"
#include "js/JS_StdLib.h"
#include "js/JS_Wrappers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Builds a double from its exact bit pattern, which lets JS_SetUpNumber state its limits without
// decimal rounding.
double FromBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The old content of result is released before it is overwritten. Callers compute d first, so a
// failed conversion never gets here and leaves result as it was.
void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

void SetNumberText(RValue& result, double d)
{
    char text[64];
    const size_t n = JS_NumberToString(text, sizeof text, d);
    JS_SetResultText(result, text, n);
}

// The this object's own [[PrimitiveValue]] as a number; false (a TypeError
// "NoMessage" thrown) when it has none.
bool ThisNumber(CInstance* self, double& value)
{
    // Just the own primitive is asked for. The class is not compared here, unlike in toString,
    // toLocaleString and valueOf, which test for "Number" themselves.
    const RValue* primitive = JS_OwnPrimitive(JS_ThisObject(self));
    if (!primitive) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    value = JS_ToNumberValue(*primitive);
    return true;
}

// ToInteger of a digit-count argument, clamped in double before it becomes
// an int (the range checks follow).
int DigitCount(const RValue& v)
{
    // The clamp keeps the cast to int in range for huge values. Both limits lie outside what the
    // callers accept, so 1e9 becomes 100 and still ends in their RangeError.
    const double d = JS_ToInteger(v);
    if (d < -1) return -1;
    if (d > 100) return 100;
    return static_cast<int>(d);
}

// The one-argument functions: NaN without an argument; a refusal of the
// conversion throws TypeError "NoMessage".
bool MathArg(int argc, RValue* args, int i, double& x)
{
    // A missing argument is no failure: x becomes NaN and the caller goes on to compute with it.
    if (argc <= i) {
        x = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    JS_HeldValue number;
    const int code = JS_ToNumber(&number.v, args[i]);
    if (code == 1) JS_ThrowTypeError("NoMessage");
    // Codes other than 0 and 1 also stop the caller, but without a TypeError from here.
    if (code != 0) return false;
    x = number.v.val;
    return true;
}

// The function is a template argument, so each instance has the builtin handler signature and can
// stand directly in the method table of JS_SetUpMath.
template <double (*F)(double)>
void MathUnary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double x;
    if (MathArg(argc, args, 0, x)) SetReal(result, F(x));
}

// Plain double(double) functions, from here to Tan, to serve as the template arguments of
// MathUnary.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

void MathAtan2(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // With fewer than two arguments the answer is NaN at once, and a single argument is not even
    // converted.
    if (argc < 2) {
        SetReal(result, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    double y, x;
    // The && stops at the first failed conversion, so x is not converted after y has failed.
    if (MathArg(argc, args, 0, y) && MathArg(argc, args, 1, x)) SetReal(result, std::atan2(y, x));
}

void MathPow(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // As in MathAtan2, a lone argument is not converted.
    if (argc < 2) {
        SetReal(result, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // The exponent is converted before the base.
    double y, x;
    if (MathArg(argc, args, 1, y) && MathArg(argc, args, 0, x)) SetReal(result, JS_MathPow(x, y));
}

template <bool Max>
void MathFold(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The start value is the one that loses to any other number, and it is also the answer without
    // arguments: max gives -Infinity and min gives Infinity.
    double r = Max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    for (int i = 0; i < argc; ++i) {
        double x;
        // Arguments are converted from left to right; a failure ends the fold with result
        // untouched and the later arguments unconverted.
        if (!MathArg(argc, args, i, x)) return;
        r = Max ? JS_MathMaxStep(r, x) : JS_MathMinStep(r, x);
    }
    SetReal(result, r);
}

void MathRound(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double x;
    if (MathArg(argc, args, 0, x)) SetReal(result, JS_MathRound(x));
}

// A global parser's text argument: false with the TypeError of the name
// thrown (or an exception pending) when there is none.
bool ParserText(int argc, RValue* args, JS_HeldValue& text, const char* message)
{
    // args[0] is read without a test here, so a caller must have handled argc == 0 before.
    const int code = JS_ToString(&text.v, args[0]);
    if (code == 1) JS_ThrowTypeError(message);
    (void)argc;
    return code == 0;
}

} // namespace

void JS_Number_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without an argument the answer is 0, where the Math functions take NaN.
    if (argc == 0) {
        SetReal(result, 0);
        return;
    }
    JS_HeldValue number;
    const int code = JS_ToNumber(&number.v, args[0]);
    if (code == 1) JS_ThrowTypeError("Could not convert to a number");
    // On failure result keeps what it held; code 1 has thrown the TypeError above.
    if (code != 0) return;
    SetReal(result, number.v.val);
}

void JS_Number_ToString(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A wrong class and a missing primitive both end as null here, so one test below covers the
    // two.
    const RValue* primitive = JS_ThisHasClass(self, "Number") ? JS_OwnPrimitive(JS_ThisObject(self)) : nullptr;
    if (!primitive) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    const double value = JS_ToNumberValue(*primitive);
    double radix = 10;
    // The argument counts as a radix when it is the sole one and not undefined; otherwise the
    // radix stays 10.
    if (argc == 1 && args[0].Kind() != VALUE_UNDEFINED) radix = JS_ToInteger(args[0]);
    if (radix == 10) {
        SetNumberText(result, value);
        return;
    }
    // Written as a negated range so that a NaN radix would be refused as well.
    if (!(radix >= 2 && radix <= 36)) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // NaN and the infinities have no digits to split. They are handled after the range test, so a
    // bad radix throws for them too.
    if (!std::isfinite(value)) {
        SetNumberText(result, value);
        return;
    }
    const int r = static_cast<int>(radix);
    // Radix 2 needs the most room: up to 1024 digits for the largest double, or 1074 after "0."
    // for the smallest. Either fits together with sign, point and NUL.
    char text[1280] = {};
    char* p = text;
    const char* end = text + sizeof text;
    double integral;
    // The split is made on the absolute value because the radix writers take no negative input.
    // For -10.5 in radix 2 this gives 10 and 0.5, and the text grows as "-", "1010", "." and "1".
    const double fraction = std::modf(std::fabs(value), &integral);
    // Negative zero is not below 0, so it gets no sign in these radixes.
    if (value < 0) *p++ = '-';
    if (integral == 0) {
        *p++ = '0';
    } else {
        // JS_RadixIntegerText refuses a value below 1, which is why a zero integer part is written
        // by hand above. Its returned end is where the fraction continues.
        char* e = JS_RadixIntegerText(integral, r, p, static_cast<size_t>(end - p));
        p = e ? e : p;
    }
    // The point is written when there is still room for it, one digit and the NUL.
    if (fraction > 0 && end - p > 2) {
        *p++ = '.';
        p = JS_RadixFractionText(fraction, r, p, static_cast<size_t>(end - p));
    }
    // p stands just past the last character written, so the difference is the length without the
    // NUL.
    JS_SetResultText(result, text, static_cast<size_t>(p - text));
}

void JS_Number_ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // The arguments are ignored; the text is the one toString gives for radix 10.
    const RValue* primitive = JS_ThisHasClass(self, "Number") ? JS_OwnPrimitive(JS_ThisObject(self)) : nullptr;
    if (!primitive) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetNumberText(result, JS_ToNumberValue(*primitive));
}

void JS_Number_ValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // The class is checked as well as the primitive, so a Boolean object is refused although it
    // may hold a primitive too.
    const RValue* primitive = JS_ThisHasClass(self, "Number") ? JS_OwnPrimitive(JS_ThisObject(self)) : nullptr;
    if (!primitive) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetReal(result, JS_ToNumberValue(*primitive));
}

void JS_Number_ToFixed(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The count is checked before the this object, so a bad count throws the RangeError whatever
    // this is. A missing count means 0.
    const int digits = argc > 0 ? DigitCount(args[0]) : 0;
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    double value;
    if (!ThisNumber(self, value)) return;
    // NaN is taken out first: it compares false with 1e21 and would otherwise fall through to
    // JS_FormatFixed.
    if (std::isnan(value)) RValue_SetString(result, "NaN");
    else if (value >= 1e21) SetNumberText(result, value);
    else JS_SetResultText(result, JS_FormatFixed(value, digits));
}

void JS_Number_ToExponential(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    int digits = 5;
    // An undefined argument counts as missing and keeps the preset count, so it never reaches
    // DigitCount or the range test.
    if (argc > 0 && args[0].Kind() != VALUE_UNDEFINED) {
        digits = DigitCount(args[0]);
        if (digits < 0 || digits > 20) {
            JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
            return;
        }
    }
    double value;
    // ThisNumber has already thrown when it returns false, so returning is all that is left to do.
    if (!ThisNumber(self, value)) return;
    if (std::isnan(value)) RValue_SetString(result, "NaN");
    else JS_SetResultText(result, JS_FormatExponent(value, digits));
}

void JS_Number_ToPrecision(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Without a precision the result is the ordinary number text, and no range test applies.
    if (argc == 0 || args[0].Kind() == VALUE_UNDEFINED) {
        double value;
        if (!ThisNumber(self, value)) return;
        if (std::isnan(value)) RValue_SetString(result, "NaN");
        else SetNumberText(result, value);
        return;
    }
    const int precision = DigitCount(args[0]);
    // DigitCount's limits of -1 and 100 both fall outside 1 to 20, so clamped values are refused
    // here.
    if (precision < 1 || precision > 20) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    double value;
    if (!ThisNumber(self, value)) return;
    if (std::isnan(value)) RValue_SetString(result, "NaN");
    else JS_SetResultText(result, JS_FormatPrecision(value, precision));
}

void JS_Boolean_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (!JS_ThisHasClass(self, "Boolean")) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    // The class has matched by now; a Boolean object that lacks its primitive gives a marker text
    // instead of an exception.
    const RValue* primitive = JS_OwnPrimitive(JS_ThisObject(self));
    if (!primitive) RValue_SetString(result, "unknown-bool");
    else RValue_SetString(result, JS_ToNumberValue(*primitive) != 0 ? "true" : "false");
}

void JS_Boolean_ValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (!JS_ThisHasClass(self, "Boolean")) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    const RValue* primitive = JS_OwnPrimitive(JS_ThisObject(self));
    // Without a primitive the call returns with result untouched and nothing thrown.
    if (!primitive) return;
    RValue_Release(result);
    result = RValue_MakeBool(primitive->v64 != 0);
}

void JS_Global_ParseInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A call without arguments gives NaN and no exception. The test must come first because
    // ParserText reads args[0].
    if (argc == 0) {
        SetReal(result, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    JS_HeldValue text;
    if (!ParserText(argc, args, text, "parseInt expects a string as the first argument")) return;
    // The text is converted before the radix is looked at. A missing radix is passed as 0, leaving
    // the choice of base to JS_ParseInt.
    const int32_t radix = argc > 1 ? static_cast<int32_t>(JS_NumberToInt32(JS_ToNumberValue(args[1]))) : 0;
    SetReal(result, JS_ParseInt(text.Text(), text.Length(), radix));
}

void JS_Global_ParseFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 0) {
        SetReal(result, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // The converted text stays in this local while JS_ParseFloat reads it through pointer and
    // length.
    JS_HeldValue text;
    if (!ParserText(argc, args, text, "parseFloat expects a string as the first argument")) return;
    SetReal(result, JS_ParseFloat(text.Text(), text.Length()));
}

void JS_SetUpMath(NXObjectBase* global)
{
    NXObjectBase* math = JS_NewClassObject("Math");
    struct Constant {
        const char* name;
        double value;
    };
    static const Constant kConstants[] = {
        {"E", 2.718281828459045},     {"LN10", 2.302585092994046},   {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    // Attribute flags of 0 mean not writable, not enumerable and not configurable; the Math
    // functions below are added with the same flags.
    for (const Constant& c : kConstants) JS_SetOwnReal(math, c.name, c.value, 0);
    static const JS_MethodEntry kFunctions[] = {
        {"abs", MathUnary<Abs>, 0},     {"acos", MathUnary<Acos>, 0},   {"asin", MathUnary<Asin>, 0},
        {"atan", MathUnary<Atan>, 0},   {"atan2", MathAtan2, 0},        {"ceil", MathUnary<Ceil>, 0},
        {"cos", MathUnary<Cos>, 0},     {"exp", MathUnary<Exp>, 0},     {"floor", MathUnary<Floor>, 0},
        {"log", MathUnary<Log>, 0},     {"max", MathFold<true>, 0},     {"min", MathFold<false>, 0},
        {"pow", MathPow, 0},            {"random", JS_Math_Random, 0},  {"round", MathRound, 0},
        {"sin", MathUnary<Sin>, 0},     {"sqrt", MathUnary<Sqrt>, 0},   {"tan", MathUnary<Tan>, 0},
    };
    JS_AddMethods(math, kFunctions, sizeof kFunctions / sizeof kFunctions[0], 0);
    // Without a global object Math is still built, but it is published nowhere.
    if (global) JS_SetOwnObjectNamed(global, "Math", math, 0);
}

void JS_SetUpBoolean(NXObjectBase* global)
{
    NXObjectBase* proto = JS_NewClassObject("Boolean");
    // The prototype goes into the shared global, where code outside this function can find it.
    g_JSBooleanPrototype = proto;
    // The prototype carries a primitive of 0 itself, so Boolean.prototype.toString() called on it
    // finds a value and gives "false".
    JS_SetOwnReal(proto, kJSPrimitiveName.text, 0, 0);
    JS_AddMethod(proto, "toString", JS_Boolean_ToString, 0, 0);
    JS_AddMethod(proto, "valueOf", JS_Boolean_ValueOf, 0, 0);
    // A plain call and a construct are separate routines: the function is made with the first and
    // given the second afterwards.
    NXObjectBase* ctor = JS_MakeNativeFunction(JS_Boolean_Call, 0, false);
    JS_SetConstruct(ctor, JS_Boolean_Construct);
    JS_LinkConstructor(global, "Boolean", ctor, proto, kJSConfigurable | kJSWritable);
}

void JS_SetUpNumber(NXObjectBase* global)
{
    NXObjectBase* proto = JS_NewClassObject("Number");
    g_JSNumberPrototype = proto;
    static const JS_MethodEntry kMethods[] = {
        {"toString", JS_Number_ToString, 0},       {"toLocaleString", JS_Number_ToLocaleString, 0},
        {"valueOf", JS_Number_ValueOf, 0},         {"toFixed", JS_Number_ToFixed, 1},
        {"toExponential", JS_Number_ToExponential, 1}, {"toPrecision", JS_Number_ToPrecision, 1},
    };
    JS_AddMethods(proto, kMethods, sizeof kMethods / sizeof kMethods[0], kJSConfigurable | kJSWritable);
    // As with Boolean, the prototype has its own primitive, so its methods work on
    // Number.prototype itself and see 0.
    JS_SetOwnReal(proto, kJSPrimitiveName.text, 0, 0);
    NXObjectBase* ctor = JS_MakeNativeFunction(JS_Number_Call, 0, false);
    JS_SetConstruct(ctor, JS_Number_Construct);
    JS_SetOwnObjectNamed(proto, "constructor", ctor, 0);
    // The highest finite exponent with all fraction bits set is the largest finite double, about
    // 1.8e308.
    JS_SetOwnReal(ctor, "MAX_VALUE", FromBits(0x7FEFFFFFFFFFFFFFull), 0);
    // Bit pattern 1 is the smallest positive subnormal, about 5e-324.
    JS_SetOwnReal(ctor, "MIN_VALUE", FromBits(1), 0);
    // All exponent bits set with a non-zero fraction is a NaN; a zero fraction there would be an
    // infinity.
    JS_SetOwnReal(ctor, "NaN", FromBits(0x7FFFFFFFFFFFFFFFull), 0);
    JS_SetOwnReal(ctor, "NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity(), 0);
    JS_SetOwnReal(ctor, "POSITIVE_INFINITY", std::numeric_limits<double>::infinity(), 0);
    // Unlike the other constructors, Number's own prototype is Object's, so
    // Function.prototype's apply and call are not found on it.
    JS_SetOwnObject(ctor, kJSPrototypeName, g_JSObjectPrototype, 0);
    // Linking comes last, when the prototype and the constructor have all their properties.
    JS_LinkConstructor(global, "Number", ctor, proto, kJSConfigurable | kJSWritable);
}

void JS_SetUpNumberParsers(NXObjectBase* global)
{
    // The parsers live on the global object alone, so without one there is nothing to build.
    if (!global) return;
    // Configurable and writable but not enumerable: scripts may replace the parsers, and an
    // enumeration of the global object passes over them.
    JS_AddMethod(global, "parseInt", JS_Global_ParseInt, 0, kJSConfigurable | kJSWritable);
    JS_AddMethod(global, "parseFloat", JS_Global_ParseFloat, 0, kJSConfigurable | kJSWritable);
}
