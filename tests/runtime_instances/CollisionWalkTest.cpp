// The walks over every active instance judge instances by a packed copy of
// their boxes. Between queries a room of instances changes in every way that
// moves, grows, turns, restales or replaces a box, and each query must give
// the answer of the instance tests asked one by one in list order (the first
// that meets, so the order counts as well).
#include "InstancesFixture.h"

#include <functional>
#include <limits>
#include <random>

#include "sprites/InstanceShape.h"

using namespace insttest;

namespace {

class CollisionWalk : public InstancesTest {};

// The instances of the active list in order.
std::vector<CInstance*> ActiveList()
{
    std::vector<CInstance*> list;
    for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next) list.push_back(inst);
    return list;
}

// The first instance in list order that test accepts; -4 for none.
int FirstId(const std::function<bool(CInstance*)>& test)
{
    for (CInstance* inst : ActiveList())
        if (test(inst)) return inst->id;
    return kInstanceNoone;
}

// Self moved to (x, y) for test and put back.
int FirstIdMoved(CInstance* self, float x, float y, const std::function<bool(CInstance*)>& test)
{
    const float ox = self->x, oy = self->y;
    self->SetPosition(x, y);
    const int id = FirstId(test);
    self->SetPosition(ox, oy);
    return id;
}

TEST_F(CollisionWalk, EveryChangeOfABoxReachesTheWalks)
{
    Enter();
    std::mt19937 rng(2718);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const int objects[] = {kWall, kMover, kWallChild, kGhost, kOther};
    // More than one block of the packed walk, with many instances overlapping.
    for (int i = 0; i < 150; ++i) Make(objects[pick(5)], uniform(0, kRoomWidth), uniform(0, kRoomHeight));
    CInstance* self = Make(kMover, 10, 10);

    using Change = std::function<void(CInstance*)>;
    const std::vector<std::pair<const char*, Change>> changes = {
        {"moves", [&](CInstance* i) { i->SetPosition(uniform(-20, kRoomWidth), uniform(-20, kRoomHeight)); }},
        {"scales", [&](CInstance* i) { i->SetImageXScale(uniform(-3, 3)); }},
        {"scales down", [&](CInstance* i) { i->SetImageYScale(uniform(-3, 3)); }},
        {"turns", [&](CInstance* i) { i->SetImageAngle(uniform(0, 360)); }},
        {"takes a mask", [&](CInstance* i) { i->SetMaskIndex(pick(3) - 1); }},
        {"takes a sprite", [&](CInstance* i) { i->SetSpriteIndex(pick(3) - 1); }},
        {"changes object", [&](CInstance* i) { Call("instance_change", {double(objects[pick(5)]), 0}, i); }},
        {"takes another's state",
         [&](CInstance* i) {
             const std::vector<CInstance*> list = ActiveList();
             const int id = i->id;
             i->CopyFrom(*list[size_t(pick(int(list.size())))], true);
             i->id = id;
         }},
        {"has its box worked out", [&](CInstance* i) { Collision_FreshBox(i); }},
        {"is deactivated", [&](CInstance* i) { Instance_Deactivate(i); }},
        {"joins a new instance", [&](CInstance* i) { Make(objects[pick(5)], i->x + 3, i->y + 3); }},
        {"leaves with the lists updated",
         [&](CInstance* i) {
             if (i != self) i->destroyed = true;
             Room_UpdateActiveLists();
             g_RunRoom->RemoveDestroyed();
         }},
    };
    int met = 0, asked = 0;
    for (int round = 0; round < 300; ++round) {
        // A query that meets nothing visits every instance with a stale box
        // and works its box out, so that the changes below find boxes the
        // walks go by.
        EXPECT_EQ(Command_CollisionRectangle(nullptr, -900, -900, -800, -800, kInstanceAll, false, false),
                  kInstanceNoone);
        // A few changes between the queries (self among the changed).
        std::string what;
        CInstance* changed = nullptr;
        for (int k = 0; k < 3; ++k) {
            if (ActiveList().size() < 40) Make(objects[pick(5)], uniform(0, kRoomWidth), uniform(0, kRoomHeight));
            const std::vector<CInstance*> list = ActiveList();
            CInstance* inst = k == 0 && round % 7 == 0 ? self : list[size_t(pick(int(list.size())))];
            const auto& change = changes[size_t(pick(int(changes.size())))];
            change.second(inst);
            what += std::string(change.first) + "; ";
            // (An instance that left is deleted.)
            changed = change.first == std::string("leaves with the lists updated") ? self : inst;
        }
        // Mostly about where the last changed instance now is.
        const bool nearChanged = pick(4) != 0;
        const float x1 = nearChanged ? changed->x + uniform(-40, 40) : uniform(-40, kRoomWidth);
        const float y1 = nearChanged ? changed->y + uniform(-40, 40) : uniform(-40, kRoomHeight);
        const float x2 = x1 + uniform(-60, 60), y2 = y1 + uniform(-60, 60);
        const bool notme = pick(2) == 1;
        auto alive = [&](CInstance* i) { return Instance_Alive(i) && !(notme && i == self); };
        struct Query {
            const char* name;
            int got;
            std::function<int()> expect;
        };
        const Query queries[] = {
            {"collision_rectangle", Command_CollisionRectangle(self, x1, y1, x2, y2, kInstanceAll, false, notme),
             [&] { return FirstId([&](CInstance* i) { return alive(i) && Instance_CollisionRectangle(i, x1, y1, x2, y2, false); }); }},
            {"collision_point", Command_CollisionPoint(self, x1, y1, kInstanceAll, true, notme),
             [&] { return FirstId([&](CInstance* i) { return alive(i) && Instance_CollisionPoint(i, x1, y1, true); }); }},
            {"collision_line", Command_CollisionLine(self, x1, y1, x2, y2, kInstanceAll, false, notme),
             [&] { return FirstId([&](CInstance* i) { return alive(i) && Instance_CollisionLine(i, x1, y1, x2, y2, false); }); }},
            {"collision_ellipse", Command_CollisionEllipse(self, x1, y1, x2, y2, kInstanceAll, false, notme),
             [&] { return FirstId([&](CInstance* i) { return alive(i) && Instance_CollisionEllipse(i, x1, y1, x2, y2, false); }); }},
            {"place_free", Command_PlaceFree(self, x1, y1) ? kInstanceNoone : 0,
             [&] {
                 return FirstIdMoved(self, x1, y1, [&](CInstance* i) { return i->solid && Collision_Instance(self, i, true); }) ==
                                kInstanceNoone
                            ? kInstanceNoone
                            : 0;
             }},
            {"place_empty", Command_PlaceEmpty(self, x1, y1) ? kInstanceNoone : 0,
             [&] {
                 return FirstIdMoved(self, x1, y1, [&](CInstance* i) { return Collision_Instance(self, i, true); }) ==
                                kInstanceNoone
                            ? kInstanceNoone
                            : 0;
             }},
            {"instance_place", [&] {
                 CInstance* found = Command_InstancePlace(self, x1, y1, kInstanceAll);
                 return found ? found->id : kInstanceNoone;
             }(),
             [&] { return FirstIdMoved(self, x1, y1, [&](CInstance* i) { return Instance_Alive(i) && Collision_Instance(self, i, true); }); }},
        };
        for (const Query& q : queries) {
            EXPECT_EQ(q.got, q.expect()) << q.name << " in round " << round << " after: " << what << " at " << x1
                                         << "," << y1 << " .. " << x2 << "," << y2;
            ++asked;
            met += q.got != kInstanceNoone;
        }
    }
    // Both answers came up often enough to mean something.
    EXPECT_GT(met, asked / 5);
    EXPECT_LT(met, asked - asked / 5);
}

