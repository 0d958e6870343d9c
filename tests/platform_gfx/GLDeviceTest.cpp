// The OpenGL device, headless: pixels drawn through it are read back and
// compared with the values the renderer's rules give.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
#include <cstring>
#include <gtest/gtest.h>

#include "platform_gfx/GfxTestUtil.h"
#include "platform/gfx/gl/GLDevice.h"

using namespace gfxtest;

namespace {

// Draws small pictures through the graphics device and compares the pixels read back with values
// worked out by hand or by a short formula. Tests on the shared fixture start with an open scene
// and a back buffer cleared to a colour that none of their draws use, so untouched pixels can be
// told from drawn ones. Shared helpers build quads, send the transform product to shader registers
// and index the pixels. The tests that destroy the device or need a window create their own system
// and device, and the window tests read the window's framebuffer with plain GL calls after a
// present.
constexpr uint32_t kClear = 0xFF4BCD73;

// Members are destroyed in reverse order of declaration, so the device goes before the system that
// created it; keep system declared first. W and H give the size of the back buffer at SetUp and
// stay 16 and 12 even when a test binds another target or resets the device.
struct GLFixture : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    uint32_t W = 16, H = 12;

    // Leaves the scene open for the whole test body, which is why tests can draw at once and
    // TearDown ends the scene. Depth is cleared to 1.0, the farthest value, so the first
    // depth-tested draw passes. The 2D view is set before any draw because quad corners are given
    // in pixels.
    void SetUp() override
    {
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(device->Clear(GfxClear_Target | GfxClear_ZBuffer, kClear, 1.0f, 0), GfxResult::Ok);
    }
    void TearDown() override
    {
        // GoogleTest still runs TearDown after a fatal failure in SetUp, so device may be null
        // here when opening it failed.
        if (device) device->EndScene();
    }

    // Draws two triangles over x0..x1, y0..y1 in pixels of the current 2D view. The vertex format
    // must describe the same layout as V24, whose size is passed as the stride; both have to
    // change together. It sets the format on each call, so a test may use another layout in
    // between. A failed ASSERT leaves this helper but not the test that called it.
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        V24 q[6];
        Quad24(q, x0, y0, x1, y1, colour);
        device->SetFVF(0x142);
        ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24)), GfxResult::Ok);
    }
    // Rows are W pixels apart, so this fits read-backs of the 16 x 12 back buffer: pixel (5, 3) is
    // element 53. Targets of another width are indexed by their own width in the tests, since this
    // would pick the wrong row for them. There is no bounds check.
    uint32_t At(const std::vector<uint32_t>& px, uint32_t x, uint32_t y) const { return px[size_t(y) * W + x]; }
    // The world-view-projection product (the world left out when asked) in
    // registers 16..19, one matrix column a register, as the renderer writes
    // a 4 x 4 constant.
    void SendWorldViewProjection(bool withWorld)
    {
        // Reads the device's transforms as they are at the call, so it has to follow the Set2DView
        // whose view the program should use. A later change of view does not reach the registers
        // until this is called again.
        const GfxMatrix world = device->GetTransform(GfxTransform::World);
        const GfxMatrix view = device->GetTransform(GfxTransform::View);
        const GfxMatrix projection = device->GetTransform(GfxTransform::Projection);
        const GfxMatrix wvp = withWorld ? Gfx_Multiply(Gfx_Multiply(world, view), projection)
                                        : Gfx_Multiply(view, projection);
        // The loop transposes: regs[k * 4 + r] takes row r of column k, so element m[3][0] lands
        // in regs[3], the fourth component of the first register. The vertex program multiplies a
        // row vector by the matrix, so each output component is a dot product with one such
        // register. The first register is 16 because the program reads matrix 4 of its array and
        // the four before it take four registers each.
        float regs[16];
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 4; ++r) regs[k * 4 + r] = wvp.m[r][k];
        device->SetVertexShaderConstantF(16, regs, 4);
    }
    // A 1 x 1 opaque white texture.
    void MakeWhite(GfxRef<GfxTexture>& white)
    {
        // An ASSERT in here ends just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. Sampling the texture gives 1 in all four
        // channels, which leaves the product in the tint program equal to vertex colour times
        // tint.
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, white.out()), GfxResult::Ok);
        GfxLockedRect lr;
        ASSERT_EQ(white->LockRect(0, lr, nullptr, 0), GfxResult::Ok);
        const uint32_t texel = 0xFFFFFFFF;
        memcpy(lr.bits, &texel, 4);
        white->UnlockRect(0);
    }
};

}  // namespace

// Takes the path without the read-back helper: a copy into a system-memory surface, a read-only
// lock, then a look at single bytes. This fixes the byte order in memory, which comparing whole
// 32-bit values would leave open.
TEST_F(GLFixture, ClearReadsBackExactBytes)
{
    GfxRef<GfxSurface> bb, copy;
    device->GetBackBuffer(bb.out());
    ASSERT_EQ(device->CreateOffscreenPlainSurface(W, H, GfxFormat::A8R8G8B8, GfxPool::SystemMem, copy.out()),
              GfxResult::Ok);
    ASSERT_EQ(device->GetRenderTargetData(bb.get(), copy.get()), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(copy->LockRect(lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
    for (uint32_t y = 0; y < H; ++y) {
        // Rows are stepped by the pitch the lock returned and not by W * 4, as a surface may pad
        // its rows.
        const uint8_t* row = static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch;
        for (uint32_t x = 0; x < W; ++x) {
            // The clear colour 0xFF4BCD73 is stored lowest byte first: blue 0x73, green 0xCD, red
            // 0x4B, then alpha 0xFF.
            ASSERT_EQ(row[x * 4 + 0], 0x73);
            ASSERT_EQ(row[x * 4 + 1], 0xCD);
            ASSERT_EQ(row[x * 4 + 2], 0x4B);
            ASSERT_EQ(row[x * 4 + 3], 0xFF);
        }
    }
    copy->UnlockRect();
}

// The viewport starts at (2, 3) and is 4 wide and 5 high, so the clear may change x 2..5 and y
// 3..7, which is 20 pixels. The read-back covers the whole back buffer whatever the viewport, so
// the other 172 pixels can be checked for the fixture's colour.
TEST_F(GLFixture, ClearCoversOnlyTheViewport)
{
    device->SetViewport(GfxViewport{2, 3, 4, 5, 0, 1});
    device->Clear(GfxClear_Target, 0xFF0000FF, 1, 0);
    auto px = ReadBackBuffer(*device);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            ASSERT_EQ(At(px, x, y), inside ? 0xFF0000FFu : kClear) << x << "," << y;
        }
}

// Checks the fill rule at whole-pixel corners: a pixel belongs to the quad when x0 <= x < x1 and
// y0 <= y < y1. The cases are an inner quad of 4 x 3 pixels, the full target, a single pixel, and
// a quad hanging over the left and bottom edges, of which x 0..2 and y 9..11 remain.
TEST_F(GLFixture, OrthographicQuadWithHalfPixelShiftCoversExactPixels)
{
    struct Case { float x0, y0, x1, y1; };
    const Case cases[] = {{2, 1, 6, 4}, {0, 0, 16, 12}, {5, 5, 6, 6}, {-3, 9, 3, 20}};
    for (const Case& c : cases) {
        // Without this clear the second case, which fills the whole target, would leave red under
        // the two quads that follow.
        device->Clear(GfxClear_Target, kClear, 1, 0);
        DrawQuad(c.x0, c.y0, c.x1, c.y1, 0xFFFF0000);
        auto px = ReadBackBuffer(*device);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                bool inside = float(x) >= c.x0 && float(x) < c.x1 && float(y) >= c.y0 && float(y) < c.y1;
                ASSERT_EQ(At(px, x, y), inside ? 0xFFFF0000u : kClear)
                    << "quad " << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
            }
    }
}

// Draws a 4 x 4 texture over exactly 4 x 4 pixels, so texel i must land at column 3 + i % 4 and
// row 2 + i / 4. A shift by half a texel, a swap of axes or any filtering between neighbours would
// change the values compared.
TEST_F(GLFixture, PointSampledTextureMapsTexelForTexel)
{
    GfxRef<GfxTexture> tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out()), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(tex->LockRect(0, lr, nullptr, 0), GfxResult::Ok);
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i) {
        // Red rises, green falls and blue rises at another rate, so no two texels agree. Texel 5
        // has red 80, green 175 and blue 35, and shows at pixel (4, 3). The copy goes texel by
        // texel through the pitch, since the rows of the locked level may be farther apart than 16
        // bytes.
        texels[i] = 0xFF000000u | (i * 16u) << 16 | (255 - i * 16u) << 8 | (i * 7u);
        memcpy(static_cast<uint8_t*>(lr.bits) + (i / 4) * lr.pitch + (i % 4) * 4, &texels[i], 4);
    }
    tex->UnlockRect(0);
    device->SetTexture(0, tex.get());
    DrawQuad(3, 2, 7, 6, 0xFFFFFFFF);
    auto px = ReadBackBuffer(*device);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(At(px, 3 + i % 4, 2 + i / 4), texels[i]) << "texel " << i;
    // The pixels just left and just right of the quad: it starts at x 3 and ends before x 7.
    EXPECT_EQ(At(px, 2, 2), kClear);
    EXPECT_EQ(At(px, 7, 5), kClear);
}

