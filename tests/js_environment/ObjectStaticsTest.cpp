// Object's statics over plain objects against Node's answers
// (tests/data/js_environment/object_statics.json, from make_object_statics.js),
// then the departures and edge cases by hand: Object.keys of an Array and of a
// String object, isSealed and isFrozen that look at enumerable properties only,
// freeze over an Array's elements, create with null, the errors.
#include "JSOracleTable.h"
#include "JSRuntimeFixture.h"

#include "core/NXObjectBase.h"
#include "js/JS_Array.h"
#include "js/JS_Init.h"
#include "js/JS_ObjectFunction.h"
#include "js/JS_StdLib.h"
#include "js/JS_Wrappers.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the statics by calling their handlers directly. Make builds an object from a table entry,
// and Descriptors and TableDescriptors turn the runtime's state and Node's answer into text of one
// format, so that a whole object is compared as a single string.
class ObjectStaticsTest : public JSRuntimeTest {
protected:
    void SetUp() override
    {
        JSRuntimeTest::SetUp();
        g_GlobalObject = new NXObjectBase(Code_Variable_InstanceCount(), 0xFFFFFFu);
        JS_Init();
    }
    void TearDown() override
    {
        // Strings, arrays and results gathered during the test are released before the environment
        // is reset.
        for (RValue& v : m_kept) RValue_Release(v);
        m_kept.clear();
        JS_ResetEnvironment();
        JSRuntimeTest::TearDown();
    }

    // handler(this = null, args); the result kept until the end.
    RValue Call(BuiltinHandler handler, std::initializer_list<RValue> arguments, NXObjectBase* self = nullptr)
    {
        // The elements of an initializer list are const, while a handler takes a pointer to
        // arguments it may change, so they are copied into a vector first.
        std::vector<RValue> args(arguments);
        RValue result = RValue_MakeUndefined();
        handler(result, JS_AsInstance(self), JS_AsInstance(self), int(args.size()), args.data());
        // The caller gets the value without having to release it, which lets calls be nested
        // inside one another and inside expectations.
        m_kept.push_back(result);
        return result;
    }
    static RValue Obj(NXObjectBase* o) { return JS_MakeObjectValue(o); }
    // Makes a string that can be written straight into an argument list, since m_kept takes care
    // of its release.
    RValue Text(const std::string& s)
    {
        RValue v = Str(s.c_str());
        m_kept.push_back(v);
        return v;
    }

    // A value of the table: a number or a string.
    RValue TableValue(json_object* v)
    {
        if (json_object_is_type(v, json_type_string)) return Text(OracleTable_String(v));
        return RValue_MakeReal(OracleTable_Number(v));
    }
    // The "s" in front keeps the string "1" (s1) apart from the number 1 (1). A value of another
    // kind becomes "kind" and its number, so undefined can never match a number or a string of the
    // table.
    static std::string ValueText(const RValue& v)
    {
        if (const char* s = RValue_GetString(v)) return std::string("s") + s;
        if (v.Kind() == VALUE_REAL) {
            char buf[64];
            JS_NumberToString(buf, sizeof buf, v.val);
            return buf;
        }
        return "kind" + std::to_string(v.Kind());
    }
    // Must write values exactly as ValueText does. Both sides pass numbers through
    // JS_NumberToString, so a difference in the text is a difference in the value and not in its
    // formatting.
    static std::string TableText(json_object* v)
    {
        if (json_object_is_type(v, json_type_string)) return "s" + OracleTable_String(v);
        char buf[64];
        JS_NumberToString(buf, sizeof buf, OracleTable_Number(v));
        return buf;
    }

