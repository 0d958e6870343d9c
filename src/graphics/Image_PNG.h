// PNG images through libpng: reading from memory into 32-bit pixels
// (0xAARRGGBB words, in memory blue, green, red, alpha) and writing RGBA rows
// to a file in the save area. Every read has its own decoder state, so one
// failed read can never hand back the pixels of an earlier image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <climits>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/FullPath.h"

struct PngImage {
    uint32_t* pixels = nullptr;   // width x height words, memory manager block
    int       width = -1;
    int       height = -1;
};

// Decodes a PNG held in memory. On failure the image has no pixels and a size
// of -1 x -1, and the reason is logged ("Not a PNG", "ReadPNG :: a PNG error
// occured").
bool ReadPNG_Load(const void* data, size_t size, PngImage& out);
// The same without a line in the log when the image is refused (decoding
// ahead on another thread, whose failure the ordinary load then reports).
bool ReadPNG_LoadQuietly(const void* data, size_t size, PngImage& out);
void ReadPNG_Free(PngImage& image);
// Reads only the header.
bool ReadPNG_GetSize(const void* data, size_t size, int& width, int& height);
bool ReadPNG_IsPNG(const void* data, size_t size);

// Writes width x height pixels given as rows of red, green, blue, alpha bytes.
// The name is resolved into the save area; false (with a logged reason) on
// any failure.
bool write_png_file(const char* name, const uint8_t* rgba, int width, int height);

// Resolves a file name the game writes into a path in the save area; empty
// refuses the name. Until the save area connects it, names are refused when
// absolute or when, made canonical (either separator, "." and ".." parts
// resolved), they leave the working folder, and are otherwise taken in their
// canonical form relative to it.
inline std::string Image_SavePathInWorkingFolder(const char* name)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return {};
    constexpr std::string_view kStandIn = "/w";
    const std::string full = Platform_FullPath(name, kStandIn, PATH_MAX);
    if (full.size() <= kStandIn.size() + 1 || full.compare(0, kStandIn.size() + 1, "/w/") != 0) return {};
    return full.substr(kStandIn.size() + 1);
}
extern std::string (*g_pfnSavePathResolve)(const char* name);
std::string Image_SavePath(const char* name);

// Writes a whole file at a resolved path; false when any byte was not
// written. Until the save area connects its writer, the file is written in
// place, making the folders above it.
bool Image_WriteFileInPlace(const std::string& path, const void* data, size_t size);
extern bool (*g_pfnSaveFileWrite)(const std::string& path, const void* data, size_t size);
