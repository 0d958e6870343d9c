// The draw_sprite and draw_background builtins, draw_self and the compiled
// game's draw_sprite_ext on the recording device: the quads they hand on,
// the frame a negative subimg picks, the refusals and the missing-resource
// reports.
#include <cmath>
#include <functional>

#include "sprites_drawbuiltins/DrawBuiltinsFixture.h"
#include "core/Console.h"
#include "graphics/GR_Primitives.h"
#include "sprites/Function_Graphics.h"

using namespace drawbuiltins;

namespace {

// A console that notes which instance was being drawn when the sprite
// drawing wrote its error line (a frame without an entry).
struct DrawingInstanceWatch : tagIConsole {
    // Tells "no error line written" apart from "written while no instance was set", since seen is
    // null in both cases.
    int lines = 0;
    CInstance* seen = nullptr;
    // The text is ignored. What counts is the value of g_DrawingInstance at the moment of the
    // call, in the middle of the draw.
    void Output(const char*, ...) override
    {
        ++lines;
        seen = g_DrawingInstance;
    }
};

// Adds a calling instance to the package fixture. Most tests here make a reference draw or know
// the expected frame, collect the vertices with Quads, then call the builtin by name and compare.
// Quads empties the record and LastReport clears the error flag, so the order of these calls
// decides which draw a check refers to.
struct SpriteBuiltins : DrawBuiltinsFixture {
    std::unique_ptr<CInstance> self;
    tagIConsole* savedDebug = nullptr;

    void SetUp() override
    {
        DrawBuiltinsFixture::SetUp();
        self = std::make_unique<CInstance>(0.0f, 0.0f, 100001, -1, false);
        savedDebug = g_DebugConsole;
    }
    void TearDown() override
    {
        // A test may have put a console of its own, living on its stack, in g_DebugConsole; the
        // saved one goes back before anything else is torn down.
        g_DebugConsole = savedDebug;
        self.reset();
        DrawBuiltinsFixture::TearDown();
    }
    CSprite* Spr(int i) { return Sprite_Data(i); }
    // The page column of the first vertex drawn: which frame of sprThree.
    int FrameDrawn(const std::vector<QuadVertex>& v) { return v.empty() ? -1 : int(v[0].u * kPageSize) / 32; }
};

// Compares bit for bit, without a tolerance, because both sides should reach the same drawing code
// with the same arguments. The size is asserted first so that the loop can index both lists. That
// assertion leaves only this helper, and the calling test goes on.
void ExpectSameQuads(const std::vector<QuadVertex>& a, const std::vector<QuadVertex>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x) << what << " vertex " << i;
        EXPECT_EQ(a[i].y, b[i].y) << what << " vertex " << i;
        EXPECT_EQ(a[i].u, b[i].u) << what << " vertex " << i;
        EXPECT_EQ(a[i].v, b[i].v) << what << " vertex " << i;
        EXPECT_EQ(a[i].colour, b[i].colour) << what << " vertex " << i;
    }
}

