#include "files/DSJson.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ArgConvert.h"
#include "core/RealConvert.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"

namespace {

// ---------------------------------------------------------------------------
// Values to json-c.

// The structures between the value being converted and the top: a structure
// met again on this path would recurse for ever, so it is written as null.
// Paths are short (bounded by kDSJsonMaxDepth), so a linear search is cheap.
class Encoder {
public:
    json_object* Value(const RValue& value);
    json_object* Map(const CDS_Map* map);
    json_object* List(const CDS_List* list);
    json_object* Array(const RValue& array);

private:
    bool Enter(const void* structure)
    {
        if (int(m_path.size()) >= kDSJsonMaxDepth) return false;
        if (std::find(m_path.begin(), m_path.end(), structure) != m_path.end()) return false;
        m_path.push_back(structure);
        return true;
    }
    void Leave() { m_path.pop_back(); }

    std::vector<const void*> m_path;
};

json_object* Encoder::Value(const RValue& value)
{
    // A mark counts on a real only (the payload of other kinds is no id).
    if ((value.kind & kValueKindMask) == VALUE_REAL && (value.kind & kDsMarkMap)) {
        // Only ids at or above 0: the pool's Get refuses the rest.
        const CDS_Map* map = g_DsMaps.Get(Real_ToInt64(value.val));
        return map ? Map(map) : nullptr;
    }
    if ((value.kind & kValueKindMask) == VALUE_REAL && (value.kind & kDsMarkList)) {
        const CDS_List* list = g_DsLists.Get(Real_ToInt64(value.val));
        return list ? List(list) : nullptr;
    }
    if (value.kind == VALUE_REAL) return json_object_new_double(value.val);
    switch (value.Kind()) {
    case VALUE_STRING: {
        const char* text = RValue_GetString(value);
        return text ? json_object_new_string_len(text, int(std::min<size_t>(RValue_GetStringLength(value), INT32_MAX)))
                    : json_object_new_string("");
    }
    case VALUE_ARRAY:
        return Array(value);
    case VALUE_PTR: {
        // 32 bytes: a 64-bit pointer takes up to 18 characters and the NUL.
        char text[32];
        std::snprintf(text, sizeof text, "%p", value.ptr);
        return json_object_new_string(text);
    }
    case VALUE_UNDEFINED:
        return json_object_new_object();
    default:
        return nullptr;   // json-c writes null
    }
}

json_object* Encoder::Map(const CDS_Map* map)
{
    if (!Enter(map)) return nullptr;
    json_object* object = json_object_new_object();
    map->ForEach([&](const DsMapEntry& entry) {
        const RValue& key = entry.key;
        char number[24];
        const char* name;
        if (key.Kind() == VALUE_STRING) {
            name = RValue_GetString(key);
            if (!name) name = "";
        } else if (key.kind == VALUE_REAL) {
            auto end = std::to_chars(number, number + sizeof number - 1, Real_ToInt64(key.val)).ptr;
            *end = '\0';
            name = number;
        } else {
            return;   // no member name for other keys: the entry is left out
        }
        // A later entry of the same name replaces the earlier one.
        json_object_object_add(object, name, Value(entry.value));
    });
    Leave();
    return object;
}

json_object* Encoder::List(const CDS_List* list)
{
    if (!Enter(list)) return nullptr;
    const int count = list->Size();
    json_object* array = json_object_new_array_ext(count);
    for (int i = 0; i < count; ++i) json_object_array_add(array, Value(*list->GetItem(i)));
    Leave();
    return array;
}

json_object* Encoder::Array(const RValue& value)
{
    const CountedArray* a = value.pArr;
    if (!a) return json_object_new_array();
    if (!Enter(a)) return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t r = 0; r < a->rowCount && a->rows; ++r) {
        const ArrayRow& row = a->rows[r];
        for (int32_t i = 0; i < row.length && row.items; ++i) json_object_array_add(array, Value(row.items[i]));
    }
    Leave();
    return array;
}

// ---------------------------------------------------------------------------
// json-c to values.

RValue Marked(int id, uint32_t mark)
{
    RValue v = RValue_MakeReal(id);
    v.kind |= mark;
    return v;
}

