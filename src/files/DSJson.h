// The bridge between runtime values and JSON text: json_encode writes a
// ds_map (with the maps and lists nested in it) as JSON, json_decode reads
// JSON text into new ds_maps and ds_lists. The text itself is parsed and
// written by json-c; this module decides how values map onto json-c values.
//
// A map value or list element that names a nested structure is a real whose
// kind word carries kDSJsonMarkMap (bit 31) or kDSJsonMarkList (bit 30) above
// the 24 kind bits.
//
// Encoding stops at a structure that is already on the path from the map
// being written (a map holding itself, two lists holding each other): it is
// written as null, as is a marked id that names no live structure and
// anything nested deeper than kDSJsonMaxDepth.
//
// The runner keeps the C numeric locale, so json-c writes and reads '.' as
// the decimal point.
//
// The maps and lists live in the data-structure library, which stands above
// this module: it reaches them through g_DSJsonStore, which the wiring points
// at the library's pools. Until then there is no store: decoding makes
// nothing (-1) and every id names nothing.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Code_Function.h"
#include "core/RValue.h"

struct json_object;
class CDS_Map;
class CDS_List;

constexpr uint32_t kDSJsonMarkMap = 0x80000000u;    // the real is the id of a nested ds_map
constexpr uint32_t kDSJsonMarkList = 0x40000000u;   // the real is the id of a nested ds_list
// Nesting past this many maps, lists and arrays is written as null.
constexpr int kDSJsonMaxDepth = 512;
// Decoded maps get 16 to this many buckets, after their member count.
constexpr int kDSJsonMaxBuckets = 4096;

// The pools of maps and lists as this module uses them.
using DSJsonEntryVisitor = void (*)(void* context, const RValue& key, const RValue& value);
inline CDS_Map* DSJson_NoMap(int64_t) { return nullptr; }
inline CDS_List* DSJson_NoList(int64_t) { return nullptr; }
inline void DSJson_NoEntries(const CDS_Map*, DSJsonEntryVisitor, void*) {}
inline const RValue* DSJson_NoItems(const CDS_List*, int* count) { return *count = 0, nullptr; }
inline int DSJson_NoNewMap(int, CDS_Map** out) { return *out = nullptr, -1; }
inline bool DSJson_NoMapAdd(CDS_Map*, const RValue&, const RValue&) { return false; }
inline int DSJson_NoNewList(const RValue*, int) { return -1; }
inline void DSJson_NoListAdd(CDS_List*, const RValue&) {}
inline void DSJson_NoNested(const RValue&) {}
struct DSJsonStore {
    // The live map or list at an id; null for any other id (below 0 too).
    CDS_Map* (*map)(int64_t id) = DSJson_NoMap;
    CDS_List* (*list)(int64_t id) = DSJson_NoList;
    // Every entry of a map in its iteration order (buckets upwards).
    void (*forEachEntry)(const CDS_Map* map, DSJsonEntryVisitor visit, void* context) = DSJson_NoEntries;
    // A list's elements, contiguous.
    const RValue* (*listItems)(const CDS_List* list, int* count) = DSJson_NoItems;
    // A new empty map of that many buckets, already in its pool slot: its id
    // and the map, or -1.
    int (*newMap)(int buckets, CDS_Map** out) = DSJson_NoNewMap;
    // Adds a pair unless the key is there already (false then).
    bool (*mapAdd)(CDS_Map* map, const RValue& key, const RValue& value) = DSJson_NoMapAdd;
    // A new list holding copies of the values, then placed in a slot: its id or -1.
    int (*newList)(const RValue* values, int count) = DSJson_NoNewList;
    void (*listAdd)(CDS_List* list, const RValue& value) = DSJson_NoListAdd;
    // Destroys the structure a marked value names (a value that was not stored).
    void (*destroyNested)(const RValue& value) = DSJson_NoNested;
};
extern DSJsonStore g_DSJsonStore;

// Values to json-c. Each returns a new json-c value that the caller releases
// (json_object_put), or null, which json-c writes as null.
json_object* DSJson_ValueToObject(const RValue& value);
json_object* DSJson_MapToObject(const CDS_Map* map);
// Every element of row 0, then of row 1 and so on (two dimensions flatten).
json_object* DSJson_ArrayToObject(const RValue& array);
json_object* DSJson_ListToObject(const CDS_List* list);

// The same values straight to text: byte for byte what
// json_object_to_json_string writes for the json-c value DSJson_ValueToObject
// makes, without making it.
void DSJson_AppendValueText(std::string& out, const RValue& value);
// An object's text member by member, as json-c writes an object to which
// each (name, DSJson_ValueToObject(value)) was added in turn. The names must
// differ from each other and hold no NUL byte: json-c keys are C strings and
// a name added again takes the first one's place.
class DSJsonObjectText {
public:
    explicit DSJsonObjectText(std::string& out); // writes the opening brace
    void Member(const char* name, size_t length, const RValue& value);
    void Finish(); // writes the closing brace
private:
    std::string& m_out;
    bool m_first = true;
};

// A json-c scalar to a value: null gives undefined, a boolean 1 or 0, a
// number its real, a string a new string. out holds nothing to release.
// Objects and arrays are not scalars and give undefined.
void DSJson_ObjectToValue(const json_object* scalar, RValue& out);

// json-c objects and arrays to new structures. A nested object becomes a new
// map stored with kDsMarkMap, a nested array a new list with kDsMarkList.
// DSJson_NewMap places its map in a pool slot before filling it; the map's
// buckets follow the member count (a power of two from 16 to 4096). The id,
// or -1 when the pool cannot grow.
int DSJson_NewMap(const json_object* object);
// Members in the text's order; members whose value is null are skipped; a
// key the map already has keeps its value (the new value is dropped).
void DSJson_FillMap(const json_object* object, CDS_Map* map);
// The array is the object's member of that name, or the object itself when
// member is null. DSJson_NewList fills its list, then places it in a slot.
int DSJson_NewList(const json_object* object, const char* member);
// A null element is appended as the real 0.
void DSJson_FillList(const json_object* object, const char* member, CDS_List* list);

// holder becomes the map's JSON text; nothing happens when the id names no
// map. (The secure map files store this text.)
void DSJson_EncodeMap(int id, std::string& holder);
// Parses text that must be one JSON object (white space around it allowed).
// With a negative id: a new map and its id. With the id of a live map: the
// members are added to it and the result is -1. -1 when the text is not one
// object or the id names no map.
int DSJson_DecodeToMap(const char* text, int id);

// The builtins' cores. json_encode's text of the map at id, empty when the id
// names no map.
std::string DSJson_Encode(int id);
// json_decode of a text: an object in braces as it is, an array in brackets
// as the member "default" of a new map, any other text (without a double
// quote) as the string member "default". -1 when none of these parses.
int DSJson_Decode(const char* text, size_t length);

// Moves over white space forwards (step 1) or backwards (step -1), looking at
// most count characters; returns where it stopped.
const char* DSJson_SkipSpace(const char* text, int step, size_t count);

// The builtins json_encode and json_decode (rows of the file family).
void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