// Writes one texel or block at the start of the level in its stored byte form, draws the texture
// and looks at pixel (0, 0). The other texels of the uncompressed formats are not set by the test
// and not compared.
TEST_F(GLFixture, TextureFormatsSampleTheirStoredColour)
{
    struct Case {
        GfxFormat format;
        std::vector<uint8_t> block;   // the first texel (or 4 x 4 block) as stored
        uint32_t expect;
        int tolerance;
    };
    // Bytes are listed in memory order. For A4R4G4B4, 0x69 0xF3 is the word 0xF369, and doubling
    // each nibble gives FF 33 66 99. X8R8G8B8 stores 0 in the unused byte yet must read as alpha
    // 0xFF. The float formats allow a difference of 1 because 0.5 * 255 is 127.5. In the
    // compressed blocks both end colours are equal and the indices are 0: 0xF800 is pure red and
    // 0x07E0 pure green in 5:6:5 bits.
    const Case cases[] = {
        {GfxFormat::A8R8G8B8, {0x99, 0x66, 0x33, 0x80}, 0x80336699, 0},
        {GfxFormat::X8R8G8B8, {0x99, 0x66, 0x33, 0x00}, 0xFF336699, 0},
        {GfxFormat::A4R4G4B4, {0x69, 0xF3}, 0xFF336699, 0},
        {GfxFormat::R32F, {0x00, 0x00, 0x00, 0x3F}, 0xFF80FFFF, 1},       // 0.5 in red, 1 elsewhere
        {GfxFormat::R16F, {0x00, 0x38}, 0xFF80FFFF, 1},                   // 0.5 as a half float
        {GfxFormat::DXT1, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}, 0xFFFF0000, 0},
        {GfxFormat::DXT5, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}, 0xFF00FF00, 0},
    };
    // With blending off the sampled alpha reaches the target as it is; the first case expects 0x80
    // there, not a mixture with the clear colour.
    device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
    for (const Case& c : cases) {
        GfxRef<GfxTexture> tex;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, GfxPool::Managed, tex.out()), GfxResult::Ok)
            << Gfx_FormatName(c.format);
        GfxLockedRect lr;
        ASSERT_EQ(tex->LockRect(0, lr, nullptr, 0), GfxResult::Ok);
        memcpy(lr.bits, c.block.data(), c.block.size());
        tex->UnlockRect(0);
        device->SetTexture(0, tex.get());
        DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
        auto px = ReadBackBuffer(*device);
        EXPECT_TRUE(Near(At(px, 0, 0), c.expect, c.tolerance)) << Gfx_FormatName(c.format);
        // The texture is taken off the device before the reference to it ends with this round of
        // the loop.
        device->SetTexture(0, nullptr);
    }
}

// Pixels smaller than their level (a picture in a texture rounded up) are
// written the same way, with zeros around them: no memory copy of the level
// is kept, a lock reads back the pixels and the zeros, and the writes of the
// zeros in bands (a level wider than one band of them) leave nothing out.
TEST_F(GLFixture, ACornerWriteLivesOnTheDeviceWithZerosAround)
{
    // One row of the table: the size of the level and of the smaller block written into its
    // top-left corner.
    struct Case {
        uint32_t levelW, levelH, w, h;
        bool secondWrite;   // into storage made by a first write of other texels
    };
    // The cases cover space to the right and below, the same over older contents, a block of full
    // width with space below only, a level of 4 MB, and a block that fills its level and so needs
    // no zeros.
    const Case cases[] = {{8, 4, 5, 3, false}, {8, 4, 5, 3, true}, {8, 8, 8, 5, false}, {4096, 256, 3000, 100, false},
                          {4, 4, 4, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levelW) + "x" + std::to_string(c.levelH) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        GfxRef<GfxTexture> tex;
        ASSERT_EQ(device->CreateTexture(c.levelW, c.levelH, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out()),
                  GfxResult::Ok);
        // The first write fills the level with 0x77. If the corner write left out some of the
        // zeros, the old 0x77 would show there, whereas fresh storage might happen to hold zeros
        // already.
        if (c.secondWrite) {
            const std::vector<uint8_t> old(size_t(c.levelW) * c.levelH * 4, 0x77);
            ASSERT_EQ(tex->WriteLevel(0, old.data()), GfxResult::Ok);
        }
        std::vector<uint8_t> bytes(size_t(c.w) * c.h * 4);
        // Neighbouring bytes differ by 37 modulo 256, so a block shifted by a byte, a texel or a
        // row does not match itself. The block is packed tightly: its rows are w * 4 bytes apart,
        // not the width of the level.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
        ASSERT_EQ(tex->WriteLevelCorner(0, c.w, c.h, bytes.data()), GfxResult::Ok);
        // These two checks must come before the lock below, because a lock reads the level back
        // into memory.
        EXPECT_TRUE(tex->m_levelData[0].empty());
        EXPECT_EQ(tex->m_deviceOnly, 1u);
        GfxLockedRect lr;
        ASSERT_EQ(tex->LockRect(0, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
        // Mismatches are counted and reported once; an expectation per byte could print up to four
        // million failures for the 4096 x 256 level.
        size_t wrong = 0;
        for (uint32_t y = 0; y < c.levelH; ++y)
            for (uint32_t x = 0; x < c.levelW * 4; ++x) {
                // The two sides use different strides: the locked level steps by its pitch, the
                // source block by c.w * 4. In the 8 x 4 case with a block of 5 x 3, bytes 0..19 of
                // rows 0..2 come from the block, while bytes 20..31 and the whole of row 3 must be
                // 0.
                const uint8_t got = static_cast<uint8_t*>(lr.bits)[y * uint32_t(lr.pitch) + x];
                const uint8_t want = y < c.h && x < c.w * 4 ? bytes[y * c.w * 4 + x] : 0;
                wrong += got != want;
            }
        EXPECT_EQ(wrong, 0u);
        tex->UnlockRect(0);
    }
    // Refused: larger than the level, nothing, a render target.
    GfxRef<GfxTexture> plain, rt;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, plain.out()), GfxResult::Ok);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, rt.out()),
              GfxResult::Ok);
    // 100 bytes are enough for the largest request below, 5 x 4 texels of 4 bytes, so the source
    // is long enough and the refusal concerns the arguments alone.
    const std::vector<uint8_t> block(100, 0x11);
    EXPECT_EQ(plain->WriteLevelCorner(0, 5, 4, block.data()), GfxResult::InvalidCall);
    EXPECT_EQ(plain->WriteLevelCorner(0, 0, 4, block.data()), GfxResult::InvalidCall);
    EXPECT_EQ(plain->WriteLevelCorner(0, 2, 2, nullptr), GfxResult::InvalidCall);
    EXPECT_EQ(rt->WriteLevelCorner(0, 2, 2, block.data()), GfxResult::InvalidCall);
}

