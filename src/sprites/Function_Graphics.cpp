#include "sprites/Function_Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "graphics/Function_Window.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_WindowState.h"
#include "graphics/Image_PNG.h"
#include "runtime/Run.h"

uint8_t g_SwfAntialias = 0;
float   g_SwfAntialiasLevel = 1.0f;

void Graphics_ResetState()
{
    g_SwfAntialias = 0;
    g_SwfAntialiasLevel = 1.0f;
}

int32_t Graphics_MakeColourRGB(int32_t red, int32_t green, int32_t blue)
{
    const int64_t sum = int64_t(red) + 256 * int64_t(green) + 65536 * int64_t(blue);
    return int32_t(uint32_t(uint64_t(sum)));
}

int32_t Graphics_MergeColour(int32_t col1, int32_t col2, float amount)
{
    const float w = 1.0f - amount;
    const uint32_t a = uint32_t(col1), b = uint32_t(col2);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double c = double((a >> shift) & 0xFF) * double(w) + double((b >> shift) & 0xFF) * double(amount);
        out |= (uint32_t(uint64_t(Real_RoundToInt64(c))) & 0xFF) << shift;
    }
    return int32_t(out);
}

std::string Graphics_ValueToText(const RValue& value)
{
    std::string text;
    text.reserve(1024);
    RValue_AppendText(text, value);
    return text;
}

void Compiled_DrawSetFont(int font) { GR_Text_SetFont(font); }

void Pixels_SwapRedBlue(uint32_t* pixels, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
    }
}

