// The collision phase and the queries with the collision index against the
// plain walks over every instance (Collision_UseIndex(false)): rooms of
// random instances (speeds, solid flags, sprites with and without precise
// masks, scales and angles, a child object), stepped a few times, whose
// collision events make one kind of change each (or all kinds) and ask the
// queries. Every event (self, other, both positions, in order), every
// answer of the queries asked in the events and after each phase, and every
// instance's place after the phase (after the solid step-back) must be the
// same both ways.
#include "InstancesFixture.h"
#include "NativeHandlers.h"

#include "runtime/Event.h"
#include "runtime/StepPhases.h"
#include "sprites/InstanceShape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace insttest;

namespace {

// Sprites: a plain box, a precise ring, a precise wide bar, a small precise
// diamond.
enum { kSprBox = 0, kSprRing = 1, kSprBar = 2, kSprDiamond = 3, kSpriteCount = 4 };
// Objects: "a" (box), "b" (ring, solid), "c" (bar, child of a), "d"
// (diamond); events: a with b, b with c, c with c, d with a (which c's
// instances also answer as a's child), b with d.
constexpr int kObjects = 4;

pkgw::SpriteRecord PreciseSprite(const char* name, int w, int h, bool (*inside)(int x, int y, int w, int h))
{
    pkgw::SpriteRecord s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.originX = w / 2;
    s.originY = h / 2;
    s.precise = true;
    s.frames = {-1};
    std::vector<uint8_t> mask(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask[size_t(y * w + x)] = inside(x, y, w, h) ? 1 : 0;
    s.masks = {mask};
    return s;
}

bool Ring(int x, int y, int w, int h)
{
    const int dx = 2 * x - w + 1, dy = 2 * y - h + 1, r2 = dx * dx + dy * dy;
    return r2 <= w * w && r2 >= (w * w) / 3;
}
bool Bar(int, int y, int, int h) { return y >= h / 4 && y < h - h / 4; }
bool Diamond(int x, int y, int w, int h) { return std::abs(2 * x - w + 1) + std::abs(2 * y - h + 1) <= w; }

// What the events do besides noting themselves.
enum Change { kNothing, kMoves, kCreates, kDestroys, kReshapes, kTurnsSolid, kDeactivates, kChangesObject, kAll };

struct Walked {
    Change change = kNothing;
    std::vector<std::string> log;
    int changes = 0;    // changes the events made
    int most = 0;       // creations stop at this many active instances
    uint64_t events = 0;
};
Walked* g_Run = nullptr;

uint64_t Mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

std::string Place(const CInstance* i)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d(%d)@%.3f,%.3f", i->id, i->object_index, double(i->x), double(i->y));
    return text;
}

int Id(CInstance* i) { return i ? i->id : kInstanceNoone; }

// The queries of every kind around (x, y) for self, noted.
void Ask(CInstance* self, float x, float y, uint64_t h, const char* when)
{
    const int objs[] = {kInstanceAll, int(h % kObjects), Id(self), int(h >> 8) % kObjects};
    const int obj = objs[(h >> 4) % 4];
    const float w = float((h >> 12) % 40), v = float((h >> 20) % 30) - 10;
    const bool precise = (h >> 28) & 1, notme = (h >> 29) & 1;
    std::string out = std::string(when) + " ask " + std::to_string(obj) + ":";
    out += " place " + std::to_string(Id(Command_InstancePlace(self, x + v, y, obj)));
    out += " meet " + std::to_string(Command_PlaceMeeting(self, nullptr, x, y + v, obj));
    out += " free " + std::to_string(Command_PlaceFree(self, x - v, y));
    out += " empty " + std::to_string(Command_PlaceEmpty(self, x, y - v));
    out += " point " + std::to_string(Command_CollisionPoint(self, x, y, obj, precise, notme));
    out += " rect " + std::to_string(Command_CollisionRectangle(self, x - w, y - v, x + w, y + v, obj, precise, notme));
    out += " circle " + std::to_string(Command_CollisionEllipse(self, x - w, y - w, x + w, y + w, obj, precise, notme));
    out += " line " + std::to_string(Command_CollisionLine(self, x - w, y + v, x + w, y - v, obj, precise, notme));
    out += " position " + std::to_string(Id(Command_InstancePosition(x, y, obj)));
    g_Run->log.push_back(out);
}

std::vector<CInstance*> Active()
{
    std::vector<CInstance*> list;
    for (CInstance* i = g_RunRoom->activeHead; i; i = i->next) list.push_back(i);
    return list;
}

// The collision events: each notes itself, asks the queries now and then,
// and makes its run's change about one time in three.
void Collided(CInstance* self, CInstance* other)
{
    Walked& r = *g_Run;
    const uint64_t h = Mix(uint64_t(self->id) * 1000003u + uint64_t(other->id) * 7919u + r.events++);
    r.log.push_back("event " + std::to_string(g_CurrentEventNumber) + " " + Place(self) + " with " + Place(other));
    if (h % 5 == 0) Ask(self, self->x, self->y, h >> 3, "in event");
    const Change c = r.change == kAll ? Change(1 + (h >> 40) % (kAll - 1)) : r.change;
    if ((h >> 32) % 3 != 0 || c == kNothing) return;
    ++r.changes;
    CInstance* who = (h >> 35) & 1 ? self : other;
    const std::vector<CInstance*> all = Active();
    CInstance* somewhere = all[size_t((h >> 44) % all.size())];
    switch (c) {
    case kMoves:
        // Onto another instance (perhaps one the walk has yet to meet), or a
        // little way off.
        if ((h >> 36) & 1) who->SetPosition(somewhere->x + 2, somewhere->y - 1);
        else who->SetPosition(who->x + float(int((h >> 50) % 41) - 20), who->y + float(int((h >> 56) % 41) - 20));
        break;
    case kCreates:
        // Made during the phase: skipped by the pair walked now, met by the
        // pairs after it, and there for the queries.
        if (g_RunRoom->activeCount < r.most) Command_InstanceCreate(int((h >> 36) % kObjects), somewhere->x + 1, somewhere->y);
        break;
    case kDestroys: Command_InstanceDestroy(who); break;
    case kReshapes:
        switch ((h >> 36) % 4) {
        case 0: who->SetImageXScale(float((h >> 40) % 5) * 0.75f); break;
        case 1: who->SetImageAngle(float((h >> 40) % 360)); break;
        case 2: who->SetSpriteIndex(int((h >> 40) % kSpriteCount)); break;
        default: who->SetMaskIndex(int((h >> 40) % (kSpriteCount + 1)) - 1); break;
        }
        break;
    case kTurnsSolid:
        who->solid = !who->solid;
        who->SetHSpeed(-who->hspeed);
        break;
    case kDeactivates: Instance_Deactivate(who); break;
    case kChangesObject: Command_InstanceChange(who, int((h >> 36) % kObjects), false); break;
    default: break;
    }
}

// Stand-in skeletons: the pose is a disc of radius 12 about the position,
// its box the square around it. The indexes cannot judge such an instance by
// its box; whatever the shape, both ways must ask it the same.
constexpr float kPoseRadius = 12.0f;
int g_Pose = 0;

bool DiscMeetsRect(const CInstance* s, float x1, float y1, float x2, float y2)
{
    const float nx = std::clamp(s->x, std::min(x1, x2), std::max(x1, x2));
    const float ny = std::clamp(s->y, std::min(y1, y2), std::max(y1, y2));
    return (nx - s->x) * (nx - s->x) + (ny - s->y) * (ny - s->y) <= kPoseRadius * kPoseRadius;
}

void InstallStandInSkeletons()
{
    g_InstanceSpriteHost.skeletonCreate = [](int) { return reinterpret_cast<CSkeletonInstance*>(&g_Pose); };
    g_InstanceSpriteHost.skeletonFree = [](CSkeletonInstance*) {};
    g_SkeletonShape.box = [](CInstance* i) {
        const int32_t x = int32_t(std::floor(i->x)), y = int32_t(std::floor(i->y)), r = int32_t(kPoseRadius);
        i->SetBox(x - r, y - r, x + r, y + r);
    };
    g_SkeletonShape.point = [](CInstance* i, float x, float y) { return DiscMeetsRect(i, x, y, x, y); };
    g_SkeletonShape.rectangle = [](CInstance* i, float x1, float y1, float x2, float y2) {
        return DiscMeetsRect(i, x1, y1, x2, y2);
    };
    g_SkeletonShape.line = g_SkeletonShape.rectangle;
    g_SkeletonShape.ellipse = g_SkeletonShape.rectangle;
    g_SkeletonShape.collide = [](CInstance* a, CInstance* b) {
        if (a->skeleton && b->skeleton) return std::hypot(a->x - b->x, a->y - b->y) <= 2 * kPoseRadius;
        CInstance* disc = a->skeleton ? a : b;
        const CInstance* other = a->skeleton ? b : a;
        return DiscMeetsRect(disc, float(other->bbox_left), float(other->bbox_top), float(other->bbox_right) + 1,
                             float(other->bbox_bottom) + 1);
    };
}

class CollisionIndex : public InstancesTest {
protected:
    // A room with n random instances from seed within width x height.
    void EnterRandom(uint32_t seed, int n, float width, float height)
    {
        m_handlers.Install("tql_Collided_", {Collided});
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "CollisionIndex";
        g.lastInstanceId = 100000;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteSPRT(w,
                        {BoxSprite("sprBox", 16), PreciseSprite("sprRing", 20, 20, Ring),
                         PreciseSprite("sprBar", 30, 10, Bar), PreciseSprite("sprDiamond", 12, 12, Diamond)},
                        {});
        std::vector<pkgw::ObjectInfo> objects = {ObjectOf("a", kSprBox, false), ObjectOf("b", kSprRing, true),
                                                 ObjectOf("c", kSprBar, false, 0), ObjectOf("d", kSprDiamond, false)};
        const std::pair<int, int> pairs[] = {{0, 1}, {1, 2}, {2, 2}, {3, 0}, {1, 3}};
        for (auto [self, other] : pairs) objects[size_t(self)].events[kEventCollision].push_back({other, 0});
        pkgw::WriteOBJT(w, objects, 15);
        pkgw::RoomInfo r;
        r.name = "room0";
        r.width = kRoomWidth;
        r.height = kRoomHeight;
        pkgw::WriteROOM(w, {r});
        w.AddStrings();
        m_bytes = w.Build();
        ASSERT_NO_FATAL_FAILURE(StartGame());
        if (m_skeletons) InstallStandInSkeletons();
        std::mt19937 rng(seed);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        for (int i = 0; i < n; ++i) {
            CInstance* inst = Make(int(rng() % kObjects), uniform(0, width), uniform(0, height));
            inst->SetHSpeed(uniform(-4, 4));
            inst->SetVSpeed(uniform(-4, 4));
            if (rng() % 5 == 0) inst->solid = !inst->solid;
            if (rng() % 6 == 0) inst->SetImageXScale(uniform(0.5f, 2.0f));
            if (rng() % 6 == 0) inst->SetImageAngle(uniform(0, 360));
            // Giants: boxes many times the usual one, which the indexes hold
            // apart from the rest.
            if (m_giants && rng() % 12 == 0) inst->SetImageYScale(uniform(8.0f, 30.0f));
            if (m_skeletons && rng() % 7 == 0) inst->GetSkeletonInstance();
        }
    }

