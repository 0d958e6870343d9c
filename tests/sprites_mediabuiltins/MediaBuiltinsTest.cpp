// The sprite, background and font builtins called by name on a writer-made
// package: what each gives for a resource that is not there, the refusals of
// vector and skeleton sprites, flag conversions, captures from the screen and
// from surfaces, prefetching, font replacement into an emptied slot, and the
// instance boxes marked dirty by the sprite setters.
#include "MediaFixture.h"

#include <cmath>
#include <memory>

#include "core/Error.h"
#include "graphics/Font_Main.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "sprites/InstanceShape.h"

namespace {

using namespace mediatest;
using drawbuiltins::kSprCard;
using drawbuiltins::kSprSkeleton;
using drawbuiltins::kSprTapMe;
using drawbuiltins::kSprThree;
using drawbuiltins::kSprUV;
using drawbuiltins::kSprVector;

constexpr int kDeleted = drawbuiltins::kSprGoldMedal;   // deleted before the cases run
// Compared with == in Expect, which is exact because both sides are this same constant; a row that
// needs this number as a real result could not be written.
constexpr double kUndefined = -12345.678;               // marks "the result stays undefined"

// Adds one checker to the fixture, so that a table row can state its expected result as plain
// data. The text is looked at first, then the undefined mark, then the real, which is why rows
// with a text leave their real at 0.
struct MediaBuiltins : MediaFixture {
    // Checks a call's result: a real, a text (when text is set) or undefined.
    void Expect(const char* name, std::vector<Arg> args, double real, const char* text, const std::string& where)
    {
        // The arguments are taken by value and moved on, so a table row passed in stays intact and
        // can be used again for the next index.
        Result r(CallBuiltin(name, std::move(args)));
        // Tests the pointer, not the length: an empty text is still an expected text, as for
        // font_get_fontname, while nullptr means that no text is expected.
        if (text) {
            EXPECT_EQ(r.kind, Result::kText) << where;
            EXPECT_EQ(r.text, text) << where;
        } else if (real == kUndefined) {
            EXPECT_EQ(r.kind, Result::kUndefined) << where;
        } else {
            EXPECT_EQ(r.kind, Result::kReal) << where;
            // Exact comparison is fine here, since the expected reals in the tables are small
            // whole numbers that a double holds without rounding.
            EXPECT_EQ(r.real, real) << where;
        }
    }
};

// Runs every row of one table against three kinds of missing index and checks both the result and
// the error report. The fixed results differ between builtins (-1, 0, "<undefined>" or an empty
// text), so each row spells out its own.
TEST_F(MediaBuiltins, MissingResourcesGiveTheirFixedResults)
{
    // Fatal if it fails: with the slot still filled, the rows run on kDeleted would fail one after
    // another and hide the cause.
    ASSERT_EQ(CallReal("sprite_delete", {kDeleted}), 1);
    ASSERT_EQ(CallReal("font_delete", {0}), 1);
    // Reading the console also empties it, so the exact comparison at the end of the test does not
    // pick up earlier lines.
    Console();
    struct Case {
        const char* name;
        double real;               // kUndefined: no result
        const char* text;          // a text result instead
        const char* error;         // the report it makes, "" for none
    };
    // A missing sprite gives -1 from sprite_delete without a report, whereas a missing background
    // or font gives 0 and does report. Keep such differences between the families when changing a
    // row.
    const Case cases[] = {
        {"sprite_exists", 0, nullptr, ""},
        {"sprite_name", 0, "<undefined>", ""},
        {"sprite_get_name", 0, "<undefined>", ""},
        {"sprite_get_number", -1, nullptr, ""},
        {"sprite_get_width", -1, nullptr, ""},
        {"sprite_get_height", -1, nullptr, ""},
        {"sprite_get_transparent", -1, nullptr, ""},
        {"sprite_get_smooth", -1, nullptr, ""},
        {"sprite_get_preload", -1, nullptr, ""},
        {"sprite_get_precise", -1, nullptr, ""},
        {"sprite_get_xoffset", -1, nullptr, ""},
        {"sprite_get_yoffset", -1, nullptr, ""},
        {"sprite_get_bbox_mode", -1, nullptr, ""},
        {"sprite_get_bbox_left", -1, nullptr, ""},
        {"sprite_get_bbox_right", -1, nullptr, ""},
        {"sprite_get_bbox_top", -1, nullptr, ""},
        {"sprite_get_bbox_bottom", -1, nullptr, ""},
        {"sprite_delete", -1, nullptr, ""},
        {"sprite_duplicate", -1, nullptr, ""},
        {"sprite_prefetch", 0, nullptr, ""},
        {"background_exists", 0, nullptr, ""},
        {"background_name", 0, "<undefined>", ""},
        {"background_get_name", 0, "<undefined>", ""},
        {"background_get_width", -1, nullptr, ""},
        {"background_get_height", -1, nullptr, ""},
        {"background_get_transparent", -1, nullptr, ""},
        {"background_get_smooth", -1, nullptr, ""},
        {"background_get_preload", -1, nullptr, ""},
        {"background_delete", 0, nullptr, "Trying to delete non-existing background."},
        {"background_duplicate", -1, nullptr, "Trying to duplicate non-existing background."},
        {"background_prefetch", 0, nullptr, ""},
        {"font_exists", 0, nullptr, ""},
        {"font_name", 0, "<undefined>", ""},
        {"font_get_name", 0, "<undefined>", ""},
        {"font_get_fontname", 0, "", ""},
        {"font_get_size", 0, nullptr, ""},
        {"font_get_bold", 0, nullptr, ""},
        {"font_get_italic", 0, nullptr, ""},
        {"font_get_first", -1, nullptr, ""},
        {"font_get_last", -1, nullptr, ""},
        {"font_delete", 0, nullptr, "Trying to delete non-existing font."},
    };
    // Past the table, negative, and a slot emptied at run time.
    for (const double index : {8.0, -1.0, double(kDeleted)}) {
        // The whole table runs for each index, so a row must hold for an index past the end, a
        // negative one and an emptied slot alike.
        for (const Case& c : cases) {
            // rfind with position 0 is a "starts with" test. kDeleted was emptied in the sprite
            // table; the same number says nothing about the font table, so the font rows sit this
            // index out.
            if (std::string(c.name).rfind("font_", 0) == 0 && index == double(kDeleted)) continue;
            // Backgrounds have their own table too, so the sprite deletion does not make this
            // index a missing background.
            if (std::string(c.name).rfind("background_", 0) == 0 && index == double(kDeleted)) continue;
            // to_string writes a double with six decimals, so a failure reads like
            // sprite_exists(8.000000).
            const std::string where = std::string(c.name) + "(" + std::to_string(index) + ")";
            Expect(c.name, {index}, c.real, c.text, where);
            // Read once into a local, so that the search and the failure message work on the same
            // text.
            const std::string report = LastReport();
            // A row with an error needs that text somewhere in the report, which may hold more
            // around it; a row without one needs the report to be entirely empty.
            if (*c.error) EXPECT_NE(report.find(c.error), std::string::npos) << where << ": " << report;
            else EXPECT_EQ(report, "") << where;
        }
    }
    // The emptied font slot (font 0) answers as missing too.
    Expect("font_get_fontname", {0}, 0, "", "emptied font");
    // Font 0 was deleted at the top, so this index lies inside the table but its slot is empty, a
    // case the loop skips for fonts.
    Expect("font_get_first", {0}, -1, nullptr, "emptied font");
    // Prefetching a missing one names it on the console.
    Console();
    // The two calls run in this order because the console text is compared as a whole, including
    // the line order and the ids printed as integers.
    CallReal("sprite_prefetch", {99});
    CallReal("background_prefetch", {-3});
    EXPECT_EQ(Console(), "sprite_prefetch: Sprite id 99 not found\nbackground_prefetch: Background id -3 not found\n");
}

// Calls the operations that take several arguments with a missing sprite, background, font or
// file, or in a form they do not carry out. Besides the result and the report, the sizes of the
// three resource tables must stay the same after each call.
TEST_F(MediaBuiltins, MissingResourcesInOperationsChangeNothing)
{
    struct Case {
        const char* name;
        std::vector<Arg> args;
        // kUndefined here means that the call must leave its result undefined.
        double real;
        // Part of the expected report, or "" when the call must stay silent.
        const char* error;
    };
    // The missing resource is sometimes the target and sometimes the source: sprite_assign gets 99
    // as its source and sprite_merge gets it as its destination. Both positions need their own
    // check in the builtins.
    const Case cases[] = {
        {"sprite_collision_mask", {99, 1, 0, 0, 0, 0, 0, 0, 0}, kUndefined, ""},
        {"sprite_set_offset", {99, 1, 1}, kUndefined, ""},
        {"sprite_set_precise", {99, 1}, kUndefined, ""},
        {"sprite_set_alpha_from_sprite", {kSprThree, 99}, kUndefined, ""},
        {"sprite_add_from_screen", {99, 0, 0, 4, 4, 0, 0}, kUndefined, ""},
        {"sprite_replace", {99, "frames4.png", 1, 0, 0, 0, 0}, -1, ""},
        {"sprite_replace", {kSprThree, "frames4.png", 1, 0, 0}, -1, ""},   // neither count
        {"sprite_assign", {kSprThree, 99}, kUndefined, "Cannot assign to or from non-existing sprite"},
        {"sprite_merge", {99, kSprThree}, kUndefined, "Cannot merge to or from non-existing sprite"},
        {"sprite_save", {99, 0, "x.png"}, kUndefined, ""},
        {"sprite_save_strip", {99, "x.png"}, kUndefined, ""},
        {"sprite_add", {"nothing.png", 1, 0, 0, 0, 0}, -1, ""},
        {"sprite_add_sprite", {"a.spr"}, -1, ""},
        {"sprite_replace_sprite", {kSprThree, "a.spr"}, -1, ""},
        {"sprite_set_cache_size", {kSprThree, 10}, 0, ""},
        {"sprite_set_cache_size_ext", {kSprThree, 0, 10}, 0, ""},
        {"font_set_cache_size", {0, 10}, 0, ""},
        {"sprite_get_tpe", {kSprThree, 0}, 0, ""},
        {"background_replace", {5, "frames4.png", 0, 0}, 0, "Trying to replace non-existing background."},
        {"background_assign", {0, 5}, kUndefined, "Error assigning a background."},
        {"background_save", {5, "x.png"}, kUndefined, "Trying to save non-existing background bitmap."},
        {"background_add", {"nothing.png", 0, 0}, -1, ""},
        {"background_add_background", {"a.bkg"}, -1, ""},
        {"background_replace_background", {0, "a.bkg"}, -1, ""},
        {"background_set_alpha_from_background", {0, 5}, kUndefined, ""},
        {"font_replace", {7, "Sans", 12, 0, 0, 32, 127}, 0, "Trying to replace non-existing font."},
        {"font_add_sprite", {99, 32, 1, 0}, -1, "Trying to create font from non-existing sprite."},
        {"font_add_sprite_ext", {99, "abc", 1, 0}, -1, "Trying to create font from non-existing sprite."},
        {"font_replace_sprite", {0, 99, 32, 1, 0}, 0, "Trying to replace font from non-existing sprite."},
        {"font_replace_sprite_ext", {0, 99, "abc", 1, 0}, 0, "Trying to replace font from non-existing sprite."},
    };
    for (const Case& c : cases) {
        // Taken again for each row, so a call that adds a resource fails under its own name and
        // does not upset the rows after it.
        const int sprites = g_Sprites.count, backgrounds = g_Backgrounds.count, fonts = g_FontCount;
        // No row of this table expects a text, so nullptr is passed and the real or undefined
        // branch decides.
        Expect(c.name, c.args, c.real, nullptr, c.name);
        const std::string report = LastReport();
        if (*c.error) EXPECT_NE(report.find(c.error), std::string::npos) << c.name << ": " << report;
        else EXPECT_EQ(report, "") << c.name;
        EXPECT_EQ(g_Sprites.count, sprites) << c.name;
        EXPECT_EQ(g_Backgrounds.count, backgrounds) << c.name;
        EXPECT_EQ(g_FontCount, fonts) << c.name;
    }
    // The whole table together writes this line exactly four times and nothing else, so a new
    // console message from any other row would fail here.
    EXPECT_EQ(Console(), "unsupported function\nunsupported function\nunsupported function\nunsupported function\n");
    // The save rows for sprite, strip and background share this file name, so one check shows that
    // none of them wrote a file for its missing source.
    EXPECT_FALSE(std::filesystem::exists(Saved("x.png")));
}

// Each row must leave the result undefined, report its own message and add no sprite. After the
// table come the exceptions: prefetch answers on the console instead of by a report, and
// sprite_set_precise accepts some non-bitmap sprites.
TEST_F(MediaBuiltins, VectorAndSkeletonSpritesAreRefused)
{
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    };
    // The assign and merge rows fix the order of the checks: vector destination, vector source,
    // skeleton destination, skeleton source. For example, assigning a vector source to a skeleton
    // destination fits two messages, and the vector source must win. Swapping checks in the
    // builtin changes which message appears.
    const Case cases[] = {
        {"sprite_collision_mask", {kSprVector, 1, 0, 0, 0, 0, 0, 0, 0},
         "sprite_collision_mask: not supported for vector sprites"},
        {"sprite_collision_mask", {kSprSkeleton, 1, 0, 0, 0, 0, 0, 0, 0},
         "sprite_collision_mask: not supported for vector sprites"},
        {"sprite_set_precise", {kSprSkeleton, 1},
         "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated"},
        {"sprite_set_alpha_from_sprite", {kSprVector, kSprThree},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_alpha_from_sprite", {kSprThree, kSprSkeleton},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is "
         "a vector sprite"},
        {"sprite_add_from_screen", {kSprVector, 0, 0, 4, 4, 0, 0},
         "sprite_add_from_screen: not supported with vector sprites"},
        {"sprite_add_from_surface", {kSprSkeleton, 0, 0, 0, 4, 4, 0, 0},
         "sprite_add_from_surface: not supported with vector sprites"},
        {"sprite_duplicate", {kSprVector}, "sprite_duplicate: not supported for vector sprites"},
        {"sprite_duplicate", {kSprSkeleton}, "sprite_duplicate: not supported for skeleton based sprites"},
        {"sprite_save", {kSprVector, 0, "v.png"}, "sprite_save: not supported for vector sprites"},
        {"sprite_save_strip", {kSprSkeleton, "v.png"}, "sprite_save_strip: not supported for vector sprites"},
        // The checks of assign and merge in their order.
        {"sprite_assign", {kSprVector, kSprSkeleton},
         "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", {kSprSkeleton, kSprVector},
         "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign", {kSprSkeleton, kSprThree},
         "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_assign", {kSprThree, kSprSkeleton},
         "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge", {kSprVector, kSprThree},
         "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_merge", {kSprSkeleton, kSprVector},
         "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_merge", {kSprSkeleton, kSprThree},
         "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_merge", {kSprThree, kSprSkeleton},
         "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    for (const Case& c : cases) {
        // Matters above all for sprite_duplicate, which must refuse before it takes a new slot.
        const int count = g_Sprites.count;
        // The call is made directly instead of through Expect, because every row has the same
        // undefined result and is better named by its message than by its builtin.
        Result r(CallBuiltin(c.name, c.args));
        EXPECT_EQ(r.kind, Result::kUndefined) << c.error;
        const std::string report = LastReport();
        // The message is searched for inside the report, so text around it does not matter; on
        // failure the full report is printed.
        EXPECT_NE(report.find(c.error), std::string::npos) << c.error << "\ngot: " << report;
        EXPECT_EQ(g_Sprites.count, count) << c.error;
    }
    // Both save rows use this name, so a refusal that came after the file was created would show
    // here.
    EXPECT_FALSE(std::filesystem::exists(Saved("v.png")));

    // Prefetch: a console line, and -1 kept.
    EXPECT_EQ(CallReal("sprite_prefetch", {kSprVector}), -1);
    // The comparison covers the whole console text, so it also shows that the refusals above went
    // to the report and left no console line. The id in the message is the value of kSprVector.
    EXPECT_EQ(Console(), "sprite_prefetch: not supported for vector sprites (sprite id 5)\n");
    // A non-bitmap sprite with masks may be made precise; so may any sprite be made imprecise.
    Sprite_Data(kSprVector)->masksBuilt = true;
    // The mark was set by hand just above: the refusal in the table depends on masks not being
    // generated, not on the sprite kind alone, so the same kind of request now goes through.
    CallBuiltin("sprite_set_precise", {kSprVector, 1});
    EXPECT_EQ(LastReport(), "");
    EXPECT_TRUE(Sprite_Data(kSprVector)->precise);
    // Put back at once, since no masks were really built and later code should not rely on the
    // mark.
    Sprite_Data(kSprVector)->masksBuilt = false;
    // The same sprite was refused in the table with flag 1; with 0 there is no need for masks, so
    // it passes without a report.
    CallBuiltin("sprite_set_precise", {kSprSkeleton, 0});
    EXPECT_EQ(LastReport(), "");
}

// Covers two things that are easy to mix up: how a fractional flag is converted, which differs
// between sprite_add and background_add, and how the number of arguments selects the layout in
// which the flags are read.
TEST_F(MediaBuiltins, FlagsConvertAsIntegersOrAsBools)
{
    // sprite_add reads its flags as integers: 0.7 is false, 1 true.
    const double a = CallReal("sprite_add", {"frames4.png", 4, 0.7, 0.7, 3, 2});
    // Index 8 is the first past the package's own sprites, so a new sprite lands there or later.
    // Fatal on failure, because the pointer fetched next is used unchecked.
    ASSERT_GE(a, 8);
    const CSprite* s = Sprite_Data(int(a));
    EXPECT_FALSE(s->transparent);
    EXPECT_FALSE(s->smooth);
    // This six-argument form has no precise flag among its arguments, and the sprite comes out
    // imprecise.
    EXPECT_FALSE(s->precise);
    EXPECT_EQ(CallReal("sprite_get_number", {a}), 4);
    // The picture is 24 pixels wide, as the background made from it below shows; cut into 4 frames
    // it gives 24 / 4 = 6.
    EXPECT_EQ(CallReal("sprite_get_width", {a}), 6);
    EXPECT_EQ(CallReal("sprite_get_xoffset", {a}), 3);
    // The name is made from the index of the new slot, for example "__newsprite8" for slot 8.
    EXPECT_EQ(Result(CallBuiltin("sprite_get_name", {a})).text, "__newsprite" + std::to_string(int(a)));
    const double b = CallReal("sprite_add", {"frames4.png", 4, 1, 0, 0, 0});
    EXPECT_TRUE(Sprite_Data(int(b))->transparent);
    // background_add reads them as bools: 0.7 is true, 0.3 false.
    const double bg = CallReal("background_add", {"frames4.png", 0.7, 0.3});
    // Background 0 belongs to the package, so a successful add gives 1 or more and a failed one
    // gives -1.
    ASSERT_GE(bg, 1);
    EXPECT_EQ(CallReal("background_get_transparent", {bg}), 1);
    EXPECT_EQ(CallReal("background_get_smooth", {bg}), 0);
    EXPECT_EQ(CallReal("background_get_preload", {bg}), 1);
    // A background takes the whole picture, so the width is the full 24 and not that of one frame.
    EXPECT_EQ(CallReal("background_get_width", {bg}), 24);
    // sprite_set_precise: 1 sets, 0 clears, sprite 0 included.
    for (const double flag : {1.0, 0.0, 1.0}) {
        // The sequence 1, 0, 1 makes the second and third calls flip the value, so a setter that
        // does nothing fails whatever sprite 0 started with.
        CallBuiltin("sprite_set_precise", {0, flag});
        EXPECT_EQ(CallReal("sprite_get_precise", {0}), flag);
    }
    // sprite_replace: the new form keeps precise and preload on.
    EXPECT_EQ(CallReal("sprite_replace", {b, "frames4.png", 2, 0, 1, 1, 1}), 1);
    EXPECT_EQ(CallReal("sprite_get_number", {b}), 2);
    // Sprite b came from the six-argument add, which leaves precise off as seen on a, so a 1 here
    // was set by the replace.
    EXPECT_EQ(CallReal("sprite_get_precise", {b}), 1);
    EXPECT_EQ(CallReal("sprite_get_preload", {b}), 1);
    EXPECT_EQ(CallReal("sprite_get_smooth", {b}), 1);
    // ... the older form passes every flag on.
    EXPECT_EQ(CallReal("sprite_replace", {b, "frames4.png", 1, 0, 0, 0, 0, 5, 6}), 1);
    // Nine arguments select the layout with all four flags; they are 0 here, so precise goes back
    // from 1 to 0. The last two values, 5 and 6, are the offsets.
    EXPECT_EQ(CallReal("sprite_get_precise", {b}), 0);
    EXPECT_EQ(CallReal("sprite_get_yoffset", {b}), 6);
    // The older sprite_add layout (8 arguments).
    const double c = CallReal("sprite_add", {"frames4.png", 2, 1, 1, 0, 1, 0, 0});
    // Eight arguments carry a precise flag, which the six-argument call above could not set.
    EXPECT_EQ(CallReal("sprite_get_precise", {c}), 1);
    EXPECT_EQ(CallReal("sprite_get_transparent", {c}), 1);
    EXPECT_EQ(CallReal("sprite_get_number", {c}), 2);
}

// Follows backgrounds from creation to deletion. New ones are appended, so each index can be
// worked out from the table's count, and the optional last argument decides whether preload is
// read or stays on.
TEST_F(MediaBuiltins, BackgroundsMadeAtRunTime)
{
    const int before = g_Backgrounds.count;
    const double g = CallReal("background_create_gradient", {16, 8, 0x0000FF, 0xFF0000, 1});
    // The new index equals the old count, which means the background went to the end of the table.
    EXPECT_EQ(g, before);
    EXPECT_EQ(g_Backgrounds.count, before + 1) << "exactly one new background";
    EXPECT_EQ(CallReal("background_exists", {g + 1}), 0);
    const CBitmap32* bitmap = Background_Data(int(g))->GetBitmap();
    // Fatal on null, because the pixel reads below would dereference it. The bitmap is not deleted
    // here, unlike the frame bitmaps of sprites.
    ASSERT_NE(bitmap, nullptr);
    // The expected pixel comes from the gradient function called with the same arguments, so the
    // test checks that the builtin passes them on unchanged and needs no colour arithmetic of its
    // own.
    EXPECT_EQ(bitmap->Pixel(0, 0), CBitmap32::ConstructGradient(16, 8, 0x0000FF, 0xFF0000, 1).Pixel(0, 0));
    EXPECT_NE(bitmap->Pixel(0, 0), bitmap->Pixel(0, 7)) << "vertical: rows differ";
    // With five arguments there is no preload argument and it is on; the six-argument form in the
    // older test below passes 0 and gets 0.
    EXPECT_EQ(CallReal("background_get_preload", {g}), 1);

    const double c1 = CallReal("background_create_color", {10, 4, 0x00FF00});
    const double c2 = CallReal("background_create_colour", {10, 4, 0x00FF00, 0});   // older: preload read
    EXPECT_EQ(CallReal("background_get_preload", {c1}), 1);
    // The fourth argument, 0, was read as preload; the three-argument call just before had none
    // and came out with 1.
    EXPECT_EQ(CallReal("background_get_preload", {c2}), 0);
    EXPECT_EQ(CallReal("background_get_width", {c1}), 10);

    // Duplicate, assign, replace, delete.
    const double d = CallReal("background_duplicate", {0});
    // The count is read after the duplicate was added, so the newest background must be in the
    // last slot.
    EXPECT_EQ(d, g_Backgrounds.count - 1);
    EXPECT_EQ(Result(CallBuiltin("background_get_name", {d})).text, "__newbackground" + std::to_string(int(d)));
    // Destination first, then source. c1 was 10 by 4 and the gradient is 16 by 8, so the height of
    // 8 checked below can only have come from the gradient.
    CallBuiltin("background_assign", {c1, g});
    EXPECT_EQ(LastReport(), "");
    EXPECT_EQ(CallReal("background_get_height", {c1}), 8);
    EXPECT_EQ(CallReal("background_replace", {c2, "frames4.png", 1, 0}), 1);
    // c2 was made 10 wide, so 24 shows that the picture from the file took its place.
    EXPECT_EQ(CallReal("background_get_width", {c2}), 24);
    // A file that cannot be loaded gives 0 here although the background exists. The slot stays
    // occupied: the delete that follows still succeeds.
    EXPECT_EQ(CallReal("background_replace", {c2, "nothing.png", 1, 0}), 0);
    EXPECT_EQ(CallReal("background_delete", {c2}), 1);
    EXPECT_EQ(CallReal("background_exists", {c2}), 0);
    EXPECT_EQ(LastReport(), "");
}

// Captures go through three stages: from the screen with clipping, from a surface that exists, and
// from one that does not. The default for preload differs between sprites and backgrounds and
// between the two sources, so it is checked for each pair.
TEST_F(MediaBuiltins, CapturesFromTheScreenAndFromSurfaces)
{
    CallBuiltin("draw_clear", {0x0000FF});   // red
    // The arguments are x, y, width and height, then two flags that are 0, then the offsets 1 and
    // 1. Precise and preload are not among them and come out on.
    const double s = CallReal("sprite_create_from_screen", {2, 2, 8, 6, 0, 0, 1, 1});
    ASSERT_GE(s, 8);
    EXPECT_EQ(CallReal("sprite_get_width", {s}), 8);
    EXPECT_EQ(CallReal("sprite_get_height", {s}), 6);
    EXPECT_EQ(CallReal("sprite_get_preload", {s}), 1);
    EXPECT_EQ(CallReal("sprite_get_precise", {s}), 1);
    EXPECT_EQ(CallReal("sprite_get_xoffset", {s}), 1);
    // The frame bitmap belongs to the caller, hence the delete below; the null check comes before
    // the pixel is read.
    CBitmap32* frame = Sprite_Data(int(s))->GetFrameBitmap(0);
    ASSERT_NE(frame, nullptr);
    // The draw colour keeps red in its low byte, the bitmap in its third, so 0x0000FF drawn reads
    // back as 0xFF0000. The mask drops the alpha byte.
    EXPECT_EQ(frame->Pixel(3, 3) & 0xFFFFFF, 0xFF0000u);
    delete frame;
    // Cut to the view: from (0, 0), and no wider than what is left of it.
    const double cut = CallReal("sprite_create_from_screen", {-5, -5, 20, 20, 0, 0, 0, 0});
    // A negative start is moved to 0 and the width is kept: the result is 20, not 20 - 5 = 15.
    EXPECT_EQ(CallReal("sprite_get_width", {cut}), 20);
    const double edge = CallReal("sprite_create_from_screen", {60, 62, 10, 10, 0, 0, 0, 0});
    // The view is 64 pixels on a side, so starting at 60 leaves 64 - 60 = 4 columns, and starting
    // at 62 leaves 2 rows.
    EXPECT_EQ(CallReal("sprite_get_width", {edge}), 4);
    EXPECT_EQ(CallReal("sprite_get_height", {edge}), 2);
    // One frame more from the screen; the older count stops after h.
    CallBuiltin("sprite_add_from_screen", {s, 0, 0, 8, 6, 0, 0});
    EXPECT_EQ(CallReal("sprite_get_number", {s}), 2);
    // Builds the five arguments s, 0, 0, 4, 4 by hand, that is the sprite followed by x, y, width
    // and height, without the two flags.
    std::vector<RValue> five(5);
    for (int i = 0; i < 5; ++i) five[i] = RValue_MakeReal(i == 0 ? s : (i < 3 ? 0 : 4));
    std::vector<RValue*> ptrs;
    // The pointers refer into the vector above, so it must have its full size before this loop and
    // must not grow until the call is done.
    for (RValue& v : five) ptrs.push_back(&v);
    int id = -1;
    // Builtin_Call takes an id, not a name, so the name is looked up first; without a valid id the
    // call below makes no sense.
    ASSERT_TRUE(Code_Function_Find("sprite_add_from_screen", &id));
    RValue r = RValue_MakeUndefined();
    Builtin_Call(nullptr, nullptr, &r, 5, id, ptrs.data());   // reads no sixth argument
    // The short form must add a frame just as the longer one did, taking the count from 2 to 3.
    EXPECT_EQ(CallReal("sprite_get_number", {s}), 3);

    // The six-argument screen form leaves preload off for a background, while the same form from a
    // surface turns it on further down.
    const double back = CallReal("background_create_from_screen", {0, 0, 5, 5, 0, 0});
    EXPECT_EQ(CallReal("background_get_width", {back}), 5);
    EXPECT_EQ(CallReal("background_get_preload", {back}), 0);
    EXPECT_EQ(Background_Data(int(back))->GetBitmap()->Pixel(2, 2) & 0xFFFFFF, 0xFF0000u);

    // A surface: preload off for the sprite, on for the background.
    const double surface = CallReal("surface_create", {16, 16});
    // Fatal on failure: with an invalid surface the captures below would take the path for a
    // missing surface and give misleading failures.
    ASSERT_GE(surface, 0);
    const double fs = CallReal("sprite_create_from_surface", {surface, 0, 0, 4, 4, 0, 0, 0, 0});
    EXPECT_EQ(CallReal("sprite_get_width", {fs}), 4);
    EXPECT_EQ(CallReal("sprite_get_preload", {fs}), 0);
    // The sprite to extend comes first and the surface second, whereas the create form starts with
    // the surface.
    CallBuiltin("sprite_add_from_surface", {fs, surface, 0, 0, 4, 4, 0, 0});
    EXPECT_EQ(CallReal("sprite_get_number", {fs}), 2);
    const double fb = CallReal("background_create_from_surface", {surface, 0, 0, 4, 4, 0, 0});
    EXPECT_EQ(CallReal("background_get_preload", {fb}), 1);
    EXPECT_EQ(CallReal("background_get_width", {fb}), 4);
    // Empties the console, since the missing-surface part below compares its whole text.
    Console();

    // A surface that does not exist: a new, empty sprite or background all the same.
    const int count = g_Sprites.count;
    const double empty = CallReal("sprite_create_from_surface", {77, 0, 0, 4, 4, 0, 0, 0, 0});
    // The slot is taken before the image is read, so even a failed read gives the next index and
    // not -1.
    EXPECT_EQ(empty, count);
    EXPECT_EQ(CallReal("sprite_exists", {empty}), 1);
    // The sprite exists but has no frames, so code that uses such a result cannot count on a frame
    // 0.
    EXPECT_EQ(CallReal("sprite_get_number", {empty}), 0);
    const double emptyBack = CallReal("background_create_from_surface", {77, 0, 0, 4, 4, 0, 0});
    EXPECT_EQ(CallReal("background_exists", {emptyBack}), 1);
    EXPECT_EQ(Console(),
              "sprite_create_from_surface: the image could not be read, the new resource stays empty\n"
              "background_create_from_surface: the image could not be read, the new resource stays empty\n");
    // A count the screen form does not know: the empty background only.
    const double odd = CallReal("background_create_from_screen", {0, 0, 5, 5});
    EXPECT_EQ(CallReal("background_exists", {odd}), 1);
    // The four-argument call still yields a valid index; a width of 0 is the sign that nothing was
    // captured.
    EXPECT_EQ(CallReal("background_get_width", {odd}), 0);
}

// Passes arrays with wrong types, missing ids and a vector sprite among good entries, and compares
// the console text whole, so the order of the lines shows the order of the walk.
TEST_F(MediaBuiltins, PrefetchMultiWalksTheArrayInOrder)
{
    struct Case {
        const char* builtin;
        std::vector<Arg> items;   // a real names a resource, a text is the wrong type
        double result;
        const char* console;
    };
    // In the first row the text at entry 1 is reported and the walk goes on to the vector sprite,
    // which makes the result -1. Wrong types and missing ids alone leave it at 0, as the other two
    // rows show.
    const Case cases[] = {
        {"sprite_prefetch_multi", {kSprThree, "x", kSprVector, kSprUV}, -1,
         "sprite_prefetch_multi: array entry 1 has wrong type\n"
         "sprite_prefetch_multi: not supported for vector sprites (sprite id 5)\n"},
        {"sprite_prefetch_multi", {kSprThree, 42, kSprUV}, 0, "sprite_prefetch_multi: Sprite id 42 not found\n"},
        {"background_prefetch_multi", {0, "x", 9}, 0,
         "background_prefetch_multi: array entry 1 has wrong type\n"
         "background_prefetch_multi: Background id 9 not found\n"},
    };
    for (const Case& c : cases) {
        RValue array = RValue_MakeUndefined();
        // Turns the undefined value into an array with one row of the given length and returns its
        // entries, which are then filled in place.
        RValue* items = RValue_NewArrayRow(array, int32_t(c.items.size()));
        for (size_t i = 0; i < c.items.size(); ++i) {
            // An item with a text set becomes the wrong-typed entry; the others become reals that
            // name resources.
            if (c.items[i].text) RValue_SetString(items[i], c.items[i].text);
            else items[i] = RValue_MakeReal(c.items[i].real);
        }
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(c.builtin, &id));
        RValue* args[] = {&array};
        RValue r = RValue_MakeUndefined();
        // The builtin gets a single argument, the array itself, so it is called directly with a
        // list of one pointer.
        Builtin_Call(nullptr, nullptr, &r, 1, id, args);
        EXPECT_EQ(r.val, c.result) << c.console;
        EXPECT_EQ(Console(), c.console);
        // The array and the strings in it are owned by this test and given back after each row.
        RValue_Release(array);
    }
    // Not an array; an array of two rows.
    EXPECT_EQ(CallReal("sprite_prefetch_multi", {3}), -1);
    EXPECT_EQ(CallReal("background_prefetch_multi", {"a"}), -1);
    EXPECT_EQ(Console(), "sprite_prefetch_multi: parameter should be array of sprite indices\n"
                         "background_prefetch_multi: parameter should be array of sprite indices\n");
    // Good ids give 0 and, as the empty console below confirms, no message.
    EXPECT_EQ(CallReal("sprite_prefetch", {kSprThree}), 0);
    EXPECT_EQ(CallReal("background_prefetch", {0}), 0);
    EXPECT_EQ(Console(), "");
}

