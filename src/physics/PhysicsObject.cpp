#include "physics/PhysicsObject.h"

#include "physics/PhysicsGuard.h"
#include "physics/PhysicsWorld_Class.h"

CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, int slot, float ox, float oy)
    : world(w), body(b), offsetX(ox), offsetY(oy), previousX(b->GetPosition().x), previousY(b->GetPosition().y),
      categorySlot(slot)
{
}

CPhysicsObject::~CPhysicsObject()
{
    if (body && world) world->DestroyBody(this);
    m_fixtures.Clear();
}

int CPhysicsObject::RegisterFixture(b2Fixture* fixture)
{
    const int id = nextBoundId++;
    if (!fixture) return id;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (f == fixture) {
            m_fixtures.Insert(id, fixture);
            break;
        }
    return id;
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!body || !PhysicsGuard_Finite("position.IsValid()", x, y)) return;
    if (!PhysicsGuard_Unlocked(body->GetWorld())) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}
