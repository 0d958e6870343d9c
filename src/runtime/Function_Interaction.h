// The keyboard and mouse builtins over the input state (IO.h), registered
// under "Interaction..", and the bodies of the window and clipboard builtins
// that the builtin library registers with its own.
#pragma once
#include "core/Code_Function.h"

class CInstance;
struct RValue;

// Registers the rows in order; a row whose handler another module brings is
// skipped while that module has not brought it.
void InitInteractionFunctions();

// Handlers of the module's rows that a module above the runtime brings (the
// high-score table of the file layer), each set from that module's block of
// the wiring before the builtins are registered.
struct InteractionFamilyHandlers {
    BuiltinHandler highscore_show = nullptr;
    BuiltinHandler highscore_show_ext = nullptr;
    BuiltinHandler highscore_set_background = nullptr;
    BuiltinHandler highscore_set_border = nullptr;
    BuiltinHandler highscore_set_colors = nullptr;
    BuiltinHandler highscore_set_font = nullptr;
    BuiltinHandler highscore_set_strings = nullptr;
    BuiltinHandler highscore_clear = nullptr;
    BuiltinHandler highscore_add = nullptr;
    BuiltinHandler highscore_add_current = nullptr;
    BuiltinHandler highscore_value = nullptr;
    BuiltinHandler highscore_name = nullptr;
    BuiltinHandler draw_highscore = nullptr;
};
extern InteractionFamilyHandlers g_InteractionFamilyHandlers;

// The check cores of the mouse builtins for one device: button 0 none held,
// -1 any held, 1..3 that button; anything else 0. The device-mouse builtins
// call them with their device number.
bool IO_MouseCheckButton(int device, int button);
bool IO_MouseCheckButtonPressed(int device, int button);
bool IO_MouseCheckButtonReleased(int device, int button);

// keyboard_wait and mouse_wait pump the window and sleep between looks;
// without a window, headless, or once a quit is posted they answer 0.
// The sleeper is replaceable so tests never wait.
void Interaction_SleepDefault(int ms);
extern void (*g_pfnInteractionSleep)(int ms);

// Window and clipboard bodies, registered by the builtin library.
void F_WindowHandle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowDevice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SetProgramPriority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SetApplicationTitle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardHasText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardGetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardSetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// What the window bodies read of the window layer above the runtime: the
// main window's handle, the graphics device and the title setter. The
// wiring points them at the window module.
inline void* Interaction_NoWindow() { return nullptr; }
inline void Interaction_NoTitle(const char*) {}
struct InteractionHost {
    void* (*window)() = Interaction_NoWindow;
    void* (*device)() = Interaction_NoWindow;
    void (*setTitle)(const char* text) = Interaction_NoTitle;
};
extern InteractionHost g_InteractionHost;