// Starts from the package's one font, adds two made from sprites, then empties the slot of the
// first and replaces into it.
TEST_F(MediaBuiltins, FontsAndSpriteFonts)
{
    EXPECT_EQ(Result(CallBuiltin("font_get_fontname", {0})).text, "Sans");
    EXPECT_EQ(CallReal("font_get_size", {0}), 12);
    EXPECT_EQ(CallReal("font_get_first", {0}), 32);
    EXPECT_EQ(CallReal("font_get_last", {0}), 127);
    EXPECT_EQ(Result(CallBuiltin("font_get_name", {0})).text, "fntPage");
    const double f = CallReal("font_add_sprite", {kSprThree, 65, 1, 2});
    // Font 0 is the package's own, so the first added font gets index 1 and the next one 2.
    EXPECT_EQ(f, 1);
    EXPECT_EQ(CallReal("font_exists", {f}), 1);
    const double e = CallReal("font_add_sprite_ext", {kSprThree, "xyz", 0, 0});
    EXPECT_EQ(e, 2);
    // Replacing into an emptied slot reports and still fills it.
    ASSERT_EQ(CallReal("font_delete", {f}), 1);
    // Confirms that the slot is empty, without which the replace below would be an ordinary one.
    EXPECT_EQ(CallReal("font_exists", {f}), 0);
    // The result is 1 even though the call reports an error: the report does not stop the slot
    // from being filled.
    EXPECT_EQ(CallReal("font_replace_sprite", {f, kSprThree, 32, 1, 0}), 1);
    EXPECT_NE(LastReport().find("Trying to replace non-existing font."), std::string::npos);
    EXPECT_EQ(CallReal("font_exists", {f}), 1);
    EXPECT_EQ(CallReal("font_replace_sprite_ext", {e, kSprUV, "q", 1, 0}), 1);
    // An occupied slot is replaced without a report, in contrast to the emptied one above.
    EXPECT_EQ(LastReport(), "");
    // Outside the table: nothing to fill.
    EXPECT_EQ(CallReal("font_replace_sprite", {40, kSprThree, 32, 1, 0}), 0);
    EXPECT_EQ(CallReal("font_delete", {e}), 1);
}

