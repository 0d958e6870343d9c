// The particle drawing tests: a physics room on a recording device that
// keeps every draw, and a sprite of two frames to draw particles with.
#pragma once
#include "FluidFixture.h"

#include "graphics_batch/BatchFixture.h"
#include "platform_gfx/GfxTestUtil.h"
#include "sprites/Sprite.h"

#include <memory>
#include <vector>

class ParticleSpriteDrawTest : public ParticleStoreTest {
protected:
    std::unique_ptr<batchtest::CapturingDevice> dev;

    void SetUp() override
    {
        ParticleStoreTest::SetUp();
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        dev = std::make_unique<batchtest::CapturingDevice>(batchtest::Caps(), pp, GfxRules{});
        ASSERT_EQ(dev->Initialise(), GfxResult::Ok);
        ASSERT_EQ(dev->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = dev.get();
        g_DrawingDepth = 0;
        g_RenderStateCache.Reset();
        GraphicsFlush();
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
    }
    void TearDown() override
    {
        GraphicsFlush();
        ForgetSprite();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (dev) dev->EndScene();
        dev.reset();
        ParticleStoreTest::TearDown();
    }
    // After the room is entered: a sprite of two 8 x 6 frames on a 64 x 32
    // page, origin (3, 2); frame 1 trimmed to 5 x 4 at offset (1, 1).
    void MakeSprite()
    {
        m_page = GR_Texture_Create(64, 32, false);
        m_frames[0] = {0, 0, 8, 6, 0, 0, 8, 6, 8, 6, int16_t(m_page)};
        m_frames[1] = {16, 8, 5, 4, 1, 1, 5, 4, 8, 6, int16_t(m_page)};
        m_sprite.width = 8;
        m_sprite.height = 6;
        m_sprite.originX = 3;
        m_sprite.originY = 2;
        m_sprite.frameCount = 2;
        m_sprite.hasFrames = true;
        m_sprite.entries = {&m_frames[0], &m_frames[1]};
        m_table[0] = &m_sprite;
        g_Sprites.count = 1;
        g_Sprites.sprites = m_table;
    }
    // Takes the fixture's sprite out of the sprite table (which would free
    // it at the next reset of the run state).
    void ForgetSprite()
    {
        g_Sprites.count = 0;
        g_Sprites.sprites = nullptr;
        m_sprite.entries.clear();
        m_sprite.hasFrames = false;
    }
    std::vector<gfxtest::V24> Vertices()
    {
        GraphicsFlush();
        std::vector<gfxtest::V24> all;
        for (const batchtest::Draw& d : dev->draws) {
            std::vector<gfxtest::V24> v = d.Vertices<gfxtest::V24>();
            all.insert(all.end(), v.begin(), v.end());
        }
        dev->draws.clear();
        return all;
    }

    int m_page = -1;
    TPageEntry m_frames[2] = {};
    CSprite m_sprite;
    CSprite* m_table[1] = {};
};
