// Instance boxes from the collision sprite and the instance-level tests: the
// box rejects first, then the sprite's masks answer when precise is asked.
#include "sprites/InstanceShape.h"
#include "core/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/RealConvert.h"
#include "runtime/Instance.h"
#include "sprites/Sprite.h"

namespace {

constexpr float kPiF = 3.1415927f;

// A mask index of 0 or more wins, so 0 is a real mask and only a negative one falls back to the
// drawn sprite. The result can be null, which callers test for.
CSprite* CollisionSprite(const CInstance* inst)
{
    return Sprite_Data(inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index);
}

// Must run before the box or inst->precise is read, since Compute_BoundingBox sets both and runs
// only when the box is marked dirty.
void Fresh(CInstance* inst)
{
    if (inst->bboxDirty) Compute_BoundingBox(inst);
}

// Right and bottom are the last pixels inside the box, not one past them. That is why the tests
// below add 1 to them.
SpriteRect BoxOf(const CInstance* inst)
{
    return {inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom};
}

// One less, without wrapping below the smallest integer (a non-finite box
// edge converts to INT32_MIN).
int32_t LessOne(int32_t v) { return v == INT32_MIN ? v : v - 1; }

int Frame(const CInstance* inst) { return Real_ToInt32(inst->image_index); }
int Round(float v) { return Real_RoundToInt32(v); }

}  // namespace

// Instances with a skeleton bypass the sprite masks below: their box and their collision answers
// come from these hooks.
SkeletonShapeHooks g_SkeletonShape;

// Equal edges still cover one pixel, since they are inclusive, so this is a one-pixel box at the
// instance's position. The dirty flag is handed over with its present value.
void InstanceShape_NoSkeletonBox(CInstance* inst)
{
    const int32_t x = Real_ToInt32(inst->x), y = Real_ToInt32(inst->y);
    inst->RestoreBox(x, y, x, y, inst->bboxDirty);
}

void Compute_BoundingBox(CInstance* inst)
{
    ProfileScope profile(kProfComputeBoundingBox);
    if (inst->skeleton) {
        // The edges go back unchanged. The hook runs afterwards, so a box it stores is the one
        // that stays.
        inst->SetBox(inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom);
        g_SkeletonShape.box(inst);
        inst->precise = 1;
        return;
    }
    const CSprite* s = CollisionSprite(inst);
    // With no sprite the box is the single pixel at the position. The collision tests still answer
    // false for such an instance, because they also need a sprite with frames.
    if (!s) {
        const int32_t x = Real_ToInt32(inst->x), y = Real_ToInt32(inst->y);
        inst->SetBox(x, y, x, y);
        inst->precise = 0;
        return;
    }
    const float xs = inst->image_xscale, ys = inst->image_yscale;
    int32_t left, top, right, bottom;
    if (inst->image_angle == 0.0f) {
        left = Round(float(s->bboxLeft - s->originX) * xs + inst->x);
        // The size is added to the already rounded left edge, and the subtraction is done in 64
        // bits so extreme bounds cannot overflow. With bounds 0 to 15, origin 8, scale 2 and x
        // 100, left is 84 and right is 116, which becomes 115 below: 32 pixels.
        right = Round(float(int64_t(s->bboxRight) - s->bboxLeft + 1) * xs + float(left));
        top = Round(float(s->bboxTop - s->originY) * ys + inst->y);
        bottom = Round(float(int64_t(s->bboxBottom) - s->bboxTop + 1) * ys + float(top));
        // A negative scale puts the far edge first. This must come before the LessOne step, while
        // right is still one past the end: at scale -1 the same sprite gives 108 and 92, then 92
        // to 107, still 16 pixels. At scale 0 both edges are equal and right ends one below left,
        // an empty box.
        if (right < left) std::swap(left, right);
        if (bottom < top) std::swap(top, bottom);
        right = LessOne(right);
        bottom = LessOne(bottom);
    } else {
        // Edges relative to the origin, scaled but not yet rotated. The far edge takes 1 extra to
        // lie past the last pixel, and LessOne removes it again after rotation.
        const float x1 = float(std::min(s->bboxLeft, s->bboxRight) - s->originX) * xs;
        const float x2 = float(int64_t(std::max(s->bboxLeft, s->bboxRight)) + 1 - s->originX) * xs;
        const float y1 = float(std::min(s->bboxTop, s->bboxBottom) - s->originY) * ys;
        const float y2 = float(int64_t(std::max(s->bboxTop, s->bboxBottom)) + 1 - s->originY) * ys;
        const float a = inst->image_angle * kPiF / 180.0f;
        const float c = std::cos(a), sn = std::sin(a);
        // A corner rotates to (c*x + sn*y, c*y - sn*x). The x and y terms vary independently, so
        // the extreme of the sum is the sum of the extremes and the four corners need no separate
        // work. At 90 degrees, offsets of -8 to 8 across and -4 to 4 down give a box 8 wide and 16
        // high.
        left = Round(inst->x + std::min(c * x1, c * x2) + std::min(sn * y1, sn * y2));
        right = LessOne(Round(inst->x + std::max(c * x1, c * x2) + std::max(sn * y1, sn * y2)));
        top = Round(inst->y + std::min(c * y1, c * y2) - std::max(sn * x1, sn * x2));
        bottom = LessOne(Round(inst->y + std::max(c * y1, c * y2) - std::min(sn * x1, sn * x2)));
    }
    inst->SetBox(left, top, right, bottom);
    inst->precise = s->precise ? 1 : 0;
}