// The instances of the running room whose sprite changed get their boxes recomputed.
TEST_F(MediaBuiltins, SpriteSettersMarkTheRoomsInstancesDirty)
{
    // The instances are owned by these pointers, while the room gets plain ones, so its lists must
    // be cleared before the test ends.
    auto a = std::make_unique<CInstance>(10.0f, 10.0f, 100001, -1, false);
    auto b = std::make_unique<CInstance>(10.0f, 10.0f, 100002, -1, false);
    auto c = std::make_unique<CInstance>(10.0f, 10.0f, 100003, -1, false);
    a->sprite_index = kSprTapMe;
    b->sprite_index = kSprCard;
    c->sprite_index = kSprTapMe;
    // Chains b behind a in the active list, while c goes alone into the deactivated list. The walk
    // must therefore cover both lists and pass over b, which has another sprite.
    a->next = b.get();
    room->activeHead = a.get();
    room->deactivatedHead = c.get();
    struct Case {
        const char* name;
        std::vector<Arg> args;
    };
    const Case cases[] = {
        {"sprite_set_offset", {kSprTapMe, 4, 4}},
        {"sprite_set_bbox_mode", {kSprTapMe, 2}},
        {"sprite_set_bbox", {kSprTapMe, 1, 1, 20, 20}},
        {"sprite_set_precise", {kSprTapMe, 1}},
    };
    for (const Case& k : cases) {
        // Sets each box to its own values. The numbers stay as they are; the point is to clear the
        // dirty mark, so that a mark found afterwards comes from the setter under test.
        for (CInstance* i : {a.get(), b.get(), c.get()}) i->SetBox(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
        CallBuiltin(k.name, k.args);
        EXPECT_TRUE(a->bboxDirty) << k.name;
        EXPECT_TRUE(c->bboxDirty) << k.name << " (deactivated)";
        // The counterexample: marking every instance regardless of its sprite would satisfy the
        // two checks above but fail here.
        EXPECT_FALSE(b->bboxDirty) << k.name << " (another sprite)";
    }
    EXPECT_EQ(CallReal("sprite_get_xoffset", {kSprTapMe}), 4);
    EXPECT_EQ(CallReal("sprite_get_bbox_mode", {kSprTapMe}), 2);
    // The setters ran on one sprite in sequence, so these getters also show that a later setter
    // did not undo an earlier one.
    EXPECT_EQ(CallReal("sprite_get_bbox_right", {kSprTapMe}), 20);
    // The next read of the box recomputes it from the changed sprite.
    a->MarkBoxStale();
    Compute_BoundingBox(a.get());
    // The instance is at x = 10, the sprite's offset is 4 and its box runs from 1 to 20, so the
    // left edge is 10 - 4 + 1 = 7 and the right edge 10 - 4 + 20 = 26.
    EXPECT_EQ(a->bbox_left, 10 - 4 + 1);
    EXPECT_EQ(a->bbox_right, 10 - 4 + 20);
    // The room outlives the instances, so its lists are emptied here, before the owners above
    // destroy them.
    room->activeHead = nullptr;
    room->deactivatedHead = nullptr;
    a->next = nullptr;
    // No running room: nothing to walk.
    g_RunRoom = nullptr;
    // Called directly, with no result to check: the test passes if the call returns without
    // touching a room.
    Sprite_MarkInstancesDirty(kSprTapMe);
}

} // namespace

