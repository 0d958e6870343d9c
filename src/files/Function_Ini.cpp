/*
 * Implements the INI handlers for scripts on a single open file, g_IniFile, which they all share.
 * An open call flushes and frees the previous file and installs a new IniFile, the read, write and
 * delete calls then work on that object, and ini_close flushes it and returns its text. Handlers
 * that need an open file get it through OpenFile, which reports an error when there is none. Two
 * further functions read and write whole files by name through the LoadSave functions.
 */
#include "files/Function_Ini.h"

#include "core/ArgConvert.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "files/Function_File.h"
#include "files/LoadSave.h"

#include <cstdio>
#include <cstdlib>
#include <string>

bool Ini_ReadSaveAreaFile(const char* name, std::string& text)
{
    // An empty name and a file found nowhere both give false and leave text as it was.
    if (!name || !*name) return false;
    const std::string path = LoadSave_ReadOrderPath(name);
    if (path.empty()) return false;
    // Read once, into the text the parser keeps.
    return LoadSave_ReadFileText(path.c_str(), text);
}

bool Ini_WriteSaveAreaFile(const char* name, const void* data, size_t size)
{
    return LoadSave_WriteFile(name, data, size);
}

// Flushes before freeing, since the changes are held by the object. Having no open file is normal,
// because both open handlers call this first.
void Ini_CloseAndFlush()
{
    if (!g_IniFile) return;
    g_IniFile->Flush();
    delete g_IniFile;
    g_IniFile = nullptr;
}

// Frees both INI objects without calling Flush, unlike Ini_CloseAndFlush. The pointers are set to
// null so that a second reset, or a handler called later, does not touch freed memory.
void Ini_ResetRunState()
{
    delete g_IniFile;
    g_IniFile = nullptr;
    delete g_OptionsIni;
    g_OptionsIni = nullptr;
}

namespace {

constexpr const char* kReadUndefined = "Trying to read from undefined INI file";
constexpr const char* kChangeUndefined = "Trying to change undefined INI file";

// The open file, or null after reporting message.
IniFile* OpenFile(const char* message)
{
    if (!g_IniFile) Error_Show_Action(message, false);
    return g_IniFile;
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // A value that is no string does not fail: it opens an empty INI of length 0, and later reads
    // find a file that is open.
    const bool text = args[0].Kind() == VALUE_STRING;
    const char* bytes = text ? RValue_GetString(args[0]) : nullptr;
    const size_t length = bytes ? RValue_GetStringLength(args[0]) : 0;
    Ini_CloseAndFlush();
    g_IniFile = new IniFile;
    g_IniFile->OpenFromString(bytes ? bytes : "", length);
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Leaves before the flush, so a bad name keeps the current file open.
    if (args[0].Kind() != VALUE_STRING) return;
    const char* name = RValue_GetString(args[0]);
    if (!name) return;
    // The name may belong to the open file's own value: copy it first.
    const std::string copy = name;
    Ini_CloseAndFlush();
    g_IniFile = new IniFile;
    g_IniFile->Open(copy.c_str(), false);
}

void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_IniFile) {
        RValue_SetString(result, "");
        return;
    }
    // The text is held in a local string, so it outlives the object deleted on the next line.
    const std::string text = g_IniFile->Flush();
    delete g_IniFile;
    g_IniFile = nullptr;
    RValue_SetStringLength(result, text.data(), text.size());
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = OpenFile(kReadUndefined);
    if (!ini) return;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    if (const IniKey* k = ini->FindKey(section, key)) {
        RValue_SetStringLength(result, k->value.data(), k->value.size());
        return;
    }
    // The default is turned into text only when the key is missing, so it may be a value of
    // another kind than a string.
    std::string text;
    RValue_AppendText(text, args[2]);
    RValue_SetStringLength(result, text.data(), text.size());
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double def = Arg_GetReal(args, 2);
    // The default goes in first, so a missing file and a missing key both return it. A key that
    // exists is parsed by strtod instead: "12abc" gives 12, and text without a leading number
    // gives 0, not the default.
    result = RValue_MakeReal(def);
    IniFile* ini = OpenFile(kReadUndefined);
    if (!ini) return;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    if (const IniKey* k = ini->FindKey(section, key)) result = RValue_MakeReal(std::strtod(k->value.c_str(), nullptr));
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = OpenFile(kReadUndefined);
    if (!ini) return;
    ini->WriteString(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetString(args, 2));
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = OpenFile(kReadUndefined);
    if (!ini) return;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    const double value = Arg_GetReal(args, 2);
    // Sized for any double: "%f" of 1e300 alone is over 300 characters.
    const int n = std::snprintf(nullptr, 0, "%f", value);
    // The first call only measures. For 2.5 the text is "2.500000", so n is 8; the second call is
    // told 9, and its terminator falls on the one the string already keeps.
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::snprintf(text.data(), text.size() + 1, "%f", value);
    ini->WriteString(section, key, text.c_str());
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = OpenFile(kReadUndefined);
    if (!ini) return;
    // Looks for the key itself, so a key with an empty value still counts as existing.
    result = RValue_MakeBool(ini->FindKey(Arg_GetString(args, 0), Arg_GetString(args, 1)) != nullptr);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = OpenFile(kReadUndefined);
    if (!ini) return;
    result = RValue_MakeBool(ini->FindSection(Arg_GetString(args, 0)) != nullptr);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = OpenFile(kChangeUndefined);
    if (!ini) return;
    ini->DeleteKey(Arg_GetString(args, 0), Arg_GetString(args, 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = OpenFile(kChangeUndefined);
    if (!ini) return;
    ini->DeleteSection(Arg_GetString(args, 0));
}

} // namespace

// Only stores function pointers and opens nothing, so g_IniFile stays as it is until a script
// calls one of the handlers.
void Ini_BringFileRows()
{
    FileFamilyHandlers& h = g_FileFamilyHandlers;
    h.ini_open_from_string = F_IniOpenFromString;
    h.ini_open = F_IniOpen;
    h.ini_close = F_IniClose;
    h.ini_read_string = F_IniReadString;
    h.ini_read_real = F_IniReadReal;
    h.ini_write_string = F_IniWriteString;
    h.ini_write_real = F_IniWriteReal;
    h.ini_key_exists = F_IniKeyExists;
    h.ini_section_exists = F_IniSectionExists;
    h.ini_key_delete = F_IniKeyDelete;
    h.ini_section_delete = F_IniSectionDelete;
}
