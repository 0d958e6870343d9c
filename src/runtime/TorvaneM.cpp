#include "runtime/TorvaneM.h"
#include "core/Console.h"

#include <filesystem>
#include <string>

int WinMain(int argc, char** argv, const CompiledGameDescriptor* descriptor)
{
    // Without a compiled game, the package is "data.win" beside the executable
    // or the file named by -game.
    std::string game;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "-game") game = argv[i + 1];
    if (game.empty()) {
        std::filesystem::path exe = std::filesystem::absolute(argv[0]).parent_path();
        game = (exe / "data.win").string();
    }
    if (!descriptor && !std::filesystem::exists(game)) {
        g_DebugConsole->Output("Unable to find game!!: %s\n", game.c_str());
        return 1;
    }
    g_DebugConsole->Output("Game loading is not available yet: %s\n", game.c_str());
    return 1;
}
