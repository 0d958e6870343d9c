// The particle builtins: registration in order with their argument counts,
// arguments read as numbers and rounded to even at halves, and results.
#include "ParticleFixture.h"

namespace {

// Rows are compared by position, starting wherever part_type_create sits in g_BuiltinFunctions.
// The particle entries must therefore stay contiguous and in this order, while other builtins may
// stand before them.
TEST_F(ParticleTest, BuiltinsAreRegisteredInOrderWithTheirCounts)
{
    struct Row { const char* name; int args; };
    const Row kRows[] = {
        {"part_type_create", 0},           {"part_type_destroy", 1},           {"part_type_exists", 1},
        {"part_type_clear", 1},            {"part_type_shape", 2},             {"part_type_sprite", 5},
        {"part_type_size", 5},             {"part_type_scale", 3},             {"part_type_life", 3},
        {"part_type_step", 3},             {"part_type_death", 3},             {"part_type_speed", 5},
        {"part_type_direction", 5},        {"part_type_orientation", 6},       {"part_type_gravity", 3},
        {"part_type_color_mix", 3},        {"part_type_colour_mix", 3},        {"part_type_color_rgb", 7},
        {"part_type_colour_rgb", 7},       {"part_type_color_hsv", 7},         {"part_type_colour_hsv", 7},
        {"part_type_color1", 2},           {"part_type_colour1", 2},           {"part_type_color2", 3},
        {"part_type_colour2", 3},          {"part_type_color3", 4},            {"part_type_colour3", 4},
        {"part_type_color", 4},            {"part_type_colour", 4},            {"part_type_alpha1", 2},
        {"part_type_alpha2", 3},           {"part_type_alpha3", 4},            {"part_type_alpha", 4},
        {"part_type_blend", 2},            {"part_system_create", 0},          {"part_system_destroy", 1},
        {"part_system_exists", 1},         {"part_system_clear", 1},           {"part_system_draw_order", 2},
        {"part_system_depth", 2},          {"part_system_position", 3},        {"part_system_automatic_update", 2},
        {"part_system_automatic_draw", 2}, {"part_system_update", 1},          {"part_system_drawit", 1},
        {"part_particles_create", 5},      {"part_particles_create_color", 6}, {"part_particles_create_colour", 6},
        {"part_particles_clear", 1},       {"part_particles_count", 1},        {"part_emitter_create", 1},
        {"part_emitter_destroy", 2},       {"part_emitter_destroy_all", 1},    {"part_emitter_exists", 2},
        {"part_emitter_clear", 2},         {"part_emitter_region", 8},         {"part_emitter_burst", 4},
        {"part_emitter_stream", 4},        {"effect_create_below", 5},         {"effect_create_above", 5},
        {"effect_clear", 0},
    };
    // Fatal on purpose: the loop below indexes one entry per row, so the two counts must agree
    // first. A builtin added to the registration needs its row here, at the same position.
    ASSERT_EQ(ParticleBuiltins_Count(), int(std::size(kRows)));
    int first = -1;
    // If the name is not found, first could still be -1 and the loop would index before the table,
    // so the test stops here.
    ASSERT_TRUE(Code_Function_Find("part_type_create", &first));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[first + int(i)];
        EXPECT_STREQ(e.name, kRows[i].name) << i;
        EXPECT_EQ(e.argumentCount, kRows[i].args) << kRows[i].name;
    }
}