// A member or element that is an object or array becomes a new structure's
// marked id; a scalar its value. out holds nothing to release.
void NestedValue(const json_object* node, RValue& out)
{
    switch (json_object_get_type(node)) {
    case json_type_object: {
        const int id = DSJson_NewMap(node);
        if (id >= 0) out = Marked(id, kDsMarkMap);
        else RValue_SetUndefined(out);
        return;
    }
    case json_type_array: {
        const int id = DSJson_NewList(node, nullptr);
        if (id >= 0) out = Marked(id, kDsMarkList);
        else RValue_SetUndefined(out);
        return;
    }
    default:
        DSJson_ObjectToValue(node, out);
    }
}

int BucketsFor(int members)
{
    int buckets = 16;
    while (buckets < members && buckets < kDsMapDefaultBuckets) buckets <<= 1;
    return buckets;
}

// Parses text[0, length) as exactly one JSON value (white space may follow).
// Null when json-c refuses it or something else follows it.
json_object* ParseWhole(const char* text, size_t length)
{
    if (length > size_t(INT32_MAX)) return nullptr;
    json_tokener* tok = json_tokener_new();
    if (!tok) return nullptr;
    json_object* parsed = json_tokener_parse_ex(tok, text, int(length));
    if (json_tokener_get_error(tok) != json_tokener_success) {
        json_object_put(parsed);
        parsed = nullptr;
    } else {
        const size_t end = json_tokener_get_parse_end(tok);
        if (DSJson_SkipSpace(text + end, 1, length - end) != text + length) {
            json_object_put(parsed);
            parsed = nullptr;
        }
    }
    json_tokener_free(tok);
    return parsed;
}

// A text as the string member "default" of a new object, through json-c's
// own reading of the quoted text (escapes such as \n are read as escapes).
// Text holding a double quote could close the string and add members of its
// own, so it is refused.
json_object* ParseQuoted(const char* text, size_t length)
{
    if (std::memchr(text, '"', length)) return nullptr;
    std::string wrapped;
    wrapped.reserve(length + 20);
    wrapped.append("{ \"default\" : \"");
    wrapped.append(text, length);
    wrapped.append("\" }");
    return ParseWhole(wrapped.data(), wrapped.size());
}

} // namespace

json_object* DSJson_ValueToObject(const RValue& value)
{
    return Encoder().Value(value);
}

json_object* DSJson_MapToObject(const CDS_Map* map)
{
    return map ? Encoder().Map(map) : json_object_new_object();
}

json_object* DSJson_ArrayToObject(const RValue& array)
{
    return array.Kind() == VALUE_ARRAY ? Encoder().Array(array) : json_object_new_array();
}

json_object* DSJson_ListToObject(const CDS_List* list)
{
    return list ? Encoder().List(list) : json_object_new_array();
}

void DSJson_ObjectToValue(const json_object* scalar, RValue& out)
{
    switch (json_object_get_type(scalar)) {
    case json_type_boolean:
        out = RValue_MakeReal(json_object_get_boolean(scalar) ? 1 : 0);
        return;
    case json_type_double:
    case json_type_int:
        // json-c keeps integers as 64-bit (signed or unsigned); the double
        // getter converts either.
        out = RValue_MakeReal(json_object_get_double(scalar));
        return;
    case json_type_string:
        RValue_SetUndefined(out);
        RValue_SetStringLength(out, json_object_get_string(const_cast<json_object*>(scalar)),
                               size_t(json_object_get_string_len(scalar)));
        return;
    default:
        RValue_SetUndefined(out);
    }
}

int DSJson_NewMap(const json_object* object)
{
    auto* map = new CDS_Map(BucketsFor(json_object_object_length(object)));
    const int id = DS_AllocMapSlot();
    if (id < 0) {
        delete map;
        return -1;
    }
    g_DsMaps.slots[id] = map;
    DSJson_FillMap(object, map);
    return id;
}

void DSJson_FillMap(const json_object* object, CDS_Map* map)
{
    if (!map || json_object_get_type(object) != json_type_object) return;
    lh_table* table = json_object_get_object(object);
    for (lh_entry* e = table ? lh_table_head(table) : nullptr; e; e = lh_entry_next(e)) {
        const auto* node = static_cast<const json_object*>(lh_entry_v(e));
        if (!node) continue;
        RValue key;
        RValue_InitString(key, static_cast<const char*>(lh_entry_k(e)));
        RValue value;
        NestedValue(node, value);
        // A key the map already has keeps its value; a structure made for the
        // dropped value would belong to nobody.
        if (!map->Add(key, value)) DS_DestroyNested(value);
        RValue_Release(key);
        RValue_Release(value);
    }
}

