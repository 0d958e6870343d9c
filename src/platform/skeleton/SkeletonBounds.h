// The bounding-box attachments of a posed skeleton as world polygons, their
// enclosing box, and point and segment tests against them.
#pragma once

#include <vector>

class SkelSkeleton;
class SkelBoundingBoxAttachment;

class SkelBounds {
public:
    // Collects the polygons of every slot that shows a bounding box, from the
    // skeleton's current world transform; with `updateBox` also their box.
    void Update(const SkelSkeleton& skeleton, bool updateBox);

    int PolygonCount() const { return static_cast<int>(polygons.size()); }
    bool BoxContainsPoint(float x, float y) const;
    // The attachment whose polygon holds the point (even-odd rule), or null.
    const SkelBoundingBoxAttachment* ContainsPoint(float x, float y) const;
    // The attachment one of whose edges the segment crosses or touches, or null.
    const SkelBoundingBoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;

    static bool PolygonContainsPoint(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

    std::vector<std::vector<float>> polygons;           // x, y pairs
    std::vector<const SkelBoundingBoxAttachment*> boxes; // parallel to polygons
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};
