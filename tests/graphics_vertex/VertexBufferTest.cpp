// Vertex buffers on the recording device: the table, growth, the checked
// writers' placement and messages, the fast writers' guard, submit and freeze
// through the batch, formats deleted under buffers, the from-buffer builtins
// through their byte-buffer seam, and the device shut-down.
#include "VertexFixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/Console.h"
#include "graphics/GR_Device.h"
#include "runtime/Torvane.h"
#include "platform/gfx/GfxDevice.h"

using namespace vertextest;

namespace {

using VertexBuffers = VertexFixture;

// Copies four bytes out instead of casting the pointer, because an offset into a byte vector need
// not suit a float's alignment. Nothing checks at + 4 against the size, so callers first assert
// the block's length or know how much was written.
float FloatAt(const std::vector<uint8_t>& b, size_t at)
{
    float f;
    std::memcpy(&f, b.data() + at, 4);
    return f;
}
// Reads in the host's byte order. A packed colour therefore compares as one ARGB number, not as
// four separate bytes.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t w;
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

// Ids are slot indices. With 0 to 31 taken, the next create doubles the table from 32 to 64 slots
// and returns 32. Deleting 5 opens the lowest gap, so the next create returns 5 and the one after
// passes over 6 to 32 and returns 33.
TEST_F(VertexBuffers, TheTableTakesFirstEmptySlotsAndDoublesFromThirtyTwo)
{
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Call("vertex_create_buffer"), i);
    EXPECT_EQ(g_VertexBufferSlots, 32);
    EXPECT_EQ(Call("vertex_create_buffer"), 32);   // the 33rd: the table doubles
    EXPECT_EQ(g_VertexBufferSlots, 64);
    // -1 is the ordinary result of a delete that worked. The Quiet() check is what tells success
    // from refusal here.
    EXPECT_EQ(Call("vertex_delete_buffer", {5}), -1);
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(Call("vertex_create_buffer"), 5);
    EXPECT_EQ(Call("vertex_create_buffer"), 33);
    // A buffer made without a size starts at 32768 bytes and holds no vertices.
    EXPECT_EQ(Call("vertex_get_buffer_size", {0}), 32768);
    EXPECT_EQ(Call("vertex_get_number", {0}), 0);
}

TEST_F(VertexBuffers, ExtMakesAtLeast256BytesAndWritingPastItGrows)
{
    struct Case { double asked; double size; };
    // Fractions are cut off, so 1000.7 gives 1000. Small and negative sizes are raised to 256, and
    // 1e12, which does not fit in 32 bits, also ends up at 256.
    for (const Case& c : {Case{10, 256}, Case{-5, 256}, Case{256, 256}, Case{1000.7, 1000}, Case{1e12, 256}}) {
        const int b = int(Call("vertex_create_buffer_ext", {c.asked}));
        EXPECT_EQ(Call("vertex_get_buffer_size", {b}), c.size) << c.asked;
    }
    const int f = PosColTex();
    const int b = Filled(f, 12);   // 12 x 20 = 240 bytes: fits
    EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 256);
    // Growth adds half the old capacity plus the 20 bytes being asked for, so it is neither a
    // doubling nor an exact fit. Changing the growth rule changes the 404 below.
    const int c = Filled(f, 13);   // the 13th vertex needs 260: 256 + 128 + 20
    EXPECT_EQ(Call("vertex_get_buffer_size", {c}), 404);
    EXPECT_EQ(Call("vertex_get_number", {c}), 13);
    const auto block = Block(c);
    ASSERT_EQ(block.size(), 260u);
    // The 13th vertex starts at 12 x 20 = 240 and its y lies 4 bytes further on. The block's
    // length is 260, the bytes written, while its capacity is 404.
    EXPECT_EQ(FloatAt(block, 12 * 20 + 4), 24.0f);   // the 13th vertex's y, written after the growth
    EXPECT_TRUE(Quiet());
}

// The checked writers look up the element by its usage, so the call order does not decide the
// offsets. The vertex is counted once its last missing element is written, which here is the
// position, although that comes first in the layout.
TEST_F(VertexBuffers, CheckedWritersPlaceEachValueAtItsElementInAnyOrder)
{
    const int f = PosColTex();
    const int b = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {b, f});
    Call("vertex_texcoord", {b, 0.25, 0.75});
    // The colour argument keeps red in its low byte, while the stored word is ARGB. Red 0xFF moves
    // up to bits 16 to 23, and alpha 0.5 x 255 = 127.5 is cut to 0x7F, giving 0x7FFF0000.
    Call("vertex_colour", {b, 0x0000FF, 0.5});   // red, half alpha
    EXPECT_EQ(Call("vertex_get_number", {b}), 0);
    Call("vertex_position", {b, 3, 4});
    EXPECT_EQ(Call("vertex_get_number", {b}), 1);
    Call("vertex_end", {b});
    EXPECT_TRUE(Quiet());
    const auto block = Block(b);
    ASSERT_EQ(block.size(), 20u);
    EXPECT_EQ(FloatAt(block, 0), 3.0f);
    EXPECT_EQ(FloatAt(block, 4), 4.0f);
    EXPECT_EQ(WordAt(block, 8), 0x7FFF0000u);
    EXPECT_EQ(FloatAt(block, 12), 0.25f);
    EXPECT_EQ(FloatAt(block, 16), 0.75f);
}

