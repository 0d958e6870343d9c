// Vertex formats: element layout, strides and ids, the device declaration,
// the builder's messages, slot reuse, the game-end reset and byte swapping.
#include "VertexFixture.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/GfxDevice.h"

using namespace vertextest;

namespace {

using VertexFormats = VertexFixture;

// Builds vertex formats through the script builtins and checks the finished CVertexFormat, its
// device declaration and the globals g_VertexFormatBuilding and g_VertexFormatCount. A format is
// open from vertex_format_begin to vertex_format_end: adds go into the open builder, and end
// returns the id that VertexFormat_Get resolves. The fixture's teardown resets table and builder,
// so a test does not inherit formats from the one before. A report stays set until Quiet, Reported
// or Take reads it, so a test that provokes one reads it before checking for silence. The
// byte-swap test skips the builtins and fills a CVertexFormat directly.
TEST_F(VertexFormats, PositionColourTexcoordIsTwentyBytesWithItsDeclaration)
{
    const int id = PosColTex();
    // The first id is bit 24 plus slot 0; the next format gets 0x1000001.
    EXPECT_EQ(id, 0x1000000);
    const CVertexFormat* f = VertexFormat_Get(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stride, 20u);
    ASSERT_EQ(f->elementCount, 3);
    // Offsets are running sums of the element sizes: 0, then 8 after two floats, then 12 after the
    // four-byte colour. The bit follows the position in the format, 1 << i, and not the usage.
    const uint32_t offsets[3] = {0, 8, 12}, bits[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->elements[i].offset, offsets[i]) << i;
        EXPECT_EQ(f->elements[i].bit, bits[i]) << i;
    }
    // All element bits together: 1 | 2 | 4 = 7.
    EXPECT_EQ(f->usageMask, 7u);
    EXPECT_EQ(GR_VertexStride(uint32_t(id)), 20u);   // the batch sees the same stride
    ASSERT_NE(f->declaration, nullptr);
    const auto& e = f->declaration->Elements();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, GfxDeclType::Float2);
    EXPECT_EQ(e[0].usage, GfxDeclUsage::Position);
    EXPECT_EQ(e[1].type, GfxDeclType::Color);
    EXPECT_EQ(e[1].usage, GfxDeclUsage::Color);
    EXPECT_EQ(e[1].offset, 8);
    EXPECT_EQ(e[2].type, GfxDeclType::Float2);
    EXPECT_EQ(e[2].usage, GfxDeclUsage::TexCoord);
    EXPECT_EQ(e[2].offset, 12);
    EXPECT_EQ(f->declaration->Stride(), 20u);
    EXPECT_TRUE(Quiet());
}

TEST_F(VertexFormats, UsageIndicesCountEarlierElementsOfTheSameScriptUsage)
{
    // Two texture sets, two colours, then usages 5 and 6 (both blend weights
    // on the device, counted apart) and 7 twice (tangents).
    const int id = Format({{2, 4}, {2, 4}, {5, 2}, {5, 2}, {1, 5}, {6, 6}, {3, 7}, {3, 7}, {3, 8}});
    const CVertexFormat* f = VertexFormat_Get(id);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->declaration, nullptr);
    struct Want { GfxDeclType type; GfxDeclUsage usage; int index; int offset; };
    // Each row gives type, usage, usage index and byte offset. The index counts per script usage,
    // not per device usage: script usage 7 appears twice and gets 0 and 1, while script usage 8,
    // also Tangent on the device, starts again at 0. Offsets add up as before, for instance 24 + 4
    // for Float1 gives 28, and 32 + 12 for Float3 gives 44.
    const Want want[] = {
        {GfxDeclType::Float2, GfxDeclUsage::TexCoord, 0, 0},     {GfxDeclType::Float2, GfxDeclUsage::TexCoord, 1, 8},
        {GfxDeclType::Color, GfxDeclUsage::Color, 0, 16},        {GfxDeclType::Color, GfxDeclUsage::Color, 1, 20},
        {GfxDeclType::Float1, GfxDeclUsage::BlendWeight, 0, 24}, {GfxDeclType::UByte4, GfxDeclUsage::BlendWeight, 0, 28},
        {GfxDeclType::Float3, GfxDeclUsage::Tangent, 0, 32},     {GfxDeclType::Float3, GfxDeclUsage::Tangent, 1, 44},
        {GfxDeclType::Float3, GfxDeclUsage::Tangent, 0, 56},
    };
    const auto& e = f->declaration->Elements();
    ASSERT_EQ(e.size(), std::size(want));
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].type, want[i].type) << i;
        EXPECT_EQ(e[i].usage, want[i].usage) << i;
        EXPECT_EQ(e[i].usageIndex, want[i].index) << i;
        EXPECT_EQ(e[i].offset, want[i].offset) << i;
        EXPECT_EQ(e[i].stream, 0) << i;
    }
    // The last Float3 starts at 56 and takes 12 bytes: 56 + 12 = 68.
    EXPECT_EQ(f->stride, 68u);
}

