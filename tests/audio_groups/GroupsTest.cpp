// Audio groups loaded from their own files on worker threads: the file checks,
// progress counted by the worker, the one asynchronous event the tick posts
// after the worker ends, playing and unloading. Group files come from
// tests/data/audio_groups (made by make_groups.py there).
#include "AudioFixture.h"
#include "ConsoleText.h"

#include "audio/Audio_Group.h"
#include "core/ArgConvert.h"
#include "core/Thread.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"
#include "runtime/AsyncRequests.h"

#include <atomic>
#include <set>

namespace {

// A worker that waits at its start until the test opens the gate, so the
// test sees the group while it is loading.
std::atomic<bool> s_gateOpen{true};
// The real loader, kept here because the gated worker is started with GatedLoader in its place.
// There is one slot, so just one gated start may be pending at a time.
CThread::Function s_loader = nullptr;

// Runs on the worker thread. It polls the gate every millisecond, then calls the real loader with
// the same CThread and hands back its result, so the group code sees an ordinary worker that
// merely began late. With the gate closed it never returns.
int GatedLoader(CThread* thread)
{
    while (!s_gateOpen.load()) Thread_Sleep(1);
    return s_loader(thread);
}

bool StartGated(CThread* thread, CThread::Function function, void* userData)
{
    // Stored before Start, because the new thread reads it without a lock and may run at once.
    s_loader = function;
    return thread->Start(GatedLoader, userData);
}

// Matches the start hook's signature but reports failure without touching the thread, so no loader
// ever runs.
bool RefuseToStart(CThread*, CThread::Function, void*) { return false; }

// Events raised, with the async_load map's "type" and "group_id".
struct Raised {
    int event;
    std::string type;
    // A double because the event hook parses the id from text with std::stod.
    double group;
};
// File-level, since the hook that fills it is a lambda without captures and cannot reach the
// fixture. It outlives each test, so SetUp empties it.
std::vector<Raised> s_raised;

// Reads one entry of a map as text: a string as it stands, a number cut to an int and printed, so
// 1.0 gives "1". A missing map or key gives an empty string, which callers must expect.
std::string MapText(int map, const char* key)
{
    CDS_Map* m = DS_GetMap(map);
    RValue k = RValue_MakeUndefined();
    RValue_SetString(k, key);
    DsMapEntry* e = m ? m->Find(k) : nullptr;
    // The key serves the lookup alone, so it is released here, ahead of the early return, and no
    // path leaks it.
    RValue_Release(k);
    if (!e) return "";
    if (RValue_GetString(e->value)) return RValue_GetString(e->value);
    return std::to_string(int(RValue_ToReal(e->value)));
}

class GroupsTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        s_roots.game = std::string(RUNNER_TEST_DATA) + "/audio_groups/";
        s_roots.working = s_roots.game;
        g_DebugConsole = &m_debug;
        g_AsyncHooks.createMap = DS_CreateAsyncMap;
        g_AsyncHooks.mapSerial = DS_MapSerial;
        g_AsyncHooks.destroyMap = DS_MapDestroy;
        // The map is read inside the hook, while g_AsyncLoad still names the map of the event
        // being raised.
        g_AsyncHooks.performAsyncEvent = [](int n) {
            // The leading "0" keeps std::stod from throwing when group_id is missing: "" becomes
            // "0", while "1" becomes "01" and still reads as 1.
            s_raised.push_back({n, MapText(g_AsyncLoad, "type"), std::stod("0" + MapText(g_AsyncLoad, "group_id"))});
        };
        s_raised.clear();
        s_gateOpen = true;
    }
    void TearDown() override
    {
        // Opened before the base class tears down: a failed ASSERT can leave a test with the gate
        // closed, and its worker would then poll for ever.
        s_gateOpen = true;
        AudioTest::TearDown();
    }
    // Group 1: two WAVs and a decode-on-load Ogg; groups 2 to 7 one WAV each
    // (group 7's names entry 5 of a list of 1).
    void StartGroups()
    {
        std::vector<pkgw::SoundRecord> sounds = {
            Sound("sndA", 0, 1.0f, 0), Sound("sndB", 0, 1.0f, 1), Sound("sndOgg", 103, 1.0f, 2),
        };
        // The indices the tests use follow from this order: sounds 0 to 2 are group 1, and group g
        // from 2 to 7 has its one sound at index g + 1, so group 7 owns sound 8.
        for (auto& s : sounds) s.group = 1;
        for (uint32_t g = 2; g <= 7; ++g) {
            pkgw::SoundRecord s = Sound("snd" + std::to_string(g), 0, 1.0f, g == 7 ? 5 : 0);
            s.group = g;
            sounds.push_back(s);
        }
        pkgw::SoundRecord empty = Sound("sndPackage", 0, 1.0f, -1);
        sounds.push_back(empty);
        // Nine names make groups 0 to 8. No record above names group 8, which gives the tests a
        // group without sounds, and the package itself carries no audio entries.
        Start(sounds, {}, {"audiogroup_default", "one", "two", "three", "four", "five", "six", "seven", "eight"});
    }
    // Ticks (each with its asynchronous phase) until the group is loaded.
    int TickUntilLoaded(int group, std::vector<int>* progress = nullptr)
    {
        int ticks = 0;
        // The cap turns a load that never ends into a failed check instead of a hang. The function
        // returns quietly at the cap, so a caller has to test AudioGroup_IsLoaded itself.
        while (!AudioGroup_IsLoaded(group) && ticks < 100000) {
            // Sampled before the tick, so the list holds what a game would see while waiting; the
            // value after the last tick is not in it.
            if (progress) progress->push_back(AudioGroup_GetProgress(group));
            SoundTick();
            HandleAsyncEvents();
            ++ticks;
            // Gives the worker time to run between ticks; without it the loop could use up its cap
            // before the files are read.
            if (!AudioGroup_IsLoaded(group)) Thread_Sleep(1);
        }
        return ticks;
    }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }
    TErrStreamConsole m_debug;
};