// A whole level written at once lives in GL's storage only: it draws, and
// a lock reads it back into the memory copy, where a partial write then
// lands beside the texels read back.
TEST_F(GLFixture, WholeLevelWritesLiveOnTheDeviceUntilLocked)
{
    // Each format runs through the same cycle: write, draw where comparable, lock to read back,
    // change one texel, write again.
    struct Case {
        GfxFormat format;
        uint32_t bytesPerTexel;
    };
    const Case cases[] = {{GfxFormat::A8R8G8B8, 4}, {GfxFormat::X8R8G8B8, 4}, {GfxFormat::A4R4G4B4, 2}};
    device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(Gfx_FormatName(c.format));
        GfxRef<GfxTexture> tex;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, GfxPool::Managed, tex.out()), GfxResult::Ok);
        std::vector<uint8_t> bytes(16 * c.bytesPerTexel);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
        if (c.format == GfxFormat::A8R8G8B8)
            for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0xFF;   // opaque, to compare drawn texels
        ASSERT_EQ(tex->WriteLevel(0, bytes.data()), GfxResult::Ok);
        EXPECT_TRUE(tex->m_levelData[0].empty());
        EXPECT_EQ(tex->m_deviceOnly, 1u);

        // Only this format has the bytes of the 32-bit pixels that the read-back returns, so its
        // texels can be compared directly; the other two would come back with alpha filled in or
        // with widened channels.
        if (c.format == GfxFormat::A8R8G8B8) {
            device->SetTexture(0, tex.get());
            DrawQuad(3, 2, 7, 6, 0xFFFFFFFF);
            auto px = ReadBackBuffer(*device);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t texel;
                memcpy(&texel, &bytes[i * 4], 4);
                EXPECT_EQ(At(px, 3 + i % 4, 2 + i / 4), texel) << "texel " << i;
            }
            device->SetTexture(0, nullptr);
        }

        GfxLockedRect lr;
        // Even a read-only lock brings the level into the memory copy, after which m_deviceOnly
        // drops to 0. Rows are compared one at a time because the locked rows are spaced by the
        // pitch and the source rows by 4 * bytesPerTexel.
        ASSERT_EQ(tex->LockRect(0, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
        for (uint32_t y = 0; y < 4; ++y)
            EXPECT_EQ(memcmp(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch), &bytes[y * 4 * c.bytesPerTexel],
                             4 * c.bytesPerTexel),
                      0)
                << "row " << y;
        tex->UnlockRect(0);
        EXPECT_EQ(tex->m_deviceOnly, 0u);

        // The rectangle holds the single texel (2, 1), and lr.bits points at that texel, not at
        // the start of the level, so the memset needs no offset.
        GfxRect one{2, 1, 3, 2};
        ASSERT_EQ(tex->LockRect(0, lr, &one, 0), GfxResult::Ok);
        memset(lr.bits, 0x5A, c.bytesPerTexel);
        tex->UnlockRect(0);
        // Makes the same change in the expected bytes: texel (2, 1) is number 6, at byte 24 with 4
        // bytes a texel and at byte 12 with 2. Comparing the whole vectors then shows that the
        // partial write kept the texels read back earlier, and that the memory copy has no padding
        // between rows.
        memset(&bytes[(1 * 4 + 2) * c.bytesPerTexel], 0x5A, c.bytesPerTexel);
        EXPECT_EQ(tex->m_levelData[0], bytes);
        ASSERT_EQ(tex->WriteLevel(0, bytes.data()), GfxResult::Ok);   // a second write into the storage made
        // The lock has to return what the second whole write stored, whether or not a memory copy
        // existed before it. All rows are compared in one go, which relies on the rows being
        // packed.
        ASSERT_EQ(tex->LockRect(0, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
        EXPECT_EQ(memcmp(lr.bits, bytes.data(), bytes.size()), 0);
        tex->UnlockRect(0);
    }
    // Refused: compressed levels, render targets, a level that is not there.
    GfxRef<GfxTexture> dxt, rt, plain;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, GfxFormat::DXT1, GfxPool::Managed, dxt.out()), GfxResult::Ok);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, rt.out()),
              GfxResult::Ok);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, plain.out()), GfxResult::Ok);
    // 64 bytes are one full 4 x 4 level at 4 bytes a texel, the most that any of the calls below
    // could need.
    const std::vector<uint8_t> block(64, 0x11);
    EXPECT_EQ(dxt->WriteLevel(0, block.data()), GfxResult::InvalidCall);
    EXPECT_EQ(rt->WriteLevel(0, block.data()), GfxResult::InvalidCall);
    EXPECT_EQ(plain->WriteLevel(1, block.data()), GfxResult::InvalidCall);
    EXPECT_EQ(plain->WriteLevel(0, nullptr), GfxResult::InvalidCall);
    // A texture never written reads as zeros.
    GfxLockedRect lr;
    // Two refused writes were aimed at this texture just above, so the zeros also show that a
    // refusal leaves the contents alone.
    ASSERT_EQ(plain->LockRect(0, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
    EXPECT_EQ(memcmp(lr.bits, std::vector<uint8_t>(64, 0).data(), 64), 0);
    plain->UnlockRect(0);
}

// A texture that outlives its device keeps, in memory, the pixels only the
// device held.
TEST(GLDeviceGone, ATextureKeepsTheLevelsTheDeviceHeld)
{
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    ASSERT_TRUE(gfxtest::OpenHeadlessDevice(8, 8, system, device));
    GfxRef<GfxTexture> tex;
    ASSERT_EQ(device->CreateTexture(8, 2, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out()), GfxResult::Ok);
    std::vector<uint8_t> bytes(8 * 2 * 4);
    // Gives 64 different values, from 255 down to 66, so none of them can be mistaken for memory
    // that was merely zeroed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(255 - i * 3);
    ASSERT_EQ(tex->WriteLevel(0, bytes.data()), GfxResult::Ok);
    // Must be explicit: tex is declared after device, so at the end of the scope the texture would
    // go first and the case would not arise. The level was written whole and not locked, so up to
    // here its pixels are on the device alone, and the destruction of the device has to bring them
    // into m_levelData.
    device.reset();
    EXPECT_EQ(tex->Device(), nullptr);
    EXPECT_EQ(tex->m_deviceOnly, 0u);
    EXPECT_EQ(tex->m_levelData[0], bytes);
}

// Blends one colour of alpha 128 over an opaque background and computes the expected value in the
// test: source * a + destination * (1 - a) with a = 128 / 255. The tolerance of 1 allows for
// different rounding on the GPU.
TEST_F(GLFixture, SourceAlphaBlendingAtHalfAlpha)
{
    device->Clear(GfxClear_Target, 0xFFC86400, 1, 0);   // r 200, g 100, b 0
    device->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    device->SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
    device->SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
    DrawQuad(0, 0, 16, 12, 0x80204080);   // alpha 128: r 32, g 64, b 128
    auto px = ReadBackBuffer(*device);
    const double a = 128.0 / 255.0;
    auto mix = [a](double s, double d) { return int(std::lround(s * a + d * (1 - a))); };
    // Alpha goes through the same factors as the colours: 128 over 255 gives 191. Red is 32 over
    // 200, giving 116, green 64 over 100 gives 82 and blue 128 over 0 gives 64, so the wanted
    // pixel is 0xBF745240.
    uint32_t want = uint32_t(mix(128, 255)) << 24 | uint32_t(mix(32, 200)) << 16 | uint32_t(mix(64, 100)) << 8 |
                    uint32_t(mix(128, 0));
    EXPECT_TRUE(Near(At(px, 5, 5), want, 1));
    EXPECT_TRUE(Near(At(px, 15, 11), want, 1));
}

// Puts alpha values on both sides of the reference and on it: with Greater and 128, the texels of
// alpha 127 and 128 must vanish and those of 129 and 255 must stay. The texel of 128 tells Greater
// from GreaterEqual.
TEST_F(GLFixture, AlphaTestGreaterDropsTheRightPixels)
{
    GfxRef<GfxTexture> tex;
    device->CreateTexture(4, 1, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out());
    GfxLockedRect lr;
    tex->LockRect(0, lr, nullptr, 0);
    const uint32_t texels[4] = {0x7F0000FF, 0x800000FF, 0x810000FF, 0xFF0000FF};   // alpha 127, 128, 129, 255
    memcpy(lr.bits, texels, sizeof texels);
    tex->UnlockRect(0);
    device->SetTexture(0, tex.get());
    // Blending is off so that the surviving texels keep their stored value, including alpha 0x81,
    // and can be compared exactly.
    device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
    device->SetRenderState(GfxRS::AlphaTestEnable, 1);
    device->SetRenderState(GfxRS::AlphaFunc, GfxCmp_Greater);
    device->SetRenderState(GfxRS::AlphaRef, 128);
    DrawQuad(0, 0, 4, 1, 0xFFFFFFFF);
    auto px = ReadBackBuffer(*device);
    EXPECT_EQ(At(px, 0, 0), kClear);
    EXPECT_EQ(At(px, 1, 0), kClear);
    EXPECT_EQ(At(px, 2, 0), texels[2]);
    EXPECT_EQ(At(px, 3, 0), texels[3]);
}

// Draws one triangle in both windings under each cull mode. Pixel (2, 2) lies inside the triangle
// in either order, so it shows the triangle's green when drawn and the clear colour when culled.
TEST_F(GLFixture, CullingDropsTheNamedWinding)
{
    // Clockwise as seen on the target (y downwards): top-left, top-right, bottom-left.
    const V16 cw[3] = {{1, 1, 0, 0xFF00FF00}, {9, 1, 0, 0xFF00FF00}, {1, 9, 0, 0xFF00FF00}};
    // Swapping the last two corners reverses the winding and keeps the same area, so nothing but
    // the order of the vertices differs between the two.
    const V16 ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case { uint32_t cull; bool clockwise; bool drawn; };
    const Case cases[] = {
        {GfxCull_CCW, true, true}, {GfxCull_CCW, false, false}, {GfxCull_CW, true, false},
        {GfxCull_CW, false, true}, {GfxCull_None, true, true},  {GfxCull_None, false, true},
    };
    device->SetFVF(0x42);
    for (const Case& c : cases) {
        device->Clear(GfxClear_Target, kClear, 1, 0);
        device->SetRenderState(GfxRS::CullMode, c.cull);
        device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, c.clockwise ? cw : ccw, sizeof(V16));
        auto px = ReadBackBuffer(*device);
        EXPECT_EQ(At(px, 2, 2), c.drawn ? 0xFF00FF00u : kClear) << "cull " << c.cull << " cw " << c.clockwise;
    }
}

// Uses a picture that differs from top to bottom and from left to right, so a flip on the way in,
// on read-back or on sampling shows. The target is 8 pixels wide, so its read-back is indexed with
// y * 8 + x instead of At.
TEST_F(GLFixture, RenderTargetReadsBackTopRowFirst)
{
    GfxRef<GfxTexture> rt;
    ASSERT_EQ(device->CreateTexture(8, 6, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, rt.out()),
              GfxResult::Ok);
    GfxRef<GfxSurface> level, bb;
    rt->GetSurfaceLevel(0, level.out());
    device->GetBackBuffer(bb.out());
    ASSERT_EQ(device->SetRenderTarget(0, level.get()), GfxResult::Ok);
    Set2DView(*device, 8, 6);
    device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
    DrawQuad(0, 0, 8, 2, 0xFFFF0000);   // the top two rows
    DrawQuad(6, 5, 8, 6, 0xFF0000FF);   // the bottom-right corner
    auto px = ReadTarget(*device, level.get());
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            uint32_t want = y < 2 ? 0xFFFF0000u : (y == 5 && x >= 6 ? 0xFF0000FFu : 0xFF000000u);
            ASSERT_EQ(px[y * 8 + x], want) << x << "," << y;
        }

    // Drawn with as a texture, the target shows the same way up.
    device->SetRenderTarget(0, bb.get());
    Set2DView(*device, float(W), float(H));
    device->SetTexture(0, rt.get());
    DrawQuad(0, 0, 8, 6, 0xFFFFFFFF);
    device->SetTexture(0, nullptr);
    auto screen = ReadBackBuffer(*device);
    // If sampling turned the picture over, the red of the top rows would show at (0, 5), where
    // black is expected.
    EXPECT_EQ(At(screen, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(At(screen, 7, 5), 0xFF0000FFu);
    EXPECT_EQ(At(screen, 0, 5), 0xFF000000u);
}

// Moves pixels from the back buffer to a lockable surface, changes one through memory and copies
// them back to another place. This ties together both directions of StretchRect and the upload at
// unlock.
TEST_F(GLFixture, LockableTargetAndStretchRectRoundTrip)
{
    GfxRef<GfxSurface> lockable, bb;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, GfxFormat::A8R8G8B8, 0, true, lockable.out()), GfxResult::Ok);
    device->GetBackBuffer(bb.out());
    GfxRect src{1, 1, 5, 5};
    ASSERT_EQ(device->StretchRect(bb.get(), &src, lockable.get(), nullptr, GfxTextureFilter::Point), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(lockable->LockRect(lr, nullptr, 0), GfxResult::Ok);
    uint32_t first;
    memcpy(&first, lr.bits, 4);
    EXPECT_EQ(first, kClear);
    const uint32_t red = 0xFFFF0000;
    memcpy(lr.bits, &red, 4);   // written back on unlock
    lockable->UnlockRect();
    // The destination is 4 x 4 pixels like the surface, so the copy is one to one and the changed
    // first pixel must land at (10, 8), with its right neighbour unchanged.
    GfxRect dst{10, 8, 14, 12};
    ASSERT_EQ(device->StretchRect(lockable.get(), nullptr, bb.get(), &dst, GfxTextureFilter::Point), GfxResult::Ok);
    auto px = ReadBackBuffer(*device);
    EXPECT_EQ(At(px, 10, 8), red);
    EXPECT_EQ(At(px, 11, 8), kClear);
}

