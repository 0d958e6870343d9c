// The drawing builtins scripts call: the display and the main window, screen
// capture and pixel reads, the draw colour and alpha and the colour
// arithmetic, blending and clearing, untextured shapes, user primitives and
// text; sprites, backgrounds, textures and texture coordinates, the tiles of
// the current room and surfaces. Each handler converts its arguments and calls a core of
// src/graphics; the colour arithmetic the builtins expose lives here.
#pragma once
#include <cstdint>
#include <string>

struct RValue;
class CInstance;
class CSprite;

// Registers the drawing builtins in their fixed order (the "Graphic.." group).
void InitGraphicFunctions();

// Settings owned by this module. The vector-sprite anti-aliasing switch and
// level (0..1) are read by the vector sprite drawing.
extern uint8_t g_SwfAntialias;
extern float   g_SwfAntialiasLevel;
// Back to the start-up values (switch off, level 1).
void Graphics_ResetState();

// red + 256 x green + 65536 x blue, worked out in 64 bits and wrapped to 32
// (no clamping or masking of the channels).
int32_t Graphics_MakeColourRGB(int32_t red, int32_t green, int32_t blue);
// Per channel col1 x (1 - amount) + col2 x amount with 1 - amount held in
// single precision, the sum in double precision, rounded half to even; only
// the low 8 bits of each channel count, so amounts outside 0..1 wrap and a
// channel that is not finite gives 0.
int32_t Graphics_MergeColour(int32_t col1, int32_t col2, float amount);
// The text a draw_text builtin draws for any value: a whole real as an
// integer, another real with two decimals, a string unchanged.
std::string Graphics_ValueToText(const RValue& value);

// draw_set_font for the game's compiled code: the index goes straight to the
// text settings (an index that names no font selects the built-in default).
void Compiled_DrawSetFont(int font);

// screen_save and screen_save_part: the current render target, or the
// rectangle of it clipped to the render size, as an opaque PNG in the save
// area. False when the rectangle is empty or nothing was read or written.
bool Graphics_ScreenSave(const char* fileName);
bool Graphics_ScreenSavePart(const char* fileName, int x, int y, int width, int height);
// The block filled by a read of the screen, 0xAARRGGBB words, made ready for
// the PNG writer: red and blue exchanged in every pixel, then every alpha 255.
void Pixels_SwapRedBlue(uint32_t* pixels, int count);
void Pixels_SetOpaque(uint32_t* pixels, int count);

// The display_aa value: the multisample counts the device supports, a bit
// for each count n (bit n).
uint32_t Graphics_DisplayAntialiasMask();

// A new one-row array of count reals (each 0) made the result, which owns it;
// the row's items, null for an empty array.
RValue* Graphics_MakeRealArray(RValue& result, int count);

// The sprite and frame of a draw_sprite builtin: the frame is argument 1, a
// negative one replaced by floor(image_index) of self; the sprite is argument
// 0. Null, after reporting "Trying to draw non-existing sprite.", when the
// sprite does not exist.
CSprite* Graphics_GetSpriteArgs(CInstance* self, const RValue* args, int& frame);

// draw_self: the instance's sprite at its position with its own frame
// (image_index rounded down), scales, angle, blend and alpha. The instance is
// g_DrawingInstance while it draws, so a skeleton sprite poses the
// instance's own skeleton state. A missing sprite is reported.
void Graphics_DrawSelf(CInstance* self);
// draw_sprite_ext of the game's compiled code: a negative frame is
// image_index truncated toward zero; a sprite that does not exist draws
// nothing, silently.
void Compiled_DrawSpriteExt(CInstance* self, int sprite, int frame, float x, float y, float xscale, float yscale,
                            float angle, uint32_t colour, float alpha);

// surface_save_part: the rectangle (zero where it leaves the surface) as a PNG
// in the save area, keeping the surface's alpha. False, with nothing written,
// for a width or height of 0 or less or above 8192, or when nothing could be
// read or written.
bool Graphics_SurfaceSavePart(int id, const char* fileName, int x, int y, int width, int height);
// The surface's pixel as 0xAABBGGRR; 0 outside the surface or when it
// cannot be read.
uint32_t Graphics_SurfaceGetPixel(int id, int x, int y);
