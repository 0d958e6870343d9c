// Triangle lists on the OpenGL device made of six-vertex quads (TL, TR, BR,
// BR, BL, TL), the shape every quad emitter writes, beside groups of six that
// only look like quads and draws of more than 65,536 vertices. Every case is
// drawn twice, once as given and once with a triangle off the target appended,
// and needs the same pixels from both, so that any shortcut the device takes
// for quads (fewer vertices, index runs) must draw what the plain list draws.
// (The appended triangle has an area: Mesa's software rasterizer drops the
// whole of a short draw that ends in a zero-area triangle.)
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform_gfx/GfxTestUtil.h"
#include "platform/gfx/gl/GLDevice.h"

using namespace gfxtest;

namespace {

constexpr uint32_t kClear = 0xFF203040;

struct GLQuadListFixture : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    uint32_t W = 24, H = 16;

    void SetUp() override
    {
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
        Set2DView(*device, float(W), float(H));
        device->SetRenderState(GfxRS::ShadeMode, GfxShade_Gouraud);
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
    }
    void TearDown() override
    {
        if (device) device->EndScene();
    }

    // Pixels after drawing the list, from user memory or from a vertex buffer.
    std::vector<uint32_t> Draw(const std::vector<V24>& list, bool fromBuffer)
    {
        EXPECT_EQ(device->Clear(GfxClear_Target, kClear, 1, 0), GfxResult::Ok);
        device->SetFVF(0x142);
        const uint32_t triangles = uint32_t(list.size() / 3);
        if (fromBuffer) {
            GfxRef<GfxVertexBuffer> vb;
            const uint32_t bytes = uint32_t(list.size() * sizeof(V24));
            EXPECT_EQ(device->CreateVertexBuffer(bytes, GfxUsage_Dynamic | GfxUsage_WriteOnly, 0x142,
                                                 GfxPool::Default, vb.out()),
                      GfxResult::Ok);
            void* p = nullptr;
            EXPECT_EQ(vb->Lock(0, 0, &p, GfxLock_Discard), GfxResult::Ok);
            memcpy(p, list.data(), bytes);
            vb->Unlock();
            device->SetStreamSource(0, vb.get(), 0, sizeof(V24));
            EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, triangles), GfxResult::Ok);
        } else {
            EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, triangles, list.data(), sizeof(V24)),
                      GfxResult::Ok);
        }
        return ReadBackBuffer(*device);
    }
};

// A quad over [x0, x1) x [y0, y1) with a colour per corner (TL, TR, BR, BL).
void AddQuad(std::vector<V24>& out, float x0, float y0, float x1, float y1, const uint32_t c[4])
{
    V24 q[6];
    Quad24(q, x0, y0, x1, y1, 0);
    const int corner[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        q[i].colour = c[corner[i]];
        out.push_back(q[i]);
    }
}

std::vector<V24> Quads(uint32_t count, uint32_t w, uint32_t h)
{
    std::vector<V24> list;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = float((i * 5) % w), y = float((i * 3) % h);
        const uint32_t c[4] = {0xFF000000u | i * 0x10307u, 0xFF00FF00u ^ i, 0xFF8000FFu + (i << 8), 0xFFFFFFFFu - i};
        AddQuad(list, x, y, x + 7, y + 5, c);
    }
    return list;
}

}  // namespace

TEST_F(GLQuadListFixture, QuadListsDrawAsTheirTrianglesDo)
{
    struct Case {
        const char* name;
        std::function<std::vector<V24>()> make;
    };
    const Case cases[] = {
        {"one quad", [&] { return Quads(1, W, H); }},
        {"overlapping quads with a colour per corner", [&] { return Quads(40, W, H); }},
        {"third vertex of a group differs from the fourth",
         [&] {
             auto l = Quads(6, W, H);
             l[6 * 4 + 3].colour = 0xFF0000FF;
             return l;
         }},
        {"last vertex of the last group differs from its first",
         [&] {
             auto l = Quads(6, W, H);
             l.back().colour = 0xFFFF0000;
             l.back().u = 0.25f;
             return l;
         }},
        {"groups of six that are two unrelated triangles",
         [&] {
             std::vector<V24> l = {{1, 1, 0, 0xFFFF0000, 0, 0},   {20, 2, 0, 0xFF00FF00, 0, 0},
                                   {3, 14, 0, 0xFF0000FF, 0, 0},  {22, 15, 0, 0xFFFFFF00, 0, 0},
                                   {2, 12, 0, 0xFF00FFFF, 0, 0},  {15, 0, 0, 0xFFFF00FF, 0, 0}};
             return l;
         }},
        {"more quads than 16-bit indices reach", [&] { return Quads(11000, W, H); }},
    };
    for (const Case& c : cases)
        for (bool fromBuffer : {false, true}) {
            std::vector<V24> list = c.make();
            const auto got = Draw(list, fromBuffer);
            // The same triangles and one off the target: 6n + 3 vertices are never read as quads.
            list.push_back({-10, -10, 0, 0xFFFFFFFF, 0, 0});
            list.push_back({-9, -10, 0, 0xFFFFFFFF, 0, 0});
            list.push_back({-10, -9, 0, 0xFFFFFFFF, 0, 0});
            const auto want = Draw(list, fromBuffer);
            ASSERT_EQ(got.size(), want.size());
            size_t differing = 0;
            for (size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
            EXPECT_EQ(differing, 0u) << c.name << (fromBuffer ? " (vertex buffer)" : " (user memory)");
            // Every case draws something.
            size_t drawn = 0;
            for (uint32_t p : got) drawn += p != kClear;
            EXPECT_GT(drawn, 0u) << c.name;
        }
}

TEST_F(GLQuadListFixture, QuadsPastThe65536thVertexAreDrawn)
{
    // 11,000 quads off the target, then one per pixel row at the end: only
    // quads past the 65,536th vertex reach the pixels.
    std::vector<V24> list;
    const uint32_t off[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (uint32_t i = 0; i < 11000; ++i) AddQuad(list, -10, -10, -5, -5, off);
    for (uint32_t y = 0; y < H; ++y) {
        const uint32_t c = 0xFF000000u | y * 0x0F0F0Fu;
        const uint32_t cs[4] = {c, c, c, c};
        AddQuad(list, 0, float(y), float(W), float(y + 1), cs);
    }
    for (bool fromBuffer : {false, true}) {
        const auto px = Draw(list, fromBuffer);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; x += 7)
                ASSERT_EQ(px[size_t(y) * W + x], 0xFF000000u | y * 0x0F0F0Fu)
                    << x << "," << y << (fromBuffer ? " (vertex buffer)" : " (user memory)");
    }
}
