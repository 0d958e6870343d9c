// json_encode and json_decode as scripts call them, and the converters the
// secure map files use: generated tables checked against Python's json, the
// wrappings of json_decode, nesting marks, structures that hold themselves,
// and the buckets of decoded maps.
#include "../files_handles/FileFixture.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "files/DSJson.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"

namespace {

// Two lowercase digits for each byte, so that quotes, commas, braces and NULs inside a string
// cannot be mistaken for the punctuation of the canonical form: "ab" becomes 6162.
std::string Hex(const char* bytes, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed: without the cast a byte from 0x80 up would be negative and
        // index in front of the table.
        out += kDigits[uint8_t(bytes[i]) >> 4];
        out += kDigits[uint8_t(bytes[i]) & 15];
    }
    return out;
}

// The reverse of Hex. "-" stands for the empty string, because a token split off at white space
// can never be empty itself.
std::string Unhex(const std::string& hex)
{
    std::string out;
    if (hex == "-") return out;
    // Takes whole pairs only, so an odd last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
// values: 1 gives d1 and 0.1 gives d0.10000000000000001. The leading d keeps numbers apart from
// strings, which start with s.
std::string Number(double d)
{
    char text[40];
    std::snprintf(text, sizeof text, "d%.17g", d);
    return text;
}

// Takes raw names and values that are already canonical. Sorting removes the order of map buckets
// and of JSON members, so two objects compare equal whatever order they were walked in: b=d2, a=d1
// gives {61:d1,62:d2}.
std::string Joined(std::vector<std::pair<std::string, std::string>> members)
{
    std::sort(members.begin(), members.end());
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += ",";
        out += Hex(members[i].first.data(), members[i].first.size()) + ":" + members[i].second;
    }
    return out + "}";
}

// The canonical form of a parsed JSON value (the data file's form).
std::string Canon(json_object* o)
{
    // json-c has no object for a JSON null: it is a null pointer, and its type is reported as
    // json_type_null, so a null pointer is valid input here.
    switch (json_object_get_type(o)) {
    case json_type_null:
        return "n";
    // A boolean takes the form of a number, since json_decode stores true as the real 1; true and
    // 1 are both d1.
    case json_type_boolean:
        return Number(json_object_get_boolean(o) ? 1 : 0);
    // Integers are read as doubles as well, so 5 and 5.0 have the same form, d5.
    case json_type_double:
    case json_type_int:
        return Number(json_object_get_double(o));
    case json_type_string:
        // The length is passed along, so a NUL inside the string does not end it.
        return "s" + Hex(json_object_get_string(o), size_t(json_object_get_string_len(o)));
    case json_type_array: {
        std::string out = "[";
        for (size_t i = 0; i < json_object_array_length(o); ++i) {
            if (i) out += ",";
            out += Canon(json_object_array_get_idx(o, i));
        }
        return out + "]";
    }
    case json_type_object: {
        std::vector<std::pair<std::string, std::string>> members;
        // The macro gives the name as a C string, so a name counts only up to its first NUL.
        json_object_object_foreach(o, key, value) members.emplace_back(key, Canon(value));
        return Joined(std::move(members));
    }
    }
    return "?";
}

// Declared ahead because CanonValue and these two call each other. None of them checks for cycles:
// a structure that holds itself would recurse without end, so pass only trees.
std::string CanonMap(int id);
std::string CanonList(int id);

// The canonical form of a structure's value, following the nesting marks.
std::string CanonValue(const RValue& v)
{
    if (v.Kind() == VALUE_REAL && (v.kind & kDsMarkMap)) return CanonMap(int(v.val));
    if (v.Kind() == VALUE_REAL && (v.kind & kDsMarkList)) return CanonList(int(v.val));
    // Compares the whole kind, not Kind(): a real that carries some other mark is not a plain
    // number and falls through to "?kind", where it shows up in a failed comparison.
    if (v.kind == VALUE_REAL) return Number(v.val);
    if (v.Kind() == VALUE_STRING) return "s" + Hex(RValue_GetString(v), RValue_GetStringLength(v));
    return "?kind" + std::to_string(v.kind);
}

