// ds_map_secure_save and ds_map_secure_load through the builtin table: the
// header and whole files against tables made with Python's hashlib, base64
// and json; round trips with nested structures; files of another machine,
// altered and truncated files refused without making a map; and failed saves
// logging one line.
#include "../files_handles/FileFixture.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "files/DSJson.h"
#include "files/Nixa_Functions.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures_Secure.h"
#include "platform/OSInfo.h"

namespace {

// Machine-bound saving is driven through the builtin table with this string standing in for the
// machine's identifier. The fixture installs a hook that hands it to the OS layer, which feeds the
// 80-character header that opens a saved file; the Base64 of the map's JSON follows. Changing the
// string between a save and a load therefore acts as moving the file to another machine. Expected
// files come from a text table, and loaded maps are compared as canonical JSON. Counts of live
// maps and lists show whether a load or a destroy left anything behind.
std::string g_SecureMachineId;
bool SecureMachineId(std::string& out)
{
    // The identifier is copied out even when empty, and the false result is what says there is
    // none. For that case OS_GetMachineGuid is expected to give "NOT SUPPORTED".
    out = g_SecureMachineId;
    return !g_SecureMachineId.empty();
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    // Testing i + 1 rather than size() - 1 keeps an empty string from wrapping the unsigned size.
    // An odd last digit is dropped, and a pair that starts with no hex digit makes stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A parsed JSON value in one canonical text: numbers as doubles, members in
// key order, so json-c's and Python's writings of the same values agree.
std::string Canon(json_object* o)
{
    char number[40];
    switch (json_object_get_type(o)) {
    case json_type_null:
        return "n";
    case json_type_boolean:
    case json_type_double:
    case json_type_int:
        // Seventeen significant digits tell any two different doubles apart. The integer 3 and the
        // double 3.0 both become "d3", and true becomes "d1", so a boolean equals the number 1
        // here.
        std::snprintf(number, sizeof number, "d%.17g", json_object_get_double(o));
        return number;
    case json_type_string:
        // The explicit length keeps zero bytes inside a string, where a plain C string would end
        // at the first one.
        return "s" + std::string(json_object_get_string(o), size_t(json_object_get_string_len(o)));
    case json_type_array: {
        std::string out = "[";
        for (size_t i = 0; i < json_object_array_length(o); ++i) out += Canon(json_object_array_get_idx(o, i)) + ",";
        return out + "]";
    }
    case json_type_object: {
        std::vector<std::pair<std::string, std::string>> members;
        json_object_object_foreach(o, key, value) members.emplace_back(key, Canon(value));
        std::sort(members.begin(), members.end());
        std::string out = "{";
        for (auto& [k, v] : members) out += k + ":" + v + ",";
        return out + "}";
    }
    }
    return "?";
}

std::string CanonText(const std::string& text)
{
    json_object* o = json_tokener_parse(text.c_str());
    // No result of Canon starts with "u", so a text that fails to parse cannot match one that
    // parsed. json_object_put accepts the null pointer of a failed parse.
    std::string out = o ? Canon(o) : "unparsed";
    json_object_put(o);
    return out;
}

struct Row {
    std::string kind, machineId;
    std::vector<std::string> fields;
};

std::vector<Row> Rows(const char* kind)
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/library_dssecure/secure_cases.txt");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        Row r;
        s >> r.kind >> r.machineId;
        // Extraction with >> skips blanks and can't yield an empty token, so the table writes "-"
        // for a machine without an identifier.
        if (r.machineId == "-") r.machineId.clear();
        for (std::string t; s >> t;) r.fields.push_back(t);
        if (r.kind == kind) rows.push_back(r);
    }
    // Callers loop over the result, so a missing data file or a misspelt kind would otherwise let
    // their tests pass without checking anything.
    EXPECT_FALSE(rows.empty()) << kind;
    return rows;
}

constexpr const char* kMachineA = "0123456789abcdef0123456789abcdef";
constexpr const char* kMachineB = "5f3c9a0e2b7d4e8f9a1b2c3d4e5f6071";