TEST_F(ParticleTest, BuiltinsRoundIdsAndCountsToEven)
{
    // The three types get ids 0, 1 and 2, so in the cases below an id exists exactly when it
    // rounds into 0..2.
    EXPECT_EQ(Call("part_type_create", {}), 0.0);
    EXPECT_EQ(Call("part_type_create", {}), 1.0);
    EXPECT_EQ(Call("part_type_create", {}), 2.0);
    EXPECT_EQ(Call("part_system_create", {}), 0.0);
    struct Case { double id; double exists; };
    // 2.5 tells the rounding modes apart: to even it gives 2, which exists, while rounding halves
    // up would give 3, which does not. 2.6 gives 3, -0.4 gives 0 and -0.6 gives -1. 1e12 and NAN
    // fit no int and must answer 0 instead of hitting some valid id.
    const Case kCases[] = {{0.5, 1}, {1.5, 1}, {2.5, 1}, {2.6, 0}, {-0.4, 1}, {-0.6, 0}, {1e12, 0}, {NAN, 0}};
    for (const Case& c : kCases) EXPECT_EQ(Call("part_type_exists", {c.id}), c.exists) << c.id;
    // 2.5 rounds to 2: that type is made; 4.5 particles are 4.
    Call("part_particles_create", {0.4, 1, 2, 2.5, 4.5});
    EXPECT_EQ(Call("part_particles_count", {0}), 4.0);
    EXPECT_EQ(ParticleSystem_Get(0)->particles[0].type, 2);
    // The count 1.5 becomes 2, taking the total from 4 to 6. The colour 255.5 lies between 255 and
    // 256 and goes to the even 256, so it carries into the second byte.
    Call("part_particles_create_colour", {0, 1, 2, 1, 255.5, 1.5});
    EXPECT_EQ(Call("part_particles_count", {0}), 6.0);
    EXPECT_EQ(ParticleSystem_Get(0)->particles.back().colour, 256u);
    Call("part_particles_clear", {0});
    EXPECT_EQ(Call("part_particles_count", {0}), 0.0);
    // No system 9 was made; asking for its count answers 0.
    EXPECT_EQ(Call("part_particles_count", {9}), 0.0);
}

TEST_F(ParticleTest, BuiltinsSetTheFields)
{
    const int t = int(Call("part_type_create", {}));
    // 3.5 becomes shape 4, where truncation would give 3.
    Call("part_type_shape", {double(t), 3.5});
    Call("part_type_size", {double(t), 0.25, 0.5, 0.125, 0.0625});
    Call("part_type_scale", {double(t), 2, 3});
    // The two halves go opposite ways, 10.5 down to 10 and 11.5 up to 12. Truncation would give 10
    // and 11, rounding up 11 and 12, so only rounding to even passes both checks.
    Call("part_type_life", {double(t), 10.5, 11.5});
    // The last argument is a flag and is not rounded like an id: 0.5 counts as true, although to
    // even it would round to 0. The 0.49 given to part_type_blend below is false.
    Call("part_type_orientation", {double(t), 1, 2, 3, 4, 0.5});
    Call("part_type_gravity", {double(t), 0.5, 90});
    Call("part_type_alpha", {double(t), 0.1, 0.2, 0.3});
    Call("part_type_blend", {double(t), 0.49});
    Call("part_type_colour", {double(t), 1, 2, 3});
    // A reference to the live type, not a copy, so the last check sees what the later
    // part_type_speed call writes.
    const CParticleType& p = *ParticleType_Get(t);
    EXPECT_EQ(p.shape, 4);
    EXPECT_EQ(p.sizeMin, 0.25f);
    EXPECT_EQ(p.sizeWiggle, 0.0625f);
    EXPECT_EQ(p.yscale, 3.0f);
    EXPECT_EQ(p.lifeMin, 10);
    EXPECT_EQ(p.lifeMax, 12);
    EXPECT_TRUE(p.angleRelative);
    EXPECT_EQ(p.angleWiggle, 4.0f);
    EXPECT_EQ(p.gravityDirection, 90.0f);
    // 0.2 has no exact binary form; the check holds because the double 0.2 narrowed to float
    // equals 0.2f.
    EXPECT_EQ(p.alpha2, 0.2f);
    EXPECT_FALSE(p.additive);
    EXPECT_EQ(p.colourMode, kColourThree);
    EXPECT_EQ(p.colour[2], 3u);
    // Missing arguments arrive as undefined and read as 0.
    Call("part_type_speed", {double(t)});
    EXPECT_EQ(p.speedMax, 0.0f);
}

