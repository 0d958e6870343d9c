// JSON.stringify and JSON.parse: stringify of flat objects (against
// Python's json, which parses what json-c writes: make_json.py's rows give
// the members expected), the first table's kinds (bools, nested objects and
// int32 as null, undefined as an empty object), parse of Python's
// json.dumps texts into the second table's members, both SyntaxError texts,
// and the mended tops (a value that is not an object, no argument).
#include "JSStdObjectsFixture.h"

#include "core/VariableList.h"
#include "files/DSJson.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdio>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

json_object* Table()
{
    static json_object* table =
        json_object_from_file((std::string(RUNNER_TEST_DATA) + "/js_json/json.json").c_str());
    return table;
}

json_object* Rows(const char* name)
{
    json_object* rows = nullptr;
    if (!Table() || !json_object_object_get_ex(Table(), name, &rows)) return nullptr;
    return rows;
}

} // namespace

class JsonObject : public StdObjectsTest {
protected:
    RValue Stringify(const RValue& value)
    {
        RValue arg = RValue_MakeUndefined();
        RValue_Copy(arg, value);
        RValue r = RValue_MakeUndefined();
        JSON_Stringify(r, nullptr, nullptr, 1, &arg);
        RValue_Release(arg);
        m_kept.push_back(r);
        return r;
    }
    RValue Parse(const char* text)
    {
        RValue arg = Str(text);
        RValue r = RValue_MakeUndefined();
        JSON_Parse(r, nullptr, nullptr, 1, &arg);
        RValue_Release(arg);
        m_kept.push_back(r);
        return r;
    }
    // A JSON value compared by what it holds: numbers by their value (json-c
    // writes 1 as 1.0), everything else by its text.
    static std::string Scalar(json_object* value)
    {
        if (!value) return "null";
        if (json_object_is_type(value, json_type_double) || json_object_is_type(value, json_type_int)) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", json_object_get_double(value));
            return text;
        }
        return json_object_to_json_string(value);
    }
    // The members json-c reads back from a text, as name -> text of value.
    static std::map<std::string, std::string> Members(const std::string& text)
    {
        std::map<std::string, std::string> out;
        json_object* o = json_tokener_parse(text.c_str());
        if (!o) return {{"<unparsable>", text}};
        json_object_object_foreach(o, key, value) out[key] = Scalar(value);
        json_object_put(o);
        return out;
    }
    // An object's own names (internal ones left out) and their values as
    // JSON-like text, a nested object as its own {...}; a property without
    // the flags 7 is marked.
    std::string Describe(const RValue& v)
    {
        if (!JS_IsObject(v)) {
            if (v.Kind() == VALUE_STRING) return "\"" + Text(v) + "\"";
            if (v.Kind() == VALUE_NULL) return "null";
            if (v.Kind() == VALUE_REAL) {
                char text[64];
                return std::string(text, JS_NumberToString(text, sizeof text, v.val));
            }
            return "<kind " + std::to_string(v.Kind()) + ">";
        }
        // Every own name that holds a value (instance-variable slots too),
        // internal names left out.
        std::map<std::string, std::string> members;
        CPropertyIterator it;
        it.Init(v.pObj, 0);
        RValue name = RValue_MakeUndefined();
        while (it.Next(&name)) {
            RValue value = RValue_MakeKind(VALUE_UNSET);
            JS_Get(v.pObj, &value, RValue_GetString(name));
            RValue* slot = v.pObj->FindOrAddSlot(RValue_GetString(name));
            members[RValue_GetString(name)] = Describe(value) + (slot->flags == 7 ? "" : "/flags");
            RValue_Release(value);
        }
        RValue_Release(name);
        std::string out = "{";
        for (auto& m : members) out += m.first + ":" + m.second + ",";
        return out + "}";
    }
};

