// pkgwrite: builds a game package from a plain JSON description.
//   pkgwrite description.json out.win
// Relative file names in the description are taken from its own folder.
#include "PackageWriter.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s description.json out.win\n", argv[0]);
        return 2;
    }
    try {
        pkgw::Bytes desc = pkgw::ReadFileBytes(argv[1]);
        std::string text(desc.begin(), desc.end());
        std::string base = std::filesystem::path(argv[1]).parent_path().string();
        pkgw::Bytes out = pkgw::BuildFromDescription(text, base.empty() ? "." : base);
        pkgw::WriteFileBytes(argv[2], out);
        std::printf("%s: %zu bytes\n", argv[2], out.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pkgwrite: %s\n", e.what());
        return 1;
    }
    return 0;
}
