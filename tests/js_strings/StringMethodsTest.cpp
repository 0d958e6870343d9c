// String.prototype's methods and String's constructor functions as a
// script calls them, against Node.js (tests/data/js_strings/make_strings.js):
// charAt and charCodeAt at every index, indexOf and lastIndexOf, slice and
// substring, split (limits and the empty text included), replace with a
// template and with a function, concat and fromCharCode. Then the departures
// and the edge cases of the methods.
#include "JSStdObjectsFixture.h"

#include "js/JS_Array.h"
#include "js/JS_NumberText.h"
#include "js/JS_String_Object.h"
#include "js/JS_Text.h"

#include "JSOracleTable.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

json_object* Strings()
{
    static json_object* table = OracleTable_Load("js_strings/strings.json");
    return table;
}

json_object* Rows(const char* name) { return OracleTable_Rows(Strings(), name); }
json_object* At(json_object* row, size_t i) { return OracleTable_At(row, i); }
std::string JText(json_object* v) { return OracleTable_String(v); }
bool IsNull(json_object* v) { return json_object_is_type(v, json_type_null); }

// The replacement function's record of its arguments.
std::vector<std::string> s_ReplaceArgs;
void RecordingReplacer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    s_ReplaceArgs.clear();
    for (int i = 0; i < argc; ++i) s_ReplaceArgs.push_back(RValue_ToText(args[i]));
    std::string text = "<" + (argc > 0 ? RValue_ToText(args[0]) : std::string()) + ">";
    RValue_SetString(result, text.c_str());
}
void NumberReplacer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Release(result);
    result = RValue_MakeReal(42);
}

} // namespace

class StringMethods : public StdObjectsTest {
protected:
    // A String-class object of a text without the index names a String
    // object made by ToObject has one per unit (a few megabytes of them
    // would only slow the test): its text comes through toString all the same.
    RValue BigString(const std::string& text)
    {
        NXObjectBase* o = NewObject();
        JS_SetOwnObject(o, kJSPrototypeName, g_JSStringPrototype, 0);
        JS_SetClass(o, "String");
        RValue s = RValue_MakeUndefined();
        RValue_SetStringLength(s, text.data(), text.size());
        JS_SetOwnValue(o, kJSPrimitiveName, s, 0);
        RValue_Release(s);
        return JS_MakeObjectValue(o);
    }
    // The elements of an Array result, as texts.
    std::vector<std::string> Elements(const RValue& array)
    {
        std::vector<std::string> out;
        if (!JS_IsObject(array)) return {"<not an array>"};
        NXObjectBase* store = JS_ArrayStore(array.pObj);
        if (!store) return {"<no store>"};
        for (int i = 0; i < store->slotCount; ++i) out.push_back(Text(store->slots[i]));
        return out;
    }
    RValue JsonValue(json_object* v)
    {
        if (IsNull(v)) return Undef();
        if (json_object_is_type(v, json_type_string)) return Str(json_object_get_string(v));
        return Num(json_object_get_double(v));
    }
};

TEST_F(StringMethods, UnitsMatchNode)
{
    json_object* rows = Rows("units");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = JText(At(r, 0));
        json_object* units = At(r, 2);
        const size_t n = json_object_array_length(units);
        EXPECT_EQ(CallOnText(JS_String_CharCodeAt, t.c_str(), {Num(double(n))}).val, 0) << t;  // past the end
        std::string joined;
        for (size_t k = 0; k < n; ++k) {
            const double want = json_object_get_double(At(units, k));
            EXPECT_EQ(CallOnText(JS_String_CharCodeAt, t.c_str(), {Num(double(k))}).val, want) << t << " @" << k;
            const std::string ch = Text(CallOnText(JS_String_CharAt, t.c_str(), {Num(double(k))}));
            // A unit of a pair alone has no UTF-8 form of its own in the
            // table; the text rule writes it in its three-byte form.
            if (want < 0xD800 || want > 0xDFFF) joined += ch;
            else EXPECT_EQ(ch.size(), 3u);
        }
        std::string bmp;
        for (const char* p = t.c_str(); *p;) {
            const unsigned char c = static_cast<unsigned char>(*p);
            const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (len < 4) bmp.append(p, len);
            p += len;
        }
        EXPECT_EQ(joined, bmp) << t;
    }
}