// A lock of a rectangle of a target reads only that rectangle from the
// device; what it shows must still be exactly what was drawn there, and a
// write through it must leave the target's other pixels as drawn, never as a
// stale memory copy. Both kinds of target: a render-target texture's level and
// a lockable render target.
TEST_F(GLFixture, LockingARectangleOfATargetReadsAndWritesOnlyThatRectangle)
{
    constexpr uint32_t TW = 8, TH = 6;
    GfxRef<GfxTexture> rt;
    ASSERT_EQ(device->CreateTexture(TW, TH, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, rt.out()),
              GfxResult::Ok);
    GfxRef<GfxSurface> level, lockable, bb;
    rt->GetSurfaceLevel(0, level.out());
    ASSERT_EQ(device->CreateRenderTarget(TW, TH, GfxFormat::A8R8G8B8, 0, true, lockable.out()), GfxResult::Ok);
    device->GetBackBuffer(bb.out());

    // Every pixel its own colour; salt makes a second drawing differ everywhere.
    auto colourAt = [](uint32_t x, uint32_t y, uint32_t salt) { return 0xFF000000u | (x * 30 + salt) << 16 | (y * 40) << 8 | salt; };
    // Draws 48 quads of one pixel each, then binds the back buffer again so that the surface is
    // not the current target while it is locked. An ASSERT failing in here ends the lambda only.
    auto draw = [&](GfxSurface* target, uint32_t salt) {
        ASSERT_EQ(device->SetRenderTarget(0, target), GfxResult::Ok);
        Set2DView(*device, float(TW), float(TH));
        for (uint32_t y = 0; y < TH; ++y)
            for (uint32_t x = 0; x < TW; ++x)
                DrawQuad(float(x), float(y), float(x + 1), float(y + 1), colourAt(x, y, salt));
        device->SetRenderTarget(0, bb.get());
    };
    struct Kind {
        const char* name;
        GfxSurface* surface;
    };
    const Kind kinds[] = {{"texture level", level.get()}, {"lockable target", lockable.get()}};
    // The rectangles are both far corners, an inner block, a full row, a full column and the whole
    // target. The single row and column would expose rows counted from the wrong end or a wrong
    // pitch.
    const GfxRect rects[] = {{0, 0, 1, 1}, {7, 5, 8, 6}, {2, 3, 5, 5}, {0, 2, 8, 3}, {6, 0, 7, 6}, {0, 0, 8, 6}};
    for (const Kind& k : kinds) {
        // A whole lock first fills the memory copy with the first drawing.
        draw(k.surface, 0);
        GfxLockedRect lr;
        ASSERT_EQ(k.surface->LockRect(lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok) << k.name;
        k.surface->UnlockRect();
        for (const GfxRect& r : rects) {
            // Drawing again before each lock makes the device's pixels newer than the memory copy.
            // Outside the rectangles locked so far that copy still holds the drawing with salt 0,
            // so a lock that skipped the read would return blue 0 instead of 7.
            draw(k.surface, 7);
            ASSERT_EQ(k.surface->LockRect(lr, &r, GfxLock_ReadOnly), GfxResult::Ok) << k.name;
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x) {
                    uint32_t got;
                    // lr.bits is the rectangle's top-left pixel, so offsets are counted from r.top
                    // and r.left, while the step between rows remains lr.pitch.
                    memcpy(&got, static_cast<uint8_t*>(lr.bits) + (y - r.top) * lr.pitch + (x - r.left) * 4, 4);
                    ASSERT_EQ(got, colourAt(uint32_t(x), uint32_t(y), 7)) << k.name << " at " << x << "," << y;
                }
            k.surface->UnlockRect();
        }
        // A write through a rectangle: only that rectangle changes on the device.
        draw(k.surface, 3);
        const GfxRect r{2, 1, 4, 3};
        ASSERT_EQ(k.surface->LockRect(lr, &r, 0), GfxResult::Ok) << k.name;
        const uint32_t white = 0xFFFFFFFF;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x) memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &white, 4);
        k.surface->UnlockRect();
        // Reads the whole target from the device, not through the lock, so the comparison sees
        // what the unlock actually uploaded.
        auto px = ReadTarget(*device, k.surface);
        for (uint32_t y = 0; y < TH; ++y)
            for (uint32_t x = 0; x < TW; ++x) {
                const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
                ASSERT_EQ(px[y * TW + x], inside ? white : colourAt(x, y, 3)) << k.name << " at " << x << "," << y;
            }
    }
}

// Draws into a target with four samples a pixel and reads it through a resolve into a plain
// texture level. The test is skipped where the adapter does not offer four samples.
TEST_F(GLFixture, MultisampledTargetResolvesThroughStretchRect)
{
    GfxCaps caps;
    system->GetDeviceCaps(0, caps);
    if (!system->CheckMultiSample(0, GfxFormat::A8R8G8B8, true, 4)) GTEST_SKIP() << "no 4x multisampling";
    GfxRef<GfxSurface> ms, depth;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, GfxFormat::A8R8G8B8, 4, false, ms.out()), GfxResult::Ok);
    // The depth surface has four samples like the colour target, since GL requires the attachments
    // of one framebuffer to agree in their sample count.
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, GfxFormat::D24S8, 4, true, depth.out()), GfxResult::Ok);
    GfxRef<GfxTexture> resolved;
    device->CreateTexture(8, 8, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, resolved.out());
    GfxRef<GfxSurface> level;
    resolved->GetSurfaceLevel(0, level.out());
    device->SetRenderTarget(0, ms.get());
    device->SetDepthStencilSurface(depth.get());
    Set2DView(*device, 8, 8);
    device->Clear(GfxClear_Target | GfxClear_ZBuffer, 0xFF000080, 1, 0);
    DrawQuad(0, 0, 4, 8, 0xFF00FF00);
    ASSERT_EQ(device->StretchRect(ms.get(), nullptr, level.get(), nullptr, GfxTextureFilter::Linear), GfxResult::Ok);
    auto px = ReadTarget(*device, level.get());
    // Both pixels lie well away from the quad's edge at x 4, so all of their samples have one
    // colour and the resolve must return it exactly: green inside, the clear colour outside.
    EXPECT_EQ(px[1 * 8 + 1], 0xFF00FF00u);
    EXPECT_EQ(px[1 * 8 + 6], 0xFF000080u);
}

// The nearer quad is drawn first, so drawing order alone would leave red where the two overlap.
// Pixel (5, 5) lies in both and must stay blue; (10, 10) lies only in the farther one and shows
// that it does pass against the cleared depth.
TEST_F(GLFixture, DepthTestKeepsTheNearerQuad)
{
    device->SetRenderState(GfxRS::ZEnable, 1);
    device->SetRenderState(GfxRS::ZFunc, GfxCmp_LessEqual);
    V24 nearQ[6], farQ[6];
    Quad24(nearQ, 0, 0, 8, 8, 0xFF0000FF, 100);
    Quad24(farQ, 4, 4, 12, 12, 0xFFFF0000, 200);
    device->SetFVF(0x142);
    device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, nearQ, sizeof(V24));
    device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, farQ, sizeof(V24));
    auto px = ReadBackBuffer(*device);
    EXPECT_EQ(At(px, 5, 5), 0xFF0000FFu);
    EXPECT_EQ(At(px, 10, 10), 0xFFFF0000u);
}

// Fills the same buffer twice, with a draw and a read-back in between. The second colour appears
// only if the lock after a draw makes the device take the new vertices instead of those it used
// before.
TEST_F(GLFixture, VertexBufferDrawsAndReuploadsAfterLock)
{
    GfxRef<GfxVertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(V24) * 6, GfxUsage_Dynamic | GfxUsage_WriteOnly, 0x142,
                                         GfxPool::Default, vb.out()), GfxResult::Ok);
    device->SetFVF(0x142);
    for (uint32_t colour : {0xFF112233u, 0xFF445566u}) {
        void* p;
        ASSERT_EQ(vb->Lock(0, 0, &p, GfxLock_Discard), GfxResult::Ok);
        // All six vertices are written, which both flags call for: a discarded buffer promises
        // nothing about its old contents, and a write-only one is not meant to be read.
        Quad24(static_cast<V24*>(p), 0, 0, 16, 12, colour);
        vb->Unlock();
        device->SetStreamSource(0, vb.get(), 0, sizeof(V24));
        ASSERT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 2), GfxResult::Ok);
        // Element 40 is pixel (8, 2) of the 16-pixel-wide back buffer, inside the quad, which
        // covers everything.
        EXPECT_EQ(ReadBackBuffer(*device)[40], colour);
    }
}

