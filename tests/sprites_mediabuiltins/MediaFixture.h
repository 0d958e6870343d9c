// Shared set-up of the sprite, background, sound and font builtin tests: the
// draw-builtins package (eight sprites, a vector and a skeleton sprite among
// them, a font, a background, a running room) on the recording device, image
// files served from the test data by name, PNGs saved into a folder of the
// test's own, and the debug console and error reports read back.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Transform.h"
#include "graphics/Image_PNG.h"
#include "sprites/Background.h"
#include "sprites/Function_Resource.h"
#include "sprites/Sprite_Runtime.h"
#include "sprites_drawbuiltins/DrawBuiltinsFixture.h"

namespace mediatest {

using gfxbuiltins::Arg;
using gfxbuiltins::CallBuiltin;
using gfxbuiltins::CallReal;

inline std::string DataDir() { return std::string(RUNNER_TEST_DATA) + "/sprites_mediabuiltins/"; }
inline std::string SpriteDataDir() { return std::string(RUNNER_TEST_DATA) + "/sprites_runtime/"; }

// Image files by name: this folder's, then the run-time sprite fixtures.
inline std::string FixturePath(const char* name)
{
    if (!name || std::strchr(name, '/')) return {};
    for (const std::string& dir : {DataDir(), SpriteDataDir()})
        if (std::filesystem::exists(dir + name)) return dir + name;
    return {};
}
inline bool FixtureExists(const char* name) { return !FixturePath(name).empty(); }
inline uint8_t* FixtureRead(const char* name, size_t* size)
{
    const std::string path = FixturePath(name);
    if (path.empty()) return nullptr;
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(bytes.size() + 1));
    std::memcpy(block, bytes.data(), bytes.size());
    *size = bytes.size();
    return block;
}

inline std::string g_SaveDir;

// What PIL reads in a PNG: "width height" and the RGBA bytes in hexadecimal.
inline std::string PilRead(const std::string& path)
{
    const std::string command = "/usr/bin/python3 " + DataDir() + "read_rgba.py '" + path + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    return out;
}

// A value a builtin gave: kind and content, released at once.
struct Result {
    enum Kind { kReal, kText, kUndefined, kOther } kind = kOther;
    double real = 0;
    std::string text;
    explicit Result(RValue r)
    {
        if (r.Kind() == VALUE_REAL) kind = kReal, real = r.val;
        else if (r.Kind() == VALUE_STRING) kind = kText, text = RValue_GetString(r);
        else if (r.Kind() == VALUE_UNDEFINED) kind = kUndefined;
        RValue_Release(r);
    }
};

struct MediaFixture : drawbuiltins::DrawBuiltinsFixture {
    TErrStreamConsole debug;

    void SetUp() override
    {
        drawbuiltins::DrawBuiltinsFixture::SetUp();
        g_DebugConsole = &debug;
        // The view a room draw sets over the whole screen: screen copies are
        // cut to it.
        g_ViewBounds = GR_IntRect{0, 0, g_RenderWidth, g_RenderHeight};
        g_SpriteRuntime.fileExists = FixtureExists;
        g_SpriteRuntime.readFile = FixtureRead;
        g_BackgroundFiles.read = FixtureRead;
        g_SaveDir = std::string(RUNNER_BINARY_DIR) + "/sprites_mediabuiltins_saves_" + std::to_string(getpid());
        std::filesystem::remove_all(g_SaveDir);
        g_pfnSavePathResolve = [](const char* name) { return g_SaveDir + "/" + name; };
        g_pfnSaveFileWrite = Image_WriteFileInPlace;
    }
    void TearDown() override
    {
        g_pfnSavePathResolve = Image_SavePathInWorkingFolder;
        g_pfnSaveFileWrite = Image_WriteFileInPlace;
        std::filesystem::remove_all(g_SaveDir);
        drawbuiltins::DrawBuiltinsFixture::TearDown();
    }

    static std::string Saved(const char* name) { return g_SaveDir + "/" + name; }
    // The debug console's text since the previous call.
    std::string Console()
    {
        std::string t = TestSupport_ConsoleText(debug);
        debug.Clear();
        return t;
    }
};

} // namespace mediatest
