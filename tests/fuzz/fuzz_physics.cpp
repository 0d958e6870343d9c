// Fuzz target for the physics layer: the input gives the objects' physics
// settings and shape points and the room's physics fields of a package made
// by the package writer (objects with collision events through a compiled
// game, so categories are handed out); the room is entered and stepped 10
// times, then the physics builtins are called with arguments from a palette
// of awkward values (0, ±1, 1e30, NaN, ±infinity, bad ids) (joints made,
// read, set and deleted among them), the phy_* variables
// read and written with the same values, and the room stepped again.
// Nothing may stop the process: the library's assertions stay compiled in.
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/CompiledGame.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "physics/PhysicsWorld_Class.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

// Drops what the runner prints, since awkward values can raise a message on almost every call.
class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

void Handler(CInstance*, CInstance*) {}

// The position in this table is the code number that collision events carry. Its length has to
// agree with compiledScriptCount, g_CodeCount and the e & 1 in BuildPackage.
const CompiledScriptEntry kScripts[] = {
    {"tql_Fuzz_0", reinterpret_cast<CompiledFunction>(Handler)},
    {"tql_Fuzz_1", reinterpret_cast<CompiledFunction>(Handler)},
};

// A cursor over the fuzzer's bytes, shared by the package builder and the builtin calls, so the
// calls start where the package stopped reading.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Past the end it gives 0 and leaves the position alone, so an input of any length, even an
    // empty one, still describes a whole package.
    uint8_t U8() { return at < size ? data[at++] : 0; }
    // Builds a float from four bytes, highest first: 3F 80 00 00 becomes 0x3F800000, which is
    // 1.0f. Every bit pattern can come out, NaNs, infinities and denormals included, and memcpy
    // moves the bits without breaking the aliasing rules.
    float Raw()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | U8();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double Palette()
    {
        // One byte modulo the 16 entries picks the value, so byte 21 gives entry 5, the NaN. The
        // entry 100001 is also the id of the first instance BuildPackage places. Adding or moving
        // entries changes what saved inputs mean.
        static const double kValues[] = {0.0,
                                         1.0,
                                         -1.0,
                                         1e30,
                                         -1e30,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         INFINITY,
                                         -INFINITY,
                                         0.5,
                                         10.0,
                                         100000.0,
                                         100001.0,
                                         -3.0,
                                         1e-6,
                                         64.0,
                                         3.0};
        return kValues[U8() % (sizeof kValues / sizeof kValues[0])];
    }
    // A value: half of the time from the palette, else raw float bits.
    float Value() { return U8() & 1 ? float(Palette()) : Raw(); }
};

