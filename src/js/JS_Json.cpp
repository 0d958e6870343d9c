#include "js/JS_Json.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/NXObjectBase.h"
#include "core/VariableList.h"
#include "files/DSJson.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_ForIn.h"
#include "js/JS_Object.h"
#include "js/JS_StdLib.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// json-c values released when the scope ends.
struct JsonHolder {
    json_object* object = nullptr;
    ~JsonHolder()
    {
        if (object) json_object_put(object);
    }
};

struct TokenerHolder {
    json_tokener* tokener = json_tokener_new();
    ~TokenerHolder()
    {
        if (tokener) json_tokener_free(tokener);
    }
};

void ObjectToJS(json_object* object, RValue& out, bool consume);

// A member's value as a property: null gives nothing (false), an object a
// new object, an array the real 0, a scalar its value.
bool MemberValue(json_object* member, RValue& out, bool consume)
{
    switch (json_object_get_type(member)) {
    case json_type_null:
        return false;
    case json_type_object:
        ObjectToJS(member, out, consume);
        return true;
    case json_type_array:
        out = RValue_MakeReal(0);
        return true;
    default:
        DSJson_ObjectToValue(member, out);
        return true;
    }
}

// out := a new object of the json-c object's members. With consume, each
// member's json-c value is released as soon as it is converted, while it is
// still in the cache, and its entry left empty: the tree's own release then
// has only the keys and the tables left to free.
void ObjectToJS(json_object* object, RValue& out, bool consume)
{
    JS_NewObject(out);
    NXObjectBase* target = out.pObj;
    // Only an object with instance-variable slots (or without a property
    // list) needs each name looked up.
    const bool slotted = target->slotCount > 2 || !target->vars;
    lh_table* table = json_object_get_object(object);
    for (lh_entry* e = table ? lh_table_head(table) : nullptr; e; e = lh_entry_next(e)) {
        // The members' entries lie scattered over the table in hash order:
        // while this one is converted, the next one's key and value and the
        // entry after it are fetched (the next entry itself was fetched one
        // member earlier).
        if (const lh_entry* ahead = lh_entry_next(e)) {
            __builtin_prefetch(lh_entry_next(ahead));
            __builtin_prefetch(lh_entry_k(ahead));
            __builtin_prefetch(lh_entry_v(ahead));
        }
        const char* key = static_cast<const char*>(lh_entry_k(e));
        json_object* member = static_cast<json_object*>(lh_entry_v(e));
        RValue value = RValue_MakeUndefined();
        const bool present = MemberValue(member, value, consume);
        if (consume && member) {
            json_object_put(member);
            lh_entry_set_val(e, nullptr);
        }
        if (!present) continue;
        const uint32_t flags = kJSEnumerable | kJSConfigurable | kJSWritable;
        if (slotted) {
            const int slot = Code_Variable_FindSlot(target, key);
            if ((slot >= 2 && slot < target->slotCount) || !target->vars) {
                target->AddRValueProperty(key, value, flags);
                RValue_Release(value);
                continue;
            }
        }
        // A new extensible object and the unique keys of a json-c object: each
        // member is a new node, added without a search of the list (which
        // grows to thousands of nodes in 64 buckets).
        VariableNode* n = VariableNode_NewByName(key);
        n->value = value;
        n->value.flags = flags;
        target->vars->Insert(n);
    }
}

void SetResultJson(RValue& result, json_object* object)
{
    const char* text = json_object_to_json_string(object);
    RValue_SetString(result, text ? text : "null");
}

} // namespace

void JSON_ObjectToJS(const json_object* object, RValue& out)
{
    ObjectToJS(const_cast<json_object*>(object), out, false);
}

