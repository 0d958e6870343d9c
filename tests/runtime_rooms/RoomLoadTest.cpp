// The ROOM chunk, the room table and the room order.
#include "RoomsFixture.h"

#include <cstring>

using namespace roomtest;

namespace {

// Builds small game packages from room descriptions, loads them and checks the resulting room
// table, room order and log messages. Most tests describe rooms with RoomInfo and call Load; tests
// of damaged or shared data write the package chunk by chunk, edit the bytes in m_bytes and then
// call LoadBytes. The loaded rooms, the order and the id counters are globals, so a test that
// loads more than once calls Reset between loads. Later tests change the table at run time through
// Room_Add, Room_Duplicate, Room_Assign and Room_Free. This helper sets the name and leaves the
// other fields at the defaults of RoomInfo.
pkgw::RoomInfo Room(const std::string& name)
{
    pkgw::RoomInfo r;
    r.name = name;
    return r;
}

} // namespace

// Uses background slot 3 and view 1 rather than the first ones, so that a reader which mixes up
// slot positions fails here.
TEST_F(RoomsTest, LoadsRecordFields)
{
    pkgw::RoomInfo r = Room("rmMenu");
    r.caption = "Fennick";
    r.width = 800;
    r.height = 600;
    r.speed = 60;
    r.persistent = 1;
    r.colour = 0x112233;
    r.showColour = 0;
    r.flags = 1 | 2; // views on, clear with the window colour; bit 2 clear: display is cleared
    r.backgrounds[3].visible = 1;
    r.backgrounds[3].index = 4;
    r.backgrounds[3].x = 10;
    r.backgrounds[3].hspeed = -2;
    r.views[1].enabled = 1;
    r.views[1].width = 320;
    r.views[1].portWidth = 400;
    r.views[1].object = 7;
    r.physics = 1;
    r.gravityX = 9.8f;
    r.gravityY = -3.7f;
    r.pixelsToMetres = 0.05f;
    // Positional initialisation, so the values must follow the member order of the tile struct.
    // The eighth value, 1000, is the depth and the ninth, 10000001, is the id, as the checks at
    // the end of the test show.
    r.tiles.push_back({5, 6, 1, 0, 16, 32, 32, 1000, 10000001, 2.0f, 1.0f, 0x80FF0000u});
    ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();

    CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    EXPECT_STREQ(room->name, "rmMenu");
    EXPECT_STREQ(room->caption, "Fennick");
    EXPECT_EQ(room->width, 800);
    EXPECT_EQ(room->height, 600);
    EXPECT_EQ(room->speed, 60);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x112233u);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_TRUE(room->clearViewWindow);
    EXPECT_TRUE(room->clearDisplay);
    EXPECT_TRUE(room->backgrounds[3].visible);
    EXPECT_EQ(room->backgrounds[3].index, 4);
    EXPECT_FLOAT_EQ(room->backgrounds[3].x, 10.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[3].hspeed, -2.0f);
    // The test sets neither blend nor scale: a background that is not stretched loads as white at
    // scale 1.
    EXPECT_EQ(room->backgrounds[3].blend, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(room->backgrounds[3].xscale, 1.0f);
    EXPECT_FALSE(room->backgrounds[0].visible);
    EXPECT_TRUE(room->views[1].enabled);
    EXPECT_FLOAT_EQ(room->views[1].width, 320.0f);
    EXPECT_EQ(room->views[1].portWidth, 400);
    EXPECT_EQ(room->views[1].object, 7);
    EXPECT_FLOAT_EQ(room->views[1].angle, 0.0f);
    EXPECT_TRUE(room->physics);
    EXPECT_EQ(room->gravityX, 9);   // truncated
    EXPECT_EQ(room->gravityY, -3);
    EXPECT_FLOAT_EQ(room->pixelsToMetres, 0.05f);
    ASSERT_TRUE(room->record);
    ASSERT_EQ(room->record->tiles.size(), 1u);
    EXPECT_EQ(room->record->tiles[0].depth, 1000);
    EXPECT_EQ(room->record->tiles[0].id, 10000001);
    // No room code is set in the description, so the code pointer stays null while the name is
    // still a valid string.
    EXPECT_EQ(room->code, nullptr);
    ASSERT_NE(room->codeName, nullptr); // the game brings code: an empty name
    EXPECT_STREQ(room->codeName, "");
}