// An id that names no map gives "?map", which matches no expected form and so fails the test with
// a readable text. Keys are read as strings, by length.
std::string CanonMap(int id)
{
    CDS_Map* map = DS_GetMap(id);
    if (!map) return "?map";
    std::vector<std::pair<std::string, std::string>> members;
    map->ForEach([&](const DsMapEntry& e) {
        members.emplace_back(std::string(RValue_GetString(e.key), RValue_GetStringLength(e.key)), CanonValue(e.value));
    });
    return Joined(std::move(members));
}

// Unlike map members, items keep their order: it is part of the list's value.
std::string CanonList(int id)
{
    CDS_List* list = DS_GetList(id);
    if (!list) return "?list";
    std::string out = "[";
    for (int i = 0; i < list->Size(); ++i) {
        if (i) out += ",";
        out += CanonValue(*list->GetItem(i));
    }
    return out + "]";
}

// A nested structure is a real that holds its id, with a mark bit added to the kind. Without the
// mark the same value is just a number, as the "plain" entry in EncodeKindsAndKeys shows.
RValue Marked(int id, uint32_t mark)
{
    RValue v = RValue_MakeReal(id);
    v.kind |= mark;
    return v;
}

// Builds a value from the data file's tree tokens (see make_json_cases.py).
RValue Build(std::istringstream& in)
{
    // Tokens come in prefix order, a letter and then its argument, with the children after the
    // count. "M 1 S 61 R 5" reads a map of one pair, then the key "a", then the value 5.
    std::string token, arg;
    in >> token;
    RValue v = RValue_MakeUndefined();
    // U has no argument. Reading one would swallow the first token of the next value.
    if (token == "U") return v;
    in >> arg;
    if (token == "R") return RValue_MakeReal(std::stod(arg));
    if (token == "S") {
        const std::string bytes = Unhex(arg);
        RValue_SetStringLength(v, bytes.data(), bytes.size());
        return v;
    }
    const int n = std::stoi(arg);
    if (token == "M") {
        const int id = DS_CreateMap();
        for (int i = 0; i < n; ++i) {
            RValue key = Build(in);
            RValue value = Build(in);
            EXPECT_TRUE(DS_GetMap(id)->Add(key, value));
            // Add leaves the caller's own key and value to the caller, so both are released here
            // on each round.
            RValue_Release(key);
            RValue_Release(value);
        }
        return Marked(id, kDsMarkMap);
    }
    // Every token not handled above is taken as a list.
    const int id = DS_CreateList();
    for (int i = 0; i < n; ++i) {
        RValue value = Build(in);
        DS_GetList(id)->Add(value);
        RValue_Release(value);
    }
    return Marked(id, kDsMarkList);
}

// For "encode" the input holds tree tokens, for "decode" the JSON text in hex. The expectation is
// a canonical form, or "-1" for a text that json_decode must refuse.
struct TableCase {
    std::string kind, input, expect;
};

// A file that cannot be opened gives an empty table and no error; the tests notice it by counting
// the cases they ran.
std::vector<TableCase> LoadTable()
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/files/json_cases.txt");
    std::vector<TableCase> cases;
    std::string line;
    while (std::getline(f, line)) {
        // Split at the first and the last tab. A line with no tab, or with only one (both searches
        // find the same place), is skipped as not being a case.
        const size_t a = line.find('\t'), b = line.rfind('\t');
        if (a == std::string::npos || a == b) continue;
        // In "x<tab>yy<tab>z" a is 1 and b is 4, so the middle part starts at 2 and is 4 - 1 - 1 =
        // 2 characters long.
        cases.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return cases;
}

