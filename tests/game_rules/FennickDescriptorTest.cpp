// Fennick's descriptor and what loading makes of it: the counts, the
// reference lists and the table in their order, the slots entered in the
// separate name tables (so by-name access finds the code's slots), a missing
// builtin stopping the start, and code indices beyond the table refused.
#include "FennickRunFixture.h"

#include <filesystem>

using namespace fennicktest;

namespace {

// In the order of the descriptor's reference list, since the test compares by position. A variable
// added to the list needs its name at the same place here.
const char* const kVarNames[] = {
    "gamestate", "gamestate_NoUpcards", "gamestate_FirstUpcard", "gamestate_SecondUpcard",
    "gamestate_CountingDown", "gamestate_ThereWasAMatch", "gamestate_NoCardsLeftToFlip", "room_speed",
    "countDown", "upcardValue1", "upcardValue2", "upcard1", "sprite_index", "pressed", "upcard2",
    "SoundIsActive", "tries", "image_index", "x", "y", "myCard", "id", "image_speed", "cardsShuffled", "i",
    "myRot", "myZoom", "myI", "image_blend", "image_alpha"};

const char* const kFuncNames[] = {"audio_is_playing", "audio_play_sound", "randomize", "ds_list_create",
                                  "ds_list_add", "ds_list_shuffle", "keyboard_check_pressed",
                                  "room_goto_previous", "audio_stop_all", "action_current_room", "action_effect",
                                  "action_if_variable", "draw_text", "string_width", "string", "draw_sprite",
                                  "ds_list_find_value"};

// Slot variables: name, scope, slot.
const struct {
    // The global slots run from 0 to 14 and the self slots from 0 to 5, which matches the counts
    // 15 and 6 in the descriptor.
    const char* name;
    int scope, slot;
} kSlots[] = {
    {"gamestate", kScopeGlobal, 0},       {"gamestate_NoUpcards", kScopeGlobal, 1},
    {"gamestate_FirstUpcard", kScopeGlobal, 2}, {"gamestate_SecondUpcard", kScopeGlobal, 3},
    {"gamestate_CountingDown", kScopeGlobal, 4}, {"gamestate_ThereWasAMatch", kScopeGlobal, 5},
    {"gamestate_NoCardsLeftToFlip", kScopeGlobal, 6}, {"countDown", kScopeGlobal, 7},
    {"upcardValue1", kScopeGlobal, 8},    {"upcardValue2", kScopeGlobal, 9},
    {"upcard1", kScopeGlobal, 10},        {"upcard2", kScopeGlobal, 11},
    {"SoundIsActive", kScopeGlobal, 12},  {"tries", kScopeGlobal, 13},
    {"cardsShuffled", kScopeGlobal, 14},  {"pressed", kScopeSelf, 0},
    {"myCard", kScopeSelf, 1},            {"i", kScopeSelf, 2},
    {"myRot", kScopeSelf, 3},             {"myZoom", kScopeSelf, 4},
    {"myI", kScopeSelf, 5},
};

} // namespace

TEST_F(FennickRun, DescriptorCountsReferencesAndTable)
{
    CompiledGameDescriptor d{};
    CompiledGame_GetDescriptor(&d);
    ASSERT_NE(d.package, nullptr);
    EXPECT_EQ(std::memcmp(d.package, "FORM", 4), 0);
    EXPECT_GT(d.packageSize, 8);
    EXPECT_EQ(d.globalVariableCount, 15);
    EXPECT_EQ(d.instanceVariableCount, 6);
    EXPECT_EQ(d.compiledScriptCount, 44);
    int n = 0;
    // The list ends with a null pointer and carries no length. The bound is asserted before the
    // name is read, so a list that is too long fails instead of running past kVarNames.
    for (CompiledVarRef** p = d.variableRefs; *p; ++p, ++n) {
        ASSERT_LT(n, 30);
        EXPECT_STREQ((*p)->name, kVarNames[n]);
    }
    EXPECT_EQ(n, 30);
    n = 0;
    for (CompiledFuncRef** p = d.builtinRefs; *p; ++p, ++n) {
        ASSERT_LT(n, 17);
        EXPECT_STREQ((*p)->name, kFuncNames[n]);
    }
    EXPECT_EQ(n, 17);
    // Names and functions of the table, each with its text in game/scripts/
    // (all but the empty draw-GUI handler).
    const std::filesystem::path scripts = std::filesystem::path(RUNNER_SOURCE_DIR) / "game" / "scripts";
    for (int i = 0; i < 44; ++i) {
        const CompiledScriptEntry& e = d.scripts[i];
        ASSERT_NE(e.name, nullptr) << i;
        EXPECT_NE(e.function, nullptr) << e.name;
        // rfind with position 0 can match only at the very start, so this tests the prefix.
        EXPECT_EQ(std::string(e.name).rfind("tql_", 0), 0u) << e.name;
        if (i != 9) EXPECT_TRUE(std::filesystem::exists(scripts / (std::string(e.name) + ".txt"))) << e.name;
    }
    // Events and creation codes refer to the table by index, so a few fixed positions are pinned
    // here. An entry inserted in the middle would make the package run the wrong code.
    EXPECT_STREQ(d.scripts[0].name, "tql_Script_script_gameLoop");
    EXPECT_STREQ(d.scripts[9].name, "tql_Object_oGameUIAndFlow_Draw_64");
    EXPECT_STREQ(d.scripts[26].name, "tql_Object_oGameOver_Alarm_4");
    EXPECT_STREQ(d.scripts[30].name, "tql_Object_oGameOver_Alarm_0");
    EXPECT_STREQ(d.scripts[43].name, "tql_RoomCC_rmGame_43_Create");
}

