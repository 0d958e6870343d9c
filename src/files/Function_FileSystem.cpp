/*
 * Implements the file-system handlers for scripts and puts them into g_FileFamilyHandlers. A
 * handler turns its arguments into plain strings, resolves names through the LoadSave functions
 * and writes its answer into the result value. Lookups and reads resolve to the save area before
 * the game folder, while changes resolve to a save-area path alone. Two pieces of state outlive a
 * call: the single search in g_FileFindList, and the legacy file in text slot 0 with its state and
 * end flag. Opening either one ends the previous one, and File_FreeAll and
 * FileSystem_ResetRunState clear both.
 */
#include "files/Function_FileSystem.h"

#include "core/ArgConvert.h"
#include "core/Common.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "files/Function_File.h"
#include "files/LoadSave.h"
#include "files/LoadSaveFOpen.h"
#include "files/Support_FileM.h"
#include "files/ZipExtract.h"
#include "platform/Process.h"
#include "runtime/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// One list serves the whole program, so a search started inside the loop of another replaces the
// outer one.
FileFindList g_FileFindList;
// True only after a search has found at least one name. Running past the last name does not clear
// it; a close, a new search or a reset does.
bool g_FileFindActive = false;

namespace {

// ---------------------------------------------------------------------------
// Helpers

// A string argument, or null when the argument is not a string.
const char* StringArg(const RValue* args, int n)
{
    return args[n].Kind() == VALUE_STRING ? RValue_GetString(args[n]) : nullptr;
}

// Hands over the length together with the bytes, so the text is not measured by looking for a
// terminator.
void SetText(RValue& result, const std::string& text)
{
    RValue_SetStringLength(result, text.data(), text.size());
}

// The save-area path of a name when a regular file is there, else "".
std::string ExistingSavePath(const char* name)
{
    // A name that is no string, a refused name and a missing file all come back as "", so deleting
    // and renaming treat them alike.
    if (!name || !*name) return std::string();
    std::string path = LoadSave_SavePath(std::string_view(name));
    return !path.empty() && LoadSave_FileExists(path.c_str()) ? path : std::string();
}

// The folder holding a resolved path's last part, opened without following
// links below the save folder, with that part.
int OpenParent(const std::string& path, std::string& last)
{
    // Trailing slashes go first, so "/saves/a/b/" gives the folder "/saves/a" and the last part
    // "b". For "/b" the separator is at 0 and the folder is "/" itself. A path without a slash, or
    // one ending in a dot name, gives -1. A descriptor that is returned belongs to the caller, who
    // must close it.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t sep = folder.rfind('/');
    if (sep == std::string::npos) return -1;
    last = folder.substr(sep + 1);
    if (last.empty() || FilePath_IsDotName(last.c_str())) return -1;
    return LoadSave_OpenFolder(sep == 0 ? std::string("/") : folder.substr(0, sep), false);
}

// ---------------------------------------------------------------------------
// Files and folders

void F_FileExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = StringArg(args, 0);
    result = RValue_MakeBool(name && !LoadSave_ReadOrderPath(name).empty());
}

// The result has three forms: undefined when the save area holds no such regular file, otherwise
// true or false as the deletion went.
void F_FileDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const char* name = StringArg(args, 0);
    if (ExistingSavePath(name).empty()) return;   // game-folder files are never deleted
    result = RValue_MakeBool(LoadSave_DeleteFile(name));
}