TEST_F(StringMethods, IndexOfAndLastIndexOfMatchNode)
{
    json_object* rows = Rows("indexOf");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = JText(At(r, 0)), n = JText(At(r, 1));
        json_object* pos = At(r, 2);
        RValue a = IsNull(pos) ? CallOnText(JS_String_IndexOf, t.c_str(), {Str(n.c_str())})
                               : CallOnText(JS_String_IndexOf, t.c_str(), {Str(n.c_str()), JsonValue(pos)});
        RValue b = IsNull(pos) ? CallOnText(JS_String_LastIndexOf, t.c_str(), {Str(n.c_str())})
                               : CallOnText(JS_String_LastIndexOf, t.c_str(), {Str(n.c_str()), JsonValue(pos)});
        EXPECT_EQ(a.val, json_object_get_double(At(r, 3))) << t << " indexOf " << n << " " << json_object_to_json_string(pos);
        // Departure: a negative position gives -1 at once (the standard
        // clamps it to 0); those rows are the hand-written ones.
        if (!IsNull(pos) && json_object_get_double(pos) < 0) continue;
        EXPECT_EQ(b.val, json_object_get_double(At(r, 4))) << t << " lastIndexOf " << n << " " << json_object_to_json_string(pos);
    }
}

TEST_F(StringMethods, SliceAndSubstringMatchNode)
{
    json_object* rows = Rows("slice");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = JText(At(r, 0));
        json_object* end = At(r, 2);
        const double s = json_object_get_double(At(r, 1));
        RValue a = IsNull(end) ? CallOnText(JS_String_Slice, t.c_str(), {Num(s)})
                               : CallOnText(JS_String_Slice, t.c_str(), {Num(s), JsonValue(end)});
        RValue b = IsNull(end) ? CallOnText(JS_String_Substring, t.c_str(), {Num(s)})
                               : CallOnText(JS_String_Substring, t.c_str(), {Num(s), JsonValue(end)});
        // A cut through a surrogate pair leaves a lone surrogate, which
        // json-c reads as U+FFFD: those rows are compared by their length.
        const bool lone = JText(At(r, 3)).find("\xEF\xBF\xBD") != std::string::npos ||
                          JText(At(r, 4)).find("\xEF\xBF\xBD") != std::string::npos;
        if (lone) {
            EXPECT_EQ(Text(a).size(), JText(At(r, 3)).size()) << t;
            EXPECT_EQ(Text(b).size(), JText(At(r, 4)).size()) << t;
            continue;
        }
        EXPECT_EQ(Text(a), JText(At(r, 3))) << t << " slice " << s << " " << json_object_to_json_string(end);
        EXPECT_EQ(Text(b), JText(At(r, 4))) << t << " substring " << s << " " << json_object_to_json_string(end);
    }
}

TEST_F(StringMethods, SplitMatchesNode)
{
    json_object* rows = Rows("split");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = JText(At(r, 0)), sep = JText(At(r, 1));
        json_object* lim = At(r, 2);
        RValue got = IsNull(lim) ? CallOnText(JS_String_Split, t.c_str(), {Str(sep.c_str())})
                                 : CallOnText(JS_String_Split, t.c_str(), {Str(sep.c_str()), JsonValue(lim)});
        std::vector<std::string> want;
        json_object* pieces = At(r, 3);
        for (size_t k = 0; k < json_object_array_length(pieces); ++k) want.push_back(JText(At(pieces, k)));
        EXPECT_EQ(Elements(got), want) << "'" << t << "' / " << sep << " / " << json_object_to_json_string(lim);
    }
}