// Repeated calls of one writer take the matching elements in layout order, skipping those already
// written in this vertex. When all the matching ones are written, the call is refused. A format
// with no matching element gets a different message.
TEST_F(VertexBuffers, ASecondColourFillsTheSecondColourElementOnly)
{
    // Each pair is an element's type and usage. This layout is two floats at 0, then colours at 8
    // and 12, which makes 16 bytes a vertex.
    const int two = Format({{2, 1}, {5, 2}, {5, 2}});
    const int b = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {b, two});
    Call("vertex_argb", {b, double(0x11223344)});
    Call("vertex_argb", {b, double(0x55667788)});
    Call("vertex_position", {b, 1, 2});
    Call("vertex_end", {b});
    EXPECT_TRUE(Quiet());
    const auto block = Block(b);
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ(WordAt(block, 8), 0x11223344u);
    EXPECT_EQ(WordAt(block, 12), 0x55667788u);

    const int one = PosColTex();
    const int c = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {c, one});
    Call("vertex_colour", {c, 0xFFFFFF, 1});
    EXPECT_TRUE(Quiet());
    // The only colour element is already filled and the vertex is still open, so a second colour
    // has nowhere to go. The refusal keeps the pending vertex, which the calls further down
    // complete.
    Call("vertex_colour", {c, 0, 1});
    EXPECT_TRUE(Reported("VERTEX BUILDER: element already written, must write the whole vertex first\n\n", true));
    Call("vertex_normal", {c, 0, 0, 1});
    EXPECT_TRUE(Reported("VERTEX BUILDER: Vertex format does not contain selected type.\n\n", true));
    Call("vertex_float3", {c, 0, 0, 1});
    EXPECT_TRUE(Reported("VERTEX BUILDER: Vertex format does not contain selected type.\n\n", true));
    // The generic writers find elements by type, whatever their usage.
    Call("vertex_float2", {c, 5, 6});
    // The first call took the position at offset 0, so this one takes the remaining two-float
    // element, the texcoord at 12. With the colour accepted earlier, all three elements are now
    // written and the vertex counts.
    Call("vertex_float2", {c, 0.5, 0.5});
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(Call("vertex_get_number", {c}), 1);
    EXPECT_EQ(FloatAt(Block(c), 0), 5.0f);
    EXPECT_EQ(FloatAt(Block(c), 12), 0.5f);
}

// A refused vertex_end returns 0 and leaves writingFormat set and finalFormat null, so the missing
// elements can still be written and the end repeated. A successful end moves the format from
// writingFormat to finalFormat.
TEST_F(VertexBuffers, APartialVertexAtEndIsRefusedAndWritingGoesOn)
{
    const int f = PosColTex();
    const int b = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {b, f});
    Call("vertex_position", {b, 1, 1});
    EXPECT_EQ(Call("vertex_end", {b}), 0);
    EXPECT_TRUE(Reported("vertex_end: Must finish writing vertex before end.", true));
    ASSERT_NE(Buffer(b)->writingFormat, nullptr);
    EXPECT_EQ(Buffer(b)->finalFormat, nullptr);
    Call("vertex_argb", {b, 0});
    Call("vertex_texcoord", {b, 0, 0});
    Call("vertex_end", {b});
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(Buffer(b)->writingFormat, nullptr);
    EXPECT_EQ(Buffer(b)->finalFormat, VertexFormat_Get(f));
    // The same in the fast set: its element cursor is the pending vertex.
    Runner_SetReleaseMode(false);
    // The buffer has already been ended once; beginning it again opens it for writing anew. One
    // position leaves the cursor inside the three-element vertex, and that makes the end refuse.
    Call("vertex_begin", {b, f});
    Call("vertex_position", {b, 1, 1});
    Call("vertex_end", {b});
    EXPECT_TRUE(Reported("vertex_end: Must finish writing vertex before end.", true));
}

