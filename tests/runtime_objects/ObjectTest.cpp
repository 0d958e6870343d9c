// Objects from a written package: fields, parents, own and inherited
// handlers, per-event lists, collision pairs, refused records, parent cycles,
// object_add and object_delete.
#include "ObjectsFixture.h"

#include "core/RValue.h"

namespace objtest {
namespace {

void H_Noop(CInstance*, CInstance*) {}

enum Index { P = 0, C = 1, A = 2, B = 3, Hole = 4, D = 5 };

// P: create and step. C: child of P with its own create. A: collides with P
// and with D. B: child of P, no events. 4: empty slot. D: collides with A and
// has a keyboard event for key 190.
std::vector<pkgw::ObjectInfo> Family()
{
    std::vector<pkgw::ObjectInfo> o;
    o.push_back(MakeObj("P"));
    o[P].events[kEventCreate].push_back({0, 0});
    o[P].events[kEventStep].push_back({0, 0});
    o[P].depth = -5;
    o[P].solid = true;
    o[P].sprite = 3;
    o.push_back(MakeObj("C", P));
    o[C].events[kEventCreate].push_back({0, 0});
    o.push_back(MakeObj("A"));
    o[A].events[kEventCollision].push_back({P, 0});
    o[A].events[kEventCollision].push_back({D, 0});
    o.push_back(MakeObj("B", P));
    pkgw::ObjectInfo hole;
    hole.present = false;
    o.push_back(hole);
    o.push_back(MakeObj("D"));
    o[D].events[kEventCollision].push_back({A, 0});
    o[D].events[kEventKeyboard].push_back({190, 0});
    o[D].events[kEventKeyboard].push_back({65, 0});
    return o;
}

TEST_F(ObjectsTest, LoadsFieldsAndLinksParents)
{
    UseHandlers({H_Noop});
    ASSERT_TRUE(Load(Family())) << Log();
    EXPECT_EQ(g_ObjectCount, 6);
    EXPECT_TRUE(Object_Exists(P));
    EXPECT_FALSE(Object_Exists(Hole));
    EXPECT_STREQ(Object_Name(Hole), "<undefined>");
    EXPECT_STREQ(Object_Name(C), "C");
    EXPECT_EQ(Object_Find("D"), D);
    EXPECT_EQ(Object_Find("d"), -1);
    CObject* p = Object_GetByIndex(P);
    EXPECT_EQ(p->depth, -5);
    EXPECT_EQ(p->spriteIndex, 3);
    EXPECT_TRUE(p->Solid());
    EXPECT_TRUE(p->Visible());
    EXPECT_FALSE(p->Persistent());
    EXPECT_EQ(Object_GetByIndex(C)->parent, p);
    EXPECT_EQ(Object_GetByIndex(B)->parent, p);
    EXPECT_EQ(Object_GetByIndex(A)->parent, nullptr);
    EXPECT_TRUE(Object_GetByIndex(C)->IsDescendantOf(P));
    EXPECT_FALSE(p->IsDescendantOf(P));
}

TEST_F(ObjectsTest, EventListsAndCollisionPairs)
{
    UseHandlers({H_Noop});
    ASSERT_TRUE(Load(Family())) << Log();
    ObjectLists_Build();
    EXPECT_EQ(ListOf(kEventStep, 0), (std::vector<int>{P, C, B}));
    EXPECT_EQ(ListOf(kEventCreate, 0), (std::vector<int>{P, C, B}));
    EXPECT_EQ(ListOf(kEventKeyboard, 65), (std::vector<int>{D}));
    EXPECT_EQ(ListOf(kEventDestroy, 0), (std::vector<int>{}));
    // Keyboard lists stop at 128: key 190 is never raised.
    EXPECT_EQ(ObjectLists_Get(kEventKeyboard, 190), nullptr);
    EXPECT_EQ(ObjectLists_Get(kEventTrigger, 0), nullptr);

    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < g_CollisionPairs.count; ++i) {
        const CollisionPair& cp = g_CollisionPairs.items[i];
        pairs.push_back({cp.first, cp.second});
        EXPECT_EQ(cp.firstObject, Object_GetByIndex(cp.first));
        EXPECT_EQ(cp.secondObject, Object_GetByIndex(cp.second));
    }
    // A with P and P's children; A and D collide both ways: one pair, A first.
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{A, P}, {A, C}, {A, B}, {A, D}}));
}

