// Fennick's rmGame loaded from the game's package in this process and drawn
// on the OpenGL device, headless, before any of the game's code has run: the
// room's background, the side panel behind everything, the faint icons and
// the buttons, against the composite that
// tests/data/roomdraw/make_fennick_room.py makes with PIL from the package's
// texture pages (within 1 where blending rounds). The cards are the game's
// own drawing and are not compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "GLWindowFixture.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "graphics/Image_PNG.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Wiring.h"
#include "sprites/RoomDraw.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;

// Cards lie in columns at x 32, 192, 352, 512 and rows at y 32, 192, 352,
// 142 pixels square: their drawing is not this test's.
bool UnderACard(int x, int y)
{
    for (int cx : {32, 192, 352, 512})
        for (int cy : {32, 192, 352})
            if (x >= cx && x < cx + 142 && y >= cy && y < cy + 142) return true;
    return false;
}

struct FennickRoomGL : GLWindowTest<kWidth, kHeight> {
    pkgw::Bytes package;
    CRoom* room = nullptr;

    void TearDown() override
    {
        g_RunRoom = nullptr;
        delete room;
        LoadGameData_Free();
        GLWindowTest::TearDown();
    }
};

TEST_F(FennickRoomGL, GameRoomBeforeItsCodeMatchesTheComposite)
{
    package = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(package.empty()) << "build the game first";
    ASSERT_TRUE(LoadGameData_FirstPass(package.data(), uint32_t(package.size())) &&
                LoadGameData_ProcessChunks(package.data(), uint32_t(package.size())))
        << Log();
    ObjectLists_Build();
    ASSERT_TRUE(Room_Exists(2));
    ASSERT_STREQ(Room_Name(2), "rmGame");
    room = new CRoom;
    room->CopyFrom(Room_Data(2), true);
    ASSERT_EQ(room->activeCount, 22);
    g_RunRoom = room;

    ASSERT_TRUE(Start_Frame());
    GraphicsFlush();
    const uint64_t callsBefore = g_BatchStats.drawCalls;
    DrawRoom();
    GraphicsFlush();
    const uint64_t drawCalls = g_BatchStats.drawCalls - callsBefore;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(GR_Screen_ReadRect(0, 0, kWidth, kHeight, px, w, h));
    ASSERT_TRUE(End_Frame(false));
    EXPECT_LE(drawCalls, 4u);

    const pkgw::Bytes png = pkgw::ReadFileBytes(RUNNER_TEST_DATA "/roomdraw/fennick_rmgame.png");
    PngImage want;
    ASSERT_TRUE(ReadPNG_Load(png.data(), png.size(), want));
    ASSERT_EQ(want.width, kWidth);
    ASSERT_EQ(want.height, kHeight);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    size_t wrong = 0, compared = 0;
    std::string first;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (UnderACard(x, y)) continue;
            ++compared;
            const uint32_t got = px[size_t(y) * kWidth + size_t(x)], exp = want.pixels[size_t(y) * kWidth + size_t(x)];
            for (int shift : {0, 8, 16}) {
                const int a = int((got >> shift) & 0xFF), b = int((exp >> shift) & 0xFF);
                if (std::abs(a - b) > 1) {
                    if (wrong++ == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "(%d, %d) is %06x, expected %06x", x, y, got & 0xFFFFFF,
                                      exp & 0xFFFFFF);
                        first = text;
                    }
                    break;
                }
            }
        }
    MEM_FREE(want.pixels);
    EXPECT_GT(compared, size_t(kWidth * kHeight / 2));
    EXPECT_EQ(wrong, 0u) << first;
}

}  // namespace
