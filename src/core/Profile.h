// The seam through which every layer times itself for the profiler (which
// lives above the core, in src/net) and opens the debug overlay's timing
// markers. Nothing here measures: the hooks start at do-nothing defaults and
// the profiler's wiring fills them.
//
// Callers test g_ProfileActive before opening a section (ProfileScope does),
// so nothing is timed while the profiler is idle; markers are always kept,
// as the overlay draws them whenever its bars are on.
#pragma once
#include <cstdint>

// Kinds of a section key (kind << 28 | id).
constexpr int kProfileKindBuiltin = 0;   // id: index in the builtin table
constexpr int kProfileKindCode = 1;      // id: the code unit's index
constexpr int kProfileKindEngine = 6;    // id: a ProfileSection

// The engine's own sections (kind 6); their names are ProfileSectionNames.
enum ProfileSection : int {
    kProfHandleCollision = 0,
    kProfCollisionInstance = 1,
    kProfComputeBoundingBox = 2,
    kProfPreciseCollision = 3,
    kProfHandleStep = 4,
    kProfHandleInstanceMovement = 5,
    kProfPhysicsWorldUpdate = 6,
    kProfUpdateActiveLists = 7,
    kProfHandleAlarm = 8,
    kProfHandleMouse = 9,
    kProfHandleOther = 10,
    kProfParticleSystemUpdateAll = 11,
    kProfDrawRoom = 12,
    kProfDrawTheRoom = 13,
    kProfGraphicsFlush = 14,
    kProfSpriteDraw = 15,
    kProfSpriteDrawSimple = 16,
    kProfSoundTick = 17,
    kProfProcessMessages = 18,
    kProfMainloopProcess = 19,
    kProfRoomSpeedSync = 20,
    kProfDoAStep = 21,
    kProfRoundTrip = 22,
    kProfProfileCode = 23,
    kProfTickDebugger = 24,
    kProfStartFrame = 25,
    kProfEndFrame = 26,
    kProfSectionCount = 27,
};
extern const char* const ProfileSectionNames[kProfSectionCount];

// True between the start and end of a profiled frame.
extern bool g_ProfileActive;
// The profiler's own time in the previous profiled frame (µs), which the main
// loop takes off its measured frame time while profiling.
extern uint64_t g_ProfileLastOverhead;

inline void Profile_Nothing() {}
inline void Profile_NoSection(int, int) {}
inline void Profile_NoMarker(uint32_t, const char*) {}

struct ProfileHooks {
    void (*frameStart)() = Profile_Nothing;
    void (*frameEnd)() = Profile_Nothing;
    void (*stepBegin)() = Profile_Nothing;
    void (*stepEnd)() = Profile_Nothing;
    void (*sectionBegin)(int kind, int id) = Profile_NoSection;
    void (*sectionEnd)() = Profile_Nothing;
    // The overlay's timing markers: colour 0xAABBGGRR and a name that lives
    // at least as long as the frame (a literal).
    void (*markerPush)(uint32_t colour, const char* name) = Profile_NoMarker;
    void (*markerPop)() = Profile_Nothing;
};
extern ProfileHooks g_ProfileHooks;

// A section from here to the end of the scope, opened only while profiling.
class ProfileScope {
public:
    ProfileScope(int kind, int id) : m_open(g_ProfileActive)
    {
        if (m_open) [[unlikely]]
            g_ProfileHooks.sectionBegin(kind, id);
    }
    explicit ProfileScope(ProfileSection section) : ProfileScope(kProfileKindEngine, section) {}
    ~ProfileScope()
    {
        if (m_open) [[unlikely]]
            g_ProfileHooks.sectionEnd();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool m_open;
};

// A timing marker of the overlay from here to the end of the scope.
class ProfileMarkerScope {
public:
    ProfileMarkerScope(uint32_t colour, const char* name) { g_ProfileHooks.markerPush(colour, name); }
    ~ProfileMarkerScope() { g_ProfileHooks.markerPop(); }
    ProfileMarkerScope(const ProfileMarkerScope&) = delete;
    ProfileMarkerScope& operator=(const ProfileMarkerScope&) = delete;
};