TEST_F(SpriteBuiltins, FennickDrawsGiveTheQuadsOfSpriteDraw)
{
    // A card through draw_self (compiled and builtin) and the menu's sprTapMe.
    self->sprite_index = kSprCard;
    self->x = 100, self->y = 120;
    // The fraction must not matter: 0.7 gives frame 0, the frame used by the reference draw.
    self->image_index = 0.7f;
    self->image_xscale = 0.9f, self->image_yscale = 1.1f;
    self->image_angle = 10.0f;
    self->image_blend = 0x80FF40;
    self->image_alpha = 0.5f;
    // This direct draw is the reference for both forms of draw_self, with each instance field
    // passed as an explicit argument.
    SpriteDraw(Spr(kSprCard), 0, 100, 120, 0.9f, 1.1f, 10.0f, 0x80FF40, 0.5f);
    const std::vector<QuadVertex> card = Quads();
    ASSERT_EQ(card.size(), 6u);
    Graphics_DrawSelf(self.get());
    ExpectSameQuads(Quads(), card, "Graphics_DrawSelf");
    RValue r = CallAs(self.get(), "draw_self");
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    ExpectSameQuads(Quads(), card, "draw_self");

    SpriteDraw(Spr(kSprTapMe), 0, 448, 448, 1.5f, 1.5f, -22.5f, 0xFFFFFF, 1.0f);
    const std::vector<QuadVertex> tapMe = Quads();
    ASSERT_EQ(tapMe.size(), 6u);
    Compiled_DrawSpriteExt(self.get(), kSprTapMe, 0, 448, 448, 1.5f, 1.5f, -22.5f, 0xFFFFFF, 1.0f);
    ExpectSameQuads(Quads(), tapMe, "Compiled_DrawSpriteExt");
    // Builtin arguments are doubles. The fractions used here, 1.5 and -22.5, are exact in float
    // too, so narrowing them cannot disturb the exact comparison.
    CallAs(self.get(), "draw_sprite_ext", {kSprTapMe, 0, 448, 448, 1.5, 1.5, -22.5, 0xFFFFFF, 1});
    ExpectSameQuads(Quads(), tapMe, "draw_sprite_ext");
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SpriteBuiltins, DrawSelfSetsTheDrawingInstanceOnlyWhileItDraws)
{
    DrawingInstanceWatch watch;
    g_DebugConsole = &watch;
    CInstance other(0.0f, 0.0f, 100002, -1, false);
    self->sprite_index = kSprNoEntry;   // its frame has no entry: the drawing writes its error line
    self->x = self->y = 100;
    // The first round calls the compiled game's function and the second the builtin; both must
    // treat the drawing instance alike.
    for (bool builtin : {false, true}) {
        watch = DrawingInstanceWatch{};
        // Starting from another instance shows that the draw replaces the old value, and that
        // afterwards the global is null and not put back to other.
        g_DrawingInstance = &other;
        if (builtin) CallAs(self.get(), "draw_self");
        else Graphics_DrawSelf(self.get());
        // Exactly one line proves that the draw got as far as the missing entry, so seen was
        // really recorded during the draw.
        EXPECT_EQ(watch.lines, 1) << builtin;
        EXPECT_EQ(watch.seen, self.get()) << builtin;
        EXPECT_EQ(g_DrawingInstance, nullptr) << builtin;
    }
    // draw_sprite draws without an instance.
    watch = DrawingInstanceWatch{};
    // A self is passed here as well, but this builtin does not make it the drawing instance.
    CallAs(self.get(), "draw_sprite_ext", {kSprNoEntry, 0, 100, 100, 1, 1, 0, 0xFFFFFF, 1});
    EXPECT_EQ(watch.lines, 1);
    EXPECT_EQ(watch.seen, nullptr);
}

