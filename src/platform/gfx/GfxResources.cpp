// Resource objects of the graphics device layer: reference counting, memory
// copies and the lock bookkeeping that every backend shares.
#include <algorithm>

#include "platform/gfx/GfxDeviceBase.h"

GfxResource::GfxResource(GfxDeviceBase* device, GfxPool pool, bool tracked)
    : m_device(device), m_pool(pool), m_tracked(tracked)
{
    // Track gets the object while only its GfxResource part is built, so virtual calls made from
    // there do not reach the derived class yet.
    if (m_device && m_tracked) m_device->Track(this);
}

GfxResource::~GfxResource()
{
    // The condition is the constructor's, so a level surface, which was never tracked, is not
    // taken off the list either. Derived destructors have already run by now.
    if (m_device && m_tracked) m_device->Untrack(this);
}

uint32_t GfxResource::Release()
{
    // The new count is kept in a local because the object, and m_refs with it, is gone after the
    // delete.
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// ---- surfaces

GfxSurface::GfxSurface(GfxDeviceBase* device, GfxPool pool, const GfxSurfaceDesc& desc)
    : GfxResource(device, pool), m_desc(desc)
{
}

// A level surface is not on the device's resource list: it lives exactly as
// long as its texture and is counted through it.
GfxSurface::GfxSurface(GfxTexture* container, uint32_t level)
    : GfxResource(container->Device(), container->Pool(), false), m_container(container), m_level(level)
{
    // The size is the level's own, not the texture's: level 7 of a 256x64 texture gives a 2x1
    // surface.
    m_desc.width = container->LevelWidth(level);
    m_desc.height = container->LevelHeight(level);
    m_desc.format = container->Desc().format;
    m_desc.usage = container->Desc().usage;
    m_desc.lockable = true;
}

GfxSurface::~GfxSurface() = default;

// A reference to a level surface is a reference to its texture, so holding any one level keeps the
// whole texture and its other levels alive. The surface's own count plays no part then.
uint32_t GfxSurface::AddRef()
{
    return m_container ? m_container->AddRef() : GfxResource::AddRef();
}

uint32_t GfxSurface::Release()
{
    // When this drops the texture's last reference, the texture's destructor deletes this surface
    // too, so no member may be touched after the call. The count returned for a level is the
    // texture's.
    return m_container ? m_container->Release() : GfxResource::Release();
}

bool GfxSurface::IsLocked() const
{
    // A level's lock state lives in the texture, so a lock taken through the texture shows here as
    // well.
    if (m_container) return m_container->m_locked[m_level] != 0;
    return m_locked;
}

GfxResult GfxSurface::LockRect(GfxLockedRect& out, const GfxRect* rect, uint32_t flags)
{
    // Level surfaces take the same path as GfxTexture::LockRect, which keeps one set of lock
    // records per level whichever object the caller uses.
    if (m_container) return m_container->LockRect(m_level, out, rect, flags);
    GfxDeviceBase* dev = Device();
    if (!dev) return GfxResult::InvalidCall;
    return dev->SurfaceLock(this, out, rect, flags);
}

GfxResult GfxSurface::UnlockRect()
{
    if (m_container) return m_container->UnlockRect(m_level);
    GfxDeviceBase* dev = Device();
    if (!dev) return GfxResult::InvalidCall;
    return dev->SurfaceUnlock(this);
}

// ---- textures

GfxTexture::GfxTexture(GfxDeviceBase* device, GfxPool pool, const GfxTextureDesc& desc)
    : GfxResource(device, pool), m_desc(desc)
{
    // The per-level arrays are sized before anything else because LevelCopy indexes m_levelData.
    // The copies themselves start empty and a null surface means that the level has not been asked
    // for yet.
    m_levelData.resize(desc.levels);
    m_surfaces.assign(desc.levels, nullptr);
    m_locked.assign(desc.levels, 0);
    m_lockRect.assign(desc.levels, GfxRect{});
    m_lockFlags.assign(desc.levels, 0);
    // Compressed levels are handed to the device whole from the start; the
    // others are made when needed.
    if (!IsRenderTarget() && Gfx_IsCompressed(desc.format)) {
        for (uint32_t l = 0; l < desc.levels; ++l) LevelCopy(l);
    }
}

// Returns the level's memory copy, growing it to full size on first use. New bytes are zero and
// existing ones are kept, so repeated calls are harmless. The level must be below desc.levels. A
// 10x6 DXT1 level needs 3 blocks of 8 bytes by 2 block rows, 48 bytes in all.
std::vector<uint8_t>& GfxTexture::LevelCopy(uint32_t level)
{
    std::vector<uint8_t>& data = m_levelData[level];
    const size_t need =
        size_t(Gfx_RowPitch(m_desc.format, LevelWidth(level))) * Gfx_RowCount(m_desc.format, LevelHeight(level));
    if (data.size() < need) data.resize(need, 0);
    return data;
}

GfxTexture::~GfxTexture()
{
    // Level surfaces are deleted directly: their Release would go back to this texture's count,
    // which has already run out. Levels never asked for are null, which delete accepts.
    for (GfxSurface* s : m_surfaces) delete s;
}

// Each level halves the one before, rounding down, and stops at 1: a width of 100 runs 50, 25, 12,
// 6, 3, 1, 1. The shift is defined only for levels below 32.
uint32_t GfxTexture::LevelWidth(uint32_t level) const { return std::max(1u, m_desc.width >> level); }
uint32_t GfxTexture::LevelHeight(uint32_t level) const { return std::max(1u, m_desc.height >> level); }

GfxResult GfxTexture::GetSurfaceLevel(uint32_t level, GfxSurface** out)
{
    if (!out || level >= m_desc.levels) return GfxResult::InvalidCall;
    // The surface is made once and kept, so asking for the same level again returns the same
    // pointer.
    if (!m_surfaces[level]) m_surfaces[level] = new GfxSurface(this, level);
    // The caller's reference is counted on the texture, where the surface's Release gives it back.
    AddRef();
    *out = m_surfaces[level];
    return GfxResult::Ok;
}

GfxResult GfxTexture::LockRect(uint32_t level, GfxLockedRect& out, const GfxRect* rect, uint32_t flags)
{
    GfxDeviceBase* dev = Device();
    if (!dev) return GfxResult::InvalidCall;
    return dev->TextureLock(this, level, out, rect, flags);
}

GfxResult GfxTexture::UnlockRect(uint32_t level)
{
    GfxDeviceBase* dev = Device();
    if (!dev) return GfxResult::InvalidCall;
    return dev->TextureUnlock(this, level);
}

GfxResult GfxTexture::WriteLevel(uint32_t level, const void* pixels)
{
    GfxDeviceBase* dev = Device();
    if (!dev) return GfxResult::InvalidCall;
    return dev->TextureWrite(this, level, pixels);
}

GfxResult GfxTexture::WriteLevelCorner(uint32_t level, uint32_t width, uint32_t height, const void* pixels)
{
    GfxDeviceBase* dev = Device();
    if (!dev) return GfxResult::InvalidCall;
    return dev->TextureWriteCorner(this, level, width, height, pixels);
}

// ---- vertex buffers

GfxVertexBuffer::GfxVertexBuffer(GfxDeviceBase* device, GfxPool pool, uint32_t length, uint32_t usage,
                                 uint32_t fvf)
    : GfxResource(device, pool), m_length(length), m_usage(usage), m_fvf(fvf), m_data(length, 0)
{
}


// Hands out a pointer straight into m_data, with one lock at a time. A size of 0 means everything
// from offset to the end: offset 40 in a 100-byte buffer locks 60 bytes.
GfxResult GfxVertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags)
{
    if (!out || m_locked) return GfxResult::InvalidCall;
    if (size == 0) {
        if (offset > m_length) return GfxResult::InvalidCall;
        size = m_length - offset;
    }
    // The length is compared by subtraction because offset + size could wrap: 40 + 0xFFFFFFF0 is
    // 24 in 32 bits. Testing offset first keeps the subtraction from going below zero.
    if (offset > m_length || size > m_length - offset) return GfxResult::InvalidCall;
    m_locked = true;
    m_lockOffset = offset;
    m_lockSize = size;
    m_lockFlags = flags;
    *out = m_data.data() + offset;
    return GfxResult::Ok;
}

