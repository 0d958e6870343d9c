#include "runtime/OptionsIni.h"

#include "core/Console.h"
#include "core/FileRead.h"
#include "core/Timing.h"
#include "runtime/CommandLine.h"
#include "runtime/VirtualKeys.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Far beyond any real options.ini.
constexpr size_t kOptionsIniMaxBytes = size_t(16) << 20;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const char* begin, const char* end)
{
    while (begin < end && IsBlank(*begin)) ++begin;
    while (end > begin && IsBlank(end[-1])) --end;
    return std::string(begin, end);
}

} // namespace

void OptionsIniFile::Parse(const char* text, size_t length)
{
    m_keys.clear();
    if (!text) return;
    std::string section;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\n') ++eol;
        std::string line = Trim(p, eol);
        p = eol < end ? eol + 1 : end;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close != std::string::npos) section = Trim(line.data() + 1, line.data() + close);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.data(), line.data() + eq);
        if (key.empty()) continue;
        std::string value = Trim(line.data() + eq + 1, line.data() + line.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        m_keys.emplace(std::make_pair(section, key), value);
    }
}

bool OptionsIniFile::Load(const std::string& path)
{
    // Only a regular file of a sensible size: a folder, a device or a FIFO
    // named options.ini reads as no file.
    std::vector<uint8_t> bytes;
    if (File_ReadRegular(path, kOptionsIniMaxBytes, bytes) != FileReadResult::Ok) return false;
    Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

const std::string* OptionsIniFile::Find(const std::string& section, const std::string& key) const
{
    auto it = m_keys.find(std::make_pair(section, key));
    return it == m_keys.end() ? nullptr : &it->second;
}

bool OptionsIniFile::GetInt(const std::string& section, const std::string& key, int& value) const
{
    const std::string* text = Find(section, key);
    if (!text || text->empty()) return false;
    value = std::atoi(text->c_str());
    return true;
}

std::string OptionsIni_PathFor(const std::string& gameFile)
{
    size_t sep = gameFile.rfind('/');
    if (sep == std::string::npos) sep = gameFile.rfind('\\');
    if (sep == std::string::npos) return std::string();
    return gameFile.substr(0, sep) + "/options.ini";
}

void IniOptions_ReadWindows(const OptionsIniFile& ini)
{
    RunnerSettings& s = g_Settings;
    const char* section = "Windows";
    int v = 0;
    if (ini.GetInt(section, "CreateTexturesOnDemand", v)) s.createTexturesOnDemand = v != 0;
    if (!s.vertexBufferMethodFromCommandLine && ini.GetInt(section, "VertexBufferMethod", v) &&
        (v == kVertexBufferRing || v == kVertexBufferPool || v == kVertexBufferMemory))
        s.vertexBufferMethod = v;
    if (!s.manualVSyncFromCommandLine && ini.GetInt(section, "AlternateSyncMethod", v)) s.manualVSync = v != 0;
    if (!s.sleepMarginFromCommandLine && ini.GetInt(section, "SleepMargin", v)) s.sleepMargin = v < 0 ? 0 : v;
}

void IniOptions_ReadDefault(const OptionsIniFile& ini)
{
    IniOptions_ReadWindows(ini);
    RunnerSettings& s = g_Settings;
    const char* section = "DEFAULT";
    static const char* const kOrientKeys[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                               "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i) {
        int v = 0;
        s.orientation[i] = ini.Find(section, kOrientKeys[i]) ? (ini.GetInt(section, kOrientKeys[i], v), v != 0) : true;
    }
    if (const std::string* debug = ini.Find(section, "Debug")) {
        int v = std::atoi(debug->c_str());
        s.debugMode = v != 0;
        if (v != 0) {
            s.debugFlags = 2;
            g_pfnInstallPhysicsAssertHandler();
        }
    }
    if (const std::string* trace = ini.Find(section, "Trace")) s.trace = std::atoi(trace->c_str()) != 0;
}

bool OptionsIni_ReadBeside(const std::string& gameFile)
{
    std::string path = OptionsIni_PathFor(gameFile);
    if (path.empty()) return false;
    g_DebugConsole->Output("Checking if INIFile %s Exists\n", path.c_str());
    OptionsIniFile ini;
    if (!ini.Load(path)) {
        g_DebugConsole->Output("!!!!No INI File %s\n", path.c_str());
        return false;
    }
    IO_ReadVirtualButtons(ini);
    IniOptions_ReadDefault(ini);
    return true;
}