TEST_F(ObjectsTest, HandlerLookupOwnInheritedAndCollisionAncestors)
{
    UseHandlers({H_Noop});
    ASSERT_TRUE(Load(Family())) << Log();
    int holder = -1;
    EXPECT_NE(FindEventHandler(C, kEventStep, 0, &holder), nullptr);
    EXPECT_EQ(holder, P);
    EXPECT_NE(FindEventHandler(C, kEventCreate, 0, &holder), nullptr);
    EXPECT_EQ(holder, C);
    EXPECT_NE(FindEventHandler(A, kEventCollision, B, &holder), nullptr);
    EXPECT_EQ(holder, A);
    EXPECT_EQ(FindEventHandler(A, kEventCollision, A, &holder), nullptr);
    EXPECT_EQ(FindEventHandler(Hole, kEventStep, 0, &holder), nullptr);
    EXPECT_TRUE(Object_GetByIndex(B)->HasEventInherited(kEventStep, 0));
    EXPECT_EQ(Object_GetByIndex(B)->GetEvent(kEventStep, 0), nullptr);
}

TEST_F(ObjectsTest, EventsWithoutCodeAreNoHandlers)
{
    // No compiled game and no CODE chunk: events load without code.
    ASSERT_TRUE(Load(Family())) << Log();
    EXPECT_EQ(FindEventHandler(P, kEventStep, 0, nullptr), nullptr);
    ObjectLists_Build();
    EXPECT_TRUE(ListOf(kEventStep, 0).empty());
}

TEST_F(ObjectsTest, OldVersionsReadTheirPhysicsFields)
{
    struct Case {
        int version;
        bool physics;
        float friction;
    };
    for (Case c : {Case{5, false, 0.2f}, Case{8, true, 0.2f}, Case{15, true, 0.75f}}) {
        std::vector<pkgw::ObjectInfo> o{MakeObj("phys")};
        o[0].physics = true;
        o[0].shape = 2;
        o[0].friction = 0.75f;
        o[0].points = {{1, 2}, {3, 4}, {5, 6}};
        o[0].events[kEventStep].push_back({2, 0});
        ASSERT_TRUE(Load(o, c.version)) << c.version << Log();
        CObject* obj = Object_GetByIndex(0);
        EXPECT_EQ(obj->usesPhysics, c.physics) << c.version;
        EXPECT_EQ(obj->friction, c.friction) << c.version;
        EXPECT_EQ(obj->pointCount, c.physics ? 3 : 0) << c.version;
        if (c.physics) {
            EXPECT_EQ(obj->points[2].y, 6.0f);
        }
        EXPECT_EQ(obj->events[kEventStep].count, 3) << c.version;
        Reset();
    }
}

TEST_F(ObjectsTest, RefusesImpossibleEventNumbers)
{
    struct Case {
        int type;
        int number;
        bool ok;
    };
    const Case cases[] = {
        {kEventStep, -1, false},         {kEventStep, 255, true},        {kEventStep, 256, false},
        {kEventCollision, 99999, true},  {kEventCollision, 100000, false}, {kEventOther, INT32_MIN, false},
        {kEventKeyPress, 1 << 30, false},
    };
    for (const Case& c : cases) {
        std::vector<pkgw::ObjectInfo> o{MakeObj("o")};
        o[0].events[c.type].push_back({c.number, 0});
        EXPECT_EQ(Load(o), c.ok) << c.type << "/" << c.number;
        if (!c.ok) {
            EXPECT_NE(Log().find("OBJT: object 0 has event"), std::string::npos);
        }
        Reset();
    }
}

TEST_F(ObjectsTest, RefusesRecordsOutsideThePackage)
{
    std::vector<pkgw::ObjectInfo> o{MakeObj("a"), MakeObj("b")};
    o[1].events[kEventStep].push_back({0, 0});
    ASSERT_TRUE(Load(o));
    // Point the second object's record past the end, then its event list.
    pkgw::Bytes good = m_bytes;
    uint32_t objt = 0;
    for (size_t i = 0; i + 8 <= good.size(); i += 4)
        if (std::memcmp(&good[i], "OBJT", 4) == 0) {
            objt = uint32_t(i + 8);
            break;
        }
    ASSERT_NE(objt, 0u);
    pkgw::Bytes bad = good;
    pkgw::SetU32(bad, objt + 8, uint32_t(bad.size()) + 100);
    Reset();
    Object_RegisterLoader();
    EXPECT_TRUE(LoadGameData_FirstPass(bad.data(), uint32_t(bad.size())));
    EXPECT_FALSE(LoadGameData_ProcessChunks(bad.data(), uint32_t(bad.size())));
    Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
    // Too many event types in the table.
    bad = good;
    uint32_t rec = pkgw::GetU32(bad, objt + 8);
    pkgw::SetU32(bad, rec + 80, 13);
    Reset();
    Object_RegisterLoader();
    EXPECT_TRUE(LoadGameData_FirstPass(bad.data(), uint32_t(bad.size())));
    EXPECT_FALSE(LoadGameData_ProcessChunks(bad.data(), uint32_t(bad.size())));
    Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
    EXPECT_NE(Log().find("event types"), std::string::npos);
}

