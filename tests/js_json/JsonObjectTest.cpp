// JSON.stringify and JSON.parse: stringify of flat objects (against
// Python's json, which parses what json-c writes: make_json.py's rows give
// the members expected), the first table's kinds (bools, nested objects and
// int32 as null, undefined as an empty object), parse of Python's
// json.dumps texts into the second table's members, both SyntaxError texts,
// and the mended tops (a value that is not an object, no argument).
#include "JSStdObjectsFixture.h"

#include "js/JS_ForIn.h"

#include <json-c/json.h>

#include <cstdio>

#include <cstring>
#include <map>
#include <string>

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
