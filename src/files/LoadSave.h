// The save area and the resolution of every file name a game hands over.
// Names resolve into two places: the save area (a per-user folder named
// after the game, where everything the game writes lands) and the game
// folder (where the game file lies; read only). A name that points anywhere
// else is refused unless it is on a whitelist: the files the user picked in
// an open or save dialog, and folders the runner registered itself.
//
// Readers try the save area, then the game folder (LoadSave_ReadOrderPath);
// writers always use the save area. Below the save folder and the temporary
// folder no symbolic link is ever followed, for reading or writing; links in
// the game folder are the installer's and are followed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The four roots of resolution. current has no trailing '/' (except "/"),
// the others end with '/'. An empty root matches no path, so with no save
// folder (no home) every save resolution is refused.
struct LoadSaveRoots {
    std::string current;   // the process's current folder
    std::string working;   // working_directory: the game file's folder; empty before a game is loaded
    std::string game;      // the game folder (absolute)
    std::string save;      // the save folder: game_save_id
};

// The roots as the runner has them now (kept until one of the texts they
// come from changes). Tests point the hook at their own folders and put
// LoadSave_RunnerRoots back (LoadSave_ResetRunState does).
const LoadSaveRoots& LoadSave_RunnerRoots();
extern const LoadSaveRoots& (*g_pfnLoadSaveRoots)();

// Whitelists: entries live for the whole run, newest first.
struct WhitelistEntry {
    WhitelistEntry* next;
    std::string path;
    bool prefix;
};
struct Whitelist {
    WhitelistEntry* head = nullptr;
};
extern Whitelist g_ReadWhitelist;   // paths LoadSave_BundlePath accepts outside the roots
extern Whitelist g_SaveWhitelist;   // paths LoadSave_SavePath accepts outside the roots

// Entries and the paths compared with them meet in one form, the canonical
// form of Platform_FullPath (every '\' a separator, "." and ".." parts
// resolved, runs of separators folded, a relative text taken against the
// current folder), with no trailing separator: "x", "x/", "x/." and "x\"
// are one name, and no text of an entry or of a path can climb out of what
// it names once compared.
// Adds an entry at the head, in that form; an empty path is refused (a
// zero-length prefix would match every path). A prefix entry given with a
// trailing separator keeps one: it takes what lies below the folder but not
// the folder itself. Returns whether it was added.
bool Whitelist_Add(Whitelist& list, const char* path, bool prefix);
// Any entry matches: a prefix entry when the path is the entry's path or
// lies below it (whole parts compared, so "/t/tmp" does not take
// "/t/tmpX/file"), an exact entry when the path equals it byte for byte
// (case-sensitive, as the file system is).
bool Whitelist_Match(const Whitelist& list, std::string_view path);
// Only prefix entries count.
bool Whitelist_MatchPrefix(const Whitelist& list, std::string_view path);
void Whitelist_Clear(Whitelist& list);

// The canonical form of name (against base when relative, without a trailing
// separator) when it is root or lies below it, compared by whole parts; else
// empty. The text check behind every folder opened to writes.
std::string LoadSave_CanonicalInside(std::string_view name, std::string_view base, std::string_view root);
// A folder the runner opens to the game's writes (the "temprloc" option, a
// workshop item's folder): its canonical form when that lies inside the
// temporary folder or the save folder and no part of it that exists is a
// link; else empty, with a line on the debug console that begins with who.
// Below either folder every later open walks without following links, so a
// link made afterwards leads nowhere either.
std::string LoadSave_WriteFolderEntry(const char* path, const char* who);
// The same entry added to g_SaveWhitelist as a prefix entry.
bool LoadSave_AddWriteFolder(const char* path, const char* who);

// Resolution. out receives the resolved path, or the empty string when the
// name is refused (a null or empty name, a path outside every root and
// whitelist, or a result that does not fit out or PATH_MAX: never cut). A
// refused save logs "Error! not allowing save with filename '%s'\n".
void LoadSave_BundlePath(char* out, size_t outSize, const char* name);
void LoadSave_SavePath(char* out, size_t outSize, const char* name);
std::string LoadSave_BundlePath(std::string_view name);
std::string LoadSave_SavePath(std::string_view name);
// The same against given roots and whitelists, limited to limit bytes with
// the terminator (what the forms above call).
std::string LoadSave_BundlePathIn(const LoadSaveRoots& roots, const Whitelist& list, std::string_view name,
                                  size_t limit);
