// Tests of the sound system on OpenAL Soft's loopback device: a package with
// SOND, AGRP and AUDO chunks made by the package writer is read through the
// sound loaders, then the system starts as the start-up step does. Streamed
// sounds are found in the test's data folder. Every test starts from and
// leaves the reset run state (the system stopped, its workers joined).
#pragma once
#include <gtest/gtest.h>

#include "AudioLoopback.h"
#include "PackageWriter.h"
#include "RunnerReset.h"
#include "WaveSamples.h"
#include "audio/Audio_Main.h"
#include "audio/Sound_Main.h"
#include "core/Package.h"
#include "files/LoadSave.h"
#include "runtime/CommandLine.h"
#include "runtime/Options.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        AudioLoopback_Install(OutputChannels());
        s_roots.game = std::string(RUNNER_TEST_DATA) + "/audio/";
        s_roots.working = s_roots.game;
        s_roots.current = std::string(RUNNER_TEST_DATA) + "/audio";
        g_pfnLoadSaveRoots = [] () -> const LoadSaveRoots& { return s_roots; };
    }
    void TearDown() override
    {
        TestSupport_ResetRunState();
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
    }
    virtual int OutputChannels() const { return 1; }

    // Reads the chunks of a package through the sound loaders; false when one
    // refuses it.
    bool Load(const pkgw::Bytes& package, bool newAudio = true)
    {
        m_package = package;
        std::vector<PackageChunk> chunks;
        std::string error;
        if (!Package_Walk(m_package.data(), m_package.size(), chunks, error)) return false;
        g_GameOptions.newAudio = newAudio;
        for (const PackageChunk& c : chunks) {
            bool ok = true;
            if (c.tag == Package_Tag("SOND")) ok = Sound_LoadSOND(c, m_package.data(), uint32_t(m_package.size()));
            else if (c.tag == Package_Tag("AGRP")) ok = Sound_LoadAGRP(c, m_package.data(), uint32_t(m_package.size()));
            else if (c.tag == Package_Tag("AUDO")) ok = Sound_LoadAUDO(c, m_package.data(), uint32_t(m_package.size()));
            if (!ok) return false;
        }
        return true;
    }
    static pkgw::Bytes Package(const std::vector<pkgw::SoundRecord>& sounds, const std::vector<pkgw::Bytes>& files,
                               const std::vector<std::string>& groups = {})
    {
        pkgw::PackageWriter w;
        pkgw::WriteSOND(w, sounds);
        pkgw::WriteAGRP(w, groups);
        pkgw::WriteAUDO(w, files);
        return w.Build();
    }
    // Loads the sounds and starts the system as "Sound_Prepare" does.
    void Start(const std::vector<pkgw::SoundRecord>& sounds, const std::vector<pkgw::Bytes>& files = {},
               const std::vector<std::string>& groups = {})
    {
        ASSERT_TRUE(Load(Package(sounds, files, groups)));
        ASSERT_TRUE(Sound_Prepare());
        Sound_PrepareAudio();
        ASSERT_TRUE(g_UseNewAudio);
    }

    static pkgw::SoundRecord Sound(const std::string& name, uint32_t kind, float volume, int32_t audo,
                                   const std::string& file = "")
    {
        pkgw::SoundRecord r;
        r.name = name;
        r.kind = kind;
        r.volume = volume;
        r.audoIndex = audo;
        r.file = file.empty() ? name : file;
        return r;
    }
    // A RIFF WAVE image of 16-bit mono samples at 44,100 Hz.
    static pkgw::Bytes Wave(const std::vector<int16_t>& samples)
    {
        const uint32_t data = uint32_t(samples.size() * 2);
        const auto header = WaveHeader(data);
        pkgw::Bytes b(header.begin(), header.end());
        const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
        b.insert(b.end(), bytes, bytes + data);
        return b;
    }
    static pkgw::Bytes DataFile(const std::string& name)
    {
        std::ifstream f(std::string(RUNNER_TEST_DATA) + "/audio/" + name, std::ios::binary);
        return pkgw::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    static std::vector<int16_t> Raw(const std::string& name)
    {
        const pkgw::Bytes b = DataFile(name);
        std::vector<int16_t> s(b.size() / 2);
        std::memcpy(s.data(), b.data(), s.size() * 2);
        return s;
    }

    pkgw::Bytes m_package;
    static inline LoadSaveRoots s_roots;
};
