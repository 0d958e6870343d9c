// The fixture of the 3D tests: the capturing recording device of the batch
// tests as the renderer's device, a clean run state with the 3D state back
// at its start, the consoles captured (reports and the debug console), the
// 3D builtins in the table, and calls of builtins by name with the
// interpreter's padding.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "graphics/Function_3D.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_Model3D.h"
#include "graphics/GR_Prim3D.h"
#include "graphics_batch/BatchFixture.h"

namespace d3dtest {

using V36 = VertexPosNormalColourTex;
using batchtest::Draw;

struct D3DFixture : batchtest::BatchFixture {
    TErrStreamConsole out, debug;

    void SetUp() override
    {
        batchtest::BatchFixture::SetUp();
        Function3D_ResetRunState();
        int id;
        if (!Code_Function_Find("d3d_start", &id)) Init3DFunctions();
        g_bHeadless = true;
        g_OutputConsole = &out;
        g_DebugConsole = &debug;
        GR_Transform_ResetAll();
        GR_D3D_SetMatrix(kMatrixWorld, GfxMatrix{});
        GraphicsFlush();
        dev->draws.clear();
    }
    void TearDown() override
    {
        Function3D_ResetRunState();
        g_ModelFiles = ModelFileHost{};
        GR_Transform_ResetAll();
        batchtest::BatchFixture::TearDown();
    }

    std::string Reports() const { return TestSupport_ConsoleText(out); }
    std::string Debug() const { return TestSupport_ConsoleText(debug); }

    // Calls a builtin with these arguments (owned by the caller), padded with
    // undefined up to its registered count; the result is returned as it is.
    RValue CallV(const char* name, std::vector<RValue> argv)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_MakeUndefined();
        if (id < 0) return result;
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
        const int argc = int(argv.size());
        while (int(argv.size()) < e.argumentCount) argv.push_back(RValue_MakeUndefined());
        e.handler(result, nullptr, nullptr, argc, argv.data());
        return result;
    }
    // Real arguments; the result as a real (NaN when it is none).
    double Call(const char* name, std::initializer_list<double> args)
    {
        std::vector<RValue> argv;
        for (double a : args) argv.push_back(RValue_MakeReal(a));
        RValue r = CallV(name, argv);
        const double d = r.Kind() == VALUE_REAL ? r.val : NAN;
        RValue_Release(r);
        return d;
    }
    // Real arguments; the result's 16 (or n) reals when it is an array.
    std::vector<double> CallArray(const char* name, std::vector<RValue> argv)
    {
        RValue r = CallV(name, std::move(argv));
        std::vector<double> out;
        if (r.Kind() == VALUE_ARRAY && r.pArr && r.pArr->rowCount > 0)
            for (int i = 0; i < r.pArr->rows[0].length; ++i) out.push_back(r.pArr->rows[0].items[i].val);
        RValue_Release(r);
        return out;
    }
    static RValue ArrayOf(const std::vector<double>& values)
    {
        RValue v{};
        RValue_SetUndefined(v);
        RValue* items = RValue_NewArrayRow(v, int32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i) items[i] = RValue_MakeReal(values[i]);
        return v;
    }

    // Draws since the fixture started (or since the last clear), flushed first.
    std::vector<Draw>& Draws()
    {
        GraphicsFlush();
        return dev->draws;
    }
};

}  // namespace d3dtest