TEST_F(RoomsTest, FlagBitTwoKeepsTheDisplay)
{
    pkgw::RoomInfo r = Room("r");
    // 4 is binary 100: bit 2 is set, so clearDisplay is false, and bit 0 is clear, so the views
    // are off.
    r.flags = 4;
    ASSERT_TRUE(Load({}, {r})) << Log();
    EXPECT_FALSE(Room_Data(0)->clearDisplay);
    EXPECT_FALSE(Room_Data(0)->viewsEnabled);
}

TEST_F(RoomsTest, PhysicsIsReadOnlyFromBytecodeSix)
{
    pkgw::RoomInfo r = Room("r");
    r.physics = 1;
    r.gravityX = 4.5f;
    // The third argument is the room order and the fourth the bytecode version. The description
    // asks for physics, so the false and the zero below come from the version, not from missing
    // data.
    ASSERT_TRUE(Load({}, {r}, {}, 5)) << Log();
    EXPECT_FALSE(Room_Data(0)->physics);
    EXPECT_EQ(Room_Data(0)->gravityX, 0);
}

TEST_F(RoomsTest, PhysicsWorldMadeThroughTheHost)
{
    // Static because lambdas without captures cannot reach ordinary locals of the test. Statics
    // keep their values if the test runs again in one process, hence the explicit reset of
    // s_freed.
    static float s_scale, s_gx, s_gy;
    static int s_speed, s_freed;
    static int s_world;
    s_freed = 0;
    g_RoomHost.physicsWorldCreate = [](float scale, int speed) -> void* {
        s_scale = scale;
        s_speed = speed;
        // The address of s_world serves only as a recognisable handle: the test compares the
        // pointer and does not read through it.
        return &s_world;
    };
    g_RoomHost.physicsWorldSetGravity = [](void*, float gx, float gy) {
        s_gx = gx;
        s_gy = gy;
    };
    g_RoomHost.physicsWorldFree = [](void*) { ++s_freed; };
    pkgw::RoomInfo r = Room("r");
    r.physics = 1;
    r.speed = 45;
    r.gravityX = 9.8f;
    r.gravityY = 0.5f;
    r.pixelsToMetres = 0.25f;
    ASSERT_TRUE(Load({}, {r})) << Log();
    // The world exists right after loading; no room has been started at this point.
    EXPECT_EQ(Room_Data(0)->physicsWorld, &s_world);
    EXPECT_FLOAT_EQ(s_scale, 0.25f);
    EXPECT_EQ(s_speed, 45);
    // The host receives the gravity after truncation to whole numbers: 9.8 arrives as 9 and 0.5 as
    // 0.
    EXPECT_FLOAT_EQ(s_gx, 9.0f);
    EXPECT_FLOAT_EQ(s_gy, 0.0f);
    Room_Free();
    EXPECT_EQ(s_freed, 1);
}

