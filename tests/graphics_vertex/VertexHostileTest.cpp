// vertex_create_buffer_ext with sizes a script should not be able to turn
// into gigabytes: whatever the size asked, the new buffer's block is at most
// kVertexBufferMaxFirstBytes (a smaller size is taken as it is, at least 256)
// and grows as vertices are written, as every buffer does.
#include "VertexFixture.h"

#include "core/MemoryManager.h"

#include <cmath>

using namespace vertextest;

namespace {

using VertexHostile = VertexFixture;

TEST_F(VertexHostile, ALargeSizeStartsAtTheFirstBoundAndGrowsOnUse)
{
    const double first = double(kVertexBufferMaxFirstBytes);
    struct Case {
        double asked;
        double size;
    };
    const Case kCases[] = {
        {2147483647.0, first},      // 2.2 GB up front before
        {first + 1, first},
        {first, first},
        {first - 1, first - 1},
        {-2147483648.0, 256},
        {-1, 256},
        {0, 256},
        {1e18, 256},                // converts to the int32 minimum
        {-1e18, 256},
        {NAN, 256},
        {INFINITY, 256},
    };
    for (const Case& c : kCases) {
        const int64_t before = MemoryManager_BytesInUse();
        const int b = int(Call("vertex_create_buffer_ext", {c.asked}));
        ASSERT_GE(b, 0) << c.asked;
        EXPECT_EQ(Call("vertex_get_buffer_size", {b}), c.size) << c.asked;
        EXPECT_LE(MemoryManager_BytesInUse() - before, int64_t(c.size) + 4096) << c.asked;
        EXPECT_EQ(Call("vertex_delete_buffer", {double(b)}), -1) << c.asked;
    }
    EXPECT_TRUE(Quiet());
}

} // namespace