    // A descriptor object made by attributes: value and all three flags.
    RValue Attributes(const RValue& value, int flags)
    {
        NXObjectBase* d = JS_NewObjectRaw();
        auto put = [&](const char* name, const RValue& v) { JS_Put(d, v, name, false); };
        put("value", value);
        // Bit 1 is enumerable, 2 configurable and 4 writable, so 6 makes a property that is
        // configurable and writable but hidden from keys. The three are put even when false,
        // because a descriptor that leaves one out means something else when an existing property
        // is redefined.
        put("enumerable", RValue_MakeBool(flags & 1));
        put("configurable", RValue_MakeBool(flags & 2));
        put("writable", RValue_MakeBool(flags & 4));
        return Obj(d);
    }
    // Each entry of props is a name, a value and the flags. The properties go through
    // JS_Object_DefineProperty, since that is the way to give each one its own flags.
    NXObjectBase* Make(json_object* props)
    {
        NXObjectBase* o = JS_NewObjectRaw();
        for (size_t i = 0; i < json_object_array_length(props); ++i) {
            json_object* p = OracleTable_At(props, i);
            Call(JS_Object_DefineProperty,
                 {Obj(o), Text(OracleTable_Text(OracleTable_At(p, 0))),
                  Attributes(TableValue(OracleTable_At(p, 1)), json_object_get_int(OracleTable_At(p, 2)))});
        }
        // Reports an error in the preparation here, before the operation under test could be
        // blamed for it.
        EXPECT_EQ(Thrown(), "");
        return o;
    }
    // Reads the strings straight from the slots of the array's store, without going through
    // property lookup. A value that is not an object, or an array without a store, gives an empty
    // list.
    std::vector<std::string> ArrayTexts(const RValue& array)
    {
        std::vector<std::string> out;
        if (!JS_IsObject(array)) return out;
        NXObjectBase* store = JS_ArrayStore(array.pObj);
        for (int i = 0; store && i < store->slotCount; ++i) {
            const char* t = RValue_GetString(store->slots[i]);
            // A null pointer cannot become a std::string, so an element that is not a string gets
            // this text, which then fails the comparison.
            out.push_back(t ? t : "<not a string>");
        }
        return out;
    }
    std::vector<std::string> Sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    // "name=value:flags" for every own property, sorted by name, read
    // through getOwnPropertyNames and getOwnPropertyDescriptor.
    std::string Descriptors(NXObjectBase* o)
    {
        std::string out;
        // Asks for the names first and then for each descriptor, so hidden properties are
        // included. An object with a = 1 and flags 7 gives "a=1:7;", and one without properties
        // gives empty text. Sorting makes the text independent of the order in which names are
        // returned.
        for (const std::string& name : Sorted(ArrayTexts(Call(JS_Object_GetOwnPropertyNames, {Obj(o)})))) {
            RValue d = Call(JS_Object_GetOwnPropertyDescriptor, {Obj(o), Text(name)});
            out += name + "=" + DescriptorText(d) + ";";
        }
        return out;
    }
    std::string DescriptorText(const RValue& d)
    {
        // An absent property has undefined instead of a descriptor, and the table's side uses the
        // same word for it.
        if (!JS_IsObject(d)) return "none";
        auto get = [&](const char* name) {
            RValue v = RValue_MakeKind(VALUE_UNSET);
            JS_Get(d.pObj, &v, name);
            m_kept.push_back(v);
            return v;
        };
        // Puts the flags together with the same bits that Attributes takes apart. Configurable and
        // writable without enumerable give 0 | 2 | 4, which is 6.
        int flags = (JS_ToBoolean(get("enumerable")) ? 1 : 0) | (JS_ToBoolean(get("configurable")) ? 2 : 0) |
                    (JS_ToBoolean(get("writable")) ? 4 : 0);
        return ValueText(get("value")) + ":" + std::to_string(flags);
    }
    // Does not sort, unlike Descriptors, so the table has to list the properties by name in sorted
    // order for the two texts to match.
    static std::string TableDescriptors(json_object* list)
    {
        std::string out;
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* d = OracleTable_At(list, i);
            out += OracleTable_String(OracleTable_At(d, 0)) + "=" + TableText(OracleTable_At(d, 1)) + ":" +
                   std::to_string(json_object_get_int(OracleTable_At(d, 2))) + ";";
        }
        return out;
    }
    // A name that is missing counts as false, so a case only needs "threw" when an error is
    // expected.
    static bool Member(json_object* o, const char* name)
    {
        json_object* v = nullptr;
        return json_object_object_get_ex(o, name, &v) && json_object_get_boolean(v);
    }
    // Gives nullptr for a missing name. What it returns still belongs to the object it was found
    // in and must not be released by the caller.
    static json_object* Field(json_object* o, const char* name)
    {
        json_object* v = nullptr;
        json_object_object_get_ex(o, name, &v);
        return v;
    }
    // A properties object for defineProperties and create from a list.
    RValue Definitions(json_object* list)
    {
        // Unlike Make, this defines nothing on a target. It builds the second argument of
        // defineProperties and create, an object whose properties are themselves descriptors.
        NXObjectBase* spec = JS_NewObjectRaw();
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* p = OracleTable_At(list, i);
            JS_Put(spec, Attributes(TableValue(OracleTable_At(p, 1)), json_object_get_int(OracleTable_At(p, 2))),
                   OracleTable_Text(OracleTable_At(p, 0)), false);
        }
        return Obj(spec);
    }

    // Every value made by Call, Text and the descriptor reads is entered here once and released in
    // TearDown.
    std::vector<RValue> m_kept;
};

