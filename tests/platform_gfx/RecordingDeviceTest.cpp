// The recording device and the state, resource and locking rules every device
// backend shares.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/recording/RecordingDevice.h"

namespace {

// Checks a recording device through the ordinary device calls, together with the size helpers
// those calls rest on. gtest builds the fixture anew for each test that uses it, so such a test
// starts from an untouched 64 x 32 device; the others call the helpers directly or make their own
// system. A test drives the device through the general interface, then judges it by result codes,
// by state or memory read back, or through rec, which gives the log and the counters. Logs are
// compared exactly, so tests that create resources first call ClearLog before the part they
// compare.
struct RecordingFixture : ::testing::Test {
    // Declared before device so that it is destroyed after it: members go in reverse order, and
    // the system outlives the device it made.
    std::unique_ptr<GfxSystem> system = Gfx_CreateRecordingSystem();
    std::unique_ptr<GfxDevice> device;
    // Borrowed, not owned: it points at the same object as device and dangles once device is
    // reset. It gives access to the log and counters, which the general interface is not used for
    // here.
    GfxRecordingDevice* rec = nullptr;

    void SetUp() override
    {
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 32;
        // A fatal failure here makes gtest skip the test body, so the bodies can use device and
        // rec without checking them for null.
        ASSERT_EQ(system->CreateDevice(0, nullptr, GfxCreate_HardwareVertexProcessing, pp, device), GfxResult::Ok);
        rec = static_cast<GfxRecordingDevice*>(device.get());
    }
};

// The layout must match the vertex format DrawFrame sets: 12 bytes of position, 4 of colour and 8
// of texture coordinates make 24, with no padding. Reordering the fields would keep the size but
// feed the wrong bytes to each element.
struct Vertex24 {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// A small frame as the renderer draws one: clear, states, a textured quad.
void DrawFrame(GfxDevice& d, GfxTexture* tex)
{
    // The order of calls matters to the tests below, which compare the resulting log line by line.
    // A call added, dropped or moved here has to be matched in their expected lists.
    d.BeginScene();
    d.Clear(GfxClear_Target | GfxClear_ZBuffer, 0xFF4BCD73, 1.0f, 0);
    d.SetRenderState(GfxRS::AlphaBlendEnable, 1);
    d.SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
    d.SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
    d.SetRenderState(GfxRS::CullMode, GfxCull_None);
    d.SetTexture(0, tex);
    d.SetFVF(GfxFVF_XYZ | GfxFVF_Diffuse | GfxFVF_Tex1);
    // Two triangles that share the diagonal from (0,0) to (8,8). The corners on it are written
    // twice because a triangle list has no shared vertices, hence six entries for two primitives.
    const Vertex24 quad[6] = {{0, 0, 0, 0xFFFFFFFF, 0, 0}, {8, 0, 0, 0xFFFFFFFF, 1, 0}, {8, 8, 0, 0xFFFFFFFF, 1, 1},
                              {8, 8, 0, 0xFFFFFFFF, 1, 1}, {0, 8, 0, 0xFFFFFFFF, 0, 1}, {0, 0, 0, 0xFFFFFFFF, 0, 0}};
    d.DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, quad, sizeof(Vertex24));
    d.SetRenderState(GfxRS::AlphaBlendEnable, 1);   // already on: costs nothing
    d.DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, quad, sizeof(Vertex24));
    // Leaves stage 0 empty, so the next frame binds its texture as a real change again, whereas
    // the render states stay set from one frame to the next.
    d.SetTexture(0, nullptr);
    d.EndScene();
    d.Present();
}

}  // namespace

// The stride is the sum of the parts the format bits select. For 0x152 that is 12 for position, 12
// for the normal, 4 for the colour and 8 for one pair of texture coordinates, 36 in all. XYZRHW
// takes 16 bytes instead of 12, so with a colour it gives 20.
TEST(GfxTypes, VertexFormatStrides)
{
    struct Case { uint32_t fvf, stride; };
    const Case cases[] = {
        {0x42, 16}, {0x142, 24}, {0x152, 36}, {GfxFVF_XYZRHW | GfxFVF_Diffuse, 20},
        {GfxFVF_XYZ | GfxFVF_Normal, 24}, {GfxFVF_XYZ | 0x200, 28}, {GfxFVF_XYZ | GfxFVF_Diffuse | GfxFVF_Specular, 20},
    };
    for (const Case& c : cases) EXPECT_EQ(Gfx_FVFStride(c.fvf), c.stride) << std::hex << c.fvf;
}