// Moves a file within the save area without ever replacing one. Both parent folders are held open,
// and the rename works on the last parts relative to them, so the paths are not walked again at
// that moment. A move between file systems is not turned into a copy: the rename fails and the
// result is false.
void F_FileRename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const char* from = StringArg(args, 0);
    const char* to = StringArg(args, 1);
    const std::string source = ExistingSavePath(from);
    if (source.empty()) return;
    // From here the source is known to exist, so a failure answers false; undefined is kept for a
    // missing source.
    result = RValue_MakeBool(false);
    const std::string target = to ? LoadSave_SavePath(std::string_view(to)) : std::string();
    if (target.empty()) return;
    std::string fromLast, toLast;
    const int fromFolder = OpenParent(source, fromLast);
    // The target's folder is opened only once the source's is, and -1 marks a descriptor that
    // needs no closing below.
    const int toFolder = fromFolder >= 0 ? OpenParent(target, toLast) : -1;
    bool ok = false;
    if (fromFolder >= 0 && toFolder >= 0) {
        // An existing target is refused in the same step as the rename.
        int rc = renameat2(fromFolder, fromLast.c_str(), toFolder, toLast.c_str(), RENAME_NOREPLACE);
        // Only these two errors mean that the flag or the call is not supported. Others, such as
        // EEXIST for a taken target name, are final answers and must not reach the fallback.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a new link fails on an existing
            // name just as atomically.
            rc = linkat(fromFolder, fromLast.c_str(), toFolder, toLast.c_str(), 0);
            // The old name goes only after the new link stands, so a failed link leaves the source
            // as it was. Between the two calls the file has both names.
            if (rc == 0) unlinkat(fromFolder, fromLast.c_str(), 0);
        }
        ok = rc == 0;
    }
    if (fromFolder >= 0) close(fromFolder);
    if (toFolder >= 0) close(toFolder);
    result = RValue_MakeBool(ok);
}

// Copies a file from the read order into the save area, giving 0 on success and -1 on failure.
// Names that are no strings give -1 without a console message; a source or target that cannot be
// opened is reported.
void F_FileCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    const char* from = StringArg(args, 0);
    const char* to = StringArg(args, 1);
    if (!from || !to) return;
    const std::string source = LoadSave_ReadOrderPath(from);
    const std::string target = LoadSave_SavePath(std::string_view(to));
    // An empty path and a failed open both become -1, so one check covers them.
    const int in = source.empty() ? -1 : LoadSave_OpenRead(source);
    if (in < 0) {
        g_DebugConsole->Output("Unable to open source file %s\n", from);
        return;
    }
    LoadSaveWriter writer;
    // The source is already open here, so this early way out has to close it.
    if (target.empty() || !LoadSave_OpenWrite(target, writer)) {
        close(in);
        g_DebugConsole->Output("Unable to open destination file %s\n", to);
        return;
    }
    // The kernel copies where it can; plain reads and writes otherwise.
    bool ok = true;
    // Each round asks for up to 1 GiB, and the kernel may copy less, so only a return of 0 means
    // the end. The null offsets make both descriptors advance by themselves, so if the kernel
    // stops supporting the copy partway, the plain loop below carries on from the same place.
    for (;;) {
        const ssize_t n = copy_file_range(in, nullptr, writer.Descriptor(), nullptr, size_t(1) << 30, 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno == EINTR) continue;
        // These four errors mean that the kernel cannot copy between this pair of files, which
        // plain reads and writes still can. Another error, such as a full disk, ends the copy as
        // failed.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            ok = false;
            break;
        }
        // Static, so that 64 KiB do not land on the stack.
        static char piece[1 << 16];
        for (;;) {
            const ssize_t r = read(in, piece, sizeof piece);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) ok = false;
            // Three cases leave the loop here. With r at 0 the file has ended and ok keeps its
            // value; with r below 0 ok is already false; with r above 0 the write failed, and the
            // r == 0 test makes ok false.
            if (r <= 0 || !writer.Write(piece, size_t(r))) {
                ok = ok && r == 0;
                break;
            }
        }
        break;
    }
    close(in);
    // Commit runs only after a complete copy, and its own failure also leaves the result at -1.
    if (ok && writer.Commit()) result = RValue_MakeReal(0);
}

