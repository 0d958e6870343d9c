// Through the wiring: image files are found by name in the save area first,
// then among the game's files, and nowhere else; action_replace_sprite
// replaces a sprite keeping its settings.
#include <unistd.h>

#include <cstdlib>

#include "RuntimeFixture.h"
#include "files/LoadSave.h"
#include "library/Function_Action.h"
#include "runtime/Wiring.h"

using namespace rtsprite;

namespace {

// Uses real folders on disk in place of the in-memory files of RuntimeSprites, so that names pass
// through the lookup Runner_Connect sets up.
class SpriteFilesWired : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        Runner_Connect();
        // The process id keeps test processes running side by side out of each other's folders.
        root = ::testing::TempDir() + "rtsprite_files_" + std::to_string(getpid()) + "/";
        // Static because the lambda below captures nothing and returns a reference that must
        // outlive SetUp; the next line resets it for each test.
        static LoadSaveRoots roots;
        roots = LoadSaveRoots{};
        roots.current = root + "cwd";
        roots.game = root + "game/";
        roots.working = roots.game;
        roots.save = root + "save/";
        for (const std::string& dir : {root, roots.current + "/", roots.game, roots.save, root + "outside/"})
            ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        g_pfnLoadSaveRoots = []() -> const LoadSaveRoots& { return roots; };
        Write(roots.game + "game.png", Fixture("alpha.png"));
        // Two different pictures under one name: the game's is 10 pixels wide, the save area's
        // 300, so a sprite's width tells which was read.
        Write(roots.game + "both.png", Fixture("palette.png"));
        Write(roots.save + "both.png", Fixture("strip.png"));
        // A picture that decodes, so a refusal can only come from the lookup.
        Write(root + "outside/secret.png", Fixture("alpha.png"));
    }
    void TearDown() override
    {
        Sprite_Init();
        std::system(("rm -rf '" + root + "'").c_str());
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
        TestSupport_ResetRunState();
    }
    static void Write(const std::string& path, const pkgw::Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string root;
    TErrStreamConsole m_log;
};

} // namespace

TEST_F(SpriteFilesWired, NamesResolveToTheSaveAreaThenTheGameOnly)
{
    const int game = Sprite_Add("game.png", 1, false, false, false, true, 0, 0);
    ASSERT_GE(game, 0);
    EXPECT_EQ(Sprite_Data(game)->width, 16);
    const int both = Sprite_Add("both.png", 3, false, false, false, true, 0, 0);
    ASSERT_GE(both, 0);
    EXPECT_EQ(Sprite_Data(both)->frameCount, 3) << "the save area's file comes first";
    // 300 / 3 = 100; the game's 10-pixel picture could not give this.
    EXPECT_EQ(Sprite_Data(both)->width, 100);
    const std::string absolute = root + "outside/secret.png";
    // From the game or save folder the first name leads to the real file, as does the absolute
    // path, yet both must fail.
    for (const char* name : {"../outside/secret.png", "../../outside/secret.png", absolute.c_str(), "none.png"})
        EXPECT_EQ(Sprite_Add(name, 1, false, false, false, true, 0, 0), -1) << name;
    EXPECT_EQ(Sprite_Count(), 2);
}

TEST_F(SpriteFilesWired, ActionReplaceSpriteKeepsTheSpritesSettings)
{
    const int index = Sprite_Add("game.png", 1, true, false, false, true, 3, 4);
    ASSERT_GE(index, 0);
    // The call passes only an index, a name and a frame count, so the origin (3, 4) and the
    // precise flag checked below must be carried over from the old sprite. The width is new: 300 /
    // 2 = 150.
    ASSERT_TRUE(g_ActionHost.replaceSprite(index, "both.png", 2));
    const CSprite* s = Sprite_Data(index);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->width, 150);
    EXPECT_EQ(s->originX, 3);
    EXPECT_EQ(s->originY, 4);
    EXPECT_TRUE(s->precise);
    EXPECT_FALSE(s->transparent);
    EXPECT_FALSE(g_ActionHost.replaceSprite(index + 1, "both.png", 2)) << "no such sprite";
}
