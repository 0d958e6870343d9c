// A String object's index names and "length" are answered from its text, not
// stored: reads, the own-property tests, "in", the listings (for-in, keys,
// getOwnPropertyNames) in index order, and every way of changing them
// (writes, definitions, deletes) refused, while other names behave as on
// any object.
#include "JSStdObjectsFixture.h"

#include "core/VariableList.h"
#include "js/JS_Array.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_ObjectFunction.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class StringObjectIndex : public StdObjectsTest {
protected:
    // A String object of text, kept by the fixture.
    NXObjectBase* Wrap(const std::string& text)
    {
        RValue s = RValue_MakeUndefined();
        RValue_SetStringLength(s, text.data(), text.size());
        RValue o = RValue_MakeUndefined();
        EXPECT_EQ(F_JS_ToObject(&o, s), 0);
        RValue_Release(s);
        m_kept.push_back(o);
        return o.pObj;
    }
    static RValue Obj(NXObjectBase* o) { return JS_MakeObjectValue(o); }
    // "Unset", "undefined", a text in quotes, or a number.
    static std::string Show(const RValue& v)
    {
        switch (v.Kind()) {
        case VALUE_UNSET: return "unset";
        case VALUE_UNDEFINED: return "undefined";
        case VALUE_STRING: return "'" + Text(v) + "'";
        case VALUE_REAL: return std::to_string(int64_t(v.val));
        default: return "kind " + std::to_string(v.Kind());
        }
    }
    std::string Read(NXObjectBase* o, const char* name) { return Show(Get(o, name)); }
    bool HasOwn(NXObjectBase* o, const char* name)
    {
        RValue r = Call(JS_Object_HasOwnProperty, Obj(o), {Str(name)});
        return JS_ToBoolean(r);
    }
    // The "in" operator's question: found anywhere on the chain.
    static bool In(NXObjectBase* o, const char* name)
    {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        JS_GetProperty(o, &v, name);
        return v.Kind() != VALUE_UNSET;
    }
    std::vector<std::string> Texts(const RValue& array)
    {
        std::vector<std::string> out;
        NXObjectBase* store = JS_IsObject(array) ? JS_ArrayStore(array.pObj) : nullptr;
        for (int i = 0; store && i < store->slotCount; ++i) out.push_back(Text(store->slots[i]));
        return out;
    }
    // The names a for-in loop over the value visits, in order.
    std::vector<std::string> ForIn(const RValue& value)
    {
        std::vector<std::string> names;
        RValue it = RValue_MakeUndefined();
        RValue arg = value;
        F_JS_ForInIterator(it, nullptr, nullptr, 1, &arg);
        for (int guard = 0; guard < 1000; ++guard) {
            RValue name = RValue_MakeUndefined();
            F_JS_ForInIteratorGetNext(name, nullptr, nullptr, 1, &it);
            if (name.Kind() != VALUE_STRING) break;
            names.push_back(Text(name));
            RValue_Release(name);
        }
        RValue done = RValue_MakeUndefined();
        F_JS_ForInIteratorDelete(done, nullptr, nullptr, 1, &it);
        return names;
    }
};

} // namespace

// Reads and the own-property questions over ASCII, two-byte, three-byte and
// astral texts (an astral character is two units, each its own index).
TEST_F(StringObjectIndex, IndexReadsLengthAndOwnership)
{
    struct Case {
        const char* text;
        const char* name;
        const char* read;  // what [[Get]] answers
        bool own;          // hasOwnProperty and "in"
        uint32_t flags;    // of the own property, when own
    };
    static const Case kCases[] = {
        {"abc", "0", "'a'", true, kJSEnumerable},
        {"abc", "2", "'c'", true, kJSEnumerable},
        {"abc", "length", "3", true, 0},
        {"abc", "3", "unset", false, 0},        // past the end: no such property
        {"abc", "4294967296", "unset", false, 0},
        {"abc", "01", "unset", false, 0},       // not a canonical index
        {"abc", "-0", "unset", false, 0},
        {"abc", "1.0", "unset", false, 0},
        {"abc", " 1", "unset", false, 0},
        {"abc", "x", "unset", false, 0},        // an instance-variable name, unset
        {"", "length", "0", true, 0},
        {"", "0", "unset", false, 0},
        {"\xC3\xA9t\xC3\xA9", "2", "'\xC3\xA9'", true, kJSEnumerable},
        {"\xC3\xA9t\xC3\xA9", "length", "3", true, 0},
        {"\xE2\x82\xAC!", "0", "'\xE2\x82\xAC'", true, kJSEnumerable},
        {"a\xF0\x9F\x98\x80", "length", "3", true, 0},
        {"a\xF0\x9F\x98\x80", "1", "'\xED\xA0\xBD'", true, kJSEnumerable},  // the high half alone
        {"a\xF0\x9F\x98\x80", "2", "'\xED\xB8\x80'", true, kJSEnumerable},  // the low half alone
    };
    for (const Case& c : kCases) {
        NXObjectBase* o = Wrap(c.text);
        const std::string where = std::string(c.text) + " [" + c.name + "]";
        EXPECT_EQ(Read(o, c.name), c.read) << where;
        EXPECT_EQ(HasOwn(o, c.name), c.own) << where;
        EXPECT_EQ(In(o, c.name), c.own) << where;
        RValue own = RValue_MakeKind(VALUE_UNSET);
        JS_GetOwnProperty(o, &own, c.name);
        EXPECT_EQ(own.Kind() != VALUE_UNSET, c.own) << where;
        if (c.own) EXPECT_EQ(own.flags & kJSAttributeMask, c.flags) << where;
    }
    // The prototype's names are still found through the chain.
    NXObjectBase* o = Wrap("abc");
    EXPECT_TRUE(In(o, "charAt"));
    EXPECT_FALSE(HasOwn(o, "charAt"));
    EXPECT_EQ(Thrown(), "");
}

