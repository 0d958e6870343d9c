// The drawing builtins scripts call: the display and the main window, screen
// capture and pixel reads, the draw colour and alpha and the colour
// arithmetic, blending and clearing, untextured shapes, user primitives and
// text. Each handler converts its arguments and calls a core of
// src/graphics; the colour arithmetic the builtins expose lives here.
#pragma once
#include <cstdint>
#include <string>

struct RValue;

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
