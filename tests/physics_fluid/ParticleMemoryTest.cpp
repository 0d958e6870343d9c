// What the particle buffers cost: a maximum count that is no number, negative
// or huge allocates nothing and is refused or clamped with a line; the fields
// grow by doubling up to the maximum count; a million particles crowded far
// closer than their diameter hold at most 256 bytes each in their buffers
// and no more contacts than the solver's bound, counted by the solver's own
// accounting and by the peak resident memory of a child process read from
// /proc.
#include "physics_fluid/FluidFixture.h"

#include "physics/PhysicsParticleSolver.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class ParticleMemoryTest : public ParticleStoreTest {};

// A field of /proc/self/status in kB (VmRSS, VmHWM), -1 when missing.
long StatusKb(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

TEST_F(ParticleMemoryTest, HostileMaximumCountsAreRefusedOrClampedAndAllocateNothing)
{
    struct Case {
        double count;
        bool refused;    // else clamped to the hard limit
    } const cases[] = {{-1, true},       {NAN, true},     {-1e300, true}, {-INFINITY, true},
                       {1e300, false},   {3e9, false},    {INFINITY, false}, {double(kParticleHardLimit) + 1, false},
                       {2147483648.0, false}};
    for (const Case& c : cases) {
        Restart();
        EnterEmpty();
        Call("physics_particle_set_max_count", {7});
        const int before = PhysicsGuard_RefusalCount();
        m_debug.Clear();
        Call("physics_particle_set_max_count", {c.count});
        if (c.refused) {
            EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1) << c.count;
            EXPECT_EQ(Num("physics_particle_get_max_count"), 7.0) << c.count;
        } else {
            EXPECT_EQ(Num("physics_particle_get_max_count"), double(kParticleHardLimit)) << c.count;
            EXPECT_NE(Debug().find("physics_particle_set_max_count"), std::string::npos) << c.count;
        }
        EXPECT_EQ(PS().BufferBytes(), 0u) << c.count;
        EXPECT_EQ(PS().Capacity(), 0u) << c.count;
    }
}

TEST_F(ParticleMemoryTest, FieldsGrowByDoublingUpToTheMaximumCount)
{
    EnterEmpty();
    Call("physics_particle_set_radius", {16});
    Create(0, 0);
    EXPECT_EQ(PS().Capacity(), 64u);
    for (int i = 1; i < 65; ++i) Create(40 * (i % 30), 40 * (i / 30));
    EXPECT_EQ(PS().Capacity(), 128u);
    // With a maximum count the last growth stops at it.
    Call("physics_particle_set_max_count", {300});
    for (int i = 65; i < 400; ++i) Create(40 * (i % 30), 40 * (i / 30));
    EXPECT_EQ(PS().Count(), 300);
    EXPECT_EQ(PS().Capacity(), 300u);
    Steps(1);
    EXPECT_LE(PS().BufferBytes(), kParticleBytesLimit * 300 + 64 * 1024);
}

// In the child without the sanitizer, a runaway is stopped by a limit on
// the address space (with it, by its malloc limit in the child's options).
void LimitAddressSpace()
{
#ifndef __SANITIZE_ADDRESS__
    const rlimit limit{rlim_t(3) << 30, rlim_t(3) << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

}  // namespace

TEST_F(ParticleMemoryTest, AMillionCrowdedParticlesStayWithinTheirBounds)
{
    if (std::getenv("TQL_PARTICLE_MEMORY_CHILD")) {
        // A million particles 1 px apart at a scale of 1/32 with the
        // default radius of half a metre (some 800 within each one's
        // diameter), two steps.
        LimitAddressSpace();
        EnterEmpty(10.0f);
        Call("physics_particle_set_max_count", {1000000});
        const long base = StatusKb("VmRSS");
        // The builtin looked up once, its arguments reused.
        const BuiltinFunctionEntry& create = g_BuiltinFunctions[BuiltinId("physics_particle_create")];
        RValue args[8];
        for (RValue& v : args) v = RValue_MakeReal(0);
        args[5] = RValue_MakeReal(0xFFFFFF);
        args[6] = RValue_MakeReal(1);
        for (int i = 0; i < 1000000; ++i) {
            args[1].val = i % 1000;
            args[2].val = i / 1000;
            RValue result = RValue_MakeUndefined();
            create.handler(result, nullptr, nullptr, 8, args);
        }
        ASSERT_EQ(PS().Count(), 1000000);
        Steps(2);
        EXPECT_TRUE(PS().Solver().ContactsCut());
        const long peak = StatusKb("VmHWM");
        std::printf("particle-memory %ld %zu %zu\n", peak - base, PS().BufferBytes(), PS().Solver().ContactBytes());
        return;
    }
    // The parent: the same test in a child process, with the sanitizer's
    // quarantine off (freed buffers would otherwise stay resident) and a
    // malloc limit far above the ceiling, so that a runaway stops.
    const std::string command = "TQL_PARTICLE_MEMORY_CHILD=1 "
                                "ASAN_OPTIONS=intercept_tls_get_addr=0:quarantine_size_mb=0:malloc_limit_mb=2048 "
                                "/proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" +
                                "ParticleMemoryTest.AMillionCrowdedParticlesStayWithinTheirBounds 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (size_t got = fread(buf, 1, sizeof buf, p)) out.append(buf, got);
    const int status = pclose(p);
    ASSERT_EQ(status, 0) << out;
    const size_t at = out.find("particle-memory ");
    ASSERT_NE(at, std::string::npos) << out;
    long growthKb = 0;
    size_t bytes = 0, contactBytes = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "particle-memory %ld %zu %zu", &growthKb, &bytes, &contactBytes), 3)
        << out;
    // The solver's own count of its buffers: the per-particle ones within
    // their bound, the contacts within theirs (no bodies here).
    constexpr size_t kCount = 1000000;
    EXPECT_LE(bytes, kParticleBytesLimit * kCount);
    const size_t contactBound =
        (kParticleContactsPerParticle * kCount + kParticleContactsExtra) * sizeof(PhysicsParticleContact);
    EXPECT_LE(contactBytes, contactBound);
    // What the process grew by: those buffers, the sanitizer's shadow of
    // them (an eighth) and the old copy of one buffer while it doubles.
    EXPECT_LE(growthKb, long((kParticleBytesLimit * kCount + contactBound) * 5 / 4 / 1024)) << out;
    std::printf("a million particles: %zu bytes of buffers, %zu of contacts, resident growth %ld kB\n", bytes,
                contactBytes, growthKb);
}