// Runs the checked builtins through their refusals and compares the full text. Some messages carry
// another builtin's name, such as the bad format in vertex_begin reported under
// vertex_create_buffer, and the trailing newlines count too.
TEST_F(VertexBuffers, EveryBufferMessageVerbatim)
{
    const int f = PosColTex();
    // The cases need a buffer in each state: ended and ready to submit, begun but not ended, never
    // begun, and frozen. The same id can be valid for one builtin and refused by another,
    // depending on that state.
    const int ended = Filled(f, 3);
    const int writing = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {writing, f});
    const int fresh = int(Call("vertex_create_buffer"));
    const int frozen = Filled(f, 3);
    Call("vertex_freeze", {frozen});
    EXPECT_TRUE(Quiet());
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    };
    // The argument count is checked before the types, and the types before the ids. Id 77 names no
    // buffer, while f + 1 and 0 name no format.
    const Case cases[] = {
        {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_create_buffer_ext", {}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_create_buffer_ext", {"x"}, "vertex_create_buffer: Illegal argument type"},
        {"vertex_delete_buffer", {}, "vertex_delete_buffer: Illegal argument count"},
        {"vertex_delete_buffer", {"x"}, "vertex_delete_buffer: Illegal argument type"},
        {"vertex_delete_buffer", {77}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_delete_buffer", {-1}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_begin", {fresh}, "vertex_begin: Illegal argument count"},
        {"vertex_begin", {fresh, "x"}, "vertex_begin: Illegal argument type"},
        {"vertex_begin", {77, f}, "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_begin", {frozen, f}, "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_begin", {fresh, f + 1}, "vertex_create_buffer: Illegal vertex format specified"},
        {"vertex_begin", {fresh, 0}, "vertex_create_buffer: Illegal vertex format specified"},
        {"vertex_end", {}, "vertex_end: Illegal argument count"},
        {"vertex_end", {"x"}, "vertex_end: Illegal argument type"},
        {"vertex_end", {77}, "vertex_end: Illegal vertex buffer specified."},
        {"vertex_position", {writing, 1}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {writing, 1, "x"}, "VERTEX BUILDER: Illegal argument type"},
        {"vertex_ubyte4", {writing, 1, 2, 3}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_argb", {77, 0}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_float1", {frozen, 0}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_texcoord", {fresh, 0, 0}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_float4", {writing, 0, 0, 0, 0}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_ubyte4", {writing, 0, 0, 0, 0}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_submit", {ended, 4}, "vertex_submit: Illegal argument count"},
        {"vertex_submit", {ended, "x", -1}, "vertex_submit: Illegal argument type"},
        {"vertex_submit", {ended, 4, "x"}, "vertex_submit: Illegal argument type"},
        {"vertex_submit", {77, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
        {"vertex_submit", {fresh, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_submit", {ended, 6, -1}, "vertex_submit: Primitive type error."},
        {"vertex_submit", {ended, 0, -1}, "vertex_submit: Primitive type error."},
        {"vertex_freeze", {}, "vertex_freeze: Illegal argument count"},
        {"vertex_freeze", {"x"}, "vertex_freeze: Illegal argument type"},
        {"vertex_freeze", {77}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_freeze", {frozen}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_freeze", {writing}, "vertex_freeze: must end the vertex builder first"},
        {"vertex_freeze", {fresh}, "vertex_freeze: Illegal vertex buffer specified."},   // never ended
        {"vertex_get_number", {}, "vertex_get_number: Illegal argument count"},
        {"vertex_get_number", {"x"}, "vertex_get_number: Illegal argument type"},
        {"vertex_get_number", {77}, "vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer", {0}, "vertex_create_buffer_from_buffer: Illegal argument count"},
        {"vertex_create_buffer_from_buffer", {0, "x"}, "vertex_create_buffer_from_buffer: Illegal argument type"},
        {"vertex_create_buffer_from_buffer", {0, f}, "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer_ext", {0, f, 0}, "vertex_create_buffer_from_buffer_ext: Illegal argument count"},
        {"vertex_create_buffer_from_buffer_ext", {0, f, 0, "x"}, "vertex_create_buffer_from_buffer_ext: Illegal argument type"},
        {"vertex_create_buffer_from_buffer_ext", {0, f, 0, 1}, "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
    };
    // The rows share the same four buffers, so a refusal that changed one of them would upset
    // later rows or the state checks after the loop.
    for (const Case& c : cases) {
        Take();
        Call(c.name, c.args);
        EXPECT_TRUE(Reported(c.message, true)) << c.name;
    }
    // The refusals left every buffer as it was.
    EXPECT_EQ(Call("vertex_get_number", {ended}), 3);
    EXPECT_EQ(Call("vertex_get_number", {frozen}), 3);
    EXPECT_NE(Buffer(writing)->writingFormat, nullptr);
    EXPECT_TRUE(Buffer(frozen)->frozen);
    EXPECT_EQ(dev->draws.size(), 0u);
}

// An unknown id in vertex_get_buffer_size ends the process with exit code 1, whereas
// vertex_get_number reports a message for the same mistake. That is why this case is kept out of
// the message table and needs a death test.
TEST_F(VertexBuffers, GetBufferSizeOfNoBufferEndsTheRun)
{
    // In this style the child process runs the test again from its start instead of continuing
    // from a bare fork, so the exit hook set below is also in place in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_ErrorHost.exitProcess = Error_ExitAtOnce;
    EXPECT_EXIT(Call("vertex_get_buffer_size", {3}), ::testing::ExitedWithCode(1), "");
}

// Submitting an unfrozen buffer only queues its vertices in the batch; the device sees a draw at
// the flush. Six vertices as a triangle list make two primitives.
TEST_F(VertexBuffers, AnUnfrozenSubmitIsOneDrawOfWholeVerticesWithTheDeclaration)
{
    const int f = PosColTex();
    const int b = Filled(f, 6);
    dev->ClearLog();
    EXPECT_EQ(Call("vertex_submit", {b, 4, -1}), -1);
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(GR_Batch_CurrentKind(), 4);   // into the batch; drawn at the flush
    EXPECT_EQ(dev->draws.size(), 0u);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    const batchtest::Draw& d = dev->draws[0];
    EXPECT_EQ(d.kind, GfxPrimitive::TriangleList);
    EXPECT_EQ(d.primitives, 2u);
    EXPECT_EQ(d.stride, 20u);
    EXPECT_EQ(d.bytes, Block(b));
    EXPECT_EQ(d.texture, nullptr);
    // The draw goes through the format's own declaration, so the fixed vertex format code on the
    // device must be 0.
    EXPECT_EQ(dev->m_decl, VertexFormat_Get(f)->declaration);
    EXPECT_EQ(dev->m_fvf, 0u);
}

// Covers two things under each batch method: the drawn bytes equal the buffer's, and a format id
// that is deleted and reused does not bring back the earlier stride. A layout remembered by id
// would draw the second buffer at 20 bytes a vertex instead of 12.
TEST_F(VertexBuffers, SubmitsDrawTheirBytesUnderEveryBatchMethodAcrossAReusedId)
{
    for (int method : {0, 1, 2}) {
        GR_Batch_SetMethod(method);
        const int f = PosColTex();
        const int b = Filled(f, 6);
        dev->draws.clear();
        Call("vertex_submit", {b, 4, -1});
        GraphicsFlush();
        ASSERT_EQ(dev->draws.size(), 1u) << method;
        EXPECT_EQ(dev->draws[0].bytes, Block(b)) << method;
        // Method 2 passes the vertices to the device by pointer; methods 0 and 1 draw from a
        // device buffer.
        EXPECT_EQ(dev->draws[0].userPointer, method == 2) << method;
        // Frames later (when the pool hands buffers out again) the id names
        // a 12-byte layout; its vertices are drawn at 12 bytes.
        for (int i = 0; i < 6; ++i) GR_Batch_NewFrame();
        Call("vertex_delete_buffer", {b});
        Call("vertex_format_delete", {f});
        const int g = Format({{3, 1}});
        // The rest of the round means something only if the new format really received the old id,
        // so the test stops here otherwise.
        ASSERT_EQ(g, f);
        const int c = int(Call("vertex_create_buffer"));
        Call("vertex_begin", {c, g});
        for (int i = 0; i < 6; ++i) Call("vertex_position_3d", {c, i, 1, 2});
        Call("vertex_end", {c});
        dev->draws.clear();
        Call("vertex_submit", {c, 4, -1});
        GraphicsFlush();
        EXPECT_TRUE(Quiet());
        ASSERT_EQ(dev->draws.size(), 1u) << method;
        EXPECT_EQ(dev->draws[0].stride, 12u) << method;
        EXPECT_EQ(dev->draws[0].bytes, Block(c)) << method;
        Call("vertex_delete_buffer", {c});
        // Drops this round's format before the next method is tried.
        VertexFormat_Reset();
    }
    // Leaves method 0 selected after the loop has ended on method 2.
    GR_Batch_SetMethod(0);
}

// Freezing moves the vertices into a device buffer and drops the memory block, though the reported
// size stays 256. The device buffer holds just the written bytes, 3 x 20 = 60.
TEST_F(VertexBuffers, AFrozenSubmitDrawsAtOnceFromItsDeviceBuffer)
{
    const int f = PosColTex();
    const int b = Filled(f, 3);
    // Taken before the freeze, since data is null afterwards and there would be nothing left to
    // compare the draw with.
    const auto bytes = Block(b);
    Call("vertex_freeze", {b});
    EXPECT_TRUE(Quiet());
    ASSERT_TRUE(Buffer(b)->frozen);
    EXPECT_EQ(Buffer(b)->data, nullptr);
    EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 256);   // kept after the freeze
    ASSERT_NE(Buffer(b)->device, nullptr);
    EXPECT_EQ(Buffer(b)->device->buffer->Length(), 60u);
    // An open batch is flushed first, then the buffer is drawn without going into it.
    Call("vertex_submit", {Filled(f, 3), 4, -1});
    dev->draws.clear();
    // No flush is called before the checks, so both draws must come from this one submit: first
    // the waiting batch, to keep the drawing order, then the frozen buffer. Three vertices as a
    // strip make one triangle.
    Call("vertex_submit", {b, 5, -1});
    EXPECT_EQ(GR_Batch_CurrentKind(), kBatchKindNone);
    ASSERT_EQ(dev->draws.size(), 2u);
    const batchtest::Draw& d = dev->draws[1];
    EXPECT_FALSE(d.userPointer);
    EXPECT_EQ(d.kind, GfxPrimitive::TriangleStrip);
    EXPECT_EQ(d.primitives, 1u);
    EXPECT_EQ(d.bytes, bytes);
    EXPECT_EQ(dev->m_stream, Buffer(b)->device->buffer);
    EXPECT_EQ(dev->m_decl, VertexFormat_Get(f)->declaration);
    // The fast set accepts a fan.
    Runner_SetReleaseMode(false);
    // The checked set refuses primitive 6 with a type error, as the message table shows. The fast
    // set passes it on, and the device draws a fan.
    Call("vertex_submit", {b, 6, -1});
    ASSERT_EQ(dev->draws.size(), 3u);
    EXPECT_EQ(dev->draws[2].kind, GfxPrimitive::TriangleFan);
    EXPECT_TRUE(Quiet());
}

// A texture may be given as an id, as a pointer to a page entry, or as an entry's number from
// GR_TPE_ToValue. A value that resolves to nothing still draws, without a texture and without a
// message.
TEST_F(VertexBuffers, SubmitResolvesTexturesByIdAndByPageEntry)
{
    const int f = PosColTex();
    const int b = Filled(f, 3);
    const int tex = GR_Texture_Create(8, 8, false);
    TPageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(tex)};
    // The entry has to be registered for the lookup to know it. A number 2 past it belongs to no
    // registered entry and so resolves to no texture.
    GR_TPE_Register(&entry);
    struct Case { RValue texture; GfxTexture* want; };
    const Case cases[] = {
        {RValue_MakeReal(tex), GR_Texture_Get(tex)->texture},
        {RValue_MakeInt32(tex), GR_Texture_Get(tex)->texture},
        {RValue_MakePtr(&entry), GR_Texture_Get(tex)->texture},
        {RValue_MakeInt64(GR_TPE_ToValue(&entry)), GR_Texture_Get(tex)->texture},
        {RValue_MakeReal(-1), nullptr},
        {RValue_MakeReal(tex + 40), nullptr},
        {RValue_MakeInt64(GR_TPE_ToValue(&entry) + 2), nullptr},   // no entry there
    };
    for (const Case& c : cases) {
        dev->draws.clear();
        // CallValues is used so that each row reaches the builtin with its exact value kind: real,
        // 32-bit, 64-bit or pointer.
        RValue r = CallValues("vertex_submit", {RValue_MakeReal(b), RValue_MakeReal(4), c.texture});
        RValue_Release(r);
        GraphicsFlush();
        EXPECT_TRUE(Quiet());
        ASSERT_EQ(dev->draws.size(), 1u);
        EXPECT_EQ(dev->draws[0].texture, c.want);
    }
    // The entry is a local variable, so it must leave the register before the function returns.
    GR_TPE_Unregister(&entry);
}

// Deleting a format removes its id from the table, but buffers made with it keep the layout they
// were written in. If they looked it up again by id, the reuse below would give them the 12-byte
// layout.
TEST_F(VertexBuffers, DeletedFormatsKeepTheirBuffersDrawingInTheirOwnLayout)
{
    const int f = PosColTex();
    const int loose = Filled(f, 3);
    const int frozen = Filled(f, 3);
    Call("vertex_freeze", {frozen});
    const auto bytes = Block(loose);
    Call("vertex_format_delete", {f});
    EXPECT_EQ(VertexFormat_Get(f), nullptr);
    // The id is free again and now names a 12-byte format.
    const int g = Format({{3, 1}});
    ASSERT_EQ(g, f);
    const int other = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {other, g});
    for (int i = 0; i < 3; ++i) Call("vertex_position_3d", {other, i, i, i});
    Call("vertex_end", {other});
    EXPECT_TRUE(Quiet());
    dev->draws.clear();
    Call("vertex_submit", {loose, 4, -1});
    // Submitting the frozen buffer flushes the loose one queued before it, and the third waits for
    // the final flush. The draws therefore arrive in submit order, which the indices below rely
    // on.
    Call("vertex_submit", {frozen, 4, -1});
    Call("vertex_submit", {other, 4, -1});
    GraphicsFlush();
    EXPECT_TRUE(Quiet());
    ASSERT_EQ(dev->draws.size(), 3u);
    EXPECT_EQ(dev->draws[0].stride, 20u);
    EXPECT_EQ(dev->draws[0].bytes, bytes);
    EXPECT_EQ(dev->draws[1].stride, 20u);
    EXPECT_EQ(dev->draws[1].bytes, bytes);
    EXPECT_EQ(dev->draws[2].stride, 12u);
    EXPECT_EQ(dev->draws[2].bytes.size(), 36u);
    // A buffer begun in a deleted format finishes in it.
    const int h = PosColTex();
    const int late = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {late, h});
    // The format goes away between the begin and the first value. The three writers and the end
    // must then work from the format held by the buffer, giving one vertex of 20 bytes.
    Call("vertex_format_delete", {h});
    Call("vertex_position", {late, 1, 1});
    Call("vertex_argb", {late, 0});
    Call("vertex_texcoord", {late, 0, 0});
    Call("vertex_end", {late});
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(Call("vertex_get_number", {late}), 1);
    EXPECT_EQ(Block(late).size(), 20u);
}