class JsonTest : public FileTest {
protected:
    // A fresh map holding the given pairs (keys and values taken over).
    int MapWith(std::initializer_list<std::pair<RValue, RValue>> pairs)
    {
        const int id = DS_CreateMap();
        for (auto [k, v] : pairs) {
            DS_GetMap(id)->Add(k, v);
            // Released whether or not Add took the pair, so callers must not release what they
            // passed in.
            RValue_Release(k);
            RValue_Release(v);
        }
        return id;
    }
    // Stops at the first NUL; strings that contain one are built with RValue_SetStringLength. The
    // caller releases the result, or hands it to MapWith.
    static RValue Str(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(v, text);
        return v;
    }
    // The value json_decode's map holds under key, canonical.
    static std::string Member(int id, const char* key)
    {
        RValue k = Str(key);
        DsMapEntry* e = DS_GetMap(id) ? DS_GetMap(id)->Find(k) : nullptr;
        // The key served only for the search. The entry found belongs to the map, so it can still
        // be read afterwards.
        RValue_Release(k);
        return e ? CanonValue(e->value) : "missing";
    }
    // Counts the slots in use in the global table. The tests that expect zero therefore need a
    // table with no live structures when they start.
    static int LiveLists()
    {
        int live = 0;
        for (int i = 0; i < g_DsLists.count; ++i) live += g_DsLists.slots[i] != nullptr;
        return live;
    }
    static int LiveMaps()
    {
        int live = 0;
        for (int i = 0; i < g_DsMaps.count; ++i) live += g_DsMaps.slots[i] != nullptr;
        return live;
    }
    static std::string S(const char* text) { return "s" + Hex(text, std::strlen(text)); }
    // json_encode writes its text without a json-c tree: it must be the text
    // json-c writes for the tree of the same map.
    static void ExpectSameAsJsonC(int id, const std::string& text)
    {
        json_object* tree = DSJson_MapToObject(DS_GetMap(id));
        // The text returned by json-c belongs to the tree, so it has to be compared before
        // json_object_put frees it.
        EXPECT_EQ(text, json_object_to_json_string(tree));
        json_object_put(tree);
    }
};

TEST_F(JsonTest, EncodeTableParsesToTheExpectedObjects)
{
    int count = 0;
    for (const TableCase& c : LoadTable()) {
        if (c.kind != "encode") continue;
        ++count;
        std::istringstream in(c.input);
        RValue top = Build(in);
        // json_encode takes the id of a map, so a case whose top value is anything else cannot be
        // run.
        ASSERT_TRUE(top.kind & kDsMarkMap) << c.input;
        const std::string text = Text("json_encode", {top.val});
        ExpectSameAsJsonC(int(top.val), text);
        // A tokener of its own, rather than json_tokener_parse, gives access to the parse end: it
        // must equal the text's length, so nothing may follow the object.
        json_tokener* tok = json_tokener_new();
        json_object* parsed = json_tokener_parse_ex(tok, text.c_str(), int(text.size()));
        EXPECT_EQ(json_tokener_get_error(tok), json_tokener_success) << text;
        EXPECT_EQ(json_tokener_get_parse_end(tok), text.size()) << text;
        EXPECT_EQ(Canon(parsed), c.expect) << c.input << "\n" << text;
        json_object_put(parsed);
        json_tokener_free(tok);
        DS_MapDestroy(int(top.val));
    }
    // Without this, a missing data file would let the test pass with no case run.
    EXPECT_GT(count, 20);
    EXPECT_EQ(LiveLists(), 0);   // destroying the tops took their nested structures
    EXPECT_EQ(LiveMaps(), 0);
}

TEST_F(JsonTest, DecodeTableGivesTheExpectedStructures)
{
    int count = 0;
    for (const TableCase& c : LoadTable()) {
        if (c.kind != "decode") continue;
        ++count;
        // Hex lets a JSON text with tabs and line breaks fit into one field of the table.
        const std::string text = Unhex(c.input);
        const double id = Real("json_decode", {text});
        // No clash with a real result is possible, since the form of a map starts with "{".
        if (c.expect == "-1") {
            EXPECT_EQ(id, -1) << text;
            continue;
        }
        ASSERT_GE(id, 0) << text;
        EXPECT_EQ(CanonMap(int(id)), c.expect) << text;
        DS_MapDestroy(int(id));
    }
    EXPECT_GT(count, 20);
    EXPECT_EQ(LiveLists(), 0);
    EXPECT_EQ(LiveMaps(), 0);
}