// The save area is asked first and the game folder only when no folder was found there. An empty
// name or one that is no string gives false without a lookup.
void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = StringArg(args, 0);
    bool found = false;
    if (name && *name) {
        const std::string save = LoadSave_SavePathIn(g_pfnLoadSaveRoots(), g_SaveWhitelist, name, PATH_MAX);
        found = !save.empty() && Directory_Exists(save.c_str());
        if (!found) {
            const std::string game = LoadSave_BundlePath(std::string_view(name));
            found = !game.empty() && Directory_Exists(game.c_str());
        }
    }
    result = RValue_MakeBool(found);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = StringArg(args, 0);
    const std::string path = name ? LoadSave_SavePath(std::string_view(name)) : std::string();
    // The closing Directory_Exists asks for the folder itself, so true means that it is really
    // there after the call.
    result = RValue_MakeBool(!path.empty() && Directory_CreateTree(path.c_str()) && Directory_Exists(path.c_str()));
}

// The result stays undefined whether the folder was deleted, refused or never there, so a script
// has to ask directory_exists to find out.
void F_DirectoryDestroy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const char* name = StringArg(args, 0);
    const std::string path = name ? LoadSave_SavePath(std::string_view(name)) : std::string();
    if (path.empty()) return;
    // The save folder itself is never destroyed: it holds options and saves
    // of every kind, not a folder the game made. Nor is the temporary folder,
    // the runner's own for the whole run (a folder inside it may go).
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Both roots are fetched on each call, so the check uses the folders in force now. An empty
    // root is skipped, and a match with either one ends the call before anything is deleted.
    const struct {
        std::string root;
        const char* what;
    } kept[] = {{g_pfnLoadSaveRoots().save, "save"}, {TempDir_Get(), "temporary"}};
    for (const auto& k : kept) {
        if (!k.root.empty() && !LoadSave_CanonicalInside(k.root, std::string_view(), folder).empty()) {
            g_DebugConsole->Output("directory_destroy: refusing to delete the %s folder itself\n", k.what);
            return;
        }
    }
    Directory_Delete(folder.c_str());
}

// ---------------------------------------------------------------------------
// Searches and attributes

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, "");
    // The old search is dropped before the mask is looked at, so even a call with a bad mask ends
    // it.
    g_FileFindActive = false;
    FileFindList_Clear(g_FileFindList);
    const char* mask = StringArg(args, 0);
    if (!mask || !*mask) return;
    const double attributes = Arg_GetReal(args, 1);
    const std::string save = LoadSave_SavePath(std::string_view(mask));
    const std::string game = LoadSave_BundlePath(std::string_view(mask));
    // Both places are searched in one call and fill one list, so the later steps only walk through
    // names and do not look at the disk again.
    File_FindFirst(g_FileFindList, save, game, attributes);
    if (g_FileFindList.count > 0) {
        g_FileFindActive = true;
        g_FileFindList.index = 0;
        SetText(result, g_FileFindList.names[0]);
    }
}

// Steps first and then reads, because file_find_first has already given names[0]. With two names
// the index goes from 0 to 1 and gives names[1], then to 2 and gives "". It stops at count, so
// further calls keep giving "".
void F_FileFindNext(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "");
    if (!g_FileFindActive) return;
    if (g_FileFindList.index < g_FileFindList.count) ++g_FileFindList.index;
    if (g_FileFindList.index < g_FileFindList.count) SetText(result, g_FileFindList.names[size_t(g_FileFindList.index)]);
}

void F_FileFindClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(result);
    // Closing without an active search does nothing, so scripts may close twice.
    if (g_FileFindActive) FileFindList_Clear(g_FileFindList);
    g_FileFindActive = false;
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = StringArg(args, 0);
    int a = 0;
    if (name && *name) {
        const std::string save = LoadSave_SavePathIn(g_pfnLoadSaveRoots(), g_SaveWhitelist, name, PATH_MAX);
        if (!save.empty()) a = File_GetAttributes(save.c_str());
        // A 0 from the save area counts as nothing found there, and the game folder is asked next.
        // When neither place answers, the result is 0.
        if (a == 0) {
            const std::string game = LoadSave_BundlePath(std::string_view(name));
            if (!game.empty()) a = File_GetAttributes(game.c_str());
        }
    }
    result = RValue_MakeReal(a);
}

// ---------------------------------------------------------------------------
// File names (Windows text rules: both separators, "X:" drives)

void F_FilenameName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, FilePath_GetName(StringArg(args, 0)));
}