void Pixels_SetOpaque(uint32_t* pixels, int count)
{
    for (int i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
}

bool Graphics_ScreenSavePart(const char* fileName, int x, int y, int width, int height)
{
    int renderWidth = 0, renderHeight = 0;
    GR_D3D_GetRenderSize(renderWidth, renderHeight);
    int64_t w = width, h = height;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min<int64_t>(w, int64_t(renderWidth) - x);
    h = std::min<int64_t>(h, int64_t(renderHeight) - y);
    if (w <= 0 || h <= 0) return false;
    int readWidth = int(w), readHeight = int(h);
    uint32_t* pixels = GR_D3D_ReadScreen(renderWidth, renderHeight, x, y, readWidth, readHeight);
    if (!pixels) return false;
    const int count = readWidth * readHeight;
    Pixels_SwapRedBlue(pixels, count);
    Pixels_SetOpaque(pixels, count);
    // In memory each word is now red, green, blue, alpha: the writer's rows.
    const bool ok = write_png_file(fileName, reinterpret_cast<const uint8_t*>(pixels), readWidth, readHeight);
    MEM_FREE(pixels);
    return ok;
}

bool Graphics_ScreenSave(const char* fileName)
{
    int renderWidth = 0, renderHeight = 0;
    GR_D3D_GetRenderSize(renderWidth, renderHeight);
    return Graphics_ScreenSavePart(fileName, 0, 0, renderWidth, renderHeight);
}

uint32_t Graphics_DisplayAntialiasMask() { return g_MultiSampleMask; }

namespace {

#define HANDLER(name) \
    void name(RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Handlers convert their arguments in order, so that of several arguments of
// a wrong kind the first is the one reported (a report may end the run): a
// braced list is evaluated left to right, so the converted values are
// gathered in a tuple and handed on with std::apply.

void Real(RValue& result, double d) { result = RValue_MakeReal(d); }
void None(RValue& result) { RValue_SetUndefined(result); }

float F(const RValue* args, int n) { return Arg_GetFloat(args, n); }
int32_t I(const RValue* args, int n) { return Arg_GetInt32(args, n); }
uint32_t C(const RValue* args, int n) { return uint32_t(Arg_GetInt32(args, n)); }
bool B(const RValue* args, int n) { return Arg_GetBool(args, n); }
// An alpha argument: NaN counts as 0; the cores clamp the rest.
double Alpha(const RValue* args, int n)
{
    const double a = Arg_GetReal(args, n);
    return a == a ? a : 0.0;
}

// ---- display

HANDLER(F_DisplayGetWidth) { Real(result, GR_Display_GetWidth()); }
HANDLER(F_DisplayGetHeight) { Real(result, GR_Display_GetHeight()); }
HANDLER(F_DisplayGetColourDepth) { Real(result, GR_Display_GetColourDepth()); }
HANDLER(F_DisplayGetFrequency) { Real(result, GR_Display_GetFrequency()); }
HANDLER(F_DisplayGetOrientation) { Real(result, 0); }

// The display-setting builtins reset the device before they return, whether
// or not the mode changed; what is batched is drawn first, as the reset may
// release the buffers it waits in.
void ResetDeviceNow()
{
    GraphicsFlush();
    GR_D3D_Reset();
}
HANDLER(F_DisplaySetSize)
{
    const bool ok = std::apply(GR_Display_SetSize, std::tuple{I(args, 0), I(args, 1)});
    ResetDeviceNow();
    Real(result, ok ? 1 : 0);
}
HANDLER(F_DisplaySetColourDepth)
{
    const bool ok = GR_Display_SetColourDepth(I(args, 0));
    ResetDeviceNow();
    Real(result, ok ? 1 : 0);
}
HANDLER(F_DisplaySetFrequency)
{
    const bool ok = GR_Display_SetFrequency(I(args, 0));
    ResetDeviceNow();
    Real(result, ok ? 1 : 0);
}
HANDLER(F_DisplaySetAll)
{
    const bool ok = std::apply(GR_Display_SetAll, std::tuple{I(args, 0), I(args, 1), I(args, 2), I(args, 3)});
    ResetDeviceNow();
    Real(result, ok ? 1 : 0);
}
HANDLER(F_DisplayTestAll)
{
    Real(result, std::apply(GR_Display_TestAll, std::tuple{I(args, 0), I(args, 1), I(args, 2), I(args, 3)}) ? 1 : 0);
}
HANDLER(F_DisplayReset)
{
    None(result);
    GR_Display_SetAntialias(I(args, 0) & 0xFF);
    GR_Display_SetVSync(B(args, 1));
    g_PendingResize = 1;
}
HANDLER(F_DisplayMouseGetX) { Real(result, GR_Display_MouseGetX()); }
HANDLER(F_DisplayMouseGetY) { Real(result, GR_Display_MouseGetY()); }
HANDLER(F_DisplayMouseSet)
{
    None(result);
    std::apply(GR_Display_MouseSet, std::tuple{I(args, 0), I(args, 1)});
}
HANDLER(F_DrawEnableDrawEvent)
{
    None(result);
    g_DrawEnabled = B(args, 0);
}
HANDLER(F_DisplayGetVertexBufferMethod) { Real(result, g_VertexBufferMethod); }
HANDLER(F_DisplayGetAlternateSync) { Real(result, g_bAlternateSync ? 1 : 0); }
HANDLER(F_DisplaySetVertexBufferMethod)
{
    const int method = I(args, 0);
    if (method >= 0 && method <= 2) GR_Batch_SetMethod(method);
    Real(result, 0);
}
HANDLER(F_DisplaySetAlternateSync)
{
    g_bAlternateSync = B(args, 0);
    g_PendingResize = 1;
    Real(result, 0);
}
HANDLER(F_DrawEnableSwfAA)
{
    None(result);
    g_SwfAntialias = B(args, 0) ? 1 : 0;
}
HANDLER(F_DrawSetSwfAALevel)
{
    None(result);
    const double level = Arg_GetReal(args, 0);
    g_SwfAntialiasLevel = level == level ? float(std::clamp(level, 0.0, 1.0)) : 0.0f;
}
HANDLER(F_DrawGetSwfAALevel) { Real(result, g_SwfAntialiasLevel); }

// ---- screen capture and pixels

HANDLER(F_ScreenSave)
{
    None(result);
    const char* name = Arg_GetString(args, 0);
    if (name) Graphics_ScreenSave(name);
}
HANDLER(F_ScreenSavePart)
{
    None(result);
    const char* name = Arg_GetString(args, 0);
    const int x = I(args, 1), y = I(args, 2), w = I(args, 3), h = I(args, 4);
    if (name) Graphics_ScreenSavePart(name, x, y, w, h);
}
// The pixel under a room point: mapped through the view being drawn (an
// active view record), rounded to whole pixels; 0xAABBGGRR.
uint32_t PixelAt(const RValue* args)
{
    const double x = Arg_GetReal(args, 0), y = Arg_GetReal(args, 1);
    int px = 0, py = 0;
    GR_Window_PointToView(g_ViewCurrent, x, y, &px, &py);
    return GR_Draw_GetPixel(px, py);
}
HANDLER(F_DrawGetPixel) { Real(result, PixelAt(args) & 0xFFFFFFu); }
HANDLER(F_DrawGetPixelExt) { Real(result, PixelAt(args)); }

// ---- colour state and colours

HANDLER(F_DrawSetColour)
{
    None(result);
    GR_Draw_SetColour(C(args, 0));
}
HANDLER(F_DrawGetColour) { Real(result, GR_Draw_GetColour()); }
HANDLER(F_DrawSetAlpha)
{
    None(result);
    GR_Draw_SetAlpha(Alpha(args, 0));
}
// The alpha byte over 255 in single precision.
HANDLER(F_DrawGetAlpha) { Real(result, float(GR_Draw_GetAlphaByte()) / 255.0f); }
HANDLER(F_MakeColourRGB)
{
    Real(result, std::apply(Graphics_MakeColourRGB, std::tuple{I(args, 0), I(args, 1), I(args, 2)}));
}
HANDLER(F_MakeColourHSV)
{
    Real(result, std::apply(Colour_MakeHSV, std::tuple{I(args, 0) & 0xFF, I(args, 1) & 0xFF, I(args, 2) & 0xFF}));
}
HANDLER(F_ColourGetRed) { Real(result, I(args, 0) % 256); }
HANDLER(F_ColourGetGreen) { Real(result, (I(args, 0) / 256) % 256); }
HANDLER(F_ColourGetBlue) { Real(result, (I(args, 0) / 65536) % 256); }
HANDLER(F_ColourGetHue) { Real(result, Colour_GetHue(C(args, 0))); }
HANDLER(F_ColourGetSaturation) { Real(result, Colour_GetSaturation(C(args, 0))); }
HANDLER(F_ColourGetValue) { Real(result, Colour_GetValue(C(args, 0))); }
HANDLER(F_MergeColour)
{
    Real(result, std::apply(Graphics_MergeColour, std::tuple{I(args, 0), I(args, 1), F(args, 2)}));
}

// ---- blending, masks, alpha test, clearing

HANDLER(F_DrawSetBlendMode)
{
    None(result);
    GR_Draw_SetBlendMode(I(args, 0));
}
HANDLER(F_DrawSetBlendModeExt)
{
    None(result);
    std::apply(GR_Draw_SetBlendModeExt, std::tuple{I(args, 0), I(args, 1)});
}
HANDLER(F_DrawSetColourWriteEnable)
{
    None(result);
    std::apply(GR_Draw_SetColourWriteEnable, std::tuple{B(args, 0), B(args, 1), B(args, 2), B(args, 3)});
}
HANDLER(F_DrawSetAlphaTest)
{
    None(result);
    GR_Draw_SetAlphaTest(B(args, 0));
}
HANDLER(F_DrawSetAlphaTestRefValue)
{
    None(result);
    GR_Draw_SetAlphaTestRefValue(C(args, 0));
}
HANDLER(F_DrawGetAlphaTest) { Real(result, GR_Draw_GetAlphaTest() ? 1 : 0); }
HANDLER(F_DrawGetAlphaTestRefValue) { Real(result, int32_t(GR_Draw_GetAlphaTestRefValue())); }
// The target made fully opaque in the colour (the clear core's plain form
// leaves the alpha at 0).
HANDLER(F_DrawClear)
{
    None(result);
    GR_Draw_ClearAlpha(C(args, 0), 1.0);
}
HANDLER(F_DrawClearAlpha)
{
    None(result);
    std::apply(GR_Draw_ClearAlpha, std::tuple{C(args, 0), Alpha(args, 1)});
}

// ---- shapes

HANDLER(F_DrawPoint)
{
    None(result);
    std::apply(GR_Draw_Point, std::tuple{F(args, 0), F(args, 1)});
}
HANDLER(F_DrawPointColour)
{
    None(result);
    std::apply(GR_Draw_PointColour, std::tuple{F(args, 0), F(args, 1), C(args, 2)});
}
HANDLER(F_DrawLine)
{
    None(result);
    std::apply(GR_Draw_Line, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3)});
}
HANDLER(F_DrawLineColour)
{
    None(result);
    std::apply(GR_Draw_LineColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5)});
}
HANDLER(F_DrawLineWidth)
{
    None(result);
    std::apply(GR_Draw_LineWidth, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)});
}
HANDLER(F_DrawLineWidthColour)
{
    None(result);
    std::apply(GR_Draw_LineWidthColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                   C(args, 5), C(args, 6)});
}
HANDLER(F_DrawRectangle)
{
    None(result);
    std::apply(GR_Draw_Rectangle, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)});
}
HANDLER(F_DrawRectangleColour)
{
    None(result);
    std::apply(GR_Draw_RectangleColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4),
                                                   C(args, 5), C(args, 6), C(args, 7), B(args, 8)});
}
// draw_roundrect_ext and draw_triangle count their outline flag as true above
// 0, not above 0.5 like the other flags.
bool OutlineAboveZero(const RValue* args, int n) { return Arg_GetReal(args, n) > 0; }
constexpr float kRoundrectCorner = 10;
HANDLER(F_DrawRoundrect)
{
    None(result);
    std::apply(GR_Draw_Roundrect, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), kRoundrectCorner,
                                             kRoundrectCorner, B(args, 4)});
}
HANDLER(F_DrawRoundrectExt)
{
    None(result);
    std::apply(GR_Draw_Roundrect, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                             OutlineAboveZero(args, 6)});
}
HANDLER(F_DrawRoundrectColour)
{
    None(result);
    std::apply(GR_Draw_RoundrectColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), kRoundrectCorner,
                                                   kRoundrectCorner, C(args, 4), C(args, 5), B(args, 6)});
}
HANDLER(F_DrawRoundrectColourExt)
{
    None(result);
    std::apply(GR_Draw_RoundrectColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                   F(args, 5), C(args, 6), C(args, 7), B(args, 8)});
}
HANDLER(F_DrawTriangle)
{
    None(result);
    std::apply(GR_Draw_Triangle, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                            OutlineAboveZero(args, 6)});
}
HANDLER(F_DrawTriangleColour)
{
    None(result);
    std::apply(GR_Draw_TriangleColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                  F(args, 5), C(args, 6), C(args, 7), C(args, 8), B(args, 9)});
}
HANDLER(F_DrawCircle)
{
    None(result);
    std::apply(GR_Draw_Circle, std::tuple{F(args, 0), F(args, 1), F(args, 2), B(args, 3)});
}
HANDLER(F_DrawCircleColour)
{
    None(result);
    std::apply(GR_Draw_CircleColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), C(args, 3), C(args, 4),
                                                B(args, 5)});
}
HANDLER(F_DrawEllipse)
{
    None(result);
    std::apply(GR_Draw_Ellipse, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)});
}
HANDLER(F_DrawEllipseColour)
{
    None(result);
    std::apply(GR_Draw_EllipseColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5),
                                                 B(args, 6)});
}
HANDLER(F_DrawArrow)
{
    None(result);
    std::apply(GR_Draw_Arrow, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)});
}
HANDLER(F_DrawButton)
{
    None(result);
    std::apply(GR_Draw_Button, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)});
}
HANDLER(F_DrawHealthbar)
{
    None(result);
    const auto [x1, y1, x2, y2] = std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3)};
    // An amount that is not a number draws no bar, as an amount of 0.
    double amount = Arg_GetReal(args, 4);
    if (amount != amount) amount = 0;
    const auto [back, minColour, maxColour] = std::tuple{C(args, 5), I(args, 6), I(args, 7)};
    const auto [direction, showBack, showBorder] = std::tuple{I(args, 8), B(args, 9), B(args, 10)};
    const uint32_t midColour = uint32_t(Graphics_MergeColour(minColour, maxColour, 0.5f));
    GR_Draw_Healthbar(x1, y1, x2, y2, amount, back, uint32_t(minColour), midColour, uint32_t(maxColour), direction,
                      showBack, showBorder);
}
// Paths are not loaded by this runner yet: every index names a missing path.
HANDLER(F_DrawPath)
{
    None(result);
    Error_Show_Action("Trying to drawn non-existing path.", false);
}
HANDLER(F_DrawSetCirclePrecision)
{
    None(result);
    GR_Draw_SetCirclePrecision(I(args, 0));
}

