/*
 * Adapts script calls about the window to the GR_Window_* functions: each handler converts its
 * arguments, calls through and stores a real, a string, an array or undefined in the result. The
 * handlers keep no state of their own. Window_BuiltinHandler at the end is the only way to reach
 * them from outside, as they sit in an unnamed namespace. Several builtins have no effect here and
 * share one handler that does nothing, or one that answers zero.
 */
#include "graphics/Function_Window.h"

#include <cstring>
#include <vector>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "platform/Window.h"

namespace {

// Gives the handlers one signature and leaves argc unnamed, so none of them can check it. The
// caller must pass at least as many arguments as the handler reads, four for the rectangle.
#define HANDLER(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// Widens int, unsigned and bool-like results to the double a script real holds; 32-bit integers
// survive this exactly.
void Real(RValue& result, double d) { result = RValue_MakeReal(d); }

HANDLER(F_WindowSetFullscreen)
{
    RValue_SetUndefined(result);
    GR_Window_SetFullscreen(Arg_GetBool(args, 0));
}
// Answers a real 1 or 0, not a bool value.
HANDLER(F_WindowGetFullscreen) { (void)args; Real(result, GR_Window_GetFullscreen() ? 1 : 0); }
// Constant, which agrees with window_set_visible being mapped to F_Nothing: a script cannot hide
// the window through these builtins.
HANDLER(F_WindowGetVisible) { (void)args; Real(result, 1); }
// Accepts the call and its arguments without looking at them, so scripts that use these builtins
// keep running.
HANDLER(F_Nothing) { (void)args; RValue_SetUndefined(result); }
HANDLER(F_Zero) { (void)args; Real(result, 0); }
HANDLER(F_WindowSetCaption)
{
    RValue_SetUndefined(result);
    // The mask strips any bits outside the kind before the comparison. A value that is not a
    // string leaves the caption unchanged and raises no error; numbers are not turned into text.
    if ((args[0].kind & kValueKindMask) != VALUE_STRING) return;
    GR_Window_SetCaption(RValue_GetString(args[0]));
}
HANDLER(F_WindowGetCaption) { (void)args; RValue_SetString(result, GR_Window_GetCaption()); }
HANDLER(F_WindowSetCursor)
{
    RValue_SetUndefined(result);
    GR_Window_SetCursor(Arg_GetInt32(args, 0));
}
HANDLER(F_WindowGetCursor) { (void)args; Real(result, GR_Window_GetCursor()); }
HANDLER(F_WindowSetColour)
{
    RValue_SetUndefined(result);
    // Read as unsigned, unlike the other numeric arguments here, so a colour with its top bit set
    // does not become negative.
    GR_Window_SetColour(Arg_GetUInt32(args, 0));
}
HANDLER(F_WindowGetColour) { (void)args; Real(result, GR_Window_GetColour()); }
HANDLER(F_WindowSetMinWidth) { RValue_SetUndefined(result); GR_Window_SetMinWidth(Arg_GetInt32(args, 0)); }
HANDLER(F_WindowSetMaxWidth) { RValue_SetUndefined(result); GR_Window_SetMaxWidth(Arg_GetInt32(args, 0)); }
HANDLER(F_WindowSetMinHeight) { RValue_SetUndefined(result); GR_Window_SetMinHeight(Arg_GetInt32(args, 0)); }
HANDLER(F_WindowSetMaxHeight) { RValue_SetUndefined(result); GR_Window_SetMaxHeight(Arg_GetInt32(args, 0)); }
HANDLER(F_WindowSetPosition)
{
    RValue_SetUndefined(result);
    GR_Window_SetPosition(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
HANDLER(F_WindowSetSize)
{
    RValue_SetUndefined(result);
    GR_Window_SetSize(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
HANDLER(F_WindowSetRectangle)
{
    RValue_SetUndefined(result);
    GR_Window_SetRectangle(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}
HANDLER(F_WindowCenter)
{
    (void)args;
    RValue_SetUndefined(result);
    // Without a window or a desktop mode there is nothing to centre on, and the position stays as
    // it is.
    if (!g_hMainWindow) return;
    int dw = 0, dh = 0, bits = 0, hz = 0;
    if (!Platform_GetDesktopMode(dw, dh, bits, hz)) return;
    // Half of the space left over goes on each side. A 1920x1080 desktop and an outer size of
    // 1280x720 give (320, 180). The outer size is used so that the whole window is centred, not
    // just its drawing area.
    Platform_SetWindowPosition(g_hMainWindow, (dw - g_WindowOuterWidth) / 2, (dh - g_WindowOuterHeight) / 2);
}
HANDLER(F_WindowGetX) { (void)args; Real(result, GR_Window_GetX()); }
HANDLER(F_WindowGetY) { (void)args; Real(result, GR_Window_GetY()); }
HANDLER(F_WindowGetWidth) { (void)args; Real(result, GR_Window_GetWidth()); }
HANDLER(F_WindowGetHeight) { (void)args; Real(result, GR_Window_GetHeight()); }
HANDLER(F_WindowGetVisibleRects)
{
    std::vector<double> r = GR_Window_GetVisibleRects(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1),
                                                      Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
    RValue_SetUndefined(result);
    // No rectangles gives undefined, not an empty array, so a script has to test for that before
    // indexing.
    if (r.empty()) return;
    // The numbers stay in one flat row in the order they were returned: eight doubles make an
    // array of length eight.
    RValue* items = RValue_NewArrayRow(result, int32_t(r.size()));
    for (size_t i = 0; i < r.size(); ++i) items[i] = RValue_MakeReal(r[i]);
}
HANDLER(F_WindowMouseGetX) { (void)args; Real(result, GR_Window_MouseGetX()); }
HANDLER(F_WindowMouseGetY) { (void)args; Real(result, GR_Window_MouseGetY()); }
HANDLER(F_WindowMouseSet)
{
    RValue_SetUndefined(result);
    GR_Window_MouseSet(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
HANDLER(F_WindowViewMouseGetX) { Real(result, GR_Window_ViewMouseGetX(Arg_GetInt32(args, 0))); }
HANDLER(F_WindowViewMouseGetY) { Real(result, GR_Window_ViewMouseGetY(Arg_GetInt32(args, 0))); }
// The views variants take no argument and pass a fixed 0, where the view variants above pass the
// script's own index.
HANDLER(F_WindowViewsMouseGetX) { (void)args; Real(result, GR_Window_ViewsMouseGetX(0)); }
HANDLER(F_WindowViewsMouseGetY) { (void)args; Real(result, GR_Window_ViewsMouseGetY(0)); }

#undef HANDLER

}  // namespace

// Compares the name with each row in turn, case-sensitively. The name must not be null, as strcmp
// reads it.
BuiltinHandler Window_BuiltinHandler(const char* name)
{
    struct Row { const char* name; BuiltinHandler handler; };
    // Both spellings, colour and color, need a row of their own pointing at the same handler. A
    // builtin without a row is reported to the caller as null.
    static const Row kRows[] = {
        {"window_set_fullscreen", F_WindowSetFullscreen},
        {"window_get_fullscreen", F_WindowGetFullscreen},
        {"window_get_visible", F_WindowGetVisible},
        {"window_set_visible", F_Nothing},
        {"window_set_showborder", F_Nothing},
        {"window_set_showicons", F_Nothing},
        {"window_set_stayontop", F_Nothing},
        {"window_set_sizeable", F_Nothing},
        {"window_get_showborder", F_Zero},
        {"window_get_showicons", F_Zero},
        {"window_get_stayontop", F_Zero},
        {"window_get_sizeable", F_Zero},
        {"window_set_caption", F_WindowSetCaption},
        {"window_get_caption", F_WindowGetCaption},
        {"window_set_cursor", F_WindowSetCursor},
        {"window_get_cursor", F_WindowGetCursor},
        {"window_set_colour", F_WindowSetColour},
        {"window_set_color", F_WindowSetColour},
        {"window_get_colour", F_WindowGetColour},
        {"window_get_color", F_WindowGetColour},
        {"window_set_min_width", F_WindowSetMinWidth},
        {"window_set_max_width", F_WindowSetMaxWidth},
        {"window_set_min_height", F_WindowSetMinHeight},
        {"window_set_max_height", F_WindowSetMaxHeight},
        {"window_set_position", F_WindowSetPosition},
        {"window_set_size", F_WindowSetSize},
        {"window_set_rectangle", F_WindowSetRectangle},
        {"window_center", F_WindowCenter},
        {"window_default", F_Nothing},
        {"window_get_x", F_WindowGetX},
        {"window_get_y", F_WindowGetY},
        {"window_get_width", F_WindowGetWidth},
        {"window_get_height", F_WindowGetHeight},
        {"window_get_visible_rects", F_WindowGetVisibleRects},
        {"window_mouse_get_x", F_WindowMouseGetX},
        {"window_mouse_get_y", F_WindowMouseGetY},
        {"window_mouse_set", F_WindowMouseSet},
        {"window_view_mouse_get_x", F_WindowViewMouseGetX},
        {"window_view_mouse_get_y", F_WindowViewMouseGetY},
        {"window_view_mouse_set", F_Nothing},
        {"window_views_mouse_get_x", F_WindowViewsMouseGetX},
        {"window_views_mouse_get_y", F_WindowViewsMouseGetY},
        {"window_views_mouse_set", F_Nothing},
    };
    for (const Row& r : kRows)
        if (std::strcmp(r.name, name) == 0) return r.handler;
    return nullptr;
}
