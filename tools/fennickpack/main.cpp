// fennickpack: builds Fennick's game package from the committed pictures and a
// font, and optionally a C++ source that embeds it in the game executable.
//
//   fennickpack [-png DIR] [-font FILE] [-o PACKAGE] [-cpp SOURCE -symbol NAME]
#include "GameAssets.h"
#include "GamePackage.h"
#include "TexturePage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace fennick;

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    // Written beside the target and renamed, so an interrupted run never leaves half a file.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!f) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: fennickpack [-png DIR] [-font FILE] [-o PACKAGE] [-cpp SOURCE -symbol NAME]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string pngDir = RUNNER_ASSET_DIR "/png";
    std::string fontPath = kDefaultFontPath;
    std::string outPath, cppPath, symbol = "g_FennickPackage";
    for (int i = 1; i < argc; ++i) {
        auto next = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        bool ok = true;
        if (!std::strcmp(argv[i], "-png")) ok = next(pngDir);
        else if (!std::strcmp(argv[i], "-font")) ok = next(fontPath);
        else if (!std::strcmp(argv[i], "-o")) ok = next(outPath);
        else if (!std::strcmp(argv[i], "-cpp")) ok = next(cppPath);
        else if (!std::strcmp(argv[i], "-symbol")) ok = next(symbol);
        else ok = false;
        if (!ok) return Usage();
    }
    if (outPath.empty() && cppPath.empty()) return Usage();

    GameAssets assets;
    TexturePage page;
    std::vector<uint8_t> package;
    std::string error;
    if (!LoadGameAssets(pngDir, fontPath, assets, error) || !PackGameAssets(assets, page, error) ||
        !BuildFennickPackage(assets, page, package, error)) {
        std::fprintf(stderr, "fennickpack: %s\n", error.c_str());
        return 1;
    }
    if (!outPath.empty() && !WriteFile(outPath, package.data(), package.size())) {
        std::fprintf(stderr, "fennickpack: cannot write %s\n", outPath.c_str());
        return 1;
    }
    if (!cppPath.empty()) {
        const std::string src = EmbeddedPackageSource(package, symbol);
        if (!WriteFile(cppPath, src.data(), src.size())) {
            std::fprintf(stderr, "fennickpack: cannot write %s\n", cppPath.c_str());
            return 1;
        }
    }
    std::printf("fennickpack: package of %zu bytes\n", package.size());
    return 0;
}
