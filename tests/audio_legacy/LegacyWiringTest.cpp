// What the wiring connects for the legacy system: the asset finder, the
// actions' legacy sound and CD entries, and the file rules of the media
// commands.
#include "LegacyFixture.h"

#include "core/Code_Constant.h"
#include "library/Function_Action.h"
#include "platform/mci/scripted/MciScripted.h"
#include "runtime/Wiring.h"

namespace {

TEST_F(LegacyTest, TheWiringConnectsTheActionsAndTheFinder)
{
    Runner_Connect();
    StartLegacy({Legacy("sndA", 0), Legacy("sndB", 1)}, {Wave(Tone(4410)), Wave(Tone(44100))});
    EXPECT_EQ(g_pfnAssetFind[kAssetSoundLegacy]("sndB"), 1);
    EXPECT_EQ(g_pfnAssetFind[kAssetSoundLegacy]("sndC"), -1);

    EXPECT_TRUE(g_ActionHost.legacySoundExists(1));
    EXPECT_FALSE(g_ActionHost.legacySoundExists(2));
    g_ActionHost.legacySoundPlay(1, true);
    EXPECT_TRUE(g_ActionHost.legacySoundPlaying(1));
    EXPECT_FALSE(g_ActionHost.legacySoundPlaying(0));
    AudioLoopback_Render(50000);
    EXPECT_TRUE(g_ActionHost.legacySoundPlaying(1)) << "looping";
    g_ActionHost.legacySoundStop(1);
    EXPECT_FALSE(g_ActionHost.legacySoundPlaying(1));

    // A replacement keeps the sound's kind and preload flag.
    const pkgw::Bytes wave = Wave(Tone(100));
    std::ofstream(m_save + "/new.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                                std::streamsize(wave.size()));
    Sound_Get(0)->kind = 2;
    EXPECT_TRUE(g_ActionHost.replaceSound(0, "new.wav"));
    EXPECT_EQ(Sound_Get(0)->kind, 2);
    EXPECT_TRUE(Sound_Get(0)->preload);
    EXPECT_GE(Sound_Get(0)->slot, 0);
    EXPECT_FALSE(g_ActionHost.replaceSound(0, "missing.wav"));
    EXPECT_FALSE(g_ActionHost.replaceSound(5, "new.wav"));

    MciScripted_Install();
    EXPECT_TRUE(g_ActionHost.cdPresent());
    EXPECT_TRUE(g_ActionHost.cdPlay(2, 3));
    EXPECT_EQ(MciScripted_Log().back(), "play cdaudio from 2 to 4");
    EXPECT_TRUE(g_ActionHost.cdPlaying());
    EXPECT_TRUE(g_ActionHost.cdPause());
    EXPECT_FALSE(g_ActionHost.cdPlaying());
    EXPECT_TRUE(g_ActionHost.cdResume());
    EXPECT_TRUE(g_ActionHost.cdStop());
    EXPECT_EQ(MciScripted_Log().back(), "stop cdaudio");

    // Media commands read files only from the save area and the game's folder.
    EXPECT_EQ(g_MciHost.resolveRead("/etc/hostname"), "");
    EXPECT_EQ(g_MciHost.resolveRead((s_roots.game + "tone440.mp3").c_str()), s_roots.game + "tone440.mp3");
}

} // namespace