// The folder part of a name; for a bare name, the folder of the file it
// reads (save area, else game folder), or "" when it exists nowhere.
std::string FolderPart(const char* name)
{
    std::string folder = FilePath_GetDirectory(name);
    // A name with a folder in it is answered from its text alone, whether or not the file exists.
    // Only a bare name needs a lookup.
    if (!folder.empty()) return folder;
    const std::string path = LoadSave_ReadOrderPath(name);
    return path.empty() ? std::string() : FilePath_GetDirectory(path.c_str());
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, "");
    const char* name = StringArg(args, 0);
    if (!name) {
        Error_Show_Action("null string passed to filename_path", true);
        return;
    }
    const std::string folder = FolderPart(name);
    // The backslash is added only to a real folder; added to an empty one, it would turn "nowhere"
    // into the root.
    if (!folder.empty()) SetText(result, folder + "\\");
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, "");
    const char* name = StringArg(args, 0);
    if (!name) {
        Error_Show_Action("null string passed to filename_dir", true);
        return;
    }
    std::string folder = FolderPart(name);
    // A folder "saves/" becomes "saves", but a single separator stays, since it is the root and
    // removing it would leave "".
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    SetText(result, folder);
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, FilePath_GetDrive(StringArg(args, 0)));
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, FilePath_GetExtension(StringArg(args, 0)));
}

// Replaces everything from the last dot on, or appends when there is no dot. "save.dat" with
// ".bak" has its dot at 4 and gives "save.bak"; with an empty extension it gives "save".
void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, "");
    const char* name = StringArg(args, 0);
    if (!name) return;
    const char* ext = StringArg(args, 1);
    if (!ext) ext = "";
    const size_t dot = FilePath_FindLastChar(name, '.');
    if (dot != std::string::npos) {
        SetText(result, std::string(name, dot) + ext);
        return;
    }
    // Without a dot in the name, one is put in when the extension lacks it: "save" with "bak" or
    // ".bak" gives "save.bak" both times. An empty extension adds nothing, not even the dot.
    if (*ext && ext[0] != '.') SetText(result, std::string(name) + "." + ext);
    else SetText(result, std::string(name) + ext);
}

// ---------------------------------------------------------------------------
// The legacy file: text slot 0. Names go through the save area like every
// other file; reads see CR LF as one line feed, writes turn each line feed
// into CR LF.

constexpr int kLegacy = 0;
// The most characters one read returns, with CR LF counted as one. A line of 1500 characters comes
// out as 1024 and then 476.
constexpr int kLegacyLineLimit = 1024;
// Set by reading, not by position: after the last character of a text has been read it is still
// false, until a further read finds nothing.
bool g_LegacyAtEnd = false;   // a read has hit the end of the file

// Ends the legacy file normally: LoadSave_FClose finishes the handle, and the slot, its state and
// the end flag return to their starting values. It may be called with nothing open.
void LegacyClose()
{
    TextFileSlot& s = g_TextFiles[kLegacy];
    if (s.file) LoadSave_FClose(s.file);
    s = TextFileSlot();
    g_TextFileStates[kLegacy] = kTextFileFree;
    g_LegacyAtEnd = false;
}

// Does the same reset as LegacyClose, but deletes the handle without LoadSave_FClose, so text not
// yet written back is lost. Deleting a null handle is harmless.
void LegacyDrop()
{
    TextFileSlot& s = g_TextFiles[kLegacy];
    delete s.file;
    s = TextFileSlot();
    g_TextFileStates[kLegacy] = kTextFileFree;
    g_LegacyAtEnd = false;
}

// Overwrites the slot without looking at what it holds, so LegacyClose must have run before. A
// null file leaves the slot free, and later reads and writes then report that nothing is open.
void LegacyOpen(const std::string& path, LoadSaveFile* file, int32_t state)
{
    g_TextFiles[kLegacy].name = path;
    g_TextFiles[kLegacy].file = file;
    g_TextFileStates[kLegacy] = file ? state : kTextFileFree;
}