TEST_F(StringMethods, ReplaceMatchesNode)
{
    json_object* rows = Rows("replace");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = JText(At(r, 0));
        RValue got = CallOnText(JS_String_Replace, t.c_str(), {Str(JText(At(r, 1)).c_str()), Str(JText(At(r, 2)).c_str())});
        EXPECT_EQ(Text(got), JText(At(r, 3))) << t;
    }
    rows = Rows("replaceFn");
    ASSERT_NE(rows, nullptr);
    NXObjectBase* replacer = JS_MakeNativeFunction(RecordingReplacer, 3, false);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = JText(At(r, 0));
        RValue got = CallOnText(JS_String_Replace, t.c_str(), {Str(JText(At(r, 1)).c_str()), JS_MakeObjectValue(replacer)});
        EXPECT_EQ(Text(got), JText(At(r, 3))) << t;
        json_object* args = At(r, 2);
        ASSERT_EQ(s_ReplaceArgs.size(), 3u) << t;
        EXPECT_EQ(s_ReplaceArgs[0], JText(At(args, 0)));
        EXPECT_EQ(s_ReplaceArgs[1], std::to_string(json_object_get_int(At(args, 1))));
        EXPECT_EQ(s_ReplaceArgs[2], JText(At(args, 2)));
    }
}

TEST_F(StringMethods, ConcatAndFromCharCodeMatchNode)
{
    json_object* rows = Rows("concat");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        json_object* parts = At(r, 0);
        RValue a1 = Str(JText(At(parts, 1)).c_str()), a2 = json_object_array_length(parts) > 2 ? Str(JText(At(parts, 2)).c_str()) : Str("");
        EXPECT_EQ(Text(CallOnText(JS_String_Concat, JText(At(parts, 0)).c_str(), {a1, a2})), JText(At(r, 1)));
    }
    rows = Rows("fromCharCode");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        json_object* codes = At(r, 0);
        std::vector<RValue> args;
        for (size_t k = 0; k < json_object_array_length(codes); ++k) args.push_back(Num(json_object_get_double(At(codes, k))));
        RValue result = RValue_MakeUndefined();
        JS_String_FromCharCode(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        const std::string want = JText(At(r, 1));
        // Lone surrogates have no UTF-8 form json-c gives back (the text
        // rule's own rows cover them).
        if (want.find("\xEF\xBF\xBD") == std::string::npos) EXPECT_EQ(Text(result), want) << json_object_to_json_string(codes);
        RValue_Release(result);
    }
}