TEST_F(ObjectsTest, ParentCyclesAreRefused)
{
    UseHandlers({H_Noop});
    // 0 -> 1 -> 2 -> 0 and 3 -> 3; 4 -> 1 is fine.
    std::vector<pkgw::ObjectInfo> o{MakeObj("x", 1), MakeObj("y", 2), MakeObj("z", 0), MakeObj("self", 3), MakeObj("w", 1)};
    o[2].events[kEventStep].push_back({0, 0});
    ASSERT_TRUE(Load(o)) << Log();
    EXPECT_EQ(Object_GetByIndex(0)->parent, Object_GetByIndex(1));
    EXPECT_EQ(Object_GetByIndex(1)->parent, Object_GetByIndex(2));
    EXPECT_EQ(Object_GetByIndex(2)->parent, nullptr); // would close the cycle
    EXPECT_EQ(Object_GetByIndex(3)->parent, nullptr);
    EXPECT_EQ(Object_GetByIndex(4)->parent, Object_GetByIndex(1));
    EXPECT_NE(Log().find("cycle"), std::string::npos);
    // Walks end: lists build and inherited look-ups terminate.
    ObjectLists_Build();
    EXPECT_EQ(ListOf(kEventStep, 0), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(FindEventHandler(3, kEventStep, 0, nullptr), nullptr);

    EXPECT_FALSE(Object_SetParent(2, 4)); // 4 -> 1 -> 2
    EXPECT_FALSE(Object_SetParent(3, 3));
    EXPECT_FALSE(Object_SetParent(3, 77));
    EXPECT_TRUE(Object_SetParent(3, 2));
    EXPECT_EQ(Object_GetByIndex(3)->parent, Object_GetByIndex(2));
    EXPECT_TRUE(Object_SetParent(3, -1));
    EXPECT_EQ(Object_GetByIndex(3)->parent, nullptr);
}

TEST_F(ObjectsTest, ObjectAddNamesByIndexAndIsListedAfterRebuild)
{
    std::vector<pkgw::ObjectInfo> o;
    for (int i = 0; i < 16; ++i) o.push_back(MakeObj("o" + std::to_string(i)));
    ASSERT_TRUE(Load(o));
    ObjectLists_Build();
    EXPECT_EQ(Object_Add(), 16);
    EXPECT_STREQ(Object_Name(16), "__newobject16");
    EXPECT_EQ(Object_Find("__newobject16"), 16);
    EXPECT_EQ(Object_Add(), 17);
    EXPECT_EQ(g_ObjectCount, 18);
}

// Look-up by name goes through an index that follows every change of the
// table: duplicates give the lowest index (also when the table's walk meets
// a higher one first: index 600 lies in an earlier bucket than 100), a
// deleted object is no longer found, a rename moves the name, and a load over
// the table starts afresh.
TEST_F(ObjectsTest, FindByNameFollowsAddsDeletesRenamesAndReloads)
{
    std::vector<pkgw::ObjectInfo> o;
    for (int i = 0; i < 700; ++i) o.push_back(MakeObj("o" + std::to_string(i)));
    o[100].name = "twin";
    o[600].name = "twin";
    o[650].name = "twin";
    ASSERT_TRUE(Load(o)) << Log();
    EXPECT_EQ(Object_Find("o699"), 699);
    EXPECT_EQ(Object_Find("twin"), 100);
    EXPECT_EQ(Object_Find("o100"), -1);
    EXPECT_EQ(Object_Find(""), -1);
    EXPECT_EQ(Object_Find(nullptr), -1);

    EXPECT_TRUE(Object_Delete(100));
    EXPECT_EQ(Object_Find("twin"), 600);
    const int added = Object_Add();
    EXPECT_EQ(Object_Find("__newobject700"), added);
    Object_GetByIndex(added)->SetName("twin");
    EXPECT_EQ(Object_Find("__newobject700"), -1);
    EXPECT_EQ(Object_Find("twin"), 600);
    Object_GetByIndex(600)->SetName("single");
    EXPECT_EQ(Object_Find("single"), 600);
    EXPECT_EQ(Object_Find("twin"), 650);

    ASSERT_TRUE(Load({MakeObj("twin"), MakeObj("o699")})) << Log();
    EXPECT_EQ(Object_Find("twin"), 0);
    EXPECT_EQ(Object_Find("o699"), 1);
    EXPECT_EQ(Object_Find("single"), -1);
}

TEST_F(ObjectsTest, DeleteRefusedWhileInstancesOfTheObjectOrDescendantsExist)
{
    UseHandlers({H_Noop});
    ASSERT_TRUE(Load(Family())) << Log();
    ObjectLists_Build();
    CInstance* c = Instance_Create(0, 0, 100001, C);
    EXPECT_FALSE(Object_Delete(P)); // a descendant's instance
    EXPECT_FALSE(Object_Delete(C));
    EXPECT_TRUE(Object_Exists(P));
    Instance_Delete(c);
    // A queued change into A keeps A alive too.
    CInstance* b = Instance_Create(0, 0, 100002, B);
    b->ChangeObject(A);
    EXPECT_FALSE(Object_Delete(A));
    b->ApplyObjectChange();
    Instance_ClearPending();
    Instance_Delete(b);

    EXPECT_TRUE(Object_Delete(P));
    EXPECT_FALSE(Object_Exists(P));
    EXPECT_EQ(Object_GetByIndex(C)->parent, nullptr);
    EXPECT_EQ(Object_GetByIndex(B)->parent, nullptr);
    // The lists were rebuilt: no list or pair names the deleted object.
    EXPECT_EQ(ListOf(kEventStep, 0), (std::vector<int>{}));
    EXPECT_EQ(ListOf(kEventCreate, 0), (std::vector<int>{C}));
    for (int i = 0; i < g_CollisionPairs.count; ++i) {
        EXPECT_NE(g_CollisionPairs.items[i].first, P);
        EXPECT_NE(g_CollisionPairs.items[i].second, P);
    }
    EXPECT_FALSE(Object_Delete(P));
}

TEST_F(ObjectsTest, InstanceListsFollowTheFamily)
{
    UseHandlers({H_Noop});
    ASSERT_TRUE(Load(Family())) << Log();
    CInstance* p = Instance_Create(0, 0, 100001, P);
    CInstance* c = Instance_Create(0, 0, 100002, C);
    CInstance* a = Instance_Create(0, 0, 100003, A);
    CObject* po = Object_GetByIndex(P);
    EXPECT_EQ(po->instances.Count(), 1);
    EXPECT_EQ(po->instancesRecursive.Count(), 2);
    EXPECT_TRUE(po->instancesRecursive.Contains(c));
    EXPECT_EQ(Object_GetByIndex(C)->instancesRecursive.Count(), 1);
    Instance_Delete(c);
    EXPECT_EQ(po->instancesRecursive.Count(), 1);
    EXPECT_EQ(po->instancesRecursive.First(), p);
    Object_ClearAllInstanceLists();
    EXPECT_EQ(po->instances.Count(), 0);
    EXPECT_EQ(Object_GetByIndex(A)->instances.Count(), 0);
    (void)a;
}

TEST_F(ObjectsTest, InvalidEventArgumentIsARuntimeError)
{
    UseHandlers({H_Noop});
    ASSERT_TRUE(Load(Family())) << Log();
    EXPECT_EQ(Object_GetByIndex(P)->GetEvent(12, 0), nullptr);
    EXPECT_EQ(s_exitCode, 1);
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::string(g_ErrorLast->text).find("Invalid event argument"), std::string::npos);
}

} // namespace
} // namespace objtest