std::string LoadSave_SavePathIn(const LoadSaveRoots& roots, const Whitelist& list, std::string_view name,
                                size_t limit);
// The save resolution of name without the refusal line (for the messages
// of readers, which are not saving).
std::string LoadSave_SaveProbePath(std::string_view name);
// The file a reader reads for name: the save-area path when a regular file
// is there, else the game-folder path when one is there, else empty. A read
// logs nothing, even where the save resolution refuses the name.
std::string LoadSave_ReadOrderPath(std::string_view name);

// Opening resolved paths. Below the save folder and the temporary folder the
// path is walked from that folder's descriptor one part at a time without
// following links; elsewhere (the game folder, a file the user picked in a
// dialog) it is opened as it stands.
// A descriptor of a regular file open for reading, or -1 (folders, devices
// and FIFOs are refused without blocking).
int LoadSave_OpenRead(const std::string& path);
// A folder opened (O_DIRECTORY) for a resolved path, or -1; with create,
// missing folders are made (mode 0700 below the save and temporary folders).
int LoadSave_OpenFolder(const std::string& path, bool create);

// A file written through a temporary file beside the target, renamed over it
// on Commit, so the old file stays whole until every byte is written.
class LoadSaveWriter {
public:
    LoadSaveWriter() = default;
    ~LoadSaveWriter();   // an uncommitted write is dropped
    LoadSaveWriter(const LoadSaveWriter&) = delete;
    LoadSaveWriter& operator=(const LoadSaveWriter&) = delete;

    bool Write(const void* data, size_t size);   // false when any byte was not written
    bool Commit();                               // false when anything failed; the old file stays
    int Descriptor() const { return m_fd; }

private:
    friend bool LoadSave_OpenWrite(const std::string& path, LoadSaveWriter& writer);
    void Drop();
    int m_folder = -1;
    int m_fd = -1;
    bool m_failed = false;
    std::string m_temporary;
    std::string m_name;
};
// Opens a writer for a resolved path, making missing parent folders. The
// temporary file is ".NAME.tql_tmpPID_N" beside the target NAME; the
// temporaries of NAME left by writers that have ended (killed part way) are
// removed first, those of live processes of this program are left.
bool LoadSave_OpenWrite(const std::string& path, LoadSaveWriter& writer);

// Whole files.
// Reads a whole resolved file into a new memory-manager block (1 byte for
// an empty file); null (size untouched) when it cannot be opened.
uint8_t* LoadSave_ReadFile(const char* fullPath, size_t* size);
// Reads a whole resolved file into text, sized once from the file and read
// straight into it (no block read first and copied); false when it cannot be
// opened or holds more than INT32_MAX bytes.
bool LoadSave_ReadFileText(const char* fullPath, std::string& text);
// Opens name as the whole-file readers below read it (the save area's file,
// else the game folder's): a descriptor of a regular file, or -1.
int LoadSave_OpenSaveOrBundle(const char* name);
// Reads up to n bytes at offset of a descriptor into out (retrying short
// reads); how many were read, fewer only where the file ends or fails.
size_t LoadSave_ReadAt(int fd, void* out, size_t n, uint64_t offset);
// A regular file that can be opened for reading.
bool LoadSave_FileExists(const char* fullPath);
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// Resolves into the save area and replaces the file whole; false when the
// name is refused or any byte was not written (the old file then stays).
bool LoadSave_WriteFile(const char* name, const void* data, size_t size);
// Replaces a file at an already resolved path the same way.
bool LoadSave_WriteResolved(const std::string& path, const void* data, size_t size);
bool LoadSave_DeleteFile(const char* name);

// The platform's hook once the save folder is known: removes the temporary
// files of ended writers from the save folder and the folders below it
// (never through a link, and reading a bounded number of entries). The save
// folder itself is made by the first write.
void LoadSave_StartupHook();
// Run-level state back: whitelists emptied, the runner's roots.
void LoadSave_ResetRunState();