// Ends the lock and adds its bytes to the dirty range, which the GL backend uploads and empties at
// the next draw from this buffer. Read-only and empty locks leave the range as it is.
GfxResult GfxVertexBuffer::Unlock()
{
    if (!m_locked) return GfxResult::InvalidCall;
    m_locked = false;
    if (!(m_lockFlags & GfxLock_ReadOnly) && m_lockSize > 0) {
        if (m_lockFlags & GfxLock_Discard) m_discarded = true;
        uint32_t end = m_lockOffset + m_lockSize;
        // A begin at or past the end means nothing is dirty. The range is then replaced, not
        // merged, since a minimum with the emptied 0..0 would always pull the begin down to 0.
        if (m_dirtyBegin >= m_dirtyEnd) {
            m_dirtyBegin = m_lockOffset;
            m_dirtyEnd = end;
        } else {
            // One range covers all the writes, gaps included: 0..16 and then 64..80 become 0..80.
            // The gap's bytes come from m_data, which holds the whole buffer.
            m_dirtyBegin = std::min(m_dirtyBegin, m_lockOffset);
            m_dirtyEnd = std::max(m_dirtyEnd, end);
        }
    }
    return GfxResult::Ok;
}

// ---- declarations and shaders

GfxVertexDeclaration::GfxVertexDeclaration(GfxDeviceBase* device, std::vector<GfxVertexElement> elements)
    : GfxResource(device, GfxPool::Managed), m_elements(std::move(elements))
{
    // The stride is the furthest end of any stream 0 element, whatever their order: Float3 at 0,
    // Color at 12 and Float2 at 16 give 24. Padding after the last element is not counted.
    for (const GfxVertexElement& e : m_elements)
        if (e.stream == 0) m_stride = std::max<uint32_t>(m_stride, e.offset + Gfx_DeclTypeSize(e.type));
}

GfxShader::GfxShader(GfxDeviceBase* device, GfxShaderStage stage, std::string source)
    : GfxResource(device, GfxPool::Managed), m_stage(stage), m_source(std::move(source))
{
}
