// The vertex batch on the recording device: when runs are extended and when
// they end, the three buffer methods, frame stamps and statistics.
#include "graphics_batch/BatchFixture.h"

using namespace batchtest;

namespace {

// Queues small pieces of geometry, flushes, and checks how many draws arrived, with which
// vertices, and what g_BatchStats counted. Requests that were joined arrive as one draw, so the
// number of draws shows where runs ended. The fixture starts with method 0, the ring; two tests
// switch to the pool or to user memory through GR_Batch_SetMethod. Queued geometry is not in
// dev->draws until something flushes it. The last two tests check plain size and count functions
// and use no device.
struct V16 { float x, y, z; uint32_t c; };

using Batching = BatchFixture;

TEST_F(Batching, ManyQuadsOnOnePageMakeOneDrawCall)
{
    int id = GR_Texture_Create(64, 64, false);
    // Each quad is two triangles, so 500 quads on one texture give the 1000 primitives expected
    // below. The integer division i / 50 moves down a row after 50 quads.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(GR_Texture_Draw(id, float(i % 50), float(i / 50)));
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].kind, GfxPrimitive::TriangleList);
    EXPECT_EQ(dev->draws[0].primitives, 1000u);
    EXPECT_EQ(dev->draws[0].texture, GR_Texture_Get(id)->texture);
    EXPECT_EQ(g_BatchStats.drawCalls, 1u);
    EXPECT_EQ(g_BatchStats.triangles, 1000u);
}

TEST_F(Batching, TwoLinesShareOneListUnlessAStateChangesBetween)
{
    GR_Draw_Line(0, 0, 10, 0);
    GR_Draw_Line(0, 5, 10, 5);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].kind, GfxPrimitive::LineList);
    EXPECT_EQ(dev->draws[0].Vertices<V16>().size(), 4u);

    // Emptied so that the second half counts from zero; the statistics keep running.
    dev->draws.clear();
    GR_Draw_Line(0, 0, 10, 0);
    GR_Draw_SetAlphaTest(true);   // a state change between the two lines
    GR_Draw_Line(0, 5, 10, 5);
    GraphicsFlush();
    EXPECT_EQ(dev->draws.size(), 2u);
    EXPECT_EQ(dev->GetRenderState(GfxRS::AlphaTestEnable), 1u);
    GR_Draw_SetAlphaTest(false);
}

TEST_F(Batching, KindTextureAndSizeChangesEndTheRun)
{
    int a = GR_Texture_Create(8, 8, false), b = GR_Texture_Create(8, 8, false);
    // Five shapes give four draws: texture a, texture b, the two points together, then the
    // triangle. The indices below follow that order.
    GR_Texture_Draw(a, 0, 0);
    GR_Texture_Draw(b, 0, 0);        // another texture
    GR_Draw_Point(1, 1);             // another kind and size
    GR_Draw_Point(2, 2);             // joins
    GR_Draw_Triangle(0, 0, 1, 0, 0, 1, false);   // 24-byte triangle list, no texture
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 4u);
    EXPECT_EQ(dev->draws[2].kind, GfxPrimitive::PointList);
    EXPECT_EQ(dev->draws[2].primitives, 2u);
    EXPECT_EQ(dev->draws[3].stride, 24u);
}

TEST_F(Batching, StripsAndFansAreNeverExtended)
{
    for (int i = 0; i < 2; ++i) {
        GR_Draw_PrimitiveBegin(kBatchTriangleStrip, -1);
        // Four strip vertices make two triangles. Joined, the two strips would be one strip of
        // eight vertices and six triangles, with unwanted ones bridging the gap, so each must stay
        // a draw of its own.
        GR_Draw_Vertex(0, 0);
        GR_Draw_Vertex(10, 0);
        GR_Draw_Vertex(0, 10);
        GR_Draw_Vertex(10, 10);
        GR_Draw_PrimitiveEnd();
    }
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 2u);
    EXPECT_EQ(dev->draws[0].primitives, 2u);
}