// ---- user primitives

HANDLER(F_DrawPrimitiveBegin)
{
    None(result);
    GR_Draw_PrimitiveBegin(I(args, 0), -1);
}
HANDLER(F_DrawPrimitiveBeginTexture)
{
    None(result);
    const int kind = I(args, 0);   // before the texture: arguments are read in order
    GR_Draw_PrimitiveBegin(kind, int64_t(reinterpret_cast<intptr_t>(Arg_GetPointer(args, 1))));
}
HANDLER(F_DrawPrimitiveEnd)
{
    None(result);
    GR_Draw_PrimitiveEnd();
}
HANDLER(F_DrawVertex)
{
    None(result);
    std::apply(GR_Draw_Vertex, std::tuple{F(args, 0), F(args, 1)});
}
HANDLER(F_DrawVertexColour)
{
    None(result);
    std::apply(GR_Draw_VertexColour, std::tuple{F(args, 0), F(args, 1), C(args, 2), Alpha(args, 3)});
}
HANDLER(F_DrawVertexTexture)
{
    None(result);
    std::apply(GR_Draw_VertexTexture, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3)});
}
HANDLER(F_DrawVertexTextureColour)
{
    None(result);
    std::apply(GR_Draw_VertexTextureColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4),
                                                       Alpha(args, 5)});
}

