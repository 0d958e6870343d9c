#include "graphics/Image_Decode.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "core/Console.h"

uint64_t Image_MemoryAvailable()
{
    uint64_t available = UINT64_MAX;
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        uint64_t kb = 0;
        std::string unit;
        while (meminfo >> key >> kb) {
            std::getline(meminfo, unit);
            if (key == "MemAvailable:") {
                available = kb * 1024;
                break;
            }
        }
    }
    // A control group's limit (version 2) less what the group holds.
    uint64_t max = 0, current = 0;
    std::ifstream maxFile("/sys/fs/cgroup/memory.max"), currentFile("/sys/fs/cgroup/memory.current");
    if ((maxFile >> max) && (currentFile >> current))
        available = std::min(available, max > current ? max - current : 0);
    // The address-space limit less the address space in use.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        std::ifstream statm("/proc/self/statm");
        uint64_t pages = 0;
        if (statm >> pages) {
            const uint64_t used = pages * uint64_t(sysconf(_SC_PAGESIZE));
            available = std::min<uint64_t>(available, space.rlim_cur > used ? space.rlim_cur - used : 0);
        }
    }
    return available;
}

uint64_t (*g_pfnImageMemoryAvailable)() = Image_MemoryAvailable;

// Pictures of less than this a copy are not checked: any machine that runs
// the game has that much, and the check reads three small files.
constexpr uint64_t kCopiesCheckedFrom = uint64_t(16) << 20;

bool Image_CopiesFit(int64_t width, int64_t height, bool log)
{
    if (width <= 0 || height <= 0) return true;
    const uint64_t copy = uint64_t(width) * uint64_t(height) * 4;
    if (copy < kCopiesCheckedFrom) return true;
    const uint64_t available = g_pfnImageMemoryAvailable();
    if (2 * copy <= available) return true;
    if (log)
        g_DebugConsole->Output("Image of %lld x %lld refused: its two copies need %llu MB and %llu MB are available\n",
                               (long long)width, (long long)height, (unsigned long long)(2 * copy >> 20),
                               (unsigned long long)(available >> 20));
    return false;
}

namespace {

// ---- JPEG ------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

// A warning (level -1) means damaged data, a truncated stream among them:
// libjpeg would go on with made-up pixels, the decoder gives no image.
void JpegWarningIsError(j_common_ptr info, int level)
{
    if (level < 0) std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Everything that must survive a longjmp lives here, outside the frame that
// calls setjmp, so nothing is left in a register the jump would clobber.
struct JpegState {
    jpeg_decompress_struct info;
    JpegError error;
    DecodedImage image;
    std::vector<JSAMPROW> rows;
};

bool JpegRun(JpegState& s, const void* data, size_t size)
{
    if (setjmp(s.error.jump)) return false;
    jpeg_create_decompress(&s.info);
    jpeg_mem_src(&s.info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) return false;
    if (!Image_SizeAccepted(s.info.image_width, s.info.image_height)) return false;
    if (!Image_CopiesFit(s.info.image_width, s.info.image_height)) return false;
    s.info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&s.info);
    if (s.info.output_components != 4) return false;
    s.image.width = int(s.info.output_width);
    s.image.height = int(s.info.output_height);
    // Unset: the decoder writes every pixel before the image is given out.
    s.image.pixels.resize(size_t(s.image.width) * size_t(s.image.height));
    // Every row at hand, so that the decoder writes as many as it makes at
    // once straight into the image.
    s.rows.resize(size_t(s.image.height));
    for (size_t y = 0; y < s.rows.size(); ++y)
        s.rows[y] = reinterpret_cast<JSAMPROW>(s.image.pixels.data() + y * size_t(s.image.width));
    while (s.info.output_scanline < s.info.output_height)
        jpeg_read_scanlines(&s.info, s.rows.data() + s.info.output_scanline,
                            s.info.output_height - s.info.output_scanline);
    jpeg_finish_decompress(&s.info);
    return true;
}

// ---- GIF -------------------------------------------------------------------

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int GifRead(GifFileType* gif, GifByteType* out, int want)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (want <= 0) return 0;
    const size_t left = src->size - src->at;
    const size_t n = size_t(want) < left ? size_t(want) : left;
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
    return int(n);
}

} // namespace

bool JPEG_Decode(const void* data, size_t size, DecodedImage& out)
{
    out = DecodedImage{};
    if (!data || size < 3) return false;
    auto* s = new JpegState{};
    s->info.err = jpeg_std_error(&s->error.mgr);
    s->error.mgr.error_exit = JpegErrorExit;
    s->error.mgr.output_message = JpegNoMessage;
    s->error.mgr.emit_message = JpegWarningIsError;
    const bool ok = JpegRun(*s, data, size);
    jpeg_destroy_decompress(&s->info);
    if (ok) out = std::move(s->image);
    delete s;
    return ok;
}

