/*
 * Serves the file builtins with folder handling, searches, path splitting and program starts on a
 * POSIX system, while accepting Windows separators in much of its input. Folder work goes through
 * descriptors: LoadSave_OpenFolder opens the starting folder, and deletion and scanning then
 * address entries by name relative to it, so a path swapped meanwhile is not walked again.
 * Attribute queries and searches share Scan, and both program starters end in Start. The temporary
 * folder's path and the process hooks are the state kept between calls; TempDir_Delete relies on
 * an earlier TempDir_CreateUnder having set the path.
 */
#include "files/Support_FileM.h"

#include "core/RealConvert.h"
#include "core/Timing.h"
#include "files/LoadSave.h"
#include "platform/FullPath.h"
#include "platform/Process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

bool Directory_Exists(const char* path)
{
    if (!path || !*path) return false;
    // Opening is the test, so a folder that cannot be opened counts as missing.
    int fd = LoadSave_OpenFolder(path, false);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool Directory_Create(const char* path)
{
    if (!path || !*path) return false;
    std::string parent = FilePath_GetDirectory(path);
    // An empty parent means a bare name or a folder right below the root, and neither has a parent
    // text to test.
    if (!parent.empty() && !Directory_Exists(parent.c_str())) return false;
    if (Directory_Exists(path)) return false;
    int fd = LoadSave_OpenFolder(path, true);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Climbs by recursion until it meets an existing folder, then creates on the way back: with /a
// present, /a/b/c makes /a/b first and /a/b/c after it.
bool Directory_CreateTree(const char* path)
{
    if (!path || !*path) return false;
    std::string folder = path;
    FilePath_RemoveTrailingBackslash(folder);
    if (folder.size() <= 1 || Directory_Exists(folder.c_str())) return true;
    std::string parent = FilePath_GetDirectory(folder.c_str());
    if (parent == folder) return true;
    if (parent.empty()) {
        // A folder right below "/" is made there; a bare name has no parent
        // to stand in, so it is refused.
        if (folder[0] != '/' && folder[0] != '\\') return false;
    } else if (!Directory_CreateTree(parent.c_str())) {
        return false;
    }
    // Directory_Create is false for a folder that exists, so the second test accepts one made by
    // another process since the check above.
    return Directory_Create(folder.c_str()) || Directory_Exists(folder.c_str());
}

void FilePath_CreateParentDirectory(const char* path)
{
    if (!path) return;
    std::string text = path;
    size_t sep = text.rfind('\\');
    if (sep == std::string::npos) sep = text.rfind('/');
    if (sep == std::string::npos || sep == 0) return;
    text.resize(sep);
    Directory_CreateTree(text.c_str());
}

bool File_Exists(const char* path)
{
    return LoadSave_FileExists(path);
}

std::string FilePath_GetDirectory(const char* path)
{
    if (!path) return std::string();
    std::string text = path;
    // A backslash wins even when a slash comes later: a\b/c gives a, while a/b/c gives a/b.
    size_t sep = text.rfind('\\');
    if (sep == std::string::npos) sep = text.rfind('/');
    if (sep == std::string::npos || sep == 0) return std::string();
    return text.substr(0, sep);
}

void FilePath_RemoveTrailingBackslash(std::string& path)
{
    if (path.size() >= 2 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
}

// ---------------------------------------------------------------------------
// Temporary folder

namespace {

std::string g_TempBase;
std::string g_TempPath;

// A path's last part and its parent folder, opened; the parent is opened
// without following links below the save folder. -1 when it cannot be.
int OpenParentOf(const char* path, std::string& last)
{
    std::string full = Platform_FullPath(path ? std::string_view(path) : std::string_view());
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    if (full.empty() || full == "/") return -1;
    const size_t sep = full.rfind('/');
    last = full.substr(sep + 1);
    // These names do not stand for an entry of the parent, so a deletion by name must not get
    // them.
    if (last.empty() || last == "." || last == "..") return -1;
    // The caller closes the descriptor. For /a/b/ it is /a with last set to b; for /b it is the
    // root.
    return LoadSave_OpenFolder(sep == 0 ? std::string("/") : full.substr(0, sep), false);
}

void DefaultPump() {}

void DefaultSleep(int ms)
{
    Timing_GetSource()->SleepMicros(int64_t(ms) * 1000);
}

} // namespace

FileProcessHooks g_FileProcessHooks = {DefaultPump, DefaultSleep, "xdg-open"};

void FileProcess_ResetHooks()
{
    g_FileProcessHooks = {DefaultPump, DefaultSleep, "xdg-open"};
}

void TempDir_Init()
{
    TempDir_CreateDefault();
}

bool TempDir_CreateDefault()
{
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    return TempDir_CreateUnder(base);
}

bool TempDir_CreateUnder(const char* base)
{
    g_TempBase = base ? base : "";
    // An earlier folder is forgotten here, not removed; TempDir_Delete has to run first for that.
    g_TempPath.clear();
    if (g_TempBase.empty()) return false;
    std::string pattern = g_TempBase;
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    pattern += "/tq_ttt_XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) return false;
    g_TempPath = pattern;
    return true;
}

const char* TempDir_Get()
{
    return g_TempPath.c_str();
}

void TempDir_Delete()
{
    if (!g_TempPath.empty()) Directory_Delete(g_TempPath.c_str());
    g_TempPath.clear();
}

// ---------------------------------------------------------------------------
// Recursive deletion

bool Directory_DeleteContents(int folder)
{
    // fdopendir takes over its descriptor and closedir closes it, so a copy is listed and folder
    // stays usable for the calls below. The copy shares the read position, so folder should not
    // have been listed before.
    const int listing = dup(folder);
    if (listing < 0) return false;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return false;
    }
    // The names are gathered first, because removing entries during readdir can upset the listing,
    // and the listing is closed before the recursion opens further folders.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (!FilePath_IsDotName(e->d_name)) names.emplace_back(e->d_name);
    closedir(dir);

    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry became a link or a file
            // since the fstatat.
            int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder its owner may not read is given full owner rights and opened once more.
            if (sub < 0 && errno == EACCES && fchmodat(folder, name.c_str(), st.st_mode | S_IRWXU, 0) == 0)
                sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) return false;
            // Entries can only be removed from a folder its owner may write.
            if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(sub, (st.st_mode & 07777) | S_IRWXU);
            // AT_REMOVEDIR works on an empty folder, so the contents go first.
            const bool emptied = Directory_DeleteContents(sub);
            close(sub);
            if (!emptied || unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return false;
        } else if (unlinkat(folder, name.c_str(), 0) != 0) {
            // A link, a file or anything else goes by its own name.
            return false;
        }
    }
    return true;
}