// Describes the vertices with a declaration instead of a format code. It has a position of two
// floats in bytes 0..7 and a colour in bytes 8..11, which gives the stride of 12 and matches the
// struct used below; there is no z, no w and no texture coordinate.
TEST_F(GLFixture, UserDeclarationWithColourAndTexCoord)
{
    const GfxVertexElement elements[] = {
        {0, 0, GfxDeclType::Float2, 0, GfxDeclUsage::Position, 0},
        {0, 8, GfxDeclType::Color, 0, GfxDeclUsage::Color, 0},
    };
    GfxRef<GfxVertexDeclaration> decl;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, 2, decl.out()), GfxResult::Ok);
    EXPECT_EQ(decl->Stride(), 12u);
    struct V { float x, y; uint32_t c; };
    // A right triangle with its square corner at (0, 0), so the first pixel of the back buffer is
    // certainly covered.
    const V tri[3] = {{0, 0, 0xFF808080}, {16, 0, 0xFF808080}, {0, 12, 0xFF808080}};
    device->SetVertexDeclaration(decl.get());
    ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, tri, sizeof(V)), GfxResult::Ok);
    EXPECT_EQ(ReadBackBuffer(*device)[0], 0xFF808080u);
}

// Changes the size of the back buffer on a live device and checks that render states and viewport
// are set anew. W and H keep the old size, so the pixels are indexed directly here.
TEST_F(GLFixture, ResetResizesAndRestoresDefaults)
{
    // The scene opened by SetUp is closed before the reset and a new one begun after it, so the
    // EndScene in TearDown still has its partner.
    device->EndScene();
    device->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    GfxPresentParams pp = device->GetPresentParams();
    pp.backBufferWidth = 20;
    pp.backBufferHeight = 10;
    ASSERT_EQ(device->Reset(pp), GfxResult::Ok);
    EXPECT_EQ(device->GetRenderState(GfxRS::AlphaBlendEnable), 0u);
    EXPECT_EQ(device->GetViewport().width, 20u);
    device->BeginScene();
    device->Clear(GfxClear_Target, 0xFF010203, 1, 0);
    auto px = ReadBackBuffer(*device);
    // 20 x 10 pixels make 200. The last one, 199, is reached by the clear only if the viewport
    // grew with the buffer.
    ASSERT_EQ(px.size(), 200u);
    EXPECT_EQ(px[199], 0xFF010203u);
}

// Checks the queries that need no device, then creates a small device without a window and
// compiles two pixel programs on it.
TEST(GLSystem, ReportsAdapterAndModes)
{
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    ASSERT_NE(system, nullptr);
    GfxAdapterInfo info;
    ASSERT_EQ(system->GetAdapterInfo(0, info), GfxResult::Ok);
    EXPECT_FALSE(info.description.empty());
    GfxCaps caps;
    ASSERT_EQ(system->GetDeviceCaps(0, caps), GfxResult::Ok);
    EXPECT_GE(caps.maxTextureWidth, 2048u);
    EXPECT_GE(caps.pixelShaderVersion, 0x200u);
    GfxDisplayMode mode;
    EXPECT_EQ(system->GetCurrentMode(0, mode), GfxResult::Ok);
    EXPECT_GT(mode.width, 0u);
    std::unique_ptr<GfxDevice> device;
    GfxPresentParams pp;
    pp.backBufferWidth = pp.backBufferHeight = 4;
    ASSERT_EQ(system->CreateDevice(0, nullptr, 0, pp, device), GfxResult::Ok);
    GfxRef<GfxShader> shader;
    std::string errors;
    // The name in this program is not declared, so compiling must fail and put a message into
    // errors. The same shader reference then takes a valid program, which shows that a failure
    // does not spoil later calls.
    EXPECT_NE(device->CreatePixelShader("float4 main() : COLOR { return nothing; }", shader.out(), &errors),
              GfxResult::Ok);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(device->CreatePixelShader("float4 main() : COLOR { return 1; }", shader.out(), &errors), GfxResult::Ok);
}

TEST(GLWindow, PresentShowsTheBackBufferTheRightWayUp)
{
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    ASSERT_NE(system, nullptr);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 8, 6, Gfx_GLWindowFlags() | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope ends the device before SDL_DestroyWindow below, as the device draws to
        // that window.
        std::unique_ptr<GfxDevice> device;
        GfxPresentParams pp;
        pp.backBufferWidth = 8;
        pp.backBufferHeight = 6;
        ASSERT_EQ(system->CreateDevice(0, window, 0, pp, device), GfxResult::Ok);
        device->SetRenderState(GfxRS::Lighting, 0);
        device->SetRenderState(GfxRS::CullMode, GfxCull_None);
        Set2DView(*device, 8, 6);
        device->BeginScene();
        device->Clear(GfxClear_Target | GfxClear_ZBuffer, 0xFF000000, 1, 0);
        V24 q[6];
        Quad24(q, 0, 0, 8, 1, 0xFFFF0000);   // the top row
        device->SetFVF(0x142);
        device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24));
        device->EndScene();
        ASSERT_EQ(device->Present(), GfxResult::Ok);
        // The window's framebuffer keeps GL's order: its top row is its last.
        uint8_t top[4] = {}, bottom[4] = {};
        // These calls go straight to GL and so depend on the device's context being current on
        // this thread. Reads are pointed at framebuffer 0, the window, rather than at a
        // framebuffer object.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        // GL counts rows from the bottom, so in a window 6 pixels high row 5 is the top one. It
        // must hold the red row drawn at y 0, and GL's row 0 must be black.
        glReadPixels(0, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
        EXPECT_EQ(top[0], 255);
        EXPECT_EQ(top[1], 0);
        EXPECT_EQ(bottom[0], 0);
    }
    SDL_DestroyWindow(window);
}

namespace {

// A back buffer of w x h pixels whose 2 x 2 blocks each have a colour of
// their own, drawn through the device, and the window it is presented to.
struct PresentCase {
    const char* name;
    int windowWidth, windowHeight;   // the back buffer is 8 x 6
};

// For bx 0..3 red runs from 40 to 190 and for by 0..2 green runs from 30 to 150, so neither leaves
// its 8 bits. Block (1, 2) is 0xFF5A965A.
uint32_t BlockColour(int bx, int by) { return 0xFF000000u | uint32_t(40 + 50 * bx) << 16 | uint32_t(30 + 60 * by) << 8 | 0x5Au; }

}  // namespace

// Presenting draws the back buffer over the window the right way up: pixel
// for pixel when the sizes agree, filtered when the window is larger (the
// pixels inside each block then keep its colour exactly). A second present,
// and draws between presents, find the device's own state unchanged: a
// blended quad drawn after the first present mixes as it would without it.
TEST(GLWindow, PresentCopiesTheBackBufferAndLeavesTheDrawStates)
{
    // The second size is an exact multiple of the back buffer, which the whole-number scale
    // computed below depends on.
    const PresentCase cases[] = {{"same size", 8, 6}, {"twice as large", 16, 12}};
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    ASSERT_NE(system, nullptr);
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Window* window =
            SDL_CreateWindow("", 0, 0, c.windowWidth, c.windowHeight, Gfx_GLWindowFlags() | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        {
            std::unique_ptr<GfxDevice> device;
            GfxPresentParams pp;
            pp.backBufferWidth = 8;
            pp.backBufferHeight = 6;
            ASSERT_EQ(system->CreateDevice(0, window, 0, pp, device), GfxResult::Ok);
            Set2DStates(*device);
            Set2DView(*device, 8, 6);
            // Paints the 4 x 3 blocks in a scene of their own. Blending is switched off here
            // because the previous round ends with it on.
            auto drawBlocks = [&] {
                device->BeginScene();
                device->Clear(GfxClear_Target | GfxClear_ZBuffer, 0xFF000000, 1, 0);
                device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
                device->SetFVF(0x142);
                for (int by = 0; by < 3; ++by)
                    for (int bx = 0; bx < 4; ++bx) {
                        V24 q[6];
                        Quad24(q, float(bx * 2), float(by * 2), float(bx * 2 + 2), float(by * 2 + 2), BlockColour(bx, by));
                        ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24)), GfxResult::Ok);
                    }
                device->EndScene();
            };
            // The second round repeats everything after a present and a blended draw, so state
            // left behind by the first present would show in it.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first present" : "second present");
                drawBlocks();
                ASSERT_EQ(device->Present(), GfxResult::Ok);
                std::vector<uint8_t> shown(size_t(c.windowWidth) * size_t(c.windowHeight) * 4);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glReadBuffer(GL_BACK);
                // BGRA bytes read as a 32-bit value have the same order as BlockColour. With 4
                // bytes a pixel the rows need no padding at GL's default pack alignment, so the
                // vector's size fits.
                glReadPixels(0, 0, c.windowWidth, c.windowHeight, GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
                const int scale = c.windowWidth / 8;
                for (int y = 0; y < c.windowHeight; ++y)
                    for (int x = 0; x < c.windowWidth; ++x) {
                        // Pixels on a block's edge mix two blocks when the window is larger.
                        const int inX = x % (2 * scale), inY = y % (2 * scale);
                        // At scale 2 a block is 4 x 4 window pixels and only its inner 2 x 2 are
                        // compared. Window column 5 has its centre at 2.75 in the back buffer,
                        // between the centres 2.5 and 3.5 of one block; column 4 falls at 2.25,
                        // between 1.5 and 2.5, and so mixes two blocks.
                        if (scale > 1 && (inX == 0 || inX == 2 * scale - 1 || inY == 0 || inY == 2 * scale - 1))
                            continue;
                        // The window's rows run bottom up.
                        const int row = c.windowHeight - 1 - y;
                        uint32_t got;
                        std::memcpy(&got, &shown[(size_t(row) * size_t(c.windowWidth) + size_t(x)) * 4], 4);
                        ASSERT_EQ(got, BlockColour(x / (2 * scale), y / (2 * scale))) << "at " << x << ", " << y;
                    }
                // The device draws on as before: a half-transparent quad blends into the back buffer.
                device->BeginScene();
                device->Clear(GfxClear_Target, 0xFFC86400, 1, 0);   // r 200, g 100, b 0
                device->SetRenderState(GfxRS::AlphaBlendEnable, 1);
                device->SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
                device->SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
                V24 q[6];
                Quad24(q, 1, 1, 7, 5, 0x80204080);   // alpha 128: r 32, g 64, b 128
                device->SetFVF(0x142);
                ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24)), GfxResult::Ok);
                auto px = ReadBackBuffer(*device);
                device->EndScene();
                const double a = 128.0 / 255.0;
                auto mix = [a](double s, double d) { return int(std::lround(s * a + d * (1 - a))); };
                const uint32_t want = uint32_t(mix(128, 255)) << 24 | uint32_t(mix(32, 200)) << 16 |
                                      uint32_t(mix(64, 100)) << 8 | uint32_t(mix(128, 0));
                // Pixel (3, 2) lies inside the blended quad, which covers x 1..6 and y 1..4. The
                // wanted value works out to 0xBF745240.
                EXPECT_TRUE(Near(px[size_t(2) * 8 + 3], want, 1));
                EXPECT_EQ(px[0], 0xFFC86400u);   // outside the quad: the clear
            }
        }
        SDL_DestroyWindow(window);
    }
}