// The methods' own rules, and where they leave the standard.
TEST_F(StringMethods, EdgeCasesAndDepartures)
{
    // charCodeAt out of range gives 0 (the standard: NaN); charAt the empty text.
    EXPECT_EQ(CallOnText(JS_String_CharCodeAt, "abc", {Num(5)}).val, 0);
    EXPECT_EQ(CallOnText(JS_String_CharCodeAt, "abc", {Num(1e20)}).val, 0);
    EXPECT_EQ(CallOnText(JS_String_CharCodeAt, "abc", {Num(-INFINITY)}).val, 0);
    EXPECT_EQ(CallOnText(JS_String_CharCodeAt, "abc", {Num(NAN)}).val, 'a');
    EXPECT_EQ(CallOnText(JS_String_CharCodeAt, "abc", {}).val, 'a');
    EXPECT_EQ(Text(CallOnText(JS_String_CharAt, "abc", {Num(5)})), "");
    EXPECT_EQ(Text(CallOnText(JS_String_CharAt, "abc", {Num(1e20)})), "");
    // lastIndexOf: a negative start gives -1 at once; NaN tries index 0 alone.
    EXPECT_EQ(CallOnText(JS_String_LastIndexOf, "abc", {Str("a"), Num(-1)}).val, -1);
    EXPECT_EQ(CallOnText(JS_String_LastIndexOf, "aXa", {Str("a"), Num(NAN)}).val, 0);
    EXPECT_EQ(CallOnText(JS_String_IndexOf, "hello", {Str("lo"), Num(1e300)}).val, -1);
    EXPECT_EQ(CallOnText(JS_String_IndexOf, "hello", {Str(""), Num(INFINITY)}).val, 5);
    // Positions from doubles: clamped first.
    EXPECT_EQ(Text(CallOnText(JS_String_Slice, "hello", {Num(-INFINITY), Num(INFINITY)})), "hello");
    EXPECT_EQ(Text(CallOnText(JS_String_Substring, "hello", {Num(NAN), Num(1e20)})), "hello");
    EXPECT_EQ(Text(CallOnText(JS_String_Substring, "hello", {Num(4), Num(-1e300)})), "hell");
    // localeCompare by unsigned bytes, no locale: "a" < "B" is false here.
    EXPECT_EQ(CallOnText(JS_String_LocaleCompare, "a", {Str("B")}).val, 1);
    EXPECT_EQ(CallOnText(JS_String_LocaleCompare, "a", {Str("\xC3\xA9")}).val, -1);
    EXPECT_EQ(CallOnText(JS_String_LocaleCompare, "ab", {Str("ab")}).val, 0);
    // split: no argument gives the whole text; undefined splits at the text
    // "undefined"; the empty separator cuts bytes.
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "a,b", {})), std::vector<std::string>{"a,b"});
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "a,b", {Undef()})), std::vector<std::string>{"a,b"});
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "xundefinedy", {Undef()})), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "\xC3\xA9", {Str("")})), (std::vector<std::string>{"\xC3", "\xA9"}));
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "", {Str("")})), std::vector<std::string>{});
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "", {Str(",")})), std::vector<std::string>{""});
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "a,b", {Str(","), Num(0)})), std::vector<std::string>{});
    // A limit from 2^31 up never stops the walk.
    EXPECT_EQ(Elements(CallOnText(JS_String_Split, "a,b,c", {Str(","), Num(4294967295.0)})),
              (std::vector<std::string>{"a", "b", "c"}));
    // replace: the empty search is found at 0; a function's result that is
    // not a string goes through ToString; an absent search text calls no
    // function and leaves the text.
    s_ReplaceArgs.clear();
    NXObjectBase* recorder = JS_MakeNativeFunction(RecordingReplacer, 3, false);
    EXPECT_EQ(Text(CallOnText(JS_String_Replace, "abc", {Str(""), JS_MakeObjectValue(recorder)})), "<>abc");
    EXPECT_EQ(s_ReplaceArgs, (std::vector<std::string>{"", "0", "abc"}));
    s_ReplaceArgs.clear();
    EXPECT_EQ(Text(CallOnText(JS_String_Replace, "abc", {Str("z"), JS_MakeObjectValue(recorder)})), "abc");
    EXPECT_TRUE(s_ReplaceArgs.empty());
    NXObjectBase* numberer = JS_MakeNativeFunction(NumberReplacer, 0, false);
    EXPECT_EQ(Text(CallOnText(JS_String_Replace, "abc", {Str("b"), JS_MakeObjectValue(numberer)})), "a42c");
    EXPECT_EQ(Text(CallOnText(JS_String_Replace, "abc", {Str("b"), Str("[$&]")})), "a[b]c");
    EXPECT_EQ(Text(CallOnText(JS_String_Replace, "abc", {Str("b"), Str("$$")})), "a$c");
    EXPECT_EQ(Text(CallOnText(JS_String_Replace, "abc", {Str("b"), Str("$x")})), "a$xc");
    // trim keeps a leading vertical tab.
    EXPECT_EQ(Text(CallOnText(JS_String_Trim, "\v a \xC2\xA0", {})), "\v a");
    // fromCharCode ends at a zero unit.
    RValue codes[3] = {Num(0x41), Num(0), Num(0x42)};
    RValue r = RValue_MakeUndefined();
    JS_String_FromCharCode(r, nullptr, nullptr, 3, codes);
    EXPECT_EQ(Text(r), "A");
    RValue_Release(r);
    JS_String_FromCharCode(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Text(r), "");
    RValue_Release(r);
}