TEST_F(RoomsTest, StretchedBackgroundScalesToTheRoom)
{
    // Stands in for the background table: index 2 is 320 x 240, index 3 has no width, and every
    // other index is reported as missing.
    g_RoomHost.backgroundSize = [](int index, int* w, int* h) {
        if (index == 2) {
            *w = 320;
            *h = 240;
            return true;
        }
        if (index == 3) {
            *w = 0;
            *h = 120;
            return true;
        }
        return false;
    };
    pkgw::RoomInfo r = Room("r");
    r.backgrounds[0].index = 2;
    r.backgrounds[0].stretch = 1;
    r.backgrounds[1].index = 9; // missing background
    r.backgrounds[1].stretch = 1;
    r.backgrounds[2].index = 3; // zero width: only y scales
    r.backgrounds[2].stretch = 1;
    r.backgrounds[3].index = 2; // not stretched
    ASSERT_TRUE(Load({}, {r})) << Log();
    const CRoom* room = Room_Data(0);
    // Scale is room size divided by background size. The room keeps its default size, which these
    // results put at 640 x 480: 640 / 320 = 2 and 480 / 240 = 2.
    EXPECT_FLOAT_EQ(room->backgrounds[0].xscale, 2.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[0].yscale, 2.0f);
    // When the host returns false the scale stays 1, even though stretch is set.
    EXPECT_FLOAT_EQ(room->backgrounds[1].xscale, 1.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[1].yscale, 1.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[2].xscale, 1.0f);
    // Each axis is handled on its own: the zero width leaves x at 1, avoiding a division by zero,
    // while y becomes 480 / 120 = 4.
    EXPECT_FLOAT_EQ(room->backgrounds[2].yscale, 4.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[3].xscale, 1.0f);
}

TEST_F(RoomsTest, EmptySlotsAndNames)
{
    pkgw::RoomInfo gap = Room("gone");
    // A room that is not present still takes up an index, so the rooms after it keep their numbers
    // and the count includes it.
    gap.present = false;
    ASSERT_TRUE(Load({}, {Room("rmA"), gap, Room("rmB"), Room("rmA")})) << Log();
    EXPECT_EQ(Room_Count(), 4);
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_EQ(Room_Data(1), nullptr);
    // An empty slot, a negative index and an index equal to the count all give this text instead
    // of a null pointer, so callers can print the result directly.
    EXPECT_STREQ(Room_Name(1), "<undefined>");
    EXPECT_STREQ(Room_Name(2), "rmB");
    EXPECT_STREQ(Room_Name(-1), "<undefined>");
    EXPECT_STREQ(Room_Name(4), "<undefined>");
    EXPECT_EQ(Room_Find("rmA"), 0); // the lower of two equal names
    EXPECT_EQ(Room_Find("rmB"), 2);
    EXPECT_EQ(Room_Find("rma"), -1); // case-sensitive
    EXPECT_EQ(Room_Find("gone"), -1);
    EXPECT_EQ(Room_Find(nullptr), -1);
}

TEST_F(RoomsTest, InstanceEntriesGetCreationCodePositions)
{
    pkgw::RoomInfo r = Room("r");
    r.instances = {Inst(100001, 0, 10, 20, kCreation), Inst(100002, 0, 30, 40)};
    r.instances[0].xscale = 2.0f;
    r.instances[0].colour = 0x7F00FF00u;
    r.instances[0].angle = 90.0f;
    ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
    const RoomRecord& rec = *Room_Data(0)->record;
    ASSERT_EQ(rec.instances.size(), 2u);
    EXPECT_EQ(rec.instances[0].x, 10);
    EXPECT_EQ(rec.instances[0].id, 100001);
    EXPECT_FLOAT_EQ(rec.instances[0].xscale, 2.0f);
    EXPECT_EQ(rec.instances[0].colour, 0x7F00FF00u);
    // codePos is a position to hand to CCode_GetByIndex, not the code's own index; the test looks
    // the code up and compares m_index with kCreation. An entry without creation code has -1.
    ASSERT_GE(rec.instances[0].codePos, 0);
    CCode* code = CCode_GetByIndex(rec.instances[0].codePos);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->m_index, kCreation);
    EXPECT_EQ(rec.instances[1].codePos, -1);
}