namespace {

// The values getters gave during one stringify: a second walk of the same
// object takes them again in order instead of calling the getters twice.
struct GetterValues {
    std::vector<RValue> values;
    const GCRootVector keep{values};  // what the getters made is held only here
    ~GetterValues()
    {
        for (RValue& v : values) RValue_Release(v);
    }
};

enum class Walk { Done, Threw, NamesMayRepeat };

// Calls f(name, length, value) for each enumerable own property, value as
// JS_Get gives it (an accessor's from its getter). With distinctNames the
// walk stops at the first name that may repeat another as a json-c key: one
// that is not a named property's own string key (an instance-variable slot's
// or an element's name, which a named property may repeat, or a key stored
// by value, listed as its text), or one holding a NUL byte (a json-c key ends
// there).
template <typename F>
Walk ForEachMember(NXObjectBase* object, GetterValues& got, bool distinctNames, F&& f)
{
    CPropertyIterator it;
    it.Init(object, kJSEnumerable);
    JS_HeldValue name;
    size_t getters = 0;
    while (it.Next(&name.v)) {
        const char* key = RValue_GetString(name.v);
        if (!key) continue;
        const size_t length = RValue_GetStringLength(name.v);
        if (distinctNames && (!it.LastNameIsKey() || std::memchr(key, 0, length))) return Walk::NamesMayRepeat;
        // A data property's value is the one the walk found.
        const RValue& found = it.LastValue();
        if (!JS_IsAccessorPair(found)) {
            f(key, length, found);
            continue;
        }
        if (getters == got.values.size()) {
            RValue value = RValue_MakeKind(VALUE_UNSET);
            if (JS_Get(object, &value, key) == 2) {
                RValue_Release(value);
                return Walk::Threw;
            }
            got.values.push_back(value);
        }
        f(key, length, got.values[getters++]);
    }
    return Walk::Done;
}

void SetResultText(RValue& result, const std::string& text)
{
    RValue_SetStringLength(result, text.data(), text.size());
}

} // namespace

void JSON_Stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 0) return;
    std::string text;
    if (!JS_IsObject(args[0])) {
        DSJson_AppendValueText(text, args[0]);
        SetResultText(result, text);
        return;
    }
    NXObjectBase* object = args[0].pObj;
    GetterValues got;
    {
        // Distinct names: the text json-c writes for the tree of the same
        // members, written without the tree.
        DSJsonObjectText members(text);
        const Walk walk = ForEachMember(object, got, true, [&](const char* key, size_t length, const RValue& value) {
            members.Member(key, length, value);
        });
        if (walk == Walk::Threw) return;
        if (walk == Walk::Done) {
            members.Finish();
            SetResultText(result, text);
            return;
        }
    }
    // Names that may repeat: json-c's tree decides what a repeated key keeps
    // (its first place, the later value). Slots and elements come first in
    // the walk, so this is mostly decided at its first name.
    JsonHolder json;
    json.object = json_object_new_object();
    const Walk walk = ForEachMember(object, got, false, [&](const char* key, size_t, const RValue& value) {
        json_object_object_add(json.object, key, DSJson_ValueToObject(value));
    });
    if (walk == Walk::Done) SetResultJson(result, json.object);
}

void JSON_Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_HeldValue text;
    const int code = JS_ToString(&text.v, JS_Arg(argc, args, 0));
    if (code == 1) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    if (code != 0) return;
    const char* bytes = text.Text();
    const size_t length = text.Length();
    // json-c takes an int length: a longer text is not parsed at all.
    if (length >= 0x7FFFFFFF) {
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    JsonHolder parsed;
    size_t end = 0;
    bool failed = true;
    TokenerHolder holder;
    if (json_tokener* tok = holder.tokener) {
        // The terminating zero byte goes in with the text, so that a value
        // that could go on (a number at the very end) is complete.
        parsed.object = json_tokener_parse_ex(tok, bytes, static_cast<int>(length) + 1);
        failed = json_tokener_get_error(tok) != json_tokener_success;
        end = json_tokener_get_parse_end(tok);
    }
    if (end < length) {
        char message[96];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %zu of input",
                      end);
        JS_ThrowSyntaxError(message);
        return;
    }
    if (failed) {
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    RValue value = RValue_MakeUndefined();
    // The parsed tree is this call's own: it is released member by member.
    if (!MemberValue(parsed.object, value, true)) value = RValue_MakeKind(VALUE_NULL);
    RValue_Release(result);
    result = value;
}

void JS_SetUpJSON(NXObjectBase* global)
{
    NXObjectBase* json = JS_NewObjectRaw();
    JS_AddMethod(json, "parse", JSON_Parse, 0, kJSConfigurable | kJSWritable);
    JS_AddMethod(json, "stringify", JSON_Stringify, 0, kJSConfigurable | kJSWritable);
    if (global) JS_SetOwnObjectNamed(global, "JSON", json, 0);
}
