// Texture values and texture coordinates of sprites, backgrounds and fonts,
// the texture queries, and the sampler and corner-id settings, over the
// writer-made package of the fixture.
#include <algorithm>
#include <cmath>

#include "sprites_drawbuiltins/DrawBuiltinsFixture.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Surface.h"
#include "sprites/Function_Graphics.h"

using namespace drawbuiltins;

namespace {

struct TextureBuiltins : DrawBuiltinsFixture {
    std::unique_ptr<CInstance> self;
    void SetUp() override
    {
        DrawBuiltinsFixture::SetUp();
        self = std::make_unique<CInstance>(0.0f, 0.0f, 100001, -1, false);
    }
    void TearDown() override
    {
        self.reset();
        DrawBuiltinsFixture::TearDown();
    }
    RValue Ptr(int64_t v) { return RValue_MakePtr(reinterpret_cast<void*>(intptr_t(v))); }
    // Calls a texture builtin with a pointer value (and a number after it
    // for two-argument ones).
    double TextureQuery(const char* name, int64_t value, int argc = 1)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue arg[2] = {Ptr(value), RValue_MakeReal(2)};
        RValue* args[2] = {&arg[0], &arg[1]};
        RValue result = RValue_MakeUndefined();
        Builtin_Call(nullptr, nullptr, &result, argc, id, args);
        const double d = result.Kind() == VALUE_REAL ? result.val : NAN;
        RValue_Release(result);
        return d;
    }
};

