// The instance's bounding box and shape tests over its collision sprite
// (mask_index when 0 or more, else sprite_index). The runtime reaches them
// through its hooks (the wiring file connects them).
#pragma once

class CInstance;

// Instances with a skeleton state take their box and their tests from the
// skeleton's pose. Until skeletons are posed they have no shape: the box is
// the position and no test meets them.
void InstanceShape_NoSkeletonBox(CInstance* instance);
inline bool InstanceShape_NoSkeletonPoint(CInstance*, float, float) { return false; }
inline bool InstanceShape_NoSkeletonRectangle(CInstance*, float, float, float, float) { return false; }
inline bool InstanceShape_NoSkeletonCollide(CInstance*, CInstance*) { return false; }
struct SkeletonShapeHooks {
    void (*box)(CInstance* instance) = InstanceShape_NoSkeletonBox;
    bool (*point)(CInstance* instance, float x, float y) = InstanceShape_NoSkeletonPoint;
    bool (*rectangle)(CInstance* instance, float x1, float y1, float x2, float y2) = InstanceShape_NoSkeletonRectangle;
    bool (*line)(CInstance* instance, float x1, float y1, float x2, float y2) = InstanceShape_NoSkeletonRectangle;
    bool (*ellipse)(CInstance* instance, float x1, float y1, float x2, float y2) = InstanceShape_NoSkeletonRectangle;
    bool (*collide)(CInstance* a, CInstance* b) = InstanceShape_NoSkeletonCollide;
};
extern SkeletonShapeHooks g_SkeletonShape;

void Compute_BoundingBox(CInstance* instance);
// Point, rectangle and instance tests; precise asks for the masks when the
// collision sprite is precise. A destroyed instance never collides.
bool Instance_CollisionPoint(CInstance* instance, float x, float y, bool precise);
bool Instance_CollisionRectangle(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionEllipse(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionLine(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Instance(CInstance* a, CInstance* b, bool precise);

// The hook shapes: precise tests.
bool InstanceShape_PointPrecise(CInstance* instance, float x, float y);
bool InstanceShape_Collide(CInstance* a, CInstance* b);