int DSJson_NewList(const json_object* object, const char* member)
{
    auto* list = new CDS_List();
    DSJson_FillList(object, member, list);
    const int id = DS_AllocListSlot();
    if (id < 0) {
        delete list;
        return -1;
    }
    g_DsLists.slots[id] = list;
    return id;
}

void DSJson_FillList(const json_object* object, const char* member, CDS_List* list)
{
    if (!list) return;
    json_object* array = nullptr;
    if (!member) array = const_cast<json_object*>(object);
    else if (!json_object_object_get_ex(object, member, &array)) return;
    if (json_object_get_type(array) != json_type_array) return;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        const json_object* node = json_object_array_get_idx(array, i);
        RValue value;
        if (node) NestedValue(node, value);
        else value = RValue_MakeReal(0);
        list->Add(value);
        RValue_Release(value);
    }
}

void DSJson_EncodeMap(int id, std::string& holder)
{
    const CDS_Map* map = g_DsMaps.Get(id);
    if (!map) return;
    json_object* object = DSJson_MapToObject(map);
    holder = json_object_to_json_string(object);
    json_object_put(object);
}

int DSJson_DecodeToMap(const char* text, int id)
{
    if (!text) return -1;
    CDS_Map* target = nullptr;
    if (id >= 0) {
        target = g_DsMaps.Get(id);
        if (!target) return -1;
    }
    json_object* parsed = ParseWhole(text, std::strlen(text));
    if (json_object_get_type(parsed) != json_type_object) {
        json_object_put(parsed);
        return -1;
    }
    int result = -1;
    if (target) DSJson_FillMap(parsed, target);
    else result = DSJson_NewMap(parsed);
    json_object_put(parsed);
    return result;
}

std::string DSJson_Encode(int id)
{
    std::string text;
    DSJson_EncodeMap(id, text);
    return text;
}

int DSJson_Decode(const char* text, size_t length)
{
    if (!text) return -1;
    const char* first = DSJson_SkipSpace(text, 1, length);
    const size_t left = size_t(text + length - first);
    const char* last = left ? DSJson_SkipSpace(text + length - 1, -1, left) : first;
    // [first, end) is the text without the white space around it.
    const char* end = left && last >= first ? last + 1 : first;
    const size_t trimmed = size_t(end - first);
    const bool braces = trimmed >= 2 && first[0] == '{' && end[-1] == '}';
    const bool brackets = trimmed >= 2 && first[0] == '[' && end[-1] == ']';

    json_object* object = nullptr;
    if (braces) {
        object = ParseWhole(text, length);
        // Braces that are not JSON: the text as a string.
        if (!object) object = ParseQuoted(text, length);
    } else if (brackets) {
        // The array alone, so that nothing in the text can add members.
        json_object* array = ParseWhole(text, length);
        if (json_object_get_type(array) == json_type_array) {
            object = json_object_new_object();
            json_object_object_add(object, "default", array);
        } else {
            json_object_put(array);
        }
    } else {
        object = ParseQuoted(text, length);
    }
    if (json_object_get_type(object) != json_type_object) {
        json_object_put(object);
        return -1;
    }
    const int id = DSJson_NewMap(object);
    json_object_put(object);
    return id;
}

const char* DSJson_SkipSpace(const char* text, int step, size_t count)
{
    if (!text) return text;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) break;
        text += step;
    }
    return text;
}

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = DSJson_Encode(Arg_GetInt32(args, 0));
    RValue_SetUndefined(result);
    RValue_SetStringLength(result, text.data(), text.size());
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int id;
    if (args[0].Kind() == VALUE_STRING && RValue_GetString(args[0])) {
        id = DSJson_Decode(RValue_GetString(args[0]), RValue_GetStringLength(args[0]));
    } else {
        // A number is read as text of two decimals.
        const double real = Arg_GetReal(args, 0);
        char text[400];
        const int n = std::snprintf(text, sizeof text, "%.2f", real);
        id = n > 0 && size_t(n) < sizeof text ? DSJson_Decode(text, size_t(n)) : -1;
    }
    RValue_SetUndefined(result);
    result = RValue_MakeReal(id);
}
