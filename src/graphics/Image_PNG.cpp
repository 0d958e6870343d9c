#include "graphics/Image_PNG.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/Image_Decode.h"

std::string (*g_pfnSavePathResolve)(const char* name) = Image_SavePathInWorkingFolder;
bool (*g_pfnSaveFileWrite)(const std::string& path, const void* data, size_t size) = Image_WriteFileInPlace;

namespace {

// Larger images than this are refused before any pixel is allocated.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
// libpng allocates a chunk's whole length before reading it (text, colour
// profiles, unknown chunks), so a few bytes claiming a long chunk cost that
// much memory. Beyond what is checked against the data itself (no chunk may
// be longer than the bytes left), no ancillary chunk is taken above 8 MB,
// libpng's own suggested bound and far above any real profile or text.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// How many text, palette-suggestion and unknown chunks one image may store:
// a real image has a handful; each is kept in memory until the image is done.
constexpr png_uint_32 kMaxStoredChunks = 128;
// The bytes of a chunk's length and type, and with its CRC, around its data.
constexpr size_t kChunkHeader = 8;
constexpr size_t kChunkFrame = 12;

// Walks the chunks after the signature up to IEND: false (with the
// offending chunk named in reason) when one claims more bytes than are left,
// so that libpng never allocates for data that is not there.
bool ChunksFitTheData(const uint8_t* data, size_t size, std::string& reason)
{
    size_t at = 8;
    // Once a chunk's length and type are there, libpng acts on the length,
    // so a chunk cut short at the end of the file counts as well.
    while (size - at >= kChunkHeader) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                uint32_t(data[at + 2]) << 8 | data[at + 3];
        const char type[5] = {char(data[at + 4]), char(data[at + 5]), char(data[at + 6]), char(data[at + 7]), 0};
        if (size - at < kChunkFrame || length > size - at - kChunkFrame) {
            reason = std::string("chunk ") + type + " is longer than the data";
            for (char& c : reason)
                if (c < 0x20 || c > 0x7E) c = '?';
            return false;
        }
        at += kChunkFrame + length;
        if (std::memcmp(type, "IEND", 4) == 0) return true;
    }
    // A file that ends without IEND (and without a chunk header) is
    // libpng's to refuse.
    return true;
}

struct MemoryReader {
    const uint8_t* data;
    size_t         size;
    size_t         pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > r->size - r->pos) png_error(png, "read past the end of the data");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

void QuietWarning(png_structp, png_const_charp) {}

void LoggedError(png_structp png, png_const_charp message)
{
    g_DebugConsole->Output("libpng: %s\n", message);
    png_longjmp(png, 1);
}

void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Decodes with a state of its own. headerOnly stops after the image
// information; quiet logs nothing when the image is refused. With into the
// pixels go there (out.pixels stays null), else into a memory-manager block.
bool Decode(const void* data, size_t size, PngImage& out, bool headerOnly, bool quiet = false,
            PixelVector* into = nullptr)
{
    out = PngImage{};
    if (!ReadPNG_IsPNG(data, size)) {
        if (!quiet) g_DebugConsole->Output("Not a PNG\n");
        return false;
    }
    std::string reason;
    if (!ChunksFitTheData(static_cast<const uint8_t*>(data), size, reason)) {
        // Reported as any PNG error is, after what was wrong.
        if (!quiet) g_DebugConsole->Output("ReadPNG :: %s\nReadPNG :: a PNG error occured\n", reason.c_str());
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet ? QuietError : LoggedError, QuietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = png_create_info_struct(png);
    if (!info || !endInfo) {
        png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        return false;
    }
    MemoryReader reader{static_cast<const uint8_t*>(data), size, 8};
    // Blocks that must be freed if libpng jumps back here.
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        if (!quiet) g_DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        if (pixels) MEM_FREE(pixels);
        if (rows) MEM_FREE(rows);
        if (into) PixelVector().swap(*into);
        png_destroy_read_struct(&png, &info, &endInfo);
        out = PngImage{};
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxStoredChunks);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    if (uint64_t(width) * height > kMaxPixels) png_error(png, "image too large");
    if (!headerOnly && !Image_CopiesFit(width, height, !quiet)) png_error(png, "not enough memory for the image");
    if (headerOnly) {
        out.width = int(width);
        out.height = int(height);
        png_destroy_read_struct(&png, &info, &endInfo);
        return true;
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != size_t(width) * 4) png_error(png, "unexpected row size");
    // Not cleared: every row is written by the decoder before the block is handed out.
    uint8_t* base;
    if (into) {
        into->resize(size_t(width) * height);
        base = reinterpret_cast<uint8_t*>(into->data());
    } else {
        pixels = static_cast<uint8_t*>(MemoryManager_Alloc(rowBytes * height, __FILE__, __LINE__, false));
        base = pixels;
    }
    rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = base + rowBytes * y;
    png_read_image(png, rows);
    png_read_end(png, endInfo);
    MEM_FREE(rows);
    png_destroy_read_struct(&png, &info, &endInfo);
    out.pixels = reinterpret_cast<uint32_t*>(pixels);
    out.width = int(width);
    out.height = int(height);
    return true;
}