// Lists multiply and strips add: n lines take 2n vertices as a list but n + 1 as a strip, and n
// triangles take 3n as a list but n + 2 as a strip or fan. A value that names no primitive gives
// 0.
TEST(GfxTypes, VerticesPerPrimitiveCount)
{
    struct Case { GfxPrimitive kind; uint32_t prims, vertices; };
    const Case cases[] = {
        {GfxPrimitive::PointList, 5, 5},     {GfxPrimitive::LineList, 2, 4},      {GfxPrimitive::LineStrip, 4, 5},
        {GfxPrimitive::TriangleList, 2, 6},  {GfxPrimitive::TriangleStrip, 2, 4}, {GfxPrimitive::TriangleFan, 3, 5},
        {GfxPrimitive(9), 3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Gfx_VertexCount(c.kind, c.prims), c.vertices) << int(c.kind);
}

// Plain formats use width times bytes per pixel with no padding, so five 16-bit pixels give a
// pitch of 10. The DXT formats count 4 x 4 blocks, rounded up: a 5 x 5 DXT1 image is 2 blocks by
// 2, at 8 bytes each, so 16 bytes a row and 2 rows. Even a 1 x 1 DXT5 image takes a whole 16-byte
// block.
TEST(GfxTypes, RowPitchOfEachFormat)
{
    struct Case { GfxFormat f; uint32_t width, height, pitch, rows; };
    const Case cases[] = {
        {GfxFormat::A8R8G8B8, 5, 3, 20, 3}, {GfxFormat::A4R4G4B4, 5, 3, 10, 3}, {GfxFormat::R16F, 7, 2, 14, 2},
        {GfxFormat::R32F, 7, 2, 28, 2},     {GfxFormat::DXT1, 5, 5, 16, 2},     {GfxFormat::DXT3, 8, 4, 32, 1},
        {GfxFormat::DXT5, 1, 1, 16, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gfx_RowPitch(c.f, c.width), c.pitch) << Gfx_FormatName(c.f);
        EXPECT_EQ(Gfx_RowCount(c.f, c.height), c.rows) << Gfx_FormatName(c.f);
    }
}

TEST_F(RecordingFixture, FreshDeviceHoldsDefaultStatesAndFullViewport)
{
    struct Case { GfxRS state; uint32_t value; };
    // States are 32-bit values, so a float state such as FogEnd is stored as the bits of the
    // float; comparing it with the integer 1 would fail.
    const Case cases[] = {
        {GfxRS::ZEnable, 1},           {GfxRS::CullMode, GfxCull_CCW},       {GfxRS::SrcBlend, GfxBlend_One},
        {GfxRS::DestBlend, GfxBlend_Zero}, {GfxRS::AlphaFunc, GfxCmp_Always}, {GfxRS::Lighting, 1},
        {GfxRS::FogEnd, Gfx_FloatBits(1.0f)}, {GfxRS::ColorWriteEnable, 0xF}, {GfxRS::StencilMask, 0xFFFFFFFF},
        {GfxRS::AlphaBlendEnable, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(device->GetRenderState(c.state), c.value) << uint32_t(c.state);
    // Only stage 0 starts out active: it modulates, while stage 1 is disabled.
    EXPECT_EQ(device->GetTextureStageState(0, GfxTSS::ColorOp), uint32_t(GfxTOP_Modulate));
    EXPECT_EQ(device->GetTextureStageState(1, GfxTSS::ColorOp), uint32_t(GfxTOP_Disable));
    EXPECT_EQ(device->GetSamplerState(0, GfxSamp::MinFilter), uint32_t(GfxFilter_Point));
    EXPECT_EQ(device->GetViewport(), (GfxViewport{0, 0, 64, 32, 0.0f, 1.0f}));
    // Setting up the defaults leaves nothing in the log, so a test can compare the log from its
    // first call on.
    EXPECT_TRUE(rec->Log().empty());
}

TEST_F(RecordingFixture, StateSetToItsCurrentValueCostsNothing)
{
    // Each call writes the value the fresh device already holds. It must still return Ok, since a
    // redundant set is not an error, yet add neither a log line nor a state change.
    ASSERT_EQ(device->SetRenderState(GfxRS::AlphaBlendEnable, 0), GfxResult::Ok);   // the default
    ASSERT_EQ(device->SetSamplerState(0, GfxSamp::AddressU, GfxAddress_Wrap), GfxResult::Ok);
    ASSERT_EQ(device->SetTextureStageState(0, GfxTSS::ColorOp, GfxTOP_Modulate), GfxResult::Ok);
    ASSERT_EQ(device->SetTransform(GfxTransform::World, GfxMatrix::Identity()), GfxResult::Ok);
    ASSERT_EQ(device->LightEnable(3, false), GfxResult::Ok);
    EXPECT_TRUE(rec->Log().empty());
    EXPECT_EQ(rec->Stats().stateChanges, 0u);

    // Three settings are each made twice. The first call of a pair is a change and the second is
    // not, so six calls leave three log lines and a count of 3.
    device->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    device->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    device->SetSamplerState(2, GfxSamp::MagFilter, GfxFilter_Linear);
    device->SetSamplerState(2, GfxSamp::MagFilter, GfxFilter_Linear);
    // Shader constants are compared by content: the second call passes the same four floats for
    // register 5 and is dropped.
    const float reg[4] = {1, 2, 3, 4};
    device->SetVertexShaderConstantF(5, reg, 1);
    device->SetVertexShaderConstantF(5, reg, 1);
    EXPECT_EQ(rec->Log(), (std::vector<std::string>{"SetRenderState AlphaBlendEnable 1", "SetSamplerState 2 MagFilter 2",
                                                    "SetVertexShaderConstantF 5 1"}));
    EXPECT_EQ(rec->Stats().stateChanges, 3u);
}

TEST_F(RecordingFixture, OutOfRangeStatesAreRefused)
{
    // Each index is the first one past its range or, for the transform, far outside it; a bounds
    // check that used <= in place of < would let the count itself through.
    EXPECT_EQ(device->SetRenderState(GfxRS(kGfxRenderStateCount), 1), GfxResult::InvalidCall);
    EXPECT_EQ(device->SetSamplerState(kGfxMaxSamplers, GfxSamp::AddressU, 1), GfxResult::InvalidCall);
    EXPECT_EQ(device->SetTextureStageState(8, GfxTSS::ColorOp, 1), GfxResult::InvalidCall);
    EXPECT_EQ(device->LightEnable(8, true), GfxResult::InvalidCall);
    EXPECT_EQ(device->SetTransform(GfxTransform(99), GfxMatrix{}), GfxResult::InvalidCall);
    const float regs[8] = {};
    // The start register alone is not enough to check: 255 is followed by one more register, 256,
    // which is past the end.
    EXPECT_EQ(device->SetVertexShaderConstantF(255, regs, 2), GfxResult::InvalidCall);
    // Register 223 is within range, so the call succeeds. It writes zeros over registers that are
    // still zero, which is why the log checked next stays empty despite the Ok.
    EXPECT_EQ(device->SetPixelShaderConstantF(223, regs, 1), GfxResult::Ok);
    EXPECT_TRUE(rec->Log().empty());
}

TEST_F(RecordingFixture, SameDrawingLogsTheSameSequence)
{
    GfxRef<GfxTexture> tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out()), GfxResult::Ok);
    // Drops whatever creating the texture may have logged, so that the comparison starts at
    // BeginScene.
    rec->ClearLog();
    DrawFrame(*device, tex.get());
    // A copy is needed: the device's log is cleared before the second frame, and this first
    // sequence is compared again with the other device at the end.
    std::vector<std::string> first = rec->Log();
    // Enum values appear as numbers, except the state and primitive names, and the clear colour as
    // hex. The second AlphaBlendEnable of DrawFrame is missing between the two draws because the
    // state was already on.
    const std::vector<std::string> expected = {
        "BeginScene",
        "Clear 3 ff4bcd73 1 0",
        "SetRenderState AlphaBlendEnable 1",
        "SetRenderState SrcBlend 5",
        "SetRenderState DestBlend 6",
        "SetRenderState CullMode 1",
        "SetTexture 0 #3",
        "SetFVF 0x142",
        "DrawPrimitiveUP TriangleList 2 24",
        "DrawPrimitiveUP TriangleList 2 24",
        "SetTexture 0 null",
        "EndScene",
        "Present",
    };
    EXPECT_EQ(first, expected);

    // The second frame finds the states already set: only the work is logged.
    rec->ClearLog();
    // Of the 13 lines, the four render states and the vertex format drop out, which leaves 8.
    // Draws, clears and scene calls are logged however often they repeat.
    DrawFrame(*device, tex.get());
    EXPECT_EQ(rec->Log(), (std::vector<std::string>{"BeginScene", "Clear 3 ff4bcd73 1 0", "SetTexture 0 #3",
                                                    "DrawPrimitiveUP TriangleList 2 24",
                                                    "DrawPrimitiveUP TriangleList 2 24", "SetTexture 0 null",
                                                    "EndScene", "Present"}));

    // A fresh device given the same drawing logs exactly the first sequence.
    std::unique_ptr<GfxDevice> other;
    // The back buffer keeps its size, but the creation flags are 0 here and not those of the
    // fixture; the log must not depend on them. The texture must also come out as #3 again, so
    // resource numbers have to be counted per device and not across the process.
    GfxPresentParams pp = device->GetPresentParams();
    ASSERT_EQ(system->CreateDevice(0, nullptr, 0, pp, other), GfxResult::Ok);
    auto* rec2 = static_cast<GfxRecordingDevice*>(other.get());
    GfxRef<GfxTexture> tex2;
    other->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex2.out());
    rec2->ClearLog();
    DrawFrame(*other, tex2.get());
    EXPECT_EQ(rec2->Log(), first);
    // Two draws of two triangles each: 4 primitives, and at 3 vertices apiece 12 vertices. Present
    // does not reset the counters.
    EXPECT_EQ(rec2->Stats().drawCalls, 2u);
    EXPECT_EQ(rec2->Stats().primitives, 4u);
    EXPECT_EQ(rec2->Stats().vertices, 12u);
}

