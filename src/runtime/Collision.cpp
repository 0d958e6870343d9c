#include "runtime/Collision.h"

#include "core/ObjectLookup.h"
#include "core/Random.h"
#include "core/RealConvert.h"
#include "runtime/Command.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

CollisionHost g_CollisionHost;

namespace {

constexpr float kFarAway = 1000000.0f;
constexpr int kRandomTries = 100;
constexpr int kBounceTries = 35;

bool IsObjectIndex(int obj) { return obj >= 0 && obj < kInstanceIdBase; }

// Calls visit on each active instance in list order until visit answers
// true; the instance it stopped at, or null. The walk goes over the room's
// array of the list, where the loads of many instances can be in flight at
// once. Visits only test instances (changes to the list wait for the end of
// the phase), so the array stays as it is for the length of the walk.
template <class Visit>
CInstance* FindActive(Visit visit)
{
    if (!g_RunRoom) return nullptr;
    const std::vector<CInstance*>& active = g_RunRoom->ActiveArray();
    CInstance* const* list = active.data();
    const size_t n = active.size();
    // The line each visit reads (see CInstance) is asked for a few
    // instances ahead.
    constexpr size_t kAhead = 16;
    size_t i = 0;
    for (; i + kAhead < n; ++i) {
        __builtin_prefetch(reinterpret_cast<const char*>(list[i + kAhead]) + 64);
        if (visit(list[i])) return list[i];
    }
    for (; i < n; ++i)
        if (visit(list[i])) return list[i];
    return nullptr;
}

// Calls visit on each instance that obj names (-3 the active list, an id that
// one instance, an object index its with-children list), in list order, until
// visit answers true; the instance it stopped at, or null. Other references
// name nothing.
template <class Visit>
CInstance* FindNamed(int obj, Visit visit)
{
    if (obj == kInstanceAll) return FindActive(visit);
    if (obj >= kInstanceIdBase) {
        CInstance* inst = Instance_FindById(obj);
        return inst && visit(inst) ? inst : nullptr;
    }
    if (IsObjectIndex(obj)) {
        CObject* o = Object_GetByIndex(obj);
        if (!o) return nullptr;
        const CInstanceList& list = o->instancesRecursive;
        for (int i = 0; i < list.Slots(); ++i)
            if (CInstance* inst = list.At(i); inst && visit(inst)) return inst;
    }
    return nullptr;
}

// Every instance of the room, the active list first, then the deactivated.
template <class Visit>
void ForEachInRoom(Visit visit)
{
    if (!g_RunRoom) return;
    for (CInstance* inst = g_RunRoom->activeHead; inst;) {
        CInstance* next = inst->next;
        visit(inst);
        inst = next;
    }
    for (CInstance* inst = g_RunRoom->deactivatedHead; inst;) {
        CInstance* next = inst->next;
        visit(inst);
        inst = next;
    }
}

int IdOf(const CInstance* inst) { return inst ? inst->id : kInstanceNoone; }

// Box rejections done here before the shape tests are asked: each one only
// turns away what the shape test itself would turn away at its box stage
// (boxes cover left..right + 1), so the answers stay the shape tests'. They
// spare the call for the many instances a query walks past. Instances with a
// skeleton answer from their pose alone and are always asked.
// (std::min and std::max as the shape tests take them, so that a NaN
// corner is treated alike.)
struct Area {
    // The area's edges are minx = min(x1, x2), maxx = max(x1, x2) and
    // likewise down; a box misses when right + 1 <= minx, left > maxx, or
    // likewise down. Box edges are integers, so these are compared as whole
    // numbers: right <= rightAtMost = floor(minx) - 1, left > leftAbove =
    // floor(maxx). A NaN edge turns nothing away, as the float comparisons
    // would.
    int64_t rightAtMost, leftAbove, bottomAtMost, topAbove;
    Area(float x1, float y1, float x2, float y2)
        : rightAtMost(Floor(std::min(x1, x2), INT64_MIN) - 1), leftAbove(Floor(std::max(x1, x2), INT64_MAX)),
          bottomAtMost(Floor(std::min(y1, y2), INT64_MIN) - 1), topAbove(Floor(std::max(y1, y2), INT64_MAX))
    {
    }
    // The area that BoxesApart measures other boxes against: a box misses
    // self's when right + 1 <= self's left, left >= self's right + 1, or
    // likewise down.
    static Area AroundBox(const CInstance* self)
    {
        return Area(int64_t(self->bbox_left) - 1, int64_t(self->bbox_right), int64_t(self->bbox_top) - 1,
                    int64_t(self->bbox_bottom));
    }
    // floor(v) held within a range wider than any box edge.
    static int64_t Floor(float v, int64_t ifNaN)
    {
        if (std::isnan(v)) return ifNaN == INT64_MIN ? INT64_MIN + 1 : ifNaN;
        constexpr double kLimit = 8589934592.0;   // 2^33
        return int64_t(std::floor(std::clamp(double(v), -kLimit, kLimit)));
    }

private:
    Area(int64_t rightAtMost_, int64_t leftAbove_, int64_t bottomAtMost_, int64_t topAbove_)
        : rightAtMost(rightAtMost_), leftAbove(leftAbove_), bottomAtMost(bottomAtMost_), topAbove(topAbove_)
    {
    }
};

// The active list's boxes packed in list order, an array for each edge, so
// that a walk by box reads a few streams of whole numbers rather than a cache
// line of every instance through its pointer. An instance the walks cannot
// judge by its box (a stale box, or a skeleton, whose shape answers from its
// pose alone) holds the box that meets every area, so it is always visited.
// Filled from the room's array when the room rebuilds it; in between, the
// instance's box setters keep each entry current through
// Collision_BoxWritten, which finds the entry by the instance's boxSlot.
struct PackedBoxes {
    uint64_t stamp = 0;   // the build of the room's array it was filled from
    std::vector<CInstance*> instances;
    std::vector<int32_t> left, top, right, bottom;

