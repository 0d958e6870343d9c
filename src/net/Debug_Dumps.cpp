/*
 * Builds the binary answers to the remote debugger's read commands. Debug_AnswerCommand picks a
 * writer by command number; the writer takes its arguments from the request and appends untagged
 * fields to the reply, so field order and width are the whole format. Lists of unknown length
 * start with a zero count that is patched once the walk is done. Arrays and objects found on the
 * way go out as handles into one table that the answers share, which keeps the values alive until
 * they are dropped or forgotten. Physics and data-structure details come through the callbacks of
 * g_DebugDumpsHost.
 */
#include "net/Debug_Dumps.h"

#include "core/ByteReader.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "files/IBuffer.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "runtime/Room.h"
#include "net/Debug_NetworkInterface.h"
#include "net/Profiler.h"
#include "runtime/Collision.h"
#include "runtime/Instance.h"
#include "runtime/MainLoop.h"
#include "runtime/Run.h"
#include "sprites/Sprite.h"

#include <deque>

// Starts with the defaults from the header, so the answers work before another layer installs its
// callbacks. The calls here make no null check, so a callback may be replaced but not cleared.
DebugDumpsHost g_DebugDumpsHost;

namespace {

// Handles: a mark in the top byte, then a serial; the table holds the serials
// from s_firstSerial on, oldest first.
constexpr uint64_t kHandleMark = uint64_t(0xD7) << 56;
// Entry i has serial s_firstSerial + i. A deque keeps references to its other elements valid when
// one is added at the back or dropped from the front, so pointers from Debug_LookupHandle survive
// later additions until their own entry goes.
std::deque<RValue> s_held;
// Grows by one for each entry dropped and never goes back, so a serial once given out is not used
// for a second value.
uint64_t s_firstSerial = 1;
// Stays true once set: the root provider is registered a single time and remains registered even
// when the table is empty.
bool s_rootAdded = false;

// Marks the table's values for the collector, which could otherwise reclaim an array or object
// that the game has let go while the debugger still holds its handle.
void MarkHeld(GCMark mark)
{
    for (const RValue& v : s_held) GC_MarkValue(v, mark);
}

constexpr int kWindowMax = 50;
// Both physics writers here emit this many four-byte fields, with or without a body, so that what
// follows the block in an instance record stays in place.
constexpr int kPhysicsFields = 21;

void WriteStatus(IBuffer* reply, ByteReader& request)
{
    const uint32_t echo = request.u32();
    const int32_t flags = request.i32();
    // Both arguments are read before anything changes, so a short request leaves the profiler, the
    // frame sleep and the frame-time sums as they were and adds nothing to the reply.
    if (!request.ok()) return;
    if (flags & 1) g_Profiler.SetEnabled(true);
    else g_Profiler.SetEnabled(false);
    // Bit 1 is inverted: setting it turns g_FrameSleep off. Flags of 3 therefore enable the
    // profiler and stop the frame sleep, while 0 does the opposite of both.
    g_FrameSleep = (flags & 2) == 0;
    Debug_WriteU32(reply, g_DebuggerPause ? 1 : 0);
    Debug_WriteU32(reply, echo);
    // The mean covers the frames counted since the sums were last cleared, which happens below on
    // each answer. A sum of 50000 over 3 frames gives 16666; with no frames counted the mean is 0
    // and the division is skipped.
    const int32_t mean = g_DebugFrameTimeCount > 0 ? int32_t(g_DebugFrameTimeSum / g_DebugFrameTimeCount) : 0;
    g_DebugFrameTimeSum = 0;
    g_DebugFrameTimeCount = 0;
    Debug_WriteS32(reply, mean);
    // The debugger's own memory is taken out so that watching the game does not inflate its
    // figure. The difference can fall below zero and is then sent as 0, because a cast of -16 to
    // u32 would read as 4294967280.
    int64_t heap = MemoryManager_BytesInUse() - int64_t(Debug_OwnBufferBytes()) - int64_t(reply->Size());
    Debug_WriteU32(reply, uint32_t(heap < 0 ? 0 : heap));
    Debug_WriteU64(reply, 0);
    Debug_WriteOutput(reply);
    g_Profiler.WriteToBuffer(reply);
}

void WriteInstances(IBuffer* reply, ByteReader& request)
{
    const uint32_t n = request.u32();
    // The ids must all be present before the count is echoed, since the reader expects that many
    // entries. A count larger than the request holds is answered with an empty list.
    if (!request.ok() || !request.fits(n, 4)) {
        Debug_WriteU32(reply, 0);
        return;
    }
    Debug_WriteU32(reply, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t id = request.u32();
        Debug_WriteU32(reply, id);
        CInstance* inst = Instance_FindById(int32_t(id));
        // A missing instance still gets its id and a 0 flag, so the answer keeps one entry per
        // requested id, in the order asked.
        if (!inst) {
            Debug_WriteU32(reply, 0);
            continue;
        }
        Debug_WriteU32(reply, 1);
        Debug_WriteInstance(reply, inst);
    }
}

// Instance ids of the interpreter's self and other (0 when absent or not an
// instance).
uint32_t IdOf(const NXObjectBase* o)
{
    // The kind is tested before the cast because id exists only in a CInstance; other script
    // objects share just the base.
    return o && o->objectKind == kObjectInstance ? uint32_t(reinterpret_cast<const CInstance*>(o)->id) : 0;
}

// 0 stands for a frame without a usable code index. WriteVMState uses all ones for a different
// case, that no code is running.
uint64_t CodeHandleOf(const VMCode* code) { return code && code->index >= 0 ? VM_CodeHandle(code->index, 0) : 0; }

// Bit clear: a bare u32 0; else a patched count of (200000 + slot, value)
// for every local slot that holds a value.
void WriteLocals(IBuffer* reply, const NXObjectBase* locals, bool wanted)
{
    // The position is remembered before the placeholder is written, because the number of set
    // slots is known only after the walk. Each value carries its slot id, as unset slots leave
    // gaps: with slots 0 and 3 set, the count is 2 and the ids are 200000 and 200003.
    const int countAt = reply->Position();
    Debug_WriteU32(reply, 0);
    if (!wanted || !locals) return;
    uint32_t written = 0;
    for (int32_t slot = 0; slot < locals->slotCount; ++slot) {
        const RValue& v = locals->slots[slot];
        if (v.Kind() == VALUE_UNSET) continue;
        Debug_WriteS32(reply, 200000 + slot);
        Debug_WriteValue(reply, v);
        ++written;
    }
    Debug_PatchU32(reply, countAt, written);
}

void WriteGlobals(IBuffer* reply, bool wanted)
{
    const int countAt = reply->Position();
    Debug_WriteU32(reply, 0);
    if (!wanted || !g_GlobalObject) return;
    uint32_t written = 0;
    for (int32_t slot = 0; slot < g_GlobalObject->slotCount; ++slot) {
        const RValue& v = g_GlobalObject->slots[slot];
        if (v.Kind() == VALUE_UNSET) continue;
        // Globals go out under the bare slot number, matching the ids from 0 that WriteNames sends
        // with the global names.
        Debug_WriteS32(reply, slot);
        Debug_WriteValue(reply, v);
        ++written;
    }
    Debug_PatchU32(reply, countAt, written);
}

void WriteStructureCounts(IBuffer* reply)
{
    // Left uninitialised, so structureCounts has to fill all six entries.
    int32_t counts[6];
    g_DebugDumpsHost.structureCounts(counts);
    for (int32_t c : counts) Debug_WriteU32(reply, uint32_t(c));
}

void WriteInstanceList(IBuffer* reply, bool wanted)
{
    const int countAt = reply->Position();
    Debug_WriteU32(reply, 0);
    if (!wanted || !g_RunRoom) return;
    uint32_t written = 0;
    for (CInstance* inst : g_RunRoom->ActiveArray()) {
        // Empty places in the active array are passed over, which is why the count is patched
        // afterwards instead of taken from the array.
        if (!inst) continue;
        Debug_WriteU32(reply, uint32_t(inst->id));
        Debug_WriteU32(reply, uint32_t(inst->object_index));
        ++written;
    }
    Debug_PatchU32(reply, countAt, written);
}

void WriteArguments(IBuffer* reply, const RValue* args, int32_t count)
{
    // A negative count is sent as 0 and the loop then does not run, so args may be null as long as
    // count is not positive.
    Debug_WriteU32(reply, uint32_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(reply, args[i]);
}

// Whether p lies in the execution's value stack (a frame's record of its
// caller is only followed there).
bool InBlock(const VMExecState* st, const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b && b >= st->stack && b <= st->stack + st->stackSize;
}

// The paused call frames, innermost first: each frame records its caller.
void WriteCallStack(IBuffer* reply, const VMExecState* st, bool wanted)
{
    if (!wanted) {
        // All ones in place of the argument count marks a stack that was not asked for, as 0 would
        // mean a call without arguments.
        Debug_WriteU32(reply, 0xFFFFFFFFu);
        return;
    }
    // The running function's arguments come from the globals and go first; the frames below hold
    // only those of their callers.
    WriteArguments(reply, g_Args, g_Args ? g_ArgCount : 0);
    const int countAt = reply->Position();
    Debug_WriteU32(reply, 0);
    uint32_t written = 0;
    // The limit ends the walk even if the caller links form a loop. A frame without code also ends
    // it.
    for (const VMCallFrame* f = st->frame; f && f->code && written < 100000;) {
        Debug_WriteU64(reply, CodeHandleOf(f->code));
        Debug_WriteU32(reply, f->pc);
        Debug_WriteU32(reply, IdOf(f->self));
        Debug_WriteU32(reply, IdOf(f->other));
        // Arguments recorded outside the value stack are not read; that frame is sent with an
        // argument count of 0.
        const RValue* args = InBlock(st, f->callerArgs) ? f->callerArgs : nullptr;
        WriteArguments(reply, args, args ? f->argCount : 0);
        WriteLocals(reply, f->locals, true);
        ++written;
        f = InBlock(st, f->caller) ? f->caller : nullptr;
    }
    Debug_PatchU32(reply, countAt, written);
}

// The flags are a bit set: 1 instance list, 2 render state, 4 textures and surfaces, 8 globals, 16
// locals, 32 the record of self, 64 call stack. For example, 88 (64 + 16 + 8) asks for the stack,
// locals and globals. A section that is not wanted still writes a placeholder word, so the reader
// can tell where the next one starts.
void WriteVMState(IBuffer* reply, ByteReader& request)
{
    const int32_t flags = request.i32();
    if (!request.ok()) return;
    const bool paused = g_DebuggerPause;
    Debug_WriteU32(reply, paused ? 1 : 0);
    // While the game runs, the answer ends after globals, structure counts and instances; the
    // execution state is left out because it is only meaningful when stopped.
    if (!paused) {
        WriteGlobals(reply, flags & 8);
        WriteStructureCounts(reply);
        WriteInstanceList(reply, flags & 1);
        return;
    }
    const int64_t heap = MemoryManager_BytesInUse() - int64_t(Debug_OwnBufferBytes()) - int64_t(reply->Size());
    Debug_WriteU32(reply, uint32_t(heap < 0 ? 0 : heap));
    Debug_WriteU64(reply, 0);
    const VMExecState* st = g_VMCurrent;
    if (st && st->code) {
        Debug_WriteU64(reply, CodeHandleOf(st->code));
        Debug_WriteU32(reply, st->currentPc);
        Debug_WriteU32(reply, IdOf(st->self));
        Debug_WriteU32(reply, IdOf(st->other));
        WriteLocals(reply, st->locals, flags & 16);
        // IdOf gives 0 for anything that is not an instance, which is what makes the cast below
        // valid.
        if ((flags & 32) && IdOf(st->self)) {
            Debug_WriteU32(reply, 1);
            Debug_WriteInstance(reply, reinterpret_cast<CInstance*>(st->self));
        } else {
            Debug_WriteU32(reply, 0);
        }
        WriteCallStack(reply, st, flags & 64);
    } else {
        // All ones replaces the whole context: no pc, self, other, locals or call stack follow,
        // and the reader goes straight on to the globals.
        Debug_WriteU64(reply, ~uint64_t(0));
    }
    WriteGlobals(reply, flags & 8);
    Debug_WriteOutput(reply);
    WriteStructureCounts(reply);
    WriteInstanceList(reply, flags & 1);
    if (flags & 2) {
        // The number of words that follow: 32 cached states plus colour, alpha and the 3D flag.
        Debug_WriteU32(reply, 35);
        uint32_t states[32] = {};
        g_RenderStateCache.WriteStates(states);
        for (uint32_t v : states) Debug_WriteU32(reply, v);
        Debug_WriteU32(reply, g_DrawColour);
        Debug_WriteU32(reply, g_DrawAlphaByte);
        Debug_WriteU32(reply, g_b3DMode ? 1 : 0);
    } else {
        Debug_WriteU32(reply, 0);
    }
    if (flags & 4) {
        Debug_WriteS32(reply, g_TextureCount);
        // With no textures the section stops after the count, without the application surface or
        // the surface list.
        if (g_TextureCount >= 1) {
            Debug_WriteS32(reply, int32_t(g_ApplicationSurface));
            const int countAt = reply->Position();
            Debug_WriteU32(reply, 0);
            uint32_t written = 0;
            if (g_Surfaces) {
                // Walks the hash bucket by bucket: NextUsed gives the next occupied one from an
                // index, negative at the end, and the inner loop follows its chain.
                for (int i = g_Surfaces->NextUsed(0); i >= 0; i = g_Surfaces->NextUsed(i + 1))
                    for (auto* n = g_Surfaces->UsedHead(i); n; n = n->next) {
                        Debug_WriteU32(reply, uint32_t(n->key));
                        ++written;
                    }
            }
            Debug_PatchU32(reply, countAt, written);
        }
    } else {
        Debug_WriteU32(reply, 0);
    }
    Debug_WritePendingError(reply);
}

}  // namespace

// Appends a new entry on each call without looking for an equal one, so the same array sent twice
// gets two handles. Values that are not an array or object, or have a null pointer, give 0, which
// lacks the mark and so looks up to null.
uint64_t Debug_HandleFor(const RValue& value)
{
    const bool object = value.Kind() == VALUE_OBJECT;
    if ((!object && value.Kind() != VALUE_ARRAY) || !value.ptr) return 0;
    if (!s_rootAdded) {
        GC_AddRootProvider(MarkHeld);
        s_rootAdded = true;
    }
    // The front entry and s_firstSerial must move together or the later serials would point at the
    // wrong values. With serials 1 to 65536 held, the next handle drops 1 and makes 2 the first.
    if (s_held.size() >= kDebugHandleMax) {
        RValue_Release(s_held.front());
        s_held.pop_front();
        ++s_firstSerial;
    }
    s_held.emplace_back();
    RValue& held = s_held.back();
    held = RValue_MakeUndefined();
    RValue_CopyInto(held, value);
    // The new entry is the last one: with a first serial of 1 and three entries held, its serial
    // is 3 and the handle is 0xD700000000000003.
    return kHandleMark | (s_firstSerial + s_held.size() - 1);
}

const RValue* Debug_LookupHandle(uint64_t handle)
{
    if ((handle & (uint64_t(0xFF) << 56)) != kHandleMark) return nullptr;
    const uint64_t serial = handle & ~(uint64_t(0xFF) << 56);
    // With a first serial of 4 and two entries, 4 and 5 are found; 3 has been dropped and 6 not
    // yet given out, so both give null.
    if (serial < s_firstSerial || serial - s_firstSerial >= s_held.size()) return nullptr;
    return &s_held[size_t(serial - s_firstSerial)];
}

void Debug_ForgetHandles()
{
    // Done before the clear, while the size still counts the old entries. With serials 1 to 3
    // held, the next one becomes 4, so an old handle cannot name a new value.
    s_firstSerial += s_held.size();
    for (RValue& v : s_held) RValue_Release(v);
    s_held.clear();
}

size_t Debug_HandleCount() { return s_held.size(); }

void DebugDumps_NoPhysics(IBuffer* reply, CInstance*)
{
    for (int i = 0; i < kPhysicsFields; ++i) Debug_WriteU32(reply, 0);
}

void DebugDumps_PhysicsFromVariables(IBuffer* reply, CInstance* inst)
{
    if (!inst || !inst->physicsBody) {
        DebugDumps_NoPhysics(reply, inst);
        return;
    }
    // The block's fields in order, read through the phy_* variables (a
    // getter that fails gives 0); 'u' fields go out as u32, the rest as f32.
    struct Field {
        const char* name;
        bool word;
    };
    static const Field kFields[kPhysicsFields] = {
        {"phy_active", true},         {"phy_fixed_rotation", true},    {"phy_angular_velocity", false},
        {"phy_linear_velocity_x", false}, {"phy_linear_velocity_y", false}, {"phy_speed_x", false},
        {"phy_speed_y", false},       {"phy_position_x", false},       {"phy_position_y", false},
        {"phy_rotation", false},      {"phy_bullet", true},            {"phy_com_x", false},
        {"phy_com_y", false},         {"phy_dynamic", true},           {"phy_kinematic", true},
        {"phy_inertia", false},       {"phy_mass", false},             {"phy_sleeping", true},
    };
    int written = 0;
    for (const Field& f : kFields) {
        // The table has room for 21 fields but names 18; the rest are zero-initialised, so the
        // first null name ends the list and the loop at the end fills up with zeros.
        if (!f.name) break;
        double value = 0;
        const int id = Variable_BuiltIn_Find(f.name);
        RValue out = RValue_MakeReal(0);
        // A name that is not registered, has no getter or fails to read leaves 0, so the field is
        // still written and later ones keep their place. Results of other kinds than real or bool
        // also count as 0.
        if (id >= 0 && id < g_BuiltinVariableCount && g_BuiltinVariables[id].getter &&
            g_BuiltinVariables[id].getter(reinterpret_cast<NXObjectBase*>(inst), kArrayNoIndex, &out))
            value = out.Kind() == VALUE_REAL || out.Kind() == VALUE_BOOL ? out.val : 0;
        // Released whether or not the getter succeeded, since it may have put a counted value
        // there.
        RValue_Release(out);
        if (f.word) Debug_WriteU32(reply, value != 0 ? 1u : 0u);
        else Debug_WriteF32(reply, float(value));
        ++written;
    }
    for (; written < kPhysicsFields; ++written) Debug_WriteU32(reply, 0);
}

void Debug_WriteValue(IBuffer* reply, const RValue& v)
{
    Debug_WriteU32(reply, v.kind);
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: Debug_WriteF64(reply, v.val); break;
    case VALUE_STRING: Debug_WriteString(reply, RValue_GetString(v)); break;
    case VALUE_INT32: Debug_WriteS32(reply, v.v32); break;
    case VALUE_INT64: Debug_WriteU64(reply, uint64_t(v.v64)); break;
    case VALUE_PTR: Debug_WriteU64(reply, uint64_t(v.v64)); break;
    case VALUE_ARRAY:
    // Writing such a value has a side effect: it takes a new place in the handle table and, when
    // that is full, drops the oldest handle.
    case VALUE_OBJECT: Debug_WriteU64(reply, Debug_HandleFor(v)); break;
    // Other kinds consist of the kind word alone; the reader has to know from the kind that no
    // payload follows.
    default: break;
    }
}