TEST_F(RecordingFixture, DrawsNeedASceneAFormatAndVerticesInRange)
{
    const Vertex24 tri[3] = {};
    device->SetFVF(0x142);
    // Everything this draw needs is in place except an open scene; the same call succeeds right
    // after BeginScene.
    EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, tri, 24), GfxResult::InvalidCall);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, tri, 24), GfxResult::Ok);
    EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive(7), 1, tri, 24), GfxResult::InvalidCall);
    EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, nullptr, 24), GfxResult::InvalidCall);

    GfxRef<GfxVertexBuffer> vb;
    // Room for exactly six vertices of 24 bytes. The draws below sit on either side of that limit.
    ASSERT_EQ(device->CreateVertexBuffer(24 * 6, GfxUsage_WriteOnly, 0x142, GfxPool::Managed, vb.out()), GfxResult::Ok);
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 1), GfxResult::InvalidCall);   // no stream
    device->SetStreamSource(0, vb.get(), 0, 24);
    // Start vertex 3 plus the three of one triangle reaches 6, the end of the buffer; starting at
    // 4 would need a seventh vertex. For the strips, 4 primitives need 6 vertices and 5 need 7.
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 3, 1), GfxResult::Ok);
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 4, 1), GfxResult::InvalidCall);   // past the end
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleStrip, 0, 4), GfxResult::Ok);
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleStrip, 0, 5), GfxResult::InvalidCall);
    // One draw from user memory and two from the buffer succeeded. Refused draws are not counted.
    EXPECT_EQ(rec->Stats().drawCalls, 3u);
    device->EndScene();
}