// ---- text settings

HANDLER(F_DrawSetFont)
{
    None(result);
    GR_Text_SetFont(I(args, 0));
}
HANDLER(F_DrawSetHAlign)
{
    None(result);
    GR_Text_SetHAlign(I(args, 0));
}
HANDLER(F_DrawSetVAlign)
{
    None(result);
    GR_Text_SetVAlign(I(args, 0));
}

// ---- text measures and drawing

// The text of a measuring builtin: a string argument (another kind is
// reported by the converter and measures as the empty text).
const char* MeasuredText(const RValue* args, int n)
{
    const char* text = Arg_GetString(args, n);
    return text ? text : "";
}
HANDLER(F_StringWidth)
{
    Real(result, GR_Text_StringWidth(GR_Text_CurrentFont(), MeasuredText(args, 0), -1));
}
HANDLER(F_StringHeight)
{
    Real(result, GR_Text_StringHeight(GR_Text_CurrentFont(), MeasuredText(args, 0), -1, -1));
}
// The separation is converted (a wrong kind is reported) but never changes a width.
HANDLER(F_StringWidthExt)
{
    const char* text = MeasuredText(args, 0);
    [[maybe_unused]] const int separation = I(args, 1);
    const int wrap = I(args, 2);
    Real(result, GR_Text_StringWidth(GR_Text_CurrentFont(), text, wrap));
}
HANDLER(F_StringHeightExt)
{
    const char* text = MeasuredText(args, 0);
    const int separation = I(args, 1), wrap = I(args, 2);
    Real(result, GR_Text_StringHeight(GR_Text_CurrentFont(), text, separation, wrap));
}
HANDLER(F_DrawText)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_Draw, std::tuple{F(args, 0), F(args, 1), text.c_str(), -1, -1});
}
HANDLER(F_DrawTextExt)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_Draw, std::tuple{F(args, 0), F(args, 1), text.c_str(), I(args, 3), I(args, 4)});
}
HANDLER(F_DrawTextTransformed)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_DrawTransformed, std::tuple{F(args, 0), F(args, 1), text.c_str(), -1, -1, F(args, 3), F(args, 4),
                                                   F(args, 5)});
}
HANDLER(F_DrawTextExtTransformed)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_DrawTransformed, std::tuple{F(args, 0), F(args, 1), text.c_str(), I(args, 3), I(args, 4),
                                                   F(args, 5), F(args, 6), F(args, 7)});
}
HANDLER(F_DrawTextColour)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_DrawColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), -1, -1, I(args, 3), I(args, 4),
                                              I(args, 5), I(args, 6), F(args, 7)});
}
HANDLER(F_DrawTextTransformedColour)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_DrawTransformedColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), -1, -1, F(args, 3),
                                                         F(args, 4), F(args, 5), I(args, 6), I(args, 7), I(args, 8),
                                                         I(args, 9), F(args, 10)});
}
HANDLER(F_DrawTextExtColour)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_DrawColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), I(args, 3), I(args, 4), I(args, 5),
                                              I(args, 6), I(args, 7), I(args, 8), F(args, 9)});
}
HANDLER(F_DrawTextExtTransformedColour)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_DrawTransformedColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), I(args, 3), I(args, 4),
                                                         F(args, 5), F(args, 6), F(args, 7), I(args, 8), I(args, 9),
                                                         I(args, 10), I(args, 11), F(args, 12)});
}

