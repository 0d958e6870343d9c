#include "js/JS_Json.h"

#include "core/Code_Variable.h"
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

// A member's value as a property: null gives nothing (false), an object a
// new object, an array the real 0, a scalar its value.
bool MemberValue(const json_object* member, RValue& out)
{
    switch (json_object_get_type(member)) {
    case json_type_null:
        return false;
    case json_type_object:
        JSON_ObjectToJS(member, out);
        return true;
    case json_type_array:
        out = RValue_MakeReal(0);
        return true;
    default:
        DSJson_ObjectToValue(member, out);
        return true;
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
    JS_NewObject(out);
    NXObjectBase* target = out.pObj;
    json_object_object_foreach(const_cast<json_object*>(object), key, member)
    {
        RValue value = RValue_MakeUndefined();
        if (!MemberValue(member, value)) continue;
        const uint32_t flags = kJSEnumerable | kJSConfigurable | kJSWritable;
        const int slot = Code_Variable_FindSlot(target, key);
        if ((slot >= 2 && slot < target->slotCount) || !target->vars) {
            target->AddRValueProperty(key, value, flags);
            RValue_Release(value);
            continue;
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

void JSON_Stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 0) return;
    JsonHolder json;
    if (!JS_IsObject(args[0])) {
        json.object = DSJson_ValueToObject(args[0]);
        SetResultJson(result, json.object);
        return;
    }
    NXObjectBase* object = args[0].pObj;
    json.object = json_object_new_object();
    CPropertyIterator it;
    it.Init(object, kJSEnumerable);
    RValue name = RValue_MakeUndefined();
    while (it.Next(&name)) {
        const char* key = RValue_GetString(name);
        if (!key) continue;
        RValue value = RValue_MakeKind(VALUE_UNSET);
        // A data property's value is the one the walk found; an accessor's
        // comes from its getter.
        const RValue& found = it.LastValue();
        const int code = JS_IsAccessorPair(found) ? JS_Get(object, &value, key) : (RValue_CopyInto(value, found), 0);
        if (code == 2) {
            RValue_Release(value);
            RValue_Release(name);
            return;
        }
        json_object_object_add(json.object, key, DSJson_ValueToObject(value));
        RValue_Release(value);
    }
    RValue_Release(name);
    SetResultJson(result, json.object);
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
    {
        TokenerHolder tok;
        if (tok.tokener) {
            // The terminating zero byte goes in with the text, so that a
            // value that could go on (a number at the very end) is complete.
            parsed.object = json_tokener_parse_ex(tok.tokener, bytes, static_cast<int>(length) + 1);
            failed = json_tokener_get_error(tok.tokener) != json_tokener_success;
            end = json_tokener_get_parse_end(tok.tokener);
        }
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
    if (!MemberValue(parsed.object, value)) value = RValue_MakeKind(VALUE_NULL);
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