TEST_F(SpriteBuiltins, NegativeFramesComeFromImageIndex)
{
    // sprThree's frame k sits at page column 32k.
    const float kNaN = std::nanf("");
    // Holds two expectations because the two paths turn image_index into an integer differently:
    // the builtins round down, the compiled function cuts towards zero. They differ only for
    // negative fractions.
    struct Case { float imageIndex; int builtin, compiled; };
    // The minimum int32, -2147483648, leaves -2 when divided by 3, and adding 3 gives frame 1.
    // This is why NaN and both huge values share one expectation.
    const Case kCases[] = {
        {2.7f, 2, 2},
        {-0.5f, 2, 0},     // rounded down to -1, the last frame; truncated to 0
        {0.0f, 0, 0},
        {4.2f, 1, 1},      // 4 wraps to 1
        {-3.5f, 2, 0},     // -4 wraps to 2; -3 wraps to 0
        {kNaN, 1, 1},      // no integer: the minimum int32, which wraps to 1
        {1e20f, 1, 1},
        {-1e20f, 1, 1},
    };
    for (const Case& c : kCases) {
        // The sprite comes from the arguments and only the frame from the instance, so
        // sprite_index need not be set.
        self->image_index = c.imageIndex;
        CallAs(self.get(), "draw_sprite", {kSprThree, -1, 100, 100});
        // FrameDrawn gives -1 when nothing was drawn, so a lost draw fails here and is not taken
        // for frame 0.
        EXPECT_EQ(FrameDrawn(Quads()), c.builtin) << "draw_sprite, image_index " << c.imageIndex;
        CallAs(self.get(), "draw_sprite_ext", {kSprThree, -1, 100, 100, 1, 1, 0, 0xFFFFFF, 1});
        EXPECT_EQ(FrameDrawn(Quads()), c.builtin) << "draw_sprite_ext, image_index " << c.imageIndex;
        CallAs(self.get(), "draw_sprite_stretched", {kSprThree, -1, 100, 100, 20, 20});
        EXPECT_EQ(FrameDrawn(Quads()), c.builtin) << "draw_sprite_stretched, image_index " << c.imageIndex;
        Compiled_DrawSpriteExt(self.get(), kSprThree, -1, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(FrameDrawn(Quads()), c.compiled) << "compiled, image_index " << c.imageIndex;
        // draw_sprite_pos takes the frame as given: -1 is the last.
        CallAs(self.get(), "draw_sprite_pos", {kSprThree, -1, 0, 0, 10, 0, 10, 10, 0, 10, 1});
        // The expected frame stays 2 in every case, since this form wraps the -1 itself and never
        // looks at image_index.
        EXPECT_EQ(FrameDrawn(Quads()), 2) << "draw_sprite_pos, image_index " << c.imageIndex;
    }
    // A frame past the count wraps.
    CallAs(self.get(), "draw_sprite", {kSprThree, 7, 100, 100});
    // 7 wraps to 1 with three frames. A frame that is not negative is used as given, whatever
    // image_index holds.
    EXPECT_EQ(FrameDrawn(Quads()), 1);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SpriteBuiltins, EveryDrawSpriteFormDrawsWhatItsOperationDraws)
{
    CSprite* s = Spr(kSprThree);
    // An alpha other than 1 shows which forms take the current draw alpha and which use their own
    // argument.
    CallBuiltin("draw_set_alpha", {0.5});
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::function<void()> direct;
    };
    // Reading the alpha back, and not writing 0.5 again, gives the reference draws the value the
    // drawing state really holds.
    const float a = float(GR_Draw_GetAlpha());
    // Each row pairs a builtin call with the operation it should come down to. The short forms
    // fill in scale 1, white and the current alpha. The tiled forms cover 320 x 240, the size of
    // the running room, and not the larger view rectangle.
    const std::vector<Case> kCases = {
        {"draw_sprite", {kSprThree, 1, 50, 60}, [&] { SpriteDrawSimple(s, 1, 50, 60); }},
        {"draw_sprite_pos", {kSprThree, 1, 1, 2, 30, 3, 31, 40, 2, 41, 0.25},
         [&] { s->DrawPos(1, 1, 2, 30, 3, 31, 40, 2, 41, 0xFFFFFFFF, 0.25f); }},
        {"draw_sprite_stretched", {kSprThree, 1, 5, 6, 70, 80},
         [&] { s->DrawStretched(1, 5, 6, 70, 80, 0xFFFFFF, a); }},
        {"draw_sprite_stretched_ext", {kSprThree, 1, 5, 6, 70, 80, 0x123456, 0.75},
         [&] { s->DrawStretched(1, 5, 6, 70, 80, 0x123456, 0.75f); }},
        {"draw_sprite_part", {kSprThree, 2, 4, 5, 10, 12, 50, 60},
         [&] { s->DrawPart(2, 4, 5, 10, 12, 50, 60, 1, 1, 0xFFFFFF, a); }},
        {"draw_sprite_part_ext", {kSprThree, 2, 4, 5, 10, 12, 50, 60, 2, 3, 0x00FF00, 0.8},
         [&] { s->DrawPart(2, 4, 5, 10, 12, 50, 60, 2, 3, 0x00FF00, 0.8f); }},
        {"draw_sprite_general", {kSprThree, 0, 4, 5, 10, 12, 50, 60, 2, 3, 30, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 0.6},
         [&] { s->DrawGeneral(0, 4, 5, 10, 12, 50, 60, 2, 3, 30, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 0.6f); }},
        {"draw_sprite_tiled", {kSprThree, 1, 10, 20},
         [&] { s->DrawTiled(1, 10, 20, 1, 1, 1, 1, 0, 0, 320, 240, 0xFFFFFF, a); }},
        {"draw_sprite_tiled_ext", {kSprThree, 1, 10, 20, 2, 0.5, 0xABCDEF, 0.4},
         [&] { s->DrawTiled(1, 10, 20, 2, 0.5f, 1, 1, 0, 0, 320, 240, 0xABCDEF, 0.4f); }},
    };
    for (const Case& c : kCases) {
        c.direct();
        const std::vector<QuadVertex> want = Quads();
        // Two empty lists would compare equal, so the reference must have drawn something before
        // the comparison means anything.
        ASSERT_FALSE(want.empty()) << c.name;
        RValue r = CallAs(self.get(), c.name, c.args);
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.name;
        // Quads was already emptied for the reference, so this call returns the builtin's vertices
        // alone.
        ExpectSameQuads(Quads(), want, c.name);
    }
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SpriteBuiltins, EveryDrawBackgroundFormDrawsWhatItsOperationDraws)
{
    CBackground* b = Background_Data(0);
    // As with the sprites, the changed alpha separates forms that read the drawing state from
    // those given an alpha.
    CallBuiltin("draw_set_alpha", {0.5});
    const float a = float(GR_Draw_GetAlpha());
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::function<void()> direct;
    };
    // The leading 0 in each row is the background's index, which the direct call replaces by using
    // b. Tiling again runs over the room's 320 x 240 in both directions.
    const std::vector<Case> kCases = {
        {"draw_background", {0, 10, 20}, [&] { b->Draw(10, 20); }},
        {"draw_background_ext", {0, 10, 20, 2, 3, 45, 0xFF, 0.3},
         [&] { b->DrawExt(10, 20, 2, 3, 45, 0xFF, 0.3f); }},
        {"draw_background_stretched", {0, 10, 20, 100, 50}, [&] { b->DrawStretched(10, 20, 100, 50, 0xFFFFFF, a); }},
        {"draw_background_stretched_ext", {0, 10, 20, 100, 50, 0xFF00, 0.7},
         [&] { b->DrawStretched(10, 20, 100, 50, 0xFF00, 0.7f); }},
        {"draw_background_part", {0, 1, 2, 30, 20, 10, 20},
         [&] { b->DrawPart(1, 2, 30, 20, 10, 20, 1, 1, 0xFFFFFF, a); }},
        {"draw_background_part_ext", {0, 1, 2, 30, 20, 10, 20, 2, 2, 0xFF0000, 0.9},
         [&] { b->DrawPart(1, 2, 30, 20, 10, 20, 2, 2, 0xFF0000, 0.9f); }},
        {"draw_background_general", {0, 1, 2, 30, 20, 10, 20, 2, 2, 15, 1, 2, 3, 4, 0.9},
         [&] { b->DrawGeneral(1, 2, 30, 20, 10, 20, 2, 2, 15, 1, 2, 3, 4, 0.9f); }},
        {"draw_background_tiled", {0, 5, 6},
         [&] { b->DrawTiled(5, 6, 1, 1, true, true, 0, 0, 320, 240, 0xFFFFFF, a); }},
        {"draw_background_tiled_ext", {0, 5, 6, 2, 2, 0x777777, 0.2},
         [&] { b->DrawTiled(5, 6, 2, 2, true, true, 0, 0, 320, 240, 0x777777, 0.2f); }},
    };
    for (const Case& c : kCases) {
        c.direct();
        const std::vector<QuadVertex> want = Quads();
        // Guards against a pair of draws that both produce nothing.
        ASSERT_FALSE(want.empty()) << c.name;
        RValue r = CallAs(self.get(), c.name, c.args);
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.name;
        ExpectSameQuads(Quads(), want, c.name);
    }
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SpriteBuiltins, NaNAlphaDrawsAsZero)
{
    struct Case { const char* name; std::vector<Arg> args; };
    const Case kCases[] = {
        {"draw_sprite_ext", {kSprThree, 0, 50, 50, 1, 1, 0, 0xFFFFFF, NAN}},
        {"draw_sprite_stretched_ext", {kSprThree, 0, 50, 50, 9, 9, 0xFFFFFF, NAN}},
        {"draw_sprite_pos", {kSprThree, 0, 0, 0, 10, 0, 10, 10, 0, 10, NAN}},
        {"draw_background_ext", {0, 10, 20, 1, 1, 0, 0xFFFFFF, NAN}},
    };
    for (const Case& c : kCases) {
        CallAs(self.get(), c.name, c.args);
        const std::vector<QuadVertex> v = Quads();
        // NaN alpha must still give quads, fully transparent ones. Without this check the loop
        // below would pass on an empty list.
        ASSERT_FALSE(v.empty()) << c.name;
        // The alpha is the top byte of the vertex colour.
        for (const QuadVertex& q : v) EXPECT_EQ(q.colour >> 24, 0u) << c.name;
    }
}