    static bool Judged(const CInstance* inst) { return !inst->skeleton && !inst->bboxDirty; }
    void Write(size_t i, const CInstance* inst)
    {
        const bool judged = Judged(inst);
        left[i] = judged ? int32_t(inst->bbox_left) : INT32_MIN;
        top[i] = judged ? int32_t(inst->bbox_top) : INT32_MIN;
        right[i] = judged ? int32_t(inst->bbox_right) : INT32_MAX;
        bottom[i] = judged ? int32_t(inst->bbox_bottom) : INT32_MAX;
    }
    void Fill(const std::vector<CInstance*>& active, uint64_t build)
    {
        const size_t n = active.size();
        instances.assign(active.begin(), active.end());
        left.resize(n);
        top.resize(n);
        right.resize(n);
        bottom.resize(n);
        for (size_t i = 0; i < n; ++i) {
            active[i]->boxSlot = int32_t(i);
            Write(i, active[i]);
        }
        stamp = build;
    }
};

PackedBoxes g_PackedBoxes;

// Every box write counts here (Collision_BoxWritten): an index built over
// boxes as they stood at one count still holds them while the count stays.
uint64_t g_BoxWrites = 0;

#ifdef RUNNER_CHECKED
// Every entry against its instance: a write of a box, stale flag or skeleton
// that went around the setters shows here in whichever test makes it.
void CheckPackedBoxes(const PackedBoxes& p)
{
    for (size_t i = 0; i < p.instances.size(); ++i) {
        const CInstance* inst = p.instances[i];
        const bool judged = PackedBoxes::Judged(inst);
        const bool same = inst->boxSlot == int32_t(i) &&
                          p.left[i] == (judged ? int32_t(inst->bbox_left) : INT32_MIN) &&
                          p.top[i] == (judged ? int32_t(inst->bbox_top) : INT32_MIN) &&
                          p.right[i] == (judged ? int32_t(inst->bbox_right) : INT32_MAX) &&
                          p.bottom[i] == (judged ? int32_t(inst->bbox_bottom) : INT32_MAX);
        if (!same) {
            std::fprintf(stderr, "packed box %zu of instance %d is behind its instance\n", i, int(inst->id));
            std::abort();
        }
    }
}
#endif

// The packed boxes of the room's active array, refilled when the room has
// rebuilt it.
const PackedBoxes& PackedActive()
{
    const std::vector<CInstance*>& active = g_RunRoom->ActiveArray();
    if (g_PackedBoxes.stamp != g_RunRoom->activeArrayStamp) g_PackedBoxes.Fill(active, g_RunRoom->activeArrayStamp);
#ifdef RUNNER_CHECKED
    CheckPackedBoxes(g_PackedBoxes);
#endif
    return g_PackedBoxes;
}

// An area as the packed walk compares it: an entry may meet it when
// right > rightAbove, left <= leftAtMost, bottom > bottomAbove and
// top <= topAtMost. Held in 32 bits, the bounds may only let more entries
// through than the area's own (the visit decides); an area no 32-bit bound
// can stand for (below the smallest box edge) is not packed.
struct PackedArea {
    int32_t rightAbove, leftAtMost, bottomAbove, topAtMost;
    static bool From(const Area& a, PackedArea* out)
    {
        if (a.rightAtMost < INT32_MIN || a.bottomAtMost < INT32_MIN) return false;
        // INT32_MAX - 1 at most, so that the box meeting everything does.
        out->rightAbove = int32_t(std::min<int64_t>(a.rightAtMost, INT32_MAX - 1));
        out->bottomAbove = int32_t(std::min<int64_t>(a.bottomAtMost, INT32_MAX - 1));
        out->leftAtMost = Int64_HoldToInt32(a.leftAbove);
        out->topAtMost = Int64_HoldToInt32(a.topAbove);
        return true;
    }
};

// The spatial index of the packed boxes: a uniform grid of square cells
// (a power of two pixels wide, about twice the usual box) holding, for each
// cell, the slots of the packed entries whose box covers it, in ascending
// order. It is built from the packed boxes when a query first needs it after
// the room rebuilt its array; an entry written after that (a box moved,
// restaled or recomputed) joins the moved list, which every query also goes
// through, until enough have moved that building again is cheaper. Entries
// the grid cannot place (a stale box, a skeleton, a box over many cells) are
// in the list that every query goes through. The grid only narrows which
// entries a query looks at: each is still compared by its packed box as it
// is now, so the answer is the plain walk's.
struct BoxGrid {
    uint64_t stamp = 0;   // the build of the packed boxes it indexes (0: none)
    int shift = 0;        // cells are 1 << shift pixels square
    int64_t originX = 0, originY = 0;
    int64_t cols = 0, rows = 0;
    std::vector<uint32_t> cellStart;   // cols * rows + 1 offsets into items
    std::vector<uint32_t> items;
    std::vector<uint32_t> always;
    std::vector<uint32_t> moved;
    std::vector<uint8_t> movedFlag;    // by slot
    std::vector<uint32_t> seen;        // by slot: the gather that last took it
    std::vector<uint8_t> kind;         // by slot, while building
    std::vector<int32_t> cells;        // by slot, 4 each: the cells a placed entry is in (x0, x1, y0, y1)
    uint32_t gather = 0;
    size_t goneThrough = 0;            // moved entries the queries went through since the build
    bool building = false;
};

BoxGrid g_BoxGrid;
bool g_IndexOn = true;

// A box spanning more cells than this along either axis is not put in cells.
constexpr int64_t kWideCells = 8;

// The cells [lo, hi] of one axis that an interval of pixels covers, clamped
// to the grid; false when it lies wholly outside.
bool CellSpan(int64_t lo, int64_t hi, int64_t origin, int shift, int64_t count, int64_t* c0, int64_t* c1)
{
    const int64_t a = (lo - origin) >> shift, b = (hi - origin) >> shift;
    if (b < 0 || a >= count) return false;
    *c0 = std::max<int64_t>(a, 0);
    *c1 = std::min<int64_t>(b, count - 1);
    return true;
}

// The cells a box covers, when it lies wholly in the grid and spans few
// enough of them to be put in cells; false otherwise.
bool CellsOf(const BoxGrid& g, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* out)
{
    if (left == INT32_MIN || top == INT32_MIN || right == INT32_MAX || bottom == INT32_MAX) return false;
    const int64_t x0 = (std::min<int64_t>(left, right) - g.originX) >> g.shift;
    const int64_t x1 = (std::max<int64_t>(left, right) - g.originX) >> g.shift;
    const int64_t y0 = (std::min<int64_t>(top, bottom) - g.originY) >> g.shift;
    const int64_t y1 = (std::max<int64_t>(top, bottom) - g.originY) >> g.shift;
    if (x0 < 0 || y0 < 0 || x1 >= g.cols || y1 >= g.rows || x1 - x0 >= kWideCells || y1 - y0 >= kWideCells)
        return false;
    out[0] = int32_t(x0);
    out[1] = int32_t(x1);
    out[2] = int32_t(y0);
    out[3] = int32_t(y1);
    return true;
}

void BuildGrid(const PackedBoxes& p)
{
    BoxGrid& g = g_BoxGrid;
    const size_t n = p.instances.size();
    // Stale boxes are worked out first (as the walks would on their way):
    // a stale entry would meet every query. A destroyed instance meets
    // nothing and is left out. Each instance is read here once; the rest
    // reads the packed arrays.
    const int32_t* left = p.left.data();
    const int32_t* top = p.top.data();
    const int32_t* right = p.right.data();
    const int32_t* bottom = p.bottom.data();
    enum : uint8_t { kLeftOut, kAlways, kPlaced };
    std::vector<uint8_t>& kind = g.kind;
    kind.resize(n);
    g.building = true;
    for (size_t i = 0; i < n; ++i) {
        CInstance* inst = p.instances[i];
        if (inst->destroyed) {
            kind[i] = kLeftOut;
            continue;
        }
        if (inst->bboxDirty && !inst->skeleton) g_CollisionHost.computeBox(inst);
        kind[i] = left[i] != INT32_MIN && right[i] != INT32_MAX && top[i] != INT32_MIN && bottom[i] != INT32_MAX
                      ? kPlaced
                      : kAlways;
    }
    g.building = false;
    auto placeable = [&](size_t i) { return kind[i] == kPlaced; };
    // The cell size from the boxes' usual size (a sample's median).
    std::vector<int64_t> sizes;
    const size_t step = std::max<size_t>(1, n / 512);
    for (size_t i = 0; i < n; i += step)
        if (placeable(i))
            sizes.push_back(std::max(std::llabs(int64_t(right[i]) - left[i]), std::llabs(int64_t(bottom[i]) - top[i])) + 1);
    int shift = 2;
    if (!sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + ptrdiff_t(sizes.size() / 2), sizes.end());
        const int64_t usual = std::min<int64_t>(sizes[sizes.size() / 2], int64_t(1) << 30);
        while ((int64_t(1) << shift) < 2 * usual) ++shift;
    }
    const int64_t wide = kWideCells << shift;
    auto small = [&](size_t i) {
        return std::llabs(int64_t(right[i]) - left[i]) < wide && std::llabs(int64_t(bottom[i]) - top[i]) < wide;
    };
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (size_t i = 0; i < n; ++i) {
        if (!placeable(i) || !small(i)) continue;
        minX = std::min<int64_t>(minX, std::min(left[i], right[i]));
        maxX = std::max<int64_t>(maxX, std::max(left[i], right[i]));
        minY = std::min<int64_t>(minY, std::min(top[i], bottom[i]));
        maxY = std::max<int64_t>(maxY, std::max(top[i], bottom[i]));
    }
    if (minX > maxX) minX = maxX = minY = maxY = 0;
    // At most about two cells an entry: larger cells where the boxes are
    // spread far apart.
    const int64_t cellLimit = 2 * int64_t(n) + 64;
    for (;;) {
        g.cols = ((maxX - minX) >> shift) + 1;
        g.rows = ((maxY - minY) >> shift) + 1;
        if (g.cols <= cellLimit && g.rows <= cellLimit && g.cols * g.rows <= cellLimit) break;
        ++shift;
    }
    g.shift = shift;
    g.originX = minX;
    g.originY = minY;
    const size_t cells = size_t(g.cols * g.rows);
    g.cellStart.assign(cells + 1, 0);
    g.always.clear();
    auto forCells = [&](size_t i, auto&& fn) {
        int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        CellSpan(std::min(left[i], right[i]), std::max(left[i], right[i]), g.originX, shift, g.cols, &x0, &x1);
        CellSpan(std::min(top[i], bottom[i]), std::max(top[i], bottom[i]), g.originY, shift, g.rows, &y0, &y1);
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x) fn(size_t(y * g.cols + x));
    };
    for (size_t i = 0; i < n; ++i) {
        if (!placeable(i)) {
            if (kind[i] == kAlways) g.always.push_back(uint32_t(i));
        } else if (!small(i)) {
            g.always.push_back(uint32_t(i));
        } else {
            forCells(i, [&](size_t c) { ++g.cellStart[c + 1]; });
        }
    }
    for (size_t c = 0; c < cells; ++c) g.cellStart[c + 1] += g.cellStart[c];
    g.items.resize(g.cellStart[cells]);
    std::vector<uint32_t> fill(g.cellStart.begin(), g.cellStart.end() - 1);
    g.cells.assign(4 * n, -1);
    for (size_t i = 0; i < n; ++i)
        if (placeable(i) && small(i)) {
            forCells(i, [&](size_t c) { g.items[fill[c]++] = uint32_t(i); });
            CellsOf(g, left[i], top[i], right[i], bottom[i], &g.cells[4 * i]);
        }
    g.moved.clear();
    g.movedFlag.assign(n, 0);
    g.seen.assign(n, 0);
    g.gather = 0;
    g.goneThrough = 0;
    g.stamp = p.stamp;
}

