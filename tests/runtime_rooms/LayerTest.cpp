// Layers of the current room.
#include "RoomsFixture.h"

using namespace roomtest;

namespace {

std::vector<int> LayerIds()
{
    std::vector<int> out;
    for (CLayer* l = g_Layers.head; l; l = l->next) out.push_back(l->id);
    return out;
}

} // namespace

TEST_F(RoomsTest, RoomWithoutLayersLeavesInstancesOff)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.instances = {Inst(100001, 0, 0, 0)};
    ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
    Room_StartGame();
    EXPECT_EQ(g_Layers.count, 0);
    CInstance* i = Instance_FindById(100001);
    EXPECT_EQ(i->layerId, -1);
    EXPECT_FALSE(i->onLayer);
}

TEST_F(RoomsTest, LayersInDepthOrderAndInstancesOnThem)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.version = 2;
    r.instances = {Inst(100001, 0, 0, 0), Inst(100002, 0, 0, 0), Inst(100003, 0, 0, 0)};
    pkgw::RoomLayerInfo bg;
    bg.id = 1;
    bg.type = 1;
    bg.depth = 5;
    r.layers = {bg, InstanceLayer(2, 1, {100001}), InstanceLayer(3, 5, {100002}), InstanceLayer(4, -1, {}),
                TileLayer(5, 0, 2)};
    ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
    Room_StartGame();
    // Depths 600, 200, 600, (none: no elements), 100: lower first, equal
    // depths in description order.
    EXPECT_EQ(LayerIds(), (std::vector<int>{5, 2, 1, 3}));
    EXPECT_EQ(Instance_FindById(100001)->layerId, 2);
    EXPECT_TRUE(Instance_FindById(100001)->onLayer);
    EXPECT_EQ(Instance_FindById(100002)->layerId, 3);
    // Not listed anywhere: the first layer of the list.
    EXPECT_EQ(Instance_FindById(100003)->layerId, 5);
    CLayer* first = g_Layers.head;
    ASSERT_EQ(first->count, 2); // the tile element and instance 100003
    EXPECT_EQ(first->head->kind, kLayerTiles);
    EXPECT_EQ(first->head->tileCount, 2);
    EXPECT_EQ(Layer_TileStore()[first->head->tileFirst + 1].id, 20000001);

    // A new instance joins at once; a deleted one leaves at once.
    CInstance* made = g_RunRoom->AddInstance(0, 0, 0);
    EXPECT_EQ(made->layerId, 5);
    EXPECT_EQ(first->count, 3);
    g_RunRoom->DeleteInstance(made);
    EXPECT_EQ(first->count, 2);

    g_NewRoom = 0;
    SwitchRoom(0);
    EXPECT_EQ(LayerIds(), (std::vector<int>{5, 2, 1, 3}));
    Room_EndGame();
    EXPECT_EQ(g_Layers.count, 0);
    EXPECT_EQ(g_Layers.head, nullptr);
}

TEST_F(RoomsTest, LayerPoolGrowsByDoubling)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.version = 2;
    for (int i = 0; i < 40; ++i) r.layers.push_back(InstanceLayer(i + 1, i, {100000 + i}));
    ASSERT_TRUE(Load({}, {r})) << Log();
    Room_StartGame();
    EXPECT_EQ(g_Layers.count, 40);
    LayerPoolStats s = Layer_PoolStats();
    EXPECT_EQ(s.layersMade, 64); // 32, then 32 more
    EXPECT_EQ(s.instancesMade, 256);
}

// The tile store holds the tiles of the current room's layers; leaving a
// room gives its slots back, so visits do not make it grow.
TEST_F(RoomsTest, TileStoreIsBoundedAcrossRoomChanges)
{
    pkgw::RoomInfo a;
    a.name = "a";
    a.version = 2;
    a.layers = {TileLayer(1, 0, 700), TileLayer(2, 1, 800)};
    pkgw::RoomInfo b = a;
    b.name = "b";
    ASSERT_TRUE(Load({}, {a, b})) << Log();
    Room_StartGame();
    LayerPoolStats s = Layer_PoolStats();
    EXPECT_EQ(s.tileStoreUsed, 1500);
    EXPECT_EQ(s.tileStoreCapacity, 2048);
    for (int visit = 0; visit < 6; ++visit) SwitchRoom(visit % 2);
    s = Layer_PoolStats();
    EXPECT_EQ(s.tileStoreUsed, 1500);
    EXPECT_EQ(s.tileStoreCapacity, 2048);
    // The tiles of the current layers are in place.
    CLayer* second = g_Layers.head->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->head->tileCount, 800);
    EXPECT_EQ(Layer_TileStore()[second->head->tileFirst + 799].id, 20000799);
}

TEST_F(RoomsTest, RemovingAnInstanceFromAMissingLayerClearsItsMark)
{
    CInstance* inst = Instance_Create(0, 0, 100001, 0, false);
    inst->layerId = 42;
    inst->onLayer = true;
    Layer_RemoveInstance(inst);
    EXPECT_FALSE(inst->onLayer);
    EXPECT_EQ(inst->layerId, 42);
    Layer_AddInstance(nullptr);
    Layer_RemoveInstance(nullptr);
    Layer_InsertByDepth(nullptr);
}
