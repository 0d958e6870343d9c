// Steam screenshots: the game takes its own screenshots (the request is a
// flag the game reads) and hands the files to Steam's library.
#pragma once
#include "net/Steam.h"

#include <cstdint>

class ScreenshotCallbacks {
public:
    ScreenshotCallbacks() : m_request(this, &ScreenshotCallbacks::OnScreenshotRequested) {}
    bool requested = false;

private:
    void OnScreenshotRequested(ScreenshotRequested_t*) { requested = true; }
    CCallback<ScreenshotCallbacks, ScreenshotRequested_t> m_request;
};
extern ScreenshotCallbacks* g_ScreenshotCallbacks;

void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();

// The file from the save area, else from the game's files, added to the
// library: its handle as an unsigned number, or -1 when the file is in
// neither place.
int64_t Screenshots_Send(const char* file, int width, int height);