// Turns the front of the input into a package with a fixed layout, where only counts and field
// values vary. The loaders thus accept it far more often than raw bytes, and the fuzzing reaches
// the physics code. The order of the draws is the input format: a new draw in the middle shifts
// all later fields of saved inputs.
pkgw::Bytes BuildPackage(Input& in)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "FuzzPhysics";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::SpriteRecord s;
    s.name = "spr";
    s.frames = {-1};
    s.masks = {std::vector<uint8_t>(1, 1)};
    pkgw::WriteSPRT(w, {s}, {});
    std::vector<pkgw::ObjectInfo> objects;
    // Between one and four objects. It is never zero, which the later "% count" expressions rely
    // on.
    const int count = 1 + in.U8() % 4;
    for (int i = 0; i < count; ++i) {
        pkgw::ObjectInfo o;
        o.name = "o" + std::to_string(i);
        o.sprite = 0;
        // Three byte values in four make a physics object, so that most rooms have bodies while
        // objects without physics still occur.
        o.physics = in.U8() % 4 != 0;
        o.shape = in.U8() % 3;
        o.density = in.Value();
        o.restitution = in.Value();
        // The cast through int8_t lets negative groups appear: byte 0xFF becomes -1, not 255.
        o.group = int32_t(int8_t(in.U8()));
        o.linearDamping = in.Value();
        o.angularDamping = in.Value();
        o.friction = in.Value();
        const uint8_t flags = in.U8();
        o.sensor = flags & 1;
        o.awake = flags & 2;
        o.kinematic = flags & 4;
        // The parent is always an existing index but may be the object itself or one that comes
        // later. With three objects, byte 4 names object 1, which for object 1 is a loop of one.
        if (flags & 8) o.parent = in.U8() % count;
        // Zero to ten points, drawn without regard to the shape, so a shape can get too few
        // points, too many, or none.
        const int points = in.U8() % 11;
        // The braces fix the order of the two draws from left to right, which plain function
        // arguments would not.
        for (int p = 0; p < points; ++p) o.points.push_back({in.Value(), in.Value()});
        // Collision events with other objects (code 0 or 1 of the compiled game).
        const uint8_t events = in.U8();
        // Bit e of the byte asks for an event with object e, whose code number is e & 1. With
        // three objects and byte 5, the events are with objects 0 and 2, both running code 0.
        for (int e = 0; e < count; ++e)
            if (events & (1 << e)) o.events[4].push_back({e, e & 1, 1});
        objects.push_back(o);
    }
    pkgw::WriteOBJT(w, objects, 15);
    pkgw::RoomInfo r;
    r.name = "room0";
    // A signed byte, so the speed runs from -128 to 127 and can be zero or negative.
    // BoundParticleWork allows for that.
    r.speed = int32_t(int8_t(in.U8()));
    r.physics = 1;
    r.gravityX = in.Value();
    r.gravityY = in.Value();
    // The low bit of one byte decides; only when it is set are more bytes used for the value. The
    // scales and the angle of the instances work the same way, so plain rooms need little input.
    r.pixelsToMetres = in.U8() & 1 ? in.Value() : 0.1f;
    const int n = in.U8() % 12;
    for (int i = 0; i < n; ++i) {
        pkgw::RoomInstanceInfo inst;
        inst.object = in.U8() % count;
        // Ids count up from 100001 without gaps, to 100011 at most. CallBuiltinsWith depends on
        // this start when it names instances for joints.
        inst.id = 100001 + i;
        inst.x = int32_t(int16_t(in.U8() << 8 | in.U8()));
        inst.y = int32_t(int16_t(in.U8() << 8 | in.U8()));
        inst.xscale = in.U8() & 1 ? in.Value() : 1.0f;
        inst.yscale = in.U8() & 1 ? in.Value() : 1.0f;
        inst.angle = in.U8() & 1 ? in.Value() : 0.0f;
        r.instances.push_back(inst);
    }
    pkgw::WriteROOM(w, {r});
    w.AddStrings();
    return w.Build();
}