TEST_F(GroupsTest, AGroupLoadsOnAWorkerAndPostsOneEvent)
{
    StartGroups();
    EXPECT_EQ(AudioGroups_Count(), 9);
    EXPECT_EQ(AudioGroup_GetName(1), std::string("one"));
    // Index 9 is one past the last group.
    EXPECT_EQ(AudioGroup_GetName(9), std::string("<undefined>"));
    EXPECT_FALSE(AudioGroup_BeginLoad(0));
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100);
    EXPECT_FALSE(AudioGroup_BeginLoad(8));   // a group without sounds reads no file
    EXPECT_EQ(Debug().find("audiogroup8.dat"), std::string::npos);

    // The hook and the gate are set before AudioGroup_BeginLoad, which starts the worker; later
    // would be too late to catch the group while loading.
    g_AudioGroupStartThread = StartGated;
    s_gateOpen = false;
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    EXPECT_NE(Debug().find("Audio group 1 -> Loading...\n"), std::string::npos);
    // While the worker waits: nothing prepared, nothing playable, no length.
    for (int i = 0; i < 3; ++i) {
        SoundTick();
        HandleAsyncEvents();
    }
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_EQ(AudioGroup_GetProgress(1), 0);
    // A second request during a load is refused, so one group never has two workers.
    EXPECT_FALSE(AudioGroup_BeginLoad(1));
    EXPECT_EQ(Audio_GetSoundLength(0), -1.0f);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0, 0), -1);
    EXPECT_NE(Debug().find("sndA: Audio Group 1 is not loaded\n"), std::string::npos);
    EXPECT_TRUE(s_raised.empty());

    s_gateOpen = true;
    std::vector<int> progress;
    TickUntilLoaded(1, &progress);
    ASSERT_TRUE(AudioGroup_IsLoaded(1));
    // Group 1 has three sounds, and the share done is cut to a whole percent: 1 of 3 gives 33, 2
    // of 3 gives 66.
    const std::set<int> allowed = {0, 33, 66, 100};
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_TRUE(allowed.count(progress[i])) << progress[i];
        if (i > 0) {
            EXPECT_GE(progress[i], progress[i - 1]);
        }
    }
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);
    ASSERT_EQ(s_raised.size(), 1u);
    EXPECT_EQ(s_raised[0].event, 72);
    EXPECT_EQ(s_raised[0].type, "audiogroup_load");
    EXPECT_EQ(s_raised[0].group, 1.0);
    // More ticks on a loaded group must not post the event again.
    for (int i = 0; i < 3; ++i) {
        SoundTick();
        HandleAsyncEvents();
    }
    EXPECT_EQ(s_raised.size(), 1u);
    EXPECT_FALSE(AudioGroup_BeginLoad(1));

    // The sounds play now: the WAVs and the Ogg decoded into its buffer.
    EXPECT_NEAR(Audio_GetSoundLength(0), 0.1f, 1e-4f);
    EXPECT_NEAR(Audio_GetSoundLength(1), 0.2f, 1e-4f);
    for (int s = 0; s < 3; ++s) EXPECT_GT(g_AudioSounds[size_t(s)]->alBuffer, 0) << s;
    ASSERT_GE(Audio_PlaySimpleSound(0, 1.0, 0), kFirstVoiceId);
    SoundTick();
    const std::vector<int16_t> out = AudioLoopback_Render(200);
    int loudest = 0;
    // Widened to int so that -32768 has a positive counterpart.
    for (int16_t v : out) loudest = std::max(loudest, std::abs(int(v)));
    // A threshold and not an exact level: it shows that the loaded data reaches the mixer.
    EXPECT_GT(loudest, 15000);
}