// Stringify of flat objects of strings and finite reals: json-c's text
// reads back (in Python's json, and here in json-c) to the same members.
TEST_F(JsonObject, StringifyOfFlatObjectsKeepsTheirMembers)
{
    json_object* rows = Rows("flat");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* members = json_object_array_get_idx(rows, i);
        NXObjectBase* o = NewObject();
        std::map<std::string, std::string> want;
        json_object_object_foreach(members, key, value)
        {
            RValue v = json_object_is_type(value, json_type_string) ? Str(json_object_get_string(value))
                                                                    : Num(json_object_get_double(value));
            o->AddRValueProperty(key, v, 7);
            RValue_Release(v);
            json_object* alone = json_object_is_type(value, json_type_string)
                                     ? json_object_new_string(json_object_get_string(value))
                                     : json_object_new_double(json_object_get_double(value));
            want[key] = Scalar(alone);
            json_object_put(alone);
        }
        EXPECT_EQ(Members(Text(Stringify(JS_MakeObjectValue(o)))), want) << json_object_to_json_string(members);
    }
}

TEST_F(JsonObject, StringifyKindsByTheTable)
{
    NXObjectBase* o = NewObject();
    RValue s = Str("x");
    o->AddRValueProperty("a", RValue_MakeReal(1), 7);
    o->AddRValueProperty("b", s, 7);
    o->AddRValueProperty("c", RValue_MakeBool(true), 7);
    o->AddRValueProperty("d", RValue_MakeUndefined(), 7);
    o->AddRValueProperty("e", RValue_MakeInt32(5), 7);
    o->AddRValueProperty("f", JS_MakeObjectValue(NewObject()), 7);
    o->AddRValueProperty("g", RValue_MakeKind(VALUE_NULL), 7);
    o->AddRValueProperty("hidden", RValue_MakeReal(2), kJSConfigurable | kJSWritable);
    RValue_Release(s);
    const std::map<std::string, std::string> want = {{"a", "1"}, {"b", "\"x\""}, {"c", "null"}, {"d", "{ }"},
                                                      {"e", "null"}, {"f", "null"}, {"g", "null"}};
    EXPECT_EQ(Members(Text(Stringify(JS_MakeObjectValue(o)))), want);
    // Mended: a value that is not an object is written alone; no argument
    // gives undefined.
    EXPECT_EQ(Text(Stringify(Num(2.5))), "2.5");
    EXPECT_EQ(Text(Stringify(Str("q\""))), "\"q\\\"\"");
    EXPECT_EQ(Text(Stringify(RValue_MakeBool(true))), "null");
    EXPECT_EQ(Text(Stringify(RValue_MakeUndefined())), "{ }");
    RValue r = RValue_MakeUndefined();
    JSON_Stringify(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    // An empty object.
    EXPECT_EQ(Members(Text(Stringify(JS_MakeObjectValue(NewObject())))), (std::map<std::string, std::string>{}));
}

// Parse of Python's json.dumps texts: every member by the second table.
TEST_F(JsonObject, ParseOfPythonTextsGivesTheSecondTable)
{
    json_object* rows = Rows("parse");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* row = json_object_array_get_idx(rows, i);
        const char* text = json_object_get_string(json_object_array_get_idx(row, 0));
        const char* want = json_object_get_string(json_object_array_get_idx(row, 1));
        EXPECT_EQ(Describe(Parse(text)), want) << text;
    }
}