// At the size of the window, the present puts every pixel of the back buffer
// on the window unchanged, in frames as large as games draw and of odd sizes,
// whose pixels all differ from their neighbours (a copy off by a row or a
// column anywhere shows).
TEST(GLWindow, PresentCopiesLargeFramesPixelForPixel)
{
    // The last size is odd in both directions, where a mistake of half a pixel or a rounded-down
    // half size would show.
    struct Size { uint32_t w, h; };
    const Size sizes[] = {{960, 540}, {1280, 720}, {331, 197}};
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    ASSERT_NE(system, nullptr);
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.w) + " x " + std::to_string(z.h));
        SDL_Window* window = SDL_CreateWindow("", 0, 0, int(z.w), int(z.h), Gfx_GLWindowFlags() | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        {
            std::unique_ptr<GfxDevice> device;
            GfxPresentParams pp;
            pp.backBufferWidth = z.w;
            pp.backBufferHeight = z.h;
            ASSERT_EQ(system->CreateDevice(0, window, 0, pp, device), GfxResult::Ok);
            Set2DStates(*device);
            Set2DView(*device, float(z.w), float(z.h));
            GfxRef<GfxTexture> tex;
            ASSERT_EQ(device->CreateTexture(z.w, z.h, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out()),
                      GfxResult::Ok);
            GfxLockedRect lr;
            ASSERT_EQ(tex->LockRect(0, lr, nullptr, 0), GfxResult::Ok);
            for (uint32_t y = 0; y < z.h; ++y)
                for (uint32_t x = 0; x < z.w; ++x) {
                    // Red and green hold the low 8 bits of x and y, so horizontal and vertical
                    // neighbours differ. Blue adds the higher bits and a pattern of three, at most
                    // 194 for these sizes. At (300, 10) red is 44, green 10 and blue 16 + 1 = 17,
                    // giving 0xFF2C0A11.
                    const uint32_t texel = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) * 16 + (y >> 8) * 64 + (x + y) % 3);
                    memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + size_t(x) * 4, &texel, 4);
                }
            tex->UnlockRect(0);
            device->BeginScene();
            device->Clear(GfxClear_Target | GfxClear_ZBuffer, 0xFF000000, 1, 0);
            device->SetTexture(0, tex.get());
            V24 q[6];
            Quad24(q, 0, 0, float(z.w), float(z.h), 0xFFFFFFFF);
            device->SetFVF(0x142);
            ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24)), GfxResult::Ok);
            device->EndScene();
            // The reference for the window is the back buffer itself, read before the present, so
            // the comparison below judges the copy to the window and not the drawing.
            const std::vector<uint32_t> frame = ReadBackBuffer(*device);
            // Confirms that the picture really arrived in the last pixel before it serves as the
            // reference; two blank images would agree as well. For 1280 x 720 the masked value is
            // 0xFFCF00, from 1279 & 255 = 255 and 719 & 255 = 207.
            ASSERT_EQ(frame[size_t(z.h - 1) * z.w + z.w - 1] & 0xFFFF00u, ((z.w - 1) & 0xFF) << 16 | ((z.h - 1) & 0xFF) << 8);
            ASSERT_EQ(device->Present(), GfxResult::Ok);
            std::vector<uint32_t> shown(size_t(z.w) * z.h);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, GLsizei(z.w), GLsizei(z.h), GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
            size_t wrong = 0, first = 0;
            // Back buffer row y is compared with window row z.h - 1 - y, as GL returns the bottom
            // row first. The count rises on a mismatch only, and first keeps the index of the
            // earliest one, later split into column and row for the message.
            for (uint32_t y = 0; y < z.h; ++y)
                for (uint32_t x = 0; x < z.w; ++x)
                    if (shown[size_t(z.h - 1 - y) * z.w + x] != frame[size_t(y) * z.w + x] && wrong++ == 0)
                        first = size_t(y) * z.w + x;
            EXPECT_EQ(wrong, 0u) << "first at " << first % z.w << ", " << first / z.w;
        }
        SDL_DestroyWindow(window);
    }
}

namespace {

// Passes colour and texture coordinate through and transforms the position by matrix 4 of its
// array, which starts at register 16; SendWorldViewProjection fills exactly those registers. The
// inputs match what DrawQuad's vertices supply.
const char* kPassVertex = R"(
struct VS_INPUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VS_OUTPUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4x4 gm_Matrices[5];
VS_OUTPUT main(VS_INPUT IN)
{
    VS_OUTPUT o;
    o.pos = mul(float4(IN.pos.xyz, 1), gm_Matrices[4]);
    o.col = IN.col;
    o.uv = IN.uv;
    return o;
}
)";

// Multiplies texel, vertex colour and tint. It samples stage 0, so a texture has to be bound
// there, and the tests send tint to float register 0.
const char* kTintPixel = R"(
sampler2D gm_BaseTexture : register(s0);
float4 tint;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(gm_BaseTexture, uv) * col * tint;
}
)";

}  // namespace

TEST_F(GLFixture, HlslProgramsDrawWithRegisterConstants)
{
    GfxRef<GfxShader> vs, ps;
    std::string errors;
    ASSERT_EQ(device->CreateVertexShader(kPassVertex, vs.out(), &errors), GfxResult::Ok) << errors;
    ASSERT_EQ(device->CreatePixelShader(kTintPixel, ps.out(), &errors), GfxResult::Ok) << errors;
    // The array of five 4 x 4 matrices is the program's one constant and takes 5 * 4 = 20
    // registers.
    ASSERT_EQ(vs->Constants().size(), 1u);
    EXPECT_EQ(vs->Constants()[0].registerCount, 20u);

    SendWorldViewProjection(true);
    // Halves red and leaves the other channels alone, so the effect of the constant can be told
    // from that of texture and vertex colour.
    const float tint[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    device->SetPixelShaderConstantF(0, tint, 1);

    GfxRef<GfxTexture> tex;
    device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out());
    GfxLockedRect lr;
    tex->LockRect(0, lr, nullptr, 0);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t texel = 0xFF000000u | (i * 16u) << 16 | 0x8000u | 0x40u;
        memcpy(static_cast<uint8_t*>(lr.bits) + (i / 4) * lr.pitch + (i % 4) * 4, &texel, 4);
    }
    tex->UnlockRect(0);
    device->SetTexture(0, tex.get());
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    DrawQuad(2, 3, 6, 7, 0xFFFFFFFF);
    auto px = ReadBackBuffer(*device);
    for (uint32_t i = 0; i < 16; ++i) {
        // The tint of 0.5 turns the texel's red of i * 16 into i * 8, for example 240 into 120 at
        // i = 15.
        uint32_t red = (i * 16u) / 2;
        EXPECT_TRUE(Near(At(px, 2 + i % 4, 3 + i / 4), 0xFF000000u | red << 16 | 0x8000u | 0x40u, 1)) << i;
    }
    EXPECT_EQ(At(px, 1, 3), kClear);
    EXPECT_EQ(At(px, 6, 3), kClear);

    // A register change reaches the next draw; the alpha test applies after the program.
    const float half[4] = {1.0f, 1.0f, 1.0f, 0.25f};
    // The new tint gives alpha 0.25, about 64 of 255. Against the reference of 100 the first quad
    // is dropped; against 50 the second one passes. The programs are not set again, so the draws
    // must pick up the changed register by themselves.
    device->SetPixelShaderConstantF(0, half, 1);
    device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
    device->SetRenderState(GfxRS::AlphaTestEnable, 1);
    device->SetRenderState(GfxRS::AlphaFunc, GfxCmp_Greater);
    device->SetRenderState(GfxRS::AlphaRef, 100);
    DrawQuad(8, 0, 12, 4, 0xFFFFFFFF);
    device->SetRenderState(GfxRS::AlphaRef, 50);
    DrawQuad(12, 0, 16, 4, 0xFFFFFFFF);
    px = ReadBackBuffer(*device);
    EXPECT_EQ(At(px, 9, 1), kClear);
    // Pixel (13, 1) is texel 5 of the quad that starts at x 12, with red 80. It is not halved any
    // more, because the new tint has 1 in red.
    EXPECT_TRUE(Near(At(px, 13, 1), 0x40000000u | (16u * 5) << 16 | 0x8000u | 0x40u, 1));

    // Back to the fixed pipeline.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetRenderState(GfxRS::AlphaTestEnable, 0);
    device->SetTexture(0, nullptr);
    DrawQuad(0, 8, 4, 12, 0xFF00FF00);
    EXPECT_EQ(At(ReadBackBuffer(*device), 1, 9), 0xFF00FF00u);
}