TEST_F(TextureBuiltins, SpriteUVsOfPageEntries)
{
    // A 64 x 64 frame stored untrimmed at (128, 0) of the 512 x 512 page.
    EXPECT_EQ(Reals(CallAs(self.get(), "sprite_get_uvs", {kSprUV, 0})),
              (std::vector<double>{0.25, 0, 0.375, 0.125, 0, 0, 1, 1}));
    // sprTapMe: 74 x 72 at (300, 300), trimmed 2 and 5 off an 80 x 80 frame.
    const double r = double(float(1.0 / 512));
    EXPECT_EQ(Reals(CallAs(self.get(), "sprite_get_uvs", {kSprTapMe, 0})),
              (std::vector<double>{300 * r, 300 * r, 374 * r, 372 * r, 2, 5, 74.0 / 80, 72.0 / 80}));
    // A negative subimg is self's frame, rounded down; frames wrap.
    self->image_index = 1.9f;
    EXPECT_EQ(Reals(CallAs(self.get(), "sprite_get_uvs", {kSprThree, -1}))[0], 32.0 / 512);
    EXPECT_EQ(Reals(CallAs(self.get(), "sprite_get_uvs", {kSprThree, 5}))[0], 64.0 / 512);
    self->image_index = std::nanf("");
    EXPECT_EQ(Reals(CallAs(self.get(), "sprite_get_uvs", {kSprThree, -1}))[0], 32.0 / 512);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TextureBuiltins, BackgroundFontAndOwnTextureUVs)
{
    EXPECT_EQ(Reals(CallAs(self.get(), "background_get_uvs", {0})),
              (std::vector<double>{0, 400.0 / 512, 64.0 / 512, 432.0 / 512}));
    // The font's glyphs lie in the sprUV frame's entry.
    EXPECT_EQ(PointerOf(CallAs(self.get(), "font_get_texture", {0})), EntryValue(kEntryUV));
    EXPECT_EQ(Reals(CallAs(self.get(), "font_get_uvs", {0})), (std::vector<double>{0.25, 0, 0.375, 0.125}));
    // A background made at run time owns a whole texture.
    const int made = Background_AddEmpty();
    Background_Data(made)->CreateColour(8, 8, 0x0000FF, true);
    const int64_t own = PointerOf(CallAs(self.get(), "background_get_texture", {made}));
    EXPECT_GE(own, 0);
    EXPECT_LT(own, kFirstTPageValue);
    EXPECT_TRUE(GR_Texture_Exists(int(own)));
    EXPECT_EQ(Reals(CallAs(self.get(), "background_get_uvs", {made})), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TextureBuiltins, TextureValuesAreEntriesOrIds)
{
    const int64_t uv = PointerOf(CallAs(self.get(), "sprite_get_texture", {kSprUV, 0}));
    EXPECT_EQ(uv, EntryValue(kEntryUV));
    self->image_index = 2.5f;
    EXPECT_EQ(PointerOf(CallAs(self.get(), "sprite_get_texture", {kSprThree, -1})), EntryValue(kEntryThree2));
    EXPECT_EQ(PointerOf(CallAs(self.get(), "sprite_get_texture", {kSprThree, 4})), EntryValue(kEntryThree1));
    EXPECT_EQ(PointerOf(CallAs(self.get(), "background_get_texture", {0})), EntryValue(kEntryBack));

    // A page entry is no texture id.
    EXPECT_EQ(TextureQuery("texture_exists", uv), 0);
    EXPECT_EQ(TextureQuery("texture_get_width", uv), 1);
    EXPECT_EQ(TextureQuery("texture_get_height", uv), 1);
    // Its page is.
    const int page = Entry(kEntryUV)->tp;
    EXPECT_EQ(TextureQuery("texture_exists", page), 1);
    EXPECT_EQ(TextureQuery("texture_get_width", page), GR_Texture_GetWidth(page));
    // A surface's texture is an id; a 100 x 30 surface uses part of its texture.
    const int surface = int(CallReal("surface_create", {100, 30}));
    ASSERT_GE(surface, 0);
    const int64_t st = PointerOf(CallAs(nullptr, "surface_get_texture", {surface}));
    EXPECT_EQ(st, GR_Surface_GetTexture(surface));
    EXPECT_EQ(TextureQuery("texture_exists", st), 1);
    EXPECT_EQ(TextureQuery("texture_get_width", st), GR_Texture_GetWidth(int(st)));
    EXPECT_EQ(TextureQuery("texture_get_height", st), GR_Texture_GetHeight(int(st)));
    EXPECT_EQ(PointerOf(CallAs(nullptr, "surface_get_texture", {surface + 100})), -1);

    // Other values, large ones included, are refused without being followed
    // (an address that names no entry would be read past by anything else).
    uint8_t junk[64] = {};
    for (int64_t v : {int64_t(-1), int64_t(16384), kFirstTPageValue, int64_t(99999),
                      int64_t(reinterpret_cast<intptr_t>(junk)), int64_t(0x7FFFFFFFFFFF)}) {
        EXPECT_EQ(TextureQuery("texture_exists", v), 0) << v;
        EXPECT_EQ(TextureQuery("texture_get_width", v), 1) << v;
        EXPECT_EQ(TextureQuery("texture_get_height", v), 1) << v;
        TextureQuery("texture_preload", v);
        TextureQuery("texture_set_priority", v, 2);
    }
    // A real argument converts like a pointer.
    EXPECT_EQ(CallReal("texture_exists", {page}), 1);
    EXPECT_EQ(CallReal("texture_exists", {16385}), 0);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TextureBuiltins, SamplerSettingsAndCornerIds)
{
    CallBuiltin("texture_set_interpolation", {1});
    for (int s = 0; s < kSamplerStages; ++s) EXPECT_TRUE(g_StageInterpolation[s]) << s;
    CallBuiltin("texture_set_interpolation_ext", {3, 0});
    CallBuiltin("texture_set_interpolation_ext", {8, 0});   // no such stage: ignored
    CallBuiltin("texture_set_interpolation_ext", {-1, 0});
    for (int s = 0; s < kSamplerStages; ++s) EXPECT_EQ(g_StageInterpolation[s], s != 3) << s;
    CallBuiltin("texture_set_repeat", {1});
    for (int s = 0; s < kSamplerStages; ++s) EXPECT_TRUE(g_StageRepeat[s]) << s;
    CallBuiltin("texture_set_repeat_ext", {7, 0});
    CallBuiltin("texture_set_repeat_ext", {8, 0});
    for (int s = 0; s < kSamplerStages; ++s) EXPECT_EQ(g_StageRepeat[s], s != 7) << s;
    CallBuiltin("texture_set_interpolation", {0});
    CallBuiltin("texture_set_repeat", {0});
    for (int s = 0; s < kSamplerStages; ++s) {
        EXPECT_FALSE(g_StageInterpolation[s]) << s;
        EXPECT_FALSE(g_StageRepeat[s]) << s;
    }

    // Corner ids: while on, a textured quad's corners carry 0..3 in the low
    // bits of red and blue; the run-state reset turns them off.
    EXPECT_FALSE(g_bShaderCornerIds);
    CallBuiltin("shader_enable_corner_id", {1});
    EXPECT_TRUE(g_bShaderCornerIds);
    CallAs(self.get(), "draw_sprite", {kSprThree, 0, 100, 100});
    std::vector<QuadVertex> v = Quads();
    ASSERT_EQ(v.size(), 6u);
    std::vector<int> corners;
    for (const QuadVertex& q : v) corners.push_back(int((q.colour >> 16) & 1) * 2 + int(q.colour & 1));
    std::vector<int> seen = corners;
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    CallBuiltin("shader_enable_corner_id", {0});
    EXPECT_FALSE(g_bShaderCornerIds);
    CallBuiltin("shader_enable_corner_id", {1});
    Graphics_ResetState();
    EXPECT_FALSE(g_bShaderCornerIds);

    CallBuiltin("texture_set_blending", {0});
    CallBuiltin("texture_set_blending", {1});
    EXPECT_EQ(LastReport(), "");
}

}  // namespace
