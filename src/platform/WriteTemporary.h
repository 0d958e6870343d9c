// The temporary files of writes that replace a file whole. A write goes to
// ".NAME.tql_tmpPID_N" beside its target NAME (".tql_tmpPID_N" where that
// would not fit a file name) and is renamed over the target when every byte
// is down. A writer killed part way leaves its temporary behind; such files
// are known by their name and removed once the process that made them has
// ended, while those of live processes of this program are left alone (they
// may be writes in progress).
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

// Makes the temporary file of a write of name in the open folder (created
// afresh, mode 0600, never through a link) after removing what ended writers
// of name left there: its descriptor and, in temporary, its name; -1 when it
// cannot be made. The name counts as a write in progress of this process
// until WriteTemporary_Done; a file named with this process's PID that is no
// such write was left by an earlier process that had the same PID, and goes.
int WriteTemporary_Create(int folder, std::string_view name, std::string& temporary);
// The write whose temporary this was has been renamed or removed.
void WriteTemporary_Done(const std::string& temporary);

// Removes the temporaries of every name that ended writers left, in the
// open folder and the folders below it: never through a link, to a bounded
// depth, and reading a bounded number of entries, so a huge tree costs a
// bounded time.
void WriteTemporary_SweepTree(int folder);