TEST_F(JsonTest, DecodeMarksNestedStructures)
{
    const int id = int(Real("json_decode", {R"({"a":1,"b":[1,null,"x"],"c":{"d":true},"e":null})"}));
    ASSERT_GE(id, 0);
    CDS_Map* map = DS_GetMap(id);
    EXPECT_EQ(map->Size(), 3);   // no key e
    RValue b = Str("b"), c = Str("c");
    const RValue& list = map->Find(b)->value;
    const RValue& nested = map->Find(c)->value;
    // The whole kind is compared: a real with the list mark and no other bit. This works because
    // VALUE_REAL itself sets no bits.
    EXPECT_EQ(list.kind, kDsMarkList);
    EXPECT_EQ(nested.kind, kDsMarkMap);
    // Inside a list a null keeps its place as the real 0, while the null member e made no entry at
    // all.
    EXPECT_EQ(CanonList(int(list.val)), "[d1," + Number(0) + "," + S("x") + "]");
    // 64 is the hex of the name d, and true was stored as 1.
    EXPECT_EQ(CanonMap(int(nested.val)), "{64:d1}");
    RValue_Release(b);
    RValue_Release(c);
    EXPECT_EQ(Reports(), "");
}

TEST_F(JsonTest, DecodeWrappings)
{
    struct Case {
        const char* text;
        const char* member;   // what "default" holds, canonical; null: the result is -1
    };
    // Case keeps bare pointers, so these strings must be named variables that outlive the table; a
    // temporary's c_str() would dangle.
    const std::string hello = S("hello"), bad = S("{bad}"), spaces = S("  "), empty = S(""), trail = S("[1,2");
    const std::string list = "[d1,d2]";
    // A text that parses as a list gives the list itself, and white space around it is dropped.
    // Other accepted texts are kept whole as a string, so two spaces stay two spaces and the
    // unclosed "[1,2" keeps its bracket.
    const Case cases[] = {
        {"hello", hello.c_str()},
        {"{bad}", bad.c_str()},
        {"[1,2]", list.c_str()},
        {" \n[1,2]\t", list.c_str()},
        {"[1,2", trail.c_str()},
        {"", empty.c_str()},
        {"  ", spaces.c_str()},
        // Braces that are not JSON and hold a double quote: neither form parses.
        {R"({bad "x"})", nullptr},
        // Nothing in the text may add members of its own.
        {R"(a", "b": "c)", nullptr},
        {R"([1], "x": [2])", nullptr},
        {"[1],[2]", nullptr},
        {"[bad]", nullptr},
        {R"({"a":1} {"b":2})", nullptr},
    };
    for (const Case& c : cases) {
        // Counted anew for each case, since the maps of accepted texts are not destroyed here. A
        // refused text must leave the number as it was.
        const int maps = LiveMaps();
        const double id = Real("json_decode", {c.text});
        if (!c.member) {
            EXPECT_EQ(id, -1) << c.text;
            EXPECT_EQ(LiveMaps(), maps) << c.text;
            continue;
        }
        ASSERT_GE(id, 0) << c.text;
        EXPECT_EQ(DS_GetMap(int(id))->Size(), 1) << c.text;
        EXPECT_EQ(Member(int(id), "default"), c.member) << c.text;
    }
    // A number is read as text of two decimals.
    const double pi = Real("json_decode", {3.14159});
    EXPECT_EQ(Member(int(pi), "default"), S("3.14"));
    const double big = Real("json_decode", {-1e300});
    ASSERT_GE(big, 0);
    // The number is about 300 digits long, so only its start is compared: "-1" is s2d31 in
    // canonical form, which is five characters.
    EXPECT_EQ(Member(int(big), "default").substr(0, 5), S("-1").substr(0, 5));
    EXPECT_EQ(Reports(), "");
}

TEST_F(JsonTest, DecodedMapsGetBucketsForTheirMembers)
{
    // object(2) gives {"k0":0,"k1":1}, so no name occurs twice and the map's size must equal the
    // number of members.
    auto object = [](int members) {
        std::string text = "{";
        for (int i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        return text + "}";
    };
    // The expected counts are powers of two that hold the members, from 16 up to 4096: 16 members
    // still fit 16 buckets, 17 need 32, and 5000 stay at the upper bound.
    const std::pair<int, int> cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 128}, {5000, 4096}};
    for (auto [members, buckets] : cases) {
        const double id = Real("json_decode", {object(members)});
        ASSERT_GE(id, 0);
        EXPECT_EQ(DS_GetMap(int(id))->Size(), members);
        EXPECT_EQ(DS_GetMap(int(id))->Buckets(), buckets) << members;
    }
}

