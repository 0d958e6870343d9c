// The drawing builtins enter the builtin table one after another in the
// fixed order with their argument counts, as listed in
// tests/data/graphics/registration.txt (made by make_registration.py beside
// it); color and colour forms share a handler.
#include <fstream>
#include <map>
#include <sstream>

#include "sprites_graphics/GraphicsFixture.h"

using namespace gfxbuiltins;

namespace {

using GraphicsRegistration = GraphicsBuiltinsFixture;

struct Entry {
    std::string name;
    int count;
};

std::vector<Entry> Expected()
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/graphics/registration.txt");
    std::vector<Entry> rows;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        Entry e;
        if (in >> e.name >> e.count) rows.push_back(e);
    }
    return rows;
}

TEST_F(GraphicsRegistration, NamesAndCountsInOrder)
{
    const std::vector<Entry> rows = Expected();
    ASSERT_EQ(rows.size(), 286u);
    int first = -1;
    ASSERT_TRUE(Code_Function_Find(rows[0].name.c_str(), &first));
    std::map<std::string, BuiltinHandler> handlers;
    for (size_t i = 0; i < rows.size(); ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int count = -2, flag = -1;
        Code_Function_GetInfo(first + int(i), &name, &handler, &count, &flag);
        ASSERT_NE(name, nullptr) << "entry " << i;
        EXPECT_EQ(std::string(name), rows[i].name) << "entry " << i;
        EXPECT_EQ(count, rows[i].count) << rows[i].name;
        EXPECT_NE(handler, nullptr) << rows[i].name;
        EXPECT_EQ(flag, 0) << rows[i].name;
        handlers[name] = handler;
        // Each name is found at its own entry: no earlier registration hides it.
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(rows[i].name.c_str(), &id));
        EXPECT_EQ(id, first + int(i)) << rows[i].name;
    }
    // The alternative names share the handler of their colour form.
    for (const auto& [name, handler] : handlers) {
        const size_t at = name.find("color");
        if (at == std::string::npos || name.find("colordepth") != std::string::npos) continue;
        std::string other = name;
        other.replace(at, 5, "colour");
        ASSERT_TRUE(handlers.count(other)) << other;
        EXPECT_EQ(handler, handlers[other]) << name;
    }
    EXPECT_EQ(handlers["make_color"], handlers["make_colour_rgb"]);
    EXPECT_EQ(handlers["make_colour"], handlers["make_colour_rgb"]);
}

}  // namespace
