#include "js/JS_String_Object.h"

#include "core/NXObjectBase.h"
#include "core/RealConvert.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"
#include "js/JS_StdLib.h"
#include "js/JS_String_ObjectText.h"
#include "js/JS_Text.h"
#include "js/JS_Wrappers.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The text of a String object whose toString is String.prototype's own
// method (found as a data property along its chain): that method gives the
// object's own primitive, so the conversion's answer is known without
// calling it. Null for any other this.
const RValue* PlainStringText(NXObjectBase* object)
{
    if (!object || !JS_HasClass(object, "String")) return nullptr;
    const RValue* primitive = JS_OwnPrimitive(object);
    if (!primitive || primitive->Kind() != VALUE_STRING) return nullptr;
    RValue method = RValue_MakeKind(VALUE_UNSET);
    JS_GetProperty(object, &method, "toString");
    if (!JS_IsObject(method) || JS_IsAccessorPair(method)) return nullptr;
    VariableNode* call = JS_FindOwnNode(method.pObj, kJSCallCppName);
    const bool own = call && call->value.Kind() == VALUE_PTR &&
                     call->value.ptr == reinterpret_cast<void*>(&JS_String_ToString);
    return own ? primitive : nullptr;
}

// A text method called on a string primitive itself (JS_CallStringMethodOnText)
// gets this mark as self, never dereferenced, and the string in s_textThis.
char s_textThisMark;
const RValue* s_textThis = nullptr;

CInstance* TextThisMark() { return reinterpret_cast<CInstance*>(&s_textThisMark); }

// This value as text: 0 done, 1 refused (TypeError "NoMessage" thrown), 2
// an exception pending.
int ThisText(CInstance* self, JS_HeldValue& text)
{
    if (self == TextThisMark()) {
        if (!s_textThis) {
            JS_ThrowTypeError("NoMessage");
            return 1;
        }
        RValue_CopyInto(text.v, *s_textThis);  // text.v holds nothing yet
        text.v.flags = 0;
        return 0;
    }
    if (const RValue* plain = PlainStringText(JS_ThisObject(self))) {
        RValue_Copy(text.v, *plain);
        text.v.flags = 0;
        return 0;
    }
    const int code = JS_ToString(&text.v, JS_ThisValue(self));
    if (code == 1) JS_ThrowTypeError("NoMessage");
    return code;
}

// ToString of an argument with the same answers.
int ArgText(const RValue& value, JS_HeldValue& text)
{
    const int code = JS_ToString(&text.v, value);
    if (code == 1) JS_ThrowTypeError("NoMessage");
    return code;
}

// A position argument as a whole number clamped to lo..hi, in double first
// so that huge values and the infinities never reach an integer conversion.
int32_t ClampPosition(double position, int32_t lo, int32_t hi)
{
    if (std::isnan(position)) position = 0;
    if (position < lo) return lo;
    if (position > hi) return hi;
    return Real_ToInt32(position);
}

void SetUnitsResult(RValue& result, const C_UTF16String& s, int32_t from, int32_t to)
{
    std::string text;
    if (to > from) JS_TextFromUnits(s.units + from, static_cast<size_t>(to - from), text);
    JS_SetResultText(result, text);
}

// The unit at a position of a text; 0 outside it.
uint16_t UnitAt(const RValue& string, double position)
{
    const C_UTF16String& s = JS_StringUnits(string);
    if (!(position >= 0) || position >= s.count) return 0;
    return s.units[Real_ToInt32(position)];
}

// The unit at a real position inside the text (its integer part the index,
// as ToInteger and UnitAt take it); false for a position outside it or NaN.
bool UnitInside(const RValue& string, double position, double& unit)
{
    // Near the start of a text whose bytes up to the position are ASCII other
    // than NUL, each byte is one unit: the unit is read from the bytes.
    constexpr double kNearStart = 32;
    const char* bytes = string.Kind() == VALUE_STRING ? RValue_GetString(string) : nullptr;
    if (bytes && position >= 0 && position < kNearStart) {
        const size_t at = size_t(position), length = RValue_GetStringLength(string);
        size_t i = 0;
        while (i <= at && i < length && uint8_t(uint8_t(bytes[i]) - 1u) < 0x7Fu) ++i;
        if (i > at) {
            unit = uint8_t(bytes[at]);
            return true;
        }
    }
    const C_UTF16String& s = JS_StringUnits(string);
    if (!(position >= 0 && position < s.count)) return false;
    unit = s.units[int32_t(position)];
    return true;
}