TEST_F(JsonTest, EncodeKindsAndKeys)
{
    RValue array = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1), two = RValue_MakeReal(2), word = Str("w");
    RValue_WriteIndexed(array, one, 0);
    RValue_WriteIndexed(array, two, 1);
    // Row 1, column 0. The rows are written one after the other into a single JSON array, so the
    // result is [1,2,"w"] with no inner arrays.
    RValue_WriteIndexed(array, word, 1 * kArrayRowStride + 0);
    RValue_Release(word);
    const int list = DS_CreateList();
    RValue seven = RValue_MakeReal(7);
    DS_GetList(list)->Add(seven);
    RValue kinds = RValue_MakeReal(1);
    kinds.kind = 0x01000000;   // a mark this module does not know: not a plain real

    const int id = MapWith({
        {RValue_MakeReal(2.7), RValue_MakeReal(5)},
        {Str("i32"), RValue_MakeInt32(3)},
        {Str("bool"), RValue_MakeBool(true)},
        {Str("undef"), RValue_MakeUndefined()},
        {Str("plain"), RValue_MakeReal(list)},   // a list id without the mark
        {Str("list"), Marked(list, kDsMarkList)},
        {Str("array"), array},
        {Str("nomap"), Marked(999, kDsMarkMap)},
        {Str("negative"), Marked(-1, kDsMarkList)},
        {Str("odd"), kinds},
        {RValue_MakeInt64(9), Str("left out")},
        {Str("ptr"), RValue_MakePtr(reinterpret_cast<void*>(uintptr_t(0x1234)))},
    });
    const std::string text = Text("json_encode", {id});
    ExpectSameAsJsonC(id, text);
    json_object* parsed = json_tokener_parse(text.c_str());
    ASSERT_NE(parsed, nullptr) << text;
    // Twelve entries go in and eleven names come out: the int64 key is left out. The real key 2.7
    // is cut to "2", undefined becomes an empty object, a pointer becomes text, and a mark whose
    // id names nothing becomes null, like the kinds that have no JSON form here.
    EXPECT_EQ(Canon(parsed), Joined({
                                 {"2", Number(5)},
                                 {"i32", "n"},
                                 {"bool", "n"},
                                 {"undef", "{}"},
                                 {"plain", Number(list)},
                                 {"list", "[" + Number(7) + "]"},
                                 {"array", "[" + Number(1) + "," + Number(2) + "," + S("w") + "]"},
                                 {"nomap", "n"},
                                 {"negative", "n"},
                                 {"odd", "n"},
                                 {"ptr", S("0x1234")},
                             }))
        << text;
    json_object_put(parsed);
    // No map: the empty string.
    EXPECT_EQ(Text("json_encode", {999}), "");
    // -1 is also what json_decode returns for a refused text, so passing that result straight on
    // gives an empty string.
    EXPECT_EQ(Text("json_encode", {-1}), "");
    EXPECT_EQ(Reports(), "");
}

TEST_F(JsonTest, StructuresHoldingThemselvesEncodeWithoutCrashing)
{
    // A map that holds itself, twice over through a list.
    const int map = DS_CreateMap();
    const int list = DS_CreateList();
    RValue key = Str("self"), key2 = Str("list"), key3 = Str("again");
    DS_GetMap(map)->Add(key, Marked(map, kDsMarkMap));
    DS_GetMap(map)->Add(key2, Marked(list, kDsMarkList));
    DS_GetList(list)->Add(Marked(map, kDsMarkMap));
    DS_GetList(list)->Add(Marked(list, kDsMarkList));
    // The same list twice beside each other is no cycle: both are written.
    const int shared = DS_CreateList();
    DS_GetList(shared)->Add(RValue_MakeReal(4));
    const int holder = MapWith({{Str("a"), Marked(shared, kDsMarkList)}, {Str("b"), Marked(shared, kDsMarkList)}});
    DS_GetMap(map)->Add(key3, Marked(holder, kDsMarkMap));

    const std::string text = Text("json_encode", {map});
    ExpectSameAsJsonC(map, text);
    json_object* parsed = json_tokener_parse(text.c_str());
    ASSERT_NE(parsed, nullptr) << text;
    const std::string four = "[" + Number(4) + "]";
    // A reference to a structure that is still being written becomes null. While the list is
    // written both it and the map are open, hence [n,n]; the shared list is finished before its
    // second use, so it is written in full twice.
    EXPECT_EQ(Canon(parsed), Joined({{"self", "n"}, {"list", "[n,n]"}, {"again", Joined({{"a", four}, {"b", four}})}}));
    json_object_put(parsed);
    RValue_Release(key);
    RValue_Release(key2);
    RValue_Release(key3);
}

