// Virtual keys: screen rectangles that act as a key or a mouse button while
// the pointer is down on them. This module holds the slot table and reads the
// buttons options.ini declares; testing them against the pointer, drawing
// them and their builtins belong to the input layer. Each step after the
// window input IO_UpdateVirtualKeys tests the pointers against the slots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IniFile;
class ValueReader;
class ValueWriter;

struct SVirtualKey {
    int16_t flags;    // bit 0: in use and tested; bit 1: drawn. 0: the slot is free
    int16_t slot;     // the slot's own number
    int32_t x, y, right, bottom;
    int32_t w, h;
    int32_t u, v;     // texture position, kept only
    int32_t key;      // key code 0..255, 0: none
    int32_t button;   // mouse button 1..3, 0: none
};

constexpr int kVirtualKeySlots = 128;
constexpr int16_t kVirtualKeyInUse = 1;
constexpr int16_t kVirtualKeyDrawn = 2;

extern SVirtualKey g_VirtualKeys[kVirtualKeySlots];
extern int g_VirtualKeyCount;          // slots in use by the table (128)
extern std::string g_VirtualKeyTexture; // options.ini TEXTURE, kept only
// Bit j: slot j was touched in the previous step. Only slots 0..31 can be.
extern uint32_t g_VirtualKeyTouched;

// Maps a window point to GUI coordinates (the inverse of the GUI view
// matrix); the graphics layer installs it, until then a point stays as it is.
inline void IO_WindowToGuiAsIs(float&, float&) {}
extern void (*g_pfnWindowToGui)(float& x, float& y);

// A lookup that knows no constant.
inline bool IO_NoConstants(const char*, double*) { return false; }
// Looks up a named constant, ignoring letter case (the constants table by
// default; tests replace it); false: unknown.
extern bool (*g_pfnFindConstant)(const char* name, double* value);

// Every slot free and numbered, nothing touched.
void IO_ResetVirtualKeys();
// The first free slot, or null.
SVirtualKey* IO_FindFreeVirtualKey();
void IO_DeleteVirtualKey(int slot);
void IO_ClearVirtualKeys();

// The key and button of the KEY and BUTTON texts of options.ini.
int IO_VirtualKeyFromText(const char* text);
int IO_VirtualButtonFromText(const char* text);

// Section IO_VIRTUAL_BUTTONS: NUM_BUTTONS sections "IO_BUTTON_%d", each a
// rectangle (X, Y, W, H), a texture position (U, V), KEY and BUTTON; a
// missing number reads as 0, a missing text as none. Buttons without a free
// slot are left out.
void IO_ReadVirtualButtons(const IniFile& ini);

// Once a step after the window input: every pointer that is down touches the
// slots in use (0..31) whose rectangle holds its GUI point (x <= gx < right,
// y <= gy < bottom); a slot's key, or else its mouse
// button on device 0, gains pressed when a touch begins, held while it goes
// on and released in the step after it ends.
void IO_UpdateVirtualKeys();

// The virtual keys in a game save: s32 851, s32 slot count, then per slot
// s16 flags, s16 slot number and ten s32 (x, y, right, bottom, w, h, u, v,
// key, button).
constexpr int32_t kVirtualKeySaveTag = 851;
void IO_SaveVirtualKeys(ValueWriter& out);
// Reads that form into keys without changing the table. False when the tag
// is not 851, the count is negative or above the table's 128 slots, or the
// bytes end early.
bool IO_ReadVirtualKeys(ValueReader& in, std::vector<SVirtualKey>& keys);
// The table takes the slots read (the rest of its 128 slots are freed) and
// their count.
void IO_ApplyVirtualKeys(const std::vector<SVirtualKey>& keys);