TEST_F(RoomsTest, LayerListOnlyFromRecordVersionTwo)
{
    pkgw::RoomInfo v2 = Room("v2");
    v2.version = 2;
    pkgw::RoomLayerInfo bg;
    bg.id = 5;
    bg.type = 1;
    bg.depth = 3;
    bg.background.index = 1;
    bg.colour = 0x80102030u;
    pkgw::RoomLayerInfo inst;
    inst.id = 9;
    inst.type = 2;
    inst.depth = -1;
    inst.instanceIds = {100001, 100002};
    pkgw::RoomLayerInfo tiles;
    tiles.id = 7;
    tiles.type = 3;
    tiles.depth = 10;
    tiles.tiles.resize(3);
    v2.layers = {bg, inst, tiles};
    // A copy with the same three layers, so only the version number can explain why the second
    // room ends up without any.
    pkgw::RoomInfo v1 = v2;
    v1.name = "v1";
    v1.version = 1;
    ASSERT_TRUE(Load({}, {v2, v1})) << Log();

    const CRoom* a = Room_Data(0);
    ASSERT_EQ(a->layers.size(), 3u);
    EXPECT_EQ(a->layers[0].id, 5);
    EXPECT_EQ(a->layers[0].depth, 400); // (3 + 1) x 100
    ASSERT_EQ(a->layers[0].elements.size(), 1u);
    EXPECT_EQ(a->layers[0].elements[0].background.index, 1);
    // The layer colour is split: the low 24 bits, 0x102030, become the blend, and the top byte,
    // 0x80 or 128, becomes the alpha as 128 / 255, about 0.5.
    EXPECT_EQ(a->layers[0].elements[0].background.blend, 0x102030u);
    EXPECT_NEAR(a->layers[0].elements[0].background.alpha, 128.0f / 255.0f, 1e-6);
    // The same formula for the depth of -1: (-1 + 1) x 100 = 0.
    EXPECT_EQ(a->layers[1].depth, 0);
    // An instance layer gets one element for each listed id, in list order, whereas a tile layer
    // gets a single element that holds all its tiles.
    ASSERT_EQ(a->layers[1].elements.size(), 2u);
    EXPECT_EQ(a->layers[1].elements[1].instanceId, 100002);
    ASSERT_EQ(a->layers[2].elements.size(), 1u);
    EXPECT_EQ(a->layers[2].elements[0].tiles.size(), 3u);
    // The highest id of the loaded layers, not the last one read: the ids are 5, 9 and 7.
    EXPECT_EQ(g_LayerMaxId, 9);
    EXPECT_TRUE(Room_Data(1)->layers.empty());
}

TEST_F(RoomsTest, VersionOneIgnoresBytesAtTheLayerOffset)
{
    // A version 1 record followed directly by garbage where a version 2
    // record would keep its layer list offset.
    pkgw::RoomInfo r = Room("r");
    ASSERT_TRUE(Load({}, {r})) << Log();
    EXPECT_TRUE(Room_Data(0)->layers.empty());
}

// ---------------------------------------------------------------------------
// Outside input: a broken ROOM chunk is refused, never read past its bounds.