// Writes, definitions and deletes of the answered names are refused (with the
// throw flag: TypeError); the text, the length and the listing are unchanged.
TEST_F(StringObjectIndex, AnsweredNamesCannotChange)
{
    NXObjectBase* o = Wrap("abc");
    for (const char* name : {"0", "2", "length"}) {
        EXPECT_EQ(JS_Put(o, Str("z"), name, false), 0) << name;
        EXPECT_EQ(Thrown(), "") << name;
        EXPECT_EQ(JS_Put(o, RValue_MakeReal(7), name, true), 2) << name;
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << name;
        RValue d = Str("z");
        d.flags = kJSAttributeMask;
        EXPECT_EQ(JS_CallDefineOwnProperty(o, name, &d, false), 0) << name;
        EXPECT_EQ(JS_CallDefineOwnProperty(o, name, &d, true), 2) << name;
        RValue_Release(d);
        RValue out = RValue_MakeUndefined();
        JS_CallDelete(o, &out, name, false);
        EXPECT_EQ(out.Kind(), VALUE_BOOL) << name;
        EXPECT_EQ(out.val, 0.0) << name;
        JS_CallDelete(o, &out, name, true);
        EXPECT_EQ(Thrown(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.")
            << name;
    }
    // Object.defineProperty throws for an index and for "length".
    for (const char* name : {"1", "length"}) {
        NXObjectBase* desc = NewObject();
        JS_Put(desc, Str("q"), "value", false);
        Call(JS_Object_DefineProperty, Obj(o), {Obj(o), Str(name), Obj(desc)});
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << name;
    }
    // Redefining a character as it is (same value, same flags) is accepted
    // and stores nothing: the listing still has each name once.
    RValue same = Str("b");
    same.flags = kJSEnumerable;
    EXPECT_EQ(JS_CallDefineOwnProperty(o, "1", &same, true), 1);
    RValue_Release(same);
    EXPECT_EQ(Read(o, "0"), "'a'");
    EXPECT_EQ(Read(o, "1"), "'b'");
    EXPECT_EQ(Read(o, "length"), "3");
    EXPECT_EQ(Texts(Call(JS_Object_GetOwnPropertyNames, Obj(o), {Obj(o)})),
              (std::vector<std::string>{"0", "1", "2", "length"}));
    // Deleting a name past the end, or one never set, answers true.
    RValue out = RValue_MakeUndefined();
    JS_CallDelete(o, &out, "3", true);
    EXPECT_EQ(out.val, 1.0);
    EXPECT_EQ(Thrown(), "");
}

// Other names: added past the end, under a name, as undefined, in a slot;
// read back, owned, listed after the indexes, deletable.
TEST_F(StringObjectIndex, OtherNamesAreOrdinary)
{
    NXObjectBase* o = Wrap("ab");
    EXPECT_EQ(JS_Put(o, Str("past"), "5", true), 0);
    EXPECT_EQ(JS_Put(o, Str("named"), "tag", true), 0);
    EXPECT_EQ(JS_Put(o, RValue_MakeUndefined(), "nothing", true), 0);
    EXPECT_EQ(JS_Put(o, RValue_MakeReal(9), "x", true), 0);  // an instance-variable name
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(Read(o, "5"), "'past'");
    EXPECT_EQ(Read(o, "tag"), "'named'");
    EXPECT_EQ(Read(o, "x"), "9");
    EXPECT_TRUE(HasOwn(o, "5"));
    EXPECT_TRUE(HasOwn(o, "nothing"));  // a property holding undefined is still there
    EXPECT_EQ(Read(o, "nothing"), "undefined");
    EXPECT_EQ(Read(o, "length"), "2");  // a name past the end does not lengthen the text
    // for-in: the slot first, then the indexes in order, then the list.
    std::vector<std::string> names = ForIn(Obj(o));
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "x");
    EXPECT_EQ(names[1], "0");
    EXPECT_EQ(names[2], "1");
    std::vector<std::string> rest(names.begin() + 3, names.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"5", "nothing", "tag"}));
    RValue out = RValue_MakeUndefined();
    JS_CallDelete(o, &out, "5", true);
    EXPECT_EQ(out.val, 1.0);
    EXPECT_FALSE(HasOwn(o, "5"));
    EXPECT_EQ(Thrown(), "");
}

