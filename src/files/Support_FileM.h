// Folder services under the file builtins: folder tests, creation and
// deletion, file tests, attributes and searches, the temporary folder, the
// splitting of path texts and the starting of programs. None of them
// resolves names through the save area; callers resolve first. Inside the save area and the
// temporary folder they open through LoadSave, so no link there is followed and made folders
// are 0700.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct stat;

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

// ---------------------------------------------------------------------------
// The game's private temporary folder: made at start-up with mkdtemp under
// $TMPDIR (else the system's temporary folder), mode 0700, named "tq_ttt_"
// and six random characters, so no other user can plant it; deleted with
// everything in it at shut-down.
void TempDir_Init();
// Falls back from $TMPDIR to "/tmp".
bool TempDir_CreateDefault();
// A new folder under base; false (and an empty path) when it cannot be made.
bool TempDir_CreateUnder(const char* base);
// The temporary folder's path ("" before it was made); the module owns it.
const char* TempDir_Get();
void TempDir_Delete();

// Deletes a folder tree. Links are deleted as links (their targets are never
// entered), "." and ".." are skipped by name, and a folder missing its
// owner's write permission is given it first. Below the save and temporary folders no link
// is followed on the way to the folder either. Stops at the first entry it
// cannot delete.
bool Directory_Delete(const char* path);
// The same for a folder already open (its entries only; the folder stays).
bool Directory_DeleteContents(int folder);

// The process's current folder ("" when it cannot be read).
std::string File_GetCurrentDirectory();

// Attribute bits as the script constants name them.
enum FileAttribute : int {
    kFileAttributeReadOnly = 1,
    kFileAttributeHidden = 2,
    kFileAttributeSystem = 4,
    kFileAttributeVolume = 8,
    kFileAttributeDirectory = 16,
    kFileAttributeArchive = 32,
};
constexpr int kFileAttributeMask = 0x37;

// Attributes of one entry, from lstat (links are never followed): read-only
// when the owner may not write, hidden for a leading dot, directory, archive
// for a regular file, system for anything that is neither (devices, FIFOs,
// sockets); a link is an entry of its own with only the name-based bits.
int File_AttributesOf(const struct stat& st, const char* name);
// Attributes & 0x37 of the first entry a pattern matches ("" or nothing: 0).
int File_GetAttributes(const char* pattern);

// The result list of a file search.
struct FileFindList {
    int32_t index = 0;
    int32_t count = 0;
    std::vector<std::string> names;
};
// Appends name unless it is "." or ".." or already listed (exact comparison).
void FileFindList_Add(FileFindList& list, const std::string& name);
void FileFindList_Clear(FileFindList& list);
// Fills list from the save-area pattern, then the game-folder pattern (either
// may be empty: nothing found). A pattern's folder part names the folder,
// opened without following links below the save and temporary folders; its last part is
// matched against each entry's name without regard to case (fnmatch). A
// folder is taken only when mask has fa_directory; any other entry when mask
// has no other bit, or shares one with the entry. Each folder's names come in
// name order, so a search lists the same way on every file system.
void File_FindFirst(FileFindList& list, const std::string& savePattern, const std::string& gamePattern, double mask);

// Path texts, by Windows rules: both separators count, and "X:" at the start
// is a drive.
// The name after the last '\', else after the last '/', else the whole text.
std::string FilePath_GetName(const char* path);
// "X:" when the text begins with a letter and a colon, else "".
std::string FilePath_GetDrive(const char* path);
// The last '.' of the name part and what follows it, else "".
std::string FilePath_GetExtension(const char* path);
// Position of the last occurrence of c (an ASCII character), or npos.
size_t FilePath_FindLastChar(const char* text, char c);
bool FilePath_IsDotName(const char* name);

// Programs. Nothing passes through a shell. File_ExecuteProgram splits the
// arguments by the Windows command-line rules, finds the program on PATH when
// it has no '/', and starts it in folder (the current one when empty); with
// wait it returns once the program has ended, pumping the window messages
// every 50 ms meanwhile. File_ExecuteShell starts an executable file with its
// split parameters, and hands anything else (a document, an address) to
// xdg-open as one argument. Both are false when nothing could be started.
bool File_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait);
bool File_ExecuteShell(const char* file, const char* parameters, const char* folder);

// What a waiting File_ExecuteProgram calls between looks at the child: the
// window pump (ProcessMessages once wired) and a sleeper (the timing source's
// by default), replaceable so tests never wait.
struct FileProcessHooks {
    void (*pump)();
    void (*sleepMillis)(int ms);
    const char* opener;   // the program that opens documents and addresses
};
extern FileProcessHooks g_FileProcessHooks;
void FileProcess_ResetHooks();
