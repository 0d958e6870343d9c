// Shared objects loaded at run time: the layer under the games' external
// function calls (dlopen, dlsym and dlclose). Paths are used as given, so
// the caller decides which folder a library may come from; a bare name is
// never handed to the system's search path.
#pragma once
#include <string>

struct SharedLibrary;

// Loads the library at an absolute path (symbols resolved now, kept local to
// it). Null when path is not absolute or the load fails; error then holds
// the reason.
SharedLibrary* SharedLibrary_Open(const std::string& path, std::string* error);
// The address of an exported symbol, or null.
void* SharedLibrary_Symbol(SharedLibrary* library, const char* name);
// Unloads the library (null does nothing).
void SharedLibrary_Close(SharedLibrary* library);
