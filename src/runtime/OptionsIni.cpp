/*
 * Finds options.ini beside the game file, opens it and copies its values into g_Settings.
 * OptionsIni_ReadBeside drives the rest: it replaces g_OptionsIni, then reads the virtual buttons,
 * the "Windows" section and the "DEFAULT" section in that order. Settings with a FromCommandLine
 * mark are skipped, so the switches must have been handled before this runs.
 */
#include "runtime/OptionsIni.h"

#include "core/Console.h"
#include "core/IniFile.h"
#include "core/Timing.h"
#include "runtime/CommandLine.h"
#include "runtime/VirtualKeys.h"

#include <cstdlib>

std::string OptionsIni_PathFor(const std::string& gameFile)
{
    size_t sep = gameFile.rfind('/');
    // Backslashes count only when there is no '/' at all: "C:\a/b\game.win" gives
    // "C:\a/options.ini".
    if (sep == std::string::npos) sep = gameFile.rfind('\\');
    if (sep == std::string::npos) return std::string();
    return gameFile.substr(0, sep) + "/options.ini";
}

bool OptionsIni_GetInt(const IniFile& ini, const char* section, const char* key, int& value)
{
    const IniKey* k = ini.FindKey(section, key);
    if (!k || k->value.empty()) return false;
    value = std::atoi(k->value.c_str());
    return true;
}

void IniOptions_ReadWindows(const IniFile& ini)
{
    RunnerSettings& s = g_Settings;
    const char* section = "Windows";
    int v = 0;
    if (OptionsIni_GetInt(ini, section, "CreateTexturesOnDemand", v)) s.createTexturesOnDemand = v != 0;
    // The mark is tested first, so a switch hides the key entirely. A number that names none of
    // the three methods leaves the setting as it was.
    if (!s.vertexBufferMethodFromCommandLine && OptionsIni_GetInt(ini, section, "VertexBufferMethod", v) &&
        (v == kVertexBufferRing || v == kVertexBufferPool || v == kVertexBufferMemory))
        s.vertexBufferMethod = v;
    if (!s.manualVSyncFromCommandLine && OptionsIni_GetInt(ini, section, "AlternateSyncMethod", v))
        s.manualVSync = v != 0;
    if (!s.sleepMarginFromCommandLine && OptionsIni_GetInt(ini, section, "SleepMargin", v))
        s.sleepMargin = v < 0 ? 0 : v;
}

void IniOptions_ReadDefault(const IniFile& ini)
{
    IniOptions_ReadWindows(ini);
    RunnerSettings& s = g_Settings;
    const char* section = "DEFAULT";
    static const char* const kOrientKeys[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                               "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i) {
        const IniKey* k = ini.FindKey(section, kOrientKeys[i]);
        // A missing key allows the orientation, while a key whose value is not a number reads as 0
        // and forbids it.
        s.orientation[i] = k ? std::atoi(k->value.c_str()) != 0 : true;
    }
    if (const IniKey* debug = ini.FindKey(section, "Debug")) {
        int v = std::atoi(debug->value.c_str());
        s.debugMode = v != 0;
        // Debug=0 clears debugMode but leaves debugFlags untouched. The handler pointer must be
        // set before a file with Debug on is read.
        if (v != 0) {
            s.debugFlags = 2;
            g_pfnInstallPhysicsAssertHandler();
        }
    }
    if (const IniKey* trace = ini.FindKey(section, "Trace")) s.trace = std::atoi(trace->value.c_str()) != 0;
}

void OptionsIni_Free()
{
    delete g_OptionsIni;
    // Nulling the pointer makes a second call harmless, since deleting null does nothing.
    g_OptionsIni = nullptr;
}

bool OptionsIni_ReadBeside(const std::string& gameFile)
{
    std::string path = OptionsIni_PathFor(gameFile);
    if (path.empty()) return false;
    g_DebugConsole->Output("Checking if INIFile %s Exists\n", path.c_str());
    // The earlier file goes before the new one is tried, so a failed open leaves g_OptionsIni
    // null.
    OptionsIni_Free();
    IniFile* ini = new IniFile;
    if (!ini->Open(path.c_str(), true)) {
        delete ini;
        g_DebugConsole->Output("!!!!No INI File %s\n", path.c_str());
        return false;
    }
    g_OptionsIni = ini;
    IO_ReadVirtualButtons(*ini);
    IniOptions_ReadDefault(*ini);
    return true;
}