// The world and fixture builtins with their argument counts.
struct Builtin {
    // Besides finding the handler, the name steers the arguments: CallBuiltinsWith looks for
    // "fixture_", "particle_", "joint_" and "create" in it.
    const char* name;
    // Exactly this many values are made and passed, so it must cover every argument the handler
    // reads without checking.
    int argc;
};
// A single byte picks the entry, so entries past the 256th would never be called. Inserting one in
// the middle makes saved inputs call other builtins.
const Builtin kBuiltins[] = {
    {"physics_world_create", 1},
    {"physics_world_gravity", 2},
    {"physics_world_update_speed", 1},
    {"physics_world_update_iterations", 1},
    {"physics_pause_enable", 1},
    {"physics_fixture_create", 0},
    {"physics_fixture_set_kinematic", 1},
    {"physics_fixture_set_awake", 2},
    {"physics_fixture_set_density", 2},
    {"physics_fixture_set_restitution", 2},
    {"physics_fixture_set_friction", 2},
    {"physics_fixture_set_collision_group", 2},
    {"physics_fixture_set_sensor", 2},
    {"physics_fixture_set_linear_damping", 2},
    {"physics_fixture_set_angular_damping", 2},
    {"physics_fixture_set_circle_shape", 2},
    {"physics_fixture_set_box_shape", 3},
    {"physics_fixture_set_edge_shape", 5},
    {"physics_fixture_set_polygon_shape", 1},
    {"physics_fixture_set_chain_shape", 2},
    {"physics_fixture_add_point", 3},
    {"physics_fixture_bind", 2},
    {"physics_fixture_bind_ext", 4},
    {"physics_fixture_delete", 1},
    {"physics_apply_force", 4},
    {"physics_apply_impulse", 4},
    {"physics_apply_angular_impulse", 1},
    {"physics_apply_local_force", 4},
    {"physics_apply_local_impulse", 4},
    {"physics_apply_torque", 1},
    {"physics_mass_properties", 4},
    {"physics_test_overlap", 4},
    {"physics_remove_fixture", 2},
    {"physics_get_friction", 1},
    {"physics_get_density", 1},
    {"physics_get_restitution", 1},
    {"physics_set_friction", 2},
    {"physics_set_density", 2},
    {"physics_set_restitution", 2},
    {"physics_world_draw_debug", 1},
    {"physics_particle_create", 8},
    {"physics_particle_delete", 1},
    {"physics_particle_delete_region_circle", 3},
    {"physics_particle_delete_region_box", 4},
    {"physics_particle_delete_region_poly", 1},
    {"physics_particle_set_flags", 2},
    {"physics_particle_set_category_flags", 2},
    {"physics_particle_draw", 4},
    {"physics_particle_draw_ext", 9},
    {"physics_particle_count", 0},
    {"physics_particle_get_data", 2},
    {"physics_particle_get_data_particle", 3},
    {"physics_particle_group_begin", 12},
    {"physics_particle_group_circle", 2},
    {"physics_particle_group_box", 3},
    {"physics_particle_group_polygon", 1},
    {"physics_particle_group_add_point", 3},
    {"physics_particle_group_end", 0},
    {"physics_particle_group_join", 2},
    {"physics_particle_group_delete", 1},
    {"physics_particle_group_count", 1},
    {"physics_particle_group_get_data", 3},
    {"physics_particle_group_get_mass", 1},
    {"physics_particle_group_get_inertia", 1},
    {"physics_particle_group_get_centre_x", 1},
    {"physics_particle_group_get_centre_y", 1},
    {"physics_particle_group_get_vel_x", 1},
    {"physics_particle_group_get_vel_y", 1},
    {"physics_particle_group_get_ang_vel", 1},
    {"physics_particle_group_get_x", 1},
    {"physics_particle_group_get_y", 1},
    {"physics_particle_group_get_angle", 1},
    {"physics_particle_set_group_flags", 2},
    {"physics_particle_get_group_flags", 1},
    {"physics_particle_get_max_count", 0},
    {"physics_particle_get_radius", 0},
    {"physics_particle_get_density", 0},
    {"physics_particle_get_damping", 0},
    {"physics_particle_get_gravity_scale", 0},
    {"physics_particle_set_max_count", 1},
    {"physics_particle_set_radius", 1},
    {"physics_particle_set_density", 1},
    {"physics_particle_set_damping", 1},
    {"physics_particle_set_gravity_scale", 1},
    {"physics_draw_debug", 0},
    {"physics_joint_distance_create", 7},
    {"physics_joint_rope_create", 8},
    {"physics_joint_revolute_create", 11},
    {"physics_joint_prismatic_create", 13},
    {"physics_joint_pulley_create", 12},
    {"physics_joint_wheel_create", 12},
    {"physics_joint_gear_create", 5},
    {"physics_joint_weld_create", 8},
    {"physics_joint_friction_create", 7},
    {"physics_joint_enable_motor", 2},
    {"physics_joint_get_value", 2},
    {"physics_joint_set_value", 3},
    {"physics_joint_delete", 1},
};

// The phy_* variables, read and written with palette values.
const char* const kVariables[] = {
    "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
    "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
    "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
    "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
    "phy_col_normal_y",
};

// Reads or writes one variable of the given instance; an unknown name or a null instance ends it
// after one byte.
void TouchVariable(Input& in, CInstance* self)
{
    const int id = Variable_BuiltIn_Find(kVariables[in.U8() % (sizeof kVariables / sizeof kVariables[0])]);
    if (id < 0 || !self) return;
    const BuiltinVariableEntry& e = g_BuiltinVariables[id];
    // The choosing byte is drawn only when a setter exists. A variable without one always goes to
    // the getter.
    if (e.setter && (in.U8() & 1)) {
        RValue v = RValue_MakeReal(in.Palette());
        e.setter(self, int32_t(0x80000000u), &v);
    } else {
        RValue out = RValue_MakeUndefined();
        // The getter's second argument is a signed byte from the input, -128 to 127, while the
        // setter's is always the lowest int32_t. The result starts as undefined, so releasing it
        // is right even if the getter stores nothing.
        e.getter(self, int32_t(int8_t(in.U8())), &out);
        RValue_Release(out);
    }
}

