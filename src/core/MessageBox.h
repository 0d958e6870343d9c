// Modal message boxes as the core and the runtime ask for them. The box itself
// is the platform layer's, connected at start-up; until then (and in tests)
// no box is shown and the call answers false.
#pragma once

enum MessageBoxKind { kMessageBoxInfo, kMessageBoxWarning, kMessageBoxError };

inline bool MessageBox_NotShown(const char*, const char*, MessageBoxKind) { return false; }

// The platform's box; returns false when no box could be shown.
extern bool (*g_pfnMessageBox)(const char* title, const char* text, MessageBoxKind kind);

// Shows a box with a single OK button. Returns false when no box could be shown.
inline bool OS_MessageBox(const char* title, const char* text, MessageBoxKind kind)
{
    return g_pfnMessageBox(title, text, kind);
}
