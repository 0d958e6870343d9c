/*
 * Gathers the bounding polygons a posed skeleton's slots show and tests points and segments
 * against them. The queries read what Update stored and do not look at the skeleton, so Update has
 * to run again after the pose changes. polygons and boxes grow in step, so a hit at index i names
 * its attachment; the enclosing box is a separate test that the polygon queries do not consult.
 */
#include "platform/skeleton/SkeletonBounds.h"

#include "platform/skeleton/SkeletonPose.h"

#include <algorithm>
#include <cfloat>

namespace {

// Which side of the line a->b point p lies on: > 0 left, < 0 right, 0 on it.
double Cross(double ax, double ay, double bx, double by, double px, double py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Assumes p is already known to lie on the line through a and b; it just checks the extent.
bool OnSegment(double ax, double ay, double bx, double by, double px, double py)
{
    return std::min(ax, bx) <= px && px <= std::max(ax, bx) && std::min(ay, by) <= py && py <= std::max(ay, by);
}

bool SegmentsMeet(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    const double d1 = Cross(cx, cy, dx, dy, ax, ay), d2 = Cross(cx, cy, dx, dy, bx, by);
    const double d3 = Cross(ax, ay, bx, by, cx, cy), d4 = Cross(ax, ay, bx, by, dx, dy);
    // Each segment's ends lie strictly on opposite sides of the other: a true crossing. Touching
    // ends and overlaps along one line have a zero and are caught below.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return (d1 == 0 && OnSegment(cx, cy, dx, dy, ax, ay)) || (d2 == 0 && OnSegment(cx, cy, dx, dy, bx, by)) ||
           (d3 == 0 && OnSegment(ax, ay, bx, by, cx, cy)) || (d4 == 0 && OnSegment(ax, ay, bx, by, dx, dy));
}

} // namespace

void SkelBounds::Update(const SkelSkeleton& skeleton, bool updateBox)
{
    polygons.clear();
    boxes.clear();
    for (const auto& slot : skeleton.slots) {
        const SkelAttachment* a = slot->Attachment();
        if (!a || a->type != SkelAttachmentType::BoundingBox) continue;
        const auto* box = static_cast<const SkelBoundingBoxAttachment*>(a);
        std::vector<float> polygon(box->vertices.size());
        box->ComputeWorldVertices(slot->bone, polygon.data());
        polygons.push_back(std::move(polygon));
        boxes.push_back(box);
    }
    // The old box stays in place, so BoxContainsPoint then answers for an earlier pose.
    if (!updateBox) return;
    if (polygons.empty()) {
        minX = minY = maxX = maxY = 0;
        return;
    }
    minX = minY = FLT_MAX;
    maxX = maxY = -FLT_MAX;
    for (const auto& p : polygons) {
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            minX = std::min(minX, p[i]);
            maxX = std::max(maxX, p[i]);
            minY = std::min(minY, p[i + 1]);
            maxY = std::max(maxY, p[i + 1]);
        }
    }
}

bool SkelBounds::BoxContainsPoint(float x, float y) const
{
    // Without polygons the box is the single point (0, 0), which must not count as a hit.
    return !polygons.empty() && x >= minX && x <= maxX && y >= minY && y <= maxY;
}

bool SkelBounds::PolygonContainsPoint(const std::vector<float>& p, float x, float y)
{
    const size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // Counting one end of an edge but not the other keeps a shared corner from counting twice,
        // and guarantees yj - yi is not zero in the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return n >= 3 && inside;
}

// Tests edges alone: a segment wholly inside the polygon gives false.
bool SkelBounds::PolygonIntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2)
{
    const size_t n = p.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (SegmentsMeet(x1, y1, x2, y2, p[j * 2], p[j * 2 + 1], p[i * 2], p[i * 2 + 1])) return true;
    return false;
}

const SkelBoundingBoxAttachment* SkelBounds::ContainsPoint(float x, float y) const
{
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonContainsPoint(polygons[i], x, y)) return boxes[i];
    return nullptr;
}

const SkelBoundingBoxAttachment* SkelBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonIntersectsSegment(polygons[i], x1, y1, x2, y2)) return boxes[i];
    return nullptr;
}