namespace {

// One way to damage a valid package. The edit is a plain function pointer, so the lambdas in the
// table cannot capture and get the offsets they need as arguments.
struct BreakCase {
    const char* what;
    // Edits the built package; rec is the offset of the first room record.
    void (*edit)(pkgw::Bytes& b, uint32_t chunkData, uint32_t rec);
};

// Offsets count from the start of the package, and those stored inside the chunk do too, so the
// result of one Get can serve as the position for the next.
uint32_t Get(const pkgw::Bytes& b, uint32_t at) { return pkgw::GetU32(b, at); }
void Put(pkgw::Bytes& b, uint32_t at, uint32_t v) { pkgw::SetU32(b, at, v); }

// The edits rely on this layout: the chunk data starts with the room count, followed by the record
// offsets. A record has its name at +0 and the offsets of its backgrounds at +40, views at +44,
// instances at +48, tiles at +52 and layers at +88. The instance, tile and layer lists start with
// a count, and their first entry offset follows at +4.
const BreakCase kBreakCases[] = {
    {"room count beyond the chunk", [](pkgw::Bytes& b, uint32_t d, uint32_t) { Put(b, d, 0x40000000u); }},
    {"record offset past the end", [](pkgw::Bytes& b, uint32_t d, uint32_t) { Put(b, d + 4, uint32_t(b.size()) - 10); }},
    {"name outside the package", [](pkgw::Bytes& b, uint32_t, uint32_t rec) { Put(b, rec, 0xFFFFFF00u); }},
    {"nine backgrounds", [](pkgw::Bytes& b, uint32_t, uint32_t rec) { Put(b, Get(b, rec + 40), 9); }},
    {"view list offset outside", [](pkgw::Bytes& b, uint32_t, uint32_t rec) { Put(b, rec + 44, 0xFFFFFFF0u); }},
    {"instance count huge", [](pkgw::Bytes& b, uint32_t, uint32_t rec) { Put(b, Get(b, rec + 48), 0x3FFFFFFFu); }},
    {"instance entry outside",
     [](pkgw::Bytes& b, uint32_t, uint32_t rec) { Put(b, Get(b, rec + 48) + 4, uint32_t(b.size()) - 8); }},
    {"tile entry offset zero", [](pkgw::Bytes& b, uint32_t, uint32_t rec) { Put(b, Get(b, rec + 52) + 4, 0); }},
    {"layer list offset outside", [](pkgw::Bytes& b, uint32_t, uint32_t rec) { Put(b, rec + 88, 0x7FFFFFFFu); }},
    {"instance layer count huge",
     [](pkgw::Bytes& b, uint32_t, uint32_t rec) {
         // Follows the record to its layer list, then skips the count to reach the first layer,
         // which the test below makes the instance layer.
         uint32_t layer = Get(b, Get(b, rec + 88) + 4);
         Put(b, layer + 12, 0x20000000u);
     }},
    {"tile layer list outside",
     [](pkgw::Bytes& b, uint32_t, uint32_t rec) {
         // +8 is the second entry of the layer list, the tile layer. Reordering the layers in the
         // test would aim this edit at the wrong kind.
         uint32_t layer = Get(b, Get(b, rec + 88) + 8);
         Put(b, layer + 12, 0xFFFFFFFFu);
     }},
};

} // namespace

TEST_F(RoomsTest, BrokenChunksAreRefused)
{
    // The package is written by hand instead of through Load because the edit has to happen
    // between Build and LoadBytes.
    for (const BreakCase& c : kBreakCases) {
        Reset();
        UseHandlers(Handlers());
        pkgw::RoomInfo r = Room("r");
        // Only a version 2 record has the layer list offset at +88 that three of the edits change
        // or follow.
        r.version = 2;
        // The room needs at least one instance, one tile and one layer of each kind, since several
        // edits follow the first entry of those lists.
        r.instances = {Inst(100001, 0, 1, 2, kCreation)};
        r.tiles.resize(1);
        pkgw::RoomLayerInfo inst;
        inst.type = 2;
        inst.instanceIds = {100001};
        pkgw::RoomLayerInfo tiles;
        tiles.type = 3;
        tiles.tiles.resize(1);
        r.layers = {inst, tiles};

        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Test";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOBJT(w, {LoggingObject("o")}, 15);
        pkgw::WriteROOM(w, {r});
        w.AddStrings();
        m_bytes = w.Build();
        uint32_t data = w.ChunkDataOffset(size_t(w.ChunkIndex("ROOM")));
        // The first record offset comes right after the four bytes of the room count.
        uint32_t rec = Get(m_bytes, data + 4);
        c.edit(m_bytes, data, rec);
        EXPECT_FALSE(LoadBytes()) << c.what;
        // A refusal alone could come from another chunk; the log has to name ROOM as well.
        EXPECT_NE(Log().find("ROOM"), std::string::npos) << c.what;
    }
}

