// The drawing builtins called by name through the builtin table, as the
// interpreter calls them (arguments padded with undefined values up to the
// registered count), on the recording device of the batch tests with a 64 x
// 64 render size inside a scene.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics_batch/BatchFixture.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Text.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

namespace gfxbuiltins {

// An argument: a real, or a string when text is set.
struct Arg {
    double      real = 0;
    const char* text = nullptr;
    Arg(double d) : real(d) {}
    Arg(int i) : real(i) {}
    Arg(const char* t) : text(t) {}
};

// Calls a builtin by name through the builtin table's call bridge, with the
// arguments given, and returns its result; the caller releases it.
inline RValue CallBuiltin(const char* name, std::vector<Arg> args = {})
{
    int id = -1;
    RValue result = RValue_MakeUndefined();
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << name << " is not registered";
        return result;
    }
    std::vector<RValue> values(args.size(), RValue_MakeUndefined());
    std::vector<RValue*> pointers;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].text) RValue_SetString(values[i], args[i].text);
        else values[i] = RValue_MakeReal(args[i].real);
        pointers.push_back(&values[i]);
    }
    Builtin_Call(nullptr, nullptr, &result, int(args.size()), id, pointers.data());
    for (RValue& v : values) RValue_Release(v);
    return result;
}

// The real result of a builtin (NaN when the result is not a real).
inline double CallReal(const char* name, std::vector<Arg> args = {})
{
    RValue r = CallBuiltin(name, std::move(args));
    const double d = r.Kind() == VALUE_REAL ? r.val : NAN;
    RValue_Release(r);
    return d;
}

struct GraphicsBuiltinsFixture : batchtest::BatchFixture {
    void SetUp() override
    {
        batchtest::BatchFixture::SetUp();
        Runner_Connect();
        InitTQLFunctions();
        // A runtime error would end the test process: it fails the test instead
        // (tests that expect one install their own).
        g_ErrorHost.exitProcess = [](int) { ADD_FAILURE() << "a runtime error ended the run"; };
        g_RenderWidth = g_DeviceWidth = 64;
        g_RenderHeight = g_DeviceHeight = 64;
        g_SceneDepth = 1;
    }
    void TearDown() override
    {
        GR_Text_Shutdown();   // the default font goes before the textures
        g_SceneDepth = 0;
        g_RenderWidth = g_DeviceWidth = 0;
        g_RenderHeight = g_DeviceHeight = 0;
        batchtest::BatchFixture::TearDown();
    }
};

}  // namespace gfxbuiltins
