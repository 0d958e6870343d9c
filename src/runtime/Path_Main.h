// The path table g_Paths: the package's PATH chunk, paths added, duplicated
// and assigned by scripts, drawing a path as a line strip, and instances
// following a path (CInstance::StartPath and CInstance::AdvancePath, which
// the movement phase runs through g_StepHooks.advancePath).
#pragma once
#include "core/Package.h"
#include "runtime/Path_Class.h"

#include <string>
#include <vector>

class CInstance;

// A slot per id (null = empty) and the names beside it.
struct PathTable {
    std::vector<CPath*> paths;
    std::vector<std::string> names;
};
extern PathTable g_Paths;

// Empties the table (runner start-up, before each package, shut-down).
void Path_FreeAll();
// The PATH chunk loader.
bool Path_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
int Path_Count();
bool Path_Exists(int index);
// "<undefined>" for an empty slot or an id outside the table.
const char* Path_Name(int index);
// The lowest id holding a path of exactly that name, -1 when none.
int Path_Find(const char* name);
CPath* Path_Data(int index);
// A new empty path (straight, closed, precision 4) at id = count, named
// "__newpath<id>".
int Path_Add();
// False for an id holding no path; else frees it, leaving an empty slot.
bool Path_Delete(int index);
// -1 for an id holding no path; else a new path holding a copy.
int Path_Duplicate(int index);
// Makes target a copy of source. False when the source holds no path or the
// target lies outside the table; a path assigned to itself reports "ERROR:
// Can not assign a path to itself!" and gives false. An empty target slot
// gets a new path.
bool Path_Assign(int target, int source);

// Without a drawing layer a path draws nothing.
inline void Path_NoLineStrip(const float*, int) {}
// What drawing a path needs of the graphics: a line strip, without texture,
// in the draw colour, through count points (x, y pairs).
struct PathDrawHost {
    void (*lineStrip)(const float* xy, int count) = Path_NoLineStrip;
};
extern PathDrawHost g_PathDrawHost;

// Draws the path as round(length / 4) segments (ties to even) between the
// positions i / segments. Unless absolute, the path is moved so that its
// start lies at (x, y); an absolute path is drawn where it lies.
void Path_Draw(const CPath* path, float x, float y, bool absolute);

// The movement phase's step along the path (g_StepHooks.advancePath).
bool Path_AdvanceInstance(CInstance* instance);
