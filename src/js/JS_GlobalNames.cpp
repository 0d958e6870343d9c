/*
 * Tells the builtin variables that belong to the whole game from those each instance carries, by
 * looking a name up in a fixed table. JS_Init asks it for every named entry of the builtin
 * variable table: a name found here gets its accessor pair on the "tq" object, any other a pair
 * shared by the instances.
 */
#include "js/JS_GlobalNames.h"

#include <cstring>

// The order is the table's own (searched from the start, first match wins).
const char* const kJSGlobalBuiltinNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument2", "argument3", "argument4",
    "argument5", "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument_count", "argument_relative", "async_load",
    "background_alpha", "background_blend", "background_color", "background_colour", "background_foreground",
    "background_height", "background_hspeed", "background_htiled", "background_index", "background_showcolor",
    "background_showcolour", "background_visible", "background_vspeed", "background_vtiled",
    "background_width", "background_x", "background_xscale", "background_y", "background_yscale",
    "browser_height", "browser_width", "caption_health", "caption_lives", "caption_score", "current_day",
    "current_hour", "current_minute", "current_month", "current_second", "current_time", "current_weekday",
    "current_year", "cursor_sprite", "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred",
    "event_action", "event_number", "event_object", "event_type", "fps", "fps_real", "game_display_name",
    "game_id", "game_project_name", "game_save_id", "torvane_version", "health", "instance_count",
    "instance_id", "keyboard_key", "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives",
    "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser", "os_device", "os_type",
    "os_version", "pointer_invalid", "pointer_null", "program_directory", "room", "room_caption",
    "room_first", "room_height", "room_last", "room_persistent", "room_speed", "room_width", "score",
    "secure_mode", "show_health", "show_lives", "show_score", "temp_directory", "transition_color",
    "transition_kind", "transition_steps", "undefined", "view_angle", "view_current", "view_enabled",
    "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object", "view_surface_id",
    "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview", "view_xport", "view_xview",
    "view_yport", "view_yview", "webgl_enabled", "working_directory",
};
// Taken from the array's own size, so a name added to the table is counted without another edit.
// No entry may be null, since the search hands each one to strcmp.
const int kJSGlobalBuiltinNameCount = int(sizeof kJSGlobalBuiltinNames / sizeof kJSGlobalBuiltinNames[0]);

// The whole text must match, case included. "argument1" fails against entries 0 to 2 and matches
// at entry 3, never against "argument10"; "argument16" is compared with the full table and gives
// false.
bool JS_IsGlobalBuiltinName(const char* name)
{
    // strcmp may not be given a null pointer.
    if (!name) return false;
    for (int i = 0; i < kJSGlobalBuiltinNameCount; ++i)
        if (std::strcmp(kJSGlobalBuiltinNames[i], name) == 0) return true;
    return false;
}