TEST_F(JsonTest, DeepNestingStopsAtTheLimit)
{
    // A chain of lists far deeper than the limit: written down to the limit,
    // then null.
    const int top = DS_CreateMap();
    int inner = DS_CreateList();
    // Kept because inner moves down the chain, while the top map must hold its first list.
    const int first = inner;
    for (int i = 0; i < kDSJsonMaxDepth + 100; ++i) {
        const int next = DS_CreateList();
        DS_GetList(inner)->Add(Marked(next, kDsMarkList));
        inner = next;
    }
    RValue key = Str("deep");
    DS_GetMap(top)->Add(key, Marked(first, kDsMarkList));
    RValue_Release(key);
    const std::string text = Text("json_encode", {top});
    ExpectSameAsJsonC(top, text);
    // The top map uses up one level. Of the kDSJsonMaxDepth + 101 lists in the chain,
    // kDSJsonMaxDepth - 1 are opened, and the next one is written as null.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), kDSJsonMaxDepth - 1);
    EXPECT_NE(text.find("null"), std::string::npos);
}

TEST_F(JsonTest, TwoHundredNestedMapsEncodeAndFree)
{
    // A game's deep tree of maps: written whole, and freed whole by one destroy.
    constexpr int kLevels = 200;
    const int top = DS_CreateMap();
    // The braces matter: they make a vector with the one element top, where parentheses would make
    // top elements of zero.
    std::vector<int> ids{top};
    int inner = top;
    // Starts at 1 because top is the first level, which makes 200 maps in all. None of the names
    // or values holds a brace, so counting "{" below counts maps.
    for (int i = 1; i < kLevels; ++i) {
        const int next = DS_CreateMap();
        ids.push_back(next);
        RValue key = Str("in");
        DS_GetMap(inner)->Add(key, Marked(next, kDsMarkMap));
        RValue_Release(key);
        inner = next;
    }
    RValue key = Str("leaf");
    DS_GetMap(inner)->Add(key, RValue_MakeReal(7));
    RValue_Release(key);
    const std::string text = Text("json_encode", {top});
    ExpectSameAsJsonC(top, text);
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), kLevels);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find("\"leaf\""), std::string::npos);
    DS_MapDestroy(top);
    // Each id is looked up by itself, so a failure names the level that was left behind.
    for (int id : ids) EXPECT_EQ(DS_GetMap(id), nullptr) << id;
}

