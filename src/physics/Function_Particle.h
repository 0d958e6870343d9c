// The script-facing particle builtins: part_type_*, part_system_*,
// part_particles_*, part_emitter_* and effect_*, over Particle_Main,
// Particle_System and Particle_Effects.
#pragma once

// Registers them, in that order (the "Particle.." group).
void InitParticleFunctions();
// How many rows InitParticleFunctions registers.
int ParticleBuiltins_Count();
