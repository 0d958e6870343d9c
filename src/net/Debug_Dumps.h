// The answers of the remote debugger's read commands (Debug_ReadCommand):
// each reads its arguments from the request and appends its answer to the
// reply. Value records, windows over data structures and instance records
// are written as the debugger reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ByteReader;
class CInstance;
class IBuffer;
class NXObjectBase;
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

// Data structures by kind, as the answers number them.
enum DebugStructureKind : int32_t {
    kDebugList = 0,
    kDebugMap = 1,
    kDebugStack = 2,
    kDebugQueue = 3,
    kDebugPriority = 4,
    kDebugGrid = 5,
};
// What an answer needs to know of a structure: its item count (a grid's
// cell count) and a grid's width and height.
struct DebugStructureInfo {
    int32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
};
// One item in the answer's order: a list, stack, queue or grid value (second
// null), a map entry (key, value) or a priority entry (value, priority).
using DebugItemVisit = void (*)(void* context, const RValue& first, const RValue* second);
// A property of an object: its name and value.
using DebugPropertyVisit = void (*)(void* context, const char* name, const RValue& value);
inline bool DebugDumps_NoStructure(int, int32_t, DebugStructureInfo*) { return false; }
inline void DebugDumps_NoItems(int, int32_t, int32_t, int32_t, DebugItemVisit, void*) {}
inline bool DebugDumps_NoStore(int, int32_t, int32_t, int32_t, const RValue&) { return false; }
// The named properties of the object's variable list.
void DebugDumps_VariableListProperties(NXObjectBase* object, DebugPropertyVisit visit, void* context);

struct DebugDumpsHost {
    // The instance's physics block (21 four-byte fields; zeros without a body).
    void (*writePhysics)(IBuffer* reply, CInstance* instance) = DebugDumps_NoPhysics;
    // Pool sizes of lists, stacks, maps, queues, priority queues and grids.
    void (*structureCounts)(int32_t counts[6]) = DebugDumps_NoStructures;
    // False when (kind, index) names no structure.
    bool (*structureInfo)(int kind, int32_t index, DebugStructureInfo* info) = DebugDumps_NoStructure;
    // Visits count items from start in the answer's order: a list from its
    // first element, a stack from its top, a queue from its head, a map in
    // its iteration order, a priority queue in storage order; for a grid,
    // columns start to start + count - 1, each from the top row down.
    void (*structureItems)(int kind, int32_t index, int32_t start, int32_t count, DebugItemVisit visit,
                           void* context) = DebugDumps_NoItems;
    // Stores value at position (the same orders; a grid's column and row);
    // false outside the structure or when it does not exist. The old value
    // is released, the new one copied with the usual reference counting.
    bool (*structureStore)(int kind, int32_t index, int32_t position, int32_t second,
                           const RValue& value) = DebugDumps_NoStore;
    // The object's own properties (the object runtime walks its properties
    // with their [[GetOwnProperty]] values).
    void (*objectProperties)(NXObjectBase* object, DebugPropertyVisit visit,
                             void* context) = DebugDumps_VariableListProperties;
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

// The answers of the data commands: 8 object properties, 12 array rows,
// 13 data-structure contents, 16 buffer contents, 17 a value written into a
// structure, 18 pixels of a texture or surface.
void Debug_WriteObjects(IBuffer* reply, ByteReader& request);
void Debug_WriteArrays(IBuffer* reply, ByteReader& request);
void Debug_WriteStructures(IBuffer* reply, ByteReader& request);
void Debug_WriteBuffers(IBuffer* reply, ByteReader& request);
void Debug_StoreValue(IBuffer* reply, ByteReader& request);
void Debug_WritePixels(IBuffer* reply, ByteReader& request);

// Command 10: watches, each evaluated in the paused context (or for a
// private instance when no code is paused) on the debugger's own check of
// its bytecode. Debug_EvaluateWatch releases result and leaves the watch's
// value there, or the string "Unable to evaluate".
void Debug_WriteWatches(IBuffer* reply, ByteReader& request);
void Debug_EvaluateWatch(const std::vector<uint8_t>& code, RValue& result);
// Frees the watches' private instance (the debugger leaves, run-state reset).
void Debug_ForgetWatchInstance();
// Stack bytes a watch may use.
constexpr uint32_t kDebugWatchStack = 16384;

// Rows an array answer lists at most; cells a whole grid answer lists at most.
constexpr int kDebugArrayRows = 10;
constexpr int kDebugGridCells = 400;
constexpr int kDebugBufferPage = 1024;

// Commands 1, 7, 8, 10, 11, 12, 13, 16, 17 and 18; false for a command that
// has no answer here.
bool Debug_AnswerCommand(int command, IBuffer* reply, ByteReader& request);
