// Texture pages for the frames of sprites made at run time. A sprite of one
// frame keeps a texture of its own, as every image does (its size rounded
// up). Several frames are packed side by side onto shared pages of exactly
// the size they fill, so that a strip of many thin frames costs about its
// own pixels on the device instead of a rounded, padded texture per frame.
//
// A packed frame draws as it would from a texture of its own: around it lie
// the texels that texture's edge gave a linear filter (its own edge texels
// where the texture was its exact size, transparent black where the size
// was rounded up and zeros lay beyond), so no frame ever samples its
// neighbour. Along a side shorter than 8 texels that border would cost more
// than a quarter of the frames' own texels: there frames 3 to 7 texels
// across keep only the copy of their first texels before them (what point
// sampling needs where a pixel centre lies exactly on that edge; a linear
// filter at the far edge reads the next frame's copy), and frames 1 or 2
// texels across abut.
#pragma once
#include <cstdint>
#include <vector>

class CBitmap32;

// Where a frame lies: the index of its page among the sprite's textures and
// its top-left texel there; page -1 for a frame without a bitmap.
struct SpriteFramePlace {
    int page = -1;
    int x = 0, y = 0;
};

// Makes the pages for the bitmaps (null ones get no place): texture ids
// appended to pages, preloaded when asked, and one place per bitmap.
void SpritePages_Build(const std::vector<CBitmap32*>& bitmaps, bool preload, std::vector<int>& pages,
                       std::vector<SpriteFramePlace>& places);