TEST_F(StringMethods, ThisChecksAndConstructorFunctions)
{
    // toString and valueOf only for String objects.
    EXPECT_EQ(Text(CallOnText(JS_String_ToString, "ab", {})), "ab");
    EXPECT_EQ(Text(CallOnText(JS_String_ToString, "", {})), "");
    Call(JS_String_ToString, JS_MakeObjectValue(NewObject()), {});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // The other methods convert any this to text: a this that will not
    // convert throws TypeError "NoMessage".
    NXObjectBase* plain = NewObject();
    Call(JS_String_ToUpperCase, JS_MakeObjectValue(plain), {});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    EXPECT_EQ(Text(Call(JS_String_ToUpperCase, BigString("abc\xC3\xA9"), {})), "ABC\xC3\x89");
    // String called as a function.
    RValue r = RValue_MakeUndefined();
    JS_String_Call(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Text(r), "");
    RValue arg = Num(12.5);
    JS_String_Call(r, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(Text(r), "12.5");
    RValue unset = RValue_MakeKind(VALUE_UNSET);
    JS_String_Call(r, nullptr, nullptr, 1, &unset);
    EXPECT_EQ(Text(r), "");
    RValue_Release(r);
}

TEST_F(StringMethods, SetUpMakesThePrototypeAndConstructor)
{
    ASSERT_NE(g_JSStringPrototype, nullptr);
    EXPECT_STREQ(JS_ClassOf(g_JSStringPrototype), "[[String]]");
    EXPECT_EQ(JS_PrototypeOf(g_JSStringPrototype), g_JSObjectPrototype);
    static const char* const kMethods[] = {"toString", "valueOf", "charAt", "charCodeAt", "concat", "indexOf",
                                           "lastIndexOf", "localeCompare", "match", "replace", "search", "slice",
                                           "split", "substring", "toLowerCase", "toLocaleLowerCase",
                                           "toUpperCase", "toLocaleUpperCase", "trim"};
    for (const char* m : kMethods) {
        VariableNode* n = JS_FindOwnNode(g_JSStringPrototype, m);
        ASSERT_NE(n, nullptr) << m;
        EXPECT_EQ(n->value.flags, kJSConfigurable | kJSWritable) << m;
        EXPECT_TRUE(JS_IsCallable(n->value)) << m;
    }
    NXObjectBase* ctor = GetObject(m_global, "String");
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(GetObject(g_JSStringPrototype, "constructor"), ctor);
    ASSERT_GE(ctor->slotCount, 1);
    EXPECT_EQ(ctor->slots[0].pObj, g_JSStringPrototype);
    EXPECT_EQ(Get(ctor, "length").val, 1);
    EXPECT_TRUE(JS_IsCallable(Get(ctor, "fromCharCode")));
    EXPECT_NE(JS_OwnRoutine(ctor, kJSConstructName.text, kJSRoutineConstruct), nullptr);
    // match, search and the locale forms are unimplemented.
    RValue match = Get(g_JSStringPrototype, "match");
    RValue result = RValue_MakeUndefined();
    JS_Call(g_JSStringPrototype, &result, match.pObj, 0, nullptr);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    RValue_Release(result);
}

// A text of a few megabytes through the case conversion, trim and split
// whole; a charCodeAt walk over 64 KB takes its units from the cache.
TEST_F(StringMethods, LargeTexts)
{
    std::string big;
    while (big.size() < (4u << 20)) big += " ab,cd\xC3\xA9 ";
    EXPECT_EQ(Text(Call(JS_String_ToUpperCase, BigString(big), {})).size(), big.size());
    EXPECT_EQ(Text(Call(JS_String_Trim, BigString(big), {})).size(), big.size() - 2);
    const std::string part = big.substr(0, 110000);
    EXPECT_EQ(Elements(Call(JS_String_Split, BigString(part), {Str(",")})).size(),
              size_t(std::count(part.begin(), part.end(), ',')) + 1);
    std::string text(65536, 'x');
    text[40000] = 'y';
    RValue object = BigString(text);
    double sum = 0;
    for (int i = 0; i < 65536; i += 7) sum += Call(JS_String_CharCodeAt, object, {Num(i)}).val;
    EXPECT_EQ(sum, 'x' * double((65536 + 6) / 7) + ('y' - 'x') * (40000 % 7 == 0));
    EXPECT_EQ(Call(JS_String_CharCodeAt, object, {Num(40000)}).val, 'y');
}

// charCodeAt called on the text itself (as a method call on a string
// primitive calls it) answers every position as on a String object: a
// fraction's integer part, -0.5 and NaN as 0, anything past either end 0.
TEST_F(StringMethods, CharCodeAtOnTheTextItselfAtEveryKindOfPosition)
{
    const char* const kText = "a\xC3\xA9\xF0\x9F\x98\x80" "b";  // a, e-acute, a pair, b: 5 units
    struct Case {
        double position;
        double unit;
    };
    const Case kCases[] = {
        {0, 'a'},           {0.5, 'a'},       {1, 0xE9},   {1.999, 0xE9},    {2, 0xD83D},
        {3, 0xDE00},        {4, 'b'},         {4.5, 'b'},  {5, 0},           {5.5, 0},
        {-0.0, 'a'},        {-0.5, 'a'},      {-1, 0},     {NAN, 'a'},       {INFINITY, 0},
        {-INFINITY, 0},     {1e20, 0},        {-1e20, 0},  {2147483648.0, 0}, {4294967297.0, 0},
    };
    RValue text = Str(kText);
    for (const Case& c : kCases) {
        RValue arg = Num(c.position);
        RValue result = RValue_MakeUndefined();
        JS_CallStringMethodOnText(JS_String_CharCodeAt, text, &result, 1, &arg);
        EXPECT_EQ(result.Kind(), VALUE_REAL) << c.position;
        EXPECT_EQ(result.val, c.unit) << c.position;
        EXPECT_EQ(CallOnText(JS_String_CharCodeAt, kText, {Num(c.position)}).val, c.unit) << c.position;
        RValue_Release(result);
    }
    RValue_Release(text);
}

// charCodeAt read in place (the bytes near the start of an ASCII text, the
// units otherwise) gives the unit the whole text's units give, at every
// position: texts with a NUL byte, two- to four-byte characters, and one
// longer than the reach of the byte read.
TEST_F(StringMethods, CharCodeAtInPlaceMatchesTheUnits)
{
    const std::string texts[] = {
        "abc",   std::string("a\0b", 3), "a\xC3\xA9z", "\xF0\x9F\x98\x80x", "\xE2\x82\xAC" "12",
        "",      std::string(40, 'q') + "\xC3\xA9" + "tail", std::string(31, 'x') + "\xC3\xA9",
    };
    for (const std::string& t : texts) {
        RValue text = RValue_MakeUndefined();
        RValue_SetStringLength(text, t.data(), t.size());
        const C_UTF16String units(t.data(), t.size());
        for (double p = -1; p < double(t.size()) + 3; p += 0.5) {
            double answer = -1;
            const bool inside = JS_TextAnswerInPlace(JS_String_CharCodeAt, text, RValue_MakeReal(p), answer);
            const bool expectInside = p >= 0 && p < units.count;
            EXPECT_EQ(inside, expectInside) << t << " at " << p;
            if (inside && expectInside) {
                EXPECT_EQ(answer, units.units[int(p)]) << t << " at " << p;
            }
        }
        RValue_Release(text);
    }
}

// Whole numbers take their own digits; the rest, and whole numbers from 2^53
// up, the shortest digits: the two meet at the edge.
TEST_F(StringMethods, NumberTextOfWholeNumbers)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1"},
        {-1, "-1"},
        {10, "10"},
        {1000000, "1000000"},
        {-123456789012.0, "-123456789012"},
        {9007199254740991.0, "9007199254740991"},
        {-9007199254740991.0, "-9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {1152921504606846976.0, "1152921504606847000"},
        {123e18, "123000000000000000000"},
        {1e21, "1e+21"},
        {1.5, "1.5"},
        {-0.25, "-0.25"},
        {4294967295.0, "4294967295"},
    };
    for (const auto& c : cases) {
        char out[64];
        char* end = JS_NumberToText(out, c.value, 0, sizeof out);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(std::string(out, size_t(end - out)), c.text);
        EXPECT_EQ(*end, 0) << c.text;
    }
    // Too small a room: no text rather than a cut one.
    char small[12];
    EXPECT_EQ(JS_NumberToText(small, 9007199254740991.0, 0, sizeof small), nullptr);
}

// fromCharCode with more units than it keeps on the stack.
TEST_F(StringMethods, FromCharCodeOfManyUnits)
{
    RValue args[12];
    for (int i = 0; i < 12; ++i) args[i] = RValue_MakeReal(65 + i);
    RValue result = RValue_MakeUndefined();
    JS_String_FromCharCode(result, nullptr, nullptr, 12, args);
    EXPECT_EQ(std::string(RValue_GetString(result)), "ABCDEFGHIJKL");
    RValue_Release(result);
}
