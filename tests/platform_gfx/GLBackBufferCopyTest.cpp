// A frame drawn into a render-target texture and copied whole onto the back
// buffer, as the application surface is: whatever the device does with that
// copy, the window shows the frame after the present, and the back buffer
// holds it for everything that reads it or draws over it afterwards, while
// the texture goes on as a texture of its own (cleared, drawn into, locked,
// sampled, released).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform_gfx/GfxTestUtil.h"

using namespace gfxtest;

namespace {

constexpr uint32_t W = 24, H = 16;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGreen = 0xFF00FF00u, kGrey = 0xFF808080u;

// A frame of its own for each seed: a background and three quads.
uint32_t FrameColour(int seed, int k)
{
    return 0xFF000000u | uint32_t(37 * seed + 50 * k + 20) % 256 << 16 | uint32_t(91 * seed + 30 * k + 7) % 256 << 8 |
           uint32_t(13 * seed + 70 * k + 99) % 256;
}

struct BackBufferCopyFixture : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    SDL_Window* window = nullptr;
    std::unique_ptr<GfxDevice> device;
    GfxRef<GfxTexture> app;        // the application surface
    GfxRef<GfxSurface> appLevel;
    GfxRef<GfxSurface> back;

    void SetUp() override { Open(W, H); }
    void Open(int windowWidth, int windowHeight)
    {
        system = Gfx_CreateGLSystem(GfxGLOptions{true});
        ASSERT_NE(system, nullptr);
        window = SDL_CreateWindow("", 0, 0, windowWidth, windowHeight, Gfx_GLWindowFlags() | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        GfxPresentParams pp;
        pp.backBufferWidth = W;
        pp.backBufferHeight = H;
        ASSERT_EQ(system->CreateDevice(0, window, 0, pp, device), GfxResult::Ok);
        Set2DStates(*device);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->CreateTexture(W, H, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default,
                                        app.out()),
                  GfxResult::Ok);
        app->GetSurfaceLevel(0, appLevel.out());
        device->GetBackBuffer(back.out());
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
    }
    void TearDown() override
    {
        if (device) device->EndScene();
        appLevel.reset();
        app.reset();
        back.reset();
        device.reset();
        if (window) SDL_DestroyWindow(window);
    }
    void Quad(float x0, float y0, float x1, float y1, uint32_t colour, bool textured = false)
    {
        if (!textured) device->SetTexture(0, nullptr);
        V24 q[6];
        Quad24(q, x0, y0, x1, y1, colour);
        device->SetFVF(0x142);
        ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24)), GfxResult::Ok);
    }
    // Draws frame `seed` into the application surface and copies it whole
    // onto the back buffer; the frame's pixels.
    std::vector<uint32_t> DrawAndCopy(int seed)
    {
        device->SetRenderTarget(0, appLevel.get());
        EXPECT_EQ(device->Clear(GfxClear_Target | GfxClear_ZBuffer, FrameColour(seed, 0), 1.0f, 0), GfxResult::Ok);
        Quad(2, 2, 10, 9, FrameColour(seed, 1));
        Quad(float(5 + seed % 4), 6, 20, 14, FrameColour(seed, 2));
        Quad(0, float(H - 1), float(W), float(H), FrameColour(seed, 3));   // the bottom row
        std::vector<uint32_t> frame = ReadTarget(*device, appLevel.get());
        device->SetRenderTarget(0, back.get());
        const GfxRect whole{0, 0, int32_t(W), int32_t(H)};
        EXPECT_EQ(device->StretchRect(appLevel.get(), &whole, back.get(), &whole, GfxTextureFilter::Point),
                  GfxResult::Ok);
        return frame;
    }
    // The window after a present, top row first.
    std::vector<uint32_t> Presented()
    {
        EXPECT_EQ(device->Present(), GfxResult::Ok);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        std::vector<uint32_t> rows(size_t(w) * size_t(h)), shown(rows.size());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < h; ++y)
            std::memcpy(&shown[size_t(y) * size_t(w)], &rows[size_t(h - 1 - y) * size_t(w)], size_t(w) * 4);
        return shown;
    }
    std::vector<uint32_t> Back() { return ReadBackBuffer(*device); }
};

// The frame with an opaque rectangle painted over it.
std::vector<uint32_t> Painted(std::vector<uint32_t> px, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t c)
{
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) px[size_t(y) * W + x] = c;
    return px;
}

}  // namespace

