// Folder services under the file builtins: folder tests and creation, file
// tests and the splitting of path texts. None of them resolves names through
// the save area; callers resolve first. Inside the save area they open
// through LoadSave, so no link there is followed and made folders are 0700.
#pragma once
#include <string>

bool Directory_Exists(const char* path);
// One folder; its parent must exist.
bool Directory_Create(const char* path);
// A folder and every missing parent; true when it exists afterwards.
bool Directory_CreateTree(const char* path);
// Every missing folder above a file path.
void FilePath_CreateParentDirectory(const char* path);
// An existing regular file (not a folder, a device or a FIFO).
bool File_Exists(const char* path);

// The text before the last '\', or, without one, before the last '/'; empty
// when there is neither or the separator is the first character.
std::string FilePath_GetDirectory(const char* path);
// Removes one trailing separator ('\' or '/') when the path has at least two
// characters.
void FilePath_RemoveTrailingBackslash(std::string& path);