// The runner steps the particles once a sub-step, and honours up to 65,536
// sub-steps a step: what a game asks for. Here sub-steps times particles past
// 65,536 a step only make a run slow (forty seconds for 2,048
// particles at 5,000 sub-steps), so the world's update speed is held below
// that before each step.
void BoundParticleWork()
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w || w->particles.Count() == 0) return;
    // With 2,048 particles this gives 65,536 / 2,048 = 32 sub-steps, and a room speed of 30 then
    // allows an update speed of 960. Above 65,536 particles the division gives 0, which max raises
    // to 1. The early return for no particles also keeps the divisor from being zero.
    const int64_t subSteps = std::max<int64_t>(1, (int64_t(1) << 16) / w->particles.Count());
    // A room speed of zero or below counts as 1, otherwise the limit itself would become zero or
    // negative.
    const int64_t most = std::max<int64_t>(1, g_RunRoom->speed) * subSteps;
    // Only ever lowers the speed; a smaller one chosen by the input stays as it is.
    if (int64_t(w->updateSpeed) > most) w->updateSpeed = int32_t(std::min<int64_t>(most, INT32_MAX));
}

// The bound is worked out anew before every step, because the particle count and the update speed
// can change between two steps.
void Steps(int n)
{
    for (int i = 0; i < n; ++i) {
        BoundParticleWork();
        HandleInstanceMovement(false);
        UpdateActiveLists();
    }
}

void CallBuiltinsWith(Input& in);

// The ceiling CallBuiltinsWith puts on the world's particle count before each call, also when the
// input asked for no limit (zero or less). Particles that already exist are not cut: the limit is
// then their count.
constexpr int32_t kFuzzParticles = 2048;

// Calls a builtin by name with real arguments; its real result (-1 if none).
double CallByName(const char* name, std::initializer_list<double> values)
{
    int id = -1;
    // An unknown builtin gives -1, the same as a result that is not a real, so a caller cannot
    // tell the two apart.
    if (!Code_Function_Find(name, &id)) return -1;
    std::vector<RValue> args;
    for (double v : values) args.push_back(RValue_MakeReal(v));
    RValue result = RValue_MakeUndefined();
    // There is no self or other here, so this suits only builtins that work without an instance,
    // such as the buffer and list ones.
    g_BuiltinFunctions[id].handler(result, nullptr, nullptr, int(args.size()), args.data());
    const double r = result.kind == VALUE_REAL ? result.val : -1;
    RValue_Release(result);
    return r;
}

// Wraps the random calls in a buffer and a list that exist for as long as they run, so that small
// ids among the arguments can hit something real.
void CallBuiltins(Input& in)
{
    // A buffer and a list of numbers for the particle writers and the
    // polygon region (ids 0 of their pools).
    const double buffer = CallByName("buffer_create", {16, 1, 1});
    const double list = CallByName("ds_list_create", {});
    // The bound is drawn again before every turn, so the list ends at the first draw whose value
    // modulo 20 is not above k. It holds 19 numbers at most, and a used-up input ends it at once.
    for (int k = 0; k < int(in.U8() % 20); ++k) CallByName("ds_list_add", {list, in.U8() & 1 ? in.Palette() : double(in.Value())});
    CallBuiltinsWith(in);
    CallByName("buffer_delete", {buffer});
    CallByName("ds_list_destroy", {list});
}