TEST_F(FennickRun, SlotsAreNamedInTheSeparateTables)
{
    // The ids checked below are filled in by the start, so it has to succeed first.
    ASSERT_TRUE(Start()) << Log();
    EXPECT_TRUE(Code_Variable_UsesSeparateTables());
    for (const auto& s : kSlots) {
        SCOPED_TRACE(s.name);
        const CompiledVarRef* ref = nullptr;
        for (const CompiledVarRef& r : g_VarRefs)
            if (std::strcmp(r.name, s.name) == 0) ref = &r;
        ASSERT_NE(ref, nullptr);
        // Both scopes count from the same base, so gamestate and pressed, each in slot 0, have the
        // same id. Only the scope tells them apart, which is why the name lookup below takes it as
        // well.
        EXPECT_EQ(ref->id, kVariableIdBase + s.slot);
        if (s.scope == kScopeGlobal) EXPECT_EQ(Code_Variable_FindGlobal(s.name), s.slot);
        else EXPECT_EQ(Code_Variable_FindInstance(s.name), s.slot);
        EXPECT_STREQ(Code_Variable_GetName(nullptr, s.scope, ref->id), s.name);
    }
    for (const char* builtin : {"sprite_index", "image_index", "x", "y", "id", "image_speed", "image_blend",
                                "image_alpha"}) {
        // Built-in variables take their id from the runtime's own list and use no slot of the
        // game.
        for (CompiledVarRef& r : g_VarRefs)
            if (std::strcmp(r.name, builtin) == 0) EXPECT_EQ(r.id, Variable_BuiltIn_Find(builtin)) << builtin;
    }
    // A negative id would mean that the function was not found among the runtime's builtins.
    for (CompiledFuncRef& f : g_FuncRefs) EXPECT_GE(f.id, 0) << f.name;
    // Every instance has the game's six slots.
    Frames(2);
    std::vector<CInstance*> tap = InstancesOf(oTapToStart);
    ASSERT_EQ(tap.size(), 1u);
    EXPECT_GE(tap[0]->slotCount, 6);
    EXPECT_EQ(g_CallTrace, nullptr);
}

TEST_F(FennickRun, AMissingBuiltinStopsTheStart)
{
    CompiledGameDescriptor d{};
    CompiledGame_GetDescriptor(&d);
    CompiledFuncRef missing{"no_such_builtin", -1};
    // A copy, so that the shared list stays intact for the other tests. The + 1 takes the closing
    // null pointer along, without which the walk over the list would not end.
    std::vector<CompiledFuncRef*> list(g_FuncRefList, g_FuncRefList + kFuncRefCount + 1);
    list[7] = &missing;
    d.builtinRefs = list.data();
    // list and missing must outlive this call, because the descriptor only points to them.
    EXPECT_FALSE(Start(&d));
    EXPECT_EQ(Count("Unable to start the game: builtin no_such_builtin is missing"), 1) << Log();
    EXPECT_EQ(g_RunRoom, nullptr);
}

TEST_F(FennickRun, CodeIndicesBeyondTheTableAreRefusedAtLoad)
{
    const struct {
        // Valid indices end at count - 1, so an index equal to the count is the first one refused.
        // With 31, the game over object's code 31 is already too high; with 40 that event passes
        // and the load gets as far as creation code 40 in the room.
        int count;
        const char* message;
    } cases[] = {
        {31, "OBJT: event 8/0 of object oGameOver runs code 31, beyond the 31 compiled scripts"},
        {40, "ROOM: room rmGame: the creation code 40 of instance 100012 is beyond the 40 compiled scripts"},
    };
    for (const auto& c : cases) {
        CompiledGameDescriptor d{};
        CompiledGame_GetDescriptor(&d);
        d.compiledScriptCount = c.count;
        EXPECT_FALSE(Start(&d)) << c.count;
        EXPECT_EQ(Count(c.message), 1) << Log();
        // Both cases load within one test, so the package state of the refused load is cleared
        // before the next.
        Package_Reset();
    }
}

// The chain must be empty after a handler that returns early just as after one that runs on, so
// every way out of a handler has to take its entry off again.
TEST_F(FennickDeal, TheTraceChainIsEmptyBetweenEvents)
{
    std::vector<CInstance*> cards = InstancesOf(oKarte);
    Click(cards[0]);  // the handler's early return
    EXPECT_EQ(g_CallTrace, nullptr);
    Click(cards[1]);
    Frames(3);
    EXPECT_EQ(g_CallTrace, nullptr);
}