TEST_F(ParticleTest, EmitterAndSystemBuiltins)
{
    const double s = Call("part_system_create", {});
    const double t = Call("part_type_create", {});
    EXPECT_EQ(Call("part_emitter_create", {s}), 0.0);
    // System 7 does not exist. The answer -1 cannot be confused with an emitter id, as those start
    // at 0.
    EXPECT_EQ(Call("part_emitter_create", {7}), -1.0);
    EXPECT_EQ(Call("part_emitter_exists", {s, 0}), 1.0);
    EXPECT_EQ(Call("part_emitter_exists", {s, 1}), 0.0);
    Call("part_emitter_region", {s, 0, 0, 100, 0, 50, 3, 0});
    Call("part_emitter_burst", {s, 0, t, 5});
    EXPECT_EQ(Call("part_particles_count", {s}), 5.0);
    // A burst makes its particles at once, but a stream only stores its number; the update then
    // emits 2, giving 5 + 2 = 7.
    Call("part_emitter_stream", {s, 0, t, 2});
    Call("part_system_update", {s});
    EXPECT_EQ(Call("part_particles_count", {s}), 7.0);
    Call("part_system_depth", {s, 12.5});
    Call("part_system_position", {s, 3, 4});
    Call("part_system_draw_order", {s, 0});
    Call("part_system_automatic_update", {s, 0});
    Call("part_system_automatic_draw", {s, 0});
    // Valid only while the system lives, so no check may read sys after part_system_destroy below.
    const CParticleSystem& sys = *ParticleSystem_Get(int(s));
    EXPECT_EQ(sys.depth, 12.5f);
    EXPECT_EQ(sys.y, 4.0f);
    EXPECT_FALSE(sys.oldToNew);
    EXPECT_FALSE(sys.automaticUpdate);
    EXPECT_FALSE(sys.automaticDraw);
    // Clearing resets the stream number from 2 to 0 while the emitter keeps its slot.
    Call("part_emitter_clear", {s, 0});
    EXPECT_EQ(sys.emitters[0].number, 0);
    Call("part_emitter_destroy", {s, 0});
    EXPECT_EQ(Call("part_emitter_exists", {s, 0}), 0.0);
    Call("part_emitter_destroy_all", {s});
    EXPECT_TRUE(sys.emitters.empty());
    // Clearing a system also restores its settings: automatic drawing, switched off above, is on
    // again, and the id stays valid.
    Call("part_system_clear", {s});
    EXPECT_TRUE(sys.automaticDraw);
    EXPECT_EQ(Call("part_system_exists", {s}), 1.0);
    Call("part_system_destroy", {s});
    EXPECT_EQ(Call("part_system_exists", {s}), 0.0);
    Call("part_type_destroy", {t});
    EXPECT_EQ(Call("part_type_exists", {t}), 0.0);
}

TEST_F(ParticleTest, EffectBuiltins)
{
    CRoom room;
    // The global points at a local, so it must be reset before the test returns. The checks
    // between are EXPECT, which carry on after a failure; an ASSERT could return early and leave
    // the pointer dangling.
    g_RunRoom = &room;
    Call("effect_create_below", {3, 320, 376, 2, 255});
    // The kind is rounded too, 6.4 to 6. The two calls fill separate systems, so each count below
    // belongs to one effect alone.
    Call("effect_create_above", {6.4, 10, 10, 0, 255});
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemBelow), 250);
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemAbove), 1);
    EXPECT_EQ(ParticleSystem_Get(g_EffectSystemBelow)->particles[0].colour, 255u);
    Call("effect_clear", {});
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemBelow), 0);
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemAbove), 0);
    g_RunRoom = nullptr;
}

}  // namespace