TEST_F(RecordingFixture, UserPointerDrawLeavesStreamZeroUnset)
{
    GfxRef<GfxVertexBuffer> vb;
    // 96 bytes at a stride of 16 hold six vertices, so the refusal further down cannot come from
    // the vertex range.
    device->CreateVertexBuffer(96, 0, 0x42, GfxPool::Managed, vb.out());
    device->SetFVF(0x42);
    device->SetStreamSource(0, vb.get(), 0, 16);
    device->BeginScene();
    const float v[12] = {};
    // This draw takes over stream 0 and leaves it unset, so the buffer bound above is gone. Code
    // that mixes both kinds of draw has to call SetStreamSource again afterwards.
    device->DrawPrimitiveUP(GfxPrimitive::PointList, 3, v, 16);
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::PointList, 0, 1), GfxResult::InvalidCall);
    device->EndScene();
}

TEST_F(RecordingFixture, TextureLocksRoundTripInEveryFormat)
{
    const GfxFormat formats[] = {GfxFormat::A8R8G8B8, GfxFormat::A4R4G4B4, GfxFormat::DXT1, GfxFormat::DXT3,
                                 GfxFormat::DXT5, GfxFormat::R16F, GfxFormat::R32F};
    for (GfxFormat f : formats) {
        GfxRef<GfxTexture> tex;
        // A level count of 0 asks for the full chain: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so
        // five levels.
        ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, f, GfxPool::Managed, tex.out()), GfxResult::Ok) << Gfx_FormatName(f);
        EXPECT_EQ(tex->LevelCount(), 5u);
        GfxLockedRect lr;
        ASSERT_EQ(tex->LockRect(1, lr, nullptr, 0), GfxResult::Ok);
        EXPECT_EQ(uint32_t(lr.pitch), Gfx_RowPitch(f, 8));
        // Level 1 is 8 x 4, at most 128 bytes in these formats. The pattern steps by 7, which
        // repeats only after 256 bytes, so a shifted or swapped byte shows up.
        uint32_t bytes = Gfx_RowPitch(f, 8) * Gfx_RowCount(f, 4);
        for (uint32_t i = 0; i < bytes; ++i) static_cast<uint8_t*>(lr.bits)[i] = uint8_t(i * 7 + 1);
        // A refused second lock leaves the first one in force, which is why the unlock after it
        // still succeeds. A level takes one lock at a time, and each lock exactly one unlock.
        EXPECT_EQ(tex->LockRect(1, lr, nullptr, 0), GfxResult::InvalidCall) << "locked twice";
        ASSERT_EQ(tex->UnlockRect(1), GfxResult::Ok);
        EXPECT_EQ(tex->UnlockRect(1), GfxResult::InvalidCall) << "unlocked twice";
        ASSERT_EQ(tex->LockRect(1, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
        for (uint32_t i = 0; i < bytes; ++i)
            ASSERT_EQ(static_cast<uint8_t*>(lr.bits)[i], uint8_t(i * 7 + 1)) << Gfx_FormatName(f) << " byte " << i;
        tex->UnlockRect(1);
    }
}