// Each query goes through the moved entries; building again costs about as
// much as going through a few entries a slot. The grid is built again once
// the queries since the last build have gone through that many moved
// entries (so the going through costs at most what the building does), or
// when so many have moved that a single query would.
size_t RebuildAfter(size_t n) { return 64 + n / 16; }
size_t GoneThroughAtMost(size_t n) { return 1024 + 2 * n; }

// The slots of the packed entries that may meet q (as FindActiveNear's
// comparison has it), ascending, each once, into out. False, with nothing
// gathered, when more than limit entries would have to be looked at: then a
// plain walk costs less.
bool GatherNear(const PackedArea& q, size_t limit, std::vector<uint32_t>& out)
{
    out.clear();
    const PackedBoxes& p = PackedActive();
    const size_t n = p.instances.size();
    BoxGrid& g = g_BoxGrid;
    if (g.stamp != p.stamp || g.moved.size() > RebuildAfter(n) || g.goneThrough > GoneThroughAtMost(n)) BuildGrid(p);
    // A moved entry left stale would meet every query: its box is worked out
    // now, as the walk would on its way. One whose box is back in the cells
    // that hold it leaves the moved list.
    for (size_t k = 0; k < g.moved.size();) {
        const uint32_t s = g.moved[k];
        CInstance* inst = p.instances[s];
        if (inst->bboxDirty && !inst->skeleton && !inst->destroyed) g_CollisionHost.computeBox(inst);
        int32_t now[4];
        const int32_t* was = &g.cells[4 * size_t(s)];
        if (was[0] >= 0 && CellsOf(g, p.left[s], p.top[s], p.right[s], p.bottom[s], now) && now[0] == was[0] &&
            now[1] == was[1] && now[2] == was[2] && now[3] == was[3]) {
            g.movedFlag[s] = 0;
            g.moved[k] = g.moved.back();
            g.moved.pop_back();
            continue;
        }
        ++k;
    }
    g.goneThrough += g.moved.size();
    // An entry may meet q when right > rightAbove and left <= leftAtMost:
    // whatever its box, it then covers some of the pixels between those two.
    const int64_t xa = int64_t(q.rightAbove) + 1, xb = q.leftAtMost;
    const int64_t ya = int64_t(q.bottomAbove) + 1, yb = q.topAtMost;
    int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    const bool inGrid = CellSpan(std::min(xa, xb), std::max(xa, xb), g.originX, g.shift, g.cols, &x0, &x1) &&
                        CellSpan(std::min(ya, yb), std::max(ya, yb), g.originY, g.shift, g.rows, &y0, &y1);
    size_t look = g.always.size() + g.moved.size();
    if (inGrid)
        for (int64_t y = y0; y <= y1 && look <= limit; ++y)
            look += g.cellStart[size_t(y * g.cols + x1 + 1)] - g.cellStart[size_t(y * g.cols + x0)];
    if (look > limit) return false;
    if (++g.gather == 0) {
        std::fill(g.seen.begin(), g.seen.end(), 0);
        g.gather = 1;
    }
    const int32_t* left = p.left.data();
    const int32_t* top = p.top.data();
    const int32_t* right = p.right.data();
    const int32_t* bottom = p.bottom.data();
    auto take = [&](uint32_t s) {
        if (g.seen[s] == g.gather) return;
        g.seen[s] = g.gather;
        if (right[s] > q.rightAbove && left[s] <= q.leftAtMost && bottom[s] > q.bottomAbove && top[s] <= q.topAtMost)
            out.push_back(s);
    };
    if (inGrid)
        for (int64_t y = y0; y <= y1; ++y) {
            const uint32_t* it = g.items.data() + g.cellStart[size_t(y * g.cols + x0)];
            const uint32_t* end = g.items.data() + g.cellStart[size_t(y * g.cols + x1 + 1)];
            for (; it != end; ++it) take(*it);
        }
    for (uint32_t s : g.always) take(s);
    for (uint32_t s : g.moved) take(s);
    std::sort(out.begin(), out.end());
    return true;
}

// The entries a gather for the walks of the queries goes through (visits
// never run code that asks again, so one is enough).
std::vector<uint32_t> g_NearSlots;

// Where one instance list holds the instances of the packed boxes: for each
// packed entry its slot in the list (-1 for none), and the slots the index
// cannot find (instances not in the room's active array, and the second
// slot of an instance listed twice), which the walks by that list always
// look at. Kept for the last few lists asked about, as long as neither the
// list nor the packed boxes change.
struct ListMap {
    const CInstanceList* list = nullptr;
    uint64_t version = 0, stamp = 0;
    std::vector<int32_t> slotOf;
    std::vector<int32_t> outsiders;
};
ListMap g_ListMaps[4];
unsigned g_ListMapsNext = 0;

const ListMap& MapOf(const CInstanceList& list, const PackedBoxes& p)
{
    for (const ListMap& m : g_ListMaps)
        if (m.list == &list && m.version == list.Version() && m.stamp == p.stamp) return m;
    ListMap& m = g_ListMaps[g_ListMapsNext++ % 4];
    m.list = &list;
    m.version = list.Version();
    m.stamp = p.stamp;
    m.slotOf.assign(p.instances.size(), -1);
    m.outsiders.clear();
    for (int k = 0; k < list.Slots(); ++k) {
        const CInstance* inst = list.At(k);
        if (!inst) continue;
        const size_t slot = size_t(uint32_t(inst->boxSlot));
        if (slot < p.instances.size() && p.instances[slot] == inst && m.slotOf[slot] < 0) m.slotOf[slot] = k;
        else m.outsiders.push_back(k);
    }
    return m;
}

