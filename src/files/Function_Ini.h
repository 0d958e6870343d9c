// The ini_* builtins over g_IniFile (core/IniFile.h), the INI reader's
// connection to the save area, and the write-back of an open INI file when
// the run ends. The rows themselves are the file family's (Function_File.h):
// Ini_BringFileRows fills their handlers.
#pragma once
#include <cstddef>
#include <string>

// Reads name from the save area, else the game folder (LoadSave_ReadOrderPath);
// false when it is in neither.
bool Ini_ReadSaveAreaFile(const char* name, std::string& text);
// Replaces the file in the save area (LoadSave_WriteFile makes missing
// folders there, never outside it).
bool Ini_WriteSaveAreaFile(const char* name, const void* data, size_t size);

// Sets the ini_* members of g_FileFamilyHandlers.
void Ini_BringFileRows();

// Flushes g_IniFile (writing it when changed and named) and closes it.
void Ini_CloseAndFlush();
// Drops g_IniFile and g_OptionsIni without writing (the run's state back).
void Ini_ResetRunState();
