// Any text as a URL and as a locale name: the slash rules leave no
// backslash and no doubled slash except directly after a ':' (and never
// three), a file URL holds only unreserved bytes, slashes and escapes, and
// the locale queries give a known language code or "--" and a short
// alphanumeric region.
#include "files/Nixa_Functions.h"
#include "platform/OSInfo.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string url = OpenURL_CollapseSlashes(text);
    if (url.size() > text.size() || url.find('\\') != std::string::npos) std::abort();
    for (size_t at = url.find("//"); at != std::string::npos; at = url.find("//", at + 1)) {
        if (at == 0 || url[at - 1] != ':') std::abort();
        if (at + 2 < url.size() && url[at + 2] == '/') std::abort();
    }

    const std::string file = OpenURL_FileUrl(text);
    if (file.compare(0, 7, "file://") != 0) std::abort();
    for (size_t i = 7; i < file.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(file[i]);
        if (c == '%') {
            if (i + 2 >= file.size() || !std::isxdigit(static_cast<unsigned char>(file[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(file[i + 2])))
                std::abort();
            i += 2;
        } else if (!std::isalnum(c) && !std::strchr("-._~/", c)) {
            std::abort();
        }
    }

    const char* language = OS_LanguageFromLocale(text);
    if (!language || (std::strcmp(language, "--") != 0 && OS_PrimaryLanguageOf(language) == 0)) std::abort();
    const std::string region = OS_RegionFromLocale(text);
    if (region.size() > 9) std::abort();
    for (char c : region)
        if (!std::isalnum(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) std::abort();
    return 0;
}
