// The file family of builtins. This module holds the game's numbered files
// (up to 31 binary and 31 text files open at a time, each a LoadSaveFile in
// a slot whose number the open builtin returns) and the registration of the
// whole family in its fixed order (InitFileFunctions, under "File..").
//
// Names resolve through the save area: reads come from the save area, else
// the game folder; writes land in the save area when the slot is closed.
// Nothing reaches the disk before a slot is closed (or a binary slot is
// rewritten), and only the runner's shut-down closes what the game left open.
#pragma once
#include "core/Code_Function.h"

#include <cstdint>
#include <string>

struct LoadSaveFile;

// Slots 1 to 31 are the game's; binary slot 0 is never used, text slot 0
// belongs to the single legacy file of file_open_read and its kin.
constexpr int kFileSlotCount = 32;
constexpr int kFileFirstSlot = 1;

enum BinaryFileMode : int32_t {
    kBinaryFileRead = 0,
    kBinaryFileWrite = 1,
    kBinaryFileReadWrite = 2,
};

struct BinaryFileSlot {
    std::string name;              // the resolved path
    int32_t mode = kBinaryFileRead;
    LoadSaveFile* file = nullptr;
};
extern BinaryFileSlot g_BinaryFiles[kFileSlotCount];
extern bool g_BinaryFileOpen[kFileSlotCount];
// The mode text of the last binary open ("rb", "wb" or "rw").
extern char g_BinaryFileModeText[10];

enum TextFileState : int32_t {
    kTextFileFree = 0,
    kTextFileReading = 1,
    kTextFileWriting = 2,
};

struct TextFileSlot {
    std::string name;              // the resolved path, or "FileFromString"
    LoadSaveFile* file = nullptr;
};
extern TextFileSlot g_TextFiles[kFileSlotCount];
extern int32_t g_TextFileStates[kFileSlotCount];

// Every binary slot free, no names, no handles, the mode text empty (handles
// still held are dropped without being written).
void File_InitTables();
// The same for the text slots 1 to 31 (slot 0 is the legacy file's).
void File_InitTextTable();
// Shut-down: every open binary file and every text file open for writing is
// closed and written back; text files open for reading are let go.
void File_CloseAll();
// End of a run and test isolation: every slot dropped without writing.
void File_ResetRunState();

// Handlers of the family's rows that other modules bring: the legacy file,
// the file system, file names, programs and parameters, INI files, HTTP, JSON
// and archives. Each starts null and a null row is skipped at registration;
// the module that brings a handler sets its member (in its block of the
// wiring) before the builtins are registered.
struct FileFamilyHandlers {
    BuiltinHandler file_open_read = nullptr;
    BuiltinHandler file_open_write = nullptr;
    BuiltinHandler file_open_append = nullptr;
    BuiltinHandler file_close = nullptr;
    BuiltinHandler file_read_string = nullptr;
    BuiltinHandler file_read_real = nullptr;
    BuiltinHandler file_readln = nullptr;
    BuiltinHandler file_eof = nullptr;
    BuiltinHandler file_write_string = nullptr;
    BuiltinHandler file_write_real = nullptr;
    BuiltinHandler file_writeln = nullptr;
    BuiltinHandler file_exists = nullptr;
    BuiltinHandler file_delete = nullptr;
    BuiltinHandler file_rename = nullptr;
    BuiltinHandler file_copy = nullptr;
    BuiltinHandler directory_exists = nullptr;
    BuiltinHandler directory_create = nullptr;
    BuiltinHandler directory_destroy = nullptr;
    BuiltinHandler file_find_first = nullptr;
    BuiltinHandler file_find_next = nullptr;
    BuiltinHandler file_find_close = nullptr;
    BuiltinHandler file_attributes = nullptr;
    BuiltinHandler filename_name = nullptr;
    BuiltinHandler filename_path = nullptr;
    BuiltinHandler filename_dir = nullptr;
    BuiltinHandler filename_drive = nullptr;
    BuiltinHandler filename_ext = nullptr;
    BuiltinHandler filename_change_ext = nullptr;
    BuiltinHandler execute_program = nullptr;
    BuiltinHandler execute_shell = nullptr;
    BuiltinHandler parameter_count = nullptr;
    BuiltinHandler parameter_string = nullptr;
    BuiltinHandler environment_get_variable = nullptr;
    BuiltinHandler ini_open_from_string = nullptr;
    BuiltinHandler ini_open = nullptr;
    BuiltinHandler ini_close = nullptr;
    BuiltinHandler ini_read_string = nullptr;
    BuiltinHandler ini_read_real = nullptr;
    BuiltinHandler ini_write_string = nullptr;
    BuiltinHandler ini_write_real = nullptr;
    BuiltinHandler ini_key_exists = nullptr;
    BuiltinHandler ini_section_exists = nullptr;
    BuiltinHandler ini_key_delete = nullptr;
    BuiltinHandler ini_section_delete = nullptr;
    BuiltinHandler http_post_string = nullptr;
    BuiltinHandler http_get = nullptr;
    BuiltinHandler http_get_file = nullptr;
    BuiltinHandler http_request = nullptr;
    BuiltinHandler json_encode = nullptr;
    BuiltinHandler json_decode = nullptr;
    BuiltinHandler zip_unzip = nullptr;
};
extern FileFamilyHandlers g_FileFamilyHandlers;

// One row of the family's registration table.
struct FileFunctionRow {
    const char* name;
    BuiltinHandler handler;                       // this module's own handler, or null
    BuiltinHandler FileFamilyHandlers::*brought;  // else the member another module fills
    int argumentCount;
};
// The 72 rows in registration order.
extern const FileFunctionRow kFileFunctionRows[];
extern const int kFileFunctionRowCount;
// The handler a row registers now: its own, else what g_FileFamilyHandlers
// holds for it; null while nobody brought one.
BuiltinHandler FileFunctionRow_Handler(const FileFunctionRow& row);

// Clears the binary and text tables, then registers every row that has a
// handler, in order, with flag 0.
void InitFileFunctions();