TEST_F(ObjectStaticsTest, NodeTable)
{
    static json_object* table = OracleTable_Load("js_environment/object_statics.json");
    ASSERT_NE(table, nullptr);
    json_object* sets = Field(table, "sets");
    json_object* cases = Field(table, "cases");
    ASSERT_TRUE(sets && cases);
    size_t n = json_object_array_length(cases);
    // Guards against a table that was cut short or is empty, with which the loop would pass after
    // checking little or nothing.
    ASSERT_GT(n, 70u);
    for (size_t i = 0; i < n; ++i) {
        json_object* c = OracleTable_At(cases, i);
        const std::string op = OracleTable_Text(Field(c, "op"));
        json_object* props = Field(sets, OracleTable_Text(Field(c, "set")));
        json_object* expect = Field(c, "expect");
        json_object* arg = Field(c, "arg");
        // Adds the JSON of the case to each failure message inside this pass of the loop, since
        // the expectations themselves do not name it.
        SCOPED_TRACE(json_object_to_json_string(c));
        // A new object for each case, because freezing or sealing cannot be undone and would spoil
        // the next case using the same set.
        NXObjectBase* o = Make(props);
        if (op == "gopd") {
            RValue d = Call(JS_Object_GetOwnPropertyDescriptor, {Obj(o), Text(OracleTable_Text(arg))});
            std::string want = expect ? TableText(OracleTable_At(expect, 0)) + ":" +
                                            std::to_string(json_object_get_int(OracleTable_At(expect, 1)))
                                      : "none";
            EXPECT_EQ(DescriptorText(d), want);
            // The text "none" would also match some other value that is not an object, so the kind
            // is checked separately.
            if (!expect) EXPECT_EQ(d.Kind(), VALUE_UNDEFINED);
        } else if (op == "keys" || op == "names") {
            RValue a = Call(op == "keys" ? JS_Object_Keys : JS_Object_GetOwnPropertyNames, {Obj(o)});
            // Stops the test here if the result is not an Array, because the loop below follows
            // its store without checking.
            ASSERT_TRUE(JS_IsObject(a) && JS_IsArrayObject(a.pObj));
            std::vector<std::string> want;
            for (size_t k = 0; k < json_object_array_length(expect); ++k)
                want.push_back(OracleTable_String(OracleTable_At(expect, k)));
            // Only the result is sorted, so the names under "expect" have to be in sorted order
            // already.
            EXPECT_EQ(Sorted(ArrayTexts(a)), want);
            // Each element a string with flags 7.
            NXObjectBase* store = JS_ArrayStore(a.pObj);
            for (int k = 0; k < store->slotCount; ++k) EXPECT_EQ(store->slots[k].flags & kJSAttributeMask, 7u);
        } else if (op == "freeze" || op == "seal" || op == "prevent" || op == "none") {
            // For "none" this picks JS_Object_PreventExtensions, but the check below keeps it from
            // being called. Such cases examine the object just as Make left it.
            BuiltinHandler h = op == "freeze" ? JS_Object_Freeze : op == "seal" ? JS_Object_Seal : JS_Object_PreventExtensions;
            if (op != "none") {
                RValue r = Call(h, {Obj(o)});
                // These statics change the object in place and return it, so the pointer must be
                // the same and not that of a copy.
                EXPECT_TRUE(JS_IsObject(r) && r.pObj == o);
            }
            EXPECT_EQ(JS_ToBoolean(Call(JS_Object_IsSealed, {Obj(o)})), Member(expect, "sealed"));
            EXPECT_EQ(JS_ToBoolean(Call(JS_Object_IsFrozen, {Obj(o)})), Member(expect, "frozen"));
            EXPECT_EQ(JS_ToBoolean(Call(JS_Object_IsExtensible, {Obj(o)})), Member(expect, "extensible"));
            // The answers above could be right while the flags are wrong, so the flags are
            // compared too. Sealing takes away configurable (7 becomes 5), and freezing a data
            // property takes away writable as well (7 becomes 1).
            EXPECT_EQ(Descriptors(o), TableDescriptors(Field(expect, "descs")));
        } else if (op == "define") {
            json_object* def = OracleTable_At(arg, 0);
            Call(JS_Object_DefineProperty,
                 {Obj(o), Text(OracleTable_Text(OracleTable_At(def, 0))),
                  Attributes(TableValue(OracleTable_At(def, 1)), json_object_get_int(OracleTable_At(def, 2)))});
            // The table only says whether Node threw. The text is the runtime's own and is the
            // same for each refused definition.
            EXPECT_EQ(Thrown(), Member(expect, "threw") ? "TypeError: NoMessage" : "");
            // Compared after an error too, so a refused definition must leave the properties as
            // the table has them.
            EXPECT_EQ(Descriptors(o), TableDescriptors(Field(expect, "descs")));
        } else if (op == "defines") {
            Call(JS_Object_DefineProperties, {Obj(o), Definitions(arg)});
            EXPECT_EQ(Thrown(), Member(expect, "threw") ? "TypeError: NoMessage" : "");
            EXPECT_EQ(Descriptors(o), TableDescriptors(Field(expect, "descs")));
        } else if (op == "create") {
            RValue made = Call(JS_Object_Create, {Obj(o), Definitions(arg)});
            ASSERT_TRUE(JS_IsObject(made));
            EXPECT_EQ(JS_PrototypeOf(made.pObj), o);
            EXPECT_EQ(Descriptors(made.pObj), TableDescriptors(Field(expect, "descs")));
            // The new object and its prototype are compared separately, so definitions that landed
            // on the prototype instead of the new object would be noticed.
            EXPECT_EQ(Descriptors(o), TableDescriptors(Field(expect, "protoDescs")));
        } else {
            // Without this, a misspelled or new operation in the table would be skipped and the
            // test would still pass.
            ADD_FAILURE() << "unknown op " << op;
        }
    }
}