TEST_F(RoomsTest, InstanceIdsTheIdTableCannotHoldApartAreRefused)
{
    // Negative ids (INT32_MIN among them) and an id used twice in a room
    // refuse the package with a line naming room and id; distinct ids, and
    // one id in two rooms, load.
    struct Case {
        const char* what;
        std::vector<int32_t> first, second;
        // Text the log must contain when the package is refused; null marks a case that must load.
        const char* message;
    };
    const Case cases[] = {
        {"negative", {100001, -5}, {}, "ROOM: room 0: instance id -5 is negative"},
        {"the lowest int", {INT32_MIN}, {}, "ROOM: room 0: instance id -2147483648 is negative"},
        {"twice in a room", {100001, 100002, 100001}, {}, "ROOM: room 0: instance id 100001 is used by another"},
        {"twice in the second room", {100001}, {100003, 100004, 100003}, "ROOM: room 1: instance id 100003 is used by another"},
        {"distinct", {100001, 0}, {100002}, nullptr},
        {"shared by two rooms, never live together", {100001}, {100001}, nullptr},
    };
    for (const Case& c : cases) {
        Reset();
        pkgw::RoomInfo a = Room("a"), b = Room("b");
        for (int32_t id : c.first) a.instances.push_back(Inst(id, 0, 1, 2));
        for (int32_t id : c.second) b.instances.push_back(Inst(id, 0, 1, 2));
        const bool loaded = Load({LoggingObject("o")}, {a, b});
        if (!c.message) {
            EXPECT_TRUE(loaded) << c.what << Log();
            continue;
        }
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(Log().find(c.message), std::string::npos) << c.what << Log();
    }
}

TEST_F(RoomsTest, AnInstanceOfAnObjectThatDoesNotExistIsRefused)
{
    // One object (index 0): an entry of object 3 refuses the package; an
    // entry of object -1 is an empty entry and loads.
    pkgw::RoomInfo r = Room("r");
    r.instances = {Inst(100001, 0, 1, 2), Inst(100002, 3, 1, 2)};
    EXPECT_FALSE(Load({LoggingObject("o")}, {r}));
    EXPECT_NE(Log().find("ROOM: room 0: instance 100002 is of object 3, which does not exist"), std::string::npos)
        << Log();
    Reset();
    r.instances[1].object = -1;
    EXPECT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
}

TEST_F(RoomsTest, ARoomWhoseInstancesCannotFitInMemoryIsRefused)
{
    // With room for 10 instances, a room of 11 is refused before any is made.
    struct LimitBack {
        // The limit is global, so it goes back to 0 in a destructor, which also runs when a fatal
        // assertion returns from the test early.
        ~LimitBack() { Room_SetInstanceMemoryLimit(0); }
    } limitBack;
    // The limit is given in bytes, here exactly ten instances.
    Room_SetInstanceMemoryLimit(sizeof(CInstance) * 10);
    pkgw::RoomInfo r = Room("big");
    for (int i = 0; i < 11; ++i) r.instances.push_back(Inst(100001 + i, 0, i, 0));
    EXPECT_FALSE(Load({LoggingObject("o")}, {r}));
    EXPECT_NE(Log().find("ROOM: room 0: 11 instances would need more memory than this machine has"), std::string::npos)
        << Log();
    Reset();
    // Exactly ten remain, which shows that reaching the limit is still allowed and only exceeding
    // it is refused.
    r.instances.pop_back();
    EXPECT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
}

// ---------------------------------------------------------------------------
// Order and run-time rooms

TEST_F(RoomsTest, OrderQueries)
{
    // The order 2, 0, 3 differs from the index order and leaves out room 1, so neighbours cannot
    // be worked out by adding or subtracting one.
    ASSERT_TRUE(Load({}, {Room("a"), Room("b"), Room("c"), Room("d")}, {2, 0, 3})) << Log();
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Last(), 3);
    struct Case {
        int room, next, previous;
    };
    // Room 2 is first and has no previous, and room 3 is last and has no next. Room 1 exists but
    // is not in the order, and -1 and 99 are no rooms at all; those three get -1 both ways.
    const Case cases[] = {
        {2, 0, -1}, {0, 3, 2}, {3, -1, 0}, {1, -1, -1}, {-1, -1, -1}, {99, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
    }
    // Replaces the earlier order rather than adding to it: room 1 had no place there and is now
    // the only entry.
    Room_LoadOrder({1});
    EXPECT_EQ(Room_Next(1), -1); // an order of one room has no neighbours
    EXPECT_EQ(Room_Previous(1), -1);
}