// The listings: for-in and keys give the indexes in order (not "length"),
// getOwnPropertyNames adds "length"; a long text lists every index once, and
// an object whose prototype is a String object lists the prototype's indexes
// after its own names. Freezing keeps every character.
TEST_F(StringObjectIndex, ListingsInIndexOrder)
{
    NXObjectBase* o = Wrap("h\xC3\xA9llo");
    const std::vector<std::string> five = {"0", "1", "2", "3", "4"};
    EXPECT_EQ(ForIn(Obj(o)), five);
    EXPECT_EQ(Texts(Call(JS_Object_Keys, Obj(o), {Obj(o)})), five);
    std::vector<std::string> all = five;
    all.push_back("length");
    EXPECT_EQ(Texts(Call(JS_Object_GetOwnPropertyNames, Obj(o), {Obj(o)})), all);
    // A for-in over the primitive itself wraps it the same way.
    EXPECT_EQ(ForIn(Str("xyz")), (std::vector<std::string>{"0", "1", "2"}));

    std::string longText(300, 'q');
    NXObjectBase* l = Wrap(longText);
    std::vector<std::string> names = ForIn(Obj(l));
    ASSERT_EQ(names.size(), 300u);
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(names[i], std::to_string(i));

    NXObjectBase* child = NewObject();
    JS_SetOwnObject(child, kJSPrototypeName, Wrap("ab"), 0);
    JS_Put(child, RValue_MakeReal(1), "own", false);
    EXPECT_EQ(ForIn(Obj(child)), (std::vector<std::string>{"own", "0", "1"}));
    EXPECT_EQ(Read(child, "1"), "'b'");
    EXPECT_EQ(Read(child, "length"), "2");

    Call(JS_Object_Freeze, Obj(o), {Obj(o)});
    EXPECT_EQ(Thrown(), "");
    EXPECT_TRUE(JS_ToBoolean(Call(JS_Object_IsFrozen, Obj(o), {Obj(o)})));
    EXPECT_EQ(Read(o, "1"), "'\xC3\xA9'");
    EXPECT_EQ(ForIn(Obj(o)), five);
}

// A String object of a long text: its properties are answered without a
// stored name per unit, and methods called on it see the whole text.
TEST_F(StringObjectIndex, LongTextNeedsNoStoredNames)
{
    std::string text;
    for (int i = 0; i < 200000; ++i) text += char('a' + i % 26);
    NXObjectBase* o = Wrap(text);
    int nodes = 0;
    for (VariableNode* n = o->vars->First(); n; n = n->allNext) ++nodes;
    EXPECT_LT(nodes, 16);
    EXPECT_EQ(Read(o, "length"), "200000");
    EXPECT_EQ(Read(o, "199999"), "'" + std::string(1, char('a' + 199999 % 26)) + "'");
    EXPECT_EQ(Read(o, "200000"), "unset");
    RValue code = Call(JS_String_CharCodeAt, Obj(o), {RValue_MakeReal(123456)});
    EXPECT_EQ(code.val, double('a' + 123456 % 26));
}

namespace {
void ToStringXyz(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "xyz");
}
} // namespace

// The methods read a String object's text through its toString: String's own
// gives the primitive; one the object or String.prototype puts in its place
// is called and its text used.
TEST_F(StringObjectIndex, MethodsConvertThisThroughItsToString)
{
    NXObjectBase* plain = Wrap("abc");
    EXPECT_EQ(Text(Call(JS_String_CharAt, Obj(plain), {Num(1)})), "b");
    NXObjectBase* own = Wrap("abc");
    NXObjectBase* f = JS_MakeNativeFunction(ToStringXyz, 0, false);
    EXPECT_EQ(JS_Put(own, Obj(f), "toString", true), 0);
    EXPECT_EQ(Text(Call(JS_String_CharAt, Obj(own), {Num(1)})), "y");
    EXPECT_EQ(Call(JS_String_CharCodeAt, Obj(own), {Num(2)}).val, double('z'));
    EXPECT_EQ(Text(Call(JS_String_CharAt, Obj(plain), {Num(1)})), "b");
    // On String.prototype: every String object's methods see it.
    RValue saved = Get(g_JSStringPrototype, "toString");
    EXPECT_EQ(JS_Put(g_JSStringPrototype, Obj(f), "toString", true), 0);
    EXPECT_EQ(Text(Call(JS_String_Slice, Obj(plain), {Num(0), Num(2)})), "xy");
    EXPECT_EQ(JS_Put(g_JSStringPrototype, saved, "toString", true), 0);
    EXPECT_EQ(Text(Call(JS_String_Slice, Obj(plain), {Num(0), Num(2)})), "ab");
    EXPECT_EQ(Thrown(), "");
}
