// The vertex-format and vertex-buffer builtins called by name through the
// builtin table on the recording device of the batch tests, with reports
// taken one at a time (an abort report would drop every later one, so each
// is cleared after it is read).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sprites_graphics/GraphicsFixture.h"
#include "core/Error.h"
#include "graphics/Buffer_Vertex.h"
#include "graphics/GR_VertexFormat.h"
#include "runtime/ReleaseMode.h"

namespace vertextest {

using gfxbuiltins::Arg;

// Calls a builtin by name with values of any kind; the caller releases the result.
inline RValue CallValues(const char* name, std::vector<RValue> values)
{
    int id = -1;
    RValue result = RValue_MakeUndefined();
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << name << " is not registered";
        return result;
    }
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    Builtin_Call(nullptr, nullptr, &result, int(values.size()), id, pointers.data());
    for (RValue& v : values) RValue_Release(v);
    return result;
}

struct Report {
    std::string text;   // the framed text, "" when nothing was reported
    bool abort = false;
};

struct VertexFixture : gfxbuiltins::GraphicsBuiltinsFixture {
    void SetUp() override
    {
        gfxbuiltins::GraphicsBuiltinsFixture::SetUp();
        g_ShowErrors = false;
        g_ErrorOccurred = false;
        g_ErrorAbort = false;
        g_ErrorHost.endGame = Error_SkipStep;
        Runner_SetReleaseMode(true);
    }
    void TearDown() override
    {
        Runner_SetReleaseMode(true);
        VertexBuffer_FreeAll();
        VertexFormat_Reset();
        g_ErrorOccurred = false;
        g_ErrorAbort = false;
        g_ShowErrors = true;
        gfxbuiltins::GraphicsBuiltinsFixture::TearDown();
    }

    double Call(const char* name, std::vector<Arg> args = {}) { return gfxbuiltins::CallReal(name, std::move(args)); }

    // The report since the last call, cleared.
    Report Take()
    {
        Report r;
        if (g_ErrorOccurred && g_ErrorLast && g_ErrorLast->text) r.text = g_ErrorLast->text;
        r.abort = g_ErrorAbort;
        g_ErrorOccurred = false;
        g_ErrorAbort = false;
        return r;
    }
    // The last report is exactly this message as the reporter frames it.
    ::testing::AssertionResult Reported(const std::string& message, bool abort)
    {
        Report r = Take();
        if (r.text.empty()) return ::testing::AssertionFailure() << "nothing reported; wanted " << message;
        const std::string framed = Error_FormatReport(message.c_str(), abort);
        if (r.text != framed) return ::testing::AssertionFailure() << "reported\n" << r.text << "\nwanted\n" << framed;
        if (r.abort != abort) return ::testing::AssertionFailure() << "abort " << r.abort << " for " << message;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Quiet()
    {
        Report r = Take();
        if (!r.text.empty()) return ::testing::AssertionFailure() << "reported " << r.text;
        return ::testing::AssertionSuccess();
    }

    // A format made of (type, usage) elements through vertex_format_add_custom.
    int Format(std::vector<std::pair<int, int>> elements)
    {
        Call("vertex_format_begin");
        for (auto [type, usage] : elements) Call("vertex_format_add_custom", {type, usage});
        return int(Call("vertex_format_end"));
    }
    // Position (2D), colour, texture coordinates: 20 bytes.
    int PosColTex()
    {
        Call("vertex_format_begin");
        Call("vertex_format_add_position");
        Call("vertex_format_add_colour");
        Call("vertex_format_add_textcoord");
        return int(Call("vertex_format_end"));
    }
    // A buffer holding n vertices of PosColTex, vertex i at (i, 2i) with
    // colour i and coordinates (i / 10, 1).
    int Filled(int format, int n, int bytes = 256)
    {
        const int b = int(Call("vertex_create_buffer_ext", {bytes}));
        Call("vertex_begin", {b, format});
        for (int i = 0; i < n; ++i) {
            Call("vertex_position", {b, i, 2 * i});
            Call("vertex_argb", {b, double(0xFF000000u + unsigned(i))});
            Call("vertex_texcoord", {b, i / 10.0, 1});
        }
        Call("vertex_end", {b});
        return b;
    }
    CVertexBuffer* Buffer(int id) { return GR_VertexBuffer_Get(id); }
    // Bytes of a buffer's block.
    std::vector<uint8_t> Block(int id)
    {
        const CVertexBuffer* b = Buffer(id);
        return b && b->data ? std::vector<uint8_t>(b->data, b->data + b->length) : std::vector<uint8_t>{};
    }
};

}  // namespace vertextest