// Frame after frame, the window shows each frame exactly and the back buffer
// reads back as it, also when the back buffer is read before the present.
TEST_F(BackBufferCopyFixture, EveryFrameIsShownAndReadBackAsDrawn)
{
    for (int seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<uint32_t> frame = DrawAndCopy(seed);
        if (seed == 3) {
            EXPECT_EQ(Back(), frame);
        }
        EXPECT_EQ(Presented(), frame);
        EXPECT_EQ(Back(), frame);
    }
}

// After the copy (and its present), whatever is done next to the
// application surface leaves the back buffer holding the frame, and whatever
// is done to the back buffer starts from the frame.
TEST_F(BackBufferCopyFixture, TheBackBufferKeepsTheFrameThroughWhatFollows)
{
    struct Case {
        const char* name;
        bool present;                 // a present first
        // What is done; the back buffer's expected pixels from the frame's.
        std::function<std::vector<uint32_t>(BackBufferCopyFixture&, const std::vector<uint32_t>&)> then;
    };
    const Case cases[] = {
        {"the application surface cleared whole", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.device->SetRenderTarget(0, f.appLevel.get());
             f.device->Clear(GfxClear_Target | GfxClear_ZBuffer | GfxClear_Stencil, kGreen, 1.0f, 0);
             EXPECT_EQ(ReadTarget(*f.device, f.appLevel.get()), std::vector<uint32_t>(W * H, kGreen));
             return frame;
         }},
        {"the application surface cleared in part", false,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.device->SetRenderTarget(0, f.appLevel.get());
             f.device->SetScissorRect(GfxRect{0, 0, 5, 5});
             f.device->SetRenderState(GfxRS::ScissorTestEnable, 1);
             f.device->Clear(GfxClear_Target, kGreen, 1.0f, 0);
             f.device->SetRenderState(GfxRS::ScissorTestEnable, 0);
             EXPECT_EQ(ReadTarget(*f.device, f.appLevel.get()), Painted(frame, 0, 0, 5, 5, kGreen));
             return frame;
         }},
        {"the application surface drawn into", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.device->SetRenderTarget(0, f.appLevel.get());
             f.Quad(1, 1, 23, 15, kGreen);
             EXPECT_EQ(ReadTarget(*f.device, f.appLevel.get()), Painted(frame, 1, 1, 23, 15, kGreen));
             return frame;
         }},
        {"the application surface's depth cleared alone", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.device->SetRenderTarget(0, f.appLevel.get());
             f.device->Clear(GfxClear_ZBuffer, 0, 1.0f, 0);
             return frame;
         }},
        {"the application surface released", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.device->SetRenderTarget(0, f.back.get());
             f.appLevel.reset();
             f.app.reset();
             return frame;
         }},
        {"a quad drawn on the back buffer", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.Quad(3, 4, 9, 12, kGreen);
             return Painted(frame, 3, 4, 9, 12, kGreen);
         }},
        {"the back buffer cleared in part", false,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.device->SetScissorRect(GfxRect{6, 0, 24, 3});
             f.device->SetRenderState(GfxRS::ScissorTestEnable, 1);
             f.device->Clear(GfxClear_Target, kGreen, 1.0f, 0);
             f.device->SetRenderState(GfxRS::ScissorTestEnable, 0);
             return Painted(frame, 6, 0, 24, 3, kGreen);
         }},
        {"the back buffer cleared whole", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>&) {
             f.device->Clear(GfxClear_Target, kGreen, 1.0f, 0);
             return std::vector<uint32_t>(W * H, kGreen);
         }},
        {"the back buffer's depth and stencil cleared", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             f.device->Clear(GfxClear_ZBuffer | GfxClear_Stencil, 0, 1.0f, 0);
             return frame;
         }},
        {"part of the back buffer copied over from another surface", true,
         [](BackBufferCopyFixture& f, const std::vector<uint32_t>& frame) {
             GfxRef<GfxSurface> other;
             f.device->CreateRenderTarget(W, H, GfxFormat::A8R8G8B8, 0, false, other.out());
             f.device->SetRenderTarget(0, other.get());
             f.device->Clear(GfxClear_Target, kGreen, 1.0f, 0);
             f.device->SetRenderTarget(0, f.back.get());
             const GfxRect part{4, 4, 12, 8};
             f.device->StretchRect(other.get(), &part, f.back.get(), &part, GfxTextureFilter::Point);
             return Painted(frame, 4, 4, 12, 8, kGreen);
         }},
    };
    int seed = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> frame = DrawAndCopy(seed++);
        if (c.present) {
            EXPECT_EQ(Presented(), frame);
        }
        const std::vector<uint32_t> want = c.then(*this, frame);
        // The back buffer copied elsewhere, then read back itself.
        GfxRef<GfxSurface> copy;
        ASSERT_EQ(device->CreateRenderTarget(W, H, GfxFormat::A8R8G8B8, 0, false, copy.out()), GfxResult::Ok);
        ASSERT_EQ(device->StretchRect(back.get(), nullptr, copy.get(), nullptr, GfxTextureFilter::Point), GfxResult::Ok);
        EXPECT_EQ(ReadTarget(*device, copy.get()), want);
        EXPECT_EQ(Back(), want);
        if (!app) {   // a new application surface for the next case
            ASSERT_EQ(device->CreateTexture(W, H, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default,
                                            app.out()),
                      GfxResult::Ok);
            app->GetSurfaceLevel(0, appLevel.out());
        }
    }
}