bool Directory_Delete(const char* path)
{
    std::string last;
    const int parent = OpenParentOf(path, last);
    if (parent < 0) return false;
    // Stays false for a missing entry and for a plain file, which this function leaves alone.
    bool ok = false;
    struct stat st;
    if (fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            const int folder = openat(parent, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder >= 0) {
                if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(folder, (st.st_mode & 07777) | S_IRWXU);
                ok = Directory_DeleteContents(folder);
                close(folder);
                ok = ok && unlinkat(parent, last.c_str(), AT_REMOVEDIR) == 0;
            }
        } else if (S_ISLNK(st.st_mode)) {
            // A link standing for a folder goes itself; what it points at stays.
            ok = unlinkat(parent, last.c_str(), 0) == 0;
        }
    }
    close(parent);
    return ok;
}

std::string File_GetCurrentDirectory()
{
    return Platform_CurrentFolder();
}

// ---------------------------------------------------------------------------
// Attributes and searches

int File_AttributesOf(const struct stat& st, const char* name)
{
    int a = 0;
    if (S_ISDIR(st.st_mode)) a |= kFileAttributeDirectory;
    else if (S_ISREG(st.st_mode)) a |= kFileAttributeArchive;
    else if (!S_ISLNK(st.st_mode)) a |= kFileAttributeSystem;
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) a |= kFileAttributeReadOnly;
    if (name && name[0] == '.') a |= kFileAttributeHidden;
    // Drops the volume bit. A hidden file without owner write permission gives 32 + 2 + 1 = 35.
    return a & kFileAttributeMask;
}