// The slots of list from `from` on whose instances may meet q, ascending and
// each once, into out; false when the index would not narrow the walk (the
// caller then walks every slot).
bool ListSlotsNear(const CInstanceList& list, int from, const PackedArea& q, std::vector<int32_t>& out)
{
    out.clear();
    const int slots = list.Slots();
    const int remaining = slots - from;
    if (remaining <= 0) return true;
    // A short walk costs less than a gather.
    if (remaining < 8) return false;
    if (!GatherNear(q, size_t(remaining) / 2, g_NearSlots)) return false;
    const ListMap& m = MapOf(list, g_PackedBoxes);
    for (uint32_t s : g_NearSlots)
        if (const int32_t k = m.slotOf[s]; k >= from) out.push_back(k);
    bool sorted = true;
    for (int32_t k : m.outsiders)
        if (k >= from) {
            out.push_back(k);
            sorted = false;
        }
    // The entries come in packed order, which is the room's list order, not
    // necessarily this list's.
    std::sort(out.begin(), out.end());
    if (!sorted) out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

// FindActive for visits that turn away every instance whose box misses
// area (BoxMissesArea, BoxesApart): only the instances whose packed box may
// meet it are visited, in list order, so the answer is the one FindActive
// would give. Where the index would not narrow the walk, the boxes are
// compared a block at a time without branches; a block with a possible
// meeting is then gone through one by one (a visit may bring entries up to
// date, self's among them).
template <class Visit>
CInstance* FindActiveNear(const Area& area, Visit visit)
{
    if (!g_RunRoom) return nullptr;
    PackedArea q;
    if (!PackedArea::From(area, &q)) return FindActive(visit);
    const PackedBoxes& p = PackedActive();
    const size_t n = p.instances.size();
    if (g_IndexOn && n >= 64 && GatherNear(q, n / 4, g_NearSlots)) {
        for (uint32_t s : g_NearSlots)
            if (visit(p.instances[s])) return p.instances[s];
        return nullptr;
    }
    const int32_t* left = p.left.data();
    const int32_t* top = p.top.data();
    const int32_t* right = p.right.data();
    const int32_t* bottom = p.bottom.data();
    auto mayMeet = [&](size_t i) -> unsigned {
        return unsigned(right[i] > q.rightAbove) & unsigned(left[i] <= q.leftAtMost) &
               unsigned(bottom[i] > q.bottomAbove) & unsigned(top[i] <= q.topAtMost);
    };
    constexpr size_t kBlock = 32;
    for (size_t base = 0; base < n; base += kBlock) {
        if (n - base >= kBlock) {
            unsigned any = 0;
            for (size_t j = 0; j < kBlock; ++j) any |= mayMeet(base + j);
            if (!any) continue;
        }
        const size_t end = std::min(n, base + kBlock);
        for (size_t i = base; i < end; ++i)
            if (mayMeet(i) && visit(p.instances[i])) return p.instances[i];
    }
    return nullptr;
}

// FindNamed for visits that turn away every instance whose box misses area.
template <class Visit>
CInstance* FindNamedNear(int obj, const Area& area, Visit visit)
{
    if (obj == kInstanceAll) return FindActiveNear(area, visit);
    if (g_IndexOn && g_RunRoom && IsObjectIndex(obj)) {
        CObject* o = Object_GetByIndex(obj);
        PackedArea q;
        if (!o || !PackedArea::From(area, &q)) return FindNamed(obj, visit);
        static std::vector<int32_t> slots;
        const CInstanceList& list = o->instancesRecursive;
        if (ListSlotsNear(list, 0, q, slots)) {
            for (int32_t k : slots)
                if (CInstance* inst = list.At(k); inst && visit(inst)) return inst;
            return nullptr;
        }
    }
    return FindNamed(obj, visit);
}

[[gnu::always_inline]] inline bool BoxMissesArea(CInstance* inst, const Area& a)
{
    if (inst->skeleton) return false;
    Collision_FreshBox(inst);
    return inst->bbox_right <= a.rightAtMost || inst->bbox_left > a.leftAbove || inst->bbox_bottom <= a.bottomAtMost ||
           inst->bbox_top > a.topAbove;
}

[[gnu::always_inline]] inline bool BoxesApart(CInstance* a, CInstance* b)
{
    if (a->skeleton || b->skeleton) return false;
    Collision_FreshBox(a);
    Collision_FreshBox(b);
    return !(int64_t(a->bbox_left) < int64_t(b->bbox_right) + 1 && int64_t(b->bbox_left) < int64_t(a->bbox_right) + 1 &&
             int64_t(a->bbox_top) < int64_t(b->bbox_bottom) + 1 && int64_t(b->bbox_top) < int64_t(a->bbox_bottom) + 1);
}

// Self moved to (x, y) for the length of a test: the box is kept and given
// back with the position, so that a test where nothing moves costs no box.
class MovedSelf {
public:
    MovedSelf(CInstance* self, float x, float y)
        : m_self(self), m_x(self->x), m_y(self->y), m_left(self->bbox_left), m_top(self->bbox_top),
          m_right(self->bbox_right), m_bottom(self->bbox_bottom), m_dirty(self->bboxDirty)
    {
        self->SetPosition(x, y);
    }
    ~MovedSelf()
    {
        m_self->x = m_x;
        m_self->y = m_y;
        m_self->RestoreBox(m_left, m_top, m_right, m_bottom, m_dirty);
    }
    MovedSelf(const MovedSelf&) = delete;
    MovedSelf& operator=(const MovedSelf&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y;
    int32_t m_left, m_top, m_right, m_bottom;
    bool m_dirty;
};

bool PlaceClear(CInstance* self, float x, float y, bool solidOnly)
{
    if (!self || !g_RunRoom) return true;
    MovedSelf moved(self, x, y);
    auto meets = [&](CInstance* inst) {
        if (solidOnly && !inst->solid) return false;
        return !BoxesApart(self, inst) && g_CollisionHost.collide(self, inst, true);
    };
    // A skeleton answers from its pose: then no box turns anything away.
    if (self->skeleton) return !FindActive(meets);
    Collision_FreshBox(self);
    return !FindActiveNear(Area::AroundBox(self), meets);
}

bool FreeAt(CInstance* self, float x, float y, bool all)
{
    return all ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
}

float Radians(float degrees) { return degrees * kPiSingle / 180.0f; }

bool HasShapeSprite(const CInstance* inst) { return inst->sprite_index >= 0 || inst->mask_index >= 0; }

// The region left <= x <= right, top <= y <= bottom; an instance with a
// sprite or mask is outside when its box lies wholly beyond an edge, one
// without when its position does.
struct Region {
    float left, top, right, bottom;
    bool Outside(CInstance* inst) const
    {
        if (HasShapeSprite(inst)) {
            Collision_FreshBox(inst);
            return float(inst->bbox_right) < left || float(inst->bbox_left) > right ||
                   float(inst->bbox_bottom) < top || float(inst->bbox_top) > bottom;
        }
        return inst->x < left || inst->x > right || inst->y < top || inst->y > bottom;
    }
};

float BoxDistance(CInstance* a, CInstance* b)
{
    Collision_FreshBox(a);
    Collision_FreshBox(b);
    int64_t dx = 0, dy = 0;
    if (a->bbox_right < b->bbox_left) dx = int64_t(a->bbox_right) - b->bbox_left;
    else if (b->bbox_right < a->bbox_left) dx = int64_t(a->bbox_left) - b->bbox_right;
    if (a->bbox_bottom < b->bbox_top) dy = int64_t(a->bbox_bottom) - b->bbox_top;
    else if (b->bbox_bottom < a->bbox_top) dy = int64_t(a->bbox_top) - b->bbox_bottom;
    return float(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
}

// test turns away every instance whose box misses area.
template <class Test>
int CollisionQuery(CInstance* self, int obj, bool notme, const Area& area, Test test)
{
    if (obj != kInstanceAll && obj < 0) return kInstanceNoone;
    if (obj >= kInstanceIdBase && notme && self && self->id == obj) return kInstanceNoone;
    return IdOf(FindNamedNear(obj, area, [&](CInstance* inst) {
        return Instance_Alive(inst) && !(notme && inst == self) && test(inst);
    }));
}

template <class Better>
CInstance* Extreme(float x, float y, int obj, float start, Better better)
{
    if (obj != kInstanceAll && !IsObjectIndex(obj)) return nullptr;
    CInstance* best = nullptr;
    float bestDistance = start;
    FindNamed(obj, [&](CInstance* inst) {
        if (!Instance_Alive(inst)) return false;
        const float dx = inst->x - x, dy = inst->y - y;
        const float d = dx * dx + dy * dy;
        if (better(d, bestDistance)) {
            bestDistance = d;
            best = inst;
        }
        return false;
    });
    return best;
}

// The descendant test that activation by object needs: the instance's own
// object or one of its ancestors is obj.
bool OfObject(CInstance* inst, int obj)
{
    return inst->object_index == obj || (inst->object && inst->object->IsDescendantOf(obj));
}

} // namespace

void Collision_BoxAtPosition(CInstance* inst)
{
    const int32_t x = Real_ToInt32(inst->x), y = Real_ToInt32(inst->y);
    inst->SetBox(x, y, x, y);
}

void Collision_BoxWritten(CInstance* inst)
{
    ++g_BoxWrites;
    PackedBoxes& p = g_PackedBoxes;
    const size_t slot = size_t(uint32_t(inst->boxSlot));
    if (slot >= p.instances.size() || p.instances[slot] != inst) return;
    p.Write(slot, inst);
    BoxGrid& g = g_BoxGrid;
    if (g.stamp == p.stamp && !g.building && !g.movedFlag[slot]) {
        // Once so many have moved that the next query builds again, the
        // grid is dropped at once rather than kept up.
        if (g.moved.size() >= RebuildAfter(p.instances.size())) {
            g.stamp = 0;
            return;
        }
        g.movedFlag[slot] = 1;
        g.moved.push_back(uint32_t(slot));
    }
}

bool Collision_ListSlotsNear(CInstance* a, const CInstanceList& list, int from, std::vector<int32_t>& slots)
{
    if (!g_IndexOn || !g_RunRoom || a->skeleton) return false;
    Collision_FreshBox(a);
    PackedArea q;
    if (!PackedArea::From(Area::AroundBox(a), &q)) return false;
    return ListSlotsNear(list, from, q, slots);
}

namespace {

// The collision phase's index of one pair's second list: the boxes of the
// list's instances as they stand when the pair's walk begins, in a uniform
// grid of square cells, each entry in the cell of its top-left corner, the
// entries of a cell in list order. A walk that meets nothing (most of them)
// changes no box, so one build serves every instance of the first list; a
// box write or a change of either list since (g_BoxWrites, the lists'
// versions) makes it stale, and the walk asks the room's index instead.
struct PairEntry {
    int32_t left, top, right, bottom;
    int32_t slot;
};

struct PairIndex {
    const CInstanceList* list = nullptr;
    uint64_t version = 0;        // the list's version at the build
    uint64_t writes = 0;         // g_BoxWrites at the build
    const CInstanceList* first = nullptr;
    uint64_t firstVersion = 0;   // the first list's, at the pair's beginning
    bool built = false;
    int shift = 0;
    int64_t originX = 0, originY = 0, cols = 0, rows = 0;
    int64_t reachX = 0, reachY = 0;        // the widest and tallest placed box, less one
    std::vector<uint32_t> cellStart;       // cols * rows + 1 offsets into items
    std::vector<PairEntry> items;          // placed, by cell, each cell in list order
    std::vector<PairEntry> wide;           // boxes over many cells, in list order
    std::vector<int32_t> always;           // slots of skeleton instances: their pose answers
    std::vector<PairEntry> entries;        // while building
    std::vector<uint32_t> cellOf;          // while building
    std::vector<PairEntry> firsts;         // the first list's boxes, while asking

    // Whether the grid still holds bs's boxes as they stand.
    bool Holds(const CInstanceList& bs) const
    {
        return built && list == &bs && writes == g_BoxWrites && version == bs.Version();
    }
    // Whether the pairs named for as against bs still hold.
    bool Current(const CInstanceList& as, const CInstanceList& bs) const
    {
        return Holds(bs) && first == &as && firstVersion == as.Version();
    }
    void Build(const CInstanceList& bs);
};
PairIndex g_PairIndex;

// The instances of a list in slot order with their stale boxes worked out:
// take(slot, instance, judged), judged false for one that its box cannot
// judge (a skeleton, whose pose answers). The parts of an instance that its
// box reads are asked for a few slots ahead. A destroyed instance is taken
// too: it meets nothing, and the walk turns it away when it comes to it, so
// the indexes need not read its flag.
template <class Take>
void WalkBoxes(const CInstanceList& list, Take take)
{
    constexpr int kAhead = 8;
    const int slots = list.Slots();
    for (int k = 0; k < slots; ++k) {
        if (k + kAhead < slots)
            if (const CInstance* later = list.At(k + kAhead)) {
                __builtin_prefetch(&later->sprite_index);   // the position, the image
                __builtin_prefetch(&later->bbox_left);      // the box, its stale flag, the mask
            }
        CInstance* inst = list.At(k);
        if (!inst) continue;
        if (inst->bboxDirty && !inst->skeleton) g_CollisionHost.computeBox(inst);
        take(k, inst, !inst->skeleton && !inst->bboxDirty);
    }
}

void PairIndex::Build(const CInstanceList& bs)
{
    entries.clear();
    wide.clear();
    always.clear();
    WalkBoxes(bs, [&](int k, const CInstance* b, bool judged) {
        if (!judged) {
            always.push_back(k);
            return;
        }
        // An empty box (a scale of 0) meets nothing while it stays.
        if (b->bbox_right < b->bbox_left || b->bbox_bottom < b->bbox_top) return;
        entries.push_back({b->bbox_left, b->bbox_top, b->bbox_right, b->bbox_bottom, k});
    });
    const size_t n = entries.size();
    // The cell: a power of two about twice the usual box (a sample's median).
    std::vector<int64_t> sizes;
    const size_t step = std::max<size_t>(1, n / 256);
    for (size_t i = 0; i < n; i += step)
        sizes.push_back(std::max(int64_t(entries[i].right) - entries[i].left, int64_t(entries[i].bottom) - entries[i].top) + 1);
    int cellShift = 2;
    if (!sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + ptrdiff_t(sizes.size() / 2), sizes.end());
        const int64_t usual = std::min<int64_t>(sizes[sizes.size() / 2], int64_t(1) << 30);
        while ((int64_t(1) << cellShift) < 2 * usual) ++cellShift;
    }
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const PairEntry& e : entries) {
        minX = std::min<int64_t>(minX, e.left);
        maxX = std::max<int64_t>(maxX, e.left);
        minY = std::min<int64_t>(minY, e.top);
        maxY = std::max<int64_t>(maxY, e.top);
    }
    if (minX > maxX) minX = maxX = minY = maxY = 0;
    // At most about four cells an entry: larger cells where the boxes lie
    // far apart.
    const int64_t cellLimit = 4 * int64_t(n) + 64;
    for (;;) {
        cols = ((maxX - minX) >> cellShift) + 1;
        rows = ((maxY - minY) >> cellShift) + 1;
        if (cols <= cellLimit && rows <= cellLimit && cols * rows <= cellLimit) break;
        ++cellShift;
    }
    shift = cellShift;
    originX = minX;
    originY = minY;
    // A box more than a few cells across would widen every query: such
    // boxes are compared by every query instead.
    const int64_t wideAt = int64_t(4) << shift;
    reachX = reachY = 0;
    const size_t cells = size_t(cols * rows);
    cellStart.assign(cells + 1, 0);
    cellOf.resize(n);
    size_t placed = 0;
    for (size_t i = 0; i < n; ++i) {
        const PairEntry& e = entries[i];
        const int64_t w = int64_t(e.right) - e.left, h = int64_t(e.bottom) - e.top;
        if (w >= wideAt || h >= wideAt) {
            wide.push_back(e);
            cellOf[i] = UINT32_MAX;
            continue;
        }
        reachX = std::max(reachX, w);
        reachY = std::max(reachY, h);
        const size_t c = size_t(((int64_t(e.top) - originY) >> shift) * cols + ((int64_t(e.left) - originX) >> shift));
        cellOf[i] = uint32_t(c);
        ++cellStart[c + 1];
        ++placed;
    }
    for (size_t c = 0; c < cells; ++c) cellStart[c + 1] += cellStart[c];
    items.resize(placed);
    // Each cell's entries after the cell before, in list order.
    std::vector<uint32_t> at(cellStart.begin(), cellStart.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (cellOf[i] != UINT32_MAX) items[at[cellOf[i]]++] = entries[i];
    list = &bs;
    version = bs.Version();
    built = true;
}

} // namespace

bool Collision_PairBegin(const CInstanceList& as, const CInstanceList& bs, std::vector<CollisionCandidate>& out)
{
    out.clear();
    PairIndex& x = g_PairIndex;
    if (!g_IndexOn || !g_RunRoom || bs.Slots() < 16 || int64_t(as.Count()) * bs.Slots() < 1024) return false;
    // The boxes of both lists are worked out before the walk tests any pair
    // (the walk works out each at its first test of it; nothing between
    // changes what it works out to), so that the walk itself writes none.
    if (!x.Holds(bs)) x.Build(bs);
    std::vector<PairEntry>& firsts = x.firsts;
    firsts.clear();
    WalkBoxes(as, [&](int k, const CInstance* a, bool judged) {
        if (judged) firsts.push_back({a->bbox_left, a->bbox_top, a->bbox_right, a->bbox_bottom, k});
        else firsts.push_back({0, 0, 0, 0, ~k});   // walks every slot
    });
    x.writes = g_BoxWrites;
    x.first = &as;
    x.firstVersion = as.Version();
    // Then each first instance's box against the index, over the packed
    // copies alone: b may meet a when b.left <= a.right and b.right >=
    // a.left (and so b.left >= a.left - reach), and likewise down; the cells
    // of b.left and b.top in those ranges hold every such placed box.
    const PairEntry* items = x.items.data();
    const uint32_t* cellStart = x.cellStart.data();
    const bool extra = !x.wide.empty() || !x.always.empty();
    for (const PairEntry& a : firsts) {
        if (a.slot < 0) {
            out.push_back({~a.slot, -1});
            continue;
        }
        if (a.right < a.left || a.bottom < a.top) {
            // An empty box meets nothing but a skeleton.
            for (int32_t k : x.always) out.push_back({a.slot, k});
            continue;
        }
        const size_t first = out.size();
        // All four edges compared, then one branch that is seldom taken.
        auto meets = [&](const PairEntry& e) {
            return bool(unsigned(e.left <= a.right) & unsigned(e.right >= a.left) & unsigned(e.top <= a.bottom) &
                        unsigned(e.bottom >= a.top));
        };
        int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        bool several = extra;
        if (CellSpan(int64_t(a.left) - x.reachX, a.right, x.originX, x.shift, x.cols, &x0, &x1) &&
            CellSpan(int64_t(a.top) - x.reachY, a.bottom, x.originY, x.shift, x.rows, &y0, &y1)) {
            several = several || x1 > x0 || y1 > y0;
            for (int64_t y = y0; y <= y1; ++y) {
                const size_t row = size_t(y * x.cols);
                const PairEntry* end = items + cellStart[row + size_t(x1) + 1];
                for (const PairEntry* it = items + cellStart[row + size_t(x0)]; it != end; ++it)
                    if (meets(*it)) out.push_back({a.slot, it->slot});
            }
        }
        if (extra) {
            for (const PairEntry& e : x.wide)
                if (meets(e)) out.push_back({a.slot, e.slot});
            for (int32_t k : x.always) out.push_back({a.slot, k});
        }
        // Cells and rows come by place, not in list order.
        if (several && out.size() - first > 1)
            std::sort(out.begin() + ptrdiff_t(first), out.end(),
                      [](const CollisionCandidate& l, const CollisionCandidate& r) { return l.b < r.b; });
    }
    return true;
}

bool Collision_PairCurrent(const CInstanceList& as, const CInstanceList& bs) { return g_PairIndex.Current(as, bs); }

void Collision_UseIndex(bool on) { g_IndexOn = on; }

void Collision_FreshBox(CInstance* inst)
{
    if (inst->bboxDirty) g_CollisionHost.computeBox(inst);
}

bool Instance_Alive(const CInstance* inst) { return inst && !inst->destroyed && !inst->deactivated; }

bool Command_PlaceFree(CInstance* self, float x, float y) { return PlaceClear(self, x, y, true); }

bool Command_PlaceEmpty(CInstance* self, float x, float y) { return PlaceClear(self, x, y, false); }

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int obj)
{
    if (!self || (obj != kInstanceAll && obj < 0)) return nullptr;
    MovedSelf moved(self, x, y);
    auto meets = [&](CInstance* inst) {
        return Instance_Alive(inst) && !BoxesApart(self, inst) && g_CollisionHost.collide(self, inst, true);
    };
    if (self->skeleton) return FindNamed(obj, meets);
    Collision_FreshBox(self);
    return FindNamedNear(obj, Area::AroundBox(self), meets);
}