TEST_F(RoomsTest, OrderOfOlderGeneralSettings)
{
    // Bytecode 9 keeps the order at GEN8 offset 100.
    ASSERT_TRUE(Load({}, {Room("a"), Room("b")}, {1, 0}, 9)) << Log();
    EXPECT_EQ(g_RoomOrder, (std::vector<int32_t>{1, 0}));
}

TEST_F(RoomsTest, AddDuplicateAssign)
{
    pkgw::RoomInfo src = Room("rmSrc");
    src.width = 1024;
    src.caption = "cap";
    src.instances = {Inst(100001, 0, 5, 6)};
    src.tiles.resize(2);
    src.version = 2;
    pkgw::RoomLayerInfo l;
    l.type = 2;
    l.instanceIds = {100001};
    src.layers = {l};
    ASSERT_TRUE(Load({LoggingObject("o")}, {src, Room("rmOther")})) << Log();

    int added = Room_Add();
    // With rooms 0 and 1 loaded the new room goes to the end of the table, and its generated name
    // ends in its index.
    EXPECT_EQ(added, 2);
    EXPECT_STREQ(Room_Name(added), "__newroom2");
    EXPECT_EQ(Room_Find("__newroom2"), 2);
    EXPECT_EQ(Room_Data(added)->speed, 30);
    EXPECT_TRUE(Room_Data(added)->record->instances.empty());
    // A room made at run time is in the table but not in the room order, so it has no neighbours.
    EXPECT_EQ(Room_Next(added), -1);
    EXPECT_EQ(Room_Previous(added), -1);

    // A missing source gives -1 and uses up no slot: the next duplicate still gets index 3.
    EXPECT_EQ(Room_Duplicate(7), -1);
    int dup = Room_Duplicate(0);
    EXPECT_EQ(dup, 3);
    EXPECT_STREQ(Room_Name(dup), "__newroom3");
    CRoom* d = Room_Data(dup);
    EXPECT_EQ(d->width, 1024);
    EXPECT_STREQ(d->caption, "cap");
    EXPECT_TRUE(d->ownsRecords);
    ASSERT_EQ(d->record->instances.size(), 1u);
    EXPECT_NE(d->record.get(), Room_Data(0)->record.get()); // a private copy
    EXPECT_EQ(d->record->tiles.size(), 2u);
    EXPECT_EQ(d->layers.size(), 1u);
    EXPECT_EQ(d->activeHead, nullptr);
    // Adding to the duplicate leaves the source alone.
    d->AddInstanceRecord(1.9f, -2.5f, 0);
    // This is why a duplicate has its own record: the added entry would otherwise show up in room
    // 0 as well.
    EXPECT_EQ(Room_Data(0)->record->instances.size(), 1u);
    // Positions are truncated towards zero, not rounded down: 1.9 becomes 1 and -2.5 becomes -2,
    // not -3.
    EXPECT_EQ(d->record->instances.back().x, 1);
    EXPECT_EQ(d->record->instances.back().y, -2);

    // Fails when either the source, here 9, or the target in the next check is not in the table.
    EXPECT_FALSE(Room_Assign(1, 9));
    EXPECT_FALSE(Room_Assign(9, 0));
    EXPECT_TRUE(Room_Assign(1, 0));
    EXPECT_STREQ(Room_Name(1), "rmOther"); // the name stays
    EXPECT_EQ(Room_Data(1)->width, 1024);
    // Unlike a duplicate, an assigned room points to the same record, so a change to the entries
    // of one is seen by the other.
    EXPECT_EQ(Room_Data(1)->record.get(), Room_Data(0)->record.get()); // shares the entries
    EXPECT_EQ(Room_Data(1)->activeHead, nullptr);
    // Loading, duplicating and assigning handle only entries; no live instance has been made for
    // the id.
    EXPECT_EQ(Instance_FindById(100001), nullptr);
}