TEST_F(VertexFormats, EveryScriptUsageMapsToItsDeviceUsage)
{
    // Indexed by script usage. Entry 0 only fills the place, since valid usages run from 1 to 14
    // and the loops start at 1.
    const GfxDeclUsage want[15] = {
        GfxDeclUsage::Position, GfxDeclUsage::Position,    GfxDeclUsage::Color,       GfxDeclUsage::Normal,
        GfxDeclUsage::TexCoord, GfxDeclUsage::BlendWeight, GfxDeclUsage::BlendWeight, GfxDeclUsage::Tangent,
        GfxDeclUsage::Tangent,  GfxDeclUsage::Binormal,    GfxDeclUsage::TessFactor,  GfxDeclUsage::PositionT,
        GfxDeclUsage::Fog,      GfxDeclUsage::Depth,       GfxDeclUsage::Sample,
    };
    std::vector<std::pair<int, int>> elements;
    // One type for every element, so only the usage varies between them; 14 elements stay below
    // the limit of 32.
    for (int usage = 1; usage <= 14; ++usage) elements.push_back({4, usage});
    const CVertexFormat* f = VertexFormat_Get(Format(elements));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->declaration, nullptr);
    for (int usage = 1; usage <= 14; ++usage) {
        // The declaration keeps the order of the adds, so usage n sits at index n - 1.
        EXPECT_EQ(f->declaration->Elements()[size_t(usage - 1)].usage, want[usage]) << usage;
        EXPECT_EQ(f->declaration->Elements()[size_t(usage - 1)].type, GfxDeclType::Float4) << usage;
    }
}

TEST_F(VertexFormats, TheThirtyThirdAddIsRefusedAndAddsNothing)
{
    Call("vertex_format_begin");
    // 32 is the limit because each element owns one bit of the 32-bit usageMask.
    for (int i = 0; i < 32; ++i) Call("vertex_format_add_normal");
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(g_VertexFormatBuilding->elementCount, 32);
    // Element 31 takes the top bit, 1 << 31, so no bit is left for another element.
    EXPECT_EQ(g_VertexFormatBuilding->elements[31].bit, 0x80000000u);
    EXPECT_EQ(Call("vertex_format_add_normal"), -1);
    EXPECT_TRUE(Reported("vertex_format_add_normal(): Too many elements", false));
    Call("vertex_format_add_custom", {1, 1});
    EXPECT_TRUE(Reported("vertex_format_add_custom(): Too many elements", false));
    // Both refused adds, by the fixed and the custom builtin, left the count as it was.
    EXPECT_EQ(g_VertexFormatBuilding->elementCount, 32);
    // A refused add does not spoil the builder: the format can still be ended and holds the 32
    // accepted elements.
    const CVertexFormat* f = VertexFormat_Get(int(Call("vertex_format_end")));
    ASSERT_NE(f, nullptr);
    // Each normal is three floats, 12 bytes, so the stride is 384.
    EXPECT_EQ(f->stride, 32u * 12u);
    EXPECT_EQ(f->usageMask, 0xFFFFFFFFu);
}

TEST_F(VertexFormats, EndRightAfterBeginGivesAnEmptyFormat)
{
    // With no elements, Format calls only begin and end; the result is still a registered format
    // with its own id.
    const int id = Format({});
    const CVertexFormat* f = VertexFormat_Get(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stride, 0u);
    EXPECT_EQ(f->elementCount, 0);
    // End lets go of the builder; otherwise the next begin would be refused as still creating
    // another format.
    EXPECT_EQ(g_VertexFormatBuilding, nullptr);
}