// One draw writes the vertex colour to target 0 and its complement to target 1, so swapped or
// duplicated outputs cannot pass: 0xFF336699 in the first needs 0x00CC9966 in the second.
TEST_F(GLFixture, PixelProgramWritesTwoTargetsAtOnce)
{
    const char* pixel = R"(
struct PS_OUTPUT { float4 a : COLOR0; float4 b : COLOR1; };
PS_OUTPUT main(float4 col : COLOR0)
{
    PS_OUTPUT o;
    o.a = col;
    o.b = float4(1, 1, 1, 1) - col;
    return o;
}
)";
    GfxRef<GfxShader> vs, ps;
    std::string errors;
    ASSERT_EQ(device->CreateVertexShader(kPassVertex, vs.out(), &errors), GfxResult::Ok) << errors;
    ASSERT_EQ(device->CreatePixelShader(pixel, ps.out(), &errors), GfxResult::Ok) << errors;
    GfxRef<GfxTexture> t0, t1;
    device->CreateTexture(4, 4, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, t0.out());
    device->CreateTexture(4, 4, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, t1.out());
    GfxRef<GfxSurface> s0, s1;
    t0->GetSurfaceLevel(0, s0.out());
    t1->GetSurfaceLevel(0, s1.out());
    ASSERT_EQ(device->SetRenderTarget(0, s0.get()), GfxResult::Ok);
    ASSERT_EQ(device->SetRenderTarget(1, s1.get()), GfxResult::Ok);
    // Depth plays no part in this test, and the fixture's depth buffer belongs to the larger back
    // buffer.
    device->SetDepthStencilSurface(nullptr);
    Set2DView(*device, 4, 4);
    SendWorldViewProjection(false);
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
    device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
    DrawQuad(0, 0, 4, 2, 0xFF336699);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetRenderTarget(1, nullptr);
    auto a = ReadTarget(*device, s0.get());
    auto b = ReadTarget(*device, s1.get());
    // Element 1 is pixel (1, 0), inside the quad over rows 0 and 1; element 13 is pixel (1, 3),
    // below it, where the clear colour must remain.
    EXPECT_EQ(a[1], 0xFF336699u);
    EXPECT_EQ(b[1], 0x00CC9966u);
    EXPECT_EQ(a[13], 0xFF000000u);   // both targets were cleared together
    EXPECT_EQ(b[13], 0xFF000000u);
}

TEST_F(GLFixture, ScissorRectangleLimitsDrawsAndClears)
{
    // The rectangle covers x 4..7 and y 2..5. The blue quad, the white clear and the last quad all
    // ask for the full target, so any of them ignoring the test would change pixel (3, 3) or (8,
    // 3), just outside on either side.
    device->SetScissorRect(GfxRect{4, 2, 8, 6});
    device->SetRenderState(GfxRS::ScissorTestEnable, 1);
    DrawQuad(0, 0, 16, 12, 0xFF0000FF);
    device->Clear(GfxClear_Target, 0xFFFFFFFF, 1, 0);   // clears only inside the rectangle too
    DrawQuad(0, 0, 16, 12, 0x00000000);
    device->SetRenderState(GfxRS::ScissorTestEnable, 0);
    auto px = ReadBackBuffer(*device);
    EXPECT_EQ(At(px, 3, 3), kClear);
    EXPECT_EQ(At(px, 5, 3), 0x00000000u);
    EXPECT_EQ(At(px, 8, 3), kClear);
}

// Sends one constant to each of three register sets and lets them all act on one colour. From (64,
// 128, 192) the matrix makes (192, 64, 128), halving makes (96, 32, 64) and three steps of 1/255
// make (99, 35, 67), which is 0xFF632343.
TEST_F(GLFixture, BooleanIntegerAndMatrixConstantsReachTheProgram)
{
    const char* pixel = R"(
bool halve;
int steps;
float3x3 swizzle;
float4 main(float4 col : COLOR0) : COLOR0
{
    float3 c = mul(col.rgb, swizzle);
    if (halve) c *= 0.5;
    c += steps * (1.0 / 255.0);
    return float4(c, 1);
}
)";
    GfxRef<GfxShader> vs, ps;
    std::string errors;
    ASSERT_EQ(device->CreateVertexShader(kPassVertex, vs.out(), &errors), GfxResult::Ok) << errors;
    ASSERT_EQ(device->CreatePixelShader(pixel, ps.out(), &errors), GfxResult::Ok) << errors;
    const GfxShaderConstant *halve = nullptr, *steps = nullptr, *swizzle = nullptr;
    // Constants are found by name, and their register indices are then taken from the result, so
    // the test does not depend on where the compiler placed them.
    for (const GfxShaderConstant& c : ps->Constants()) {
        if (c.name == "halve") halve = &c;
        if (c.name == "steps") steps = &c;
        if (c.name == "swizzle") swizzle = &c;
    }
    ASSERT_TRUE(halve && steps && swizzle);
    EXPECT_EQ(halve->registerSet, GfxRegisterSet::Bool);
    EXPECT_EQ(steps->registerSet, GfxRegisterSet::Int4);
    EXPECT_EQ(swizzle->registerSet, GfxRegisterSet::Float4);
    EXPECT_EQ(swizzle->registerCount, 3u);

    SendWorldViewProjection(false);
    // (r, g, b) times the matrix gives (b, r, g); each register holds a column.
    const float columns[12] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    device->SetPixelShaderConstantF(swizzle->registerIndex, columns, 3);
    // An integer register holds four values, so all four are passed although the program uses the
    // first; a boolean takes one 32-bit value.
    const int32_t yes = 1, three[4] = {3, 0, 0, 0};
    device->SetPixelShaderConstantB(halve->registerIndex, &yes, 1);
    device->SetPixelShaderConstantI(steps->registerIndex, three, 1);
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    DrawQuad(0, 0, 4, 4, 0xFF4080C0);
    EXPECT_TRUE(Near(At(ReadBackBuffer(*device), 1, 1), 0xFF632343, 1));
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

// Triangles that reach past the viewport and the target, through the
// transforming pipeline, pre-transformed vertices and a program pair: only
// the pixels of the quad inside the viewport (and the scissor rectangle, when
// the test is on) change, and they are the quad's own.
TEST_F(GLFixture, QuadsPastTheViewportDrawOnlyTheirPixelsInsideIt)
{
    // The three ways a vertex reaches the target: through the device's transforms, already in
    // target pixels, or through a vertex program.
    enum Path { kFixed, kPretransformed, kProgram };
    struct Case {
        Path path;
        float x0, y0, x1, y1;   // viewport pixels
        bool scissor;           // target pixels 5..16 x 0..5 when on
    };
    const Case cases[] = {
        {kFixed, -4, 1, 5, 20, false},        {kFixed, -3000, -3000, 3000, 3000, false},
        {kFixed, 6, -2, 30, 3, false},        {kFixed, -4, 1, 5, 20, true},
        {kPretransformed, -4, 1, 5, 20, false}, {kPretransformed, -3000, -3000, 3000, 3000, false},
        {kPretransformed, 6, -2, 30, 3, true},  {kProgram, -4, 1, 5, 20, false},
        {kProgram, -3000, -3000, 3000, 3000, false}, {kProgram, 6, -2, 30, 3, true},
    };
    // The viewport covers target x 3..10 and y 2..7. The quad -4, 1, 5, 20 therefore changes x
    // 3..7 and y 3..7, and with the scissor rectangle x 5..7 and y 3..4.
    const GfxViewport full{0, 0, W, H, 0, 1}, port{3, 2, 8, 6, 0, 1};
    const uint32_t red = 0xFFFF0000;

    GfxRef<GfxShader> vs, ps;
    std::string errors;
    ASSERT_EQ(device->CreateVertexShader(kPassVertex, vs.out(), &errors), GfxResult::Ok) << errors;
    ASSERT_EQ(device->CreatePixelShader(kTintPixel, ps.out(), &errors), GfxResult::Ok) << errors;
    GfxRef<GfxTexture> white;
    ASSERT_NO_FATAL_FAILURE(MakeWhite(white));
    device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
    device->SetScissorRect(GfxRect{5, 0, 16, 5});

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "path " << c.path << " quad " << c.x0 << "," << c.y0 << " scissor "
                                          << c.scissor);
        // A clear is limited to the viewport, so the full one is set first. Otherwise stray pixels
        // that an earlier case drew outside the small viewport would stay.
        device->SetViewport(full);
        device->Clear(GfxClear_Target, kClear, 1, 0);
        device->SetViewport(port);
        Set2DView(*device, float(port.width), float(port.height));
        device->SetRenderState(GfxRS::ScissorTestEnable, c.scissor ? 1 : 0);
        if (c.path == kPretransformed) {
            struct VRhw { float x, y, z, rhw; uint32_t colour; };
            // Pre-transformed vertices are in pixels of the target and skip the viewport's offset,
            // so its origin (3, 2) is added here to make the quad cover the same area as on the
            // other paths.
            const float x0 = c.x0 + 3, y0 = c.y0 + 2, x1 = c.x1 + 3, y1 = c.y1 + 2;
            const VRhw q[6] = {{x0, y0, 0, 1, red}, {x1, y0, 0, 1, red}, {x1, y1, 0, 1, red},
                               {x1, y1, 0, 1, red}, {x0, y1, 0, 1, red}, {x0, y0, 0, 1, red}};
            device->SetTexture(0, nullptr);
            device->SetFVF(GfxFVF_XYZRHW | GfxFVF_Diffuse);
            ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(VRhw)), GfxResult::Ok);
        } else if (c.path == kProgram) {
            // Has to come after the Set2DView above, which depends on the viewport's size, because
            // the program sees the registers and not the device's transforms.
            SendWorldViewProjection(true);
            const float one[4] = {1, 1, 1, 1};
            device->SetPixelShaderConstantF(0, one, 1);
            device->SetTexture(0, white.get());
            device->SetVertexShader(vs.get());
            device->SetPixelShader(ps.get());
            DrawQuad(c.x0, c.y0, c.x1, c.y1, red);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
        } else {
            device->SetTexture(0, nullptr);
            DrawQuad(c.x0, c.y0, c.x1, c.y1, red);
        }
        device->SetRenderState(GfxRS::ScissorTestEnable, 0);
        device->SetViewport(full);
        auto px = ReadBackBuffer(*device);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                // Turns the target pixel back into viewport pixels, in which the case gives its
                // quad. The pixel must then lie in the viewport, the quad and, when on, the
                // scissor rectangle.
                const float vx = float(x) - 3, vy = float(y) - 2;
                bool inside = x >= 3 && x < 11 && y >= 2 && y < 8 && vx >= c.x0 && vx < c.x1 && vy >= c.y0 && vy < c.y1;
                if (c.scissor) inside = inside && x >= 5 && y < 5;
                // The program's product of colour, texel and tint may round by 1; the two fixed
                // paths must match exactly.
                if (c.path == kProgram) ASSERT_TRUE(Near(At(px, x, y), inside ? red : kClear, 1)) << x << "," << y;
                else ASSERT_EQ(At(px, x, y), inside ? red : kClear) << x << "," << y;
            }
    }
}

