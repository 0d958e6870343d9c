/*
 * Copies environment values and trimmed texts into memory-manager blocks, which the receiver then
 * owns and frees through the same manager.
 */
#include "core/Common.h"

#include "core/MemoryManager.h"

#include <cstdlib>
#include <cstring>

char* Env_GetVariableUTF8(const char* name)
{
    if (!name || !*name) return nullptr;
    const char* value = std::getenv(name);
    if (!value) return nullptr;
    size_t n = std::strlen(value);
    char* p = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, value, n + 1);
    return p;
}

namespace {

inline bool Trimmed(char c)
{
    return static_cast<signed char>(c) <= 32;
}

} // namespace

// The old text is freed before text is read, so text must not point into it. For two blanks, "abc"
// and a newline, start is 2 and end is 5, so three bytes are kept; all-blank text gives an empty
// string, not null.
void String_TrimCopy(char** slot, const char* text)
{
    MemoryManager_Free(*slot);
    *slot = nullptr;
    if (!text) return;
    size_t n = std::strlen(text);
    size_t start = 0;
    while (start < n && Trimmed(text[start])) ++start;
    size_t end = n;
    while (end > start && Trimmed(text[end - 1])) --end;
    size_t len = end - start;
    char* p = static_cast<char*>(MemoryManager_Alloc(len + 1, __FILE__, __LINE__, false));
    std::memcpy(p, text + start, len);
    p[len] = 0;
    *slot = p;
}

void Common_ShutdownHook() {}