TEST_F(VertexFormats, ADeletedSlotIsReusedAndUnknownIdsChangeNothing)
{
    const int a = PosColTex();
    const int b = Format({{3, 1}});
    EXPECT_EQ(b, a + 1);
    // Delete returns -1 here and for unknown ids below alike, so the return value does not tell
    // whether a slot was freed. The look-up that follows does.
    EXPECT_EQ(Call("vertex_format_delete", {a}), -1);
    EXPECT_EQ(VertexFormat_Get(a), nullptr);
    const int c = Format({{1, 1}});
    EXPECT_EQ(c, a);   // the first empty slot
    // A stride of 4, one float, shows the slot holds the new format and not the old 20-byte one.
    EXPECT_EQ(VertexFormat_Get(c)->stride, 4u);
    // Ids never issued, and ids below bit 24, delete nothing.
    for (double id : {double(0x1000000 + 7), 0.0, 1.0, -1.0, double(0x3000000)}) {
        EXPECT_EQ(Call("vertex_format_delete", {id}), -1) << id;
        EXPECT_TRUE(Quiet()) << id;
    }
    // The two formats are b and c, the latter in a's old slot; the refused deletes left both in
    // place.
    EXPECT_EQ(g_VertexFormatCount, 2);
    EXPECT_NE(VertexFormat_Get(a), nullptr);
    EXPECT_NE(VertexFormat_Get(b), nullptr);
    // Look-ups outside the table.
    EXPECT_EQ(VertexFormat_Get(0x1000000 + 2), nullptr);
    // A bare slot number without bit 24 is no id.
    EXPECT_EQ(VertexFormat_Get(2), nullptr);
}

TEST_F(VertexFormats, EveryBuilderMessageVerbatim)
{
    struct Case {
        bool building;   // a format is under construction before the call
        const char* name;
        std::vector<Arg> args;
        const char* message;
        bool abort;
    };
    // The rows with bad values probe the edges of the ranges: types 0 and 7 lie just outside 1 to
    // 6, and usages 0 and 15 just outside 1 to 14. The type 6.9 truncates to 6 and passes, so that
    // row reports the usage instead.
    const Case cases[] = {
        {false, "vertex_format_begin", {1}, "vertex_format_begin(): Illegal argument count", false},
        {true, "vertex_format_begin", {}, "vertex_format_begin(): Can't start a new format, still creating another one.", false},
        {false, "vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet.", false},
        {true, "vertex_format_end", {1}, "vertex_format_end(): Illegal argument count", false},
        {false, "vertex_format_add_position", {}, "vertex_format_add_position(): haven't started a new format.", false},
        {true, "vertex_format_add_position", {1}, "vertex_format_add_position(): Illegal argument count", false},
        {false, "vertex_format_add_position_3d", {}, "vertex_format_add_position_3d(): haven't started a new format.", false},
        {true, "vertex_format_add_position_3d", {1, 2}, "vertex_format_add_position_3d(): Illegal argument count", false},
        {false, "vertex_format_add_normal", {}, "vertex_format_add_normal(): haven't started a new format.", false},
        {false, "vertex_format_add_colour", {}, "vertex_format_add_colour(): haven't started a new format.", false},
        {true, "vertex_format_add_colour", {0}, "vertex_format_add_colour(): Illegal argument count", false},
        {false, "vertex_format_add_textcoord", {}, "vertex_format_add_textcoord(): haven't started a new format.", false},
        {true, "vertex_format_add_textcoord", {0}, "vertex_format_add_textcoord(): Illegal argument count", false},
        {true, "vertex_format_add_custom", {1}, "vertex_format_add_custom(): Illegal argument count", false},
        {false, "vertex_format_add_custom", {1, 1}, "vertex_format_add_custom(): haven't started a new format.", false},
        {true, "vertex_format_add_custom", {0, 1}, "vertex_format_add_custom(): illegal types", false},
        {true, "vertex_format_add_custom", {7, 1}, "vertex_format_add_custom(): illegal types", false},
        {true, "vertex_format_add_custom", {6.9, 0}, "vertex_format_add_custom(): illegal usage", false},
        {true, "vertex_format_add_custom", {1, 15}, "vertex_format_add_custom(): illegal usage", false},
        {true, "vertex_format_add_custom", {"x", 1}, "vertex_format_add_custom(): illegal types", false},
        {false, "vertex_format_delete", {}, "vertex_delete_buffer: Illegal argument count", true},
        {false, "vertex_format_delete", {1, 2}, "vertex_delete_buffer: Illegal argument count", true},
        {false, "vertex_format_delete", {"x"}, "vertex_delete_buffer: Illegal argument type", true},
    };
    for (const Case& c : cases) {
        if (c.building) Call("vertex_format_begin");
        // Drops whatever the begin may have reported, so the check below sees only the call under
        // test.
        Take();
        EXPECT_EQ(Call(c.name, c.args), -1) << c.message;
        EXPECT_TRUE(Reported(c.message, c.abort)) << c.name;
        // Nothing was added by a refused add.
        if (c.building && g_VertexFormatBuilding) {
            EXPECT_EQ(g_VertexFormatBuilding->elementCount, 0) << c.message;
        }
        // Cases with a builder can leave it open; without this reset the next begin would itself
        // be refused.
        VertexFormat_Reset();
    }
}