namespace objtest {
namespace {

TEST_F(ObjectsTest, SharedRecordsWithHighCollisionNumbersAreRefused)
{
    // 3000 objects whose records all point at one record with a collision
    // event for object 99999: a few kilobytes asking for 300 million slots.
    std::vector<pkgw::ObjectInfo> o{MakeObj("big")};
    o[0].events[kEventCollision].push_back({99999, 0});
    ASSERT_TRUE(Load(o));
    pkgw::Bytes b = m_bytes;
    uint32_t objt = 0;
    for (size_t i = 0; i + 8 <= b.size(); i += 4)
        if (std::memcmp(&b[i], "OBJT", 4) == 0) {
            objt = uint32_t(i);
            break;
        }
    ASSERT_NE(objt, 0u);
    uint32_t rec = pkgw::GetU32(b, objt + 12);
    const uint32_t n = 3000;
    // A new OBJT chunk at the end: count and n offsets to the same record.
    pkgw::Bytes chunk;
    pkgw::PutU32(chunk, n);
    for (uint32_t i = 0; i < n; ++i) pkgw::PutU32(chunk, rec);
    std::memcpy(&b[objt], "OBJX", 4); // the old one is skipped
    b.insert(b.end(), {'O', 'B', 'J', 'T'});
    pkgw::PutU32(b, uint32_t(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
    pkgw::SetU32(b, 4, uint32_t(b.size() - 8));
    Reset();
    Object_RegisterLoader();
    ASSERT_TRUE(LoadGameData_FirstPass(b.data(), uint32_t(b.size())));
    EXPECT_FALSE(LoadGameData_ProcessChunks(b.data(), uint32_t(b.size())));
    Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
    EXPECT_NE(Log().find("more slots"), std::string::npos) << Log();
}

} // namespace
} // namespace objtest