TEST_F(JsonTest, EncodedTextIsJsonCsText)
{
    // Every byte in a string value, NULs among them.
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += char(c);
    RValue all = RValue_MakeUndefined();
    RValue_SetStringLength(all, bytes.data(), bytes.size());
    // Numbers json-c writes in its own ways.
    const int numbers = DS_CreateList();
    // Among them are negative zero, the values that are not finite, the smallest and the largest
    // double, and the whole numbers around 2^53 = 9007199254740992. Above that, odd numbers have
    // no double of their own: -9007199254740993.0 is stored as -9007199254740992.
    for (double d : {0.0, -0.0, 1.0, 5.0, 1e15, 1e16, 1e17, 1e22, 1e300, 0.1, 1e-7, 5e-324, -2.5, 3e-5,
                     double(NAN), double(INFINITY), -double(INFINITY), 9007199254740991.0, 9007199254740992.0,
                     -9007199254740993.0, 123456789012345678.0, 1.0 / 3, -1e-300, 0.5, 2e-308, 1.7976931348623157e308,
                     -123.0, 4503599627370495.5, 1e21, 1e-5, 12345.678})
        DS_GetList(numbers)->Add(RValue_MakeReal(d));
    // Two different keys for the map, but json-c takes names as C strings, so both end at the NUL
    // and become the name "k".
    RValue nulKey = RValue_MakeUndefined(), nulKey2 = RValue_MakeUndefined();
    RValue_SetStringLength(nulKey, "k\0a", 3);
    RValue_SetStringLength(nulKey2, "k\0b", 3);
    // Used twice: nested in the big map and, further down, encoded by itself. It must therefore
    // stay alive until the end of the test.
    const int empty = DS_CreateMap();
    const int id = MapWith({
        {Str("all"), all},
        {Str("numbers"), Marked(numbers, kDsMarkList)},
        {Str("empty"), Marked(empty, kDsMarkMap)},
        {Str("nolist"), Marked(DS_CreateList(), kDsMarkList)},
        // Names that collide: the later entry's value in the first one's place.
        {RValue_MakeReal(2.2), Str("first two")},
        {RValue_MakeReal(2.7), Str("second two")},
        {RValue_MakeReal(5), Str("real five")},
        {Str("5"), Str("string five")},
        {nulKey, RValue_MakeReal(1)},
        {nulKey2, RValue_MakeReal(2)},
        {Str("sl/ash \"quote\" back\\slash \xC3\xA9"), RValue_MakeUndefined()},
    });
    ExpectSameAsJsonC(id, Text("json_encode", {id}));
    // Duplicate names once more, in a map that is otherwise empty.
    const int dup = MapWith({{RValue_MakeReal(-1.5), RValue_MakeReal(1)}, {RValue_MakeReal(-1.9), RValue_MakeReal(2)}});
    ExpectSameAsJsonC(dup, Text("json_encode", {dup}));
    const std::string one = Text("json_encode", {dup});   // which value depends on the bucket order
    // Real keys are cut toward zero, so -1.5 and -1.9 both become "-1", not "-2". A whole real is
    // written with ".0".
    EXPECT_TRUE(one == "{ \"-1\": 1.0 }" || one == "{ \"-1\": 2.0 }") << one;
    ExpectSameAsJsonC(empty, Text("json_encode", {empty}));
    EXPECT_EQ(Text("json_encode", {empty}), "{ }");
}

TEST_F(JsonTest, SecureMapConverters)
{
    // Decoding into an existing map keeps its keys; a structure made for a
    // dropped value does not stay behind.
    const int id = MapWith({{Str("a"), RValue_MakeReal(5)}});
    const int lists = LiveLists();
    // -1 does not mean that the text was refused here: b is added to the map all the same. The key
    // a was already there, so its value 5 stays and the list [1,2] made for it is destroyed again.
    EXPECT_EQ(DSJson_DecodeToMap(R"({"a":[1,2],"b":{"c":2}})", id), -1);
    EXPECT_EQ(CanonMap(id), Joined({{"a", Number(5)}, {"b", Joined({{"c", Number(2)}})}}));
    EXPECT_EQ(LiveLists(), lists);

    // A new map; refused texts; an id that names no map.
    const int made = DSJson_DecodeToMap(" {\"x\":[true]} ", -1);
    ASSERT_GE(made, 0);
    EXPECT_EQ(CanonMap(made), Joined({{"x", "[" + Number(1) + "]"}}));
    // Unlike json_decode, nothing is wrapped under "default": the text must be one complete
    // object, with no more than white space around it.
    EXPECT_EQ(DSJson_DecodeToMap("[1]", -1), -1);
    EXPECT_EQ(DSJson_DecodeToMap("{\"a\":", -1), -1);
    EXPECT_EQ(DSJson_DecodeToMap("{} x", -1), -1);
    EXPECT_EQ(DSJson_DecodeToMap("{}", 999), -1);

    // Encoding into a text holder; a missing map leaves it alone.
    std::string holder = "old";
    DSJson_EncodeMap(999, holder);
    EXPECT_EQ(holder, "old");
    // The old content must be replaced, not added to: "old" in front of the object would keep the
    // text from parsing.
    DSJson_EncodeMap(made, holder);
    json_object* parsed = json_tokener_parse(holder.c_str());
    // The text parsed back and the map it came from must give the same form, {78:[d1]}.
    EXPECT_EQ(Canon(parsed), CanonMap(made));
    json_object_put(parsed);
}

