/*
 * Reads atlas text into pages and the regions packed on them. SkelAtlas_ReadFile loads the file
 * and hands its text and folder to SkelAtlas_Read, which parses it, has the host create a texture
 * for each page, checks the regions against their pages and computes their texture coordinates. A
 * failure returns null with a message in error, and destroying the half-built atlas disposes the
 * textures created so far. AddPage and AddRegion build an atlas in code, without the parser or its
 * checks.
 */
#include "platform/skeleton/SkeletonAtlas.h"

#include "platform/skeleton/SkeletonHost.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kMaxCoordinate = 1 << 20;   // far beyond any texture, small enough for int sums

// Returns a view into the same characters, valid only as long as they are. A carriage return is
// dropped at the end only, where a CR LF line leaves one.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Makes file text fit for an error message: control characters become question marks and anything
// past 80 characters is cut.
std::string Quoted(std::string_view s)
{
    std::string out = "\"";
    for (char c : s.substr(0, 80)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (s.size() > 80) out += "...";
    return out + "\"";
}

// Splits "a, b, c" into exactly `count` whole numbers within [low, kMaxCoordinate].
bool ParseInts(std::string_view value, int count, long low, int* out)
{
    for (int i = 0; i < count; ++i) {
        size_t comma = value.find(',');
        std::string_view part = Trim(value.substr(0, comma));
        // strtol needs zero-terminated text, which a view is not, so the part is copied; 12
        // characters and the terminator fit the 16-byte buffer.
        if (part.empty() || part.size() > 12) return false;
        char buffer[16];
        memcpy(buffer, part.data(), part.size());
        buffer[part.size()] = 0;
        char* end = nullptr;
        errno = 0;
        long n = strtol(buffer, &end, 10);
        // A non-zero *end means characters were left over, as in "12px"; errno catches numbers too
        // large for a long.
        if (errno || *end || n < low || n > kMaxCoordinate) return false;
        out[i] = static_cast<int>(n);
        // A comma must follow each number but the last. With count 2, "5" fails here for want of a
        // comma, and "1, 2, 3" fails below because one follows the 2.
        if (i + 1 < count) {
            if (comma == std::string_view::npos) return false;
            value.remove_prefix(comma + 1);
        } else if (comma != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Names must match exactly, case included; out keeps its value when none does.
bool ParseFormat(std::string_view v, SkelPageFormat& out)
{
    static const struct { const char* name; SkelPageFormat format; } kFormats[] = {
        {"Alpha", SkelPageFormat::Alpha}, {"Intensity", SkelPageFormat::Intensity},
        {"LuminanceAlpha", SkelPageFormat::LuminanceAlpha}, {"RGB565", SkelPageFormat::RGB565},
        {"RGBA4444", SkelPageFormat::RGBA4444}, {"RGB888", SkelPageFormat::RGB888},
        {"RGBA8888", SkelPageFormat::RGBA8888},
    };
    for (const auto& f : kFormats)
        if (v == f.name) { out = f.format; return true; }
    return false;
}

bool ParseFilter(std::string_view v, SkelPageFilter& out)
{
    static const struct { const char* name; SkelPageFilter filter; } kFilters[] = {
        {"Nearest", SkelPageFilter::Nearest}, {"Linear", SkelPageFilter::Linear},
        {"MipMap", SkelPageFilter::MipMap}, {"MipMapNearestNearest", SkelPageFilter::MipMapNearestNearest},
        {"MipMapLinearNearest", SkelPageFilter::MipMapLinearNearest},
        {"MipMapNearestLinear", SkelPageFilter::MipMapNearestLinear},
        {"MipMapLinearLinear", SkelPageFilter::MipMapLinearLinear},
    };
    for (const auto& f : kFilters)
        if (v == f.name) { out = f.filter; return true; }
    return false;
}

// A line-by-line parser whose state is two pointers: without page_ the next line names a page,
// with page_ alone it reads the page's keys, and with region_ set it reads that region's. The
// pointers stay valid while the vectors grow because each page and region has its own allocation.
// The atlas and error string must outlive the parser.
class AtlasParser {
public:
    AtlasParser(SkelAtlas& atlas, std::string& error) : atlas_(atlas), error_(error) {}

    bool Parse(std::string_view text)
    {
        // Page names are later passed on as C strings, which a zero byte would cut short.
        if (memchr(text.data(), 0, text.size())) return Fail(0, "the text holds a zero byte");
        int lineNumber = 0;
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // The last line may lack a newline; then all the remaining text is taken, which ends
            // the loop.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++lineNumber;
            if (!Line(lineNumber, line)) return false;
        }
        return true;
    }

private:
    bool Fail(int line, const std::string& message)
    {
        error_ = line > 0 ? "atlas line " + std::to_string(line) + ": " + message : "atlas: " + message;
        return false;
    }

    bool Line(int n, std::string_view raw)
    {
        std::string_view line = Trim(raw);
        if (line.empty()) {
            // A blank line closes the page, so the next line with text names a new one. Blank
            // lines before the first page or in a row do no harm.
            page_ = nullptr;
            region_ = nullptr;
            return true;
        }
        if (!page_) {
            auto page = std::make_unique<SkelAtlasPage>();
            page->name = std::string(line);
            page->atlas = &atlas_;
            page_ = page.get();
            atlas_.pages.push_back(std::move(page));
            return true;
        }
        // Looked up in raw because line has lost its indentation; raw has a first character, since
        // line is not empty.
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        const size_t colon = line.find(':');
        // Decides whether an unindented line names a region. Right after a page name, "size: 64,
        // 64" is a page key and "head" starts a region; once a region is open, an unindented line
        // is the next region's name even if it holds a colon.
        if (!indented && (region_ || colon == std::string_view::npos || !IsPageKey(Trim(line.substr(0, colon))))) {
            auto region = std::make_unique<SkelAtlasRegion>();
            region->name = std::string(line);
            region->page = page_;
            region_ = region.get();
            // The flags describe the current region only; left set, they would stop the next one
            // from getting its default original size.
            haveXY_ = haveSize_ = haveOrig_ = false;
            atlas_.regions.push_back(std::move(region));
            return true;
        }
        if (colon == std::string_view::npos) return Fail(n, "expected \"key: value\", found " + Quoted(line));
        std::string_view key = Trim(line.substr(0, colon));
        std::string_view value = Trim(line.substr(colon + 1));
        return region_ ? RegionKey(n, key, value) : PageKey(n, key, value);
    }

    static bool IsPageKey(std::string_view key)
    {
        // A page key missing from this list would, when unindented, be taken as a region name, so
        // a key added to PageKey must be added here too.
        return key == "size" || key == "format" || key == "filter" || key == "repeat" || key == "pma";
    }

    bool PageKey(int n, std::string_view key, std::string_view value)
    {
        SkelAtlasPage& p = *page_;
        if (key == "size") {
            int wh[2];
            if (!ParseInts(value, 2, 1, wh)) return Fail(n, "page size must be two positive whole numbers");
            p.width = wh[0];
            p.height = wh[1];
        } else if (key == "format") {
            if (!ParseFormat(value, p.format)) return Fail(n, "unknown page format " + Quoted(value));
        } else if (key == "filter") {
            size_t comma = value.find(',');
            // The first filter is for shrinking and the second for enlarging; both must be given.
            if (comma == std::string_view::npos || !ParseFilter(Trim(value.substr(0, comma)), p.minFilter) ||
                !ParseFilter(Trim(value.substr(comma + 1)), p.magFilter))
                return Fail(n, "page filter must be two known filters, found " + Quoted(value));
        } else if (key == "repeat") {
            if (value == "none") p.repeatX = p.repeatY = false;
            else if (value == "x") { p.repeatX = true; p.repeatY = false; }
            else if (value == "y") { p.repeatX = false; p.repeatY = true; }
            else if (value == "xy") p.repeatX = p.repeatY = true;
            else return Fail(n, "page repeat must be none, x, y or xy, found " + Quoted(value));
        }
        // Other page keys (premultiplied alpha and the like) do not change geometry.
        return true;
    }

    bool RegionKey(int n, std::string_view key, std::string_view value)
    {
        SkelAtlasRegion& r = *region_;
        int v[4];
        if (key == "rotate") {
            if (value == "true" || value == "90") r.rotate = true;
            else if (value == "false" || value == "0") r.rotate = false;
            else return Fail(n, "region rotate must be true or false, found " + Quoted(value));
        } else if (key == "xy") {
            if (!ParseInts(value, 2, 0, v)) return Fail(n, "region xy must be two whole numbers from 0");
            r.x = v[0]; r.y = v[1]; haveXY_ = true;
        } else if (key == "size") {
            if (!ParseInts(value, 2, 1, v)) return Fail(n, "region size must be two positive whole numbers");
            r.width = v[0]; r.height = v[1]; haveSize_ = true;
        } else if (key == "bounds") {
            // ParseInts has one lower limit for all four numbers, and x and y may be 0, so width
            // and height need their own test.
            if (!ParseInts(value, 4, 0, v) || v[2] < 1 || v[3] < 1)
                return Fail(n, "region bounds must be x, y and a positive width and height");
            r.x = v[0]; r.y = v[1]; r.width = v[2]; r.height = v[3]; haveXY_ = haveSize_ = true;
        } else if (key == "orig") {
            if (!ParseInts(value, 2, 1, v)) return Fail(n, "region orig must be two positive whole numbers");
            r.originalWidth = v[0]; r.originalHeight = v[1]; haveOrig_ = true;
        } else if (key == "offset") {
            if (!ParseInts(value, 2, 0, v)) return Fail(n, "region offset must be two whole numbers from 0");
            r.offsetX = v[0]; r.offsetY = v[1];
        } else if (key == "offsets") {
            if (!ParseInts(value, 4, 0, v) || v[2] < 1 || v[3] < 1)
                return Fail(n, "region offsets must be x, y and a positive original width and height");
            r.offsetX = v[0]; r.offsetY = v[1]; r.originalWidth = v[2]; r.originalHeight = v[3]; haveOrig_ = true;
        } else if (key == "index") {
            if (!ParseInts(value, 1, -1, v)) return Fail(n, "region index must be a whole number from -1");
            r.index = v[0];
        }
        // Nine-patch splits and pads do not change where a region is.
        if (haveSize_ && !haveOrig_) {
            // Runs after each key, so the order of size and orig does not matter: size 30, 40
            // alone gives an original of 30 by 40, a later orig replaces it, and an earlier one is
            // kept.
            r.originalWidth = r.width;
            r.originalHeight = r.height;
        }
        return true;
    }

    SkelAtlas& atlas_;
    std::string& error_;
    SkelAtlasPage* page_ = nullptr;
    SkelAtlasRegion* region_ = nullptr;
    bool haveXY_ = false, haveSize_ = false, haveOrig_ = false;
};

// Needs the final page size, so it runs after the page textures are created. It writes error only
// when it returns false.
bool CheckRegion(const SkelAtlasRegion& r, std::string& error)
{
    const std::string name = "region " + Quoted(r.name);
    if (r.width < 1 || r.height < 1) { error = "atlas: " + name + " has no size"; return false; }
    // Width and height describe the upright image, and a rotated region is packed on its side. One
    // of 30 by 50 takes 50 across, so at x 20 it reaches 70 and does not fit a page 64 wide.
    const long packedW = r.rotate ? r.height : r.width;
    const long packedH = r.rotate ? r.width : r.height;
    if (r.x + packedW > r.page->width || r.y + packedH > r.page->height) {
        error = "atlas: " + name + " lies outside its page " + Quoted(r.page->name);
        return false;
    }
    // The region is a part of its original image: width 30 at offset 4 needs an original width of
    // at least 34.
    if (r.offsetX + static_cast<long>(r.width) > r.originalWidth ||
        r.offsetY + static_cast<long>(r.height) > r.originalHeight) {
        error = "atlas: " + name + " with its offset does not fit its original size";
        return false;
    }
    return true;
}

} // namespace

// Stores the region's packed rectangle as fractions of the page: x 16 and packed width 32 on a
// page 128 wide give u 0.125 and u2 0.375. The results are not kept in step, so call it again
// after changing the rectangle, the rotation or the page size.
void SkelAtlasRegion::UpdateUVs()
{
    // Without a page or a page size the divisor is 1, which avoids dividing by zero and leaves the
    // coordinates in pixels.
    const float pw = page && page->width > 0 ? static_cast<float>(page->width) : 1.0f;
    const float ph = page && page->height > 0 ? static_cast<float>(page->height) : 1.0f;
    const int packedW = rotate ? height : width;
    const int packedH = rotate ? width : height;
    u = x / pw;
    v = y / ph;
    u2 = (x + packedW) / pw;
    v2 = (y + packedH) / ph;
}

SkelAtlas::~SkelAtlas()
{
    // Only pages marked hostTexture, as SkelAtlas_Read marks its own, are given back to the host.
    // This runs before the members are destroyed, so the pages still exist during the call.
    for (auto& page : pages)
        if (page->hostTexture) Skeleton_DisposePageTexture(page.get());
}

// The atlas owns the page; the returned pointer stays valid as more pages are added. The texture
// number is only stored here.
SkelAtlasPage* SkelAtlas::AddPage(std::string name, int width, int height, int texture)
{
    auto page = std::make_unique<SkelAtlasPage>();
    page->name = std::move(name);
    page->width = width;
    page->height = height;
    page->texture = texture;
    page->atlas = this;
    pages.push_back(std::move(page));
    return pages.back().get();
}

SkelAtlasRegion* SkelAtlas::AddRegion(SkelAtlasPage* page, std::string name, int x, int y, int w, int h)
{
    auto region = std::make_unique<SkelAtlasRegion>();
    region->name = std::move(name);
    region->page = page;
    region->x = x;
    region->y = y;
    region->width = region->originalWidth = w;
    region->height = region->originalHeight = h;
    // Uses the page's current size, so the page must have its width and height before regions are
    // added to it.
    region->UpdateUVs();
    regions.push_back(std::move(region));
    return regions.back().get();
}

const SkelAtlasRegion* SkelAtlas::FindRegion(std::string_view name) const
{
    // Searches in the order regions were added, so of several with the same name the first is
    // returned. The match is exact, and null means there is none.
    for (const auto& r : regions)
        if (r->name == name) return r.get();
    return nullptr;
}

std::unique_ptr<SkelAtlas> SkelAtlas_Read(const char* text, size_t length, const char* folder,
                                          void* rendererObject, std::string& error)
{
    error.clear();
    auto atlas = std::make_unique<SkelAtlas>();
    atlas->rendererObject = rendererObject;
    // Null text is read as empty text and so ends in the "no pages" error.
    if (!text) length = 0;
    AtlasParser parser(*atlas, error);
    if (!parser.Parse(std::string_view(text ? text : "", length))) return nullptr;
    if (atlas->pages.empty()) { error = "atlas: no pages"; return nullptr; }
    if (atlas->regions.empty()) { error = "atlas: no regions"; return nullptr; }

    std::string base = folder ? folder : "";
    // Adds a separator only where one is needed: "art" and "hero.png" give "art/hero.png", while
    // an empty folder leaves the page name as it is.
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    for (auto& page : atlas->pages) {
        // Set before the create call, so the destructor disposes this page's texture even if the
        // read fails further on.
        page->hostTexture = true;
        Skeleton_CreatePageTexture(page.get(), (base + page->name).c_str());
        // Tested after the create call, on whatever size the page has by then; the region checks
        // and texture coordinates below depend on it.
        if (page->width <= 0 || page->height <= 0) {
            error = "atlas: page \"" + page->name + "\" has no size";
            return nullptr;
        }
    }
    // A loop of its own, since a region can be checked only once its page has its final size.
    for (auto& region : atlas->regions) {
        if (!CheckRegion(*region, error)) return nullptr;
        region->UpdateUVs();
    }
    return atlas;
}

std::unique_ptr<SkelAtlas> SkelAtlas_ReadFile(const char* path, void* rendererObject, std::string& error)
{
    int length = 0;
    char* block = path ? Skeleton_ReadFile(path, &length) : nullptr;
    if (!block) {
        error = std::string("atlas: cannot read \"") + (path ? path : "") + "\"";
        return nullptr;
    }
    std::string p = path;
    size_t slash = p.find_last_of("/\\");
    // Keeps the trailing slash: "a/b/hero.atlas" gives "a/b/". A path without a slash gives an
    // empty folder.
    std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    auto atlas = SkelAtlas_Read(block, length > 0 ? static_cast<size_t>(length) : 0, folder.c_str(),
                                rendererObject, error);
    // The block belongs to this function. It can go now because the atlas holds its own copies of
    // the names and no views into the text.
    free(block);
    return atlas;
}
