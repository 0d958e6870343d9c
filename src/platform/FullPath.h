// The full path of a file name, as the save-area rules compare it: every '\'
// becomes '/', a relative name is taken against a base folder (the current
// folder unless given), "." parts are dropped, ".." takes the part before it
// off the text, and runs of '/' become one. Purely textual: the file system
// is never asked, so links are neither followed nor resolved.
#pragma once
#include <string>
#include <string_view>

// The process's current folder, without a trailing '/' (except "/" itself);
// empty when it cannot be read.
std::string Platform_CurrentFolder();

// The full path of name against base (an absolute folder). A trailing '/' of
// name is kept. ".." at the top stays at "/". Empty when name is empty, when
// base is needed and not absolute, or when the result would be limit bytes or
// longer (room for the terminator of a caller's buffer).
std::string Platform_FullPath(std::string_view name, std::string_view base, size_t limit);
// Against the current folder, limited to PATH_MAX.
std::string Platform_FullPath(std::string_view name);