#undef HANDLER

struct Row {
    const char*    name;
    BuiltinHandler handler;   // null: a window builtin, found by name
    int            argc;
};

// The registration order: display, window and mouse, screen capture and
// pixels, colour, blending and clearing; shapes and paths, primitives; the
// texture builtins' place; text; the sprite, background, tile, surface and
// skeleton builtins' place; last the vector-sprite anti-aliasing settings.
// Where a name has a color and a colour form, the color form comes first.
const Row kRows[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"display_get_windows_vertex_buffer_method", F_DisplayGetVertexBufferMethod, 0},
    {"display_get_windows_alternate_sync", F_DisplayGetAlternateSync, 0},
    {"display_set_windows_vertex_buffer_method", F_DisplaySetVertexBufferMethod, 1},
    {"display_set_windows_alternate_sync", F_DisplaySetAlternateSync, 1},
    {"window_set_visible", nullptr, 1},
    {"window_get_visible", nullptr, 0},
    {"window_set_fullscreen", nullptr, 1},
    {"window_get_fullscreen", nullptr, 0},
    {"window_set_showborder", nullptr, 1},
    {"window_get_showborder", nullptr, 0},
    {"window_set_showicons", nullptr, 1},
    {"window_get_showicons", nullptr, 0},
    {"window_set_stayontop", nullptr, 1},
    {"window_get_stayontop", nullptr, 0},
    {"window_set_sizeable", nullptr, 1},
    {"window_get_sizeable", nullptr, 0},
    {"window_set_caption", nullptr, 1},
    {"window_get_caption", nullptr, 0},
    {"window_set_cursor", nullptr, 1},
    {"window_get_cursor", nullptr, 0},
    {"window_set_color", nullptr, 1},
    {"window_set_colour", nullptr, 1},
    {"window_get_color", nullptr, 0},
    {"window_get_colour", nullptr, 0},
    {"window_set_min_width", nullptr, 1},
    {"window_set_max_width", nullptr, 1},
    {"window_set_min_height", nullptr, 1},
    {"window_set_max_height", nullptr, 1},
    {"window_set_position", nullptr, 2},
    {"window_set_size", nullptr, 2},
    {"window_set_rectangle", nullptr, 4},
    {"window_center", nullptr, 0},
    {"window_default", nullptr, 0},
    {"window_get_x", nullptr, 0},
    {"window_get_y", nullptr, 0},
    {"window_get_width", nullptr, 0},
    {"window_get_height", nullptr, 0},
    {"window_get_visible_rects", nullptr, 4},
    {"window_mouse_get_x", nullptr, 0},
    {"window_mouse_get_y", nullptr, 0},
    {"window_mouse_set", nullptr, 2},
    {"window_view_mouse_get_x", nullptr, 1},
    {"window_view_mouse_get_y", nullptr, 1},
    {"window_view_mouse_set", nullptr, 3},
    {"window_views_mouse_get_x", nullptr, 0},
    {"window_views_mouse_get_y", nullptr, 0},
    {"window_views_mouse_set", nullptr, 2},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color", F_MakeColourRGB, 3},
    {"make_colour", F_MakeColourRGB, 3},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},

    {"draw_point", F_DrawPoint, 2},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect", F_DrawRoundrect, 5},
    {"draw_roundrect_ext", F_DrawRoundrectExt, 7},
    {"draw_roundrect_color", F_DrawRoundrectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundrectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundrectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundrectColourExt, 9},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},

    // (texture and texture-coordinate builtins)

    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},

    // (sprite, background, tile, surface and skeleton builtins)

    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
};

}  // namespace

void InitGraphicFunctions()
{
    for (const Row& r : kRows)
        Code_Function_Add(r.name, r.handler ? r.handler : Window_BuiltinHandler(r.name), r.argc, false);
}
