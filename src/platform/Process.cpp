/*
 * Splits command lines, finds and starts programs, keeps track of child processes, judges whether
 * a pid is a live copy of this runner, and tunes the allocator. Process_Start takes a path as it
 * is, so a bare program name goes through Process_FindProgram first. A started child has to be
 * collected after it ends: by polling Process_Ended, or by handing its pid to Process_Detach and
 * calling Process_ReapDetached from time to time.
 */
#include "platform/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Blanks outside quotes end an argument, and the quotes themselves are dropped, so "" alone gives
// an empty argument. A quote left open runs to the end of the line.
std::vector<std::string> Process_SplitArguments(std::string_view line)
{
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') ++slashes, ++i;
                if (i < n && line[i] == '"') {
                    // Backslashes are special only before a quote: two and a quote give one
                    // backslash and the quote switches quoting; three and a quote give one
                    // backslash and a literal quote.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg.push_back('"');
                        ++i;
                    }
                    // An even run leaves the quote to the next turn.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Inside quotes a doubled quote is one literal quote and quoting goes on: "a""b"
                // gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    // Folders can carry the execute permission too, so only regular files pass.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Every descriptor above the standard three is marked close-on-exec, so a
// child holds none of the runner's files, sockets or pipes.
void MarkDescriptorsCloseOnExec()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    const int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor this listing itself uses.
        if (end == e->d_name || *end || fd <= 2 || fd == own) continue;
        const int flags = fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(dir);
}

std::vector<pid_t> g_Detached;

} // namespace

std::string Process_FindProgram(const std::string& name)
{
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // An empty PATH entry, as in "/bin::/opt", means the current folder.
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return std::string();
}

pid_t Process_Start(const std::string& path, const std::vector<std::string>& argv, const std::string& folder)
{
    if (path.empty() || argv.empty()) return -1;
    MarkDescriptorsCloseOnExec();
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes folder before it runs the program, so a relative path is looked up from
    // there.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling and an empty mask, not
    // with whatever the runner set for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool Process_Ended(pid_t pid)
{
    if (pid <= 0) return true;
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // Non-zero is either the pid, now collected with its status dropped, or an error such as no
    // such child; both count as ended.
    return r != 0;
}

void Process_Detach(pid_t pid)
{
    if (pid > 0) g_Detached.push_back(pid);
}

void Process_ReapDetached()
{
    size_t kept = 0;
    // Packs the running ones to the front in their order: of 11, 12, 13 with 12 ended, 11 and 13
    // stay.
    for (pid_t pid : g_Detached)
        if (!Process_Ended(pid)) g_Detached[kept++] = pid;
    g_Detached.resize(kept);
}

size_t Process_DetachedCount()
{
    return g_Detached.size();
}

namespace {

enum class ProcessSeen { Gone, Found, Unknown };

// The state letter and the command name of a process, from /proc/WHICH/stat.
ProcessSeen ProcessStat(const char* which, char& state, std::string& comm)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", which);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ESRCH ? ProcessSeen::Gone : ProcessSeen::Unknown;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    const int readError = errno;
    close(fd);
    if (n < 0 && readError == ESRCH) return ProcessSeen::Gone;   // ended between the open and the read
    if (n <= 0) return ProcessSeen::Unknown;
    const std::string_view line(text, size_t(n));
    // The name may itself hold blanks and parentheses, so it runs from the first '(' to the last
    // ')': "12 (a) b) S 1" gives "a) b" and the state S.
    const size_t open = line.find('('), shut = line.rfind(')');
    if (open == std::string_view::npos || shut == std::string_view::npos || shut < open || shut + 2 >= line.size())
        return ProcessSeen::Unknown;
    comm.assign(line.substr(open + 1, shut - open - 1));
    state = line[shut + 2];
    return ProcessSeen::Found;
}

} // namespace

// Compares the command name first and the executable file, by device and inode, only when the
// names differ. If this process's own name or the other's stat text cannot be read, the answer is
// true.
bool Process_IsLiveRunner(pid_t pid)
{
    if (pid == getpid()) return true;
    static const struct Self {
        bool known = false;
        std::string comm;
        struct stat exe {};
        bool exeKnown = false;
        Self()
        {
            char state = 0;
            known = ProcessStat("self", state, comm) == ProcessSeen::Found;
            exeKnown = stat("/proc/self/exe", &exe) == 0;
        }
    } self;
    if (!self.known) return true;
    const std::string id = std::to_string(pid);
    char state = 0;
    std::string comm;
    const ProcessSeen seen = ProcessStat(id.c_str(), state, comm);
    if (seen != ProcessSeen::Found) return seen == ProcessSeen::Unknown;
    // A zombie or dead process can still have a stat file but no longer runs.
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    if (comm == self.comm) return true;
    struct stat exe;
    const std::string exePath = "/proc/" + id + "/exe";
    // ENOENT means there is no executable to compare, hence not the runner, provided our own is
    // known; another error, such as denied access, counts as live.
    if (stat(exePath.c_str(), &exe) != 0) return errno != ENOENT || !self.exeKnown;
    return self.exeKnown && exe.st_dev == self.exe.st_dev && exe.st_ino == self.exe.st_ino;
}

bool Process_KeepFreedMemory()
{
    // Either setting also stops the allocator from moving its own mapping
    // threshold, so both are given.
    const bool trim = mallopt(M_TRIM_THRESHOLD, kProcessTrimBytes) == 1;
    const bool map = mallopt(M_MMAP_THRESHOLD, kProcessMapBytes) == 1;
    return trim || map;
}