namespace {

using namespace mediatest;

// The builtins as a package below generation 800 registers them: the _alpha
// forms and the older layouts, every flag passed on.
struct OlderMediaBuiltins : MediaFixture {
    // The base fixture comes first, then the function table is freed and filled again. The level
    // must be set before InitTQLFunctions, because the registration depends on it.
    void SetUp() override
    {
        MediaFixture::SetUp();
        Code_Function_Free();
        g_FormatLevel = 700;
        InitTQLFunctions();
    }
    // Registers the functions at level 800 again before the base is torn down, so that later tests
    // do not find the older set.
    void TearDown() override
    {
        Code_Function_Free();
        g_FormatLevel = 800;
        InitTQLFunctions();
        MediaFixture::TearDown();
    }
};

// The number of arguments has another meaning at this level: flags that the newer forms leave out
// are read here, and the _alpha builtins exist beside the plain ones.
TEST_F(OlderMediaBuiltins, AlphaFormsAndOlderLayouts)
{
    const double s = CallReal("sprite_add_alpha", {"frames4.png", 4, 1, 0.7, 2, 3});
    ASSERT_GE(s, 8);
    const CSprite* sprite = Sprite_Data(int(s));
    EXPECT_TRUE(sprite->transparent);
    EXPECT_FALSE(sprite->smooth);
    EXPECT_EQ(sprite->frameCount, 4);
    EXPECT_EQ(sprite->originY, 3);
    EXPECT_EQ(CallReal("sprite_add_alpha", {"http://example.invalid/a.png", 1, 0, 0, 0, 0}), -1) << "files only";
    // The result is -1 although the replace takes effect: the frame count checked next has gone
    // from 4 to 2. A caller cannot tell success from this value.
    EXPECT_EQ(CallReal("sprite_replace_alpha", {s, "frames4.png", 2, 0, 1, 0, 0}), -1);
    // Looked up again by index, so the check does not rest on the pointer taken before the
    // replace.
    EXPECT_EQ(Sprite_Data(int(s))->frameCount, 2);

    const double b = CallReal("background_add_alpha", {"frames4.png", 1});
    ASSERT_GE(b, 1);
    EXPECT_EQ(CallReal("background_get_transparent", {b}), 1);
    EXPECT_EQ(CallReal("background_replace_alpha", {b, "frames4.png", 0}), 1);
    // The last argument of the replace, 0, is read as preload.
    EXPECT_EQ(CallReal("background_get_preload", {b}), 0);
    // Index 40 is past the table, which gives 0 together with a report, whereas a successful
    // replace gives 1.
    EXPECT_EQ(CallReal("background_replace_alpha", {40, "frames4.png", 0}), 0);
    EXPECT_NE(LastReport().find("Trying to replace non-existing background."), std::string::npos);

    // Older capture layouts: precise, transparent, smooth and preload passed on.
    CallBuiltin("draw_clear", {0x00FF00});
    // Ten arguments: the rectangle, four flags that are 0, then the offsets 1 and 2. Precise and
    // preload therefore end up off, where the eight-argument form in the test above turns them on.
    const double c = CallReal("sprite_create_from_screen", {0, 0, 4, 4, 0, 0, 0, 0, 1, 2});
    EXPECT_EQ(CallReal("sprite_get_precise", {c}), 0);
    EXPECT_EQ(CallReal("sprite_get_preload", {c}), 0);
    EXPECT_EQ(CallReal("sprite_get_yoffset", {c}), 2);
    // The older form stops after the height and still adds its frame.
    CallBuiltin("sprite_add_from_screen", {c, 0, 0, 4, 4});
    EXPECT_EQ(CallReal("sprite_get_number", {c}), 2);
    // The seventh argument is preload; the six-argument call in the earlier test has none and
    // leaves it off.
    const double back = CallReal("background_create_from_screen", {0, 0, 4, 4, 0, 0, 1});
    EXPECT_EQ(CallReal("background_get_preload", {back}), 1);
    const double grad = CallReal("background_create_gradient", {4, 4, 0, 0xFFFFFF, 0, 0});
    // The sixth argument, 0, is read as preload.
    EXPECT_EQ(CallReal("background_get_preload", {grad}), 0);
    int id = -1;
    // At this level the name is not registered, so the lookup itself fails; at level 800 the tests
    // above call it.
    EXPECT_FALSE(Code_Function_Find("sprite_save_strip", &id));
}

} // namespace