    // A few steps as the step phases make them: previous positions, the
    // moves, the collision phase, the queries, the list updates.
    void Steps(Walked& run, uint32_t seed, int n, float width, float height, int steps)
    {
        g_Run = &run;
        run.most = 2 * n;
        EnterRandom(seed, n, width, height);
        for (int s = 0; s < steps; ++s) {
            for (CInstance* i : Active()) {
                i->xprevious = i->x;
                i->yprevious = i->y;
                i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
            }
            HandleCollision();
            std::string places = "after phase";
            for (CInstance* i : Active()) places += " " + Place(i) + (i->destroyed ? "x" : "");
            run.log.push_back(places);
            uint64_t h = Mix(seed * 31u + uint32_t(s));
            for (CInstance* i : Active()) {
                h = Mix(h);
                if (h % 4 == 0 && !i->destroyed) Ask(i, i->x + float(h % 7) - 3, i->y, h >> 3, "after");
            }
            Room_UpdateActiveLists();
            g_RunRoom->RemoveDestroyed();
        }
        g_Run = nullptr;
    }

    // The run with the index and without, from the same room.
    void Compare(Change change, uint32_t seed, int n, float width, float height, int steps)
    {
        Walked plain, indexed;
        plain.change = indexed.change = change;
        Collision_UseIndex(false);
        Steps(plain, seed, n, width, height, steps);
        Collision_UseIndex(true);
        TearDown();
        SetUp();
        Steps(indexed, seed, n, width, height, steps);
        ASSERT_EQ(plain.log.size(), indexed.log.size()) << "change " << change << " seed " << seed;
        for (size_t i = 0; i < plain.log.size(); ++i)
            ASSERT_EQ(plain.log[i], indexed.log[i]) << "change " << change << " seed " << seed << " line " << i;
        // The rooms met often, and the events changed them.
        EXPECT_GT(plain.events, uint64_t(n / 10)) << change;
        if (change != kNothing) EXPECT_GT(plain.changes, 10) << change;
        m_events += plain.events;
    }

