// Sprites from bytecode through the builtin table.
//
// BM_DrawSpriteBytecodeGL beside BM_Love11Draw in the same run: 10,000
// sprites a frame (a code unit of 1,000 draw_sprite calls at the positions of
// QuadWorkload.h, run 10 times) of one 32 x 32 half-transparent sprite,
// alpha blended into a 960 x 540 target on the OpenGL device headless, one
// pixel read back a frame; LÖVE 11 draws the same image at the same places
// with love.graphics.draw from Lua (kLoveQuadsMain). Goal: at least LÖVE's
// sprites per second. Each reports its sprites per second and the process
// CPU time per sprite.
//
// BM_DrawSpriteBytecodeRecording: the same code unit on the recording
// device, the cost of the interpreter, the call bridge, the handler, the
// sprite drawing and the batch without a rasterizer.
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include "BenchSprite.h"
#include "QuadTargetGL.h"

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "BytecodeAsm.h"
#include "core/BytecodeVerify.h"
#include "core/Code_Function.h"
#include "core/MemoryManager.h"
#include "core/VM.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "sprites/Function_Graphics.h"
#include "sprites/Sprite.h"

namespace {


// One code unit: draw_sprite(0, 0, x, y) at each position.
struct SpriteProgram : BuiltinQuadsProgram {
    bool Build(std::string& error)
    {
        return BuiltinQuadsProgram::Build("draw_sprite", InitGraphicFunctions,
                                          [](float x, float y) { return std::vector<double>{0, 0, x, y}; }, error);
    }
};

void BM_DrawSpriteBytecodeGL(benchmark::State& state)
{
    SpriteProgram program;
    std::string error;
    if (!program.Build(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QuadTargetGL target;
    if (!target.Open(state)) return;
    OneSprite sprite;
    target.RunFrames(state, "sprite", [&] { program.Run(); });
}
BENCHMARK(BM_DrawSpriteBytecodeGL)->Unit(benchmark::kMillisecond)->UseRealTime();

// LÖVE draws the same image at the same places from Lua (QuadWorkload.h's
// program); it reports quads per second, and the process CPU time per sprite
// is measured here.
void BM_Love11Draw(benchmark::State& state)
{
    RunLoveQuadsPerItem(state, "sprite_builtins", kLoveQuadsMain, "sprite");
}
BENCHMARK(BM_Love11Draw)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawSpriteBytecodeRecording(benchmark::State& state)
{
    SpriteProgram program;
    std::string error;
    if (!program.Build(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QuadTargetRecording target;
    if (!target.Open(state)) return;
    OneSprite sprite;
    target.RunBatches(state, [&] { program.Run(); });
}
BENCHMARK(BM_DrawSpriteBytecodeRecording);

}  // namespace