TEST_F(VertexFormats, ACustomArgumentThatIsNoRealIsReportedAndTheAddGoesOn)
{
    Call("vertex_format_begin");
    // An int32 type and an int64 usage: reported, then added as their values.
    RValue r = CallValues("vertex_format_add_custom", {RValue_MakeInt32(3), RValue_MakeInt64(4)});
    RValue_Release(r);
    EXPECT_TRUE(Reported("vertex_format_add_custom(): incorrect formats.", false));
    ASSERT_EQ(g_VertexFormatBuilding->elementCount, 1);
    // The element keeps the script's numbers; device types and usages appear only in the
    // declaration.
    EXPECT_EQ(g_VertexFormatBuilding->elements[0].type, 3);
    EXPECT_EQ(g_VertexFormatBuilding->elements[0].usage, 4);
    // A truncated type: 2.9 is type 2.
    Call("vertex_format_add_custom", {2.9, 1});
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(g_VertexFormatBuilding->elements[1].type, 2);
    // Second element, so bit 1 << 1, whatever its type or usage.
    EXPECT_EQ(g_VertexFormatBuilding->elements[1].bit, 2u);
}

TEST_F(VertexFormats, GameEndResetFreesTheTableAndTheBuilder)
{
    const int a = PosColTex();
    // A second format is left unfinished on purpose, so the reset has both a table entry and an
    // open builder to free.
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    VertexFormat_Reset();
    EXPECT_EQ(VertexFormat_Get(a), nullptr);
    EXPECT_EQ(g_VertexFormatCount, 0);
    EXPECT_EQ(g_VertexFormatBuilding, nullptr);
    // A new game starts with a fresh builder and the first id again.
    EXPECT_EQ(PosColTex(), a);
    EXPECT_TRUE(Quiet());
}

TEST_F(VertexFormats, ByteSwapReversesEveryComponentWithinLimits)
{
    // float2 (two 4-byte components), colour (one word), ubyte4 (one word): 16 bytes.
    CVertexFormat f;
    // The arguments are type, usage and bit. The sizes are 8 + 4 + 4 = 16.
    f.AddElement(2, 1, 1);
    f.AddElement(5, 2, 2);
    f.AddElement(6, 6, 4);
    ASSERT_EQ(f.stride, 16u);
    // Every byte holds its own index, so a byte that moves to the wrong place shows up in the
    // comparison.
    auto bytes = [](int n) {
        std::vector<uint8_t> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) v[size_t(i)] = uint8_t(i);
        return v;
    };
    // Each 4-byte group of a vertex reversed.
    auto swapped = [](std::vector<uint8_t> v, int from, int to) {
        for (int g = from; g + 4 <= to; g += 4) std::reverse(v.begin() + g, v.begin() + g + 4);
        return v;
    };
    // start and size are in bytes, and size is the end of the buffer counted from its beginning,
    // with -1 for no limit. first and last bound the bytes expected to change.
    struct Case { int count; int64_t start; int64_t size; bool wrap; int first, last; };
    const Case cases[] = {
        {2, 0, -1, false, 0, 32},    // no limit
        {3, 0, 40, false, 0, 32},    // cut to the two whole vertices that fit
        {2, 8, 40, false, 8, 40},    // from an offset
        {1, 40, 40, false, 0, 0},    // start at the end: nothing
    };
    for (const Case& c : cases) {
        auto data = bytes(48);
        f.ByteSwapVertices(data.data(), c.count, c.start, c.size, c.wrap);
        // Compares all 48 bytes, so bytes outside the range must be untouched. With count 3 and
        // size 40, only 40 / 16 = 2 whole vertices fit: bytes 0 to 31 change and 32 to 47 stay.
        EXPECT_EQ(data, swapped(bytes(48), c.first, c.last)) << c.count << " " << c.start;
    }
    // Wrapping: a vertex from byte 8 of a 16-byte buffer runs round to its start.
    auto data = bytes(16);
    // The two floats lie at bytes 8 to 15, then the colour wraps to 0 to 3 and the ubyte4 to 4 to
    // 7. Every group is reversed once, hence the same result as swapping the whole buffer from 0.
    f.ByteSwapVertices(data.data(), 1, 8, 16, true);
    auto want = swapped(bytes(16), 0, 16);
    EXPECT_EQ(data, want);
}

}  // namespace
