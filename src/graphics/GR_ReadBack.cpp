/*
 * Moves 32-bit pixels between the device and memory blocks, in both directions. Reads from the
 * bound target or from a render-target texture go through ReadThroughTarget, which stretches the
 * rectangle into a lockable target and copies that row by row; plain ARGB textures are locked
 * directly. Writes mirror this, with a staging target for render-target textures. The open batch
 * is flushed before the pixels are touched, so that queued drawing takes effect first.
 * GR_Screen_ToBitmap builds on the screen read, and frees the block once the bitmap has been made.
 */
#include "graphics/GR_ReadBack.h"

#include <algorithm>
#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/GfxDevice.h"

namespace {

// Copies a rectangle of a target into a lockable target and reads it row by
// row into out (rows of outWidth words, placed at (dx, dy)).
bool ReadThroughTarget(GfxSurface* source, const GfxRect& rect, uint32_t targetW, uint32_t targetH, uint32_t* out,
                       int outWidth, int dx, int dy)
{
    // The copy is created lockable because an ordinary render target cannot be locked for reading.
    // targetW x targetH may exceed the rectangle, but must not be smaller: only the w x h corner
    // at the origin is filled and read.
    GfxRef<GfxSurface> copy;
    if (g_pD3DDevice->CreateRenderTarget(targetW, targetH, GfxFormat::A8R8G8B8, 0, true, copy.out()) != GfxResult::Ok)
        return false;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    GfxRect dst{0, 0, w, h};
    if (g_pD3DDevice->StretchRect(source, &rect, copy.get(), &dst, GfxTextureFilter::Linear) != GfxResult::Ok)
        return false;
    GfxLockedRect lr;
    if (copy->LockRect(lr, nullptr, GfxLock_ReadOnly) != GfxResult::Ok) return false;
    // The pitch is in bytes and may be larger than w * 4, so the rows cannot be copied as one
    // block.
    for (int r = 0; r < h; ++r)
        std::memcpy(out + size_t(dy + r) * size_t(outWidth) + size_t(dx),
                    static_cast<const uint8_t*>(lr.bits) + size_t(r) * size_t(lr.pitch), size_t(w) * 4);
    copy->UnlockRect();
    return true;
}

}  // namespace

