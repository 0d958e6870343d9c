// The window builtins over the window state (GR_WindowState.h), registered
// with the graphics builtins.
#pragma once

void InitWindowFunctions();