// The application surface sampled as a texture through a clear that takes it
// whole: the draw after the clear samples the cleared surface (a unit bound
// to it before the clear follows it), and the back buffer keeps the frame.
TEST_F(BackBufferCopyFixture, TheApplicationSurfaceSampledAfterItsClearShowsTheClear)
{
    GfxRef<GfxSurface> other;
    ASSERT_EQ(device->CreateRenderTarget(W, H, GfxFormat::A8R8G8B8, 0, false, other.out()), GfxResult::Ok);
    const std::vector<uint32_t> frame = DrawAndCopy(9);
    EXPECT_EQ(Presented(), frame);
    // A draw that samples it, onto another target.
    device->SetRenderTarget(0, other.get());
    device->SetTexture(0, app.get());
    Quad(0, 0, float(W), float(H), kWhite, true);
    EXPECT_EQ(ReadTarget(*device, other.get()), frame);
    device->SetRenderTarget(0, appLevel.get());
    device->Clear(GfxClear_Target, kGrey, 1.0f, 0);
    device->SetRenderTarget(0, other.get());
    Quad(0, 0, float(W), float(H), kWhite, true);
    EXPECT_EQ(ReadTarget(*device, other.get()), std::vector<uint32_t>(W * H, kGrey));
    EXPECT_EQ(Back(), frame);
    // The next frame goes through as every frame does.
    device->SetTexture(0, nullptr);
    const std::vector<uint32_t> next = DrawAndCopy(10);
    EXPECT_EQ(Presented(), next);
    EXPECT_EQ(Back(), next);
}

// In a window larger than the back buffer the present filters: the frame
// shown is the one a present of the back buffer's own pixels shows.
TEST_F(BackBufferCopyFixture, AStretchedPresentShowsWhatTheBackBufferWouldShow)
{
    TearDown();
    Open(int(W) * 3, int(H) * 2);
    DrawAndCopy(11);
    const std::vector<uint32_t> fromCopy = Presented();
    const std::vector<uint32_t> frame = DrawAndCopy(11);
    EXPECT_EQ(Back(), frame);   // the back buffer's own pixels from here on
    EXPECT_EQ(Presented(), fromCopy);
}

// A reset makes a new back buffer while the old one may live on with whoever
// holds it: the old one still reads as the frame copied onto it, and the new
// one presents its own pixels, not the application surface.
TEST_F(BackBufferCopyFixture, AResetLeavesTheCopyWithTheOldBackBuffer)
{
    const std::vector<uint32_t> frame = DrawAndCopy(12);
    device->EndScene();
    GfxPresentParams pp;
    pp.backBufferWidth = W;
    pp.backBufferHeight = H;
    ASSERT_EQ(device->Reset(pp), GfxResult::Ok);
    EXPECT_EQ(ReadTarget(*device, back.get()), frame);
    GfxRef<GfxSurface> fresh;
    device->GetBackBuffer(fresh.out());
    ASSERT_NE(fresh.get(), back.get());
    ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
    device->SetRenderTarget(0, fresh.get());
    ASSERT_EQ(device->Clear(GfxClear_Target, kGrey, 1.0f, 0), GfxResult::Ok);
    EXPECT_EQ(Presented(), std::vector<uint32_t>(W * H, kGrey));
}
