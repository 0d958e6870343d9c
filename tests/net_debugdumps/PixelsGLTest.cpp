// Pixels (command 18) on the OpenGL device, headless: a surface's pixels
// equal the colour drawn into it, a texture's its own pixels, and a surface
// or texture that does not exist answers -1.
#include "net_debugger/DebugLinkSupport.h"

#include "GLWindowFixture.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "net/Debug_Dumps.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

namespace {

struct DebugPixelsGL : GLWindowTest<64, 48> {
    void SetUp() override
    {
        GLWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Start_Frame());
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
    }
    void TearDown() override
    {
        Debug_ResetState();
        if (g_SceneDepth == 1) End_Frame(false);
        g_RunRoom = nullptr;
        GLWindowTest::TearDown();
    }
    DebugReply Ask(const DebugRequest& body)
    {
        m_server.queue.push_back(body.Packet(18));
        m_server.link.sent.clear();
        m_server.Service();
        EXPECT_EQ(m_server.link.sent.size(), 1u);
        m_reply = m_server.link.sent.empty() ? std::vector<uint8_t>() : m_server.link.sent.back();
        DebugReply r(m_reply);
        r.U32();
        EXPECT_EQ(r.U32(), uint32_t(m_reply.size()));
        EXPECT_EQ(r.U32(), 18u);
        return r;
    }
    FakeDebugServer m_server;
    std::vector<uint8_t> m_reply;
};

TEST_F(DebugPixelsGL, SurfaceAndTexturePixels)
{
    const int s = GR_Surface_Create(16, 8);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    GR_Draw_ClearAlpha(0x0000FF, 1.0);   // opaque red (0x00BBGGRR)
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // A texture of known pixels: 4 x 2, each word 0xAARRGGBB.
    std::vector<uint32_t> words(8);
    for (uint32_t i = 0; i < 8; ++i) words[i] = 0xFF000000u | (i * 0x1F) << 16 | (255 - i * 9) << 8 | i * 3;
    const int tex = GR_Texture_CreateFromData(4, 2, reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
    ASSERT_GE(tex, 0);

    DebugReply r = Ask(DebugRequest().U32(4).U32(uint32_t(s)).U32(0).U32(uint32_t(tex)).U32(1).U32(9999).U32(0).U32(9999).U32(1));
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), uint32_t(GR_Surface_GetTexture(s)));
    EXPECT_EQ(r.U32(), uint32_t(s));
    ASSERT_EQ(r.U32(), 16u);
    ASSERT_EQ(r.U32(), 8u);
    ASSERT_EQ(r.U32(), 16u * 8 * 4);
    for (int i = 0; i < 16 * 8; ++i) ASSERT_EQ(r.U32(), 0xFFFF0000u) << "surface pixel " << i;
    EXPECT_EQ(r.U32(), uint32_t(tex));
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);   // a texture has no surface
    ASSERT_EQ(r.U32(), 4u);
    ASSERT_EQ(r.U32(), 2u);
    ASSERT_EQ(r.U32(), 32u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(r.U32(), words[i]) << "texture pixel " << i;
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);   // no such surface
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);   // no such texture
    EXPECT_TRUE(r.ok && r.AtEnd());
}

}  // namespace
