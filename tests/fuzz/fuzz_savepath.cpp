// Any name, resolved for saving and for reading against fixed roots and
// whitelists: the save result is empty, inside the save folder, or a
// whitelisted path; the read result is empty, inside the game folder, or
// whitelisted. The full path of any name holds no "." or ".." part.
#include "core/Console.h"
#include "files/LoadSave.h"
#include "platform/FullPath.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool HasDotPart(std::string_view path)
{
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        if (part == "." || part == "..") return true;
        i = end + 1;
    }
    return false;
}

// Inside folder (which ends with '/'): below it, with no part that climbs out.
bool Inside(std::string_view path, std::string_view folder)
{
    return StartsWith(path, folder) && !HasDotPart(path) && path.find("//") == std::string_view::npos;
}

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    static bool ready = [] {
        g_DebugConsole = &quiet;
        Whitelist_Add(g_SaveWhitelist, "/picked/Pick.txt", false);
        Whitelist_Add(g_SaveWhitelist, "/work/area/", true);
        Whitelist_Add(g_ReadWhitelist, "/opened/Open.txt", false);
        Whitelist_Add(g_ReadWhitelist, "/mods/", true);
        return true;
    }();
    (void)ready;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    // Splits the roots by the first byte: the current folder varies.
    static const char* const kCurrents[] = {"/cur", "/", "/game", "/save"};
    LoadSaveRoots roots{kCurrents[size ? data[0] % 4 : 0], "/game/", "/game/", "/save/game/"};
    if (size && (data[0] & 0x80)) roots.save.clear();

    for (size_t limit : {size_t(PATH_MAX), size_t(32)}) {
        std::string save = LoadSave_SavePathIn(roots, g_SaveWhitelist, name, limit);
        if (save.size() >= limit && !save.empty()) __builtin_trap();
        if (!save.empty() && !(roots.save.size() && Inside(save, roots.save)) &&
            !Whitelist_Match(g_SaveWhitelist, save))
            __builtin_trap();
        if (!save.empty() && HasDotPart(save)) __builtin_trap();

        std::string bundle = LoadSave_BundlePathIn(roots, g_ReadWhitelist, name, limit);
        if (bundle.size() >= limit && !bundle.empty()) __builtin_trap();
        if (!bundle.empty() && !Inside(bundle, roots.game) && !Whitelist_Match(g_ReadWhitelist, bundle))
            __builtin_trap();
        if (!bundle.empty() && HasDotPart(bundle)) __builtin_trap();
    }
    std::string full = Platform_FullPath(name, "/cur", PATH_MAX);
    if (!full.empty() && (full[0] != '/' || HasDotPart(full))) __builtin_trap();
    return 0;
}
