#include "files/Support_FileM.h"

#include "files/LoadSave.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool Directory_Exists(const char* path)
{
    if (!path || !*path) return false;
    int fd = LoadSave_OpenFolder(path, false);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool Directory_Create(const char* path)
{
    if (!path || !*path) return false;
    std::string parent = FilePath_GetDirectory(path);
    if (!parent.empty() && !Directory_Exists(parent.c_str())) return false;
    if (Directory_Exists(path)) return false;
    int fd = LoadSave_OpenFolder(path, true);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool Directory_CreateTree(const char* path)
{
    if (!path || !*path) return false;
    std::string folder = path;
    FilePath_RemoveTrailingBackslash(folder);
    if (folder.size() <= 1 || Directory_Exists(folder.c_str())) return true;
    std::string parent = FilePath_GetDirectory(folder.c_str());
    if (parent == folder) return true;
    if (parent.empty()) {
        // A folder right below "/" is made there; a bare name has no parent
        // to stand in, so it is refused.
        if (folder[0] != '/' && folder[0] != '\\') return false;
    } else if (!Directory_CreateTree(parent.c_str())) {
        return false;
    }
    return Directory_Create(folder.c_str()) || Directory_Exists(folder.c_str());
}

void FilePath_CreateParentDirectory(const char* path)
{
    if (!path) return;
    std::string text = path;
    size_t sep = text.rfind('\\');
    if (sep == std::string::npos) sep = text.rfind('/');
    if (sep == std::string::npos || sep == 0) return;
    text.resize(sep);
    Directory_CreateTree(text.c_str());
}

bool File_Exists(const char* path)
{
    return LoadSave_FileExists(path);
}

std::string FilePath_GetDirectory(const char* path)
{
    if (!path) return std::string();
    std::string text = path;
    size_t sep = text.rfind('\\');
    if (sep == std::string::npos) sep = text.rfind('/');
    if (sep == std::string::npos || sep == 0) return std::string();
    return text.substr(0, sep);
}

void FilePath_RemoveTrailingBackslash(std::string& path)
{
    if (path.size() >= 2 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
}
