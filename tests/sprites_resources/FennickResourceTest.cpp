// The resource builtins on Fennick's own package: names found across the
// tables, and object and room fields as the package stores them.
#include "ResourceFixture.h"

#include "FennickGame.h"
#include "core/Package.h"

namespace {

using namespace restest;

class FennickResources : public BuiltinTest {};

TEST_F(FennickResources, LookUpsAndFieldsOfTheGamePackage)
{
    pkgw::Bytes bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    // The game's script table without functions: no game code runs.
    CompiledGameDescriptor game{};
    CompiledGame_GetDescriptor(&game);
    std::vector<CompiledScriptEntry> silent(size_t(game.compiledScriptCount));
    for (int i = 0; i < game.compiledScriptCount; ++i) silent[size_t(i)] = {game.scripts[i].name, nullptr};
    CompiledVarRef* vars[] = {nullptr};
    CompiledFuncRef* funcs[] = {nullptr};
    const CompiledGameDescriptor d = {bytes.data(), int32_t(bytes.size()), game.globalVariableCount,
                                      game.instanceVariableCount, game.compiledScriptCount, vars, funcs,
                                      silent.data()};
    ASSERT_TRUE(RunnerLoadGame(&d, "")) << Debug();
    ASSERT_TRUE(LoadGameData_FirstPass(g_Package.data, g_Package.size)) << Debug();
    ASSERT_TRUE(LoadGameData()) << Debug();

    EXPECT_EQ(Num("asset_get_index", {"rmGame"}), 2);
    EXPECT_EQ(Num("asset_get_type", {"oKarte"}), 0);
    EXPECT_EQ(Num("asset_get_type", {"script_gameLoop"}), 6);
    EXPECT_EQ(Num("object_get_depth", {3.0}), 100);
    EXPECT_EQ(Num("object_get_parent", {1.0}), -100);
    EXPECT_EQ(Num("object_get_sprite", {14.0}), 15);
    EXPECT_EQ(Call("room_get_name", {1.0}).Text(), "rmMenu");
    EXPECT_EQ(Out(), "");
}

} // namespace