TEST_F(RecordingFixture, PartialLockPointsIntoTheLevel)
{
    GfxRef<GfxTexture> tex;
    device->CreateTexture(8, 8, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out());
    GfxLockedRect lr;
    // Left, top, right, bottom, with right and bottom exclusive. The returned pointer is already
    // at the rectangle's corner, while the pitch stays that of the whole level: row 3 of 32 bytes
    // plus 2 pixels of 4 gives byte 104.
    GfxRect r{2, 3, 4, 5};
    ASSERT_EQ(tex->LockRect(0, lr, &r, 0), GfxResult::Ok);
    *static_cast<uint32_t*>(lr.bits) = 0xAABBCCDD;
    tex->UnlockRect(0);
    uint32_t at;
    memcpy(&at, &tex->m_levelData[0][3 * 32 + 2 * 4], 4);
    EXPECT_EQ(at, 0xAABBCCDDu);

    // In turn: a negative left edge, a right edge past 8, an empty width, and a bottom edge past
    // 8.
    const GfxRect bad[] = {{-1, 0, 2, 2}, {0, 0, 9, 1}, {3, 3, 3, 4}, {0, 6, 2, 9}};
    for (const GfxRect& b : bad) EXPECT_EQ(tex->LockRect(0, lr, &b, 0), GfxResult::InvalidCall);

    GfxRef<GfxTexture> dxt;
    device->CreateTexture(16, 16, 1, 0, GfxFormat::DXT5, GfxPool::Managed, dxt.out());
    // Block formats lock only whole 4 x 4 blocks; a left edge of 2 would start inside one.
    GfxRect unaligned{2, 0, 8, 4};
    EXPECT_EQ(dxt->LockRect(0, lr, &unaligned, 0), GfxResult::InvalidCall);
    // Column 4 is block 1 and row 8 is block row 2. A row holds four blocks of 16 bytes, so the
    // offset is 2 * 64 + 16 = 144.
    GfxRect aligned{4, 8, 8, 12};
    ASSERT_EQ(dxt->LockRect(0, lr, &aligned, 0), GfxResult::Ok);
    EXPECT_EQ(static_cast<uint8_t*>(lr.bits) - dxt->m_levelData[0].data(), 2 * 64 + 16);
    dxt->UnlockRect(0);
}

// Without a storage of its own the device keeps a whole-level write in the
// memory copy.
TEST_F(RecordingFixture, WholeLevelWritesGoToTheMemoryCopy)
{
    GfxRef<GfxTexture> tex;
    device->CreateTexture(4, 2, 2, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out());
    // WriteLevel gets no size, so the source must hold the whole level in tightly packed rows: 32
    // bytes for level 0, of which level 1 reads only the first 8.
    std::vector<uint8_t> bytes(4 * 2 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
    ASSERT_EQ(tex->WriteLevel(0, bytes.data()), GfxResult::Ok);
    EXPECT_EQ(tex->m_deviceOnly, 0u);
    EXPECT_EQ(tex->m_levelData[0], bytes);
    ASSERT_EQ(tex->WriteLevel(1, bytes.data()), GfxResult::Ok);   // level 1 is 2 x 1
    EXPECT_EQ(tex->m_levelData[1], std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
    GfxLockedRect lr;
    ASSERT_EQ(tex->LockRect(0, lr, nullptr, 0), GfxResult::Ok);
    EXPECT_EQ(tex->WriteLevel(0, bytes.data()), GfxResult::InvalidCall);   // locked
    tex->UnlockRect(0);
}

TEST_F(RecordingFixture, StaticDefaultPoolTexturesDoNotLock)
{
    // Both textures are in the default pool and differ only in the dynamic usage, and that alone
    // decides whether they can be locked.
    GfxRef<GfxTexture> stat, dyn;
    device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Default, stat.out());
    device->CreateTexture(4, 4, 1, GfxUsage_Dynamic, GfxFormat::A8R8G8B8, GfxPool::Default, dyn.out());
    GfxLockedRect lr;
    EXPECT_EQ(stat->LockRect(0, lr, nullptr, 0), GfxResult::InvalidCall);
    EXPECT_EQ(dyn->LockRect(0, lr, nullptr, GfxLock_Discard), GfxResult::Ok);
    dyn->UnlockRect(0);
}

TEST_F(RecordingFixture, VertexBufferLocksRoundTrip)
{
    GfxRef<GfxVertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(64, GfxUsage_Dynamic, 0, GfxPool::Default, vb.out()), GfxResult::Ok);
    void* p;
    // The pointer comes back already moved to byte 16. The later lock of the whole buffer starts
    // at byte 0, so the test adds the 16 itself.
    ASSERT_EQ(vb->Lock(16, 8, &p, GfxLock_NoOverwrite), GfxResult::Ok);
    memcpy(p, "abcdefgh", 8);
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), GfxResult::InvalidCall);
    vb->Unlock();
    // An offset and size of 0 lock the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), GfxResult::Ok);
    EXPECT_EQ(memcmp(static_cast<uint8_t*>(p) + 16, "abcdefgh", 8), 0);
    vb->Unlock();
    // Both ranges pass the end of the 64 bytes: 60 + 8 is 68, and 65 lies outside even with a size
    // of 0. Neither refusal leaves a lock behind, so the final Unlock has nothing to release.
    EXPECT_EQ(vb->Lock(60, 8, &p, 0), GfxResult::InvalidCall);
    EXPECT_EQ(vb->Lock(65, 0, &p, 0), GfxResult::InvalidCall);
    EXPECT_EQ(vb->Unlock(), GfxResult::InvalidCall);
}

