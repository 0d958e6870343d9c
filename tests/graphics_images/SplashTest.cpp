// The start-up splash on the recording device: five frames, each one quad
// letter-boxed into the window (a wider and a taller window than the image),
// a clear to black and a present per frame; nothing under -headless, without
// "splash.png", or for data that is no PNG.
#include "graphics_batch/BatchFixture.h"
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Splash.h"

#include <cstring>
#include <string>

namespace {

// The file image that ReadSplash hands out. Emptying it makes the splash file look missing, so a
// test can switch between the two cases.
pkgw::Bytes g_Splash;
int g_Messages = 0;

// Stands in for the bundle reader. It returns a new MEM_ALLOC block that it keeps no pointer to.
// For another name, or with no bytes loaded, it returns null and leaves *size untouched.
uint8_t* ReadSplash(const char* name, size_t* size)
{
    if (std::strcmp(name, "splash.png") != 0 || g_Splash.empty()) return nullptr;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(g_Splash.size()));
    std::memcpy(block, g_Splash.data(), g_Splash.size());
    *size = g_Splash.size();
    return block;
}

// Passed as the message callback. The tests expect one call per presented frame and none when no
// splash is shown.
void CountMessages() { ++g_Messages; }

struct Splash : batchtest::BatchFixture {
    void SetUp() override
    {
        BatchFixture::SetUp();
        g_Splash = pkgw::ReadFileBytes(std::string(RUNNER_TEST_DATA) + "/backgrounds/splash.png");
        g_Messages = 0;
        // Leaving the base fixture's scene open would nest the splash's frames inside it, so the
        // scene is closed and the depth count zeroed.
        dev->EndScene();   // the splash begins its own frames
        g_SceneDepth = 0;
    }
    void TearDown() override
    {
        g_bHeadless = false;
        g_Splash.clear();
        // Matches the EndScene in SetUp, so the base teardown meets an open scene again.
        dev->BeginScene();
        BatchFixture::TearDown();
    }
};

} // namespace

TEST(SplashPlace, LetterBoxedByAspectRatio)
{
    struct Case {
        int ww, wh, iw, ih;
        SplashQuad q;
    };
    // In the last case the window ratio is 2 and the image ratio 3, so the full width of 100 is
    // used. The height is 100 / 3 = 33.33, which leaves 16.67, or 8.33 above and below.
    const Case cases[] = {
        {128, 32, 40, 20, {32, 0, 96, 32}},     // wider: (1 - 2/4) / 2 of the width each side
        {64, 64, 40, 20, {0, 16, 64, 48}},      // taller: (1 - 1/2) / 2 of the height
        {80, 40, 40, 20, {0, 0, 80, 40}},       // the same ratio
        {100, 50, 30, 10, {0, 8.3333333f, 100, 41.666667f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ww << "x" << c.wh);
        const SplashQuad q = GR_Splash_Place(c.ww, c.wh, c.iw, c.ih);
        EXPECT_NEAR(q.left, c.q.left, 1e-4);
        EXPECT_NEAR(q.top, c.q.top, 1e-4);
        EXPECT_NEAR(q.right, c.q.right, 1e-4);
        EXPECT_NEAR(q.bottom, c.q.bottom, 1e-4);
    }
}

TEST_F(Splash, FiveFramesOfOneLetterBoxedQuad)
{
    struct Case {
        int width, height;
        float left, top, right, bottom;
    };
    const Case cases[] = {{128, 32, 32, 0, 96, 32}, {64, 64, 0, 16, 64, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The draws and messages of the first window size must not count towards the second.
        dev->draws.clear();
        g_Messages = 0;
        // The frame number keeps running between cases, so only its difference is checked.
        const uint32_t frames = g_FrameNumber;
        const bool interpolation = GR_Texture_GetInterpolation();
        ASSERT_TRUE(GR_Splash_Show(g_Splash.data(), g_Splash.size(), c.width, c.height, CountMessages));
        EXPECT_EQ(g_FrameNumber - frames, 5u) << "five presents";
        EXPECT_EQ(g_Messages, 5);
        EXPECT_EQ(GR_Texture_GetInterpolation(), interpolation) << "restored";
        ASSERT_EQ(dev->draws.size(), 5u) << "one quad a frame";
        for (const batchtest::Draw& d : dev->draws) {
            ASSERT_EQ(d.primitives, 2u);
            const auto v = d.Vertices<QuadVertex>();
            ASSERT_EQ(v.size(), 6u);
            // The corners are gathered as a bounding box, so the check holds for whichever order
            // the six vertices come in.
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            for (const QuadVertex& q : v) {
                minX = std::min(minX, q.x);
                minY = std::min(minY, q.y);
                maxX = std::max(maxX, q.x);
                maxY = std::max(maxY, q.y);
                EXPECT_EQ(q.colour, 0xFFFFFFFFu);
            }
            EXPECT_FLOAT_EQ(minX, c.left);
            EXPECT_FLOAT_EQ(minY, c.top);
            EXPECT_FLOAT_EQ(maxX, c.right);
            EXPECT_FLOAT_EQ(maxY, c.bottom);
            EXPECT_NE(d.texture, nullptr);
        }
    }
    EXPECT_EQ(GR_Texture_Exists(0), false) << "the splash texture is freed";
}

TEST_F(Splash, NoneHeadlessWithoutTheFileOrForDataThatIsNoPng)
{
    const uint32_t frames = g_FrameNumber;
    // The file's bytes are still loaded here, so only the headless flag can stop the splash. The
    // next call reverses this: the flag is off and the bytes are gone.
    g_bHeadless = true;
    GR_Splash_Startup(ReadSplash, CountMessages);
    g_bHeadless = false;
    g_Splash.clear();
    GR_Splash_Startup(ReadSplash, CountMessages);
    // Goes straight to GR_Splash_Show, past the reader, with four bytes that do not begin with the
    // PNG signature.
    const uint8_t junk[] = {'B', 'M', 0, 0};
    EXPECT_FALSE(GR_Splash_Show(junk, sizeof junk, 64, 64, CountMessages));
    EXPECT_EQ(g_FrameNumber, frames);
    EXPECT_TRUE(dev->draws.empty());
    EXPECT_EQ(g_Messages, 0);

    // With the file, from the bundle, over the back buffer (no window here).
    g_Splash = pkgw::ReadFileBytes(std::string(RUNNER_TEST_DATA) + "/backgrounds/splash.png");
    GR_Splash_Startup(ReadSplash, CountMessages);
    // Still measured from the count taken at the top, which works because the three attempts
    // before it added no frames.
    EXPECT_EQ(g_FrameNumber - frames, 5u);
    EXPECT_EQ(dev->draws.size(), 5u);
}
