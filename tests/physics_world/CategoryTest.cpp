// Collision categories: two dynamic boxes made overlapping in a world
// without gravity are pushed apart when their objects collide and stay
// overlapped when they pass through each other; the 32 slots, sharing a
// parent's slot, and the 33rd object.
#include "PhysicsWorldFixture.h"

#include "runtime/Event.h"

#include <cmath>

namespace {

using physicspkg::Box;

// Objects of the category game.
enum { kA = 0, kB, kC, kS, kAChild, kAChildOwn, kD };

void AddEvent(physicspkg::Game& g, int object, int other)
{
    static const char* kEmpty = "push.d 0\nconv.d.v\npopz.v\n";
    const int unit = g.Unit("tql_Object_" + std::to_string(object) + "_Collision_" + std::to_string(other), kEmpty);
    g.On(object, kEventCollision, other, unit);
}

class CategoryTest : public PhysicsWorldTest {
protected:
    void EnterCategoryGame()
    {
        m_game = physicspkg::Game{};
        m_game.objects = {Box("oA"), Box("oB"), Box("oC"), Box("oS"), Box("oAChild"), Box("oAChildOwn"), Box("oD")};
        m_game.objects[kAChild].parent = kA;
        m_game.objects[kAChildOwn].parent = kA;
        AddEvent(m_game, kA, kB);
        AddEvent(m_game, kS, kS);
        AddEvent(m_game, kAChildOwn, kC);
        pkgw::RoomInfo r = physicspkg::Room("room0", 30, 0.1f, 0.0f, 0.0f);
        m_game.rooms = {r};
        Enter(m_game);
    }
    // Makes first then second half a pixel apart and steps: true when the
    // solver pushed them apart.
    static bool Collide(int first, int second)
    {
        CInstance* a = Command_InstanceCreate(first, 50.0f, 100.0f);
        CInstance* b = Command_InstanceCreate(second, 50.0f, 100.5f);
        EXPECT_NE(Physics_ObjectOf(a), nullptr);
        EXPECT_NE(Physics_ObjectOf(b), nullptr);
        Steps(30);
        return std::fabs(b->y - a->y) > 0.9f;
    }
};

TEST_F(CategoryTest, PairsCollideByTheirEventsInEitherBindingOrder)
{
    struct Case {
        int first, second;
        bool collide;
    };
    const Case cases[] = {
        {kA, kB, true},   {kB, kA, true},        {kA, kC, false},        {kC, kB, false},
        {kS, kS, true},   {kA, kA, false},       {kB, kB, false},        {kC, kC, false},
        {kAChild, kB, true}, {kB, kAChild, true}, {kAChildOwn, kC, true}, {kAChildOwn, kB, true},
        {kS, kA, false},  {kD, kD, false},
    };
    for (const Case& c : cases) {
        Restart();
        EnterCategoryGame();
        EXPECT_EQ(Collide(c.first, c.second), c.collide) << c.first << " then " << c.second;
    }
}

TEST_F(CategoryTest, ChildWithTheParentsEventsSharesItsSlotAndOneWithMoreGetsItsOwn)
{
    EnterCategoryGame();
    CInstance* child = Command_InstanceCreate(kAChild, 10.0f, 10.0f);
    CInstance* parent = Command_InstanceCreate(kA, 30.0f, 10.0f);
    CInstance* own = Command_InstanceCreate(kAChildOwn, 50.0f, 10.0f);
    ASSERT_NE(Physics_ObjectOf(child), nullptr);
    EXPECT_EQ(Physics_ObjectOf(child)->categorySlot, Physics_ObjectOf(parent)->categorySlot);
    EXPECT_EQ(World()->categories[Physics_ObjectOf(child)->categorySlot].object, kA);
    EXPECT_NE(Physics_ObjectOf(own)->categorySlot, Physics_ObjectOf(parent)->categorySlot);
    EXPECT_EQ(World()->categories[Physics_ObjectOf(own)->categorySlot].object, kAChildOwn);
    // An object without any collision event has no slot and a filter that
    // touches nothing.
    CInstance* c = Command_InstanceCreate(kD, 70.0f, 10.0f);
    EXPECT_EQ(Physics_ObjectOf(c)->categorySlot, -1);
    const PhysicsFixtureData* d = PhysicsFixture_Data(Physics_ObjectOf(c)->body->GetFixtureList());
    EXPECT_EQ(d->category, 0u);
    EXPECT_EQ(d->mask, 0u);
}

// 33 objects, each with a collision event with itself.
class ManyCategoriesTest : public PhysicsWorldTest {
protected:
    void EnterManyGame()
    {
        m_game = physicspkg::Game{};
        for (int i = 0; i < 33; ++i) {
            m_game.objects.push_back(Box(("o" + std::to_string(i)).c_str()));
            AddEvent(m_game, i, i);
        }
        m_game.rooms = {physicspkg::Room("room0", 30, 0.1f, 0.0f, 0.0f)};
        Enter(m_game);
    }
};

TEST_F(ManyCategoriesTest, SlotsAboveSixteenWorkAndTheThirtyThirdTouchesNothing)
{
    EnterManyGame();
    for (int i = 0; i < 33; ++i) Command_InstanceCreate(i, float(20 * i), 400.0f);
    EXPECT_NE(Out().find("Unable to assign a collision category for object o32.\nConsider using parenting to reduce "
                         "collision overheads where possible."),
              std::string::npos)
        << Out();
    for (const int object : {20, 31, 32}) {
        CInstance* a = Command_InstanceCreate(object, 50.0f, 100.0f);
        CInstance* b = Command_InstanceCreate(object, 50.0f, 100.5f);
        Steps(30);
        EXPECT_EQ(std::fabs(b->y - a->y) > 0.9f, object != 32) << object;
        if (object == 32) {
            const PhysicsFixtureData* d = PhysicsFixture_Data(Physics_ObjectOf(a)->body->GetFixtureList());
            EXPECT_EQ(d->category, 0u);
            EXPECT_EQ(d->mask, 0u);
        }
        g_RunRoom->DeleteInstance(a);
        g_RunRoom->DeleteInstance(b);
    }
}

TEST_F(CategoryTest, EnteringManyBodiesRefiltersOnlyWhenASlotChanges)
{
    // Filters are set once a slot's mask is known; more bodies of the same
    // objects leave the existing fixtures' filters as they are.
    EnterCategoryGame();
    CInstance* a = Command_InstanceCreate(kA, 10.0f, 10.0f);
    const PhysicsFixtureData* da = PhysicsFixture_Data(Physics_ObjectOf(a)->body->GetFixtureList());
    EXPECT_EQ(da->mask, 0u);   // no partner with a slot yet
    Command_InstanceCreate(kB, 30.0f, 10.0f);
    const int slotA = Physics_ObjectOf(a)->categorySlot;
    EXPECT_EQ(da->mask, World()->categories[slotA].mask);
    EXPECT_NE(da->mask, 0u);
    for (int i = 0; i < 50; ++i) Command_InstanceCreate(i % 2 ? kA : kB, float(40 + i), 200.0f);
    EXPECT_EQ(da->mask, World()->categories[slotA].mask);
}

}  // namespace
