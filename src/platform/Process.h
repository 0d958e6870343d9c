// Starting other programs: a command-line text split into an argument vector
// by the Windows rules (what a program started from a Windows command line
// would see), a program looked up on PATH, and a child started over
// posix_spawn. No text ever reaches a shell. Every descriptor the runner holds
// is made close-on-exec before a child starts, so a child inherits only the
// standard three.
//
// Children started without waiting are remembered and reaped later
// (Process_ReapDetached), so none is left as a zombie for long.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Splits a command-line text by the Windows rules: blanks and tabs outside
// double quotes separate arguments; 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part; 2n+1 backslashes
// before a quote give n backslashes and a literal quote; backslashes before
// anything else stay as they are; inside a quoted part two quotes give one
// literal quote. An empty quoted part ("") is an empty argument.
std::vector<std::string> Process_SplitArguments(std::string_view line);

// The path of a program: a name holding '/' as it stands, else the first
// executable regular file of that name in a folder of PATH; empty when none.
std::string Process_FindProgram(const std::string& name);

// Starts the program at path (argv[0] as given) in folder (the current one
// when empty). The child's id, or -1 when it could not be started.
pid_t Process_Start(const std::string& path, const std::vector<std::string>& argv, const std::string& folder);

// True when the child has ended (and is then reaped); false while it runs.
// A child that is not ours counts as ended.
bool Process_Ended(pid_t pid);

// Whether pid is a live process of this same program (the same command name
// or the same executable file), as /proc shows it; false for a PID that no
// longer runs, a zombie, or a PID now taken by another program. Where /proc
// cannot tell, true.
bool Process_IsLiveRunner(pid_t pid);

// Remembers a child that nobody waits for.
void Process_Detach(pid_t pid);
// Reaps every remembered child that has ended; never blocks.
void Process_ReapDetached();
// How many remembered children are still running (tests).
size_t Process_DetachedCount();

// Keeps the memory this process frees for its next allocations instead of
// handing it back to the system at once: the heap is trimmed only past
// kProcessTrimBytes of free space at its top, and blocks below
// kProcessMapBytes come from the heap rather than a mapping of their own.
// A frame frees and makes again the same storage (the GL driver's command
// and vertex storage among it); handed back each time, it is faulted in and
// zeroed by the system again every frame. Called once at start-up; false
// when the allocator took neither setting.
constexpr int kProcessTrimBytes = 128 << 20;
constexpr int kProcessMapBytes = 32 << 20;
bool Process_KeepFreedMemory();