TEST_F(RecordingFixture, ResetIsRefusedWhileDefaultPoolResourcesLive)
{
    GfxRef<GfxTexture> managed, target;
    device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, managed.out());
    device->CreateTexture(32, 32, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, target.out());
    device->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    device->SetTexture(0, managed.get());

    GfxPresentParams pp = device->GetPresentParams();
    pp.backBufferWidth = 128;
    pp.backBufferHeight = 96;
    rec->ClearLog();
    // The render target blocks the reset and the managed texture does not, hence a count of 1 in
    // the log although two resources are alive. The device's own back buffer is in neither number.
    EXPECT_EQ(device->Reset(pp), GfxResult::InvalidCall);
    EXPECT_EQ(rec->Log(), (std::vector<std::string>{"Reset refused: 1 default-pool resources alive"}));
    ASSERT_EQ(rec->DescribeLiveResources().size(), 2u);

    // Its owner has to let go of the default-pool texture first; the same Reset then goes through.
    // It puts states back to their defaults, unbinds textures and sizes the viewport and back
    // buffer to the new parameters.
    target.reset();
    EXPECT_EQ(device->Reset(pp), GfxResult::Ok);
    EXPECT_EQ(device->GetRenderState(GfxRS::AlphaBlendEnable), 0u);
    EXPECT_EQ(device->GetTexture(0), nullptr);
    EXPECT_EQ(device->GetViewport().width, 128u);
    GfxRef<GfxSurface> bb;
    device->GetBackBuffer(bb.out());
    EXPECT_EQ(bb->Desc().width, 128u);
    EXPECT_EQ(bb->Desc().height, 96u);

    device->BeginScene();
    EXPECT_EQ(device->Reset(pp), GfxResult::InvalidCall) << "inside a scene";
    device->EndScene();
}