bool Command_PlaceMeeting(CInstance* self, CInstance* other, float x, float y, int obj)
{
    if (obj == kInstanceSelf) obj = IdOf(self);
    else if (obj == kInstanceOther) obj = IdOf(other);
    return Command_InstancePlace(self, x, y, obj) != nullptr;
}

namespace {

// The same coordinate: equal, or both not numbers (a step of NaN leaves NaN).
bool SameCoordinate(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Walks of more steps than this take the others' box first (a pass over the
// instances), so that they can end once nothing is left to meet.
constexpr int kBoxedWalkSteps = 1000;

// The box that holds every other active instance's box; false when some
// instance answers collisions without its box (a skeleton) and so no box can
// rule it out. None there gives an empty box (left above right).
struct OthersBox {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
};
bool OthersBounds(CInstance* self, OthersBox& box)
{
    bool boxed = true;
    FindActive([&](CInstance* inst) {
        if (inst == self) return false;
        if (inst->skeleton) {
            boxed = false;
            return true;
        }
        Collision_FreshBox(inst);
        box.left = std::min<int64_t>(box.left, inst->bbox_left);
        box.top = std::min<int64_t>(box.top, inst->bbox_top);
        box.right = std::max<int64_t>(box.right, inst->bbox_right);
        box.bottom = std::max<int64_t>(box.bottom, inst->bbox_bottom);
        return false;
    });
    return boxed;
}

// Whether self, moving on by (dx, dy) a step at a time, stays clear of every
// box in others: its box lies wholly beyond one side of them (as BoxesApart
// measures) and the steps do not lead back. A box follows its position
// monotonically, so once this holds every later place is free.
bool ClearForGood(CInstance* self, const OthersBox& others, float dx, float dy)
{
    if (others.left > others.right) return true;
    Collision_FreshBox(self);
    return (int64_t(self->bbox_left) >= others.right + 1 && dx >= 0.0f) ||
           (int64_t(self->bbox_right) + 1 <= others.left && dx <= 0.0f) ||
           (int64_t(self->bbox_top) >= others.bottom + 1 && dy >= 0.0f) ||
           (int64_t(self->bbox_bottom) + 1 <= others.top && dy <= 0.0f);
}

} // namespace

// Steps of one pixel while the next place is free. The walk is bounded by
// what can change its answer rather than by the count alone: a step that
// leaves the position as it is (a float too large for the step to move it,
// or NaN) changes nothing after it, and once self is clear of every other
// instance's box for good the remaining steps need no test, only the
// additions, which come to that fixed position within some 2^25 steps. For
// every count the end position is the one the plain walk reaches.
void Command_MoveContact(CInstance* self, float dir, int maxSteps, bool all)
{
    if (!self) return;
    const float a = Radians(dir);
    const float dx = float(std::cos(double(a))), dy = float(-std::sin(double(a)));
    if (!FreeAt(self, self->x, self->y, all)) return;
    OthersBox others;
    const bool boxed = !self->skeleton && maxSteps > kBoxedWalkSteps && OthersBounds(self, others);
    for (int i = 0; i < maxSteps; ++i) {
        const float nx = self->x + dx, ny = self->y + dy;
        if (SameCoordinate(nx, self->x) && SameCoordinate(ny, self->y)) break;
        if (boxed && ClearForGood(self, others, dx, dy)) {
            float x = self->x, y = self->y;
            for (; i < maxSteps; ++i) {
                const float fx = x + dx, fy = y + dy;
                if (SameCoordinate(fx, x) && SameCoordinate(fy, y)) break;
                x = fx;
                y = fy;
            }
            self->SetPosition(x, y);
            break;
        }
        if (!FreeAt(self, nx, ny, all)) break;
        self->SetPosition(nx, ny);
    }
}

// Steps of one pixel while the place is not free; a step that leaves the
// position as it is ends the walk, as nothing would change after it.
bool Command_MoveOutside(CInstance* self, float dir, int maxSteps, bool all)
{
    if (!self) return true;
    const float a = Radians(dir);
    const float dx = float(std::cos(double(a))), dy = float(-std::sin(double(a)));
    int steps = 0;
    while (!FreeAt(self, self->x, self->y, all) && steps < maxSteps) {
        const float nx = self->x + dx, ny = self->y + dy;
        if (SameCoordinate(nx, self->x) && SameCoordinate(ny, self->y)) break;
        self->SetPosition(nx, ny);
        ++steps;
    }
    return FreeAt(self, self->x, self->y, all);
}

void Command_Bounce(CInstance* self, bool precise, bool all)
{
    if (!self) return;
    bool hit = false;
    if (!FreeAt(self, self->x, self->y, all)) {
        self->SetPosition(self->xprevious, self->yprevious);
        hit = true;
    }
    if (precise) {
        const float d10 = float(std::nearbyint(double(self->direction) / 10.0) * 10.0);
        auto freeAt = [&](float degrees) {
            const float a = Radians(degrees);
            const float tx = self->x + self->speed * float(std::cos(double(a)));
            const float ty = self->y - self->speed * float(std::sin(double(a)));
            return FreeAt(self, tx, ty, all);
        };
        float e = d10;
        for (int k = 1; k <= kBounceTries; ++k) {
            e = d10 - 10.0f * float(k);
            if (freeAt(e)) break;
            hit = true;
        }
        float f = d10;
        for (int k = 1; k <= kBounceTries; ++k) {
            f = d10 + 10.0f * float(k);
            if (freeAt(f)) {
                if (!hit) return;
                break;
            }
            hit = true;
        }
        self->SetDirection(double(e) + double(f) + 180.0 - double(d10));
        return;
    }
    const float x = self->x, y = self->y, hs = self->hspeed, vs = self->vspeed;
    const bool h = FreeAt(self, x + hs, y, all);
    const bool v = FreeAt(self, x, y + vs, all);
    const bool b = FreeAt(self, x + hs, y + vs, all);
    if (!h) {
        self->SetHSpeed(-self->hspeed);
        if (!v) self->SetVSpeed(-self->vspeed);
    } else if (v) {
        if (!b) {
            self->SetHSpeed(-self->hspeed);
            self->SetVSpeed(-self->vspeed);
        }
    } else {
        self->SetVSpeed(-self->vspeed);
    }
}

void Command_MoveRandom(CInstance* self, float hsnap, float vsnap)
{
    if (!self || !g_RunRoom) return;
    int64_t xlo = 0, xhi = g_RunRoom->width, ylo = 0, yhi = g_RunRoom->height;
    if (HasShapeSprite(self)) {
        Collision_FreshBox(self);
        xlo = Real_RoundToInt32(double(self->x) - self->bbox_left);
        xhi = Real_RoundToInt32(double(g_RunRoom->width) + self->x - self->bbox_right);
        ylo = Real_RoundToInt32(double(self->y) - self->bbox_top);
        yhi = Real_RoundToInt32(double(g_RunRoom->height) + self->y - self->bbox_bottom);
    }
    for (int i = 0; i < kRandomTries; ++i) {
        // A range of width 0 has nothing to draw from: Random_Int gives 0
        // there, so the place is the low end.
        double x = double(xlo + Random_Int(xhi - xlo));
        double y = double(ylo + Random_Int(yhi - ylo));
        if (hsnap > 0.0f) x = double(hsnap) * std::floor(x / double(hsnap));
        if (vsnap > 0.0f) y = double(vsnap) * std::floor(y / double(vsnap));
        if (Command_PlaceFree(self, float(x), float(y))) {
            self->SetPosition(float(x), float(y));
            return;
        }
    }
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin)
{
    if (!self || !g_RunRoom) return;
    const float w = float(g_RunRoom->width), h = float(g_RunRoom->height);
    float x = self->x, y = self->y;
    if (horizontal) {
        if (x < -margin) x = w + x + 2.0f * margin;
        if (x > w + margin) x = x - w - 2.0f * margin;
    }
    if (vertical) {
        if (y < -margin) y = h + y + 2.0f * margin;
        if (y > h + margin) y = y - h - 2.0f * margin;
    }
    self->SetPosition(x, y);
}

double Command_DistanceToPoint(CInstance* self, double x, double y)
{
    if (!self) return 0.0;
    Collision_FreshBox(self);
    double dx = 0.0, dy = 0.0;
    if (x < self->bbox_left) dx = self->bbox_left - x;
    else if (x > self->bbox_right) dx = x - self->bbox_right;
    if (y < self->bbox_top) dy = self->bbox_top - y;
    else if (y > self->bbox_bottom) dy = y - self->bbox_bottom;
    return std::sqrt(dx * dx + dy * dy);
}

float Command_DistanceToObject(CInstance* self, CInstance* other, int obj)
{
    if (!self) return kFarAway;
    auto distance = [&](CInstance* inst) {
        if (!inst || inst == self || !Instance_Alive(inst)) return kFarAway;
        return BoxDistance(inst, self);
    };
    if (obj == kInstanceOther) return distance(other);
    if (obj != kInstanceAll && !IsObjectIndex(obj) && obj < kInstanceIdBase) return kFarAway;
    float best = kFarAway;
    FindNamed(obj, [&](CInstance* inst) {
        best = std::fmin(best, distance(inst));
        return false;
    });
    return best;
}

int Command_CollisionPoint(CInstance* self, float x, float y, int obj, bool precise, bool notme)
{
    const Area area(x, y, x, y);
    return CollisionQuery(self, obj, notme, area, [&](CInstance* inst) {
        return !BoxMissesArea(inst, area) && g_CollisionHost.point(inst, x, y, precise);
    });
}

int Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int obj, bool precise,
                               bool notme)
{
    const Area area(x1, y1, x2, y2);
    return CollisionQuery(self, obj, notme, area,
                          [&](CInstance* inst) {
                              return !BoxMissesArea(inst, area) &&
                                     g_CollisionHost.rectangle(inst, x1, y1, x2, y2, precise);
                          });
}

int Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int obj, bool precise,
                             bool notme)
{
    const Area area(x1, y1, x2, y2);
    return CollisionQuery(self, obj, notme, area,
                          [&](CInstance* inst) {
                              return !BoxMissesArea(inst, area) &&
                                     g_CollisionHost.ellipse(inst, x1, y1, x2, y2, precise);
                          });
}

int Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int obj, bool precise, bool notme)
{
    const Area area(x1, y1, x2, y2);
    return CollisionQuery(self, obj, notme, area,
                          [&](CInstance* inst) {
                              return !BoxMissesArea(inst, area) &&
                                     g_CollisionHost.line(inst, x1, y1, x2, y2, precise);
                          });
}

CInstance* Command_InstancePosition(float x, float y, int obj)
{
    if (obj != kInstanceAll && obj < 0) return nullptr;
    // The point test turns away every box that misses the point.
    return FindNamedNear(obj, Area(x, y, x, y),
                         [&](CInstance* inst) { return Instance_Alive(inst) && g_CollisionHost.point(inst, x, y, true); });
}

bool Command_PositionEmpty(float x, float y) { return Command_InstancePosition(x, y, kInstanceAll) == nullptr; }

CInstance* Command_InstanceNearest(float x, float y, int obj)
{
    return Extreme(x, y, obj, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Command_InstanceFurthest(float x, float y, int obj)
{
    return Extreme(x, y, obj, -1.0f, [](float d, float best) { return d > best; });
}

int Command_InstanceNumber(int obj, CInstance* self, CInstance* other)
{
    if (obj == kInstanceSelf) return Instance_Alive(self) ? 1 : 0;
    if (obj == kInstanceOther) return Instance_Alive(other) ? 1 : 0;
    if (obj >= kInstanceIdBase) return Instance_Alive(Instance_FindById(obj)) ? 1 : 0;
    if (obj != kInstanceAll && !IsObjectIndex(obj)) return 0;
    int n = 0;
    FindNamed(obj, [&](CInstance* inst) {
        if (Instance_Alive(inst)) ++n;
        return false;
    });
    if (IsObjectIndex(obj)) {
        // An instance changed into obj during this phase still sits in its
        // old object's lists; it counts once, also when those lists are
        // obj's own with-children list.
        CObject* o = Object_GetByIndex(obj);
        for (int i = 0; i < g_PendingObjectChanges.count; ++i) {
            CInstance* inst = g_PendingObjectChanges.items[i];
            if (inst->object_index == obj && Instance_Alive(inst) && !(o && o->instancesRecursive.Holds(inst))) ++n;
        }
    }
    return n;
}

CInstance* Command_InstanceFind(int obj, int n)
{
    if (obj >= kInstanceIdBase) {
        CInstance* inst = Instance_FindById(obj);
        return n == 0 && Instance_Alive(inst) ? inst : nullptr;
    }
    if (obj != kInstanceAll && !IsObjectIndex(obj)) return nullptr;
    int count = 0;
    return FindNamed(obj, [&](CInstance* inst) { return Instance_Alive(inst) && count++ == n; });
}

bool Instance_Exists(int obj, CInstance* self, CInstance* other)
{
    if (obj == kInstanceSelf) return Instance_Alive(self);
    if (obj == kInstanceOther) return Instance_Alive(other);
    if (obj >= kInstanceIdBase) return Instance_Alive(Instance_FindById(obj));
    if (obj != kInstanceAll && !IsObjectIndex(obj)) return false;
    if (FindNamed(obj, [](CInstance* inst) { return Instance_Alive(inst); })) return true;
    if (obj == kInstanceAll) return false;
    // Activated during this phase: not in the object's lists until it ends.
    for (int i = 0; i < g_PendingActivations.count; ++i) {
        CInstance* inst = g_PendingActivations.items[i];
        if (Instance_Alive(inst) && OfObject(inst, obj)) return true;
    }
    return false;
}

int Command_InstanceCopy(CInstance* self, bool performEvent)
{
    if (!self || !g_RunRoom) return -1;
    CInstance* copy = g_RunRoom->AddInstance(self->x, self->y, self->object_index);
    const int32_t id = copy->id;
    copy->CopyFrom(*self, true);
    copy->id = id;
    List_AddUnique(&g_PendingDepthChanges, copy);
    if (performEvent) {
        PerformEvent_Object(copy, copy, copy->object_index, kEventCreate, 0);
        copy->created = true;
    }
    return id;
}

void Instance_Deactivate(CInstance* inst)
{
    inst->deactivated = true;
    List_AddUnique(&g_PendingActivations, inst);
}

void Instance_Activate(CInstance* inst)
{
    inst->deactivated = false;
    List_AddUnique(&g_PendingActivations, inst);
}

void Command_DeactivateAll(CInstance* self, bool notme)
{
    if (g_RunRoom)
        for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next)
            if (Instance_Alive(inst)) Instance_Deactivate(inst);
    if (notme && self && !self->destroyed) Instance_Activate(self);
}

void Command_DeactivateObject(int obj, CInstance* self, CInstance* other)
{
    if (obj == kInstanceSelf || obj == kInstanceOther) {
        CInstance* inst = obj == kInstanceSelf ? self : other;
        if (inst) Instance_Deactivate(inst);
        return;
    }
    if (obj >= kInstanceIdBase) {
        CInstance* inst = Instance_FindById(obj);
        if (Instance_Alive(inst)) Instance_Deactivate(inst);
        return;
    }
    if (obj != kInstanceAll && !Object_Exists(obj)) return;
    FindNamed(obj, [](CInstance* inst) {
        if (Instance_Alive(inst)) Instance_Deactivate(inst);
        return false;
    });
}

void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                              bool notme)
{
    const Region r{left, top, left + width, top + height};
    if (g_RunRoom)
        for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next)
            if (Instance_Alive(inst) && r.Outside(inst) != inside) Instance_Deactivate(inst);
    if (notme && self && self->deactivated && !self->destroyed) Instance_Activate(self);
}