// The alpha test after a program pair, for every comparison, against a
// reference equal to the drawn alpha; off, nothing is dropped.
TEST_F(GLFixture, AlphaTestAfterProgramsForEveryComparison)
{
    struct Case {
        bool enabled;
        uint32_t func;
        bool drawn;
    };
    // Drawn alpha and reference are both 0x80, so only comparisons that accept equality may pass,
    // besides Always. The last case pairs the strictest function with the test switched off, and
    // the quad must still appear.
    const Case cases[] = {
        {true, GfxCmp_Never, false},    {true, GfxCmp_Less, false},     {true, GfxCmp_Equal, true},
        {true, GfxCmp_LessEqual, true}, {true, GfxCmp_Greater, false},  {true, GfxCmp_NotEqual, false},
        {true, GfxCmp_GreaterEqual, true}, {true, GfxCmp_Always, true}, {false, GfxCmp_Never, true},
    };
    GfxRef<GfxShader> vs, ps;
    std::string errors;
    ASSERT_EQ(device->CreateVertexShader(kPassVertex, vs.out(), &errors), GfxResult::Ok) << errors;
    ASSERT_EQ(device->CreatePixelShader(kTintPixel, ps.out(), &errors), GfxResult::Ok) << errors;
    GfxRef<GfxTexture> white;
    ASSERT_NO_FATAL_FAILURE(MakeWhite(white));
    SendWorldViewProjection(true);
    const float one[4] = {1, 1, 1, 1};
    device->SetPixelShaderConstantF(0, one, 1);
    device->SetTexture(0, white.get());
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    // With blending off the drawn pixel keeps alpha 0x80 and can be compared as a whole.
    device->SetRenderState(GfxRS::AlphaBlendEnable, 0);
    device->SetRenderState(GfxRS::AlphaRef, 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "enabled " << c.enabled << " comparison " << c.func);
        device->Clear(GfxClear_Target, kClear, 1, 0);
        device->SetRenderState(GfxRS::AlphaTestEnable, c.enabled ? 1 : 0);
        device->SetRenderState(GfxRS::AlphaFunc, c.func);
        DrawQuad(2, 2, 6, 6, 0x80102030);
        auto px = ReadBackBuffer(*device);
        EXPECT_TRUE(Near(At(px, 3, 3), c.drawn ? 0x80102030u : kClear, 1));
        EXPECT_EQ(At(px, 7, 3), kClear);
    }
    device->SetRenderState(GfxRS::AlphaTestEnable, 0);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

// Draws from user memory, from vertex buffers at offsets, with two vertex
// layouts and from a buffer made after another was released, one after the
// other: each reads its own vertices.
TEST_F(GLFixture, DrawsFromEachSourceReadTheirOwnVertices)
{
    // Hides the vertex type of the same name from the test utilities within this test; its 16
    // bytes are the stride used for the buffers below.
    struct V16 { float x, y, z; uint32_t colour; };
    auto quad16 = [](V16* out, float x0, float y0, float x1, float y1, uint32_t c) {
        const V16 tl{x0, y0, 0, c}, tr{x1, y0, 0, c}, br{x1, y1, 0, c}, bl{x0, y1, 0, c};
        out[0] = tl; out[1] = tr; out[2] = br; out[3] = br; out[4] = bl; out[5] = tl;
    };
    auto buffer16 = [&](GfxRef<GfxVertexBuffer>& vb, uint32_t quads, float x0, uint32_t colour) {
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(V16) * 6 * quads, GfxUsage_WriteOnly, 0x42, GfxPool::Managed,
                                             vb.out()),
                  GfxResult::Ok);
        void* p;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), GfxResult::Ok);
        // Quad q is 2 x 2 pixels at row q * 4 in colour + q. The sum may carry between channels:
        // blue 0xFF0000FF + 1 is 0xFF000100. That does no harm, since the checks use the same sum.
        for (uint32_t q = 0; q < quads; ++q) quad16(static_cast<V16*>(p) + q * 6, x0, float(q * 4), x0 + 2, float(q * 4 + 2), colour + q);
        vb->Unlock();
    };
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, grey = 0xFF808080;
    GfxRef<GfxVertexBuffer> a, b;
    buffer16(a, 3, 2, blue);    // quads at x 2..4, y 0, 4, 8, colours blue + 0, 1, 2
    device->SetTexture(0, nullptr);
    DrawQuad(0, 0, 2, 12, red);   // user memory, 24-byte vertices
    device->SetFVF(0x42);
    // Reaches the second quad by a byte offset of 6 vertices with start vertex 0, whereas the
    // third is reached by start vertex 12 with offset 0. Both ways of addressing must lead to the
    // right vertices.
    device->SetStreamSource(0, a.get(), sizeof(V16) * 6, sizeof(V16));   // from the second quad on
    ASSERT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 2), GfxResult::Ok);
    device->SetStreamSource(0, a.get(), 0, sizeof(V16));
    ASSERT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 12, 2), GfxResult::Ok);   // the third quad
    // The buffer is unbound before its reference is dropped. The next buffer may receive the GL
    // name the old one had, so a layout remembered under that name must not be reused as it was.
    device->SetStreamSource(0, nullptr, 0, 0);
    a.reset();
    buffer16(b, 1, 6, green);   // made after a was released
    device->SetStreamSource(0, b.get(), 0, sizeof(V16));
    ASSERT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 2), GfxResult::Ok);
    V16 user[6];
    quad16(user, 10, 0, 12, 2, grey);
    // Buffer b is still the stream source here, yet the draw has to read the array it was given.
    // The DrawQuad that follows returns to the 24-byte layout.
    ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, user, sizeof(V16)), GfxResult::Ok);
    device->SetStreamSource(0, nullptr, 0, 0);
    DrawQuad(14, 0, 16, 2, red);

    auto px = ReadBackBuffer(*device);
    EXPECT_EQ(At(px, 0, 5), red);
    EXPECT_EQ(At(px, 2, 0), kClear);         // the first quad of a was not drawn
    EXPECT_EQ(At(px, 2, 4), blue + 1);
    EXPECT_EQ(At(px, 2, 8), blue + 2);
    EXPECT_EQ(At(px, 6, 0), green);
    EXPECT_EQ(At(px, 10, 1), grey);
    EXPECT_EQ(At(px, 15, 1), red);
}

TEST_F(GLFixture, UserMemoryDrawsKeepTheirVerticesAcrossRenewalsOfTheStreamingStore)
{
    // 64 draws from user memory of long triangle lists (about 37 MB in all,
    // several times the streaming store, at ever different offsets in it):
    // each list is empty quads and, last, one quad on a pixel of its own in a
    // colour of its own. Every pixel shows its own draw's colour.
    std::vector<V24> list;
    device->SetTexture(0, nullptr);
    device->SetFVF(0x142);
    // The lists grow from 1000 to 7111 quads, so successive draws take different amounts of room.
    // The same vector is refilled for the next draw, so a draw must not depend on the caller's
    // memory after it returns.
    for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t quads = 1000 + 97 * k;
        list.assign(size_t(quads) * 6, V24{});
        // Quads without area cover no pixels; being white, they would stand out at once if one
        // were drawn from misread vertices.
        for (uint32_t q = 0; q + 1 < quads; ++q) Quad24(&list[size_t(q) * 6], 0, 0, 0, 0, 0xFFFFFFFF);
        const float x = float(k % W), y = float(k / W);
        // Draw k owns pixel (k % 16, k / 16). The product stays within 24 bits up to k = 63, where
        // it is 0xBE3CB9, so the alpha of 0xFF is untouched and the 64 colours all differ.
        Quad24(&list[size_t(quads - 1) * 6], x, y, x + 1, y + 1, 0xFF000000 | (k * 0x030507));
        ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, quads * 2, list.data(), sizeof(V24)),
                  GfxResult::Ok);
    }
    // Reading back once after all the draws leaves the earlier ones free to be still pending when
    // the store is renewed, which is when overwritten vertices would show.
    auto px = ReadBackBuffer(*device);
    for (uint32_t k = 0; k < 64; ++k) EXPECT_EQ(At(px, k % W, k / W), 0xFF000000 | (k * 0x030507)) << k;
    // The first pixel after the 64 used ones, which fill rows 0..3.
    EXPECT_EQ(At(px, 0, 4), kClear);
}
