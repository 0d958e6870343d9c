/*
 * Decodes the first PNG pages of a package's TXTR chunk on worker threads and hands each result to
 * the caller that names the same image address and byte count. Start fills a list of futures, Take
 * moves one out and Drop empties the list. One mutex guards the list and is released before
 * waiting for a decode, so a slow page does not block the other calls.
 */
#include "graphics/GR_TextureDecode.h"

#include <future>
#include <mutex>
#include <vector>

#include "core/ByteReader.h"
#include "core/Package.h"
#include "core/StartTrace.h"
#include "graphics/GR_Texture.h"
#include "graphics/Image_PNG.h"
#include "runtime/CommandLine.h"

namespace {

// Pages beyond this many are decoded by the loader as they come.
constexpr size_t kMaxPagesAhead = 8;

struct Page {
    const uint8_t* image = nullptr;
    size_t bytes = 0;
    std::future<PngImage> pixels;   // an image without pixels when the decode failed
};

std::mutex s_lock;
std::vector<Page> s_pages;

PngImage DecodePage(const uint8_t* image, size_t bytes)
{
    PngImage img;
    // Null pixels are the sign of failure that Take tests, so a failed decode is replaced by an
    // empty image.
    if (!ReadPNG_LoadQuietly(image, bytes, img)) img = PngImage{};
    StartTrace_Mark("texture page decoded ahead");
    return img;
}

} // namespace

void GR_TextureDecode_Start(const uint8_t* package, size_t size)
{
    // Must come before the lock below, because Drop takes the same mutex and it is not recursive.
    GR_TextureDecode_Drop();
    if (!package || g_Settings.createTexturesOnDemand) return;
    const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
    if (!txtr || txtr->size == 0 || txtr->end() > size) return;
    // The loader's own checks: what it would refuse is left to it.
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(txtr->offset, txtr->size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return;
    std::lock_guard<std::mutex> lk(s_lock);
    for (uint32_t i = 0; i < count && s_pages.size() < kMaxPagesAhead; ++i) {
        const uint32_t at = r.u32();
        // Each table entry is an offset from the package's start. Testing at against the end first
        // keeps the unsigned subtraction from wrapping.
        if (at < txtr->offset || at > txtr->end() || txtr->end() - at < 8) return;
        ByteReader e = pkg.at(at, 8);
        e.u32();
        const uint32_t image = e.u32();
        if (!e.ok() || image < txtr->offset || image >= txtr->end()) return;
        const uint8_t* data = package + image;
        // Runs to the end of the chunk, not of the image; Take must be given the same count to
        // find the page.
        const size_t bytes = txtr->end() - image;
        if (!ReadPNG_IsPNG(data, bytes)) continue;
        Page page;
        page.image = data;
        page.bytes = bytes;
        page.pixels = std::async(std::launch::async, DecodePage, data, bytes);
        s_pages.push_back(std::move(page));
    }
}

bool GR_TextureDecode_Take(const uint8_t* image, size_t bytes, PngImage& out)
{
    std::future<PngImage> pixels;
    {
        std::lock_guard<std::mutex> lk(s_lock);
        for (auto it = s_pages.begin(); it != s_pages.end(); ++it) {
            if (it->image != image || it->bytes != bytes) continue;
            pixels = std::move(it->pixels);
            s_pages.erase(it);
            break;
        }
    }
    if (!pixels.valid()) return false;
    out = pixels.get();
    return out.pixels != nullptr;
}

void GR_TextureDecode_Drop()
{
    std::vector<Page> pages;
    {
        std::lock_guard<std::mutex> lk(s_lock);
        pages.swap(s_pages);
    }
    // The threads read the package memory directly, so it must stay valid until this loop has
    // waited for them.
    for (Page& page : pages) {
        PngImage img = page.pixels.get();
        ReadPNG_Free(img);
    }
}

int GR_TextureDecode_Pending()
{
    std::lock_guard<std::mutex> lk(s_lock);
    return int(s_pages.size());
}