TEST_F(JsonObject, ParseEdges)
{
    EXPECT_EQ(Describe(Parse("{\"list\": [1, 2], \"n\": null, \"t\": true, \"f\": false}")), "{f:0,list:0,t:1,}");
    // Mended tops: a value that is not an object converts as a member.
    EXPECT_EQ(Describe(Parse("[1, 2]")), "0");
    EXPECT_EQ(Describe(Parse("null")), "null");
    EXPECT_EQ(Describe(Parse("12.5")), "12.5");
    EXPECT_EQ(Describe(Parse("\"s\"")), "\"s\"");
    EXPECT_EQ(Describe(Parse("true")), "1");
    EXPECT_EQ(Describe(Parse("  {\"a\": 1}  \n")), "{a:1,}");
    // The two SyntaxError texts.
    Parse("{\"a\": 1} x");
    EXPECT_EQ(Thrown(), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 9 of input");
    Parse("{\"a\": ");
    EXPECT_EQ(Thrown(), "SyntaxError: JSON.parse - error parsing input data");
    Parse("");
    EXPECT_EQ(Thrown(), "SyntaxError: JSON.parse - error parsing input data");
    Parse("x");
    EXPECT_EQ(Thrown(), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 0 of input");
    // A text that will not convert.
    NXObjectBase* noText = NewObject();
    JS_SetOwnValue(noText, JS_MakeName("toString"), RValue_MakeReal(1), 0);
    JS_SetOwnValue(noText, JS_MakeName("valueOf"), RValue_MakeReal(1), 0);
    RValue arg = JS_MakeObjectValue(noText);
    RValue r = RValue_MakeUndefined();
    JSON_Parse(r, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(Thrown(), "TypeError: Could not convert JSON.parse argument to string before parsing");
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    // Deep nesting stops at json-c's depth limit with the parse error.
    Parse((std::string(5000, '[') + std::string(5000, ']')).c_str());
    EXPECT_NE(Thrown(), "");
}

TEST_F(JsonObject, SetUpShape)
{
    NXObjectBase* json = GetObject(m_global, "JSON");
    ASSERT_NE(json, nullptr);
    EXPECT_STREQ(JS_ClassOf(json), "Object");
    for (const char* name : {"parse", "stringify"}) {
        EXPECT_TRUE(JS_IsCallable(Get(json, name))) << name;
        EXPECT_EQ(JS_FindOwnNode(json, name)->value.flags, kJSConfigurable | kJSWritable);
    }
    EXPECT_EQ(JS_FindOwnNode(m_global, "JSON")->value.flags, 0u);
}

namespace {

int s_getterCalls = 0;
void CountingGetter(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_getterCalls;
    RValue_Release(result);
    result = RValue_MakeReal(7);
}
void ThrowingGetter(RValue&, CInstance*, CInstance*, int, RValue*)
{
    JS_ThrowTypeError("getter refused");
}

// A member to add: by name (through AddRValueProperty), by a name that may
// hold NUL bytes (its own node), or by a key stored by value.
struct MemberCase {
    std::string name;
    RValue value;
    bool ownNode = false;
    double keyByValue = 0;
    bool byValue = false;
};

} // namespace

class JsonStringifyText : public JsonObject {
protected:
    void Add(NXObjectBase* o, const MemberCase& m)
    {
        if (!m.ownNode && !m.byValue) {
            o->AddRValueProperty(m.name.c_str(), m.value, 7);
            return;
        }
        RValue key = RValue_MakeReal(m.keyByValue);
        if (!m.byValue) {
            key = RValue_MakeUndefined();
            RValue_SetStringLength(key, m.name.data(), m.name.size());
        }
        VariableNode* n = VariableNode_NewByKey(key);
        RValue_Release(key);
        RValue_Copy(n->value, m.value);
        n->value.flags = 7;
        o->vars->Insert(n);
    }
    // The text of the json-c tree made the plain way: each enumerable own
    // property added to a json-c object as DSJson_ValueToObject converts it
    // (a data property's value as the walk found it, an accessor's through
    // JS_Get), written by json-c.
    static std::string TreeText(NXObjectBase* o)
    {
        json_object* tree = json_object_new_object();
        CPropertyIterator it;
        it.Init(o, kJSEnumerable);
        RValue name = RValue_MakeUndefined();
        while (it.Next(&name)) {
            const char* key = RValue_GetString(name);
            RValue v = RValue_MakeKind(VALUE_UNSET);
            if (JS_IsAccessorPair(it.LastValue())) JS_Get(o, &v, key);
            else RValue_CopyInto(v, it.LastValue());
            json_object_object_add(tree, key, DSJson_ValueToObject(v));
            RValue_Release(v);
        }
        RValue_Release(name);
        std::string text = json_object_to_json_string(tree);
        json_object_put(tree);
        return text;
    }
    static std::string ValueText(const RValue& v)
    {
        json_object* tree = DSJson_ValueToObject(v);
        std::string text = tree ? json_object_to_json_string(tree) : "null";
        json_object_put(tree);
        return text;
    }
    NXObjectBase* AddAccessor(NXObjectBase* o, const char* name, BuiltinHandler getter)
    {
        NXObjectBase* pair = JS_NewAccessorPair();
        pair->slots[0].pObj = JS_MakeNativeFunction(getter, 0, false);
        pair->slots[0].flags = 0;
        pair->slots[0].kind = VALUE_ACCESSOR;
        RValue v = JS_MakeObjectValue(pair);
        v.flags = 7;
        JS_DefineOwnProperty(o, name, &v, false);
        return pair;
    }
};

// JSON.stringify writes its text without json-c's tree: every byte must be
// what json-c writes for the tree of the same members, whichever way the
// text is made (straight, or through the tree where names may repeat).
TEST_F(JsonStringifyText, SameBytesAsJsonCsTreeOfTheMembers)
{
    NXObjectBase* nested = NewObject();
    nested->AddRValueProperty("inner", RValue_MakeReal(1), 7);
    RValue pointer = RValue_MakeKind(VALUE_PTR);
    pointer.ptr = nested;
    std::vector<MemberCase> manyMembers;
    for (int i = 0; i < 500; ++i)
        manyMembers.push_back({"member_" + std::to_string(i), i % 2 ? Num(i * 13.25 + 0.1) : Str(("v" + std::to_string(i)).c_str())});
    struct Case {
        const char* what;
        std::vector<MemberCase> members;
    };
    const Case cases[] = {
        {"numbers",
         {{"zero", Num(0)}, {"minus zero", Num(-0.0)}, {"tenth", Num(0.1)}, {"big", Num(1e21)},
          {"long", Num(123456789012345680000.0)}, {"nan", Num(std::nan(""))}, {"inf", Num(INFINITY)},
          {"-inf", Num(-INFINITY)}, {"tiny", Num(1e-7)}, {"2^53", Num(9007199254740992.0)},
          {"-2^53-2", Num(-9007199254740994.0)}, {"third", Num(1.0 / 3)}, {"minus", Num(-42)}}},
        {"strings",
         {{"empty", Str("")}, {"escapes", Str("q\"\\/\b\f\n\r\t\x01\x1f\x7f end")}, {"utf8", Str("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")},
          {"bytes", Str("\xff\xfe\x80")}}},
        {"other kinds",
         {{"undefined", RValue_MakeUndefined()}, {"bool", RValue_MakeBool(true)}, {"int32", RValue_MakeInt32(5)},
          {"int64", RValue_MakeInt64(6)}, {"null", RValue_MakeKind(VALUE_NULL)}, {"object", JS_MakeObjectValue(nested)},
          {"pointer", pointer}}},
        {"names",
         {{"a\"b", Num(1)}, {"back\\slash", Num(2)}, {"new\nline", Num(3)}, {"/", Num(4)}, {"", Num(5)},
          {"[[", Num(6)}, {"[[x", Num(7)}, {"\xc3\xa9", Num(8)}, {"\x01", Num(9)}}},
        {"empty", {}},
        {"a slot's name", {{"a", Num(1)}, {"x", Num(2)}, {"b", Str("s")}}},
        {"a slot's name in the list too", {{"x", Num(1)}, {"a", Num(2)}, {"x", Num(3), true}}},
        {"names cut at a NUL", {{"a", Num(1)}, {std::string("a\0b", 3), Num(2), true}, {"c", Num(3)}, {std::string("c\0", 2), Num(4), true}}},
        {"a key stored by value", {{"1.5", Str("text")}, {"", Num(2), false, 1.5, true}, {"z", Num(3)}}},
        {"many", manyMembers},
    };
    for (const Case& c : cases) {
        NXObjectBase* o = NewObject();
        for (const MemberCase& m : c.members) Add(o, m);
        EXPECT_EQ(Text(Stringify(JS_MakeObjectValue(o))), TreeText(o)) << c.what;
    }
    // Names of two brackets and more are internal only when longer than two.
    const std::map<std::string, std::string> names = Members(Text(Stringify(JS_MakeObjectValue([&] {
        NXObjectBase* o = NewObject();
        for (const MemberCase& m : cases[3].members) Add(o, m);  // "names"
        return o;
    }()))));
    EXPECT_EQ(names.count("[["), 1u);
    EXPECT_EQ(names.count("[[x"), 0u);
    // Values that are not objects alone, as json-c writes each.
    for (const Case& c : cases)
        for (const MemberCase& m : c.members)
            if (!JS_IsObject(m.value)) EXPECT_EQ(Text(Stringify(m.value)), ValueText(m.value)) << m.name;
    for (const Case& c : cases)
        for (const MemberCase& m : c.members) RValue_Release(const_cast<RValue&>(m.value));
}

// Getters run once per stringify, also when the walk starts again through
// json-c's tree (a name cut at a NUL comes after the getter); a getter that
// throws leaves the result unset.
TEST_F(JsonStringifyText, GettersRunOnceAndThrowsPass)
{
    for (bool cut : {false, true}) {
        NXObjectBase* o = NewObject();
        o->AddRValueProperty("a", RValue_MakeReal(1), 7);
        AddAccessor(o, "g", CountingGetter);
        if (cut) Add(o, {std::string("a\0z", 3), RValue_MakeReal(2), true});
        s_getterCalls = 0;
        const std::string text = Text(Stringify(JS_MakeObjectValue(o)));
        EXPECT_EQ(s_getterCalls, 1) << cut;
        EXPECT_EQ(text, TreeText(o)) << cut;
        EXPECT_EQ(Members(text).at("g"), "7") << cut;
    }
    NXObjectBase* o = NewObject();
    o->AddRValueProperty("a", RValue_MakeReal(1), 7);
    AddAccessor(o, "bad", ThrowingGetter);
    RValue arg = JS_MakeObjectValue(o);
    RValue r = RValue_MakeUndefined();
    g_pfnJSFindHandler = [] { return g_JSExceptionPending = true; };  // an execution takes it
    JSON_Stringify(r, nullptr, nullptr, 1, &arg);
    g_pfnJSFindHandler = JS_NoHandler;
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Thrown(), "TypeError: getter refused");
}

// JSON_ObjectToJS reads a json-c tree and leaves it whole (JSON.parse
// releases its own tree as it converts it).
TEST_F(JsonObject, ObjectToJSLeavesTheTreeWhole)
{
    const char* text = "{\"a\": 1, \"s\": \"str\", \"n\": null, \"o\": {\"b\": true, \"deeper\": {\"c\": \"d\"}}, \"l\": [1]}";
    json_object* tree = json_tokener_parse(text);
    ASSERT_NE(tree, nullptr);
    const std::string before = json_object_to_json_string(tree);
    RValue out = RValue_MakeUndefined();
    JSON_ObjectToJS(tree, out);
    m_kept.push_back(out);
    EXPECT_EQ(Describe(out), "{a:1,l:0,o:{b:1,deeper:{c:\"d\",},},s:\"str\",}");
    EXPECT_EQ(json_object_to_json_string(tree), before);
    json_object_put(tree);
    EXPECT_EQ(Describe(Parse(text)), "{a:1,l:0,o:{b:1,deeper:{c:\"d\",},},s:\"str\",}");
}
