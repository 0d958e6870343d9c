// Whole runs through WinMain, headless, of writer-made packages whose events
// and timeline moments are native handlers of a compiled-game descriptor.
// Time comes from a fake clock, so frames never wait for real time.
#pragma once
#include "runtime_startup/StartupFixture.h"

#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/CompiledGame.h"
#include "core/Timing.h"
#include "graphics/GR_Window.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"

#include <cstdlib>
#include <string>
#include <vector>

class CInstance;

namespace wholerun {

// A clock that moves only when slept on, plus a microsecond per reading so
// that waits that watch the clock always end.
class FakeClock : public ITimeSource {
public:
    int64_t NowMicros() override { return ++m_now; }
    void SleepMicros(int64_t micros) override { m_now += micros > 0 ? micros : 0; }
    int64_t m_now = 1000000;
};

using Handler = void (*)(CInstance* self, CInstance* other);

// What a test package holds besides its one room.
struct Game {
    std::vector<pkgw::ObjectInfo> objects;
    std::vector<pkgw::TimelineRecord> timelines;
    std::vector<pkgw::PathRecord> paths;
    std::vector<pkgw::RoomInstanceInfo> instances;
};

class WholeRunTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        g_bHeadless = true;
        g_bWindowOffscreen = true;
        Runner_ResetDirectories();
        setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
        Timing_SetSource(&m_clock);
    }
    void TearDown() override
    {
        Timing_SetSource(nullptr);
        Timing_Init();
        Runner_ResetDirectories();
        unsetenv("XDG_DATA_HOME");
        g_Settings.headless = false;
        StartupTest::TearDown();
    }

    // Writes the package and runs it; code index i runs handlers[i].
    int Run(const std::string& name, const Game& game, const std::vector<Handler>& handlers)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = name;
        g.displayName = name;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteOBJT(w, game.objects, 15);
        if (!game.timelines.empty()) pkgw::WriteTMLN(w, game.timelines);
        if (!game.paths.empty()) pkgw::WritePATH(w, game.paths);
        pkgw::RoomInfo r;
        r.name = "room0";
        r.speed = 60;
        r.instances = game.instances;
        pkgw::WriteROOM(w, {r});
        w.AddStrings();
        const std::string file = Path(name + ".win");
        pkgw::WriteFileBytes(file, w.Build());

        m_names.clear();
        m_entries.clear();
        for (size_t i = 0; i < handlers.size(); ++i) m_names.push_back("tql_WholeRun_" + std::to_string(i));
        for (size_t i = 0; i < handlers.size(); ++i)
            m_entries.push_back({m_names[i].c_str(), reinterpret_cast<CompiledFunction>(handlers[i])});
        CompiledGameDescriptor d{};
        d.compiledScriptCount = int32_t(m_entries.size());
        d.scripts = m_entries.data();
        std::vector<std::string> args = {"runner", "-game", file};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return WinMain(int(argv.size()), argv.data(), &d);
    }

    FakeClock m_clock;
    std::vector<std::string> m_names;
    std::vector<CompiledScriptEntry> m_entries;
};

inline pkgw::RoomInstanceInfo At(int id, int object, int x = 0, int y = 0)
{
    pkgw::RoomInstanceInfo i;
    i.id = id;
    i.object = object;
    i.x = x;
    i.y = y;
    return i;
}

} // namespace wholerun
