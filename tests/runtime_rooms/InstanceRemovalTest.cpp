// Instances leaving a room with instance layers: every layer keeps the order
// of its other elements whatever is removed and however (deleted, swept,
// deleted while deactivated, after a move between layers); the active and
// deactivated lists keep theirs through activation round trips; the layers
// are filled in the id table's walk order; 100,000 instances on one layer
// are destroyed in reverse and random order.
#include "RoomsFixture.h"

#include <algorithm>
#include <map>
#include <random>

using namespace roomtest;

namespace {

constexpr int kTileMark = -3;
constexpr int kBackgroundMark = -1;

// One layer's elements in order: an instance element as its id, a tile
// element as kTileMark, a background as kBackgroundMark. The links are
// checked both ways, with the count and each element's layer.
std::vector<int> Elements(const CLayer* l)
{
    std::vector<int> out;
    const CLayerElement* last = nullptr;
    for (const CLayerElement* e = l->head; e; e = e->next) {
        EXPECT_EQ(e->prev, last);
        EXPECT_EQ(e->layer, l);
        out.push_back(e->kind == kLayerInstances ? e->instanceId : e->kind == kLayerTiles ? kTileMark : kBackgroundMark);
        last = e;
    }
    EXPECT_EQ(l->tail, last);
    EXPECT_EQ(l->count, int(out.size()));
    return out;
}

using LayerMap = std::map<int, std::vector<int>>;

LayerMap AllLayers()
{
    LayerMap out;
    for (const CLayer* l = g_Layers.head; l; l = l->next) out[l->id] = Elements(l);
    return out;
}

void Forget(LayerMap& layers, int id)
{
    for (auto& [layer, ids] : layers) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// A list of the room (active or deactivated) by ids, with its back links and
// count checked.
std::vector<int> ListIds(CInstance* head, CInstance* tail, int count)
{
    std::vector<int> out;
    CInstance* last = nullptr;
    for (CInstance* i = head; i; i = i->next) {
        EXPECT_EQ(i->prev, last);
        out.push_back(i->id);
        last = i;
    }
    EXPECT_EQ(tail, last);
    EXPECT_EQ(count, int(out.size()));
    return out;
}
std::vector<int> Active()
{
    return ListIds(g_RunRoom->activeHead, g_RunRoom->activeTail, g_RunRoom->activeCount);
}
std::vector<int> Deactivated()
{
    return ListIds(g_RunRoom->deactivatedHead, g_RunRoom->deactivatedTail, g_RunRoom->deactivatedCount);
}

void SetActive(int id, bool active)
{
    CInstance* inst = Instance_FindById(id);
    ASSERT_NE(inst, nullptr) << id;
    inst->deactivated = !active;
    List_AddUnique(&g_PendingActivations, inst);
}

// Ten instances from the room's entries on two instance layers, and four
// made once the room runs, which join the first layer (the tile layer).
pkgw::RoomInfo LayeredRoom()
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.version = 2;
    for (int i = 1; i <= 10; ++i) r.instances.push_back(Inst(100000 + i, 0, 0, 0));
    r.layers = {InstanceLayer(2, 1, {100001, 100002, 100003, 100004, 100005, 100006}),
                InstanceLayer(3, 5, {100007, 100008, 100009, 100010}), TileLayer(5, 0, 2)};
    return r;
}

} // namespace