void SliceOrSubstring(RValue& result, CInstance* self, int argc, RValue* args, bool slice)
{
    JS_HeldValue text;
    if (ThisText(self, text) != 0) return;
    const C_UTF16String& s = JS_StringUnits(text.v);
    const int32_t len = s.count;
    double start = JS_ToInteger(JS_Arg(argc, args, 0));
    const RValue& endArg = JS_Arg(argc, args, 1);
    double end = (argc > 1 && endArg.Kind() != VALUE_UNDEFINED) ? JS_ToInteger(endArg) : len;
    int32_t from, to;
    if (slice) {
        if (start < 0) start += len;
        if (end < 0) end += len;
        from = ClampPosition(start, 0, len);
        to = ClampPosition(end, 0, len);
    } else {
        from = ClampPosition(start, 0, len);
        to = ClampPosition(end, 0, len);
        if (from > to) std::swap(from, to);
    }
    SetUnitsResult(result, s, from, to);
}

void CaseOrTrim(RValue& result, CInstance* self, void (*convert)(const char*, size_t, std::string&))
{
    JS_HeldValue text;
    if (ThisText(self, text) != 0) return;
    std::string out;
    convert(text.Text(), text.Length(), out);
    JS_SetResultText(result, out);
}

// The next element of split's Array, at the index of its current length.
void AppendPiece(NXObjectBase* array, const char* bytes, size_t n)
{
    NXObjectBase* store = JS_ArrayStore(array);
    if (!store) return;
    RValue piece = RValue_MakeUndefined();
    RValue_SetStringLength(piece, bytes, n);
    JS_ArrayStore_Set(store, store->slotCount, piece);
    RValue_Release(piece);
}

} // namespace

uint16_t JS_ToUint16(const RValue& value)
{
    return JS_NumberToUint16(JS_ToNumberValue(value));
}

void JS_String_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 0 || args[0].Kind() == VALUE_UNSET) {
        RValue_SetString(result, "");
        return;
    }
    JS_HeldValue text;
    const int code = JS_ToString(&text.v, args[0]);
    if (code == 1) JS_ThrowTypeError("NoMessage");
    if (code != 0) return;
    RValue_Copy(result, text.v);
}

void JS_String_FromCharCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A few units (the common call) are kept on the stack.
    const size_t n = static_cast<size_t>(argc > 0 ? argc : 0);
    uint16_t few[8];
    std::vector<uint16_t> many(n > std::size(few) ? n : 0);
    uint16_t* units = n > std::size(few) ? many.data() : few;
    for (size_t i = 0; i < n; ++i) units[i] = JS_ToUint16(args[i]);
    std::string text;
    JS_TextFromUnits(units, n, text);
    JS_SetResultText(result, text);
}

void JS_String_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const RValue* primitive = JS_ThisHasClass(self, "String") ? JS_OwnPrimitive(JS_ThisObject(self)) : nullptr;
    if (!primitive) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue_Copy(result, *primitive);
}

void JS_String_CharAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text;
    if (ThisText(self, text) != 0) return;
    const uint16_t unit = UnitAt(text.v, JS_ToInteger(JS_Arg(argc, args, 0)));
    std::string out;
    JS_TextFromUnits(&unit, 1, out);
    JS_SetResultText(result, out);
}

void JS_String_CharCodeAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A string primitive's unit at a real position: no conversion runs code
    // that could move the caller's string, so it is read where it lies.
    if (self == TextThisMark() && s_textThis && argc > 0 && args[0].Kind() == VALUE_REAL) {
        double unit;
        if (!UnitInside(*s_textThis, args[0].val, unit)) unit = UnitAt(*s_textThis, JS_ToIntegerOfNumber(args[0].val));
        RValue_Release(result);
        result = RValue_MakeReal(unit);
        return;
    }
    JS_HeldValue text;
    if (ThisText(self, text) != 0) return;
    RValue_Release(result);
    result = RValue_MakeReal(UnitAt(text.v, JS_ToInteger(JS_Arg(argc, args, 0))));
}

bool JS_TextAnswerInPlace(BuiltinHandler h, const RValue& text, const RValue& argument, double& answer)
{
    // As JS_String_CharCodeAt's first case answers it.
    if (h != JS_String_CharCodeAt || text.Kind() != VALUE_STRING || argument.Kind() != VALUE_REAL) return false;
    return UnitInside(text, argument.val, answer);
}