void Command_ActivateAll()
{
    ForEachInRoom([](CInstance* inst) {
        if (inst->deactivated && !inst->destroyed) Instance_Activate(inst);
    });
}

void Command_ActivateObject(int obj, CInstance* self, CInstance* other)
{
    if (obj == kInstanceSelf || obj == kInstanceOther) {
        CInstance* inst = obj == kInstanceSelf ? self : other;
        if (inst && !inst->destroyed) Instance_Activate(inst);
        return;
    }
    if (obj >= kInstanceIdBase) {
        CInstance* inst = Instance_FindById(obj);
        if (inst && !inst->destroyed && inst->deactivated) Instance_Activate(inst);
        return;
    }
    if (obj != kInstanceAll && !IsObjectIndex(obj)) return;
    ForEachInRoom([obj](CInstance* inst) {
        if (inst->deactivated && !inst->destroyed && (obj == kInstanceAll || OfObject(inst, obj)))
            Instance_Activate(inst);
    });
}

void Command_ActivateRegion(float left, float top, float width, float height, bool inside)
{
    const Region r{left, top, left + width, top + height};
    ForEachInRoom([&](CInstance* inst) {
        if (inst->deactivated && !inst->destroyed && r.Outside(inst) != inside) Instance_Activate(inst);
    });
}

int Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2)
{
    return x1 <= px && px <= x2 && y1 <= py && py <= y2 ? 1 : 0;
}

int Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, cx = px - x1, cy = py - y1;
    const float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const float ca = cx * ax + cy * ay, cb = cx * bx + cy * by;
    const float denominator = aa * bb - ab * ab;
    const float s = (aa * cb - ca * ab) / denominator;
    const float t = (ca * bb - cb * ab) / denominator;
    return s >= 0.0f && t >= 0.0f && s + t < 1.0f ? 1 : 0;
}

int Geometry_PointInCircle(float px, float py, float cx, float cy, float r)
{
    const float dx = px - cx, dy = py - cy;
    return std::sqrt(dx * dx + dy * dy) <= r ? 1 : 0;
}

int Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2)
{
    const float sl = std::fmin(sx1, sx2), sr = std::fmax(sx1, sx2), st = std::fmin(sy1, sy2), sb = std::fmax(sy1, sy2);
    const float dl = std::fmin(dx1, dx2), dr = std::fmax(dx1, dx2), dt = std::fmin(dy1, dy2), db = std::fmax(dy1, dy2);
    if (sl >= dl && sr <= dr && st >= dt && sb <= db) return 1;
    if (sl <= dr && sr >= dl && st <= db && sb >= dt) return 2;
    return 0;
}

int Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3)
{
    const int n = Geometry_PointInTriangle(sx1, sy1, x1, y1, x2, y2, x3, y3) +
                  Geometry_PointInTriangle(sx2, sy1, x1, y1, x2, y2, x3, y3) +
                  Geometry_PointInTriangle(sx1, sy2, x1, y1, x2, y2, x3, y3) +
                  Geometry_PointInTriangle(sx2, sy2, x1, y1, x2, y2, x3, y3);
    return n == 4 ? 1 : n > 0 ? 2 : 0;
}

int Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r)
{
    // The corners are put in order first: a rectangle given right to left
    // has the same nearest point as the one given left to right.
    const float l = std::fmin(sx1, sx2), rt = std::fmax(sx1, sx2), t = std::fmin(sy1, sy2), b = std::fmax(sy1, sy2);
    const float r2 = r * r;
    auto within = [&](float x, float y) {
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r2;
    };
    if (!within(std::fmin(std::fmax(l, cx), rt), std::fmin(std::fmax(t, cy), b))) return 0;
    return within(l, t) && within(rt, t) && within(l, b) && within(rt, b) ? 1 : 2;
}