// Departures from the standard, named: isSealed and isFrozen examine the
// enumerable properties only.
TEST_F(ObjectStaticsTest, SealedAndFrozenLookAtEnumerablePropertiesOnly)
{
    NXObjectBase* o = JS_NewObjectRaw();
    // Flags 6: configurable and writable but not enumerable. Such a property would stop an object
    // from being sealed or frozen if it were looked at.
    Call(JS_Object_DefineProperty, {Obj(o), Text("hidden"), Attributes(RValue_MakeReal(1), 6)});
    EXPECT_FALSE(JS_ToBoolean(Call(JS_Object_IsSealed, {Obj(o)})));  // still extensible
    Call(JS_Object_PreventExtensions, {Obj(o)});
    // No enumerable property is left to examine, so once the object cannot be extended both
    // questions are answered with true, although "hidden" can still be changed and deleted.
    EXPECT_TRUE(JS_ToBoolean(Call(JS_Object_IsSealed, {Obj(o)})));   // Node: false
    EXPECT_TRUE(JS_ToBoolean(Call(JS_Object_IsFrozen, {Obj(o)})));   // Node: false
    // A writable enumerable property holding undefined does not unfreeze.
    NXObjectBase* u = JS_NewObjectRaw();
    // Flags 5: enumerable and writable but not configurable. Being enumerable it is examined, so
    // here it is the undefined value that makes the difference.
    Call(JS_Object_DefineProperty, {Obj(u), Text("u"), Attributes(RValue_MakeUndefined(), 5)});
    Call(JS_Object_PreventExtensions, {Obj(u)});
    EXPECT_TRUE(JS_ToBoolean(Call(JS_Object_IsFrozen, {Obj(u)})));
}

