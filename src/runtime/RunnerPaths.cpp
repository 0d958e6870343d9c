/*
 * Works out the runner's folders from the process link, the game file's path and the environment,
 * and moves flattened files into subfolders. The game and save directories are cached here: once
 * one is set, later calls ignore their argument until it is reset or replaced. Unfolding goes
 * through directory descriptors, listing the names first, then splitting each one and walking its
 * folders one at a time before the rename.
 */
#include "runtime/RunnerPaths.h"

#include "core/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_GameDirectory;
bool g_GameDirectoryKnown = false;
std::string g_SaveDirectory;

} // namespace

const std::string& Runner_GetExePath()
{
    static const std::string path = [] {
        std::vector<char> buffer(4096);
        for (;;) {
            // readlink neither ends the text with a zero nor reports truncation, so a completely
            // filled buffer counts as cut off and is retried at double size. A failure yields an
            // empty path, which is kept as well.
            ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0) return std::string();
            if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

std::string Runner_GetProgramDirectory()
{
    const std::string& exe = Runner_GetExePath();
    size_t sep = exe.rfind('/');
    if (sep == std::string::npos) return std::string();
    return exe.substr(0, sep);
}

const std::string& Runner_GetGameDirectory(const std::string& gameFile)
{
    // A separate flag is needed because empty is a valid answer: "game.dat" has no folder, while
    // "a/b/game.dat" gives "a/b/".
    if (!g_GameDirectoryKnown) {
        size_t sep = gameFile.rfind('/');
        if (sep == std::string::npos) sep = gameFile.rfind('\\');
        g_GameDirectory = sep == std::string::npos ? std::string() : gameFile.substr(0, sep) + "/";
        g_GameDirectoryKnown = true;
    }
    return g_GameDirectory;
}

std::string Runner_SafeFolderName(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // Where char is signed, bytes from 128 up would compare below 32 and UTF-8 letters would
        // turn into '_'.
        unsigned char u = static_cast<unsigned char>(c);
        out.push_back(c == '/' || c == '\\' || u < 32 || u == 127 ? '_' : c);
    }
    // Dropping leading dots keeps the name from being "." or "..": ".." ends up empty and takes
    // the fallback name, and "../a" becomes "_a".
    size_t begin = 0;
    while (begin < out.size() && (out[begin] == ' ' || out[begin] == '.')) ++begin;
    size_t end = out.size();
    while (end > begin && out[end - 1] == ' ') --end;
    out = out.substr(begin, end - begin);
    constexpr size_t kMaxBytes = 200;
    if (out.size() > kMaxBytes) {
        // out[cut] is the first byte to be dropped. If it continues a UTF-8 character, the cut
        // moves back to that character's start: a two-byte character at 199 and 200 gives a cut of
        // 199.
        size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    if (out.empty()) out = "unnamed_game";
    return out;
}

const std::string& Runner_GetSaveDirectory(const std::string& gameName)
{
    if (!g_SaveDirectory.empty() || gameName.empty()) return g_SaveDirectory;
    std::string home;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored and HOME is tried instead, so the result never depends on the
    // working directory.
    if (xdg && xdg[0] == '/') {
        home = xdg;
    } else if (const char* user = std::getenv("HOME"); user && user[0] == '/') {
        home = std::string(user) + "/.local/share";
    }
    if (home.empty()) return g_SaveDirectory;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    g_SaveDirectory = home + "/" + Runner_SafeFolderName(gameName) + "/";
    g_DebugConsole->Output("SavePrePend = %s\n", g_SaveDirectory.c_str());
    return g_SaveDirectory;
}

void Runner_SetSaveDirectory(const std::string& directory)
{
    g_SaveDirectory = directory;
}

void Runner_ResetGameDirectory()
{
    g_GameDirectory.clear();
    g_GameDirectoryKnown = false;
}

void Runner_ResetDirectories()
{
    Runner_ResetGameDirectory();
    g_SaveDirectory.clear();
}

namespace {

// Splits name at '@'; false when a part is empty, "." or "..".
bool SplitFlattened(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    for (;;) {
        size_t at = name.find('@', start);
        std::string part = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts.size() > 1;
}

// Opens (making it when missing) the folder part inside parent, never
// following a symbolic link; -1 on failure.
int OpenFolderIn(int parent, const std::string& part)
{
    // EEXIST also covers an entry that is not a folder; O_DIRECTORY then makes the open fail.
    if (mkdirat(parent, part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    return openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool MoveOne(int root, const std::string& name, const std::vector<std::string>& parts)
{
    // Duplicated so that the loop can close each folder as it steps down without closing the
    // caller's root. The last part is the file's new name, so "levels@one@map1" opens levels, then
    // one. Folders made on the way remain if the move fails.
    int dir = dup(root);
    if (dir < 0) return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int sub = OpenFolderIn(dir, parts[i]);
        close(dir);
        if (sub < 0) return false;
        dir = sub;
    }
    // Never replaces an existing entry: an atomic rename that refuses an
    // existing target, or, where the file system lacks it, a hard link under
    // the new name (which also refuses) followed by dropping the old name.
    bool moved = renameat2(root, name.c_str(), dir, parts.back().c_str(), RENAME_NOREPLACE) == 0;
    // Only a missing rename feature leads to the link; other errors, such as an existing target,
    // leave the file where it is.
    if (!moved && (errno == EINVAL || errno == ENOSYS) &&
        linkat(root, name.c_str(), dir, parts.back().c_str(), 0) == 0)
        moved = unlinkat(root, name.c_str(), 0) == 0;
    close(dir);
    return moved;
}

} // namespace

bool g_UnfoldFileNamesPending = false;

int Runner_UnfoldFileNames(const std::string& folder)
{
    if (folder.empty()) return 0;
    int root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return 0;
    // Names are gathered before anything moves, because renaming entries while reading the folder
    // could disturb the listing.
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and root stays usable
    // for the moves.
    if (DIR* d = fdopendir(dup(root))) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.find('@') != std::string::npos && n[0] != '.') names.push_back(n);
        }
        closedir(d);
    }
    int moved = 0;
    std::vector<std::string> parts;
    for (const std::string& name : names) {
        struct stat st;
        // Looks at the entry itself, so a symbolic link fails the regular-file test below.
        if (fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) continue;
        if (!SplitFlattened(name, parts)) continue;
        if (MoveOne(root, name, parts)) ++moved;
    }
    close(root);
    return moved;
}
