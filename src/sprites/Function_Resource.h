// The builtins scripts use to inspect and change the game's sprites,
// backgrounds, sounds, fonts, scripts, paths, timelines, objects and rooms
// while it runs, to call a script by index
// (script_execute) and to find any resource by name (asset_get_index,
// asset_get_type). Each handler converts its arguments and calls the core of
// the resource's own module.
#pragma once

struct RValue;
class CInstance;

class CBitmap32;

// What the sound builtins ask of the two audio systems (the audio system of
// new games and the legacy sound table); the wiring connects them. Until
// then no sound exists and nothing can be added.
inline bool ResourceSound_None(int) { return false; }
inline const char* ResourceSound_NoName(int) { return "<undefined>"; }
inline int ResourceSound_NoValue(int) { return -1; }
inline void ResourceSound_Nothing(int) {}
inline int ResourceSound_NoAdd(const char*, int, bool) { return -1; }
inline bool ResourceSound_NoReplace(int, const char*, int, bool) { return false; }
struct ResourceSoundHost {
    bool (*audioExists)(int id) = ResourceSound_None;
    const char* (*audioName)(int id) = ResourceSound_NoName;
    bool (*legacyExists)(int index) = ResourceSound_None;
    const char* (*legacyName)(int index) = ResourceSound_NoName;
    int (*legacyKind)(int index) = ResourceSound_NoValue;      // -1 when missing
    int (*legacyPreload)(int index) = ResourceSound_NoValue;   // 1 or 0; -1 when missing
    void (*legacyDiscard)(int index) = ResourceSound_Nothing;  // drops the hardware slot
    void (*legacyRestore)(int index) = ResourceSound_Nothing;  // gives it one again
    int (*legacyAdd)(const char* file, int kind, bool preload) = ResourceSound_NoAdd;
    bool (*legacyReplace)(int index, const char* file, int kind, bool preload) = ResourceSound_NoReplace;
    bool (*legacyDelete)(int index) = ResourceSound_None;
};
extern ResourceSoundHost g_ResourceSounds;

// script_execute of a callable object value (object mode): true when the
// call was made (result set); the default makes none.
inline bool ResourceScript_NoFunctionCall(RValue&, CInstance*, int, RValue*) { return false; }
extern bool (*g_pfnScriptExecuteFunction)(RValue& result, CInstance* self, int argc, RValue* args);

// Registers the resource builtins in their fixed order (the "Resource.."
// group): sprite, background, sound and font (InitMediaResourceFunctions),
// then script, path, timeline, object, room, asset.
void InitResourceFunctions();
// The sprite, background, sound and font builtins. The counts of the
// builtins that had an older argument layout follow g_FormatLevel as it is
// when this runs: the older counts, and the _alpha forms in place of the
// unsupported copy builtins and sprite_save_strip, below 800.
void InitMediaResourceFunctions();

// Marks dirty the bounding box of every instance of the current room (active
// and deactivated) whose sprite index is sprite, so that its next read
// recomputes it; nothing without a current room.
void Sprite_MarkInstancesDirty(int sprite);

// script_execute: argument 0 is the script index, the rest (at most 15) are
// copies handed to the script; the result is the script's.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The resource kind of a name: objects 0, sprites 1, sounds 2, backgrounds 4,
// paths 5, fonts 7, timelines 8, scripts 6, rooms 3 (looked up in that order,
// the first that knows it decides); -1 for a name none of them knows.
int Resource_AssetType(const char* name);
