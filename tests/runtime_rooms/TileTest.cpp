// The live tile array of a room.
#include "RoomsFixture.h"

using namespace roomtest;

namespace {

// Checks a room's tile array directly on a bare CRoom, then through a loaded package whose tile
// entries become live tiles on entry, and finally checks background scrolling. Added tiles are
// numbered upward from g_LastTileId, so the tests set that counter first wherever they compare
// ids.
RoomTile MakeTile(float x, float y, float depth, int w = 10, int h = 10)
{
    RoomTile t;
    t.x = x;
    t.y = y;
    t.depth = depth;
    t.width = w;
    t.height = h;
    return t;
}

std::vector<int> Ids(const CRoom& r)
{
    std::vector<int> out;
    for (int i = 0; i < r.tileCount; ++i) out.push_back(r.tiles[i].id);
    return out;
}

} // namespace

TEST_F(RoomsTest, TilesSortByDepthKeepingEqualOrder)
{
    CRoom r;
    g_LastTileId = 0;
    r.AddTileRecord(MakeTile(0, 0, 5));
    r.AddTileRecord(MakeTile(0, 0, 10));
    r.AddTileRecord(MakeTile(0, 0, 5));
    r.SortTiles();
    // Higher depth comes first: tile 2 at depth 10 leads, while 1 and 3, both at depth 5, keep the
    // order they were added in.
    EXPECT_EQ(Ids(r), (std::vector<int>{2, 1, 3}));
    r.SortTiles(); // already sorted: nothing moves
    EXPECT_EQ(Ids(r), (std::vector<int>{2, 1, 3}));
}

TEST_F(RoomsTest, TileArrayGrowsByTenAndIsFreedWithTheLastTile)
{
    CRoom r;
    int index = r.AddTileRecord(MakeTile(0, 0, 0));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(r.tileCapacity, 10);
    // Ten more make eleven tiles, one past the first block, so the capacity steps from 10 to 20.
    for (int i = 0; i < 10; ++i) r.AddTileRecord(MakeTile(0, 0, 0));
    EXPECT_EQ(r.tileCapacity, 20);
    r.DeleteTile(-1);
    // With eleven tiles the last valid index is 10; 11 and -1 are ignored and the count stays.
    r.DeleteTile(11);
    EXPECT_EQ(r.tileCount, 11);
    while (r.tileCount > 0) r.DeleteTile(0);
    EXPECT_EQ(r.tiles, nullptr);
    EXPECT_EQ(r.tileCapacity, 0);
    r.AddTileRecord(MakeTile(0, 0, 0));
    EXPECT_EQ(r.tileCapacity, 10);
}

TEST_F(RoomsTest, TileLayerOperations)
{
    CRoom r;
    g_LastTileId = 100;
    r.AddTileRecord(MakeTile(0, 0, 5));      // 101
    r.AddTileRecord(MakeTile(20, 0, 7));     // 102
    r.AddTileRecord(MakeTile(40, 0, 5));     // 103
    r.AddTileRecord(MakeTile(0, 20, 5, 20, 20)); // 104

    EXPECT_EQ(r.FindTile(103), 2);
    EXPECT_EQ(r.FindTile(101), 0);
    EXPECT_EQ(r.FindTile(999), -1);

    r.HideTileLayer(5);
    EXPECT_FALSE(r.tiles[0].visible);
    EXPECT_TRUE(r.tiles[1].visible);
    r.ShowTileLayer(5);
    EXPECT_TRUE(r.tiles[0].visible);
    r.ShiftTileLayer(7, 3, -4);
    EXPECT_FLOAT_EQ(r.tiles[1].x, 23.0f);
    EXPECT_FLOAT_EQ(r.tiles[1].y, -4.0f);
    // From here on this tile answers to depth 8, which the lookups and deletions below rely on.
    r.SetTileLayerDepth(7, 8);
    EXPECT_FLOAT_EQ(r.tiles[1].depth, 8.0f);

    // Contains: x <= px < x + w * xscale.
    EXPECT_EQ(r.FindTileInLayer(5, 45, 5), 2);
    // Tile 103 spans x from 40 up to but not including 50, so 45 hits and 50 misses.
    EXPECT_EQ(r.FindTileInLayer(5, 50, 5), -1);
    // After the shift tile 102 covers x 23 to 33 and y -4 to 6, which holds 25, 5.
    EXPECT_EQ(r.FindTileInLayer(8, 25, 5), 1);
    EXPECT_EQ(r.FindTileInLayer(4, 5, 5), -1);

    r.DeleteTileLayer(99); // no tile at that depth
    EXPECT_EQ(r.tileCount, 4);
    // Of the depth 5 tiles only 104, covering 0 to 20 across and 20 to 40 down, contains 5, 25.
    r.DeleteTileLayerAt(5, 5, 25);
    EXPECT_EQ(Ids(r), (std::vector<int>{101, 102, 103}));
    r.DeleteTileLayer(5);
    EXPECT_EQ(Ids(r), (std::vector<int>{102}));
}

TEST_F(RoomsTest, NearestTileCentreWinsAndTheFirstOfEqualOnes)
{
    CRoom r;
    g_LastTileId = 0;
    r.AddTileRecord(MakeTile(0, 0, 1, 100, 100)); // centre 50,50
    r.AddTileRecord(MakeTile(0, 0, 1, 20, 20));   // centre 10,10
    r.AddTileRecord(MakeTile(0, 0, 1, 20, 20));   // same centre
    // The point lies in all three tiles; the centre at 10, 10 is nearer than 50, 50, and of the
    // two tied tiles the lower index wins.
    EXPECT_EQ(r.FindTileInLayer(1, 12, 12), 1);
    EXPECT_EQ(r.FindTileInLayer(1, 60, 60), 0);
}

TEST_F(RoomsTest, EnteredRoomBuildsLiveTilesFromEntries)
{
    pkgw::RoomInfo rm;
    rm.name = "r";
    pkgw::RoomTileInfo t;
    t.x = 8;
    t.y = 9;
    t.depth = 1000;
    t.id = 10000005;
    // The top byte is alpha, 0x40 or 64 of 255, and the low three bytes are the blend colour.
    t.colour = 0x40AABBCCu;
    rm.tiles = {t, t};
    rm.tiles[1].depth = 2000;
    ASSERT_TRUE(Load({}, {rm})) << Log();
    Room_StartGame();
    ASSERT_EQ(g_RunRoom->tileCount, 2);
    EXPECT_FLOAT_EQ(g_RunRoom->tiles[0].x, 8.0f);
    EXPECT_EQ(g_RunRoom->tiles[0].id, 10000005);
    EXPECT_EQ(g_RunRoom->tiles[0].blend, 0xAABBCCu);
    EXPECT_NEAR(g_RunRoom->tiles[0].alpha, 64.0f / 255.0f, 1e-6);
    EXPECT_TRUE(g_RunRoom->tiles[0].visible);
    g_RunRoom->SortTiles();
    EXPECT_FLOAT_EQ(g_RunRoom->tiles[0].depth, 2000.0f);
    // The room data's entries are untouched.
    EXPECT_EQ(Room_Data(0)->tileCount, 0);
}

TEST_F(RoomsTest, BackgroundsScrollEveryStep)
{
    CRoom r;
    r.backgrounds[0].hspeed = 2.0f;
    r.backgrounds[7].vspeed = -1.5f; // invisible slots scroll too
    r.ScrollBackgrounds();
    r.ScrollBackgrounds();
    EXPECT_FLOAT_EQ(r.backgrounds[0].x, 4.0f);
    EXPECT_FLOAT_EQ(r.backgrounds[7].y, -3.0f);
}
