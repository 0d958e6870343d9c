// The "Code Error" dialog over SDL2: a modal box with the buttons Abort,
// Ignore (when allowed), Copy (the text to the clipboard) and Clear. With no
// display it logs that the dialog was not shown and fails, which counts as no
// abort. The interface and the test double are the core's (core/ErrorDialog.h).
#pragma once
#include "core/ErrorDialog.h"

// The SDL2 backend, installed as the default by the wiring at start-up.
IErrorDialog* Platform_ErrorDialog();

inline void ErrorDialog_NoPump() {}
// Pumps the window messages while the dialog is being prepared (the runner
// installs its message loop step here).
extern void (*g_pfnErrorDialogPump)();
