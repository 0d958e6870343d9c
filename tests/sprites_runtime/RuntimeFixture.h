// What the run-time sprite tests share: files served by name from memory
// through the sprite file hooks, the PIL-made fixtures and what PIL read from
// them (tests/data/sprites_runtime/images.expect), and a log console.
#pragma once
#include "ConsoleText.h"
#include "PackageWriter.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "graphics/Bitmap32.h"
#include "runtime/AsyncRequests.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rtsprite {

inline std::map<std::string, pkgw::Bytes>& Files()
{
    static std::map<std::string, pkgw::Bytes> files;
    return files;
}

inline bool FileExists(const char* name) { return Files().count(name) != 0; }

inline uint8_t* ReadFile(const char* name, size_t* size)
{
    auto it = Files().find(name);
    if (it == Files().end()) return nullptr;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(it->second.size() + 1));
    if (!it->second.empty()) std::memcpy(block, it->second.data(), it->second.size());
    *size = it->second.size();
    return block;
}

inline std::string DataDir() { return std::string(RUNNER_TEST_DATA) + "/sprites_runtime/"; }

inline pkgw::Bytes Fixture(const std::string& name) { return pkgw::ReadFileBytes(DataDir() + name); }

// PIL's RGBA bytes of a fixture as 0xAARRGGBB words.
struct Expected {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

inline Expected PilPixels(const std::string& file)
{
    std::ifstream in(DataDir() + "images.expect");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind, name, raw;
        Expected e;
        if (!(l >> kind >> name) || kind != "pixels" || name != file) continue;
        l >> e.width >> e.height >> raw;
        const pkgw::Bytes bytes = Fixture(raw);
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            e.argb.push_back(uint32_t(bytes[i + 3]) << 24 | uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 |
                             bytes[i + 2]);
        return e;
    }
    return {};
}

// The RGBA bytes of a bitmap, as PIL's tobytes() gives them.
inline std::vector<uint8_t> Rgba(const CBitmap32& b) { return b.ToRGBA(); }

// Largest difference of any channel; 256 when the sizes differ. Colour is not
// compared where both pixels are fully transparent.
inline int MaxDifference(const CBitmap32& b, const Expected& e)
{
    if (b.GetWidth() != e.width || b.GetHeight() != e.height || e.argb.size() != size_t(e.width) * e.height)
        return 256;
    int worst = 0;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            const uint32_t p = b.Pixel(x, y), q = e.argb[size_t(y) * e.width + x];
            const bool clear = (p >> 24) == 0 && (q >> 24) == 0;
            for (int shift = clear ? 24 : 0; shift <= 24; shift += 8) {
                const int d = std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF));
                worst = std::max(worst, d);
            }
        }
    return worst;
}

class RuntimeSprites : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        g_OutputConsole = &m_out;
        g_bHeadless = true;   // reports are recorded, no dialog
        g_SpriteRuntime.fileExists = FileExists;
        g_SpriteRuntime.readFile = ReadFile;
        for (const char* n : {"strip.png", "alpha.png", "palette.png", "index0.gif", "grey128.jpg", "strip.jpg",
                              "colour24.bmp", "colour8.bmp"})
            Files()[n] = Fixture(n);
    }
    void TearDown() override
    {
        Async_FreeAll();
        Sprite_Init();
        Files().clear();
        TestSupport_ResetRunState();
    }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }
    std::string LastError() const { return g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : ""; }

    TErrStreamConsole m_log;
    TErrStreamConsole m_out;
};

} // namespace rtsprite