// Each turn takes one byte for the builtin, then its arguments, makes the call, and may touch a
// variable and step the room. It stops after 64 turns or when the input is used up. A turn cut
// short by the end of the input finishes on zeros, and as 0 passes both closing tests, it also
// touches a variable and steps once.
void CallBuiltinsWith(Input& in)
{
    // Holds the last id physics_fixture_create returned, 1 before that. It is not cleared when a
    // fixture is deleted, so later calls also try ids that are no longer live.
    int fixture = 1;
    for (int call = 0; call < 64 && in.at < in.size; ++call) {
        // The first active instance (events may have destroyed the last one).
        CInstance* self = g_RunRoom ? g_RunRoom->activeHead : nullptr;
        const Builtin& b = kBuiltins[in.U8() % (sizeof kBuiltins / sizeof kBuiltins[0])];
        int id = -1;
        // The turn still counts towards the 64 when the name is not registered.
        if (!Code_Function_Find(b.name, &id)) continue;
        std::vector<RValue> args;
        // The tests run in order, and a byte is drawn only once the name matches; if the draw says
        // no, the next test is tried. Particle builtins get small integers from -2 to 9 (byte 7
        // gives 5) a quarter of the time. The first two joint arguments are mostly instance ids
        // 100001 to 100004 when creating, and 1 to 4 otherwise. What is left falls to the palette
        // or Value().
        for (int i = 0; i < b.argc; ++i) {
            // The fixture id argument is usually a live one.
            if (i == 0 && std::strstr(b.name, "fixture_") && !std::strstr(b.name, "create") && (in.U8() & 3))
                args.push_back(RValue_MakeReal(fixture));
            else if (std::strstr(b.name, "particle_") && (in.U8() & 3) == 0)
                // Particle indices, group slots, buffer and list ids, flags.
                args.push_back(RValue_MakeReal(double(int(in.U8() % 12) - 2)));
            else if (std::strstr(b.name, "joint_") && i < 2 && (in.U8() & 3))
                args.push_back(RValue_MakeReal(std::strstr(b.name, "_create") ? 100001 + in.U8() % 4 : 1 + in.U8() % 4));
            else
                args.push_back(RValue_MakeReal(in.U8() & 1 ? in.Palette() : double(in.Value())));
        }
        RValue result = RValue_MakeUndefined();
        // Cleared before each call, so an error raised by one builtin does not carry into the
        // next.
        g_ErrorAbort = false;
        // Particles beyond a few thousand only make the run slow.
        if (CPhysicsWorld* w = Physics_CurrentWorld())
            if (w->particles.maxCount <= 0 || w->particles.maxCount > kFuzzParticles)
                w->particles.maxCount = std::max(kFuzzParticles, w->particles.Count());
        // The same instance serves as self and other, and both are null when the room has no
        // active instance, a case the handlers must stand.
        g_BuiltinFunctions[id].handler(result, self, self, b.argc, args.data());
        // The id is read before the release, and only from a real result, since val means nothing
        // for other kinds.
        if (std::strcmp(b.name, "physics_fixture_create") == 0 && result.kind == VALUE_REAL) fixture = int(result.val);
        RValue_Release(result);
        if (in.U8() % 4 == 0) TouchVariable(in, self);
        // About one call in eight is followed by a step, so the simulation meets half-finished
        // changes and not just the final state.
        if (in.U8() % 8 == 0) Steps(1);
    }
}

// Runs before and after every input, so it must also work when nothing was loaded or a load
// stopped halfway. The room goes before the object classes, and these before the package they came
// from.
void Clear()
{
    Room_Free();
    Layer_FreePools();
    InstanceIdHash_FreeAll();
    Object_FreeAll();
    Code_FreeEntries();
    Package_Reset();
    Physics_ResetRunState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    static bool connected = false;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    // The function and variable tables are filled once per process and serve all inputs; Clear()
    // leaves them alone.
    if (!connected) {
        Runner_Connect();
        InitTQLFunctions();
        Variable_BuiltIn_Init();
        connected = true;
    }
    // A game that ends itself would otherwise be able to take the fuzzing process with it.
    g_RoomHost.exitProcess = [](int) {};
    g_ShowErrors = false;
    Clear();
    g_RunCompiledCode = true;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 2;
    d.scripts = kScripts;
    CompiledGame_CreateFrom(&d);
    // Matches kScripts, so the code numbers 0 and 1 in the collision events both exist. It is set
    // after Clear(), which frees the code entries.
    g_CodeCount = 2;
    Input in{data, size};
    // Lives at function scope so that the bytes outlast the load, the steps and the closing
    // Clear().
    const pkgw::Bytes bytes = BuildPackage(in);
    g_ErrorAbort = false;
    if (Package_Adopt(bytes.data(), bytes.size()) && LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
        LoadGameData_ProcessChunks(g_Package.data, g_Package.size)) {
        // Parents are linked before the per-event lists are built, and both are done before the
        // room starts making instances.
        Object_LinkParents();
        ObjectLists_Build();
        Room_StartGame();
        Steps(10);
        // Uses the input left over from BuildPackage; if nothing is left, no random builtin is
        // called.
        CallBuiltins(in);
        Steps(3);
        Room_EndGame();
    }
    // A room change still pending from this run would otherwise be waiting when the next input
    // starts.
    g_NewRoom = kRoomNoChange;
    g_ErrorAbort = false;
    Clear();
    return 0;
}
