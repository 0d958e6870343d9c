/*
 * Takes over Steam's screenshot requests as a flag for the game, and adds finished image files to
 * the Steam library.
 */
#include "net/Steam_Screenshots.h"

#include "core/Console.h"
#include "files/LoadSave.h"

#include <string>

ScreenshotCallbacks* g_ScreenshotCallbacks = nullptr;

void Steam_Screenshots_Init()
{
    delete g_ScreenshotCallbacks;
    g_ScreenshotCallbacks = new ScreenshotCallbacks;
    // Hooked only after the callback object exists, so a request has a flag to set.
    if (g_SteamInterfaces && g_SteamInterfaces->screenshots) g_SteamInterfaces->screenshots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown()
{
    delete g_ScreenshotCallbacks;
    g_ScreenshotCallbacks = nullptr;
}

int64_t Screenshots_Send(const char* file, int width, int height)
{
    std::string path;
    if (file && LoadSave_SaveFileExists(file)) path = LoadSave_SavePath(file);
    else if (file && LoadSave_BundleFileExists(file)) path = LoadSave_BundlePath(file);
    if (path.empty()) {
        g_DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", file ? file : "");
        return -1;
    }
    SteamScreenshotsApi* shots = g_SteamInterfaces ? g_SteamInterfaces->screenshots : nullptr;
    // A missing screenshots interface gives the same -1 as a file that was not found.
    if (!shots) return -1;
    return int64_t(shots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height));
}
