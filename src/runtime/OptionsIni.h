// options.ini beside the game package: the sections "Windows" (texture,
// vertex-buffer and sync settings, the sleep margin), "DEFAULT" (orientation,
// debug and trace) and "IO_VIRTUAL_BUTTONS" (screen buttons, see
// VirtualKeys.h). The file is parsed by the INI reader (core/IniFile.h) and
// kept open as g_OptionsIni for the run. Command-line switches win where
// both set the same thing.
#pragma once
#include <string>

class IniFile;

// The path of options.ini for a game file: the file's folder (up to its last
// '/', else its last '\\') followed by "/options.ini"; empty when the path
// has neither separator.
std::string OptionsIni_PathFor(const std::string& gameFile);

// An option's number: atoi of the value; false (value untouched) when the
// key is missing or its value is empty.
bool OptionsIni_GetInt(const IniFile& ini, const char* section, const char* key, int& value);

// Section "Windows".
void IniOptions_ReadWindows(const IniFile& ini);
// Section "Windows", then section "DEFAULT".
void IniOptions_ReadDefault(const IniFile& ini);

// Logs "Checking if INIFile %s Exists"; when the file is there it becomes
// g_OptionsIni (opened with its contents logged), and the virtual buttons and
// both sections are read from it; else logs "!!!!No INI File %s" and changes
// nothing but dropping an earlier g_OptionsIni. Returns whether it was read.
bool OptionsIni_ReadBeside(const std::string& gameFile);
// Drops g_OptionsIni (the run's end).
void OptionsIni_Free();