// The state must match exactly, so a file open for writing is not handed to a reader, nor the
// other way round.
LoadSaveFile* LegacyFile(int32_t state)
{
    return g_TextFileStates[kLegacy] == state ? g_TextFiles[kLegacy].file : nullptr;
}

// The legacy file when it is open in the given state; otherwise shows why
// and gives null.
LoadSaveFile* LegacyFileOrError(int32_t state)
{
    LoadSaveFile* file = LegacyFile(state);
    if (!file) {
        Error_Show_Action(state == kTextFileReading ? "File not opened for reading." : "File not opened for writing.",
                          false);
    }
    return file;
}

// The next character as text mode reads it (CR LF as one LF), or -1 at the
// end, which marks the file as ended.
int LegacyGetC(LoadSaveFile* file)
{
    // FData shows the bytes still ahead without consuming them, and the seeks from the current
    // position do the moving. For "\r\nA" it moves by 2 and gives a line feed. A lone CR comes
    // back as itself. Bytes are unsigned, so 0xFF gives 255 and cannot be mistaken for the -1 of
    // the end.
    int available = 0;
    const uint8_t* p = LoadSave_FData(file, &available);
    if (available == 0) {
        g_LegacyAtEnd = true;
        return -1;
    }
    if (p[0] == '\r' && available > 1 && p[1] == '\n') {
        LoadSave_FSeek(file, 2, 1);
        return '\n';
    }
    LoadSave_FSeek(file, 1, 1);
    return p[0];
}

void F_FileOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // Closing comes before the lookup: a legacy file just written is then on disk, and the same
    // name can be read straight back. It also means that a missing file still ends the one that
    // was open.
    LegacyClose();
    const char* name = StringArg(args, 0);
    const std::string path = name ? LoadSave_ReadOrderPath(name) : std::string();
    if (path.empty()) return;
    LegacyOpen(path, LoadSave_FOpen(path.c_str(), "rt"), kTextFileReading);
}

// The save-area path the legacy file is written to, after closing the open
// one; "" when the name is refused (a name that is no string shows `failure`).
std::string LegacyWritePath(const char* name, const char* failure)
{
    if (!name) {
        Error_Show_Action(failure, false);
        return std::string();
    }
    // The name is checked first, so an argument that is no string leaves the open file alone. A
    // name refused by the save area is found out only afterwards, when the old file is already
    // closed.
    LegacyClose();
    return LoadSave_SavePath(std::string_view(name));
}

void F_FileOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const std::string path = LegacyWritePath(StringArg(args, 0), "Error opening file for writing.");
    if (path.empty()) return;
    LegacyOpen(path, LoadSave_FOpen(path.c_str(), "w"), kTextFileWriting);
}

void F_FileOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const char* name = StringArg(args, 0);
    const std::string path = LegacyWritePath(name, "Error opening file for appending.");
    if (path.empty()) return;
    LoadSaveFile* file = nullptr;
    // LegacyWritePath has already closed the previous file, so if that one had the same name, its
    // text is on disk and is found here.
    if (LoadSave_FileExists(path.c_str())) {
        file = LoadSave_FOpen(path.c_str(), "a+");
    } else {
        // A file so far only in the game folder is carried on in the save
        // area with its content.
        file = LoadSave_FOpen(path.c_str(), "w");
        const std::string original = LoadSave_ReadOrderPath(name);
        if (file && !original.empty()) {
            if (LoadSaveFile* from = LoadSave_FOpen(original.c_str(), "rb")) {
                // The original is opened as binary and passed on with FWrite as raw bytes, so its
                // line ends do not take the text route that turns line feeds into CR LF.
                int n = 0;
                const uint8_t* bytes = LoadSave_FData(from, &n);
                LoadSave_FWrite(bytes, 1, n, file);
                LoadSave_FClose(from);
            }
        }
    }
    LegacyOpen(path, file, kTextFileWriting);
}

void F_FileClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(result);
    LegacyClose();
}