namespace {

struct FoundEntry {
    std::string name;
    int attributes;
};

// Every entry of the pattern's folder whose name matches its last part, in
// name order (case-insensitive first, exact as the tie-break). Without
// withStat the attributes that need more than the entry's kind (read-only,
// system) are left out where the folder listing gives the kind.
std::vector<FoundEntry> Scan(const std::string& pattern, bool withStat)
{
    std::vector<FoundEntry> found;
    if (pattern.empty()) return found;
    std::string text = pattern;
    for (char& c : text)
        if (c == '\\') c = '/';
    const size_t sep = text.rfind('/');
    std::string folderPath = sep == std::string::npos ? Platform_CurrentFolder()
                             : sep == 0                ? std::string("/")
                                                       : text.substr(0, sep);
    const std::string mask = sep == std::string::npos ? text : text.substr(sep + 1);
    if (mask.empty()) return found;
    const int folder = LoadSave_OpenFolder(folderPath, false);
    if (folder < 0) return found;
    // From here closedir closes folder too; a direct close is right only where fdopendir failed.
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return found;
    }
    const int fd = dirfd(dir);
    // By Windows custom *.* also matches names without a dot, which fnmatch would reject.
    const bool plainMask = mask == "*" || mask == "*.*";
    while (dirent* e = readdir(dir)) {
        if (FilePath_IsDotName(e->d_name)) continue;
        if (!plainMask && fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD | FNM_NOESCAPE) != 0) continue;
        int attributes;
        // Some file systems report no kind in d_type, and those entries fall through to fstatat.
        if (!withStat && (e->d_type == DT_DIR || e->d_type == DT_REG || e->d_type == DT_LNK)) {
            attributes = e->d_type == DT_DIR ? kFileAttributeDirectory : e->d_type == DT_REG ? kFileAttributeArchive : 0;
            if (e->d_name[0] == '.') attributes |= kFileAttributeHidden;
        } else {
            struct stat st;
            if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            attributes = File_AttributesOf(st, e->d_name);
        }
        found.push_back({e->d_name, attributes});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
        // The exact comparison settles names that differ in case alone, so A.txt comes before
        // a.txt whatever the folder order.
        const int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return found;
}

} // namespace

int File_GetAttributes(const char* pattern)
{
    if (!pattern || !*pattern) return 0;
    // Attributes come from the first name in sorted order. The full lookup is needed for the
    // read-only and system bits.
    std::vector<FoundEntry> found = Scan(pattern, true);
    // 0 also comes back for a link without a leading dot, since it has no bits set.
    return found.empty() ? 0 : found.front().attributes;
}

void FileFindList_Add(FileFindList& list, const std::string& name)
{
    if (FilePath_IsDotName(name.c_str())) return;
    for (const std::string& n : list.names)
        if (n == name) return;
    list.names.push_back(name);
    list.count = int32_t(list.names.size());
}

void FileFindList_Clear(FileFindList& list)
{
    list.names.clear();
    list.names.shrink_to_fit();
    list.index = 0;
    list.count = 0;
}

// Adds to whatever list already holds and does not touch index; a new search needs
// FileFindList_Clear first.
void File_FindFirst(FileFindList& list, const std::string& savePattern, const std::string& gamePattern, double mask)
{
    const int m = Real_ToInt32(mask);
    // Read-only and system bits are looked up only when the mask asks for them.
    const bool withStat = (m & ~(kFileAttributeDirectory | kFileAttributeHidden | kFileAttributeArchive)) != 0;
    // Names already listed, for the duplicate test (one folder never holds a
    // name twice, so only the second scan needs it).
    std::unordered_set<std::string> listed(list.names.begin(), list.names.end());
    // The save area comes first, so its names lead the list and a game file of the same name is
    // left out.
    for (const std::string* pattern : {&savePattern, &gamePattern}) {
        for (const FoundEntry& e : Scan(*pattern, withStat)) {
            const int a = e.attributes;
            // Mask 0 takes files and no folders, 16 takes both, 2 takes hidden files, and 18 takes
            // folders and hidden files.
            const bool take = (a & kFileAttributeDirectory) ? (m & kFileAttributeDirectory) != 0
                                                            : (m & ~kFileAttributeDirectory) == 0 || (m & a) != 0;
            // take is tested first so that an entry passed over in the save area does not block
            // its namesake in the game folder.
            if (take && listed.insert(e.name).second) list.names.push_back(e.name);
        }
    }
    list.count = int32_t(list.names.size());
}