TEST_F(RecordingFixture, ClearedBackBufferReadsBackExactly)
{
    device->BeginScene();
    ASSERT_EQ(device->Clear(GfxClear_Target, 0xFF4BCD73, 1.0f, 0), GfxResult::Ok);
    device->EndScene();
    GfxRef<GfxSurface> bb, copy;
    device->GetBackBuffer(bb.out());
    // The copy has the size and format of the back buffer and lies in system memory, where it can
    // be locked and read.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 32, GfxFormat::A8R8G8B8, GfxPool::SystemMem, copy.out()),
              GfxResult::Ok);
    ASSERT_EQ(device->GetRenderTargetData(bb.get(), copy.get()), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(copy->LockRect(lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
    // Pixel (7, 5), found through the returned pitch. The colour is one 32-bit ARGB value stored
    // low byte first, so blue comes first in memory and alpha last.
    const uint8_t* p = static_cast<const uint8_t*>(lr.bits) + 5 * lr.pitch + 7 * 4;
    EXPECT_EQ(p[0], 0x73);   // blue
    EXPECT_EQ(p[1], 0xCD);   // green
    EXPECT_EQ(p[2], 0x4B);   // red
    EXPECT_EQ(p[3], 0xFF);   // alpha
    copy->UnlockRect();
}

TEST_F(RecordingFixture, ClearChecksItsFlagsAgainstTheDepthBuffer)
{
    GfxRef<GfxSurface> d16;
    device->CreateDepthStencilSurface(64, 32, GfxFormat::D16, 0, true, d16.out());
    // No flags at all and an unknown flag are both refused. None of these clears is inside a
    // scene, which Clear does not require.
    EXPECT_EQ(device->Clear(0, 0, 1, 0), GfxResult::InvalidCall);
    EXPECT_EQ(device->Clear(8, 0, 1, 0), GfxResult::InvalidCall);
    EXPECT_EQ(device->Clear(GfxClear_Stencil, 0, 1, 0), GfxResult::Ok);   // auto depth is D24S8
    device->SetDepthStencilSurface(d16.get());
    // The stencil flag depends on the surface bound at the time: D16 has no stencil bits, and with
    // no depth surface even a depth clear fails. A colour clear needs neither.
    EXPECT_EQ(device->Clear(GfxClear_Stencil, 0, 1, 0), GfxResult::InvalidCall);
    device->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(device->Clear(GfxClear_ZBuffer, 0, 1, 0), GfxResult::InvalidCall);
    EXPECT_EQ(device->Clear(GfxClear_Target, 0, 1, 0), GfxResult::Ok);
}

TEST_F(RecordingFixture, RenderTargetsSetViewportAndHoldReferences)
{
    GfxRef<GfxTexture> tex;
    ASSERT_EQ(device->CreateTexture(20, 10, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, tex.out()),
              GfxResult::Ok);
    GfxRef<GfxSurface> level;
    ASSERT_EQ(tex->GetSurfaceLevel(0, level.out()), GfxResult::Ok);
    ASSERT_EQ(device->SetRenderTarget(0, level.get()), GfxResult::Ok);
    // Binding target 0 resets the viewport to cover it, so a viewport of one's own must be set
    // after the target and not before. It may not reach past the target either: 21 is one pixel
    // too wide.
    EXPECT_EQ(device->GetViewport(), (GfxViewport{0, 0, 20, 10, 0, 1}));
    EXPECT_EQ(device->SetViewport(GfxViewport{0, 0, 21, 10, 0, 1}), GfxResult::InvalidCall);

    // The bound target keeps the texture alive after the engine lets go of it.
    level.reset();
    tex.reset();
    GfxRef<GfxSurface> bound;
    ASSERT_EQ(device->GetRenderTarget(0, bound.out()), GfxResult::Ok);
    EXPECT_EQ(bound->Desc().width, 20u);
    // The count is 1 for the texture alone; its level surface is not counted separately.
    EXPECT_EQ(rec->LiveResourceCount(), 1u);

    GfxRef<GfxSurface> bb;
    device->GetBackBuffer(bb.out());
    // Two references still hold the texture, the device's binding and bound. Only when both are
    // gone does the count fall to 0.
    device->SetRenderTarget(0, bb.get());
    bound.reset();
    EXPECT_EQ(rec->LiveResourceCount(), 0u);

    // Target 0 can be replaced but never emptied, and slot 4 is out of range. The managed texture
    // below is refused since it was made without the render target usage, so slot 1 stays empty
    // and reading it gives NotAvailable.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), GfxResult::InvalidCall);
    EXPECT_EQ(device->SetRenderTarget(4, bb.get()), GfxResult::InvalidCall);
    GfxRef<GfxTexture> plain;
    device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, plain.out());
    GfxRef<GfxSurface> plainLevel;
    plain->GetSurfaceLevel(0, plainLevel.out());
    EXPECT_EQ(device->SetRenderTarget(1, plainLevel.get()), GfxResult::InvalidCall);
    GfxRef<GfxSurface> none;
    EXPECT_EQ(device->GetRenderTarget(1, none.out()), GfxResult::NotAvailable);
}

TEST_F(RecordingFixture, StretchRectCopiesAndScalesInMemory)
{
    GfxRef<GfxSurface> src, dst;
    device->CreateRenderTarget(2, 2, GfxFormat::A8R8G8B8, 0, true, src.out());
    device->CreateRenderTarget(4, 4, GfxFormat::A8R8G8B8, 0, true, dst.out());
    GfxLockedRect lr;
    ASSERT_EQ(src->LockRect(lr, nullptr, 0), GfxResult::Ok);
    const uint32_t px[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    // Each row is written on its own, since the pitch may be larger than the 8 bytes of two
    // pixels.
    memcpy(lr.bits, px, 8);
    memcpy(static_cast<uint8_t*>(lr.bits) + lr.pitch, px + 2, 8);
    src->UnlockRect();
    ASSERT_EQ(device->StretchRect(src.get(), nullptr, dst.get(), nullptr, GfxTextureFilter::Point), GfxResult::Ok);
    ASSERT_EQ(dst->LockRect(lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
    // Scaling 2 x 2 up to 4 x 4 with point filtering repeats each pixel twice both ways. Row 3
    // therefore comes from source row 1, whose pixels are 3 and 4.
    const uint32_t* row3 = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + 3 * lr.pitch);
    EXPECT_EQ(row3[0], 0xFF000003u);
    EXPECT_EQ(row3[3], 0xFF000004u);
    dst->UnlockRect();

    // The right edge of 3 lies outside the 2-pixel source. The call after it names one surface as
    // both source and target, which is refused too.
    GfxRect outside{0, 0, 3, 2};
    EXPECT_EQ(device->StretchRect(src.get(), &outside, dst.get(), nullptr, GfxTextureFilter::Point), GfxResult::InvalidCall);
    EXPECT_EQ(device->StretchRect(src.get(), nullptr, src.get(), nullptr, GfxTextureFilter::Point), GfxResult::InvalidCall);
}

TEST_F(RecordingFixture, UpdateTextureCopiesEveryLevelFromSystemMemory)
{
    GfxRef<GfxTexture> staging, target;
    device->CreateTexture(8, 8, 0, 0, GfxFormat::A8R8G8B8, GfxPool::SystemMem, staging.out());
    device->CreateTexture(8, 8, 0, 0, GfxFormat::A8R8G8B8, GfxPool::Default, target.out());
    for (uint32_t l = 0; l < staging->LevelCount(); ++l) {
        GfxLockedRect lr;
        staging->LockRect(l, lr, nullptr, 0);
        // Every level gets its own value, 0x10 to 0x13 for the four levels, so a level copied to
        // the wrong place would be seen.
        memset(lr.bits, int(0x10 + l), size_t(lr.pitch) * staging->LevelHeight(l));
        staging->UnlockRect(l);
    }
    ASSERT_EQ(device->UpdateTexture(staging.get(), target.get()), GfxResult::Ok);
    // Read straight from the level data because a default-pool texture without dynamic usage
    // cannot be locked.
    for (uint32_t l = 0; l < target->LevelCount(); ++l) EXPECT_EQ(target->m_levelData[l].front(), 0x10 + l);
    // The copy runs only from system memory to the default pool; the reverse is refused, as is a
    // target whose format and level count differ.
    EXPECT_EQ(device->UpdateTexture(target.get(), staging.get()), GfxResult::InvalidCall);
    GfxRef<GfxTexture> other;
    device->CreateTexture(8, 8, 1, 0, GfxFormat::A4R4G4B4, GfxPool::Default, other.out());
    EXPECT_EQ(device->UpdateTexture(staging.get(), other.get()), GfxResult::InvalidCall);
}

TEST(RecordingDevice, ResourcesOutliveTheirDevice)
{
    auto system = Gfx_CreateRecordingSystem();
    std::unique_ptr<GfxDevice> device;
    GfxPresentParams pp;
    pp.backBufferWidth = pp.backBufferHeight = 16;
    ASSERT_EQ(system->CreateDevice(0, nullptr, 0, pp, device), GfxResult::Ok);
    // Raw pointers, so that the test controls each reference itself and can check the count that
    // the last Release returns.
    GfxTexture* tex = nullptr;
    device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex);
    GfxSurface* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    device->SetTexture(0, tex);
    // Destroying the device drops its binding of the texture but not the objects still referenced.
    // They stay valid to call, refuse locks, and must still be released.
    device.reset();
    GfxLockedRect lr;
    EXPECT_EQ(tex->LockRect(0, lr, nullptr, 0), GfxResult::InvalidCall);
    EXPECT_EQ(level->LockRect(lr, nullptr, 0), GfxResult::InvalidCall);
    level->Release();
    // A result of 0 shows that the device and the level surface gave back their references.
    EXPECT_EQ(tex->Release(), 0u);
}

TEST(RecordingSystem, ListsModesAndMultisampleSupport)
{
    auto system = Gfx_CreateRecordingSystem();
    ASSERT_EQ(system->GetAdapterCount(), 1u);
    GfxAdapterInfo info;
    ASSERT_EQ(system->GetAdapterInfo(0, info), GfxResult::Ok);
    EXPECT_EQ(info.description, "Recording device");
    EXPECT_EQ(system->GetAdapterInfo(1, info), GfxResult::InvalidCall);
    ASSERT_GT(system->GetModeCount(0), 0u);
    GfxDisplayMode m;
    ASSERT_EQ(system->EnumMode(0, 0, m), GfxResult::Ok);
    EXPECT_EQ(m.width, 640u);
    // Mode indices end at the count minus one, so the count itself is refused.
    EXPECT_EQ(system->EnumMode(0, system->GetModeCount(0), m), GfxResult::InvalidCall);
    EXPECT_TRUE(system->CheckMultiSample(0, GfxFormat::A8R8G8B8, true, 4));
    EXPECT_FALSE(system->CheckMultiSample(0, GfxFormat::A8R8G8B8, true, 16));
    GfxCaps caps;
    system->GetDeviceCaps(0, caps);
    EXPECT_TRUE(caps.rasterCaps & GfxRasterCaps_FogTable);
}

TEST_F(RecordingFixture, ShadersKeepTheirSourceAndLogWhenBound)
{
    GfxRef<GfxShader> vs, ps;
    std::string errors;
    ASSERT_EQ(device->CreateVertexShader("float4 main(float4 p : POSITION) : POSITION { return p; }", vs.out(), &errors),
              GfxResult::Ok);
    ASSERT_EQ(device->CreatePixelShader("float4 main() : COLOR0 { return 1; }", ps.out(), &errors), GfxResult::Ok);
    EXPECT_EQ(device->CreatePixelShader("", ps.out(), &errors), GfxResult::InvalidCall);
    // Made again because ps was handed to the failed call above, and the binding below needs a
    // real pixel shader.
    ASSERT_EQ(device->CreatePixelShader("float4 main() : COLOR0 { return 1; }", ps.out(), &errors), GfxResult::Ok);
    EXPECT_EQ(vs->Stage(), GfxShaderStage::Vertex);
    EXPECT_EQ(device->SetPixelShader(vs.get()), GfxResult::InvalidCall) << "a vertex program in the pixel stage";
    rec->ClearLog();
    device->SetVertexShader(vs.get());
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    device->SetVertexShader(nullptr);
    // Four calls, three lines: binding the same vertex shader twice is logged once. The first line
    // is compared only up to the # because the number after it depends on what was created before.
    ASSERT_EQ(rec->Log().size(), 3u);
    EXPECT_EQ(rec->Log()[0].rfind("SetVertexShader #", 0), 0u);
    EXPECT_EQ(rec->Log()[2], "SetVertexShader null");
}