bool Instance_CollisionPoint(CInstance* inst, float x, float y, bool precise)
{
    if (inst->destroyed) return false;
    Fresh(inst);
    if (inst->skeleton) return g_SkeletonShape.point(inst, x, y);
    // Compared in double so that a box edge of INT32_MAX cannot wrap.
    if (double(x) >= double(inst->bbox_right) + 1 || x < double(inst->bbox_left) ||
        double(y) >= double(inst->bbox_bottom) + 1 || y < double(inst->bbox_top))
        return false;
    const CSprite* s = CollisionSprite(inst);
    if (!s || s->frameCount <= 0) return false;
    // Masks are consulted only when both the caller and the instance's sprite ask for it;
    // otherwise the box hit is the answer.
    if (!precise || !inst->precise) return true;
    return s->CollisionPoint(Frame(inst), BoxOf(inst), Round(inst->x), Round(inst->y), inst->image_xscale,
                             inst->image_yscale, inst->image_angle, Round(x), Round(y));
}

bool Instance_CollisionRectangle(CInstance* inst, float x1, float y1, float x2, float y2, bool precise)
{
    if (inst->destroyed) return false;
    Fresh(inst);
    if (inst->skeleton) return g_SkeletonShape.rectangle(inst, x1, y1, x2, y2);
    // The corners may come in any order, so they are sorted before the edges are compared.
    const float minx = std::min(x1, x2), maxx = std::max(x1, x2), miny = std::min(y1, y2), maxy = std::max(y1, y2);
    // For a box from 10 to 19, a rectangle starting at 19.5 hits and one starting at 20 misses,
    // while one ending exactly at 10 hits.
    if (double(inst->bbox_right) + 1 <= minx || inst->bbox_left > maxx || double(inst->bbox_bottom) + 1 <= miny ||
        inst->bbox_top > maxy)
        return false;
    const CSprite* s = CollisionSprite(inst);
    if (!s || s->frameCount <= 0) return false;
    if (!precise || !inst->precise) return true;
    return s->CollisionRectangle(Frame(inst), BoxOf(inst), Round(inst->x), Round(inst->y), inst->image_xscale,
                                 inst->image_yscale, inst->image_angle,
                                 SpriteRect{Round(minx), Round(miny), Round(maxx), Round(maxy)});
}

bool Instance_CollisionEllipse(CInstance* inst, float x1, float y1, float x2, float y2, bool precise)
{
    // A destroyed instance with a skeleton falls through on purpose of this condition to the
    // rectangle test, which returns false for it.
    if (inst->skeleton && !inst->destroyed) {
        Fresh(inst);
        return g_SkeletonShape.ellipse(inst, x1, y1, x2, y2);
    }
    // Asked without precision, this refreshes the box, rejects distant shapes and confirms a
    // sprite with frames, which the rest of the function relies on.
    if (!Instance_CollisionRectangle(inst, x1, y1, x2, y2, false)) return false;
    // Held in 64 bits so that the sums, differences and squares below have room beyond 32.
    const int64_t l = Round(std::min(x1, x2)), r = Round(std::max(x1, x2));
    const int64_t t = Round(std::min(y1, y2)), b = Round(std::max(y1, y2));
    // An ellipse that rounds to no width or no height is tested as a rectangle, with the caller's
    // own precision.
    if (l == r || t == b) return Instance_CollisionRectangle(inst, x1, y1, x2, y2, precise);
    const int64_t cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    const bool centreAcross = cx >= inst->bbox_left && cx <= inst->bbox_right;
    const bool centreDown = cy >= inst->bbox_top && cy <= inst->bbox_bottom;
    if (!centreAcross && !centreDown) {
        // The box lies off both centre lines: it meets the ellipse only
        // where one of its corners lies inside.
        const int64_t xs[2] = {inst->bbox_left, inst->bbox_right}, ys[2] = {inst->bbox_top, inst->bbox_bottom};
        bool inside = false;
        for (int64_t px : xs)
            for (int64_t py : ys) {
                const double ex = double(px - cx), ey = double(py - cy);
                // For an ellipse over 0 to 100 both ways, a nearest corner at (90, 90) gives 0.64
                // + 0.64 = 1.28 and misses, though the rectangles overlap; one at (80, 80) gives
                // 0.72 and hits.
                if (ex * ex / double(rx * rx) + ey * ey / double(ry * ry) <= 1.0) inside = true;
            }
        if (!inside) return false;
    }
    if (!precise || !inst->precise) return true;
    // Not null here, because the rectangle test above already returned false for a missing sprite.
    const CSprite* s = CollisionSprite(inst);
    return s->CollisionEllipse(Frame(inst), BoxOf(inst), Round(inst->x), Round(inst->y), inst->image_xscale,
                               inst->image_yscale, inst->image_angle,
                               SpriteRect{int(l), int(t), int(r), int(b)});
}

