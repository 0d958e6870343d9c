// Shared set-up of the path tests: an empty path table, the debug console
// captured, error reports without dialogs, the PATH loader over writer-made
// packages, and a recorder of the line strips a path draws.
#pragma once
#include "ConsoleText.h"
#include "PackageWriter.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Package.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Path_Main.h"
#include "runtime/Timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pathtest {

// Each strip drawn: its points as (x, y) pairs.
inline std::vector<std::vector<float>> g_Strips;

class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Path_FreeAll();
        g_DebugConsole = &m_log;
        g_OutputConsole = &m_log;   // error reports
        g_bHeadless = true;
        g_Strips.clear();
        g_PathDrawHost.lineStrip = [](const float* xy, int count) {
            g_Strips.emplace_back(xy, xy + 2 * count);
        };
    }
    void TearDown() override
    {
        Path_FreeAll();
        TimeLine_Shutdown();
        g_PathDrawHost = PathDrawHost{};
        TestSupport_ResetRunState();
    }

    // Builds a package with these paths and runs both passes over it with
    // the PATH loader installed; record labels in m_records.
    bool Load(const std::vector<pkgw::PathRecord>& paths)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Paths";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        m_records = pkgw::WritePATH(w, paths);
        w.AddStrings();
        m_bytes = w.Build();
        m_pathChunk = w.ChunkDataOffset(2);
        for (pkgw::Label l : m_records) m_recordOffsets.push_back(l.valid() ? w.OffsetOf(l) : 0);
        return LoadBytes();
    }
    bool LoadBytes()
    {
        Package_SetChunkLoader(Package_Tag("PATH"), Path_Load);
        bool ok = LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size())) &&
                  LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()));
        Package_SetChunkLoader(Package_Tag("PATH"), nullptr);
        return ok;
    }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }

public:
    TErrStreamConsole m_log;
    pkgw::Bytes m_bytes;
    std::vector<pkgw::Label> m_records;
    std::vector<uint32_t> m_recordOffsets;
    uint32_t m_pathChunk = 0;
};

inline pkgw::PathRecord Record(const std::string& name, std::vector<pkgw::PathControlPoint> points, bool closed = false,
                               uint32_t kind = 0, uint32_t precision = 4)
{
    pkgw::PathRecord p;
    p.name = name;
    p.points = std::move(points);
    p.closed = closed;
    p.kind = kind;
    p.precision = precision;
    return p;
}

// An empty slot of the PATH list.
inline pkgw::PathRecord NoPath()
{
    pkgw::PathRecord p;
    p.present = false;
    return p;
}

// A path made by its builder calls.
inline CPath MakePath(std::initializer_list<PathPoint> points, bool closed = false, int kind = kPathStraight,
                      int precision = kPathDefaultPrecision)
{
    CPath p;
    p.SetClosed(closed);
    p.SetKind(kind);
    p.SetPrecision(precision);
    for (const PathPoint& pt : points) p.AddPoint(pt.x, pt.y, pt.speed);
    return p;
}

} // namespace pathtest