TEST_F(RoomsTest, EntryCountersAdvance)
{
    // The last argument is the highest instance id the package states, and run-time ids continue
    // from it.
    ASSERT_TRUE(Load({}, {Room("a")}, {}, 15, 100010)) << Log();
    EXPECT_EQ(g_LastInstanceId, 100010);
    int id = Room_Data(0)->AddInstanceRecord(1, 2, 0);
    // The counter is raised first and then handed out: 100010 + 1.
    EXPECT_EQ(id, 100011);
    EXPECT_EQ(g_LastInstanceId, 100011);
    // An entry added at run time has no creation code.
    EXPECT_EQ(Room_Data(0)->record->instances.back().codePos, -1);
    int tile = Room_Data(0)->AddTile(0, 0, 0, 16, 16, 3.7f, 4.2f, 100, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(tile, g_LastTileId);
    EXPECT_EQ(Room_Data(0)->record->tiles.back().x, 3);
    Room_Data(0)->ClearTileRecords();
    EXPECT_TRUE(Room_Data(0)->record->tiles.empty());
}

TEST_F(RoomsTest, FreeEmptiesEverything)
{
    ASSERT_TRUE(Load({}, {Room("a"), Room("b")})) << Log();
    // A value other than zero, so the check below shows that Room_Free resets the counter.
    g_StepCount = 12;
    Room_Free();
    EXPECT_EQ(Room_Count(), 0);
    EXPECT_TRUE(g_RoomOrder.empty());
    EXPECT_EQ(g_RunRoom, nullptr);
    EXPECT_EQ(g_StepCount, 0);
    EXPECT_FALSE(Room_Exists(0));
}

namespace {

// Rooms may share a record's lists, but all rooms together take no more
// list entries than the package has 4-byte words: a hundred rooms that name
// one record of 300 tiles would each hold all of them.
TEST_F(RoomsTest, SharedRecordsTakeNoMoreEntriesThanThePackageHolds)
{
    struct Case {
        const char* what;
        uint32_t sharing;   // rooms whose offset is turned to the first record's
        bool loads;
    };
    // The large record has 300 tiles. With 5 sharing, six rooms hold 6 x 300 = 1800 entries; with
    // 99, all hundred rooms hold 100 x 300 = 30000, more than the package has words.
    const Case kCases[] = {
        {"every room its own record", 0, true},
        {"a few share the large record", 5, true},
        {"all share the large record", 99, false},
    };
    for (const Case& c : kCases) {
        Reset();
        pkgw::RoomInfo big = Room("big");
        big.tiles.resize(300);
        std::vector<pkgw::RoomInfo> rooms = {big};
        // Together with the large room this makes one hundred rooms, and the others have no tiles
        // of their own.
        for (int i = 1; i < 100; ++i) rooms.push_back(Room("r" + std::to_string(i)));
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Test";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOBJT(w, {LoggingObject("o")}, 15);
        pkgw::WriteROOM(w, rooms);
        w.AddStrings();
        m_bytes = w.Build();
        const uint32_t data = w.ChunkDataOffset(size_t(w.ChunkIndex("ROOM")));
        // Word i of the offset list belongs to room i, so rooms 1 to c.sharing now point to the
        // record of room 0. The package keeps its size while the number of entries to load grows.
        for (uint32_t i = 1; i <= c.sharing; ++i) Put(m_bytes, data + 4 + 4 * i, Get(m_bytes, data + 4));
        EXPECT_EQ(LoadBytes(), c.loads) << c.what << Log();
        if (!c.loads) {
            EXPECT_NE(Log().find("ROOM: the rooms' lists hold more entries than a package of"), std::string::npos)
                << c.what << Log();
        }
    }
}

}  // namespace
