// A fresh folder for one test under the temporary folder, named from a
// prefix, the process and a counter, holding "cur", "game" and "save"; roots
// is filled with them as the save area takes them (the current folder, the
// game folder twice, the save folder). Returns the folder; the test removes
// it when done.
#pragma once

#include "files/LoadSave.h"

#include <unistd.h>

#include <filesystem>
#include <string>

inline std::string TestSupport_MakeSaveRoots(const std::string& prefix, LoadSaveRoots& roots)
{
    static int counter = 0;
    const std::string root =
        (std::filesystem::temp_directory_path() /
         (prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
            .string();
    std::filesystem::remove_all(root);
    for (const char* d : {"cur", "game", "save"}) std::filesystem::create_directories(root + "/" + d);
    roots = {root + "/cur", root + "/game/", root + "/game/", root + "/save/"};
    return root;
}
