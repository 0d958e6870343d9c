// Shared set-up of the package tests: a clean loader state, the debug console
// captured in memory, and helpers to run the passes over written bytes.
#pragma once
#include "PackageWriter.h"
#include "core/Console.h"
#include "runtime/CodeChunks.h"
#include "core/CompiledGame.h"
#include "runtime/LoadGameData.h"
#include "runtime/Options.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <string>

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
    }
    void TearDown() override
    {
        TestSupport_ResetRunState();
        for (const char* tag : {"SPRT", "ROOM", "OBJT"}) Package_SetChunkLoader(Package_Tag4(tag), nullptr);
    }

    static uint32_t Package_Tag4(const char* t)
    {
        return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
               uint32_t(uint8_t(t[3])) << 24;
    }

    bool FirstPass(pkgw::Bytes& b) { return LoadGameData_FirstPass(b.data(), uint32_t(b.size())); }
    bool SecondPass(pkgw::Bytes& b) { return LoadGameData_ProcessChunks(b.data(), uint32_t(b.size())); }
    bool LoadBoth(pkgw::Bytes& b) { return FirstPass(b) && SecondPass(b); }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
};

// A package with the usual general settings and options and the given extra
// chunks written by fill.
template <typename Fill>
pkgw::Bytes MakePackage(Fill fill, int version = 15)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.bytecodeVersion = uint8_t(version);
    g.gameName = "Test";
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    fill(w);
    w.AddStrings();
    return w.Build();
}
