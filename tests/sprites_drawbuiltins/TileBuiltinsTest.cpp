// The tile builtins on the running room made from the writer-made room of
// the fixture (tiles 10000001 at depth 100, 10000002 at 200, 10000003 at
// 100, each 16 x 16 from (16, 0) of background 0, at x 0, 32 and 64).
#include "sprites_drawbuiltins/DrawBuiltinsFixture.h"

using namespace drawbuiltins;

namespace {

using TileBuiltins = DrawBuiltinsFixture;

// Drives the tile builtins by name against the fixture's running room and reads every change back
// through the getters or the id lists. The three ids are doubles because the builtins take and
// return numbers as reals. Most tests edit the room step by step, so later expectations rest on
// earlier calls and their order matters. The tests also pin down which failures leave a report and
// which only return a default.
constexpr double A = kFirstTileId, B = kFirstTileId + 1, C = kFirstTileId + 2;

TEST_F(TileBuiltins, TheRoomsTilesAndTheirFields)
{
    EXPECT_EQ(CallReal("tile_get_count"), 3);
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids")), (std::vector<double>{A, B, C}));
    struct Case { int index; double id; };
    // Valid indexes run from 0 to count - 1, so with three tiles both 3 and -1 give -1, without a
    // report.
    for (const Case& c : {Case{0, A}, Case{1, B}, Case{2, C}, Case{3, -1}, Case{-1, -1}})
        EXPECT_EQ(CallReal("tile_get_id", {c.index}), c.id) << c.index;
    struct Field { const char* getter; double a, b; };
    const Field kFields[] = {
        {"tile_get_x", 0, 32},       {"tile_get_y", 0, 0},           {"tile_get_left", 16, 16},
        {"tile_get_top", 0, 0},      {"tile_get_width", 16, 16},     {"tile_get_height", 16, 16},
        {"tile_get_depth", 100, 200}, {"tile_get_visible", 1, 1},    {"tile_get_xscale", 1, 1},
        {"tile_get_yscale", 1, 1},   {"tile_get_background", 0, 0},
    };
    for (const Field& f : kFields) {
        EXPECT_EQ(CallReal(f.getter, {A}), f.a) << f.getter;
        EXPECT_EQ(CallReal(f.getter, {B}), f.b) << f.getter;
    }
    EXPECT_EQ(CallReal("tile_exists", {A}), 1);
    EXPECT_EQ(CallReal("tile_exists", {12345}), 0);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TileBuiltins, AddedTilesTakeNewIdsAndTheDefaults)
{
    // Arguments run background, left, top, width, height, x, y, depth. The fractions show that
    // position and depth are not cut to whole numbers.
    const double id = CallReal("tile_add", {0, 1, 2, 30, 40, 50.5, 60.25, -7.5});
    EXPECT_GT(id, C) << "above every id before it";
    const double next = CallReal("tile_add", {0, 0, 0, 8, 8, 0, 0, 0});
    EXPECT_EQ(next, id + 1);
    EXPECT_EQ(CallReal("tile_get_count"), 5);
    // Index 3 was one past the end before the add, so new tiles go last, whatever their depth.
    EXPECT_EQ(CallReal("tile_get_id", {3}), id) << "appended";
    struct Field { const char* getter; double value; };
    // Scale, blend, alpha and visibility are not arguments of tile_add, so these rows check its
    // defaults; 16777215 is 0xFFFFFF, white.
    const Field kFields[] = {
        {"tile_get_background", 0}, {"tile_get_left", 1},    {"tile_get_top", 2},
        {"tile_get_width", 30},     {"tile_get_height", 40}, {"tile_get_x", 50.5},
        {"tile_get_y", 60.25},      {"tile_get_depth", -7.5}, {"tile_get_xscale", 1},
        {"tile_get_yscale", 1},     {"tile_get_blend", 16777215}, {"tile_get_alpha", 1},
        {"tile_get_visible", 1},
    };
    for (const Field& f : kFields) EXPECT_EQ(CallReal(f.getter, {id}), f.value) << f.getter;
    EXPECT_EQ(LastReport(), "");

    // A background that does not exist.
    EXPECT_EQ(CallReal("tile_add", {3, 0, 0, 8, 8, 0, 0, 0}), -1);
    EXPECT_TRUE(Reported("Background does not exist."));
    EXPECT_EQ(CallReal("tile_add", {-1, 0, 0, 8, 8, 0, 0, 0}), -1);
    EXPECT_TRUE(Reported("Background does not exist."));
    // Three tiles from the room plus the two good adds; a refused add leaves no half-made tile
    // behind.
    EXPECT_EQ(CallReal("tile_get_count"), 5);
}

TEST_F(TileBuiltins, SettersChangeOneTile)
{
    // Every value set here differs from what B had, so a setter that did nothing would fail the
    // table below.
    CallBuiltin("tile_set_position", {B, 7.5, -3});
    CallBuiltin("tile_set_region", {B, 1, 2, 3, 4});
    CallBuiltin("tile_set_background", {B, 42});   // not tested for existence
    CallBuiltin("tile_set_scale", {B, 2, -0.5});
    CallBuiltin("tile_set_blend", {B, 0x123456});
    CallBuiltin("tile_set_alpha", {B, 1.75});      // kept unclamped
    CallBuiltin("tile_set_visible", {B, 0});
    struct Field { const char* getter; double value; };
    const Field kFields[] = {
        {"tile_get_x", 7.5},      {"tile_get_y", -3},         {"tile_get_left", 1},   {"tile_get_top", 2},
        {"tile_get_width", 3},    {"tile_get_height", 4},     {"tile_get_background", 42},
        {"tile_get_xscale", 2},   {"tile_get_yscale", -0.5},  {"tile_get_blend", 0x123456},
        {"tile_get_alpha", 1.75}, {"tile_get_visible", 0},
    };
    for (const Field& f : kFields) EXPECT_EQ(CallReal(f.getter, {B}), f.value) << f.getter;
    EXPECT_EQ(CallReal("tile_get_x", {A}), 0) << "the others stay";
    EXPECT_EQ(CallReal("tile_get_visible", {A}), 1);

    // A new depth keeps the array's order.
    CallBuiltin("tile_set_depth", {A, 300});
    EXPECT_EQ(CallReal("tile_get_depth", {A}), 300);
    // A now has depth 300, above B's 200, yet stays at index 0: depth does not sort the array.
    EXPECT_EQ(CallReal("tile_get_id", {0}), A);
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids")), (std::vector<double>{A, B, C}));
    EXPECT_EQ(LastReport(), "");

    CallBuiltin("tile_delete", {B});
    // Deleting from the middle closes the gap and keeps the order of the rest.
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids")), (std::vector<double>{A, C}));
    EXPECT_EQ(CallReal("tile_exists", {B}), 0);
}

TEST_F(TileBuiltins, MissingTilesAreReportedAndChangeNothing)
{
    const char* kGetters[] = {"tile_get_x", "tile_get_y", "tile_get_left", "tile_get_top", "tile_get_width",
                              "tile_get_height", "tile_get_depth", "tile_get_visible", "tile_get_xscale",
                              "tile_get_yscale", "tile_get_blend", "tile_get_alpha", "tile_get_background"};
    for (const char* g : kGetters) {
        RValue r = CallBuiltin(g, {12345});
        EXPECT_TRUE(Reported("Tile does not exist.")) << g;
        EXPECT_EQ(r.Kind(), VALUE_REAL) << g;
        // The result is a real 0, not undefined. Since 0 is also a valid x or depth, only the
        // report tells a missing tile from a real answer.
        EXPECT_EQ(r.val, 0) << g;
    }
    struct Setter { const char* name; std::vector<Arg> args; };
    const Setter kSetters[] = {
        {"tile_set_position", {12345, 1, 1}}, {"tile_set_region", {12345, 1, 1, 1, 1}},
        {"tile_set_background", {12345, 0}},  {"tile_set_depth", {12345, 5}},
        {"tile_set_scale", {12345, 2, 2}},    {"tile_set_blend", {12345, 0}},
        {"tile_set_alpha", {12345, 0.5}},     {"tile_set_visible", {12345, 0}},
        {"tile_delete", {12345}},
    };
    for (const Setter& s : kSetters) {
        CallBuiltin(s.name, s.args);
        EXPECT_TRUE(Reported("Tile does not exist.")) << s.name;
    }
    // The count shows tile_delete removed nothing. The setters above passed scale 2, alpha 0.5 and
    // visible 0, so the 1s below show that none of them reached another tile.
    EXPECT_EQ(CallReal("tile_get_count"), 3);
    for (double id : {A, B, C}) {
        EXPECT_EQ(CallReal("tile_get_alpha", {id}), 1) << id;
        EXPECT_EQ(CallReal("tile_get_xscale", {id}), 1) << id;
        EXPECT_EQ(CallReal("tile_get_visible", {id}), 1) << id;
    }
}

TEST_F(TileBuiltins, LayerOperations)
{
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids_at_depth", {100})), (std::vector<double>{A, C}));
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids_at_depth", {200})), (std::vector<double>{B}));
    // No tile at the depth: an empty array, not an id that names no tile.
    RValue none = CallBuiltin("tile_get_ids_at_depth", {1000});
    // The kind is asserted before Reals reads the value as an array.
    ASSERT_EQ(none.Kind(), VALUE_ARRAY);
    EXPECT_TRUE(Reals(none).empty());

    // Works by exact depth: A and C at 100 change together, while B at 200 keeps its state.
    CallBuiltin("tile_layer_hide", {100});
    EXPECT_EQ(CallReal("tile_get_visible", {A}), 0);
    EXPECT_EQ(CallReal("tile_get_visible", {B}), 1);
    EXPECT_EQ(CallReal("tile_get_visible", {C}), 0);
    CallBuiltin("tile_layer_show", {100});
    EXPECT_EQ(CallReal("tile_get_visible", {A}), 1);
    EXPECT_EQ(CallReal("tile_get_visible", {C}), 1);

    // The shift is relative and moves the whole layer: C goes from (64, 0) to (68, 8) and A from
    // (0, 0) to (4, 8).
    CallBuiltin("tile_layer_shift", {100, 4, 8});
    EXPECT_EQ(CallReal("tile_get_x", {C}), 68);
    EXPECT_EQ(CallReal("tile_get_y", {C}), 8);
    EXPECT_EQ(CallReal("tile_get_x", {B}), 32);

    // (70, 10) lies in C (now at 68, 8, 16 x 16); (40, 5) in B alone.
    EXPECT_EQ(CallReal("tile_layer_find", {100, 70, 10}), C);
    // B covers (40, 5), but it lies at depth 200, so a search at 100 does not see it.
    EXPECT_EQ(CallReal("tile_layer_find", {100, 40, 5}), -1);
    EXPECT_EQ(CallReal("tile_layer_find", {200, 40, 5}), B);

    // Moves the layer from depth 100 to 150, so the deletes below must name 150.
    CallBuiltin("tile_layer_depth", {100, 150});
    EXPECT_EQ(CallReal("tile_get_depth", {A}), 150);
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids")), (std::vector<double>{A, B, C})) << "the order stays";

    // Only C is under (70, 10); A, at the same depth, spans x 4 to 19 and survives.
    CallBuiltin("tile_layer_delete_at", {150, 70, 10});
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids")), (std::vector<double>{A, B}));
    // Takes the rest of the layer, which is A alone; B at depth 200 is left.
    CallBuiltin("tile_layer_delete", {150});
    EXPECT_EQ(Reals(CallBuiltin("tile_get_ids")), (std::vector<double>{B}));
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TileBuiltins, IdListsWithoutTilesOrWithArguments)
{
    // Called with an argument while the room has tiles.
    RValue r = CallBuiltin("tile_get_ids", {1});
    EXPECT_TRUE(Reported("Incorrect argument count"));
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    // A room without tiles gives no result from either list.
    CallBuiltin("tile_layer_delete", {100});
    CallBuiltin("tile_layer_delete", {200});
    // The fixture's tiles lie only at depths 100 and 200, so the two deletes empty the room; the
    // checks below mean nothing unless it is empty.
    ASSERT_EQ(CallReal("tile_get_count"), 0);
    EXPECT_EQ(CallBuiltin("tile_get_ids").Kind(), VALUE_UNDEFINED);
    // The same wrong call that was reported above is quiet now: an empty room ends the call before
    // the arguments are counted.
    EXPECT_EQ(CallBuiltin("tile_get_ids", {1}).Kind(), VALUE_UNDEFINED);
    // Undefined here, where a room that has tiles, but none at the depth, gives an empty array.
    EXPECT_EQ(CallBuiltin("tile_get_ids_at_depth", {100}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(TileBuiltins, NoRunningRoomDoesNothing)
{
    // The fixture's room object stays alive; only the global that the builtins look at is cleared,
    // so the room can be put back below.
    g_RunRoom = nullptr;
    EXPECT_EQ(CallReal("tile_add", {0, 0, 0, 8, 8, 0, 0, 0}), -1);
    EXPECT_EQ(CallReal("tile_get_count"), 0);
    EXPECT_EQ(CallReal("tile_get_id", {0}), -1);
    EXPECT_EQ(CallReal("tile_exists", {A}), 0);
    // With a room, an unknown tile would be reported; without one the getter returns the same 0
    // but no report is left.
    EXPECT_EQ(CallReal("tile_get_x", {A}), 0);
    EXPECT_EQ(CallReal("tile_layer_find", {100, 0, 0}), -1);
    EXPECT_EQ(CallBuiltin("tile_get_ids").Kind(), VALUE_UNDEFINED);
    for (const char* name : {"tile_layer_hide", "tile_layer_show", "tile_layer_delete"}) CallBuiltin(name, {100});
    // A does exist in the hidden room, so the alpha check at the end would catch a write that
    // still reached it.
    CallBuiltin("tile_set_alpha", {A, 0.5});
    CallBuiltin("tile_delete", {A});
    EXPECT_EQ(LastReport(), "");
    // Puts the room back to show that the hide, delete and alpha calls above changed nothing in
    // it.
    g_RunRoom = room.get();
    EXPECT_EQ(CallReal("tile_get_count"), 3);
    EXPECT_EQ(CallReal("tile_get_alpha", {A}), 1);
}

}  // namespace