// A device that refuses every vertex declaration.
class RefusingDevice : public GfxRecordingDevice {
public:
    using GfxRecordingDevice::GfxRecordingDevice;
    // Clears the output as well as failing, so the caller is not left with an unset pointer. The
    // rest of the device behaves as the recording one does.
    GfxResult CreateVertexDeclaration(const GfxVertexElement*, uint32_t, GfxVertexDeclaration** out) override
    {
        *out = nullptr;
        return GfxResult::InvalidCall;
    }
};

// A format whose declaration was refused still gets an id and can be written to, but submitting it
// draws nothing. Three submits must leave one log line in total, not one each.
TEST_F(VertexBuffers, AFormatTheDeviceRefusesDrawsNothingAndLogsOneLine)
{
    GfxPresentParams pp;
    pp.backBufferWidth = pp.backBufferHeight = 64;
    RefusingDevice refusing(batchtest::Caps(), pp, GfxRules{});
    ASSERT_EQ(refusing.Initialise(), GfxResult::Ok);
    TErrStreamConsole log;
    tagIConsole* const before = g_DebugConsole;
    g_DebugConsole = &log;
    // The refusing device is current only while the format is created. The submits run on the
    // normal device, so the refusal is remembered with the format and the declaration is not tried
    // again there.
    g_pD3DDevice = &refusing;
    const int f = PosColTex();
    g_pD3DDevice = dev.get();
    const int b = Filled(f, 3);
    for (int i = 0; i < 3; ++i) Call("vertex_submit", {b, 4, -1});
    GraphicsFlush();
    // The console is a local object, so the global pointer is put back before the text is examined
    // and before the object goes away.
    g_DebugConsole = before;
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(dev->draws.size(), 0u);
    const std::string text = log.Text() ? std::string(log.Text(), log.Length()) : std::string();
    // The id is spelled out in the expected text, so the test also depends on PosColTex()
    // returning 16777216 here.
    EXPECT_EQ(text, "Vertex format 16777216: the device refused its declaration; nothing of it is drawn\n");
}