class DsSecureTest : public FileTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first and is torn down last. Freeing the structures before each
        // test gives LiveMaps and LiveLists a start of zero, and the hook must be in place before
        // anything derives a header.
        FileTest::SetUp();
        DS_FreeAll();
        g_OSInfoHooks.machineId = SecureMachineId;
        g_SecureMachineId = kMachineA;
    }
    void TearDown() override
    {
        DS_FreeAll();
        g_OSInfoHooks = OSInfoHooks{};
        g_SecureMachineId.clear();
        FileTest::TearDown();
    }

    static int LiveMaps()
    {
        int live = 0;
        // A destroyed map leaves a null slot below count, so the slots are inspected one by one
        // instead of trusting count.
        for (int i = 0; i < g_DsMaps.count; ++i) live += g_DsMaps.slots[i] != nullptr;
        return live;
    }
    static int LiveLists()
    {
        int live = 0;
        for (int i = 0; i < g_DsLists.count; ++i) live += g_DsLists.slots[i] != nullptr;
        return live;
    }
    double Load(const char* name) { return Real("ds_map_secure_load", {name}); }
    double SaveMap(double id, const char* name) { return Real("ds_map_secure_save", {id, name}); }

    // A map of a real, a string, a nested list (holding a nested map) and a
    // nested map, as scripts build one.
    double NestedMap()
    {
        const double m = Real("ds_map_create");
        Call("ds_map_add", {m, "score", 1250.5});
        Call("ds_map_add", {m, "name", "Fennick \xc3\xa9"});
        const double l = Real("ds_list_create");
        Call("ds_list_add", {l, 3.0, "pair"});
        const double inner = Real("ds_map_create");
        Call("ds_map_add", {inner, "x", -2.0});
        Call("ds_list_add", {l, inner});
        // Index 2 is the inner map's id, after 3.0 at 0 and "pair" at 1. Without the mark it would
        // be an ordinary number: the JSON would hold that number, and destroying the list would
        // leave the inner map alive.
        Call("ds_list_mark_as_map", {l, 2.0});
        Call("ds_map_add_list", {m, "cards", l});
        const double best = Real("ds_map_create");
        Call("ds_map_add", {best, "time", 61.25});
        Call("ds_map_add_map", {m, "best", best});
        return m;
    }
};

TEST_F(DsSecureTest, HeaderIsPythonsForTheMachineIdentifier)
{
    for (const Row& r : Rows("header")) {
        g_SecureMachineId = r.machineId;
        std::string guid;
        OS_GetMachineGuid(guid);
        // A row with an identifier lists the expected GUID first and the header last. For the row
        // without one only the header is read from the table, hence back() below rather than a
        // fixed index.
        const std::string expectGuid = r.machineId.empty() ? "NOT SUPPORTED" : r.fields[0];
        EXPECT_EQ(guid, expectGuid) << r.machineId;
        const std::string header = DS_SecureHeader();
        EXPECT_EQ(header, r.fields.back()) << r.machineId;
        EXPECT_TRUE(DS_SecureHeaderMatches(header.c_str(), header.size()));
        // One character short must fail, so a matching prefix is not enough.
        EXPECT_FALSE(DS_SecureHeaderMatches(header.c_str(), header.size() - 1));
    }
}

TEST_F(DsSecureTest, SaveWritesTheFileBytePython)
{
    for (const Row& r : Rows("save")) {
        g_SecureMachineId = r.machineId;
        const double m = Real("ds_map_create");
        // Field 0 is the expected file; keys and values follow in pairs from field 1. A row with
        // field 0 alone describes the empty map.
        for (size_t i = 1; i + 1 < r.fields.size(); i += 2)
            Call("ds_map_add", {m, r.fields[i].c_str(), r.fields[i + 1].c_str()});
        EXPECT_EQ(SaveMap(m, "secure.dat"), 0.0);
        EXPECT_EQ(Get(Save("secure.dat")), r.fields[0]) << r.machineId;
        if (r.fields.size() == 1) {
            // An id that names no map writes the empty map's file.
            std::remove(Save("secure.dat").c_str());
            EXPECT_EQ(SaveMap(m + 100, "secure.dat"), 0.0);
            EXPECT_EQ(SaveMap(-1, "other.dat"), 0.0);
            EXPECT_EQ(Get(Save("secure.dat")), r.fields[0]);
            EXPECT_EQ(Get(Save("other.dat")), r.fields[0]);
        }
        Call("ds_map_destroy", {m});
    }
    EXPECT_EQ(DebugLines(), "");
}