TEST_F(GroupsTest, UnloadingWaitsForItsVoicesAndTakesAtMostThreeTicks)
{
    StartGroups();
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    TickUntilLoaded(1);
    const int voice = Audio_PlaySimpleSound(1, 1.0, 1);
    ASSERT_GE(voice, kFirstVoiceId);
    // The voice must be active here, or the unload would have nothing to wait for.
    EXPECT_FALSE(Audio_IsGroupSilent(1));
    // Three requests are refused around the good one: group 0, a group that was never loaded, and
    // group 1 once its unload is under way.
    EXPECT_FALSE(AudioGroup_Unload(0));
    EXPECT_FALSE(AudioGroup_Unload(2));
    ASSERT_TRUE(AudioGroup_Unload(1));
    EXPECT_FALSE(AudioGroup_Unload(1));
    // The group stops counting as loaded at the request, although its buffers go only in the ticks
    // that follow.
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    int ticks = 0;
    // The console line marks the real end of the unload. Ten ticks bound the loop, so a missing
    // line fails the check below instead of looping for ever.
    while (Debug().find("Audio group 1 -> Unloaded\n") == std::string::npos && ticks < 10) {
        SoundTick();
        ++ticks;
    }
    EXPECT_LE(ticks, 3);
    EXPECT_EQ(AudioGroup_GetProgress(1), 0);
    EXPECT_EQ(g_AudioSounds[1]->alBuffer, -1);
    EXPECT_EQ(g_AudioSounds[1]->embedded, nullptr);
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0, 0), -1);
    // And it loads again.
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    TickUntilLoaded(1);
    EXPECT_GT(g_AudioSounds[1]->alBuffer, 0);
}

TEST_F(GroupsTest, GroupGainAndStopReachEveryVoiceOfTheGroup)
{
    StartGroups();
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    TickUntilLoaded(1);
    const int a = Audio_PlaySimpleSound(0, 1.0, 1);
    const int b = Audio_PlaySimpleSound(1, 1.0, 1);
    Audio_GroupSetGain(1, 0.5f, 0);
    EXPECT_EQ(Audio_GetGain(0), 0.5f);
    // Sound 2 has no voice, so the gain must be set on the group's sounds too; sound 3 belongs to
    // group 2 and keeps 1.0.
    EXPECT_EQ(Audio_GetGain(2), 0.5f);
    EXPECT_EQ(Audio_GetGain(3), 1.0f);
    Audio_StopGroup(1);
    EXPECT_FALSE(Audio_IsPlaying(a));
    EXPECT_FALSE(Audio_IsPlaying(b));
}

// Files that are missing, short or foreign are refused before any worker
// starts; the group stays unloaded.
struct BadFile {
    int group;
    const char* line;
};
const BadFile kBadFiles[] = {
    {2, "Format error loading audiogroup2.dat\n"},   // 10 bytes
    {3, "Format error loading audiogroup3.dat\n"},   // "JUNK" for "AUDO"
    {4, "Format error loading audiogroup4.dat\n"},   // AUDO size past the end
    {5, "Format error loading audiogroup5.dat\n"},   // AUDO size 0
    {6, "Failed to load audiogroup6.dat\n"},         // no file
};

TEST_F(GroupsTest, BadFilesAreRefusedAndLeaveTheGroupUnloaded)
{
    StartGroups();
    for (const BadFile& c : kBadFiles) {
        EXPECT_FALSE(AudioGroup_BeginLoad(c.group)) << c.group;
        EXPECT_NE(Debug().find(c.line), std::string::npos) << c.line;
        EXPECT_FALSE(AudioGroup_IsLoaded(c.group));
        EXPECT_FALSE(AudioGroup_IsLoading(c.group));
        EXPECT_EQ(AudioGroup_GetProgress(c.group), 0);
    }
    SoundTick();
    HandleAsyncEvents();
    EXPECT_TRUE(s_raised.empty());
    // No loading line for any of the five shows that each refusal came before the group entered
    // its loading state.
    EXPECT_EQ(Debug().find("-> Loading"), std::string::npos);
}

// The load as a whole succeeds and posts its event; only the sound whose entry number is out of
// range stays without data.
TEST_F(GroupsTest, AnEntryPastTheListBindsNothing)
{
    StartGroups();
    ASSERT_TRUE(AudioGroup_BeginLoad(7));
    TickUntilLoaded(7);
    CSoundAsset* s = g_AudioSounds[8];
    EXPECT_EQ(s->group, 7);
    EXPECT_EQ(s->embedded, nullptr);
    EXPECT_LE(s->alBuffer, 0);
    EXPECT_EQ(s_raised.size(), 1u);
}

TEST_F(GroupsTest, AWorkerThatCannotStartLeavesTheGroupUnloaded)
{
    StartGroups();
    g_AudioGroupStartThread = RefuseToStart;
    EXPECT_FALSE(AudioGroup_BeginLoad(1));
    EXPECT_NE(Debug().find("Audio group 1: the loader thread could not start\n"), std::string::npos);
    // The loading state has to be undone when the start fails, or the later AudioGroup_BeginLoad
    // would be refused as a repeat.
    EXPECT_FALSE(AudioGroup_IsLoading(1));
    for (int i = 0; i < 3; ++i) {
        SoundTick();
        HandleAsyncEvents();
    }
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_TRUE(s_raised.empty());
    for (int s = 0; s < 3; ++s) EXPECT_EQ(g_AudioSounds[size_t(s)]->embedded, nullptr) << s;
    // A later start works.
    g_AudioGroupStartThread = AudioGroup_StartThread;
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    TickUntilLoaded(1);
    EXPECT_TRUE(AudioGroup_IsLoaded(1));
}

} // namespace
