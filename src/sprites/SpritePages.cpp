#include "sprites/SpritePages.h"

#include "graphics/Bitmap32.h"
#include "graphics/GR_Texture.h"

#include <algorithm>
#include <cstring>

namespace {

// The most texels a shared page holds (it is filled in memory first, then
// written to the device in one go): 16 MB.
constexpr int64_t kSpritePageTexels = int64_t(1) << 22;

// What lies between two frames along one axis of a page.
enum class Border {
    Copies,   // the texels a texture of the frame's own gave at its edges
    Before,   // a copy of the frame's first texels before it only
    None,     // nothing: frames abut
};

// Copies cost two texels a frame along the axis, a copy before it one: each
// is used only where it costs at most a quarter (a third for the one
// before) of the frame's own texels, so a page holds little more than its
// frames and a sprite of thin frames stays within three copies of them.
// The copy before a frame is the one point sampling needs: a pixel centre
// that lies exactly on a frame's first edge may round to the texel before.
Border BorderFor(int side) { return side >= 8 ? Border::Copies : side >= 3 ? Border::Before : Border::None; }

// Whether a texture of the frame's own had exactly this side, so that its
// edge texels clamped to themselves, rather than a side rounded up with
// zeros beyond the frame.
bool OwnSideExact(int side)
{
    return g_bCreateTexturesOnDemand || GR_D3D_RoundTextureSize(uint32_t(side)) == uint32_t(side);
}

// The layout of frames along one axis of a page: each frame starts a stride
// after the one before; the first starts at the page's edge, where the
// device's clamp gives what copies of the frame's first texels would.
struct Axis {
    Border border = Border::None;
    int cell = 1;        // the largest frame side
    int before = 0;      // texels before a frame that does not start the page
    int after = 0;       // texels after a frame
    int lastAfter = 0;   // after the frames that end the page
    int stride = 1;
    int most = 1;        // frames along the axis on the largest page
};

// uniform: every frame's side is the cell's, which its own texture had
// exactly, so the clamp at the page's far edge gives the copies too.
Axis MakeAxis(int cell, bool uniform, int limit)
{
    Axis a;
    a.cell = cell;
    a.border = BorderFor(cell);
    a.before = a.border == Border::None ? 0 : 1;
    a.after = a.border == Border::Copies ? 1 : 0;
    a.lastAfter = a.border == Border::Copies && uniform ? 0 : a.after;
    a.stride = cell + a.before + a.after;
    a.most = cell + a.lastAfter > limit ? 1 : 1 + (limit - cell - a.lastAfter) / a.stride;
    return a;
}

int Extent(const Axis& a, int count) { return (count - 1) * a.stride + a.cell + a.lastAfter; }

// Writes the frame at (x, y) of the page with the texels around it that a
// texture of its own gave a linear filter at its edges.
void PutFrame(std::vector<uint32_t>& page, int pageW, int pageH, const CBitmap32& frame, int x, int y,
              const Axis& ax, const Axis& ay)
{
    const int w = frame.GetWidth(), h = frame.GetHeight();
    const bool left = ax.border != Border::None && x > 0;
    const bool right = ax.border == Border::Copies && x + w < pageW;
    const bool rightCopies = right && ax.border == Border::Copies && OwnSideExact(w);
    for (int r = 0; r < h; ++r) {
        const uint32_t* src = frame.GetData() + size_t(r) * size_t(w);
        uint32_t* dst = page.data() + size_t(y + r) * size_t(pageW) + size_t(x);
        std::memcpy(dst, src, size_t(w) * 4);
        if (left) dst[-1] = src[0];
        if (rightCopies) dst[w] = src[w - 1];
    }
    // Rows above and below copy the frame's first and last rows with their
    // side texels, which gives the corners too.
    const int x0 = left ? x - 1 : x, x1 = right ? x + w : x + w - 1;
    const size_t span = size_t(x1 - x0 + 1) * 4;
    auto row = [&](int at) { return page.data() + size_t(at) * size_t(pageW) + size_t(x0); };
    if (ay.border != Border::None && y > 0) std::memcpy(row(y - 1), row(y), span);
    if (ay.border == Border::Copies && y + h < pageH && OwnSideExact(h)) std::memcpy(row(y + h), row(y + h - 1), span);
}

void AddPage(int id, bool preload, std::vector<int>& pages)
{
    if (preload && id >= 0) GR_Texture_Preload(id);
    pages.push_back(id);
}

}  // namespace

void SpritePages_Build(const std::vector<CBitmap32*>& bitmaps, bool preload, std::vector<int>& pages,
                       std::vector<SpriteFramePlace>& places)
{
    places.assign(bitmaps.size(), SpriteFramePlace{});
    std::vector<size_t> frames;
    int cellW = 1, cellH = 1;
    for (size_t i = 0; i < bitmaps.size(); ++i)
        if (bitmaps[i] && bitmaps[i]->IsValid()) {
            frames.push_back(i);
            cellW = std::max(cellW, bitmaps[i]->GetWidth());
            cellH = std::max(cellH, bitmaps[i]->GetHeight());
        }
    if (frames.empty()) return;
    bool uniformW = OwnSideExact(cellW), uniformH = OwnSideExact(cellH);
    for (size_t i : frames) {
        uniformW = uniformW && bitmaps[i]->GetWidth() == cellW;
        uniformH = uniformH && bitmaps[i]->GetHeight() == cellH;
    }
    const int limit = GR_D3D_GetMaxTextureSize();
    const Axis ax = MakeAxis(cellW, uniformW, limit), ay = MakeAxis(cellH, uniformH, limit);

    // Frames a page: as many as fit the device's largest texture and the
    // page's texel budget; a frame that has a page to itself keeps the
    // texture of its own it always had.
    const int n = int(frames.size());
    const int64_t byBudget = std::max<int64_t>(1, kSpritePageTexels / (int64_t(ax.stride) * ay.stride));
    int cols = int(std::min<int64_t>({int64_t(n), int64_t(ax.most), byBudget}));
    int rows = int(std::min<int64_t>({int64_t((n + cols - 1) / cols), int64_t(ay.most),
                                      std::max<int64_t>(1, byBudget / cols)}));
    if (Extent(ax, 1) > limit || Extent(ay, 1) > limit) cols = rows = 1;
    const int perPage = cols * rows;

    std::vector<uint32_t> page;
    for (int first = 0; first < n; first += perPage) {
        const int count = std::min(perPage, n - first);
        const int pageIndex = int(pages.size());
        if (count == 1) {
            const size_t i = frames[size_t(first)];
            AddPage(GR_Texture_CreateFromBitmap(bitmaps[i]), preload, pages);
            places[i] = {pageIndex, 0, 0};
            continue;
        }
        const int usedCols = std::min(cols, count), usedRows = (count + usedCols - 1) / usedCols;
        const int pageW = Extent(ax, usedCols), pageH = Extent(ay, usedRows);
        page.assign(size_t(pageW) * size_t(pageH), 0);
        for (int k = 0; k < count; ++k) {
            const size_t i = frames[size_t(first + k)];
            const int x = (k % usedCols) * ax.stride, y = (k / usedCols) * ay.stride;
            PutFrame(page, pageW, pageH, *bitmaps[i], x, y, ax, ay);
            places[i] = {pageIndex, x, y};
        }
        AddPage(GR_Texture_CreatePage(pageW, pageH, page.data()), preload, pages);
    }
}
