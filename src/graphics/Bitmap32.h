// A 32-bit image in memory: 0xAARRGGBB words (bytes blue, green, red, alpha),
// rows top to bottom without padding. An invalid bitmap has no pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/PixelVector.h"

// 32-bit pixels that belong to someone else (a decoder's block, a read-back,
// a frame of an animation): what the bitmap constructors below take. It
// stands where a 32-bit device-independent bitmap and its loader would: the
// decoders here give 32-bit pixels only, so no other kind exists.
struct BitmapView {
    const uint32_t* pixels = nullptr;   // width x height 0xAARRGGBB words, rows top first
    int width = 0, height = 0;
};

class CBitmap32 {
public:
    CBitmap32() = default;
    CBitmap32(const CBitmap32& other) = default;                 // CopyConstruct
    CBitmap32(const CBitmap32& other, int x, int y, int width, int height);   // ConstructPart
    CBitmap32(int width, int height, uint32_t colourBGR);        // ConstructFilled, opaque
    // Takes a copy of ARGB words.
    CBitmap32(const uint32_t* pixels, int width, int height);
    // Opaque gradient from colour1 (0x00BBGGRR) to colour2: kind 0 horizontal,
    // 1 vertical, 2 rectangle, 3 ellipse, 4 double horizontal, 5 double vertical;
    // any other kind is opaque black.
    // A copy of the view's pixels with their own alpha, then the options
    // (ApplyOptions); an empty view gives an invalid bitmap.
    static CBitmap32 ConstructFromBitmap(BitmapView view, bool removeBackground, bool smooth);
    // The same with every pixel made opaque first.
    static CBitmap32 ConstructFromAnyBitmap(BitmapView view, bool removeBackground, bool smooth);
    // The same over pixels the bitmap takes instead of copying (width x
    // height words; another count gives an invalid bitmap).
    static CBitmap32 ConstructFromBitmap(PixelVector&& pixels, int width, int height, bool removeBackground,
                                         bool smooth);
    static CBitmap32 ConstructFromAnyBitmap(PixelVector&& pixels, int width, int height,
                                            bool removeBackground, bool smooth);
    // ConstructFromBitmap when keepAlpha is set, else ConstructFromAnyBitmap.
    static CBitmap32 Construct(BitmapView view, bool removeBackground, bool smooth, bool keepAlpha);
    static CBitmap32 ConstructGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
    virtual ~CBitmap32() = default;
    CBitmap32& operator=(const CBitmap32& other) = default;      // Assign

    bool IsValid() const { return m_valid; }
    int  GetWidth() const { return m_width; }
    int  GetHeight() const { return m_height; }
    uint32_t        GetByteSize() const { return uint32_t(m_pixels.size() * 4); }
    const uint32_t* GetData() const { return m_pixels.data(); }
    uint32_t*       GetData() { return m_pixels.data(); }
    uint32_t Pixel(int x, int y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }

    // Nearest neighbour; nothing when the size is unchanged or the bitmap invalid.
    void Resize(int width, int height);
    // Box of the pixels whose alpha is not 0; (width-1, height-1, 0, 0) when none is.
    void GetOpaqueBounds(int& left, int& top, int& right, int& bottom) const;
    // Over the common area: alpha = min(own alpha, (red + green + blue of other) / 3).
    void SetAlphaFromBitmap(const CBitmap32& other);
    // Remove background (the bottom-left pixel's colour becomes transparent),
    // then colour bleed into transparent pixels, then optionally smoothing.
    void ApplyOptions(bool removeBackground, bool smooth);
    BitmapView View() const { return {m_pixels.data(), m_width, m_height}; }
    // The pixels as red, green, blue, alpha bytes (for the PNG writer).
    std::vector<uint8_t> ToTBitmap() const;
    std::vector<uint8_t> ToRGBA() const { return ToTBitmap(); }

private:
    void Adopt(PixelVector&& pixels, int width, int height);
    // Every pixel opaque, then the options (the removal in the same pass).
    void MakeOpaque(bool removeBackground, bool smooth);
    // The background removal (every other pixel made opaque when opaque is
    // set), the colour bleed into transparent pixels, then the smoothing
    // when asked.
    void RemoveAndBleed(bool opaque, bool smooth);

    bool m_valid = false;
    int  m_width = 0, m_height = 0;
    PixelVector m_pixels;
};