// ---------------------------------------------------------------------------
// Path texts

std::string FilePath_GetName(const char* path)
{
    if (!path) return std::string();
    std::string text = path;
    size_t sep = text.rfind('\\');
    if (sep == std::string::npos) sep = text.rfind('/');
    return sep == std::string::npos ? text : text.substr(sep + 1);
}

std::string FilePath_GetDrive(const char* path)
{
    // The tests stop at the terminator, so path[1] is not read for an empty text.
    if (!path || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return std::string();
    return std::string(path, 2);
}

std::string FilePath_GetExtension(const char* path)
{
    if (!path) return std::string();
    std::string text = path;
    const size_t sep = text.find_last_of("\\/");
    const size_t dot = text.rfind('.');
    // A dot before the last separator belongs to a folder: a.b/c gives nothing, a/b.tar.gz gives
    // .gz.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string();
    return text.substr(dot);
}

size_t FilePath_FindLastChar(const char* text, char c)
{
    if (!text) return std::string::npos;
    const char* p = std::strrchr(text, c);
    return p ? size_t(p - text) : std::string::npos;
}

bool FilePath_IsDotName(const char* name)
{
    return name && name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// ---------------------------------------------------------------------------
// Programs

namespace {

// A path the runner takes: Windows separators become '/'.
std::string PlatformPath(const char* path)
{
    std::string text = path ? path : "";
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

bool Start(const std::string& path, const std::vector<std::string>& argv, const char* folder, bool wait)
{
    Process_ReapDetached();
    const pid_t pid = Process_Start(path, argv, PlatformPath(folder));
    if (pid < 0) return false;
    if (!wait) {
        Process_Detach(pid);
        return true;
    }
    // The result says that the program was started; how it ended is not passed on.
    while (!Process_Ended(pid)) {
        g_FileProcessHooks.pump();
        g_FileProcessHooks.sleepMillis(50);
    }
    return true;
}

} // namespace

bool File_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait)
{
    if (!program || !*program) return false;
    const std::string name = PlatformPath(program);
    const std::string path = Process_FindProgram(name);
    if (path.empty()) return false;
    // The program sees the name as the caller wrote it (with / separators), while path is the file
    // that gets started.
    std::vector<std::string> argv{name};
    for (std::string& a : Process_SplitArguments(arguments ? arguments : "")) argv.push_back(std::move(a));
    return Start(path, argv, folder, wait);
}

bool File_ExecuteShell(const char* file, const char* parameters, const char* folder)
{
    if (!file || !*file) return false;
    std::string target = PlatformPath(file);
    // A relative name counts from the working folder given.
    std::string probe = target;
    if (probe[0] != '/' && folder && *folder) probe = PlatformPath(folder) + "/" + probe;
    struct stat st;
    const bool isUrl = target.find("://") != std::string::npos;
    // An address goes straight to the opener, and so does a file without execute permission.
    if (!isUrl && stat(probe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(probe.c_str(), X_OK) == 0) {
        std::vector<std::string> argv{target};
        for (std::string& a : Process_SplitArguments(parameters ? parameters : "")) argv.push_back(std::move(a));
        return Start(probe, argv, folder, false);
    }
    // The opener would take a leading '-' as an option of its own.
    if (target[0] == '-') target = "./" + target;
    const std::string opener = Process_FindProgram(g_FileProcessHooks.opener ? g_FileProcessHooks.opener : "");
    if (opener.empty()) return false;
    // target is passed instead of probe, because the opener runs in folder and resolves a relative
    // name from there.
    return Start(opener, {g_FileProcessHooks.opener, target}, folder, false);
}