// The encoded file is gathered in memory and written whole at the end, so a
// failed encode never leaves a partial file behind.
void WriteToMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void FlushMemory(png_structp) {}

}  // namespace

bool ReadPNG_IsPNG(const void* data, size_t size)
{
    return data && size >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

bool ReadPNG_Load(const void* data, size_t size, PngImage& out) { return Decode(data, size, out, false); }

bool ReadPNG_LoadQuietly(const void* data, size_t size, PngImage& out) { return Decode(data, size, out, false, true); }

bool PNG_Decode(const void* data, size_t size, DecodedImage& out)
{
    out = DecodedImage{};
    PngImage image;
    if (!Decode(data, size, image, false, false, &out.pixels)) return false;
    out.width = image.width;
    out.height = image.height;
    return true;
}

void ReadPNG_Free(PngImage& image)
{
    if (image.pixels) MEM_FREE(image.pixels);
    image = PngImage{};
}

bool ReadPNG_GetSize(const void* data, size_t size, int& width, int& height)
{
    PngImage header;
    bool ok = Decode(data, size, header, true);
    width = header.width;
    height = header.height;
    return ok;
}

std::string Image_SavePath(const char* name)
{
    if (!name || !*name) return {};
    return g_pfnSavePathResolve(name);
}

bool Image_WriteFileInPlace(const std::string& path, const void* data, size_t size)
{
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0) ok = false;
    return ok;
}

bool write_png_file(const char* name, const uint8_t* rgba, int width, int height)
{
    if (!rgba || width <= 0 || height <= 0) return false;
    std::string path = Image_SavePath(name);
    if (path.empty()) {
        g_DebugConsole->Output("[write_png_file] File %s could not be opened for writing\n", name ? name : "");
        return false;
    }
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, QuietWarning);
    if (!png) {
        g_DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        g_DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_bytep* volatile rows = nullptr;
    // The step that was running when libpng failed.
    const char* volatile stage = "[write_png_file] Error during init_io\n";
    if (setjmp(png_jmpbuf(png))) {
        g_DebugConsole->Output("%s", stage);
        if (rows) MEM_FREE(rows);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, WriteToMemory, FlushMemory);
    stage = "[write_png_file] Error during writing header\n";
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    stage = "[write_png_file] Error during writing bytes";
    rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * size_t(height)));
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4);
    png_write_image(png, rows);
    stage = "[write_png_file] Error during end of write";
    png_write_end(png, nullptr);
    MEM_FREE(rows);
    png_destroy_write_struct(&png, &info);
    if (!g_pfnSaveFileWrite(path, bytes.data(), bytes.size())) {
        g_DebugConsole->Output("[write_png_file] File %s could not be opened for writing\n", path.c_str());
        return false;
    }
    return true;
}
