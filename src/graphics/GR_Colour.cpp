/*
 * Colours are converted here as packed words and byte triples, with no state kept between calls.
 * The HSV path runs through floats: Colour_ToHSV swaps red and blue and lets Colour_RGBToHSV round
 * the result to bytes, while Colour_FromHSV goes back through Colour_HSVToRGB. As both directions
 * end in bytes, a round trip can return a slightly different colour.
 */
#include "graphics/GR_Colour.h"

#include <cmath>

#include "core/RealConvert.h"

namespace {

// trunc(scaled + 0.5) held to 0..255; NaN counts as 0.
uint8_t RoundByte(float scaled)
{
    float f = scaled + 0.5f;
    // The negated test is also true for NaN, which must not reach the int cast below.
    if (!(f > 0.0f)) return 0;
    if (f >= 255.0f) return 255;
    return uint8_t(int(f));
}

}  // namespace

uint32_t Colour_AlphaToByte(double alpha)
{
    if (alpha > 1.0) return 255;
    // Written as a negation so that NaN gives 0. In range the product is truncated, so 0.5 gives
    // 127, not 128.
    if (!(alpha >= 0.0)) return 0;
    return uint32_t(alpha * 255.0);
}

uint32_t Colour_ToVertexARGB(uint32_t colour, uint32_t alpha)
{
    // Pure red 0x0000FF with alpha 255 becomes 0xFFFF0000. alpha must already be a byte, as higher
    // bits are shifted out.
    return (alpha << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

uint32_t Colour_WithAlpha(uint32_t value, uint32_t alpha)
{
    return (alpha << 24) | (value & 0xFFFFFF);
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, double amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
        int32_t v = Real_RoundToInt32(ca * (1.0 - amount) + cb * amount);
        // amount is not clamped, so a channel can leave 0..255; the mask keeps it from spilling
        // into its neighbour. Mixing 0 and 255 by 0.5 gives 127.5, which rounds to the even 128.
        out |= (uint32_t(v) & 0xFF) << shift;
    }
    return out;
}

uint32_t Colour_MergeF(uint32_t a, uint32_t b, float amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        float v = cb * amount + ca * (1.0f - amount);
        out |= (uint32_t(Real_RoundToInt32(v)) & 0xFF) << shift;
    }
    return out;
}

void Colour_SetHSV(ColourTriple& t, int h, int s, int v)
{
    t.b[0] = uint8_t(h);
    t.b[1] = uint8_t(s);
    t.b[2] = uint8_t(v);
}

void Colour_SetRGB(ColourTriple& t, int a, int b, int c)
{
    t.b[2] = uint8_t(a);
    t.b[1] = uint8_t(b);
    t.b[0] = uint8_t(c);
}

uint32_t Colour_FromBytes(const ColourTriple& t)
{
    return (uint32_t(t.b[0]) << 16) | (uint32_t(t.b[1]) << 8) | t.b[2];
}

void Colour_RGBToHSV(ColourTriple& out, uint32_t rgb)
{
    float r = float((rgb >> 16) & 0xFF) / 255.0f;
    float g = float((rgb >> 8) & 0xFF) / 255.0f;
    float b = float(rgb & 0xFF) / 255.0f;
    float mx = r, mn = r;
    if (g > mx) mx = g;
    if (b > mx) mx = b;
    if (g < mn) mn = g;
    if (b < mn) mn = b;
    float s = 0.0f, h = 0.0f;
    if (mx != 0.0f) {
        float d = mx - mn;
        s = d / mx;
        if (s != 0.0f) {
            if (r == mx) h = (g - b) * 60.0f / d;
            else if (g == mx) h = (b - r) * 60.0f / d + 120.0f;
            else h = (r - g) * 60.0f / d + 240.0f;
            // With red greatest and blue above green the angle is negative, so a turn is added:
            // -60 becomes 300 degrees.
            if (h < 0.0f) h += 360.0f;
        }
    }
    out.b[2] = RoundByte(mx * 255.0f);
    out.b[1] = RoundByte(s * 255.0f);
    out.b[0] = RoundByte(h * 255.0f / 360.0f);
}

void Colour_HSVToRGB(const ColourTriple& hsv, ColourTriple& out)
{
    float s = float(hsv.b[1]) / 255.0f, v = float(hsv.b[2]) / 255.0f;
    float r, g, b;
    if (s == 0.0f) {
        r = g = b = v;
    } else {
        float h = float(hsv.b[0]) * 360.0f / 255.0f;
        // Hue byte 255 is 360 degrees, the same red as byte 0. Wrapping it keeps the sector below
        // in 0..5; byte 85 is 120 degrees, sector 2, which is green at full saturation.
        if (h == 360.0f) h = 0.0f;
        h /= 60.0f;
        int i = int(h);
        float f = h - float(i);
        float p = (1.0f - s) * v, q = (1.0f - f * s) * v, t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    out.b[0] = RoundByte(r * 255.0f);
    out.b[1] = RoundByte(g * 255.0f);
    out.b[2] = RoundByte(b * 255.0f);
}

ColourTriple Colour_ToHSV(uint32_t colour)
{
    uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    ColourTriple t;
    Colour_RGBToHSV(t, rgb);
    return t;
}

uint32_t Colour_FromHSV(const ColourTriple& hsv)
{
    ColourTriple rgb;
    Colour_HSVToRGB(hsv, rgb);
    // Byte 0 holds red and lands in the low bits, as scripts expect.
    return (uint32_t(rgb.b[2]) << 16) | (uint32_t(rgb.b[1]) << 8) | rgb.b[0];
}

uint32_t Colour_MakeHSV(int h, int s, int v)
{
    ColourTriple t;
    Colour_SetHSV(t, h, s, v);
    return Colour_FromHSV(t);
}

int Colour_GetHue(uint32_t colour) { return Colour_ToHSV(colour).b[0]; }
int Colour_GetSaturation(uint32_t colour) { return Colour_ToHSV(colour).b[1]; }
int Colour_GetValue(uint32_t colour) { return Colour_ToHSV(colour).b[2]; }