    void TearDown() override
    {
        Collision_UseIndex(true);
        InstancesTest::TearDown();
    }

    NativeHandlers m_handlers;
    uint64_t m_events = 0;
    bool m_giants = false;
    bool m_skeletons = false;
};

TEST_F(CollisionIndex, EventsAndAnswersAsThePlainWalks)
{
    // The index stands in for the phase's walk only with the real test.
    ASSERT_EQ(g_StepHooks.instancesCollide, g_StepHooks.boxedCollide);
    const Change changes[] = {kNothing,   kMoves,       kCreates,       kDestroys, kReshapes,
                              kTurnsSolid, kDeactivates, kChangesObject, kAll};
    for (Change c : changes)
        for (uint32_t seed : {11u, 12u}) Compare(c, seed * 100 + uint32_t(c), 220, 360, 260, 4);
}

TEST_F(CollisionIndex, CrowdedAndSparseRooms)
{
    // A pile, where the walks go over every slot, and a large room of few
    // meetings, with every kind of change.
    Compare(kAll, 7, 90, 40, 40, 3);
    Compare(kAll, 8, 600, 1200, 1200, 3);
}

TEST_F(CollisionIndex, GiantsAmongTheUsualBoxes)
{
    // A room where one instance in twelve is tall enough to cross many
    // cells: quiet events, where one answer serves a whole walk, and every
    // kind of change.
    m_giants = true;
    Compare(kNothing, 21, 400, 900, 700, 3);
    Compare(kAll, 22, 400, 900, 700, 3);
}

TEST_F(CollisionIndex, SkeletonsAmongTheBoxes)
{
    // One instance in seven answers from its pose: walked against every
    // instance of the other list, and met by every instance walked against
    // its own.
    m_skeletons = true;
    Compare(kNothing, 31, 300, 700, 500, 3);
    Compare(kAll, 32, 300, 700, 500, 3);
}

} // namespace
