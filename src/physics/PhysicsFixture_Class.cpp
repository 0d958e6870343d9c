/*
 * Builds shape and material definitions and keeps the registered ones in a table by id. Each shape
 * setter first clears the shape before it, so a definition has one kind at a time. Polygon and
 * chain points are then collected by AddPoint, and FinaliseShape marks a polygon as ready.
 * Temporary definitions bypass the table, keep id 0 and belong to whoever asked for them.
 */
#include "physics/PhysicsFixture_Class.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"

#include <cstdio>

namespace {

CHash<CPhysicsFixture>* s_Fixtures = nullptr;   // 1024 buckets by id
int32_t s_LastFixtureId = 0;

// The table is made on first use, so it can be used again straight after a reset.
CHash<CPhysicsFixture>& Registry()
{
    if (!s_Fixtures) s_Fixtures = new CHash<CPhysicsFixture>(1024);
    return *s_Fixtures;
}

constexpr int kPolygonPointLimit = 8;

}  // namespace

CPhysicsFixture::CPhysicsFixture() = default;

CPhysicsFixture::~CPhysicsFixture() { ClearShape(); }

void CPhysicsFixture::ClearShape()
{
    // Just a chain's block comes from the memory manager; the inline array is part of this object
    // and must not be freed. Clearing the pointer next keeps the destructor from freeing a block
    // twice.
    if (points && points != m_inlinePoints) MEM_FREE(points);
    points = nullptr;
    pointCount = pointCapacity = 0;
    polygonReady = false;
    shape = kPhysicsShapeNone;
}

void CPhysicsFixture::SetCircleShape(float r)
{
    ClearShape();
    shape = kPhysicsShapeCircle;
    radius = r;
}

void CPhysicsFixture::SetBoxShape(float hw, float hh)
{
    ClearShape();
    shape = kPhysicsShapeBox;
    halfWidth = hw;
    halfHeight = hh;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ClearShape();
    shape = kPhysicsShapeEdge;
    points = m_inlinePoints;
    points[0].Set(x1, y1);
    points[1].Set(x2, y2);
    pointCount = pointCapacity = 2;
}

void CPhysicsFixture::SetPolygonShape()
{
    ClearShape();
    shape = kPhysicsShapePolygon;
    pointCapacity = kPolygonPointLimit;
    points = m_inlinePoints;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    ClearShape();
    shape = kPhysicsShapeChain;
    chainLoop = loop;
    pointCapacity = 8;
    points = static_cast<b2Vec2*>(MEM_ALLOC(sizeof(b2Vec2) * size_t(pointCapacity)));
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (shape == kPhysicsShapePolygon) {
        // The ninth point is turned away without a report.
        if (pointCount >= kPolygonPointLimit) return false;
        points[pointCount++].Set(x, y);
        // A new point makes an earlier FinaliseShape void.
        polygonReady = false;
        return IsConvexClockwise();
    }
    if (shape == kPhysicsShapeChain) {
        if (pointCount >= pointCapacity) {
            // Grows by half: 8, 12, 18, 27. The first capacity must be at least 2, or the integer
            // division would add no room.
            pointCapacity = pointCount * 3 / 2;
            points = static_cast<b2Vec2*>(MEM_REALLOC(points, sizeof(b2Vec2) * size_t(pointCapacity)));
        }
        points[pointCount++].Set(x, y);
        return true;
    }
    return false;
}

bool CPhysicsFixture::IsConvexClockwise() const
{
    // One or two points can't break the rule yet, which lets a polygon be built point by point.
    if (pointCount <= 2) return true;
    for (int i = 0; i < pointCount; ++i) {
        const int n = (i + 1) % pointCount;
        for (int j = 0; j < pointCount; ++j) {
            // The edge's own end points would give a cross product of 0 and fail the test below.
            if (j == i || j == n) continue;
            // Each difference and the result rounded to single precision.
            const float a = float(double(points[j].y) - double(points[i].y));
            const float b = float(double(points[n].x) - double(points[i].x));
            const float c = float(double(points[j].x) - double(points[i].x));
            const float d = float(double(points[n].y) - double(points[i].y));
            // For (0,0), (1,0), (1,1), with the first two as the edge, a, b and c are 1 and d is
            // 0, so cross is 1 and the order is accepted; reversed, it is negative.
            const float cross = float(double(a) * double(b) - double(c) * double(d));
            // Negated so that a NaN fails too; collinear points give 0 and also fail.
            if (!(cross > 0.0f)) {
                char text[128];
                std::snprintf(text, sizeof text, "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise",
                              id);
                Error_Show_Action(text, false);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::FinaliseShape(CInstance* instance)
{
    // Circles and boxes have no points, and edges and chains need no check here.
    if (!points) return true;
    if (shape != kPhysicsShapePolygon) return true;
    if (pointCount < 3) {
        char text[512];
        std::snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s",
                      Object_Name(instance ? instance->object_index : -1));
        Error_Show_Action(text, true);
        return false;
    }
    polygonReady = true;
    return true;
}

CPhysicsFixture* Physics_CreateFixture()
{
    CPhysicsFixture* f = new CPhysicsFixture();
    // Counts up before use, so registered ids never coincide with the 0 of a temporary.
    f->id = ++s_LastFixtureId;
    Registry().Insert(f->id, f);
    return f;
}

CPhysicsFixture* Physics_FindFixture(int id) { return Registry().Find(id); }

bool PhysicsFixture_Delete(int id)
{
    CPhysicsFixture* f = Registry().Find(id);
    if (!f) return false;
    // The entry goes first, so no lookup can return a deleted definition.
    Registry().Delete(id);
    delete f;
    return true;
}

CPhysicsFixture* PhysicsFixture_NewTemporary() { return new CPhysicsFixture(); }

void PhysicsFixture_ResetRunState()
{
    if (s_Fixtures) {
        s_Fixtures->Clear(kHashDeleteValue);
        delete s_Fixtures;
        s_Fixtures = nullptr;
    }
    // Ids start from 1 again, so one kept from before the reset may name a different definition.
    s_LastFixtureId = 0;
}

int PhysicsFixture_Count() { return s_Fixtures ? s_Fixtures->Count() : 0; }
