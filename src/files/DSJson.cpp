#include "files/DSJson.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ArgConvert.h"
#include "core/RealConvert.h"

DSJsonStore g_DSJsonStore;

namespace {

// Calls f(key, value) for every entry of a map, through the store.
template <typename F>
void ForEachEntry(const CDS_Map* map, F&& f)
{
    g_DSJsonStore.forEachEntry(
        map, [](void* context, const RValue& key, const RValue& value) { (*static_cast<F*>(context))(key, value); },
        &f);
}

// ---------------------------------------------------------------------------
// Values to json-c.

// The structures between the value being converted and the top: a structure
// met again on this path would recurse for ever, so it is written as null.
// Paths are short (bounded by kDSJsonMaxDepth), so a linear search is cheap.
class EncodePath {
protected:
    bool Enter(const void* structure)
    {
        if (int(m_path.size()) >= kDSJsonMaxDepth) return false;
        if (std::find(m_path.begin(), m_path.end(), structure) != m_path.end()) return false;
        m_path.push_back(structure);
        return true;
    }
    void Leave() { m_path.pop_back(); }

private:
    std::vector<const void*> m_path;
};

// The nested structure a marked real names: its map or list, or null (no
// mark, no live structure). A mark counts on a real only; ids below 0 are
// refused by the pools.
const CDS_Map* MarkedMap(const RValue& value)
{
    if ((value.kind & kValueKindMask) != VALUE_REAL || !(value.kind & kDSJsonMarkMap)) return nullptr;
    return g_DSJsonStore.map(Real_ToInt64(value.val));
}
const CDS_List* MarkedList(const RValue& value)
{
    if ((value.kind & kValueKindMask) != VALUE_REAL || !(value.kind & kDSJsonMarkList)) return nullptr;
    return g_DSJsonStore.list(Real_ToInt64(value.val));
}
bool HasMapMark(const RValue& value)
{
    return (value.kind & kValueKindMask) == VALUE_REAL && (value.kind & kDSJsonMarkMap);
}
bool HasListMark(const RValue& value)
{
    return (value.kind & kValueKindMask) == VALUE_REAL && (value.kind & kDSJsonMarkList) && !(value.kind & kDSJsonMarkMap);
}

// The member name of a map key: a string key's text (up to a NUL, as json-c
// keys are C strings), an unmarked real key truncated and written in decimal.
// Null for other keys: such entries are left out.
const char* MemberName(const RValue& key, char (&number)[24])
{
    if (key.Kind() == VALUE_STRING) {
        const char* name = RValue_GetString(key);
        return name ? name : "";
    }
    if (key.kind != VALUE_REAL) return nullptr;
    char* end = std::to_chars(number, number + sizeof number - 1, Real_ToInt64(key.val)).ptr;
    *end = '\0';
    return number;
}

// Values to a json-c tree (what the object runtime's JSON object takes).
class Encoder : EncodePath {
public:
    json_object* Value(const RValue& value);
    json_object* Map(const CDS_Map* map);
    json_object* List(const CDS_List* list);
    json_object* Array(const RValue& array);
};

json_object* Encoder::Value(const RValue& value)
{
    if (HasMapMark(value)) {
        const CDS_Map* map = MarkedMap(value);
        return map ? Map(map) : nullptr;
    }
    if (HasListMark(value)) {
        const CDS_List* list = MarkedList(value);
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
    ForEachEntry(map, [&](const RValue& key, const RValue& value) {
        char number[24];
        const char* name = MemberName(key, number);
        if (!name) return;   // no member name for other keys: the entry is left out
        // A later entry of the same name replaces the earlier one.
        json_object_object_add(object, name, Value(value));
    });
    Leave();
    return object;
}

json_object* Encoder::List(const CDS_List* list)
{
    if (!Enter(list)) return nullptr;
    int count = 0;
    const RValue* items = g_DSJsonStore.listItems(list, &count);
    json_object* array = json_object_new_array_ext(count);
    for (int i = 0; i < count; ++i) json_object_array_add(array, Value(items[i]));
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
// Values straight to text. json_encode writes what json-c writes for the tree
// of the same values (json_object_to_json_string: a space inside brackets and
// after each comma and colon, "{ }" and "[ ]" when empty), without making the
// tree: a 1 MB answer would otherwise cost a hundred thousand json-c values
// made and freed. Numbers and strings are written as json-c writes them; a
// test holds the two texts equal.
class Writer : EncodePath {
public:
    explicit Writer(std::string& out) : m_out(out) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Value(const RValue& value);
    void Map(const CDS_Map* map);
    void Member(bool first, const char* name, size_t length, const RValue& value)
    {
        m_out += first ? " \"" : ", \"";
        String(name, length);
        m_out += "\": ";
        Value(value);
    }

private:
    void List(const CDS_List* list);
    void Array(const RValue& array);
    void Number(double d);
    void String(const char* text, size_t length);

    std::string& m_out;
};

void Writer::Value(const RValue& value)
{
    if (HasMapMark(value)) {
        if (const CDS_Map* map = MarkedMap(value)) return Map(map);
        m_out += "null";
        return;
    }
    if (HasListMark(value)) {
        if (const CDS_List* list = MarkedList(value)) return List(list);
        m_out += "null";
        return;
    }
    if (value.kind == VALUE_REAL) return Number(value.val);
    switch (value.Kind()) {
    case VALUE_STRING: {
        const char* text = RValue_GetString(value);
        m_out += '"';
        String(text, text ? RValue_GetStringLength(value) : 0);
        m_out += '"';
        return;
    }
    case VALUE_ARRAY:
        return Array(value);
    case VALUE_PTR: {
        char text[32];
        std::snprintf(text, sizeof text, "%p", value.ptr);
        m_out += '"';
        m_out += text;
        m_out += '"';
        return;
    }
    case VALUE_UNDEFINED:
        m_out += "{ }";
        return;
    default:
        m_out += "null";
    }
}

void Writer::Map(const CDS_Map* map)
{
    if (!Enter(map)) {
        m_out += "null";
        return;
    }
    // Names collide only through real keys (2.2 and 2.7 both name "2", the
    // real 5 and the string "5" name "5") or string keys cut at a NUL. A map
    // of plain string keys is written in one pass; on meeting any other key
    // the writing starts again on the slow path.
    const size_t start = m_out.size();
    m_out += '{';
    bool first = true;
    bool plain = true;
    ForEachEntry(map, [&](const RValue& keyValue, const RValue& value) {
        if (!plain) return;
        const CountedString* key = keyValue.Kind() == VALUE_STRING ? keyValue.pStr : nullptr;
        const size_t length = key && key->text ? std::strlen(key->text) : 0;
        if (!key || !key->text || length != key->length) {
            plain = false;
            return;
        }
        Member(first, key->text, length, value);
        first = false;
    });
    if (!plain) {
        m_out.resize(start + 1);
        first = true;
        // As json-c adds members: a name given again keeps its first place
        // and takes the later value.
        std::vector<std::pair<std::string, const RValue*>> members;
        std::unordered_map<std::string, size_t> index;
        ForEachEntry(map, [&](const RValue& key, const RValue& value) {
            char number[24];
            const char* name = MemberName(key, number);
            if (!name) return;
            auto [at, added] = index.emplace(name, members.size());
            if (added) members.emplace_back(name, &value);
            else members[at->second].second = &value;
        });
        for (const auto& [name, value] : members) {
            Member(first, name.data(), name.size(), *value);
            first = false;
        }
    }
    m_out += " }";
    Leave();
}

void Writer::List(const CDS_List* list)
{
    if (!Enter(list)) {
        m_out += "null";
        return;
    }
    m_out += '[';
    int count = 0;
    const RValue* items = g_DSJsonStore.listItems(list, &count);
    for (int i = 0; i < count; ++i) {
        m_out += i ? ", " : " ";
        Value(items[i]);
    }
    m_out += " ]";
    Leave();
}

void Writer::Array(const RValue& value)
{
    const CountedArray* a = value.pArr;
    if (!a) {
        m_out += "[ ]";
        return;
    }
    if (!Enter(a)) {
        m_out += "null";
        return;
    }
    m_out += '[';
    bool first = true;
    for (int32_t r = 0; r < a->rowCount && a->rows; ++r) {
        const ArrayRow& row = a->rows[r];
        for (int32_t i = 0; i < row.length && row.items; ++i) {
            m_out += first ? " " : ", ";
            first = false;
            Value(row.items[i]);
        }
    }
    m_out += " ]";
    Leave();
}

// json-c's form of a double: "%.17g", then ".0" when that shows neither a
// point nor an exponent; NaN, Infinity and -Infinity by name. Integers below
// 2^53 take a short way to the same digits.
void Writer::Number(double d)
{
    char text[40];
    char* end;
    if (std::isnan(d)) {
        m_out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        m_out += d < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        char* p = text;
        if (std::signbit(d)) *p++ = '-';
        end = std::to_chars(p, text + sizeof text, int64_t(std::fabs(d))).ptr;
    } else {
        end = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 17).ptr;
    }
    bool point = false;
    for (const char* c = text; c < end; ++c) point |= *c == '.' || *c == 'e';
    m_out.append(text, size_t(end - text));
    if (!point) m_out += ".0";
}

void Writer::String(const char* text, size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    size_t run = 0;   // start of the bytes not yet copied
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        m_out.append(text + run, i - run);
        run = i + 1;
        switch (c) {
        case '\b': m_out += "\\b"; break;
        case '\t': m_out += "\\t"; break;
        case '\n': m_out += "\\n"; break;
        case '\f': m_out += "\\f"; break;
        case '\r': m_out += "\\r"; break;
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '/': m_out += "\\/"; break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            m_out.append(escape, sizeof escape);
        }
        }
    }
    m_out.append(text + run, length - run);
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
        if (id >= 0) out = Marked(id, kDSJsonMarkMap);
        else RValue_SetUndefined(out);
        return;
    }
    case json_type_array: {
        const int id = DSJson_NewList(node, nullptr);
        if (id >= 0) out = Marked(id, kDSJsonMarkList);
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
    while (buckets < members && buckets < kDSJsonMaxBuckets) buckets <<= 1;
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

void DSJson_AppendValueText(std::string& out, const RValue& value)
{
    Writer(out).Value(value);
}

DSJsonObjectText::DSJsonObjectText(std::string& out) : m_out(out)
{
    m_out += '{';
}

void DSJsonObjectText::Member(const char* name, size_t length, const RValue& value)
{
    Writer(m_out).Member(m_first, name, length, value);
    m_first = false;
}

void DSJsonObjectText::Finish()
{
    m_out += " }";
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
    CDS_Map* map = nullptr;
    const int id = g_DSJsonStore.newMap(BucketsFor(json_object_object_length(object)), &map);
    if (id >= 0 && map) DSJson_FillMap(object, map);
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
        if (!g_DSJsonStore.mapAdd(map, key, value)) g_DSJsonStore.destroyNested(value);
        RValue_Release(key);
        RValue_Release(value);
    }
}