void F_FileEof(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeBool(false);
    if (!LegacyFile(kTextFileReading)) {
        Error_Show_Action("File is not opened for reading.", false);
        return;
    }
    // Reports what earlier reads ran into. For "ab" and a line feed, the first file_read_string
    // stops at the line feed and this is still false; the next one finds nothing and makes it
    // true.
    result = RValue_MakeBool(g_LegacyAtEnd);
}

void F_FileReadString(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "");
    LoadSaveFile* file = LegacyFileOrError(kTextFileReading);
    if (!file) return;
    std::string text;
    // The limit is tested before a character is taken, so the character after a full piece stays
    // in the file for the next read.
    while (int(text.size()) < kLegacyLineLimit) {
        const int c = LegacyGetC(file);
        if (c < 0 || c == '\n' || c == '\r') break;
        text.push_back(char(c));
    }
    RValue_SetString(result, text.c_str());
}

void F_FileReadln(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "");
    LoadSaveFile* file = LegacyFileOrError(kTextFileReading);
    if (!file) return;
    std::string text;
    while (int(text.size()) < kLegacyLineLimit) {
        const int c = LegacyGetC(file);
        if (c < 0) break;
        // The line feed is kept as part of the text, unlike in file_read_string, so an empty line
        // gives "\n" and only the end of the file gives "".
        text.push_back(char(c));
        if (c == '\n') break;
    }
    RValue_SetString(result, text.c_str());
}

void F_FileReadReal(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(0);
    LoadSaveFile* file = LegacyFileOrError(kTextFileReading);
    if (!file) return;
    double value = 0;
    // At the end there is no number to parse: the value stays 0 and the flag is set. A file
    // holding just "12" gives 12 and sets the flag at once, because parsing has used up the last
    // character.
    if (LoadSave_FEof(file)) {
        g_LegacyAtEnd = true;
    } else {
        LoadSave_FReadReal(file, &value);
        // Ending the number looks at the character after it.
        if (LoadSave_FEof(file)) g_LegacyAtEnd = true;
    }
    result = RValue_MakeReal(value);
}

void F_FileWriteString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    LoadSaveFile* file = LegacyFileOrError(kTextFileWriting);
    if (!file) return;
    const char* text = StringArg(args, 0);
    // An argument that is no string writes nothing and raises no error.
    if (text) LoadSave_FWriteText(file, text, RValue_GetStringLength(args[0]));
}

void F_FileWriteReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    LoadSaveFile* file = LegacyFileOrError(kTextFileWriting);
    if (!file) return;
    // The largest double has 309 digits before the point; with sign, point and four decimals that
    // is 315 characters, so 400 are enough. The width of 10 pads on the left: 2.5 becomes four
    // spaces and "2.5000".
    char text[400];
    std::snprintf(text, sizeof text, "%10.4f", Arg_GetReal(args, 0));
    LoadSave_FWriteText(file, text);
}

void F_FileWriteln(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(result);
    LoadSaveFile* file = LegacyFileOrError(kTextFileWriting);
    if (!file) return;
    LoadSave_FWriteText(file, "\n");
}

// ---------------------------------------------------------------------------
// Programs, environment, parameters and archives

void F_ExecuteProgram(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* program = StringArg(args, 0);
    const char* arguments = StringArg(args, 1);
    const bool wait = Arg_GetBool(args, 2);
    const std::string folder = File_GetCurrentDirectory();
    // A program name that is no string is not started and counts as a failure, while missing
    // arguments are passed on as "". The result is 0 for a start that worked and -1 otherwise.
    const bool ok = program && File_ExecuteProgram(program, arguments ? arguments : "", folder.c_str(), wait);
    if (!ok) g_DebugConsole->Output("Cannot execute %s\n", program ? program : "");
    result = RValue_MakeReal(ok ? 0 : -1);
}

