// options.ini text and command lines from outside: the reader, the sections
// it feeds and the argument parser must take any bytes.
#include "core/Console.h"
#include "core/Error.h"
#include "runtime/CommandLine.h"
#include "runtime/Options.h"
#include "core/IniFile.h"
#include "runtime/OptionsIni.h"
#include "runtime/VirtualKeys.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text up to the first NUL is options.ini; the rest is a command line.
    size_t split = 0;
    while (split < size && data[split] != 0) ++split;
    IniFile ini;
    ini.OpenFromString(reinterpret_cast<const char*>(data), split);
    IO_ResetVirtualKeys();
    IO_ReadVirtualButtons(ini);
    IniOptions_ReadDefault(ini);
    std::string line;
    if (split < size) line.assign(reinterpret_cast<const char*>(data) + split + 1, size - split - 1);
    Runner_ParseCommandLine(Runner_SplitCommandLine(line.c_str()));
    // Switches other modules own go back too, so no log file is ever opened.
    CommandLine_ResetAll();
    g_bOutputLog = g_bDebugOutputLog = false;
    g_OutputLogName.clear();
    g_DebugOutputLogName.clear();
    g_bHeadless = g_bNoStdout = false;
    g_ShowErrors = true;
    g_bInAWindow = false;
    return 0;
}