TEST_F(SpriteBuiltins, VectorAndSkeletonSpritesAreRefusedByName)
{
    struct Case { const char* name; std::vector<Arg> args; };
    // The leading 0 is a placeholder for the sprite index, filled in below once for each refused
    // kind.
    const Case kCases[] = {
        {"draw_sprite_pos", {0, 0, 0, 0, 10, 0, 10, 10, 0, 10, 1}},
        {"draw_sprite_part", {0, 0, 0, 0, 10, 10, 50, 50}},
        {"draw_sprite_part_ext", {0, 0, 0, 0, 10, 10, 50, 50, 1, 1, 0xFFFFFF, 1}},
        {"draw_sprite_general", {0, 0, 0, 0, 10, 10, 50, 50, 1, 1, 0, 1, 1, 1, 1, 1}},
        {"sprite_get_texture", {0, 0}},
    };
    for (const Case& c : kCases) {
        for (int sprite : {kSprVector, kSprSkeleton}) {
            // The row is const and serves both sprites, so the index is written into a copy.
            std::vector<Arg> args = c.args;
            args[0] = Arg(sprite);
            RValue r = CallAs(self.get(), c.name, args);
            // The message begins with the name of the called builtin. Only a part of the report
            // has to match, because the framed text holds more than the message.
            const std::string text = std::string(c.name) + (sprite == kSprVector
                                                                ? ": not supported for vector sprites"
                                                                : ": not supported for skeleton based sprites");
            EXPECT_TRUE(Reported(text)) << text;
            EXPECT_TRUE(Quads().empty()) << text;
            // This builtin answers a refused kind with the real number -1 as well as the report.
            // For a sprite that does not exist it gives undefined, as the test of missing
            // resources checks.
            if (std::string(c.name) == "sprite_get_texture") {
                EXPECT_EQ(r.Kind(), VALUE_REAL) << text;
                EXPECT_EQ(r.val, -1.0) << text;
            }
            RValue_Release(r);
        }
    }
    // sprite_get_uvs names both with the vector text and gives no result.
    for (int sprite : {kSprVector, kSprSkeleton}) {
        RValue r = CallAs(self.get(), "sprite_get_uvs", {sprite, 0});
        EXPECT_TRUE(Reported("sprite_get_uvs: not supported for vector sprites")) << sprite;
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << sprite;
    }
    // The forms without a kind test draw nothing for these kinds, and report nothing.
    CallAs(self.get(), "draw_sprite_ext", {kSprVector, 0, 100, 100, 1, 1, 0, 0xFFFFFF, 1});
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SpriteBuiltins, MissingSpritesAndBackgroundsAreReported)
{
    struct Case { const char* name; std::vector<Arg> args; const char* text; };
    const char* kSprite = "Trying to draw non-existing sprite.";
    const char* kBack = "Trying to draw non-existing background.";
    const char* kTexture = "Trying to get texture from non-existing sprite.";
    // The indexes lie outside what the package holds: 99 is past its eight sprites, 5 past its
    // single background and 3 past its single font. The -1 rows cover the negative side.
    const Case kCases[] = {
        {"draw_sprite", {99, 0, 10, 10}, kSprite},
        {"draw_sprite", {-1, 0, 10, 10}, kSprite},
        {"draw_sprite_ext", {99, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1}, kSprite},
        {"draw_sprite_pos", {99, 0, 0, 0, 10, 0, 10, 10, 0, 10, 1}, kSprite},
        {"draw_sprite_stretched", {99, 0, 10, 10, 5, 5}, kSprite},
        {"draw_sprite_stretched_ext", {99, 0, 10, 10, 5, 5, 0, 1}, kSprite},
        {"draw_sprite_part", {99, 0, 0, 0, 5, 5, 10, 10}, kSprite},
        {"draw_sprite_part_ext", {99, 0, 0, 0, 5, 5, 10, 10, 1, 1, 0, 1}, kSprite},
        {"draw_sprite_general", {99, 0, 0, 0, 5, 5, 10, 10, 1, 1, 0, 1, 1, 1, 1, 1}, kSprite},
        {"draw_sprite_tiled", {99, 0, 10, 10}, kSprite},
        {"draw_sprite_tiled_ext", {99, 0, 10, 10, 1, 1, 0, 1}, kSprite},
        {"draw_background", {5, 10, 10}, kBack},
        {"draw_background_ext", {5, 10, 10, 1, 1, 0, 0, 1}, kBack},
        {"draw_background_stretched", {5, 10, 10, 5, 5}, kBack},
        {"draw_background_stretched_ext", {5, 10, 10, 5, 5, 0, 1}, kBack},
        {"draw_background_part", {5, 0, 0, 5, 5, 10, 10}, kBack},
        {"draw_background_part_ext", {5, 0, 0, 5, 5, 10, 10, 1, 1, 0, 1}, kBack},
        {"draw_background_general", {5, 0, 0, 5, 5, 10, 10, 1, 1, 0, 1, 1, 1, 1, 1}, kBack},
        {"draw_background_tiled", {-1, 10, 10}, kBack},
        {"draw_background_tiled_ext", {5, 10, 10, 1, 1, 0, 1}, kBack},
        {"sprite_get_texture", {99, 0}, kTexture},
        {"sprite_get_uvs", {99, 0}, kTexture},
        {"background_get_texture", {5}, "Trying to get texture from non-existing background."},
        {"background_get_uvs", {5}, "Trying to get texture from non-existing background."},
        {"font_get_texture", {3}, "trying to get texture from non-existing font"},
        {"font_get_uvs", {3}, "trying to get texture from non-existing font"},
    };
    for (const Case& c : kCases) {
        RValue r = CallAs(self.get(), c.name, c.args);
        // Reported clears the error flag, so a report from one row cannot satisfy the next.
        EXPECT_TRUE(Reported(c.text)) << c.name;
        // The texture and uv getters also leave the result undefined here, and not -1 or an array.
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.name;
        EXPECT_TRUE(Quads().empty()) << c.name;
    }
    // Both forms of draw_self take the sprite from the instance and report a missing one like the
    // other draws. The flag is cleared between them, so each must raise its own report.
    self->sprite_index = 99;
    CallAs(self.get(), "draw_self");
    EXPECT_TRUE(Reported(kSprite));
    Graphics_DrawSelf(self.get());
    EXPECT_TRUE(Reported(kSprite));
    // The compiled draw_sprite_ext draws nothing, silently.
    Compiled_DrawSpriteExt(self.get(), 99, 0, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
    // Here the frame is negative too, so neither the missing sprite nor the lookup of image_index
    // may cause a report or a quad.
    Compiled_DrawSpriteExt(self.get(), -1, -1, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(LastReport(), "");
    EXPECT_TRUE(Quads().empty());
}

}  // namespace