TEST_F(DsSecureTest, PythonFilesLoadOnTheirMachineOnly)
{
    for (const Row& r : Rows("file")) {
        // The JSON is stored in hex because its blanks would split the row into extra fields.
        const std::string json = Unhex(r.fields[1]);
        Put(Save("python.dat"), r.fields[0]);
        g_SecureMachineId = r.machineId;
        const double id = Load("python.dat");
        ASSERT_GE(id, 0) << json;
        EXPECT_EQ(CanonText(DSJson_Encode(int(id))), CanonText(json));
        Call("ds_map_destroy", {id});
        // Zero after destroying the root shows that nested maps and lists were owned by it and
        // went with it.
        EXPECT_EQ(LiveMaps(), 0) << json;
        EXPECT_EQ(LiveLists(), 0) << json;
        // Another identifier derives another header.
        g_SecureMachineId = r.machineId == kMachineA ? kMachineB : kMachineA;
        EXPECT_EQ(Load("python.dat"), -1.0) << json;
        EXPECT_EQ(LiveMaps(), 0);
    }
}

TEST_F(DsSecureTest, RoundTripKeepsNestedStructures)
{
    const double m = NestedMap();
    const std::string before = DSJson_Encode(int(m));
    // The test makes no folders beforehand, so the save has to cope with a path whose folders
    // don't exist yet.
    EXPECT_EQ(SaveMap(m, "deep/folder/game.sav"), 0.0);
    const double first = Load("deep/folder/game.sav");
    const double second = Load("deep/folder/game.sav");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_NE(first, m);
    EXPECT_EQ(CanonText(DSJson_Encode(int(first))), CanonText(before));
    EXPECT_EQ(CanonText(DSJson_Encode(int(second))), CanonText(before));
    // The nested values come back as structures of their own.
    const double cards = Real("ds_map_find_value", {first, "cards"});
    EXPECT_EQ(Real("ds_list_size", {cards}), 3.0);
    const double inner = Real("ds_list_find_value", {cards, 2.0});
    EXPECT_EQ(Real("ds_map_find_value", {inner, "x"}), -2.0);
    const double best = Real("ds_map_find_value", {second, "best"});
    EXPECT_EQ(Real("ds_map_find_value", {best, "time"}), 61.25);
    EXPECT_EQ(Text("ds_map_find_value", {first, "name"}), "Fennick \xc3\xa9");
    // Destroying a loaded map takes what it made with it.
    const int maps = LiveMaps();
    Call("ds_map_destroy", {first});
    // Three maps go: the root, the one inside "cards" and "best". The second loaded copy and the
    // original stay.
    EXPECT_EQ(LiveMaps(), maps - 3);
    // Saving an empty map gives an empty map back.
    const double empty = Real("ds_map_create");
    SaveMap(empty, "empty.sav");
    const double back = Load("empty.sav");
    ASSERT_GE(back, 0);
    EXPECT_EQ(Real("ds_map_size", {back}), 0.0);
    EXPECT_EQ(DebugLines(), "");
}