bool Instance_CollisionLine(CInstance* inst, float x1, float y1, float x2, float y2, bool precise)
{
    if (inst->destroyed) return false;
    Fresh(inst);
    if (inst->skeleton) return g_SkeletonShape.line(inst, x1, y1, x2, y2);
    const double left = inst->bbox_left, right = double(inst->bbox_right) + 1;
    const double top = inst->bbox_top, bottom = double(inst->bbox_bottom) + 1;
    if (right <= std::min(x1, x2) || left > std::max(x1, x2) || bottom <= std::min(y1, y2) ||
        top > std::max(y1, y2))
        return false;
    double ax = x1, ay = y1, bx = x2, by = y2;
    // Orders the ends left to right, moving each y with its x, so only the first end can need
    // clipping at the left and only the second at the right.
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // Clip to the box's columns by linear interpolation of y.
    const double ax0 = ax, ay0 = ay, dx = bx - ax, dy = by - ay;
    // Interpolation starts from the saved ax0 and ay0, so clipping one end does not disturb the
    // other. For a line from (0, 0) to (100, 50) and columns 20 to 40, the ends become (20, 10)
    // and (40, 20).
    if (ax < left && dx != 0) {
        ay = ay0 + dy * (left - ax0) / dx;
        ax = left;
    }
    if (bx > right && dx != 0) {
        by = ay0 + dy * (right - ax0) / dx;
        bx = right;
    }
    // Within the box's columns, the line misses if both ends lie above or both lie below. With
    // ends at 10 and 20, a top of 25 misses and a top of 15 passes.
    if ((ay < top && by < top) || (ay >= bottom && by >= bottom)) return false;
    const CSprite* s = CollisionSprite(inst);
    if (!s || s->frameCount <= 0) return false;
    if (!precise || !inst->precise) return true;
    return s->CollisionLine(Frame(inst), BoxOf(inst), Round(inst->x), Round(inst->y), inst->image_xscale,
                            inst->image_yscale, inst->image_angle, Real_RoundToInt32(ax), Real_RoundToInt32(ay),
                            Real_RoundToInt32(bx), Real_RoundToInt32(by));
}

bool Collision_Instance(CInstance* a, CInstance* b, bool precise)
{
    ProfileScope profile(kProfCollisionInstance);
    if (a == b || a->destroyed || b->destroyed) return false;
    Fresh(a);
    Fresh(b);
    // One skeleton is enough to hand the whole pair to the hook, with neither boxes nor the
    // precise flag tested here.
    if (a->skeleton || b->skeleton) return g_SkeletonShape.collide(a, b);
    // A box emptied by a scale of 0 (right below left) holds no pixel, so it
    // meets nothing even where the edge comparisons alone would pass.
    if (a->bbox_right < a->bbox_left || a->bbox_bottom < a->bbox_top || b->bbox_right < b->bbox_left ||
        b->bbox_bottom < b->bbox_top)
        return false;
    // Inclusive edges again, widened so that adding 1 cannot wrap: a right edge of 19 meets a left
    // edge of 19 but not one of 20.
    if (!(int64_t(a->bbox_left) < int64_t(b->bbox_right) + 1 && int64_t(b->bbox_left) < int64_t(a->bbox_right) + 1 &&
          int64_t(a->bbox_top) < int64_t(b->bbox_bottom) + 1 && int64_t(b->bbox_top) < int64_t(a->bbox_bottom) + 1))
        return false;
    const CSprite* sa = CollisionSprite(a);
    const CSprite* sb = CollisionSprite(b);
    if (!sa || !sb || sa->frameCount <= 0 || sb->frameCount <= 0) return false;
    // One precise sprite is enough for the mask comparison; the box overlap decides only when
    // neither is precise or the caller did not ask.
    if (!precise || (!a->precise && !b->precise)) return true;
    return PreciseCollision(sa, Frame(a), BoxOf(a), Round(a->x), Round(a->y), a->image_xscale, a->image_yscale,
                            a->image_angle, sb, Frame(b), BoxOf(b), Round(b->x), Round(b->y), b->image_xscale,
                            b->image_yscale, b->image_angle);
}

// Both wrappers fix the precise argument to true, but a sprite not marked precise is still
// answered by its box.
bool InstanceShape_PointPrecise(CInstance* inst, float x, float y) { return Instance_CollisionPoint(inst, x, y, true); }
bool InstanceShape_Collide(CInstance* a, CInstance* b) { return Collision_Instance(a, b, true); }