TEST_F(RoomsTest, RemovalsKeepTheOrderOfEveryLayer)
{
    enum How { kDelete, kSweep, kDeactivatedFirst };
    struct Case {
        const char* name;
        std::vector<int> removed; // ids, in removal order
    };
    const Case cases[] = {
        {"first of a layer", {100001}},
        {"last of a layer", {100006}},
        {"two in the middle", {100003, 100004}},
        {"every other, across layers", {100001, 100003, 100005, 100007, 100009, 100011, 100013}},
        {"a whole layer, back to front", {100010, 100009, 100008, 100007}},
        {"made ones behind the tiles", {100012, 100011, 100014}},
        {"everything, shuffled", {100009, 100002, 100014, 100006, 100001, 100011, 100010, 100004, 100013,
                                  100007, 100003, 100012, 100005, 100008}},
    };
    for (How how : {kDelete, kSweep, kDeactivatedFirst}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (how == kDelete ? ", deleted" : how == kSweep ? ", swept" : ", deactivated"));
            Reset();
            ASSERT_TRUE(Load({LoggingObject("o")}, {LayeredRoom()}, {}, 15, 100010)) << Log();
            Room_StartGame();
            for (int i = 0; i < 4; ++i) g_RunRoom->AddInstance(0, 0, 0);
            LayerMap expected = AllLayers();
            ASSERT_EQ(expected[5], (std::vector<int>{kTileMark, 100011, 100012, 100013, 100014}));
            ASSERT_EQ(expected[2], (std::vector<int>{100001, 100002, 100003, 100004, 100005, 100006}));
            ASSERT_EQ(expected[3], (std::vector<int>{100007, 100008, 100009, 100010}));
            if (how == kDeactivatedFirst) {
                // Deactivated instances keep their layer.
                for (int id : c.removed) SetActive(id, false);
                Room_UpdateActiveLists();
                EXPECT_EQ(AllLayers(), expected);
            }
            for (int id : c.removed) {
                CInstance* inst = Instance_FindById(id);
                ASSERT_NE(inst, nullptr) << id;
                if (how == kSweep) {
                    inst->destroyed = true;
                    g_RunRoom->RemoveDestroyed();
                } else {
                    g_RunRoom->DeleteInstance(inst);
                }
                Forget(expected, id);
                EXPECT_EQ(AllLayers(), expected) << "after " << id;
                EXPECT_EQ(Instance_FindById(id), nullptr);
            }
            // The room still ends and frees its layers cleanly.
            Room_EndGame();
            EXPECT_EQ(g_Layers.count, 0);
        }
    }
}

TEST_F(RoomsTest, InstanceMovedBetweenLayersThenDestroyed)
{
    ASSERT_TRUE(Load({LoggingObject("o")}, {LayeredRoom()}, {}, 15, 100010)) << Log();
    Room_StartGame();
    CInstance* moved = Instance_FindById(100002);
    // A move as a change of layer makes it: off the old layer, the new id,
    // onto the new one (at its end).
    Layer_RemoveInstance(moved);
    moved->layerId = 3;
    Layer_AddInstance(moved);
    LayerMap expected = AllLayers();
    EXPECT_EQ(expected[2], (std::vector<int>{100001, 100003, 100004, 100005, 100006}));
    EXPECT_EQ(expected[3], (std::vector<int>{100007, 100008, 100009, 100010, 100002}));
    // A depth change reorders the active list and leaves the layers alone.
    moved->SetDepth(-50.0f);
    Room_UpdateActiveLists();
    EXPECT_EQ(Active().front(), 100002);
    EXPECT_EQ(AllLayers(), expected);
    moved->destroyed = true;
    g_RunRoom->RemoveDestroyed();
    Forget(expected, 100002);
    EXPECT_EQ(AllLayers(), expected);

    // An instance whose layer id was rewritten while it stood on a layer
    // leaves the layer that holds it when deleted (no element is left
    // behind naming a freed instance).
    CInstance* renamed = Instance_FindById(100004);
    renamed->layerId = 3;
    g_RunRoom->DeleteInstance(renamed);
    Forget(expected, 100004);
    EXPECT_EQ(AllLayers(), expected);
    Room_EndGame();
    EXPECT_EQ(g_Layers.count, 0);
}

// Layers freed while an instance stood outside the id table leave its mark
// and element pointer behind; once the element has gone back to the pool
// and serves another instance, removing the first one touches nothing.
TEST_F(RoomsTest, StaleElementOfAnInstanceOutsideTheTableIsLeftAlone)
{
    ASSERT_TRUE(Load({LoggingObject("o")}, {LayeredRoom()}, {}, 15, 100010)) << Log();
    Room_StartGame();
    CInstance* outside = Instance_FindById(100003);
    InstanceIdHash_Remove(outside);
    Layer_FreeRoomLayers();
    EXPECT_TRUE(outside->onLayer);
    Layer_BuildRoomLayers(g_RunRoom);
    const LayerMap built = AllLayers();
    EXPECT_EQ(built.at(2), (std::vector<int>{100001, 100002, 100004, 100005, 100006}));
    Layer_RemoveInstance(outside);
    EXPECT_FALSE(outside->onLayer);
    EXPECT_EQ(AllLayers(), built);
    InstanceIdHash_Add(outside);
    Room_EndGame();
}