namespace {

// Rows of an interlaced image arrive in four passes: every eighth row from
// 0, every eighth from 4, every fourth from 2, every second from 1.
constexpr int kInterlaceStart[4] = {0, 4, 2, 1};
constexpr int kInterlaceStep[4] = {8, 8, 4, 2};

// The transparent index a graphic control extension gives (its block is a
// length byte, then the bytes), or none when the block is malformed.
int GcbTransparency(const GifByteType* block)
{
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) != GIF_OK) return NO_TRANSPARENT_COLOR;
    return gcb.TransparentColor;
}

// Reads the records up to the first image and decodes that image one row at
// a time onto the screen: the frames after it are never read, and no raster
// of the image's own size is ever held (a frame far larger than the screen
// costs one row of it).
bool GifFirstImage(GifFileType* gif, DecodedImage& out)
{
    int transparent = NO_TRANSPARENT_COLOR;
    bool controlSeen = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
            // The first control block before the image is the one it keeps.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && !controlSeen) {
                transparent = GcbTransparency(block);
                controlSeen = true;
            }
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false;
        if (DGifGetImageDesc(gif) != GIF_OK) return false;
        break;
    }
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || !Image_SizeAccepted(d.Width, d.Height)) return false;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    std::vector<GifPixelType> row(size_t(d.Width));
    auto place = [&](int y) {
        const int ty = d.Top + y;
        if (ty < 0 || ty >= out.height) return;
        for (int x = 0; x < d.Width; ++x) {
            const int tx = d.Left + x;
            if (tx < 0 || tx >= out.width) continue;
            const int index = row[size_t(x)];
            if (index >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[index];
            const uint32_t alpha = index == transparent ? 0u : 0xFF000000u;
            out.pixels[size_t(ty) * size_t(out.width) + size_t(tx)] =
                alpha | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        }
    };
    if (d.Interlace) {
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kInterlaceStart[pass]; y < d.Height; y += kInterlaceStep[pass]) {
                if (DGifGetLine(gif, row.data(), d.Width) != GIF_OK) return false;
                place(y);
            }
    } else {
        for (int y = 0; y < d.Height; ++y) {
            if (DGifGetLine(gif, row.data(), d.Width) != GIF_OK) return false;
            place(y);
        }
    }
    // A record (another frame, an extension or the trailer) must follow: a
    // file cut right after the image is as damaged as one cut inside it.
    // What the record holds is never read.
    GifRecordType next;
    return DGifGetRecordType(gif, &next) == GIF_OK;
}

} // namespace

bool GIF_Decode(const void* data, size_t size, DecodedImage& out)
{
    out = DecodedImage{};
    if (!data || size < 6) return false;
    GifSource src{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, GifRead, &error);
    if (!gif) return false;
    // The screen's size is known once the file is open: refuse it before
    // any image is read. A few bytes can claim the largest screen, so its
    // pixel count is bounded too.
    const bool ok = Image_SizeAccepted(gif->SWidth, gif->SHeight) && Image_CopiesFit(gif->SWidth, gif->SHeight) &&
                    GifFirstImage(gif, out);
    DGifCloseFile(gif, &error);
    if (!ok) out = DecodedImage{};
    return ok;
}

namespace {

uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

bool BMP_Decode(const void* data, size_t size, DecodedImage& out)
{
    out = DecodedImage{};
    const auto* d = static_cast<const uint8_t*>(data);
    if (!d || size < 54 || d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t pixelsAt = LE32(d + 10);
    const uint32_t headerSize = LE32(d + 14);
    if (headerSize < 40 || headerSize > size - 14) return false;
    const int32_t width = int32_t(LE32(d + 18));
    const int32_t rawHeight = int32_t(LE32(d + 22));
    const uint16_t bpp = LE16(d + 28);
    const uint32_t compression = LE32(d + 30);
    uint32_t colours = LE32(d + 46);
    if (LE16(d + 26) != 1 || compression != 0) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    if (rawHeight == INT32_MIN) return false;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (!Image_SizeAccepted(width, height) || !Image_CopiesFit(width, height)) return false;

    const uint8_t* palette = nullptr;
    if (bpp <= 8) {
        if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
        const size_t paletteAt = 14 + size_t(headerSize);
        if (paletteAt + size_t(colours) * 4 > size) return false;
        palette = d + paletteAt;
    }
    const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;
    if (pixelsAt > size || (size - pixelsAt) / stride < size_t(height)) return false;

    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * size_t(height), 0);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = d + pixelsAt + size_t(row) * stride;
        const int32_t y = topDown ? row : height - 1 - row;
        uint32_t* dst = out.pixels.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c;
            if (bpp == 24 || bpp == 32) {
                const uint8_t* p = src + size_t(x) * (bpp / 8);
                c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            } else {
                const size_t bit = size_t(x) * bpp;
                const uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (index >= colours) {
                    out = DecodedImage{};
                    return false;
                }
                const uint8_t* p = palette + size_t(index) * 4;
                c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
            dst[x] = 0xFF000000u | c;
        }
    }
    return true;
}
