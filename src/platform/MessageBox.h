// Modal message boxes over SDL2. With no display (or when SDL cannot show a
// box) the call returns at once with false.
#pragma once
#include "core/MessageBox.h"

// Shows a box with a single OK button. Returns false when no box could be shown.
bool Platform_MessageBox(const char* title, const char* text, MessageBoxKind kind);