// The fast writers append at the current end without looking up elements, so the caller must write
// them in layout order. elementCursor counts the elements of the open vertex and returns to 0
// after the third, when vertexCount rises.
TEST_F(VertexBuffers, FastWritersAppendInCallOrderAndIgnoreBadIds)
{
    const int f = PosColTex();
    Runner_SetReleaseMode(false);
    const int b = int(Call("vertex_create_buffer_ext", {10}));
    Call("vertex_begin", {b, f});
    Call("vertex_position", {b, 1, 2});
    Call("vertex_argb", {b, 5});
    EXPECT_EQ(Buffer(b)->elementCursor, 2u);
    Call("vertex_texcoord", {b, 3, 4});
    EXPECT_EQ(Buffer(b)->vertexCount, 1u);
    EXPECT_EQ(Buffer(b)->elementCursor, 0u);
    // Ids that name no buffer, and a buffer not being written: nothing at all.
    const int idle = int(Call("vertex_create_buffer"));
    // The ids are a negative one, an unused one, one too large for an int, and a real buffer that
    // was never begun. The checked set reports each of these; the fast set must return without a
    // message or a change.
    for (double id : {-1.0, 77.0, 1e10, double(idle)}) {
        Call("vertex_position", {id, 9, 9});
        Call("vertex_float4", {id, 9, 9, 9, 9});
        Call("vertex_freeze", {id});
        Call("vertex_submit", {id, 4, -1});
    }
    EXPECT_EQ(Buffer(idle)->length, 0u);
    EXPECT_FALSE(Buffer(idle)->frozen);
    // A fast freeze of a buffer being written changes nothing either.
    Call("vertex_freeze", {b});
    EXPECT_FALSE(Buffer(b)->frozen);
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(dev->draws.size(), 0u);
    // Values written past the block grow it.
    for (int i = 0; i < 40; ++i) Call("vertex_float2", {b, i, i});
    EXPECT_GT(Buffer(b)->capacity, 256u);
    EXPECT_EQ(Buffer(b)->length, 20u + 40u * 8u);
}

