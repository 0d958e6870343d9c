// The answers of the remote debugger's read commands (Debug_ReadCommand):
// each reads its arguments from the request and appends its answer to the
// reply. Value records, windows over data structures and instance records
// are written as the debugger reads them.
#pragma once
#include <cstddef>
#include <cstdint>

class ByteReader;
class CInstance;
class IBuffer;
struct RValue;

// A value: its kind word, then by kind (real and bool an f64, a string,
// int32 an s32, int64 a u64, arrays, objects and pointers a u64 handle).
void Debug_WriteValue(IBuffer* reply, const RValue& value);
// u32 total, then the count listed from start (at most 50; a negative start
// lists all, or none above 50). Returns the count; start is made 0 when it
// was negative.
int Debug_WriteWindow(IBuffer* reply, int total, int& start);
// The instance record of command 7.
void Debug_WriteInstance(IBuffer* reply, CInstance* instance);

// What the answers reach beyond the link's own layers.
void DebugDumps_NoPhysics(IBuffer* reply, CInstance* instance);
// The block read through the phy_* variables of the physics layer.
void DebugDumps_PhysicsFromVariables(IBuffer* reply, CInstance* instance);
inline void DebugDumps_NoStructures(int32_t counts[6])
{
    for (int i = 0; i < 6; ++i) counts[i] = 0;
}
struct DebugDumpsHost {
    // The instance's physics block (21 four-byte fields; zeros without a body).
    void (*writePhysics)(IBuffer* reply, CInstance* instance) = DebugDumps_NoPhysics;
    // Pool sizes of lists, stacks, maps, queues, priority queues and grids.
    void (*structureCounts)(int32_t counts[6]) = DebugDumps_NoStructures;
};
extern DebugDumpsHost g_DebugDumpsHost;

// Arrays and objects go out as handles from a table that holds a reference
// to each (a collector root) until the game resumes or the debugger leaves,
// at most 65,536 (the oldest dropped). Only handles in the table are looked
// up: any other value names nothing.
constexpr size_t kDebugHandleMax = 65536;
uint64_t Debug_HandleFor(const RValue& value);
// The value behind a handle, or null.
const RValue* Debug_LookupHandle(uint64_t handle);
void Debug_ForgetHandles();
size_t Debug_HandleCount();
// Bytes of the link's own buffers (the status answer leaves them out).
size_t Debug_OwnBufferBytes();

// Commands 1, 7 and 11; false for a command that has no answer here.
bool Debug_AnswerCommand(int command, IBuffer* reply, ByteReader& request);
