#include "platform/WriteTemporary.h"

#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::string_view kTag = ".tql_tmp";
constexpr size_t kLongestTail = 10 + 1 + 10;   // "PID_N"

// Bounds of a sweep: a save area is a few folders of a game's files; one far
// larger is read only in part.
constexpr size_t kSweepEntries = 20000;
constexpr int kSweepDepth = 8;

std::atomic<unsigned> g_Counter{0};

// The temporaries of this process's writes in progress.
std::mutex g_InFlightLock;
std::unordered_set<std::string> g_InFlight;

bool InFlight(std::string_view temporary)
{
    std::lock_guard<std::mutex> hold(g_InFlightLock);
    return g_InFlight.count(std::string(temporary)) != 0;
}

// Whether the temporary of pid named entry may be a write in progress.
bool OwnerLive(pid_t pid, std::string_view entry, std::unordered_map<pid_t, bool>& live)
{
    if (pid == getpid()) return InFlight(entry);
    auto [it, fresh] = live.emplace(pid, false);
    if (fresh) it->second = Process_IsLiveRunner(pid);
    return it->second;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The PID in "PID_N" (both parts decimal and nothing after them), else 0.
pid_t PidOfTail(std::string_view tail)
{
    const size_t sep = tail.find('_');
    if (sep == std::string_view::npos || !AllDigits(tail.substr(0, sep)) || !AllDigits(tail.substr(sep + 1)))
        return 0;
    const unsigned long pid = std::strtoul(std::string(tail.substr(0, sep)).c_str(), nullptr, 10);
    return pid > 0 && pid <= unsigned(INT32_MAX) ? pid_t(pid) : 0;
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.size() > start.size() && text.substr(0, start.size()) == start;
}

// The PID that made entry when it is a temporary of a write of name, else 0.
pid_t PidFor(std::string_view entry, std::string_view name)
{
    const std::string prefix = "." + std::string(name) + std::string(kTag);
    if (StartsWith(entry, prefix)) return PidOfTail(entry.substr(prefix.size()));
    // The short form, when a writer of name may have fallen back to it.
    if (prefix.size() + kLongestTail > NAME_MAX && StartsWith(entry, kTag)) return PidOfTail(entry.substr(kTag.size()));
    return 0;
}

// The PID that made entry when it is a temporary of a write of any name, else 0.
pid_t PidOfAny(std::string_view entry)
{
    if (entry.empty() || entry[0] != '.') return 0;
    const size_t tag = entry.rfind(kTag);
    if (tag == std::string_view::npos || (tag != 0 && tag < 2)) return 0;
    return PidOfTail(entry.substr(tag + kTag.size()));
}

// Removes from an open folder the regular files that pidOf names as
// temporaries of ended processes, reading at most limit entries (limit is
// lowered by those read); the names of the folders in it (not links) go to
// subfolders when that is given.
template <typename PidOf>
void RemoveEnded(int folder, PidOf pidOf, size_t& limit, std::vector<std::string>* subfolders)
{
    const int fd = dup(folder);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    rewinddir(dir);
    std::unordered_map<pid_t, bool> live;
    while (limit > 0) {
        const dirent* e = readdir(dir);
        if (!e) break;
        --limit;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        const pid_t pid = pidOf(name);
        if (pid == 0 && (!subfolders || type == DT_REG || type == DT_LNK)) continue;
        if (type == DT_UNKNOWN || pid != 0) {
            struct stat st;
            if (fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (subfolders) subfolders->emplace_back(name);
            continue;
        }
        if (pid == 0 || type != DT_REG) continue;
        if (!OwnerLive(pid, name, live)) unlinkat(folder, e->d_name, 0);
    }
    closedir(dir);
}

void SweepFolder(int folder, int depth, size_t& limit)
{
    std::vector<std::string> subfolders;
    RemoveEnded(folder, PidOfAny, limit, depth > 0 ? &subfolders : nullptr);
    for (const std::string& name : subfolders) {
        if (limit == 0) return;
        const int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        SweepFolder(sub, depth - 1, limit);
        close(sub);
    }
}

// Removes the temporaries of name that ended writers left in the folder.
void RemoveEndedOf(int folder, std::string_view name)
{
    size_t limit = SIZE_MAX;
    RemoveEnded(folder, [name](std::string_view entry) { return PidFor(entry, name); }, limit, nullptr);
}

} // namespace

int WriteTemporary_Create(int folder, std::string_view name, std::string& temporary)
{
    RemoveEndedOf(folder, name);
    // A name taken by a file that could not be removed is passed over.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string tail = std::to_string(getpid()) + "_" + std::to_string(g_Counter.fetch_add(1));
        temporary = "." + std::string(name) + std::string(kTag) + tail;
        if (temporary.size() > NAME_MAX) temporary = std::string(kTag) + tail;
        {
            std::lock_guard<std::mutex> hold(g_InFlightLock);
            g_InFlight.insert(temporary);
        }
        const int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        const int error = errno;
        WriteTemporary_Done(temporary);
        if (error != EEXIST) break;
    }
    temporary.clear();
    return -1;
}

void WriteTemporary_Done(const std::string& temporary)
{
    std::lock_guard<std::mutex> hold(g_InFlightLock);
    g_InFlight.erase(temporary);
}

void WriteTemporary_SweepTree(int folder)
{
    size_t limit = kSweepEntries;
    SweepFolder(folder, kSweepDepth, limit);
}
