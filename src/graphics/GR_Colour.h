// Colour helpers. Scripts hold colours as 0x00BBGGRR with a separate alpha
// 0..1; vertices take 0xAARRGGBB words. These pure functions convert between
// the two, blend two colours and convert to and from hue, saturation and value
// (bytes 0..255, hue 255 standing for 360 degrees).
#pragma once
#include <cstdint>

// Three bytes: as an HSV triple byte 0 is hue, 1 saturation, 2 value.
struct ColourTriple {
    uint8_t b[3] = {0, 0, 0};
};

uint32_t Colour_AlphaToByte(double alpha);                     // above 1 → 255, below 0 → 0, else truncated
uint32_t Colour_ToVertexARGB(uint32_t colour, uint32_t alpha);  // 0x00BBGGRR → 0xAARRGGBB
uint32_t Colour_WithAlpha(uint32_t value, uint32_t alpha);      // alpha << 24 | low 24 bits, no swap
uint32_t Colour_Merge(uint32_t a, uint32_t b, double amount);   // merge_colour: rounds ties to even
uint32_t Colour_MergeF(uint32_t a, uint32_t b, float amount);   // the same in single precision
void     Colour_SetHSV(ColourTriple& t, int h, int s, int v);
void     Colour_SetRGB(ColourTriple& t, int a, int b, int c);   // byte 2 = a, 1 = b, 0 = c
uint32_t Colour_FromBytes(const ColourTriple& t);               // byte 0 << 16 | byte 1 << 8 | byte 2
void     Colour_RGBToHSV(ColourTriple& out, uint32_t rgb);      // input 0x00RRGGBB
void     Colour_HSVToRGB(const ColourTriple& hsv, ColourTriple& out);   // out: red, green, blue
ColourTriple Colour_ToHSV(uint32_t colour);                     // from 0x00BBGGRR
uint32_t Colour_FromHSV(const ColourTriple& hsv);               // to 0x00BBGGRR

// The cores of make_colour_hsv and colour_get_hue/saturation/value.
uint32_t Colour_MakeHSV(int h, int s, int v);
int      Colour_GetHue(uint32_t colour);
int      Colour_GetSaturation(uint32_t colour);
int      Colour_GetValue(uint32_t colour);
