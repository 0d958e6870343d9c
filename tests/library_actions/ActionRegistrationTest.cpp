// The action builtins' registration: the 136 names and argument counts in
// their fixed order (tests/data/library_actions/action_names.txt, made by the
// script beside it), the obsolete actions on the one do-nothing handler and
// the colour/color pairs sharing a handler.
#include "ActionsFixture.h"

#include <fstream>
#include <sstream>

using acttest::ActionsTest;

namespace {

// Checks the table of action builtins against a list of names and argument counts read from a data
// file. The order test finds the id of the first name and expects the others at the ids that
// follow, so an inserted, lost or moved registration shows as a mismatch. HandlerOf fetches a
// builtin's handler by name, which lets aliases and obsolete actions be compared by function
// address. The last tests look at the emptied particle slots and at the order of checks in the
// replace actions.
struct NameCount {
    std::string name;
    int count;
};

std::vector<NameCount> ReadNames()
{
    std::vector<NameCount> out;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/library_actions/action_names.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        NameCount n;
        // A line without both a name and a number is skipped, so blank lines do no harm.
        if (s >> n.name >> n.count) out.push_back(n);
    }
    return out;
}

BuiltinHandler HandlerOf(const char* name)
{
    int id = -1;
    // Null for an unknown name differs from F_ActionNoOp, so a missing obsolete action fails its
    // comparison.
    if (!Code_Function_Find(name, &id)) return nullptr;
    BuiltinHandler h = nullptr;
    Code_Function_GetInfo(id, nullptr, &h, nullptr, nullptr);
    return h;
}

} // namespace

TEST_F(ActionsTest, NamesAndCountsReadBackInTheirOrder)
{
    const std::vector<NameCount> expected = ReadNames();
    ASSERT_EQ(expected.size(), 136u);
    int first = -1;
    ASSERT_TRUE(Code_Function_Find(expected[0].name.c_str(), &first));
    for (size_t i = 0; i < expected.size(); ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        // Starting values that differ from the listed counts, so an output left unwritten is
        // noticed.
        int count = -2, flag = -1;
        Code_Function_GetInfo(first + int(i), &name, &handler, &count, &flag);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_EQ(std::string(name), expected[i].name) << i;
        EXPECT_EQ(count, expected[i].count) << expected[i].name;
        EXPECT_NE(handler, nullptr) << expected[i].name;
    }
}

TEST_F(ActionsTest, ObsoleteActionsShareTheDoNothingHandlerAndPairsShareOne)
{
    for (const char* name : {"action_path_old", "action_draw_font", "action_draw_font_old", "action_fill_color",
                             "action_fill_colour", "action_line_color", "action_line_colour", "action_highscore"})
        EXPECT_EQ(HandlerOf(name), &F_ActionNoOp) << name;
    const char* pairs[][2] = {{"action_sprite_color", "action_sprite_colour"},
                              {"action_parttype_color", "action_parttype_colour"},
                              {"action_color", "action_colour"}};
    for (auto& p : pairs) EXPECT_EQ(HandlerOf(p[0]), HandlerOf(p[1])) << p[0];
    EXPECT_NE(HandlerOf("action_color"), &F_ActionNoOp);
}

TEST_F(ActionsTest, RegistrationEmptiesTheParticleSlots)
{
    // Slots are filled first, the last emitter slot among them, so the -1 values below must come
    // from the reset.
    g_ActionParticleSystem = 4;
    g_ActionParticleTypes[3] = 2;
    g_ActionParticleEmitters[15] = 0;
    Action_ResetParticleState();
    EXPECT_EQ(g_ActionParticleSystem, -1);
    for (int i = 0; i < kActionParticleSlots; ++i) {
        EXPECT_EQ(g_ActionParticleTypes[i], -1) << i;
        EXPECT_EQ(g_ActionParticleEmitters[i], -1) << i;
    }
}

TEST_F(ActionsTest, ReplacementsNeedTheResourceAndTheFile)
{
    auto call = [](const char* name, std::initializer_list<acttest::Val> args) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue*> argv;
        // The pointers refer to the caller's list, which lives until the full call expression
        // ends, past Builtin_Call.
        for (const acttest::Val& a : args) argv.push_back(const_cast<RValue*>(&a.v));
        RValue result = RValue_MakeUndefined();
        Builtin_Call(nullptr, nullptr, &result, int(argv.size()), id, argv.data());
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << name;
    };
    call("action_replace_sprite", {acttest::Val(0.0), acttest::Val("a.png"), acttest::Val(1.0)});
    call("action_replace_sound", {acttest::Val(0.0), acttest::Val("a.wav")});
    call("action_replace_background", {acttest::Val(0.0), acttest::Val("a.png")});
    // No resource 0 is loaded, and that check comes before the file's: three reports of the first
    // kind and none of the second.
    EXPECT_EQ(Reports("Trying to replace non-existing resource."), 3);
    EXPECT_EQ(Reports("File does not exist."), 0);

    // The obsolete actions say nothing.
    call("action_highscore", {});
    call("action_fill_colour", {acttest::Val(1.0)});
    EXPECT_EQ(Reports("action_highscore"), 0);
    EXPECT_EQ(Reports("action_fill_colour"), 0);
}