TEST_F(CollisionWalk, AreasBeyondTheBoxRangeStillFindEveryInstance)
{
    // Areas whose edges lie outside what a box edge can hold, and boxes at
    // the ends of that range (a position too large for a box edge).
    Enter();
    Make(kWall, -1e12f, -1e12f);
    Make(kWall, 100, 100);
    Make(kWall, 2147483520.0f, 2147483520.0f);
    Make(kWall, -2147483520.0f, 120);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x1, y1, x2, y2;
    };
    const Case cases[] = {
        {-3e9f, -3e9f, 3e9f, 3e9f}, {-inf, -inf, inf, inf}, {3e9f, 3e9f, -3e9f, -3e9f}, {-1e12f, -1e12f, 0, 0},
        {0, 0, 3e9f, 3e9f},         {2147483520.0f, 2147483520.0f, 3e9f, 3e9f}, {120, 120, 3e9f, 3e9f},
        {-3e9f, 120, 120, 3e9f},    {-2147483520.0f, -2147483520.0f, 120, 120},
    };
    int found = 0;
    for (const Case& c : cases) {
        // Boxes stale, then worked out by the first round.
        for (CInstance* i : ActiveList()) i->MarkBoxStale();
        for (int round = 0; round < 2; ++round) {
            const int got = Command_CollisionRectangle(nullptr, c.x1, c.y1, c.x2, c.y2, kInstanceAll, false, false);
            const int expect = FirstId([&](CInstance* i) {
                return Instance_CollisionRectangle(i, c.x1, c.y1, c.x2, c.y2, false);
            });
            EXPECT_EQ(got, expect) << c.x1 << "," << c.y1 << " .. " << c.x2 << "," << c.y2 << " round " << round;
            found += got != kInstanceNoone;
        }
    }
    EXPECT_GT(found, 4);
}

}  // namespace