// The switch replaces the handlers behind the same builtin names. vertex_begin keeps its handler
// in both modes, and the reset must restore exactly the handlers recorded at the start.
TEST_F(VertexBuffers, ReleaseModeInstallsTheFastSetAndTheResetPutsTheCheckedBack)
{
    // Finds the handler currently installed under a name. It has to be asked again after each
    // switch, as an earlier result does not follow the change.
    auto handler = [](const char* name) {
        int id = -1;
        BuiltinHandler h = nullptr;
        Code_Function_Find(name, &id);
        Code_Function_GetInfo(id, nullptr, &h, nullptr, nullptr);
        return h;
    };
    const char* names[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_argb",
                           "vertex_texcoord", "vertex_normal",      "vertex_float1", "vertex_float2",
                           "vertex_float3",   "vertex_float4",      "vertex_ubyte4", "vertex_submit",
                           "vertex_freeze"};
    std::vector<BuiltinHandler> checked;
    for (const char* n : names) checked.push_back(handler(n));
    const BuiltinHandler begin = handler("vertex_begin");
    // The script builtin takes 1 to install the fast set, whereas the tests that call
    // Runner_SetReleaseMode directly pass false for it.
    Call("tql_release_mode", {1});
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_NE(handler(names[i]), checked[i]) << names[i];
    EXPECT_EQ(handler("vertex_begin"), begin);
    Runner_ResetReleaseMode();
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(handler(names[i]), checked[i]) << names[i];
}

// ---- checked and fast writers against the struct model's bytes

struct WriterCase {
    std::string name;
    // Type and usage of each element, in layout order, as Format() takes them.
    std::vector<std::pair<int, int>> elements;
    // The writer's name and its arguments without the buffer id, which the test puts in front
    // because it differs between the checked and the fast run.
    std::vector<std::pair<std::string, std::vector<double>>> calls;
    std::vector<uint8_t> expect;
};

