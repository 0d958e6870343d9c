// The builtins scripts use to inspect and change the game's scripts, paths,
// timelines, objects and rooms while it runs, to call a script by index
// (script_execute) and to find any resource by name (asset_get_index,
// asset_get_type). Each handler converts its arguments and calls the core of
// the resource's own module.
#pragma once

struct RValue;
class CInstance;

// Registers the resource builtins in their fixed order (the "Resource.."
// group): script, path, timeline, object, room, asset.
void InitResourceFunctions();

// script_execute: argument 0 is the script index, the rest (at most 15) are
// copies handed to the script; the result is the script's.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The resource kind of a name: objects 0, sprites 1, sounds 2, backgrounds 4,
// paths 5, fonts 7, timelines 8, scripts 6, rooms 3 (looked up in that order,
// the first that knows it decides); -1 for a name none of them knows.
int Resource_AssetType(const char* name);