TEST_F(ObjectStaticsTest, KeysOfArraysAndStringObjects)
{
    // Elements "@@NewArray@@" places are enumerable; one written by index is not.
    RValue args[] = {RValue_MakeReal(10), RValue_MakeReal(20)};
    RValue a = RValue_MakeUndefined();
    F_JS_NewArray(a, nullptr, nullptr, 2, args);
    m_kept.push_back(a);
    // Writes a third element straight into the store. It exists, as its name in the list of own
    // names shows, but it is missing from the keys.
    JS_ArrayStore_Set(JS_ArrayStore(a.pObj), 2, RValue_MakeReal(30));
    // Not sorted, so this also checks that the keys of an Array come in index order.
    EXPECT_EQ(ArrayTexts(Call(JS_Object_Keys, {a})), (std::vector<std::string>{"0", "1"}));
    std::vector<std::string> names = ArrayTexts(Call(JS_Object_GetOwnPropertyNames, {a}));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"0", "1", "2", "length"}));
    // A String object: its index names (in the walk's order of its list).
    RValue s = RValue_MakeUndefined();
    RValue text = Str("abc");
    JS_NewStringObject(s, text);
    // The String object has been made by now, so the test gives up its own hold on the text. Only
    // the object itself is kept until the end.
    RValue_Release(text);
    m_kept.push_back(s);
    EXPECT_EQ(Sorted(ArrayTexts(Call(JS_Object_Keys, {s}))), (std::vector<std::string>{"0", "1", "2"}));
    // Freeze leaves an Array's elements writable by index.
    Call(JS_Object_Freeze, {a});
    EXPECT_EQ(Thrown(), "");
    EXPECT_TRUE(JS_ArraySetIndexed(a, RValue_MakeReal(0), RValue_MakeReal(99)));
    RValue e = RValue_MakeUndefined();
    JS_ArrayGetIndexed(a, RValue_MakeReal(0), &e);
    // The write is read back, not just its return value trusted: the 10 at index 0 has become 99
    // although the Array was frozen.
    EXPECT_EQ(e.val, 99);
}

TEST_F(ObjectStaticsTest, CreateGetPrototypeOfAndExtensibility)
{
    RValue made = Call(JS_Object_Create, {RValue_MakeKind(VALUE_NULL)});
    ASSERT_TRUE(JS_IsObject(made));
    // Inside the runtime a missing prototype is a null pointer, while getPrototypeOf has to turn
    // it into the value null for a script, as the next line checks.
    EXPECT_EQ(JS_PrototypeOf(made.pObj), nullptr);
    EXPECT_EQ(Call(JS_Object_GetPrototypeOf, {made}).Kind(), VALUE_NULL);
    EXPECT_EQ(Call(JS_Object_GetPrototypeOf, {Obj(g_JSObjectPrototype)}).Kind(), VALUE_NULL);
    RValue p = Call(JS_Object_GetPrototypeOf, {Obj(g_JSFunctionPrototype)});
    EXPECT_TRUE(JS_IsObject(p) && p.pObj == g_JSObjectPrototype);
    // An object without [[Extensible]] is reported.
    NXObjectBase* bare = JS_NewBareObject();
    // Empties the error text first, so that the message found below can only come from the
    // isExtensible call.
    ClearError();
    Call(JS_Object_IsExtensible, {Obj(bare)});
    // Searches for the message instead of comparing the whole text, so whatever the report puts
    // around it does not matter.
    EXPECT_EQ(LastError().find("Object is missing [[Extensible]] this should not happen") != std::string::npos, true)
        << LastError();
    // The report was expected, so it is removed again and not left for whatever reads the error
    // text next.
    ClearError();
}