void JS_String_Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text;
    if (ThisText(self, text) != 0) return;
    std::string out(text.Text(), text.Length());
    for (int i = 0; i < argc; ++i) {
        JS_HeldValue piece;
        JS_ToString(&piece.v, args[i]);
        out.append(piece.Text(), piece.Length());
    }
    JS_SetResultText(result, out);
}

void JS_String_IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text, search;
    if (ThisText(self, text) != 0 || ArgText(JS_Arg(argc, args, 0), search) != 0) return;
    const C_UTF16String& s = JS_StringUnits(text.v);
    const C_UTF16String needle(search.Text(), search.Length());
    const int32_t start = argc >= 2 ? ClampPosition(JS_ToInteger(args[1]), 0, s.count) : 0;
    RValue_Release(result);
    result = RValue_MakeReal(s.IndexOf(needle, start));
}

void JS_String_LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text, search;
    if (ThisText(self, text) != 0 || ArgText(JS_Arg(argc, args, 0), search) != 0) return;
    const C_UTF16String& s = JS_StringUnits(text.v);
    const C_UTF16String needle(search.Text(), search.Length());
    // JS_ToInteger gives 0 for NaN, so a NaN position tries index 0 alone.
    const double pos = argc >= 2 ? JS_ToInteger(args[1]) : s.count;
    double start = std::fmin(pos, static_cast<double>(s.count - needle.count));
    double found = -1;
    if (start >= 0) {
        for (int32_t p = Real_ToInt32(start); p >= 0; --p) {
            if (needle.count == 0 ||
                std::memcmp(s.units + p, needle.units, sizeof(uint16_t) * static_cast<size_t>(needle.count)) == 0) {
                found = p;
                break;
            }
        }
    }
    RValue_Release(result);
    result = RValue_MakeReal(found);
}

void JS_String_LocaleCompare(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text, that;
    if (ThisText(self, text) != 0) return;
    JS_ToString(&that.v, JS_Arg(argc, args, 0));
    const int c = std::strcmp(text.Text(), that.Text());
    RValue_Release(result);
    result = RValue_MakeReal(c < 0 ? -1 : c > 0 ? 1 : 0);
}

void JS_String_Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SliceOrSubstring(result, self, argc, args, true);
}

void JS_String_Substring(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SliceOrSubstring(result, self, argc, args, false);
}

void JS_String_ToLowerCase(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CaseOrTrim(result, self, JS_TextToLowerCase);
}

void JS_String_ToUpperCase(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CaseOrTrim(result, self, JS_TextToUpperCase);
}

void JS_String_Trim(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CaseOrTrim(result, self, JS_TextTrim);
}

void JS_String_Split(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text;
    if (ThisText(self, text) != 0) return;
    JS_NewArray(result, nullptr, nullptr, 0, nullptr);
    NXObjectBase* array = result.pObj;
    // A limit from 2^31 up is stored negative and so never stops the walk.
    int64_t limit = -1;
    if (argc >= 2) {
        limit = static_cast<int32_t>(static_cast<uint32_t>(JS_NumberToUint32(JS_ToNumberValue(args[1]))));
    }
    if (argc == 0) {
        AppendPiece(array, text.Text(), text.Length());
        return;
    }
    JS_HeldValue separator;
    if (ArgText(args[0], separator) != 0) return;
    if (limit == 0) return;
    if (text.Length() == 0) {
        if (separator.Length() != 0) AppendPiece(array, "", 0);
        return;
    }
    std::vector<std::pair<size_t, size_t>> pieces;
    JS_TextSplit(text.Text(), text.Length(), separator.Text(), separator.Length(), limit, pieces);
    JS_ArrayStore_Reserve(JS_ArrayStore(array), int64_t(pieces.size()));
    for (const auto& p : pieces) AppendPiece(array, text.Text() + p.first, p.second);
}

