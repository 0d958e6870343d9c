// Fennick's own package behind a descriptor shaped like the game's: the
// builtins and the builtin variable its scripts name resolve, and its game
// room's twelve cards are what Instance_Exists sees of object 1 (oKarte).
#include "InstancesFixture.h"

#include "FennickGame.h"
#include "core/CompiledGame.h"
#include "core/Package.h"

#include <vector>

namespace {

using namespace insttest;

constexpr int kRmMenu = 1;
constexpr int kRmGame = 2;
constexpr int kKarte = 1;
constexpr int kFirstCard = 100004;
constexpr int kCards = 12;

class FennickInstances : public InstancesTest {};

TEST_F(FennickInstances, DescriptorReferencesAndTheCardsOfTheGameRoom)
{
    pkgw::Bytes bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    CompiledVarRef roomSpeed{"room_speed", -99};
    CompiledVarRef* vars[] = {&roomSpeed, nullptr};
    CompiledFuncRef previous{"room_goto_previous", -99};
    CompiledFuncRef exists{"instance_exists", -99};
    CompiledFuncRef create{"instance_create", -99};
    CompiledFuncRef* funcs[] = {&previous, &exists, &create, nullptr};
    // A script table as long as the game's, so every code index its objects
    // and rooms name lies inside it, but without functions: no game code
    // runs, and the references are this test's.
    CompiledGameDescriptor game{};
    CompiledGame_GetDescriptor(&game);
    std::vector<CompiledScriptEntry> silent(size_t(game.compiledScriptCount));
    for (int i = 0; i < game.compiledScriptCount; ++i) silent[size_t(i)] = {game.scripts[i].name, nullptr};
    const CompiledGameDescriptor d = {bytes.data(), int32_t(bytes.size()), game.globalVariableCount,
                                      game.instanceVariableCount, game.compiledScriptCount, vars, funcs,
                                      silent.data()};
    ASSERT_TRUE(RunnerLoadGame(&d, "")) << Debug();
    ASSERT_TRUE(LoadGameData_FirstPass(g_Package.data, g_Package.size)) << Debug();
    ASSERT_TRUE(LoadGameData()) << Debug();
    Object_LinkParents();
    ObjectLists_Build();

    EXPECT_EQ(roomSpeed.id, Variable_BuiltIn_Find("room_speed"));
    EXPECT_EQ(previous.id, Id("room_goto_previous"));
    EXPECT_EQ(exists.id, Id("instance_exists"));
    EXPECT_EQ(create.id, Id("instance_create"));

    Room_StartGame();
    SwitchRoom(kRmGame);
    ASSERT_EQ(g_RoomIndex, kRmGame);
    Value speed;
    ASSERT_TRUE(Variable_GetValue(nullptr, roomSpeed.id, kArrayNoIndex, &speed.v));
    EXPECT_EQ(speed.v.val, 60);

    auto call = [](const CompiledFuncRef& f, std::vector<double> args) {
        std::vector<RValue> values;
        for (double a : args) values.push_back(RValue_MakeReal(a));
        std::vector<RValue*> ptrs;
        for (RValue& v : values) ptrs.push_back(&v);
        Value r;
        Builtin_Call(nullptr, nullptr, &r.v, int(ptrs.size()), f.id, ptrs.data());
        return r.v.val;
    };
    EXPECT_TRUE(Instance_Exists(kKarte));
    EXPECT_EQ(call(exists, {kKarte}), 1);
    for (int i = 0; i < kCards; ++i) {
        CInstance* card = Instance_FindById(kFirstCard + i);
        ASSERT_NE(card, nullptr) << kFirstCard + i;
        EXPECT_EQ(card->object_index, kKarte);
        EXPECT_TRUE(Instance_Exists(kKarte)) << "card " << i << " of " << kCards << " left";
        Command_InstanceDestroy(card);
    }
    EXPECT_FALSE(Instance_Exists(kKarte));
    EXPECT_EQ(call(exists, {kKarte}), 0);
    Room_UpdateActiveLists();
    g_RunRoom->RemoveDestroyed();
    EXPECT_FALSE(Instance_Exists(kKarte));

    // New instances take the ids after the package's counter (100025).
    EXPECT_EQ(call(create, {100, 100, kKarte}), 100026);
    EXPECT_EQ(call(create, {300, 100, kKarte}), 100027);
    EXPECT_TRUE(Instance_Exists(kKarte));

    g_NewRoom = kRoomNoChange;
    call(previous, {});
    EXPECT_EQ(g_NewRoom, kRmMenu);
}

}  // namespace
