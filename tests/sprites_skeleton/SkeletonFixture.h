// Skeletal sprites on the recording device: the hand-made hero rig of
// tests/data/skeleton_sprite (a body quad, an arm on its own bone, a square
// bounding box, animations "walk" (2 s, the root moves 60 px right) and
// "wave" (1 s, the arm turns 90 degrees)) loaded as sprites through the
// runner's wiring, with files read from a map of names the test fills.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "PackageWriter.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "graphics_batch/BatchFixture.h"
#include "library/Function_Data_Structures.h"
#include "runtime/Instance.h"
#include "runtime/Room.h"
#include "runtime/Wiring.h"
#include "sprites/Animation_Skeleton.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

namespace skeltest {

inline std::map<std::string, pkgw::Bytes>& Files()
{
    static std::map<std::string, pkgw::Bytes> files;
    return files;
}

inline uint8_t* ReadFile(const char* name, size_t* size)
{
    auto it = Files().find(name);
    if (it == Files().end()) return nullptr;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(it->second.size() + 1));
    if (!it->second.empty()) std::memcpy(block, it->second.data(), it->second.size());
    *size = it->second.size();
    return block;
}

inline std::string DataPath(const std::string& name) { return std::string(RUNNER_TEST_DATA) + "/skeleton_sprite/" + name; }
inline pkgw::Bytes Data(const std::string& name) { return pkgw::ReadFileBytes(DataPath(name)); }
inline std::string Text(const std::string& name)
{
    const pkgw::Bytes b = Data(name);
    return std::string(b.begin(), b.end());
}

struct SkelVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct SkeletonFixture : batchtest::BatchFixture {
    TErrStreamConsole log, out;

    void SetUp() override
    {
        batchtest::BatchFixture::SetUp();
        Runner_Connect();
        g_DebugConsole = &log;
        g_OutputConsole = &out;
        g_bHeadless = true;
        g_ErrorHost.exitProcess = [](int) { ADD_FAILURE() << "a runtime error ended the run"; };
        g_SpriteRuntime.fileExists = [](const char* name) { return Files().count(name) != 0; };
        g_SpriteRuntime.readFile = ReadFile;
        // Files under the names scripts would give them: a folder and a bare name.
        for (const char* n : {"hero.json", "hero.atlas", "hero.png"}) Files()[std::string("skel/") + n] = Data(n);
        Sprite_Init();
    }
    void TearDown() override
    {
        Sprite_Init();
        DS_FreeAll();
        Files().clear();
        g_RunRoom = nullptr;
        batchtest::BatchFixture::TearDown();
    }

    // The hero as a sprite of the table; its index.
    int AddHero()
    {
        const int index = Sprite_Add("skel/hero.json", 1, false, false, false, true, 0, 0);
        EXPECT_GE(index, 0);
        EXPECT_NE(Skeleton_OfSprite(Sprite_Data(index)), nullptr) << TestSupport_ConsoleText(log);
        return index;
    }

    std::vector<SkelVertex> Flushed()
    {
        GraphicsFlush();
        std::vector<SkelVertex> all;
        for (const batchtest::Draw& d : dev->draws) {
            auto v = d.Vertices<SkelVertex>();
            all.insert(all.end(), v.begin(), v.end());
        }
        dev->draws.clear();
        return all;
    }

    std::string LastReport()
    {
        const bool reported = g_ErrorOccurred;
        g_ErrorOccurred = false;
        return reported && g_ErrorLast && g_ErrorLast->text ? std::string(g_ErrorLast->text) : std::string();
    }
};

// A builtin's argument: a real, or a string when text is set.
struct Arg {
    double real = 0;
    const char* text = nullptr;
    Arg(double d) : real(d) {}
    Arg(int i) : real(i) {}
    Arg(const char* t) : text(t) {}
};

// Calls a builtin handler directly with self, as the interpreter would.
inline RValue Call(BuiltinHandler handler, CInstance* self, std::vector<Arg> args = {})
{
    RValue result = RValue_MakeUndefined();
    std::vector<RValue> values(args.size(), RValue_MakeUndefined());
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].text) RValue_SetString(values[i], args[i].text);
        else values[i] = RValue_MakeReal(args[i].real);
    }
    handler(result, self, self, int(args.size()), values.data());
    for (RValue& v : values) RValue_Release(v);
    return result;
}

inline std::string TextOf(const RValue& v) { return v.Kind() == VALUE_STRING ? RValue_GetString(v) : "<not a string>"; }

}  // namespace skeltest