namespace {

// The array's elements as values: a null element as the real 0, arrays and
// objects as new structures. The caller releases them.
std::vector<RValue> ListValues(const json_object* object, const char* member)
{
    std::vector<RValue> values;
    json_object* array = nullptr;
    if (!member) array = const_cast<json_object*>(object);
    else if (!json_object_object_get_ex(object, member, &array)) return values;
    if (json_object_get_type(array) != json_type_array) return values;
    const size_t count = json_object_array_length(array);
    values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const json_object* node = json_object_array_get_idx(array, i);
        if (node) NestedValue(node, values[i]);
        else values[i] = RValue_MakeReal(0);
    }
    return values;
}

void ReleaseAll(std::vector<RValue>& values)
{
    for (RValue& v : values) RValue_Release(v);
}

} // namespace

int DSJson_NewList(const json_object* object, const char* member)
{
    // The elements first (their structures take their slots), then the list.
    std::vector<RValue> values = ListValues(object, member);
    const int id = g_DSJsonStore.newList(values.data(), int(values.size()));
    if (id < 0)
        for (const RValue& v : values) g_DSJsonStore.destroyNested(v);
    ReleaseAll(values);
    return id;
}

void DSJson_FillList(const json_object* object, const char* member, CDS_List* list)
{
    if (!list) return;
    std::vector<RValue> values = ListValues(object, member);
    for (const RValue& v : values) g_DSJsonStore.listAdd(list, v);
    ReleaseAll(values);
}

void DSJson_EncodeMap(int id, std::string& holder)
{
    const CDS_Map* map = g_DSJsonStore.map(id);
    if (!map) return;
    std::string text;
    Writer(text).Map(map);
    holder = std::move(text);
}

int DSJson_DecodeToMap(const char* text, int id)
{
    if (!text) return -1;
    CDS_Map* target = nullptr;
    if (id >= 0) {
        target = g_DSJsonStore.map(id);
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