void F_ExecuteShell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(0);
    const char* file = StringArg(args, 0);
    if (!file) return;
    const char* parameters = StringArg(args, 1);
    const std::string folder = File_GetCurrentDirectory();
    if (!File_ExecuteShell(file, parameters ? parameters : "", folder.c_str())) {
        g_DebugConsole->Output("Cannot execute %s\n", file);
        result = RValue_MakeReal(-1);
    }
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, "");
    const char* name = StringArg(args, 0);
    if (!name) return;
    // The lookup returns a buffer that this handler owns and has to free, once the result has been
    // set from it. An unset variable leaves "".
    if (char* value = Env_GetVariableUTF8(name)) {
        RValue_SetString(result, value);
        MemoryManager_Free(value);
    }
}

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(double(g_Arguments.size()));
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, "");
    const int64_t n = Arg_GetInt64(args, 0);
    // With three arguments the indexes 0 to 2 are answered; a negative or larger index gives ""
    // and no error.
    if (n >= 0 && uint64_t(n) < g_Arguments.size()) SetText(result, g_Arguments[size_t(n)]);
}

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(0);
    const char* archive = StringArg(args, 0);
    const char* folder = StringArg(args, 1);
    if (!archive || !folder) return;
    // The target is settled before the archive is looked up, so a refused folder ends the call
    // with 0 and nothing opened.
    const std::string target = LoadSave_SavePath(std::string_view(folder));
    if (target.empty()) return;
    // Only an archive the read order finds (the save area, then the game
    // folder) is opened; any other name, absolute or climbing, is never
    // opened as it stands.
    const std::string path = LoadSave_ReadOrderPath(archive);
    if (path.empty()) {
        // This path serves the message only; the raw name is shown when there is none.
        const std::string where = LoadSave_SaveProbePath(archive);
        g_DebugConsole->Output("Unable to open %s for decompression\n", where.empty() ? archive : where.c_str());
        return;
    }
    result = RValue_MakeReal(Zip_ExtractAll(path.c_str(), target.c_str()));
}

} // namespace

// The handlers have internal linkage, so this table is the way other files reach them. A new
// handler stays unreachable until it gets its line here.
void FileSystem_FillHandlers()
{
    FileFamilyHandlers& h = g_FileFamilyHandlers;
    h.file_open_read = F_FileOpenRead;
    h.file_open_write = F_FileOpenWrite;
    h.file_open_append = F_FileOpenAppend;
    h.file_close = F_FileClose;
    h.file_read_string = F_FileReadString;
    h.file_read_real = F_FileReadReal;
    h.file_readln = F_FileReadln;
    h.file_eof = F_FileEof;
    h.file_write_string = F_FileWriteString;
    h.file_write_real = F_FileWriteReal;
    h.file_writeln = F_FileWriteln;
    h.file_exists = F_FileExists;
    h.file_delete = F_FileDelete;
    h.file_rename = F_FileRename;
    h.file_copy = F_FileCopy;
    h.directory_exists = F_DirectoryExists;
    h.directory_create = F_DirectoryCreate;
    h.directory_destroy = F_DirectoryDestroy;
    h.file_find_first = F_FileFindFirst;
    h.file_find_next = F_FileFindNext;
    h.file_find_close = F_FileFindClose;
    h.file_attributes = F_FileAttributes;
    h.filename_name = F_FilenameName;
    h.filename_path = F_FilenamePath;
    h.filename_dir = F_FilenameDir;
    h.filename_drive = F_FilenameDrive;
    h.filename_ext = F_FilenameExt;
    h.filename_change_ext = F_FilenameChangeExt;
    h.execute_program = F_ExecuteProgram;
    h.execute_shell = F_ExecuteShell;
    h.parameter_count = F_ParameterCount;
    h.parameter_string = F_ParameterString;
    h.environment_get_variable = F_EnvironmentGetVariable;
    h.zip_unzip = F_ZipUnzip;
}

void File_FreeAll()
{
    // Only a file being written has something to save. One open for reading, or an empty slot, is
    // simply dropped.
    if (g_TextFileStates[kLegacy] == kTextFileWriting) LegacyClose();
    else LegacyDrop();
    FileFindList_Clear(g_FileFindList);
    g_FileFindActive = false;
    Process_ReapDetached();
}

void FileSystem_ResetRunState()
{
    LegacyDrop();
    FileFindList_Clear(g_FileFindList);
    g_FileFindActive = false;
    FileProcess_ResetHooks();
}
