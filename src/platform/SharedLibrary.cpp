/*
 * Passes an absolute path to dlopen and hands the resulting handle on as an opaque pointer for
 * symbol lookup and closing.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

// The handle dlopen gives is the library itself; the struct only gives it a type.
struct SharedLibrary;

SharedLibrary* SharedLibrary_Open(const std::string& path, std::string* error)
{
    // dlopen searches the system's folders for a name without a slash, so such names are refused
    // before the call.
    if (path.empty() || path[0] != '/') {
        if (error) *error = "not an absolute path: " + path;
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so the text is fetched once.
        const char* text = dlerror();
        if (error) *error = text ? text : "dlopen failed";
        return nullptr;
    }
    return static_cast<SharedLibrary*>(handle);
}

void* SharedLibrary_Symbol(SharedLibrary* library, const char* name)
{
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void SharedLibrary_Close(SharedLibrary* library)
{
    if (library) dlclose(library);
}