// Wrong arguments: TypeError "NoMessage" (or the named text), nothing changed.
TEST_F(ObjectStaticsTest, WrongArgumentsThrow)
{
    struct Case {
        const char* what;
        BuiltinHandler handler;
        std::vector<RValue> args;
        const char* error;
    };
    // The target of the defineProperty and defineProperties rows. It is examined after the loop to
    // see that the refused calls left nothing behind.
    NXObjectBase* o = JS_NewObjectRaw();
    // Covers calls with no argument at all as well as calls with a value of the wrong kind. A
    // string, a number or a boolean is refused, not wrapped into an object first.
    const std::vector<Case> cases = {
        {"getPrototypeOf()", JS_Object_GetPrototypeOf, {}, "TypeError: NoMessage"},
        {"getPrototypeOf(1)", JS_Object_GetPrototypeOf, {RValue_MakeReal(1)}, "TypeError: NoMessage"},
        {"keys(\"s\")", JS_Object_Keys, {Text("s")}, "TypeError: NoMessage"},
        {"getOwnPropertyNames(null)", JS_Object_GetOwnPropertyNames, {RValue_MakeKind(VALUE_NULL)}, "TypeError: NoMessage"},
        {"create(1)", JS_Object_Create, {RValue_MakeReal(1)}, "TypeError: NoMessage"},
        {"create()", JS_Object_Create, {}, "TypeError: NoMessage"},
        {"defineProperty()", JS_Object_DefineProperty, {}, "TypeError: NoMessage"},
        {"defineProperty(o, 'a', 1)", JS_Object_DefineProperty, {Obj(o), Text("a"), RValue_MakeReal(1)}, "TypeError: NoMessage"},
        {"defineProperties(o, 1)", JS_Object_DefineProperties, {Obj(o), RValue_MakeReal(1)}, "TypeError: NoMessage"},
        {"seal(true)", JS_Object_Seal, {RValue_MakeBool(true)}, "TypeError: NoMessage"},
        {"freeze()", JS_Object_Freeze, {}, "TypeError: NoMessage"},
        {"preventExtensions(undefined)", JS_Object_PreventExtensions, {RValue_MakeUndefined()}, "TypeError: NoMessage"},
        {"isSealed(2)", JS_Object_IsSealed, {RValue_MakeReal(2)}, "TypeError: NoMessage"},
        {"isFrozen()", JS_Object_IsFrozen, {}, "TypeError: NoMessage"},
        {"isExtensible(3)", JS_Object_IsExtensible, {RValue_MakeReal(3)}, "TypeError: NoMessage"},
        {"getOwnPropertyDescriptor(1, 'a')", JS_Object_GetOwnPropertyDescriptor, {RValue_MakeReal(1), Text("a")}, "TypeError: NoMessage"},
    };
    for (const Case& c : cases) {
        RValue result = RValue_MakeUndefined();
        // The cases are const and the handler needs arguments it may write to, so each row is
        // copied before the call.
        std::vector<RValue> args = c.args;
        // Called without a this object, which these statics do not need. Call is not used because
        // the arguments are in a vector and not in an initializer list.
        c.handler(result, nullptr, nullptr, int(args.size()), args.data());
        EXPECT_EQ(Thrown(), c.error) << c.what;
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.what;
    }
    // Empty text means no own properties, so "a" from the refused defineProperty row was not
    // created. The next line checks that the object can still be extended.
    EXPECT_EQ(Descriptors(o), "");
    EXPECT_TRUE(o->IsExtensible());
}

// Object called and constructed.
TEST_F(ObjectStaticsTest, ObjectCalledAndConstructed)
{
    NXObjectBase* o = JS_NewObjectRaw();
    RValue same = Call(JS_Object_Call, {Obj(o)});
    // An object passed to Object comes back as itself, not as a copy.
    EXPECT_TRUE(JS_IsObject(same) && same.pObj == o);
    for (RValue v : {RValue_MakeUndefined(), RValue_MakeKind(VALUE_NULL)}) {
        RValue fresh = Call(JS_Object_Call, {v});
        ASSERT_TRUE(JS_IsObject(fresh));
        EXPECT_EQ(JS_PrototypeOf(fresh.pObj), g_JSObjectPrototype);
    }
    // A primitive is wrapped in an object of its own class, so 5 gives a Number object and not a
    // plain one.
    RValue number = Call(JS_Object_Call, {RValue_MakeReal(5)});
    ASSERT_TRUE(JS_IsObject(number));
    EXPECT_STREQ(JS_ClassOf(number.pObj), "Number");

    // Does for the constructor what Call does for the other handlers, but takes a vector and
    // passes no this object. The result is kept for release in the same way.
    auto construct = [&](std::vector<RValue> args) {
        RValue result = RValue_MakeUndefined();
        JS_Object_Construct(result, nullptr, nullptr, int(args.size()), args.data());
        m_kept.push_back(result);
        return result;
    };
    EXPECT_STREQ(JS_ClassOf(construct({}).pObj), "Object");
    EXPECT_STREQ(JS_ClassOf(construct({Text("ab")}).pObj), "String");
    EXPECT_STREQ(JS_ClassOf(construct({RValue_MakeBool(true)}).pObj), "Boolean");
    // Constructing with an object gives that same object back, just as calling does, so new does
    // not guarantee a new object here.
    EXPECT_EQ(construct({Obj(o)}).pObj, o);
    RValue fromNull = construct({RValue_MakeKind(VALUE_NULL)});
    ASSERT_TRUE(JS_IsObject(fromNull));
    EXPECT_NE(fromNull.pObj, o);
    // Read once, after the last call, to check that none of the accepted arguments left an error
    // behind.
    EXPECT_EQ(Thrown(), "");
}

} // namespace
