/*
 * Builds an absolute path as text, starting from "/" and adding one part at a time. For a relative
 * name the base's parts go in first and then its own, so its ".." parts can climb out of the base.
 * Failure is reported as an empty string.
 */
#include "platform/FullPath.h"

#include <climits>
#include <unistd.h>

std::string Platform_CurrentFolder()
{
    char buffer[PATH_MAX];
    // Linux can hand back a folder that does not start with '/' when it lies outside the process's
    // root; that counts as unreadable.
    if (!getcwd(buffer, sizeof buffer) || buffer[0] != '/') return std::string();
    std::string out(buffer);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

namespace {

// Appends the parts of text to out (which starts with "/" and holds no
// trailing '/' except when it is "/"), applying "." and "..".
void AppendParts(std::string& out, std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != '/' && text[i] != '\\') ++i;
        std::string_view part = text.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            size_t sep = out.rfind('/');
            // "/a/b" becomes "/a"; "/a" and "/" both become "/", as the first '/' is never cut.
            out.resize(sep == 0 ? 1 : sep);
            continue;
        }
        if (out.size() > 1) out.push_back('/');
        out.append(part);
    }
}

} // namespace

std::string Platform_FullPath(std::string_view name, std::string_view base, size_t limit)
{
    if (name.empty()) return std::string();
    std::string out;
    out.reserve(base.size() + name.size() + 2);
    out.push_back('/');
    const bool absolute = name[0] == '/' || name[0] == '\\';
    if (!absolute) {
        if (base.empty() || base[0] != '/') return std::string();
        AppendParts(out, base);
    }
    AppendParts(out, name);
    const char last = name.back();
    if ((last == '/' || last == '\\') && out.size() > 1) out.push_back('/');
    // The trailing '/' counts too: a result of 10 bytes needs a limit of at least 11.
    if (out.size() >= limit) return std::string();
    return out;
}

std::string Platform_FullPath(std::string_view name)
{
    if (name.empty()) return std::string();
    std::string current;
    if (name[0] != '/' && name[0] != '\\') current = Platform_CurrentFolder();
    return Platform_FullPath(name, current, PATH_MAX);
}
