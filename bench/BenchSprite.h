// The sprite the drawing benchmarks draw: QuadWorkload.h's LÖVE image.
#pragma once
#include "QuadWorkload.h"

#include "core/MemoryManager.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "sprites/Sprite.h"

#include <cstdint>
#include <vector>

// Sprite 0 of the table: a 32 x 32 gradient, half transparent, on a texture
// of its own (as LÖVE's image). Made once a device exists; undone at the end.
class OneSprite {
public:
    OneSprite()
    {
        std::vector<uint32_t> px(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                px[size_t(y * 32 + x)] = 0x80000080u | uint32_t(x * 255 / 31) << 16 | uint32_t(y * 255 / 31) << 8;
        const int tex = GR_Texture_CreateFromData(32, 32, reinterpret_cast<uint8_t*>(px.data()), px.size() * 4);
        m_frame = {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(tex)};
        auto* sprite = new CSprite;
        sprite->width = sprite->height = 32;
        sprite->frameCount = 1;
        sprite->hasFrames = true;
        sprite->entries = {&m_frame};
        sprite->boundingRadius = CSprite::ComputeRadius(32, 32, 0, 0);
        g_Sprites.sprites = static_cast<CSprite**>(MEM_ALLOC(sizeof(CSprite*)));
        g_Sprites.sprites[0] = sprite;
        g_Sprites.count = 1;
        g_ViewCullRect = {0, 0, int32_t(kWidth), int32_t(kHeight)};
        g_bViewDirty = false;
    }
    ~OneSprite()
    {
        g_Sprites.sprites[0]->entries.clear();
        Sprite_Init();
        g_ViewCullRect = {};
    }

private:
    TPageEntry m_frame{};
};