TEST_F(RoomsTest, ActivationRoundTripsThenDeletions)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.version = 2;
    for (int i = 1; i <= 8; ++i) r.instances.push_back(Inst(i + 100000, 0, 0, 0));
    r.layers = {InstanceLayer(2, 1, {100001, 100002, 100003, 100004, 100005, 100006, 100007, 100008})};
    ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
    Room_StartGame();
    auto ids = [](std::vector<int> small) {
        for (int& i : small) i += 100000;
        return small;
    };
    auto inDeactivatedList = [](int id) { return g_RunRoom->InDeactivatedList(Instance_FindById(id + 100000)); };

    for (int i : {2, 4, 6}) SetActive(100000 + i, false);
    Room_UpdateActiveLists();
    EXPECT_EQ(Active(), ids({1, 3, 5, 7, 8}));
    EXPECT_EQ(Deactivated(), ids({2, 4, 6}));
    EXPECT_TRUE(inDeactivatedList(4));
    EXPECT_FALSE(inDeactivatedList(5));

    SetActive(100004, true);
    Room_UpdateActiveLists();
    EXPECT_EQ(Active(), ids({1, 3, 5, 7, 8, 4}));
    EXPECT_EQ(Deactivated(), ids({2, 6}));
    EXPECT_FALSE(inDeactivatedList(4));

    SetActive(100001, false);
    SetActive(100004, false);
    Room_UpdateActiveLists();
    EXPECT_EQ(Active(), ids({3, 5, 7, 8}));
    EXPECT_EQ(Deactivated(), ids({2, 6, 1, 4}));

    // Deleted from either list, and where the flag no longer says which
    // list holds the instance (changed during a phase, not yet applied).
    g_RunRoom->DeleteInstance(Instance_FindById(100006));
    EXPECT_EQ(Deactivated(), ids({2, 1, 4}));
    g_RunRoom->DeleteInstance(Instance_FindById(100003));
    EXPECT_EQ(Active(), ids({5, 7, 8}));
    Instance_FindById(100002)->deactivated = false;
    g_RunRoom->DeleteInstance(Instance_FindById(100002));
    EXPECT_EQ(Deactivated(), ids({1, 4}));
    Instance_FindById(100005)->deactivated = true;
    g_RunRoom->DeleteInstance(Instance_FindById(100005));
    EXPECT_EQ(Active(), ids({7, 8}));
    EXPECT_EQ(Deactivated(), ids({1, 4}));
    for (int gone : {2, 3, 5, 6}) EXPECT_EQ(Instance_FindById(100000 + gone), nullptr);
    EXPECT_EQ(AllLayers()[2], ids({1, 4, 7, 8}));

    // Back into the active list, then deleted from it.
    SetActive(100001, true);
    Room_UpdateActiveLists();
    EXPECT_EQ(Active(), ids({7, 8, 1}));
    EXPECT_FALSE(inDeactivatedList(1));
    g_RunRoom->DeleteInstance(Instance_FindById(100001));
    EXPECT_EQ(Active(), ids({7, 8}));
    EXPECT_EQ(Deactivated(), ids({4}));
    g_RunRoom->DeleteDeactivated();
    EXPECT_EQ(Deactivated(), ids({}));
    EXPECT_EQ(AllLayers()[2], ids({7, 8}));
}

// Deactivated instances of a persistent room keep their list through a
// visit elsewhere and are deleted from it on return.
TEST_F(RoomsTest, DeactivatedInstancesOfAKeptRoomDeletedOnReturn)
{
    pkgw::RoomInfo kept;
    kept.name = "kept";
    kept.version = 2;
    kept.persistent = 1;
    for (int i = 1; i <= 4; ++i) kept.instances.push_back(Inst(100000 + i, 0, 0, 0));
    kept.layers = {InstanceLayer(2, 1, {100001, 100002, 100003, 100004})};
    pkgw::RoomInfo other;
    other.name = "other";
    ASSERT_TRUE(Load({LoggingObject("o")}, {kept, other})) << Log();
    Room_StartGame();
    SetActive(100002, false);
    SetActive(100003, false);
    Room_UpdateActiveLists();
    SwitchRoom(1);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    SwitchRoom(0);
    EXPECT_EQ(Active(), (std::vector<int>{100001, 100004}));
    EXPECT_EQ(Deactivated(), (std::vector<int>{100002, 100003}));
    EXPECT_EQ(AllLayers()[2], (std::vector<int>{100001, 100002, 100003, 100004}));
    g_RunRoom->DeleteInstance(Instance_FindById(100003));
    EXPECT_EQ(Deactivated(), (std::vector<int>{100002}));
    EXPECT_EQ(Active(), (std::vector<int>{100001, 100004}));
    EXPECT_EQ(AllLayers()[2], (std::vector<int>{100001, 100002, 100004}));
    SetActive(100002, true);
    Room_UpdateActiveLists();
    EXPECT_EQ(Active(), (std::vector<int>{100001, 100004, 100002}));
    EXPECT_EQ(Deactivated(), (std::vector<int>{}));
    Room_EndGame();
}