void JS_String_Replace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text, search;
    if (ThisText(self, text) != 0 || ArgText(JS_Arg(argc, args, 0), search) != 0) return;
    const int64_t at = JS_TextFind(text.Text(), text.Length(), search.Text(), search.Length());
    // Absent: the text unchanged, and no replacement function is called.
    if (at < 0) {
        RValue_Copy(result, text.v);
        return;
    }
    const size_t matchAt = static_cast<size_t>(at), after = matchAt + search.Length();
    const RValue& replaceValue = JS_Arg(argc, args, 1);
    std::string out;
    if (JS_IsCallable(replaceValue)) {
        RValue callArgs[3];
        RValue_InitString(callArgs[0], search.Text());
        callArgs[1] = RValue_MakeReal(static_cast<double>(matchAt));
        callArgs[2] = RValue_MakeUndefined();
        RValue_Copy(callArgs[2], text.v);
        // The function's this is the String object of the text, made here
        // when the method was called on the string itself.
        JS_HeldValue wrapper;
        NXObjectBase* thisObject = JS_ThisObject(self);
        if (self == TextThisMark()) {
            F_JS_ToObject(&wrapper.v, text.v);
            thisObject = wrapper.v.pObj;
        }
        JS_HeldValue called;
        const int code = JS_Call(thisObject, &called.v, replaceValue.pObj, 3, callArgs);
        for (RValue& a : callArgs) RValue_Release(a);
        if (code != 0) return;
        JS_HeldValue replacement;
        if (called.v.Kind() == VALUE_STRING) RValue_Copy(replacement.v, called.v);
        else if (JS_ToString(&replacement.v, called.v) == 2) return;
        out.assign(text.Text(), matchAt);
        out.append(replacement.Text(), replacement.Length());
        out.append(text.Text() + after, text.Length() - after);
    } else {
        JS_HeldValue pattern;
        if (ArgText(replaceValue, pattern) != 0) return;
        JS_TextReplaceByTemplate(text.Text(), text.Length(), matchAt, search.Length(), pattern.Text(),
                                 pattern.Length(), out);
    }
    JS_SetResultText(result, out);
}

namespace {

// The methods whose this is only read as text (ThisText).
const BuiltinHandler kTextMethods[] = {
    JS_String_CharAt,  JS_String_CharCodeAt, JS_String_Concat,    JS_String_IndexOf,     JS_String_LastIndexOf,
    JS_String_LocaleCompare, JS_String_Replace, JS_String_Slice, JS_String_Split, JS_String_Substring,
    JS_String_ToLowerCase, JS_String_ToUpperCase, JS_String_Trim,
};

} // namespace

bool JS_StringMethodTakesText(BuiltinHandler h, const RValue& thisValue)
{
    if (thisValue.Kind() != VALUE_STRING || !thisValue.pStr) return false;
    for (BuiltinHandler m : kTextMethods)
        if (m == h) return true;
    return false;
}

void JS_CallStringMethodOnText(BuiltinHandler h, const RValue& text, RValue* result, int argc, RValue* args)
{
    // Each text method takes its own copy of the text (ThisText) before
    // anything else, so before any script code runs that could move the
    // caller's value; the previous text is put back after the call, since a
    // method's own calls may call another on another text.
    const RValue* previous = s_textThis;
    s_textThis = &text;
    h(*result, TextThisMark(), TextThisMark(), argc, args);
    s_textThis = previous;
}

void JS_SetUpString(NXObjectBase* global)
{
    NXObjectBase* proto = JS_NewClassObject("[[String]]");
    g_JSStringPrototype = proto;
    JS_SetOwnReal(proto, "length", 0, 0);
    JS_SetOwnText(proto, kJSPrimitiveName.text, "", 0);
    static const JS_MethodEntry kMethods[] = {
        {"toString", JS_String_ToString, 0},
        {"valueOf", JS_String_ToString, 0},
        {"charAt", JS_String_CharAt, 1},
        {"charCodeAt", JS_String_CharCodeAt, 1},
        {"concat", JS_String_Concat, 1},
        {"indexOf", JS_String_IndexOf, 1},
        {"lastIndexOf", JS_String_LastIndexOf, 1},
        {"localeCompare", JS_String_LocaleCompare, 1},
        {"match", JS_Unimplemented, 1},
        {"replace", JS_String_Replace, 1},
        {"search", JS_Unimplemented, 1},
        {"slice", JS_String_Slice, 2},
        {"split", JS_String_Split, 2},
        {"substring", JS_String_Substring, 2},
        {"toLowerCase", JS_String_ToLowerCase, 0},
        {"toLocaleLowerCase", JS_Unimplemented, 0},
        {"toUpperCase", JS_String_ToUpperCase, 0},
        {"toLocaleUpperCase", JS_Unimplemented, 0},
        {"trim", JS_String_Trim, 0},
    };
    JS_AddMethods(proto, kMethods, sizeof kMethods / sizeof kMethods[0], kJSConfigurable | kJSWritable);
    NXObjectBase* ctor = JS_MakeNativeFunction(JS_String_Call, 1, false);
    JS_SetConstruct(ctor, JS_String_Construct);
    JS_AddMethod(ctor, "fromCharCode", JS_String_FromCharCode, 1, 0);
    JS_LinkConstructor(global, "String", ctor, proto, 0);
}
