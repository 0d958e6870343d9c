// The file-system rows of the file family: existence, deletion, renaming and
// copying of files, folders, searches and attributes, file names, the single
// legacy file (text slot 0), programs, environment variables, command-line
// parameters and zip extraction. Every name goes through the save area: reads
// try the save area, then the game folder; writes, deletions and renames
// touch the save area only.
#pragma once
#include "files/Support_FileM.h"

// The search of file_find_first and file_find_next.
extern FileFindList g_FileFindList;
extern bool g_FileFindActive;

// Fills this module's members of g_FileFamilyHandlers (before the family is
// registered).
void FileSystem_FillHandlers();
// Shut-down, just before File_CloseAll: a legacy file still open for writing
// is written back (its handle holds everything in memory until then), and
// every started child that has ended is reaped.
void File_FreeAll();
// End of a run and test isolation: the legacy file dropped without writing,
// the search cleared, the process hooks back to their defaults.
void FileSystem_ResetRunState();
