// Pixels between the device and memory: reading a rectangle of the screen
// (or of the bound target) or of a texture into a block of 0xAARRGGBB words,
// and writing a block into a texture. Each ends the open batch first. Blocks
// come from the memory manager; the caller frees them.
#pragma once
#include <cstdint>

class CTexture;
class CBitmap32;

// Reads (x, y, width, height) of the bound target, cut to limitWidth x
// limitHeight and to the target; width and height return the size read.
// Null when nothing remains.
uint32_t* GR_D3D_ReadScreen(int limitWidth, int limitHeight, int x, int y, int& width, int& height);
// A zero-filled width x height block receiving the part of the rectangle
// inside the texture. Null for a size of 0 or less.
uint32_t* GR_D3D_ReadTexture(CTexture* texture, int x, int y, int width, int height);
uint32_t* GR_D3D_ReadTextureRegion(CTexture* texture, int x, int y, int width, int height);
// Writes width x height pixels into the rectangle, cut to the texture.
bool GR_D3D_WriteTexture(const uint32_t* pixels, CTexture* texture, int x, int y, int width, int height);

// A rectangle of the bound target (the screen) as a new bitmap: negative x
// and y become 0 and the rectangle is cut to the size of the view bounds;
// the bitmap has the size that remains. Null when nothing remains or the
// target cannot be read.
CBitmap32* GR_Screen_ToBitmap(int x, int y, int width, int height);