// Reads one record per line, chosen by its first word; lines with another first word are skipped.
// A case line must come before the lines that belong to it, since they add to the last case. A
// file that cannot be opened gives an empty list, which the test's minimum count catches.
std::vector<WriterCase> ReadWriterCases()
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/vertex/writer_cases.txt");
    std::vector<WriterCase> cases;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "case") {
            cases.emplace_back();
            s >> cases.back().name;
        } else if (word == "format") {
            for (int t, u; s >> t >> u;) cases.back().elements.push_back({t, u});
        } else if (word == "call") {
            std::string writer;
            s >> writer;
            std::vector<double> args;
            // Read as words and converted by strtod, which also takes forms such as inf or
            // hexadecimal that stream extraction may refuse.
            for (std::string v; s >> v;) args.push_back(std::strtod(v.c_str(), nullptr));
            cases.back().calls.push_back({writer, args});
        } else if (word == "expect") {
            std::string hex;
            s >> hex;
            // Two digits make one byte, so 0AFF gives 10 and 255. The i + 1 bound leaves out a
            // lone last digit.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                cases.back().expect.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    return cases;
}

// Runs every case through both writer sets and expects the same bytes. Since the fast set appends
// in call order, a case's calls must follow its layout for both to agree.
TEST_F(VertexBuffers, CheckedAndFastWritersGiveTheModelsBytes)
{
    const auto cases = ReadWriterCases();
    ASSERT_GE(cases.size(), 12u);
    for (const WriterCase& c : cases) {
        const int f = Format(c.elements);
        for (bool checked : {true, false}) {
            // True selects the checked set and false the fast one, so the loop variable can be
            // passed straight on.
            Runner_SetReleaseMode(checked);
            const int b = int(Call("vertex_create_buffer_ext", {256}));
            Call("vertex_begin", {b, f});
            for (const auto& [writer, args] : c.calls) {
                std::vector<Arg> all{b};
                for (double a : args) all.push_back(a);
                Call(writer.c_str(), all);
            }
            Call("vertex_end", {b});
            EXPECT_TRUE(Quiet()) << c.name;
            EXPECT_EQ(Block(b), c.expect) << c.name << (checked ? " checked" : " fast");
            EXPECT_EQ(Buffer(b)->vertexCount, c.expect.size() / VertexFormat_Get(f)->stride) << c.name;
        }
        // The inner loop ends in the fast set; the checked one is put back before the next case.
        Runner_SetReleaseMode(true);
    }
}

// ---- from byte buffers, through the pool's seam

struct SourceBuffer {
    std::vector<uint8_t> bytes;
    // How many bytes count as written. It is separate from the size of the storage.
    int64_t used = 0;
    // Whether reading past the end continues at the start instead of stopping.
    bool wraps = false;
};
// The buffer LookUpSource hands out. The fixture sets it for each test and clears it afterwards,
// because it points into the fixture object.
SourceBuffer* g_Source = nullptr;
// Stands in for the byte-buffer pool with a single buffer, id 7. Any other id returns false, as a
// missing buffer does. The data pointer is lent, not copied, so the source must not be resized
// while it is in use.
bool LookUpSource(int id, VertexSourceBytes& out)
{
    if (id != 7 || !g_Source) return false;
    out.data = g_Source->bytes.data();
    out.size = int64_t(g_Source->bytes.size());
    out.used = g_Source->used;
    out.wraps = g_Source->wraps;
    return true;
}

struct VertexFromBuffers : VertexFixture {
    SourceBuffer source;
    void SetUp() override
    {
        VertexFixture::SetUp();
        // The bytes run from 1 to 100, so each value tells its position and none is 0. Zero
        // filling can then be told apart from copied data.
        for (int i = 0; i < 100; ++i) source.bytes.push_back(uint8_t(i + 1));
        source.used = 100;
        g_Source = &source;
        g_pfnVertexSourceBytes = LookUpSource;
    }
    void TearDown() override
    {
        // Puts back the lookup that knows no byte buffers before the source goes away with the
        // fixture.
        g_pfnVertexSourceBytes = VertexBuffer_NoByteBuffers;
        g_Source = nullptr;
        VertexFixture::TearDown();
    }
};

// 100 / 24 gives 4 whole vertices with 4 bytes left over. The buffer keeps all 100 bytes as its
// length, but submit and freeze go by the vertex count and use 96.
TEST_F(VertexFromBuffers, HundredBytesOfATwentyFourByteFormatHoldFourVerticesAndDrawWholeOnesOnly)
{
    const int f = Format({{3, 1}, {5, 2}, {2, 4}});   // 24 bytes
    const int b = int(Call("vertex_create_buffer_from_buffer", {7, f}));
    EXPECT_TRUE(Quiet());
    ASSERT_GE(b, 0);
    EXPECT_EQ(Call("vertex_get_number", {b}), 4);
    EXPECT_EQ(Buffer(b)->length, 100u);
    EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 256);
    EXPECT_EQ(Block(b), source.bytes);
    // The submit copies 4 x 24 bytes, not the 100 that were used.
    Call("vertex_submit", {b, 1, -1});
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].bytes, std::vector<uint8_t>(source.bytes.begin(), source.bytes.begin() + 96));
    // The same buffer frozen.
    Call("vertex_freeze", {b});
    EXPECT_EQ(Buffer(b)->device->buffer->Length(), 96u);
}

