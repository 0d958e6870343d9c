#include "files/LoadSave.h"

#include "core/Console.h"
#include "files/Support_FileM.h"
#include "core/MemoryManager.h"
#include "platform/FullPath.h"
#include "platform/WriteTemporary.h"
#include "runtime/CommandLine.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Variable_Global.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const LoadSaveRoots& (*g_pfnLoadSaveRoots)() = LoadSave_RunnerRoots;
Whitelist g_ReadWhitelist;
Whitelist g_SaveWhitelist;

namespace {

// Resolved names in the whole-file wrappers fit this buffer, as the file
// builtins' own buffers bound theirs.
constexpr size_t kWholeFileBuffer = 2048;

// A root as the resolvers compare it: absolute, normalised, ending with '/'.
// Empty stays empty (and then matches nothing).
std::string FolderRoot(std::string_view folder, std::string_view current)
{
    if (folder.empty()) return std::string();
    std::string full = Platform_FullPath(folder, current, PATH_MAX);
    if (full.empty()) return std::string();
    if (full.back() != '/') full.push_back('/');
    return full;
}

// The roots compare as texts (see Join: a rest that begins in the middle of
// a part is joined to another root, never opened where it points).
bool Under(std::string_view path, std::string_view root)
{
    return !root.empty() && path.substr(0, root.size()) == root;
}

// A whitelisted folder takes a path by whole parts: an entry without a
// trailing '/' ("/t/tmp") takes "/t/tmp" and "/t/tmp/x" but never the
// sibling "/t/tmpX/x", which only shares its first letters.
bool InsideFolder(std::string_view path, std::string_view folder)
{
    if (folder.empty() || !Under(path, folder)) return false;
    return folder.back() == '/' || path.size() == folder.size() || path[folder.size()] == '/';
}

// The form in which whitelist entries and the paths compared with them meet:
// the one canonical form of Platform_FullPath (absolute, '\' a separator,
// "." and ".." parts resolved, runs of separators folded), without a
// trailing '/' (except "/" itself), so "x", "x/", "x/." and "x\" are one
// name. Empty when the text has no full path.
std::string CompareForm(std::string_view text)
{
    std::string full = Platform_FullPath(text);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

// The temporary folder as a root ("" before it is made).
std::string TempRoot()
{
    const char* temp = TempDir_Get();
    return temp && *temp ? FolderRoot(temp, Platform_CurrentFolder()) : std::string();
}

// root and the rest of a path after another root, as a full path that stays
// under root; empty when root is empty or the joined text leaves it. The rest
// can begin in the middle of a part, because the roots are compared as texts:
// with the current folder /t/cur, the path /t/cur../x leaves the rest "../x",
// which must not climb out of the root it is joined to.
std::string Join(std::string_view root, std::string_view rest, size_t limit)
{
    if (root.empty()) return std::string();
    std::string out(root);
    out.append(rest);
    out = Platform_FullPath(out, std::string_view(), limit);
    if (!Under(out, root)) return std::string();
    return out;
}

bool CopyOut(char* out, size_t outSize, const std::string& text)
{
    if (!out || outSize == 0) return false;
    if (text.size() >= outSize) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text.data(), text.size() + 1);
    return true;
}

// The one place a save refusal is logged.
void RefuseSave(std::string_view what)
{
    std::string text(what);
    g_DebugConsole->Output("Error! not allowing save with filename '%s'\n", text.c_str());
}

// A path split at a root (ending with '/'): true when it lies below it (or
// is it), with rest the parts after it.
bool BelowRoot(const std::string& path, const std::string& root, std::string& rest)
{
    if (root.empty()) return false;
    if (path.size() == root.size() - 1 && Under(root, path)) {
        rest.clear();
        return true;
    }
    if (!Under(path, root)) return false;
    rest = path.substr(root.size());
    return true;
}

// A path split at the folder it is contained in: the save folder or the
// temporary folder, below which no link is ever followed. makeRoot tells
// whether that folder may be made when missing (the save folder is made by
// the first write; the temporary folder is made once at start-up and never
// again by name, where another program could have put something first).
bool BelowContained(const std::string& path, std::string& root, std::string& rest, bool& makeRoot)
{
    root = g_pfnLoadSaveRoots().save;
    makeRoot = true;
    if (BelowRoot(path, root, rest)) return true;
    root = TempRoot();
    makeRoot = false;
    return BelowRoot(path, root, rest);
}

int OpenDirectoryAt(int parent, const char* name)
{
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes every missing folder of an absolute path (the save folder itself, or
// a path outside it) with mode; true when it is a folder afterwards.
bool MakeTree(const std::string& folder, mode_t mode)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t sep = folder.find_last_of('/');
    if (sep != std::string::npos && sep > 0 && !MakeTree(folder.substr(0, sep), mode)) return false;
    return mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

// Opens a contained root, the save or the temporary folder (following the
// user's own links above and at it), and walks the parts of rest but the
// last, one at a time, never following a link; with create, missing folders
// are made with mode 0700 (the root itself only with makeRoot). Gives the
// folder that holds the last part, and that part (empty when rest is).
int WalkBelowRoot(const std::string& root, std::string_view rest, bool create, bool makeRoot, std::string& last)
{
    std::string folder = root.substr(0, root.size() - 1);
    if (create && makeRoot && !MakeTree(folder, 0700)) return -1;
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    last.clear();
    size_t i = 0;
    for (;;) {
        while (i < rest.size() && rest[i] == '/') ++i;
        size_t start = i;
        while (i < rest.size() && rest[i] != '/') ++i;
        std::string part(rest.substr(start, i - start));
        if (part == "." || part == "..") {
            close(dir);
            return -1;
        }
        size_t next = i;
        while (next < rest.size() && rest[next] == '/') ++next;
        if (next >= rest.size()) {
            last = part;
            return dir;
        }
        int sub = OpenDirectoryAt(dir, part.c_str());
        if (sub < 0 && errno == ENOENT && create && mkdirat(dir, part.c_str(), 0700) == 0)
            sub = OpenDirectoryAt(dir, part.c_str());
        close(dir);
        if (sub < 0) return -1;
        dir = sub;
    }
}

// The folder that holds path's last part, opened, with that part; below the
// save or the temporary folder through WalkBelowRoot, elsewhere as the path
// stands.
int OpenParent(const std::string& path, bool create, std::string& last, bool* below = nullptr)
{
    std::string full = Platform_FullPath(path);
    if (full.empty()) return -1;
    std::string root, rest;
    bool makeRoot = false;
    const bool contained = BelowContained(full, root, rest, makeRoot);
    if (below) *below = contained;
    if (contained) return WalkBelowRoot(root, rest, create, makeRoot, last);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    size_t sep = full.rfind('/');
    std::string parent = sep == 0 ? std::string("/") : full.substr(0, sep);
    last = full.substr(sep + 1);
    if (create && !MakeTree(parent, 0755)) return -1;
    return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

const LoadSaveRoots& LoadSave_RunnerRoots()
{
    // The texts the roots come from; the roots are normalised again only
    // when one of them changed, so a resolution costs one getcwd.
    static std::string s_current, s_working, s_gameFile, s_save;
    static LoadSaveRoots s_roots;
    static bool s_known = false;
    char buffer[PATH_MAX];
    const char* cwd = getcwd(buffer, sizeof buffer);
    if (!cwd || cwd[0] != '/') cwd = "";
    const std::string& working = Variable_BuiltIn_WorkingDirectory();
    const std::string& save = Runner_GetSaveDirectory(std::string());
    if (s_known && s_current == cwd && s_working == working && s_gameFile == g_Settings.gameFile && s_save == save)
        return s_roots;
    s_current = cwd;
    s_working = working;
    s_gameFile = g_Settings.gameFile;
    s_save = save;
    LoadSaveRoots roots;
    roots.current = Platform_CurrentFolder();
    roots.working = FolderRoot(working, roots.current);
    if (!s_gameFile.empty()) {
        // A game file without a folder lies in the current folder.
        const std::string& game = Runner_GetGameDirectory(s_gameFile);
        roots.game = FolderRoot(game.empty() ? std::string_view(roots.current) : std::string_view(game),
                                roots.current);
    }
    roots.save = FolderRoot(save, roots.current);
    s_roots = std::move(roots);
    s_known = true;
    return s_roots;
}

bool Whitelist_Add(Whitelist& list, const char* path, bool prefix)
{
    if (!path || !*path) return false;
    std::string entry = CompareForm(path);
    if (entry.empty()) return false;
    // A prefix entry given with a trailing separator ("/t/work/") names only
    // what lies below the folder, not the folder itself.
    const char last = path[std::strlen(path) - 1];
    if (prefix && (last == '/' || last == '\\') && entry != "/") entry.push_back('/');
    list.head = new WhitelistEntry{list.head, std::move(entry), prefix};
    return true;
}

bool Whitelist_Match(const Whitelist& list, std::string_view path)
{
    if (!list.head || path.empty()) return false;
    const std::string p = CompareForm(path);
    if (p.empty()) return false;
    for (const WhitelistEntry* e = list.head; e; e = e->next) {
        if (e->prefix ? InsideFolder(p, e->path) : p == e->path) return true;
    }
    return false;
}

bool Whitelist_MatchPrefix(const Whitelist& list, std::string_view path)
{
    if (!list.head || path.empty()) return false;
    const std::string p = CompareForm(path);
    if (p.empty()) return false;
    for (const WhitelistEntry* e = list.head; e; e = e->next) {
        if (e->prefix && InsideFolder(p, e->path)) return true;
    }
    return false;
}

std::string LoadSave_CanonicalInside(std::string_view name, std::string_view base, std::string_view root)
{
    if (name.empty() || root.empty() || root[0] != '/') return std::string();
    std::string folder = Platform_FullPath(root, std::string_view(), PATH_MAX);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string full = Platform_FullPath(name, base, PATH_MAX);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    if (full.empty() || folder.empty() || !InsideFolder(full, folder)) return std::string();
    return full;
}

namespace {

// No part of path below root (a contained root, ending with '/') that
// exists is a link: each existing part is looked at without following it,
// from the root's own descriptor. What does not exist yet is made later by
// the walk of WalkBelowRoot, which follows no link either.
bool NoLinkBelow(const std::string& root, const std::string& path)
{
    std::string rest;
    if (!BelowRoot(path, root, rest)) return false;
    int dir = open(root.substr(0, root.size() - 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool ok = true;
    size_t i = 0;
    while (i < rest.size()) {
        const size_t end = std::min(rest.find('/', i), rest.size());
        const std::string part = rest.substr(i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        struct stat st;
        if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT;
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            ok = false;
            break;
        }
        if (!S_ISDIR(st.st_mode)) break;   // a file where a folder would be: nothing lies below it
        const int sub = OpenDirectoryAt(dir, part.c_str());
        close(dir);
        dir = sub;
        if (dir < 0) return false;
    }
    close(dir);
    return ok;
}

} // namespace

std::string LoadSave_WriteFolderEntry(const char* path, const char* who)
{
    const LoadSaveRoots& roots = g_pfnLoadSaveRoots();
    const std::string text = path ? path : "";
    for (const std::string& root : {TempRoot(), roots.save}) {
        const std::string entry = LoadSave_CanonicalInside(text, roots.current, root);
        if (entry.empty()) continue;
        if (NoLinkBelow(root, entry)) return entry;
        g_DebugConsole->Output("%s '%s' passes through a link\n", who, text.c_str());
        return std::string();
    }
    g_DebugConsole->Output("%s '%s' is not inside the temporary folder or the save area\n", who, text.c_str());
    return std::string();
}

bool LoadSave_AddWriteFolder(const char* path, const char* who)
{
    const std::string entry = LoadSave_WriteFolderEntry(path, who);
    return !entry.empty() && Whitelist_Add(g_SaveWhitelist, entry.c_str(), true);
}

void Whitelist_Clear(Whitelist& list)
{
    while (WhitelistEntry* e = list.head) {
        list.head = e->next;
        delete e;
    }
}

std::string LoadSave_BundlePathIn(const LoadSaveRoots& roots, const Whitelist& list, std::string_view name,
                                  size_t limit)
{
    std::string full = Platform_FullPath(name, roots.current, limit);
    if (full.empty()) return std::string();
    std::string result;
    if (Under(full, roots.current)) {
        result = Under(full, roots.game) ? full
                                          : Join(roots.game, std::string_view(full).substr(roots.current.size()), limit);
    } else if (Under(full, roots.working)) {
        result = Join(roots.game, std::string_view(full).substr(roots.working.size()), limit);
    } else if (Whitelist_Match(list, full)) {
        result = full;
    }
    if (result.size() >= limit) return std::string();
    return result;
}

namespace {

// The save resolution; logs its refusal and redirection lines only when
// asked (a reader probing the save area is not saving).
std::string SavePath(const LoadSaveRoots& roots, const Whitelist& list, std::string_view name, size_t limit,
                     bool log)
{
    if (name.empty()) return std::string();
    std::string full = Platform_FullPath(name, roots.current, limit);
    if (full.empty()) {
        if (log) RefuseSave(name);
        return std::string();
    }
    const bool whitelisted = Whitelist_Match(list, full);
    // The save folder first: the current folder is often the home, which
    // holds the data home, and a path already in the save area names itself.
    std::string_view rest;
    bool rooted = true;
    if (Under(full, roots.save)) rest = std::string_view(full).substr(roots.save.size());
    else if (Under(full, roots.current)) rest = std::string_view(full).substr(roots.current.size());
    else if (Under(full, roots.working)) rest = std::string_view(full).substr(roots.working.size());
    else rooted = false;

    std::string result;
    if (rooted && !roots.save.empty()) {
        result = Join(roots.save, rest, limit);
        if (log && whitelisted && !result.empty() && result.size() < limit)
            g_DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
    } else if (whitelisted) {
        result = full;
    }
    if (result.empty() || result.size() >= limit) {
        if (log) RefuseSave(full);
        return std::string();
    }
    return result;
}

} // namespace

std::string LoadSave_SavePathIn(const LoadSaveRoots& roots, const Whitelist& list, std::string_view name,
                                size_t limit)
{
    return SavePath(roots, list, name, limit, true);
}

std::string LoadSave_BundlePath(std::string_view name)
{
    return LoadSave_BundlePathIn(g_pfnLoadSaveRoots(), g_ReadWhitelist, name, PATH_MAX);
}

std::string LoadSave_SavePath(std::string_view name)
{
    return LoadSave_SavePathIn(g_pfnLoadSaveRoots(), g_SaveWhitelist, name, PATH_MAX);
}

void LoadSave_BundlePath(char* out, size_t outSize, const char* name)
{
    if (!out || outSize == 0) return;
    out[0] = '\0';
    if (!name) return;
    size_t limit = outSize < size_t(PATH_MAX) ? outSize : size_t(PATH_MAX);
    CopyOut(out, outSize, LoadSave_BundlePathIn(g_pfnLoadSaveRoots(), g_ReadWhitelist, name, limit));
}

void LoadSave_SavePath(char* out, size_t outSize, const char* name)
{
    if (!out || outSize == 0) return;
    out[0] = '\0';
    if (!name) return;
    size_t limit = outSize < size_t(PATH_MAX) ? outSize : size_t(PATH_MAX);
    CopyOut(out, outSize, LoadSave_SavePathIn(g_pfnLoadSaveRoots(), g_SaveWhitelist, name, limit));
}

std::string LoadSave_SaveProbePath(std::string_view name)
{
    return SavePath(g_pfnLoadSaveRoots(), g_SaveWhitelist, name, PATH_MAX, false);
}

std::string LoadSave_ReadOrderPath(std::string_view name)
{
    std::string path = SavePath(g_pfnLoadSaveRoots(), g_SaveWhitelist, name, PATH_MAX, false);
    if (!path.empty() && LoadSave_FileExists(path.c_str())) return path;
    path = LoadSave_BundlePath(name);
    if (!path.empty() && LoadSave_FileExists(path.c_str())) return path;
    return std::string();
}

int LoadSave_OpenRead(const std::string& path)
{
    std::string last;
    bool below = false;
    int parent = OpenParent(path, false, last, &below);
    if (parent < 0) return -1;
    int fd = last.empty() ? -1
                          : openat(parent, last.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (below ? O_NOFOLLOW : 0));
    close(parent);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int LoadSave_OpenFolder(const std::string& path, bool create)
{
    std::string full = Platform_FullPath(path);
    if (full.empty()) return -1;
    std::string root, rest;
    bool makeRoot = false;
    if (BelowContained(full, root, rest, makeRoot)) {
        std::string last;
        int parent = WalkBelowRoot(root, rest, create, makeRoot, last);
        if (parent < 0 || last.empty()) return parent;   // the save folder itself
        int dir = OpenDirectoryAt(parent, last.c_str());
        if (dir < 0 && errno == ENOENT && create && mkdirat(parent, last.c_str(), 0700) == 0)
            dir = OpenDirectoryAt(parent, last.c_str());
        close(parent);
        return dir;
    }
    if (create && !MakeTree(full, 0755)) return -1;
    return open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

LoadSaveWriter::~LoadSaveWriter()
{
    Drop();
}

void LoadSaveWriter::Drop()
{
    if (m_fd >= 0) close(m_fd);
    if (m_folder >= 0) {
        if (!m_temporary.empty()) unlinkat(m_folder, m_temporary.c_str(), 0);
        close(m_folder);
    }
    if (!m_temporary.empty()) WriteTemporary_Done(m_temporary);
    m_fd = m_folder = -1;
    m_temporary.clear();
}

bool LoadSaveWriter::Write(const void* data, size_t size)
{
    if (m_fd < 0 || m_failed) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool LoadSaveWriter::Commit()
{
    if (m_fd < 0) return false;
    bool ok = !m_failed;
    if (close(m_fd) != 0) ok = false;
    m_fd = -1;
    if (ok && renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) == 0) {
        WriteTemporary_Done(m_temporary);
        m_temporary.clear();
        Drop();
        return true;
    }
    Drop();
    return false;
}

bool LoadSave_OpenWrite(const std::string& path, LoadSaveWriter& writer)
{
    writer.Drop();
    writer.m_failed = false;
    std::string last;
    int parent = OpenParent(path, true, last);
    if (parent < 0) return false;
    if (last.empty()) {
        close(parent);
        return false;
    }
    // Temporaries of earlier writes of this file whose writer has ended go
    // first, so a killed save leaves its file behind until the next one.
    std::string temporary;
    const int fd = WriteTemporary_Create(parent, last, temporary);
    if (fd < 0) {
        close(parent);
        return false;
    }
    writer.m_folder = parent;
    writer.m_fd = fd;
    writer.m_temporary = temporary;
    writer.m_name = last;
    return true;
}

size_t LoadSave_ReadAt(int fd, void* out, size_t n, uint64_t offset)
{
    auto* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

namespace {

// A resolved file opened for a whole read, with its length; -1 when it
// cannot be opened or is longer than a block may be.
int OpenWhole(const char* fullPath, size_t& length)
{
    if (!fullPath || !*fullPath) return -1;
    int fd = LoadSave_OpenRead(fullPath);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > uint64_t(INT32_MAX)) {
        close(fd);
        return -1;
    }
    length = size_t(st.st_size);
    return fd;
}

} // namespace

bool LoadSave_ReadFileText(const char* fullPath, std::string& text)
{
    size_t length = 0;
    const int fd = OpenWhole(fullPath, length);
    if (fd < 0) return false;
    text.resize(length);
    // A file that shrank while being read gives what was there.
    text.resize(LoadSave_ReadAt(fd, text.data(), length, 0));
    close(fd);
    return true;
}

int LoadSave_OpenSaveOrBundle(const char* name)
{
    char path[kWholeFileBuffer];
    LoadSave_SavePath(path, sizeof path, name);
    const int fd = path[0] ? LoadSave_OpenRead(path) : -1;
    if (fd >= 0) return fd;
    LoadSave_BundlePath(path, sizeof path, name);
    return path[0] ? LoadSave_OpenRead(path) : -1;
}

uint8_t* LoadSave_ReadFile(const char* fullPath, size_t* size)
{
    size_t length = 0;
    const int fd = OpenWhole(fullPath, length);
    if (fd < 0) return nullptr;
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(length ? length : 1, __FILE__, __LINE__, false));
    const size_t got = LoadSave_ReadAt(fd, block, length, 0);
    close(fd);
    // A file that shrank while being read gives what was there.
    std::memset(block + got, 0, (length ? length : 1) - got);
    if (size) *size = got;
    return block;
}

bool LoadSave_FileExists(const char* fullPath)
{
    if (!fullPath || !*fullPath) return false;
    int fd = LoadSave_OpenRead(fullPath);
    if (fd < 0) return false;
    close(fd);
    return true;
}

uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size)
{
    char path[kWholeFileBuffer];
    LoadSave_SavePath(path, sizeof path, name);
    return LoadSave_ReadFile(path, size);
}

uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size)
{
    char path[kWholeFileBuffer];
    LoadSave_BundlePath(path, sizeof path, name);
    return LoadSave_ReadFile(path, size);
}

bool LoadSave_SaveFileExists(const char* name)
{
    char path[kWholeFileBuffer];
    LoadSave_SavePath(path, sizeof path, name);
    return LoadSave_FileExists(path);
}

bool LoadSave_BundleFileExists(const char* name)
{
    char path[kWholeFileBuffer];
    LoadSave_BundlePath(path, sizeof path, name);
    return LoadSave_FileExists(path);
}

bool LoadSave_WriteResolved(const std::string& path, const void* data, size_t size)
{
    if (path.empty() || (!data && size > 0)) return false;
    LoadSaveWriter writer;
    if (!LoadSave_OpenWrite(path, writer)) return false;
    if (size > 0 && !writer.Write(data, size)) return false;
    return writer.Commit();
}

bool LoadSave_WriteFile(const char* name, const void* data, size_t size)
{
    char path[kWholeFileBuffer];
    LoadSave_SavePath(path, sizeof path, name);
    if (!path[0]) return false;
    return LoadSave_WriteResolved(path, data, size);
}

bool LoadSave_DeleteFile(const char* name)
{
    char path[kWholeFileBuffer];
    LoadSave_SavePath(path, sizeof path, name);
    if (!path[0]) return false;
    std::string last;
    int parent = OpenParent(path, false, last);
    if (parent < 0) return false;
    // unlinkat removes a link itself, never what it points at.
    bool ok = !last.empty() && unlinkat(parent, last.c_str(), 0) == 0;
    close(parent);
    return ok;
}

void LoadSave_StartupHook()
{
    const std::string& root = g_pfnLoadSaveRoots().save;
    if (root.size() < 2) return;
    const std::string folder = root.substr(0, root.size() - 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    WriteTemporary_SweepTree(dir);
    close(dir);
}

void LoadSave_ResetRunState()
{
    Whitelist_Clear(g_ReadWhitelist);
    Whitelist_Clear(g_SaveWhitelist);
    g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
}