TEST_F(DsSecureTest, AlteredFilesAreRefusedAndMakeNothing)
{
    const double m = NestedMap();
    SaveMap(m, "game.sav");
    const std::string good = Get(Save("game.sav"));
    const std::string mapBefore = DSJson_Encode(int(m));
    const int maps = LiveMaps(), lists = LiveLists();
    struct Case {
        const char* what;
        std::string content;
    };
    std::vector<Case> cases;
    for (size_t at : {0, 7, 8, 39, 40, 79}) {
        std::string altered = good;
        // The replacement depends on the old digit so that the character is sure to change. The
        // positions cover both ends of the 80 characters and places on either side of inner
        // boundaries.
        altered[at] = altered[at] == '0' ? '1' : '0';
        cases.push_back({"header digit", altered});
    }
    std::string upper = good;
    std::transform(upper.begin(), upper.begin() + 80, upper.begin(), [](char c) { return char(std::toupper(c)); });
    // A header made of decimal digits alone has no upper-case form and would still load, so the
    // case is added only when the text really changed.
    if (upper != good) cases.push_back({"upper-case header", upper});
    // A cut at 79 leaves an incomplete header, 80 a whole header with no body, and 81 a single
    // Base64 character. Removing the last 8 characters takes two Base64 groups, which is 4 to 6
    // bytes from the end of the decoded text.
    for (size_t cut : {size_t(0), size_t(1), size_t(40), size_t(79), size_t(80), size_t(81), size_t(90),
                       good.size() / 2, good.size() - 8})
        cases.push_back({"truncated", good.substr(0, cut)});
    cases.push_back({"not Base64", good.substr(0, 80) + "!!!!" + good.substr(80)});
    cases.push_back({"JSON array", good.substr(0, 80) + "WzEsMl0A"});   // "[1,2]\0"
    cases.push_back({"JSON text cut by its zero byte", good.substr(0, 80) + "eyJhIgB9"});   // {"a"\0}
    cases.push_back({"header and a zero byte", good.substr(0, 80) + std::string(1, '\0') + good.substr(80)});
    for (const Case& c : cases) {
        Put(Save("bad.sav"), c.content);
        EXPECT_EQ(Load("bad.sav"), -1.0) << c.what << " " << c.content.size();
        EXPECT_EQ(LiveMaps(), maps) << c.what;
        EXPECT_EQ(LiveLists(), lists) << c.what;
    }
    EXPECT_EQ(Load("missing.sav"), -1.0);
    g_SecureMachineId = kMachineB;
    EXPECT_EQ(Load("game.sav"), -1.0);
    g_SecureMachineId.clear();   // a machine without an identifier
    EXPECT_EQ(Load("game.sav"), -1.0);
    EXPECT_EQ(LiveMaps(), maps);
    EXPECT_EQ(DSJson_Encode(int(m)), mapBefore);
    // Restoring the first identifier makes the same file load again, which shows the two refusals
    // above came from the identifier and not from the file.
    g_SecureMachineId = kMachineA;
    EXPECT_GE(Load("game.sav"), 0.0);
}

// The JSON text ends at the decoded length when the file's Base64 carries no
// zero byte after it (and its padding is left off).
TEST_F(DsSecureTest, TextWithoutItsZeroByteEndsAtTheDecodedLength)
{
    const std::string header = DS_SecureHeader();
    // Eleven characters carry 66 bits, enough for the 8 bytes of the JSON. The third body has
    // fifteen, so 11 bytes: the same 8 and three zeros.
    for (const char* body : {"eyJhIjogMX0", "eyJhIjogMX0=", "eyJhIjogMX0AAAA"}) {   // {"a": 1} [+ zeros]
        Put(Save("short.sav"), header + body);
        const double id = Load("short.sav");
        ASSERT_GE(id, 0) << body;
        EXPECT_EQ(Real("ds_map_find_value", {id, "a"}), 1.0);
        Call("ds_map_destroy", {id});
    }
}

TEST_F(DsSecureTest, FailedSaveLogsOneLineWithoutTheContent)
{
    const double m = Real("ds_map_create");
    Call("ds_map_add", {m, "password", "hunter2"});
    // The target is a folder: the write cannot replace it.
    std::filesystem::create_directories(Save("taken.sav"));
    // A failed save returns 0 just like a successful one, so the log line is the only sign a
    // script's author gets.
    EXPECT_EQ(SaveMap(m, "taken.sav"), 0.0);
    std::string lines = DebugLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("ds_map_secure_save"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("hunter2"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(Save("taken.sav")));
    // A name outside the save area: the resolution's own line, nothing more.
    EXPECT_EQ(SaveMap(m, "/proc/secure.sav"), 0.0);
    // One line is expected again, not two, so this relies on DebugLines giving only what was
    // logged since the previous call.
    lines = DebugLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_EQ(lines.find("hunter2"), std::string::npos);
    EXPECT_EQ(Reports(), "");
}

} // namespace
