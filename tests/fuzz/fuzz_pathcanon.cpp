// Any name through the one path canonicaliser (Platform_FullPath) and the
// checks built on it. The first byte picks the base folder a relative name is
// taken against; the rest is the name. Holds for every input:
// - the canonical form is empty or absolute, with no "." or ".." part, no
//   backslash, no repeated separator, and at most one trailing separator;
//   it never reaches the limit it was given;
// - canonicalising it again, against any base, gives it back;
// - a name that the containment check (LoadSave_CanonicalInside) accepts
//   lies at or below the root by whole parts, and every name whose canonical
//   form does is accepted;
// - a prefix whitelist entry of the root takes exactly the absolute names
//   the check accepts, whatever separators and dot parts they are written
//   with;
// - an archive entry name placed under a folder stays below that folder.
#include "files/LoadSave.h"
#include "files/ZipExtract.h"
#include "platform/FullPath.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRoot = "/r/tmp/tq_ttt_AbC123";
constexpr std::string_view kBases[] = {"/r/tmp/tq_ttt_AbC123", "/r/cur", "/", "/r/tmp", "/r/tmp/tq_ttt_AbC123/sub"};

bool HasDotPart(std::string_view path)
{
    size_t i = 0;
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        if (part == "." || part == "..") return true;
        i = end + 1;
    }
    return false;
}

// Canonical by the stated form.
bool WellFormed(std::string_view c)
{
    if (c.empty()) return true;
    if (c[0] != '/') return false;
    if (c.find('\\') != std::string_view::npos || c.find("//") != std::string_view::npos) return false;
    return !HasDotPart(c);
}

bool AtOrBelow(std::string_view path, std::string_view root)
{
    return path == root || (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/');
}

std::string Folded(std::string c)
{
    while (c.size() > 1 && c.back() == '/') c.pop_back();
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        Whitelist_Add(g_SaveWhitelist, std::string(kRoot).c_str(), true);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const std::string_view base = kBases[data[0] % (sizeof kBases / sizeof kBases[0])];
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

    for (size_t limit : {size_t(PATH_MAX), size_t(40)}) {
        const std::string c = Platform_FullPath(name, base, limit);
        if (!WellFormed(c)) __builtin_trap();
        if (!c.empty() && c.size() >= limit) __builtin_trap();
        if (c.empty()) continue;
        // Idempotent, and the base no longer matters.
        if (Platform_FullPath(c, base, limit) != c) __builtin_trap();
        if (Platform_FullPath(c, "/elsewhere", limit) != c) __builtin_trap();
        std::string back = c;
        for (char& ch : back)
            if (ch == '/') ch = '\\';
        if (Platform_FullPath(back, "/elsewhere", limit) != c) __builtin_trap();
    }

    const std::string canonical = Folded(Platform_FullPath(name, base, PATH_MAX));
    const std::string inside = LoadSave_CanonicalInside(name, base, kRoot);
    if (!inside.empty()) {
        if (!AtOrBelow(inside, kRoot) || !WellFormed(inside)) __builtin_trap();
        if (inside != canonical) __builtin_trap();
    } else if (!canonical.empty() && AtOrBelow(canonical, kRoot)) {
        __builtin_trap();
    }
    // Absolute names reach the whitelist as they are written.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\') && name.size() < PATH_MAX) {
        const bool listed = Whitelist_MatchPrefix(g_SaveWhitelist, name);
        if (listed != !LoadSave_CanonicalInside(name, "", kRoot).empty()) __builtin_trap();
    }

    const std::string folder = std::string(kRoot) + "/unz";
    const std::string entry = Zip_EntryPath(folder, std::string(name).c_str());
    if (!entry.empty() && (!AtOrBelow(entry, folder) || entry == folder || !WellFormed(entry))) __builtin_trap();
    return 0;
}