TEST_F(JsonTest, ScalarConversions)
{
    struct Case {
        const char* json;
        uint32_t kind;
        double real;
        const char* text;
    };
    // An array gives undefined just as null does, because this converter handles single values
    // only. 18446744073709551615 is 2^64 - 1, beyond the signed 64-bit range, and must come out as
    // a large positive number.
    const Case cases[] = {
        {"null", VALUE_UNDEFINED, 0, nullptr},   {"true", VALUE_REAL, 1, nullptr},
        {"false", VALUE_REAL, 0, nullptr},       {"-17", VALUE_REAL, -17, nullptr},
        {"2.5e3", VALUE_REAL, 2500, nullptr},    {"18446744073709551615", VALUE_REAL, 18446744073709551615.0, nullptr},
        {"\"a\\u0000b\"", VALUE_STRING, 0, "a"}, {"\"\\u00e9\"", VALUE_STRING, 0, "\xC3\xA9"},
        {"[1]", VALUE_UNDEFINED, 0, nullptr},
    };
    for (const Case& c : cases) {
        // For "null" json-c returns a null pointer, so the converter is called with one here.
        json_object* o = json_tokener_parse(c.json);
        RValue v;
        DSJson_ObjectToValue(o, v);
        EXPECT_EQ(v.kind, c.kind) << c.json;
        if (c.kind == VALUE_REAL) EXPECT_EQ(v.val, c.real) << c.json;
        // This comparison stops at the first NUL, which is why "a" is expected for the string a,
        // NUL, b; its full length is checked after the loop.
        if (c.text) EXPECT_STREQ(RValue_GetString(v), c.text) << c.json;
        RValue_Release(v);
        json_object_put(o);
    }
    // A string keeps every byte, a NUL among them.
    json_object* o = json_tokener_parse("\"a\\u0000b\"");
    RValue v;
    DSJson_ObjectToValue(o, v);
    EXPECT_EQ(RValue_GetStringLength(v), 3u);
    RValue_Release(v);
    json_object_put(o);
}

TEST_F(JsonTest, WithoutAStoreNothingIsMade)
{
    const int id = DS_CreateMap();
    // The store is global, so it has to be put back before the test ends. Only EXPECT checks may
    // stand in between: a failed ASSERT would return early and leave the later tests with an empty
    // store.
    const DSJsonStore saved = g_DSJsonStore;
    g_DSJsonStore = DSJsonStore();
    // The second argument is the length of the text: {"a":[1]} has nine characters.
    EXPECT_EQ(DSJson_Decode("{\"a\":[1]}", 9), -1);
    EXPECT_EQ(DSJson_Encode(id), "");
    EXPECT_EQ(DSJson_DecodeToMap("{}", -1), -1);
    g_DSJsonStore = saved;
    EXPECT_EQ(LiveLists(), 0);
    // The one live map is the one made at the top of the test.
    EXPECT_EQ(LiveMaps(), 1);
    // The same map encodes once the store is back, so the empty string above came from the missing
    // store and not from the map.
    EXPECT_EQ(DSJson_Encode(id), "{ }");
}

TEST_F(JsonTest, SkipSpace)
{
    // The x is at index 4, with four white space characters before it and three after it, the last
    // of them at index 7.
    const char* text = " \t\n x \r\n";
    EXPECT_EQ(DSJson_SkipSpace(text, 1, 8), text + 4);
    EXPECT_EQ(DSJson_SkipSpace(text, 1, 2), text + 2);   // at most count characters
    // With step -1 the start is the last character and the walk goes backwards. The result points
    // at the x itself, not at the place behind it.
    EXPECT_EQ(DSJson_SkipSpace(text + 7, -1, 8), text + 4);
    EXPECT_EQ(DSJson_SkipSpace(text + 7, -1, 1), text + 6);
    // A count of zero reads nothing and returns the start, although a space stands there.
    EXPECT_EQ(DSJson_SkipSpace(text, 1, 0), text);
}

} // namespace
