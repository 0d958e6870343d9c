// The instance's bounding box and shape tests over its collision sprite
// (mask_index when 0 or more, else sprite_index). The runtime reaches them
// through its hooks (the wiring file connects them).
#pragma once

class CInstance;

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
