// Run commands: the state-changing operations behind the instance, room and
// game builtins and the action builtins. They act on the current room
// (g_RunRoom). Room changes and the end of the game are requests: they set
// the pending room code g_NewRoom, which the frame loop acts on at the end of
// the frame.
#pragma once
#include <string>

class CInstance;

// Without sprites and drawing no sprite has a size and no screen is saved.
inline bool Command_NoSpriteSize(int, int*, int*) { return false; }
inline bool Command_NoScreenSave(const char*) { return false; }
// The stand-in for a precise point test: the instance's bounding box as it
// is (edges included).
bool Command_PointInBoundingBox(CInstance* instance, float x, float y);

// What the commands need of sprites and drawing.
struct CommandHost {
    bool (*spriteSize)(int sprite, int* width, int* height) = Command_NoSpriteSize;
    // The precise point test of an instance's shape; without it the
    // instance's bounding box is used.
    bool (*pointInInstance)(CInstance* instance, float x, float y) = Command_PointInBoundingBox;
    // Reads the screen and writes it as a PNG file; false when it cannot.
    bool (*screenSave)(const char* fileName) = Command_NoScreenSave;
};
extern CommandHost g_CommandHost;

// "text" followed by the number in decimal.
std::string Command_Message(const char* text, int number);

CInstance* Command_InstanceCreate(int objectIndex, float x, float y);
void Command_InstanceDestroy(CInstance* instance);
void Command_InstanceChange(CInstance* instance, int objectIndex, bool performEvents);
void Command_InstanceSprite(CInstance* instance, int sprite);
void Command_DestroyAtPosition(float x, float y);
void Command_ChangeAtPosition(float x, float y, int objectIndex, bool performEvents);
void Command_Snap(CInstance* instance, float hsize, float vsize);
void Command_Wrap(CInstance* instance, bool horizontal, bool vertical);
void Command_MoveTowardsPoint(CInstance* instance, float x, float y, float speed);
void Command_RoomGoto(int room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_GameEnd();
void Command_GameRestart();
void Command_ScreenSave(const char* fileName);

// The entries that compiled game code calls.
// True when obj names an alive instance: -3 any in the active list, -1 self,
// -2 other, an id that instance, an object index an instance of it or of a
// descendant (one activated during this phase included); false otherwise.
bool Instance_Exists(int obj, CInstance* self = nullptr, CInstance* other = nullptr);
int Compiled_InstanceCreate(float x, float y, int objectIndex);
void Compiled_InstanceDestroy(CInstance* instance);
void Compiled_RoomGotoNext();
void Run_GameEnd();