// With a total of 120, start 0 lists 50, start 100 lists 20, and start 130 lists none. A start of
// -1 lists none of 120 but all of 30. The total is sent in either case, so the debugger can ask
// again for a window.
int Debug_WriteWindow(IBuffer* reply, int total, int& start)
{
    int count;
    if (start < 0) {
        start = 0;
        count = total > kWindowMax ? 0 : total;
    } else {
        count = total - start;
        if (count < 0) count = 0;
        if (count > kWindowMax) count = kWindowMax;
    }
    Debug_WriteU32(reply, uint32_t(total));
    Debug_WriteU32(reply, uint32_t(count));
    return count;
}

void Debug_WriteInstance(IBuffer* reply, CInstance* inst)
{
    Debug_WriteU32(reply, uint32_t(inst->id));
    Debug_WriteU32(reply, uint32_t(inst->object_index));
    for (float f : {inst->x, inst->y, inst->direction, inst->friction, inst->gravity, inst->gravity_direction,
                    inst->hspeed, inst->vspeed, inst->speed, inst->xprevious, inst->yprevious})
        Debug_WriteF32(reply, f);
    Debug_WriteU32(reply, uint32_t(inst->sprite_index));
    Debug_WriteF32(reply, inst->image_alpha);
    Debug_WriteF32(reply, inst->image_angle);
    Debug_WriteU32(reply, inst->image_blend);
    Debug_WriteF32(reply, inst->image_index);
    Debug_WriteU32(reply, uint32_t(inst->GetImageNumber()));
    Debug_WriteF32(reply, inst->image_speed);
    Debug_WriteF32(reply, inst->image_xscale);
    Debug_WriteF32(reply, inst->image_yscale);
    // The record has 12 alarm places whatever kAlarmCount is; places beyond it are sent as -1.
    for (int i = 0; i < 12; ++i) Debug_WriteU32(reply, uint32_t(i < kAlarmCount ? inst->alarm[i] : -1));
    Debug_WriteU32(reply, uint32_t(inst->path_index));
    Debug_WriteF32(reply, inst->path_position);
    Debug_WriteF32(reply, inst->path_positionprevious);
    Debug_WriteU32(reply, uint32_t(inst->path_endaction));
    Debug_WriteF32(reply, inst->path_scale);
    Debug_WriteF32(reply, inst->path_speed);
    Debug_WriteF32(reply, inst->path_orientation);
    Debug_WriteF32(reply, inst->xstart);
    Debug_WriteF32(reply, inst->ystart);
    Debug_WriteU32(reply, inst->persistent ? 1 : 0);
    Debug_WriteF32(reply, inst->depth);
    Debug_WriteU32(reply, inst->visible ? 1 : 0);
    Debug_WriteS32(reply, inst->mask_index);
    Debug_WriteU32(reply, inst->solid ? 1 : 0);
    // Has to run before the four bbox fields are read, so that they match the instance's present
    // state.
    Collision_FreshBox(inst);
    Debug_WriteS32(reply, inst->bbox_top);
    Debug_WriteS32(reply, inst->bbox_bottom);
    Debug_WriteS32(reply, inst->bbox_left);
    Debug_WriteS32(reply, inst->bbox_right);
    const CSprite* sprite = Sprite_Data(inst->sprite_index);
    if (sprite) {
        // Size and origin are sent scaled, with the sign kept: a width of 32 at an image_xscale of
        // -2 goes out as -64.
        Debug_WriteF32(reply, float(sprite->width) * inst->image_xscale);
        Debug_WriteF32(reply, float(sprite->height) * inst->image_yscale);
        Debug_WriteF32(reply, float(sprite->originX) * inst->image_xscale);
        Debug_WriteF32(reply, float(sprite->originY) * inst->image_yscale);
    } else {
        for (int i = 0; i < 4; ++i) Debug_WriteF32(reply, 0.0f);
    }
    g_DebugDumpsHost.writePhysics(reply, inst);
    Debug_WriteU32(reply, uint32_t(inst->timeline_index));
    Debug_WriteU32(reply, inst->timeline_running ? 1 : 0);
    Debug_WriteF32(reply, inst->timeline_speed);
    Debug_WriteF32(reply, inst->timeline_position);
    Debug_WriteU32(reply, inst->timeline_loop ? 1 : 0);
    const int countAt = reply->Position();
    Debug_WriteU32(reply, 0);
    uint32_t written = 0;
    const NXObjectBase* base = reinterpret_cast<const NXObjectBase*>(inst);
    for (int32_t slot = 0; slot < base->slotCount; ++slot) {
        const RValue& v = base->slots[slot];
        if (v.Kind() == VALUE_UNSET) continue;
        // Instance variables use ids from 100000 (slot 5 is 100005), which keeps them apart from
        // the locals' ids from 200000.
        Debug_WriteS32(reply, 100000 + slot);
        Debug_WriteValue(reply, v);
        ++written;
    }
    Debug_PatchU32(reply, countAt, written);
}

// True means that the command number is known, not that the request was well formed: a short
// status request also returns true with nothing written.
bool Debug_AnswerCommand(int command, IBuffer* reply, ByteReader& request)
{
    switch (command) {
    case 1: WriteStatus(reply, request); return true;
    case 7: WriteInstances(reply, request); return true;
    case 8: Debug_WriteObjects(reply, request); return true;
    case 10: Debug_WriteWatches(reply, request); return true;
    case 11: WriteVMState(reply, request); return true;
    case 12: Debug_WriteArrays(reply, request); return true;
    case 13: Debug_WriteStructures(reply, request); return true;
    case 16: Debug_WriteBuffers(reply, request); return true;
    case 17: Debug_StoreValue(reply, request); return true;
    case 18: Debug_WritePixels(reply, request); return true;
    default: return false;
    }
}