// The limits are right and bottom edges in target coordinates, not sizes counted from x and y. A
// negative x moves the rectangle instead of trimming it: x = -5 with width 20 reads columns 0 to
// 19. A failure after the target is obtained leaves width and height at 0.
uint32_t* GR_D3D_ReadScreen(int limitWidth, int limitHeight, int x, int y, int& width, int& height)
{
    GraphicsFlush();
    if (!g_pD3DDevice) return nullptr;
    GfxRef<GfxSurface> target;
    if (g_pD3DDevice->GetRenderTarget(0, target.out()) != GfxResult::Ok || !target) return nullptr;
    const int sw = int(target->Desc().width), sh = int(target->Desc().height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    const int right = int(std::min<int64_t>({int64_t(x) + width, limitWidth, sw}));
    const int bottom = int(std::min<int64_t>({int64_t(y) + height, limitHeight, sh}));
    width = right - x;
    height = bottom - y;
    if (width <= 0 || height <= 0) {
        width = height = 0;
        return nullptr;
    }
    auto* out = static_cast<uint32_t*>(MEM_ALLOC(size_t(width) * size_t(height) * 4));
    // The copy's size is rounded up to a multiple of 8, so width 13 gives 16; the output rows keep
    // the exact width.
    const uint32_t tw = uint32_t(width + 7) & ~7u, th = uint32_t(height + 7) & ~7u;
    if (!ReadThroughTarget(target.get(), GfxRect{x, y, right, bottom}, tw, th, out, width, 0, 0)) {
        MEM_FREE(out);
        width = height = 0;
        return nullptr;
    }
    return out;
}

// A block that is not null does not prove that anything was read: a failed setup, lock or stretch,
// or a rectangle outside the texture, still returns it. Its rows stay width words long even when
// the texture covers only part of them.
uint32_t* GR_D3D_ReadTexture(CTexture* t, int x, int y, int width, int height)
{
    GraphicsFlush();
    if (!t || width <= 0 || height <= 0) return nullptr;
    x = std::max(x, 0);
    y = std::max(y, 0);
    auto* out = static_cast<uint32_t*>(MEM_ALLOC(size_t(width) * size_t(height) * 4));
    if (!t->texture && !SetupD3DTexture(t)) return out;
    const int right = int(std::min<int64_t>(int64_t(x) + width, t->Width()));
    const int bottom = int(std::min<int64_t>(int64_t(y) + height, t->Height()));
    if (right <= x || bottom <= y || !t->texture) return out;
    if (t->renderTarget) {
        if (t->surface) ReadThroughTarget(t->surface, GfxRect{x, y, right, bottom}, uint32_t(width), uint32_t(height), out, width, 0, 0);
        return out;
    }
    if (t->kind != kTexKindARGB) return out;
    GfxLockedRect lr;
    if (t->texture->LockRect(0, lr, nullptr, GfxLock_ReadOnly) != GfxResult::Ok) return out;
    // The whole level is locked, so both the row r and the column offset x * 4 are applied to the
    // source.
    for (int r = y; r < bottom; ++r)
        std::memcpy(out + size_t(r - y) * size_t(width),
                    static_cast<const uint8_t*>(lr.bits) + size_t(r) * size_t(lr.pitch) + size_t(x) * 4,
                    size_t(right - x) * 4);
    t->texture->UnlockRect(0);
    return out;
}

uint32_t* GR_D3D_ReadTextureRegion(CTexture* t, int x, int y, int width, int height)
{
    return GR_D3D_ReadTexture(t, x, y, width, height);
}

// A block wholly outside the texture counts as success with nothing written. Unlike in the reads,
// a negative x or y trims the block and does not move it.
bool GR_D3D_WriteTexture(const uint32_t* pixels, CTexture* t, int x, int y, int width, int height)
{
    GraphicsFlush();
    if (!pixels || !t || width <= 0 || height <= 0 || !g_pD3DDevice) return false;
    if (!t->texture && !SetupD3DTexture(t)) return false;
    // The part of the block that lands inside the texture.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = int(std::min<int64_t>(int64_t(x) + width, t->Width()));
    const int y1 = int(std::min<int64_t>(int64_t(y) + height, t->Height()));
    if (x1 <= x0 || y1 <= y0) return true;
    const int w = x1 - x0, h = y1 - y0;
    // Finds the source pixel for texture row r at column x0. With x = -5 and width 20, x0 is 0, so
    // each row starts 5 words in and 15 pixels are used at most.
    auto row = [&](int r) { return pixels + size_t(r - y) * size_t(width) + size_t(x0 - x); };
    if (t->renderTarget) {
        GfxRef<GfxSurface> staging;
        if (g_pD3DDevice->CreateRenderTarget(uint32_t(w), uint32_t(h), GfxFormat::A8R8G8B8, 0, true, staging.out()) !=
            GfxResult::Ok)
            return false;
        GfxLockedRect lr;
        if (staging->LockRect(lr, nullptr, 0) != GfxResult::Ok) return false;
        for (int r = y0; r < y1; ++r)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(r - y0) * size_t(lr.pitch), row(r), size_t(w) * 4);
        staging->UnlockRect();
        GfxRect dst{x0, y0, x1, y1};
        return g_pD3DDevice->StretchRect(staging.get(), nullptr, t->surface, &dst, GfxTextureFilter::Point) ==
               GfxResult::Ok;
    }
    if (t->kind != kTexKindARGB) return false;
    // The kept copy has no padding: its rows are Width() * 4 bytes. It is updated before the lock,
    // so it holds the new pixels even if the lock then fails.
    if (t->keptPixels)
        for (int r = y0; r < y1; ++r)
            std::memcpy(t->keptPixels + (size_t(r) * t->Width() + size_t(x0)) * 4, row(r), size_t(w) * 4);
    GfxLockedRect lr;
    GfxRect rect{x0, y0, x1, y1};
    // Only the rectangle is locked, so bits already points at (x0, y0) and the destination needs
    // no column offset.
    if (t->texture->LockRect(0, lr, &rect, 0) != GfxResult::Ok) return false;
    for (int r = y0; r < y1; ++r)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(r - y0) * size_t(lr.pitch), row(r), size_t(w) * 4);
    t->texture->UnlockRect(0);
    return true;
}

CBitmap32* GR_Screen_ToBitmap(int x, int y, int width, int height)
{
    const int64_t boundsWidth = int64_t(g_ViewBounds.right) - g_ViewBounds.left;
    const int64_t boundsHeight = int64_t(g_ViewBounds.bottom) - g_ViewBounds.top;
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (int64_t(x) + width > boundsWidth) width = int(boundsWidth - x);
    if (int64_t(y) + height > boundsHeight) height = int(boundsHeight - y);
    if (width < 1 || height < 1) return nullptr;
    int readWidth = width, readHeight = height;
    // The limits are passed as x + width and y + height because GR_D3D_ReadScreen takes edges.
    // readWidth and readHeight may come back smaller, and the bitmap must use them to match the
    // row length of the block.
    uint32_t* pixels = GR_D3D_ReadScreen(x + width, y + height, x, y, readWidth, readHeight);
    if (!pixels) return nullptr;
    // A target smaller than the view bounds gives what it holds.
    auto* bitmap = new CBitmap32(pixels, readWidth, readHeight);
    MEM_FREE(pixels);
    return bitmap;
}