// The ext form copies stride x count bytes from the offset, whatever the source holds there. The
// vertex count is always the one asked for, and bytes with no source behind them are 0.
TEST_F(VertexFromBuffers, ExtCopiesStrideTimesCountFromTheOffsetClippedOrWrapped)
{
    const int f = Format({{1, 1}, {1, 2}});   // 8 bytes
    // Works out the expected bytes independently. Without wrapping, the offset is clamped to 0 to
    // 99 and copying stops at the end: offset 90 with 3 vertices gives 10 source bytes and 14
    // zeros. With wrapping, those 14 are source bytes 1 to 14.
    auto expect = [&](int64_t offset, int n, bool wraps) {
        std::vector<uint8_t> want(size_t(8 * n), 0);
        const int64_t size = 100;
        // The remainder of a negative number is negative in C++, so size is added before the
        // second remainder: -5 becomes 95.
        int64_t from = wraps ? ((offset % size) + size) % size : std::clamp<int64_t>(offset, 0, size - 1);
        for (size_t i = 0; i < want.size(); ++i) {
            if (!wraps && from + int64_t(i) >= size) break;
            want[i] = source.bytes[size_t((from + int64_t(i)) % size)];
        }
        return want;
    };
    struct Case { double offset; int n; bool wraps; };
    // Offset 500 is clamped to 99 and yields one source byte and seven zeros. The wrapping 250
    // starts at 50 and needs 160 bytes, so it passes the end twice. A count of 0 gives a valid,
    // empty buffer.
    const Case cases[] = {{0, 3, false}, {10, 5, false}, {90, 3, false}, {-5, 2, false}, {500, 1, false},
                          {90, 3, true},  {-5, 2, true},  {250, 20, true}, {0, 0, false}};
    for (const Case& c : cases) {
        source.wraps = c.wraps;
        const int b = int(Call("vertex_create_buffer_from_buffer_ext", {7, f, c.offset, c.n}));
        EXPECT_TRUE(Quiet()) << c.offset;
        ASSERT_GE(b, 0);
        EXPECT_EQ(Call("vertex_get_number", {b}), c.n);
        // The size is exactly stride x count, without the 256-byte minimum of the other ways to
        // make a buffer.
        EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 8 * c.n);
        EXPECT_EQ(Block(b), expect(int64_t(c.offset), c.n, c.wraps)) << c.offset << " " << c.n << " " << c.wraps;
    }
    // A negative count, and stride x count beyond 32 bits.
    for (double n : {-1.0, 1e9, 4294967296.0}) {
        // 8 x 1e9 is beyond 32 bits, and 4294967296 is 2 to the 32nd, which cut to 32 bits would
        // look like a count of 0. Both must be refused before they are narrowed.
        EXPECT_EQ(Call("vertex_create_buffer_from_buffer_ext", {7, f, 0, n}), -1) << n;
        EXPECT_TRUE(Reported("vertex_create_buffer_from_buffer_ext: could not create vertex buffer", true)) << n;
    }
    EXPECT_EQ(Call("vertex_create_buffer_from_buffer", {7, f + 1}), -1);
    EXPECT_TRUE(Reported("vertex_create_buffer_from_buffer: specified vertex format doesn't exist", true));
    EXPECT_EQ(Call("vertex_create_buffer_from_buffer_ext", {7, 3, 0, 1}), -1);
    EXPECT_TRUE(Reported("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist", true));
}

// The shut-down hook releases the device buffer but keeps the frozen buffer and its device record,
// with a null pointer inside. A later submit must therefore skip it quietly, and a delete must
// cope with the missing device buffer.
TEST_F(VertexBuffers, DeviceShutDownReleasesFrozenDeviceBuffersAndTheyDrawNothingAfter)
{
    const int f = PosColTex();
    const int b = Filled(f, 3);
    const int loose = Filled(f, 3);
    Call("vertex_freeze", {b});
    ASSERT_NE(Buffer(b)->device->buffer, nullptr);
    g_DeviceHooks.freeVertexBuffers();
    EXPECT_EQ(Buffer(b)->device->buffer, nullptr);
    dev->draws.clear();
    Call("vertex_submit", {b, 4, -1});
    Call("vertex_submit", {loose, 4, -1});   // memory buffers still draw
    GraphicsFlush();
    EXPECT_TRUE(Quiet());
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].bytes, Block(loose));
    EXPECT_EQ(Call("vertex_delete_buffer", {b}), -1);
    EXPECT_TRUE(Quiet());
}

// The format table is emptied at the end of a game while vertex buffers stay. A buffer must keep
// its layout alive by itself, so it still draws at 20 bytes after its format id stops resolving.
TEST_F(VertexBuffers, BuffersOutliveTheGameEndAndKeepDrawing)
{
    const int f = PosColTex();
    const int b = Filled(f, 3);
    // The game end runs the format reset (the wiring puts it in the after-game list).
    bool listed = false;
    // The hook list may hold other entries in any order, so this looks for the reset anywhere in
    // it.
    for (int i = 0; i < g_RunnerHooks.resetAfterGame.Count(); ++i)
        listed |= g_RunnerHooks.resetAfterGame[i] == VertexFormat_Reset;
    EXPECT_TRUE(listed);
    VertexFormat_Reset();
    EXPECT_EQ(VertexFormat_Get(f), nullptr);
    Call("vertex_submit", {b, 4, -1});
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].stride, 20u);
}

}  // namespace