TEST_F(Batching, LargeBatchDoublesTheRingAndRestartsIt)
{
    // 294912 bytes hold 12288 vertices of 24 bytes; ask for more.
    void* first = GR_Batch_Alloc(kBatchTriangles, nullptr, 24, 100);
    ASSERT_NE(first, nullptr);
    GraphicsFlush();
    // bufferBytes is a running total over the buffers made, so each later check subtracts what
    // came before to get the size of the newest ring.
    const uint64_t bytesBefore = g_BatchStats.bufferBytes;
    EXPECT_EQ(bytesBefore, 294912u);
    // 12300 × 24 = 295200 bytes, just over the ring's 294912, so one doubling to 589824 is enough.
    ASSERT_NE(GR_Batch_Alloc(kBatchTriangles, nullptr, 24, 12300), nullptr);
    GraphicsFlush();
    EXPECT_EQ(g_BatchStats.bufferBytes - bytesBefore, 589824u);
    // Larger than 589824, so the ring doubles once more, to 1179648. The 30000 vertices then
    // arrive whole, as 10000 triangles.
    ASSERT_NE(GR_Batch_Alloc(kBatchTriangles, nullptr, 24, 30000), nullptr);   // 720000 bytes
    GraphicsFlush();
    EXPECT_EQ(g_BatchStats.bufferBytes - bytesBefore - 589824u, 1179648u);
    ASSERT_EQ(dev->draws.size(), 3u);
    EXPECT_EQ(dev->draws[2].primitives, 10000u);
}

TEST_F(Batching, RingWrapsToTheStartWhenTheRequestWouldPassItsEnd)
{
    // Eighteen runs take 288000 bytes; the nineteenth would end at 304000, past 294912, so it
    // starts again at the front. One buffer serves all twenty.
    for (int i = 0; i < 20; ++i) {
        auto* v = static_cast<V16*>(GR_Batch_Alloc(kBatchPoints, nullptr, 16, 1000));   // 16000 bytes each
        ASSERT_NE(v, nullptr);
        // The run number goes into the colour and the vertex number into y, so a run that was
        // overwritten or read from a wrong offset shows up below.
        for (int k = 0; k < 1000; ++k) v[k] = {float(i), float(k), 0, 0xFF000000u | uint32_t(i)};
        GraphicsFlush();
    }
    ASSERT_EQ(dev->draws.size(), 20u);
    EXPECT_EQ(g_BatchStats.buffersCreated, 1u);
    // Every run drew its own vertices, before and after the wrap.
    for (int i = 0; i < 20; ++i) {
        auto v = dev->draws[size_t(i)].Vertices<V16>();
        ASSERT_EQ(v.size(), 1000u);
        EXPECT_EQ(v[999].c, 0xFF000000u | uint32_t(i)) << i;
        EXPECT_EQ(v[999].y, 999.0f);
    }
}

TEST_F(Batching, RingServesRunsOfEveryVertexSize)
{
    GR_Draw_Point(1, 2);                          // 16-byte run makes the ring
    // The point before it ends at byte 16, which is no multiple of 24, so this run has to start
    // where its own vertex size allows.
    GR_Draw_Triangle(0, 0, 4, 0, 0, 4, false);    // 24-byte run in the same ring
    GR_Draw_Point(3, 4);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 3u);
    EXPECT_EQ(g_BatchStats.buffersCreated, 1u);
    EXPECT_EQ(dev->draws[1].stride, 24u);
    struct V24 { float x, y, z; uint32_t c; float u, v; };
    EXPECT_EQ(dev->draws[1].Vertices<V24>()[1].x, 4.0f);
    EXPECT_EQ(dev->draws[2].Vertices<V16>()[0].x, 4.0f);
}

TEST_F(Batching, PoolBufferIsReusedFiveFramesAfterItsUse)
{
    GR_Batch_SetMethod(1);
    GR_Batch_Alloc(kBatchPoints, nullptr, 16, 10);
    GraphicsFlush();
    EXPECT_EQ(g_BatchStats.buffersCreated, 1u);
    // Only this call moves the frame stamp on; GraphicsFlush does not. The loop then plays four
    // more frames, leaving the last allocation in frame n+5.
    GR_Batch_NewFrame();   // frame n ends
    for (int f = 1; f <= 4; ++f) {
        GR_Batch_Alloc(kBatchPoints, nullptr, 16, 10);
        GraphicsFlush();
        GR_Batch_NewFrame();
    }
    // Frames n+1..n+4 could not take the buffer of frame n, nor (each) the
    // one made in the frame before; from n+5 on the first is free again.
    const uint32_t made = g_BatchStats.buffersCreated;
    EXPECT_GT(made, 1u);
    GR_Batch_Alloc(kBatchPoints, nullptr, 16, 10);
    GraphicsFlush();
    // An unchanged count means that the allocation took an existing buffer. The six draws are one
    // from frame n, four from the loop and this one.
    EXPECT_EQ(g_BatchStats.buffersCreated, made);
    EXPECT_EQ(dev->draws.size(), 6u);
}