// A room's layers are filled in the id table's walk order: by id modulo 512
// (the table's buckets), then in the order the instances entered the table.
// The order holds with thousands of instances, where the table's look-ups
// go through its grown key index.
TEST_F(RoomsTest, LayersAreFilledInTheIdTableOrder)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.version = 2;
    std::vector<int32_t> entered = {100513, 100001, 100512, 100000};
    for (int i = 0; i < 3000; ++i) entered.push_back(101000 + (i * 7919) % 3000);
    for (int32_t id : entered) r.instances.push_back(Inst(id, 0, 0, 0));
    r.layers = {InstanceLayer(2, 1, {100000})};
    ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
    Room_StartGame();
    std::vector<int> expected(entered.begin(), entered.end());
    std::stable_sort(expected.begin(), expected.end(), [](int a, int b) { return (a & 511) < (b & 511); });
    const std::vector<int> layer = AllLayers()[2];
    EXPECT_EQ(layer, expected);
    // The first four fall into buckets 160 (100000, 100512) and 161.
    auto place = [&](int id) { return std::find(layer.begin(), layer.end(), id) - layer.begin(); };
    EXPECT_LT(place(100512), place(100000));
    EXPECT_LT(place(100000), place(100513));
    EXPECT_LT(place(100513), place(100001));
    for (int32_t id : entered) {
        CInstance* inst = Instance_FindById(id);
        ASSERT_NE(inst, nullptr) << id;
        EXPECT_EQ(inst->id, id);
    }
    EXPECT_GE(g_InstanceHash->KeyIndex()->Capacity(), 2 * int(entered.size()));
}

TEST_F(RoomsTest, HundredThousandInstancesOnALayerDestroyed)
{
    // Each case makes 100,000 instances on one instance layer and deletes
    // them in the given order (halfway the rest are checked in order), from
    // the active list or after all were deactivated. A search of the layer
    // or the list per deletion would take minutes here. (Speed is measured
    // by bench_objects_events.)
    constexpr int kCount = 100000;
    struct Case {
        const char* name;
        int order; // 1 reverse, 2 shuffled
        bool deactivated;
    };
    const Case cases[] = {
        {"reverse", 1, false},
        {"shuffled", 2, false},
        {"reverse, deactivated", 1, true},
        {"shuffled, deactivated", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        pkgw::RoomInfo r;
        r.name = "r";
        r.version = 2;
        r.layers = {InstanceLayer(2, 1, {99999})};
        ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
        Room_StartGame();
        CRoom* room = g_RunRoom;
        std::vector<CInstance*> made(kCount);
        for (int i = 0; i < kCount; ++i) made[size_t(i)] = room->AddInstance(0, 0, 0);
        if (c.deactivated) {
            for (CInstance* inst : made) inst->deactivated = true;
            room->UpdateActivation();
            ASSERT_EQ(room->deactivatedCount, kCount);
        }
        std::vector<int> order(kCount);
        for (int i = 0; i < kCount; ++i) order[size_t(i)] = c.order == 1 ? kCount - 1 - i : i;
        if (c.order == 2) std::shuffle(order.begin(), order.end(), std::mt19937(99));
        std::vector<bool> gone(kCount, false);
        for (int k = 0; k < kCount; ++k) {
            const int i = order[size_t(k)];
            const int id = made[size_t(i)]->id;
            room->DeleteInstance(made[size_t(i)]);
            gone[size_t(i)] = true;
            if (k == kCount / 2) {
                std::vector<int> rest;
                for (int j = 0; j < kCount; ++j) {
                    if (gone[size_t(j)]) continue;
                    rest.push_back(made[size_t(j)]->id);
                    if (j % 97 == 0) {
                        EXPECT_EQ(Instance_FindById(made[size_t(j)]->id), made[size_t(j)]);
                    }
                }
                EXPECT_EQ(AllLayers()[2], rest);
                EXPECT_EQ(c.deactivated ? Deactivated() : Active(), rest);
                EXPECT_EQ(Instance_FindById(id), nullptr);
            }
        }
        EXPECT_EQ(g_Layers.head->count, 0);
        EXPECT_EQ(room->activeCount, 0);
        EXPECT_EQ(room->deactivatedCount, 0);
        EXPECT_EQ(g_InstanceHash->Count(), 0);
        EXPECT_EQ(g_InstanceHash->KeyIndex()->Keys(), 0);
    }
}
