#include "physics/PhysicsParticleSolver.h"

#include "physics/PhysicsParticles.h"

void CPhysicsParticleSolver::SaveBodyTransforms(b2World*) {}
void CPhysicsParticleSolver::BeforeIntegration(float, b2World*) {}
void CPhysicsParticleSolver::AfterIntegration(float, b2World*) {}
void CPhysicsParticleSolver::Remap(const std::vector<int32_t>&) {}
void CPhysicsParticleSolver::GroupChanged(CPhysicsParticleGroup&) {}
void CPhysicsParticleSolver::Clear() {}
void CPhysicsParticleSolver::FindContacts(int32_t, int32_t, std::vector<PhysicsParticleContact>& out) const { out.clear(); }