TEST_F(Batching, MemoryBlockDrawsFromUserMemory)
{
    // Method 2 hands the device a plain memory pointer, so no vertex buffer is made, yet the two
    // lines still join into one draw.
    GR_Batch_SetMethod(2);
    GR_Draw_Line(0, 0, 4, 4);
    GR_Draw_Line(1, 1, 5, 5);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_TRUE(dev->draws[0].userPointer);
    EXPECT_EQ(dev->draws[0].primitives, 2u);
    EXPECT_EQ(g_BatchStats.buffersCreated, 0u);
}

TEST_F(Batching, UnallocGivesBackTheLastVertices)
{
    GR_Draw_Point(1, 1);
    GR_Draw_Point(2, 2);
    GR_Draw_Point(3, 3);
    // The argument counts vertices, not bytes, and the run must still be pending: of three points,
    // the first is left.
    GR_Batch_Unalloc(2);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].primitives, 1u);
}

TEST_F(Batching, SubmitOfTooFewVerticesFlushesButDrawsNothing)
{
    GR_Draw_Point(1, 1);
    DynamicVertexBuffer* vb = GR_VB_Create(kFVF_XYZ_Diffuse, 16, false, false);
    ASSERT_NE(vb, nullptr);
    // Two vertices make no triangle, so the buffer is not drawn and need not be filled yet. The
    // pending point still goes out first, which keeps the drawing order.
    GR_Batch_SubmitBuffer(kBatchTriangles, 2, nullptr, vb);
    EXPECT_EQ(dev->draws.size(), 1u);   // the point's batch only
    std::vector<V16> tri = {{0, 0, 0, 0xFFFFFFFF}, {5, 0, 0, 0xFFFFFFFF}, {0, 5, 0, 0xFFFFFFFF}};
    ASSERT_TRUE(GR_VB_Fill(vb, tri.data(), uint32_t(tri.size() * sizeof(V16))));
    GR_Batch_SubmitBuffer(kBatchTriangles, 3, nullptr, vb);
    ASSERT_EQ(dev->draws.size(), 2u);
    EXPECT_EQ(dev->draws[1].Vertices<V16>()[1].x, 5.0f);
    // The test owns vb: its buffer is released while the device is alive, then the object itself
    // is deleted.
    GR_VB_Release(vb);
    delete vb;
}

TEST(VertexStride, FormatsGiveTheirSizes)
{
    struct Case { uint32_t format, stride; };
    // The sizes add up by bits: 0x2 gives 12 bytes, 0x40 adds 4, 0x100 adds 8 and 0x10 adds 12, so
    // 0x152 is 12 + 12 + 4 + 8 = 36.
    const Case cases[] = {{0x42, 16}, {0x142, 24}, {0x152, 36}, {0x2, 12}, {0x4, 16}, {0x44, 20},
                          {0x4002, 28}, {0x112, 32}};
    for (const Case& c : cases) EXPECT_EQ(GR_VertexStride(c.format), c.stride) << std::hex << c.format;
}

TEST(PrimitiveCount, PerKind)
{
    struct Case { int kind, vertices, primitives; };
    // Left-over vertices are dropped: seven in a triangle list (kind 4) make two. A fan (6) of one
    // vertex gives -1, not 0, so a caller must take anything below one as nothing to draw. The
    // unknown kind 9 gives 0.
    const Case cases[] = {{1, 5, 5}, {2, 5, 2}, {3, 5, 4}, {4, 7, 2}, {5, 5, 3}, {6, 5, 3}, {6, 1, -1}, {9, 9, 0}};
    for (const Case& c : cases) EXPECT_EQ(GR_PrimitiveCount(c.kind, c.vertices), c.primitives) << c.kind;
}

}  // namespace
