// The resource builtins' registration: the 96 names, argument counts and flag
// bytes in their fixed order (tests/data/sprites_resources/registration.txt,
// made by the script beside it), and the name pairs that share a handler.
#include "ResourceFixture.h"

#include <fstream>
#include <sstream>

namespace {

using namespace restest;

// Checks the registered builtin table against rows read from a text file. The id of the first
// row's name is looked up, and row i is then read back at that id plus i, so a builtin that is
// missing, added or moved inside the block shows up as a mismatch from that row on. HandlerOf goes
// from a name to its handler by the same two calls, and the second test uses it to compare handler
// addresses within each pair.
struct Row {
    std::string name;
    int count;
    int flag;
};

std::vector<Row> ReadRows()
{
    std::vector<Row> out;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/sprites_resources/registration.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        Row r;
        // A line that lacks a name and two integers is skipped, blank lines included. If the file
        // can't be opened the list stays empty, and the test's size assertion stops it before
        // expected[0] is read.
        if (s >> r.name >> r.count >> r.flag) out.push_back(r);
    }
    return out;
}

BuiltinHandler HandlerOf(const char* name)
{
    int id = -1;
    // An unregistered name has no id to query, so the answer is null.
    if (!Code_Function_Find(name, &id)) return nullptr;
    BuiltinHandler h = nullptr;
    Code_Function_GetInfo(id, nullptr, &h, nullptr, nullptr);
    return h;
}

class ResourceRegistration : public ResourceTest {};

TEST_F(ResourceRegistration, NamesCountsAndFlagsReadBackInTheirOrder)
{
    const std::vector<Row> expected = ReadRows();
    ASSERT_EQ(expected.size(), 96u);
    int first = -1;
    ASSERT_TRUE(Code_Function_Find(expected[0].name.c_str(), &first));
    for (size_t i = 0; i < expected.size(); ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int count = -2, flag = -1;
        Code_Function_GetInfo(first + int(i), &name, &handler, &count, &flag);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_EQ(std::string(name), expected[i].name) << i;
        EXPECT_EQ(count, expected[i].count) << expected[i].name;
        EXPECT_EQ(flag, expected[i].flag) << expected[i].name;
        EXPECT_NE(handler, nullptr) << expected[i].name;
    }
}

TEST_F(ResourceRegistration, PairsShareAHandler)
{
    const char* pairs[][2] = {{"script_name", "script_get_name"},
                              {"path_name", "path_get_name"},
                              {"timeline_name", "timeline_get_name"},
                              {"object_name", "object_get_name"},
                              {"room_name", "room_get_name"},
                              {"room_set_background_color", "room_set_background_colour"}};
    for (auto& p : pairs) EXPECT_EQ(HandlerOf(p[0]), HandlerOf(p[1])) << p[0];
    EXPECT_EQ(HandlerOf("script_execute"), &F_ScriptExecute);
}

} // namespace
