/*
 * Implements the script builtins for display, drawing, textures, tiles and surfaces, and registers
 * them with the window and skeleton builtins. A handler converts its script arguments, looks up
 * the sprite, background, tile or surface they name, and passes plain values to the graphics
 * layer; a missing resource is usually reported through Error_Show_Action and the call does
 * nothing more. The Graphics_ functions at the top hold the work that needs no argument array,
 * such as colour arithmetic and saving pixels to PNG. Handlers share the run's state: the current
 * room, the draw colour and alpha, and the anti-aliasing settings. InitGraphicFunctions must run
 * before scripts can find these names.
 */
#include "sprites/Function_Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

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
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "runtime/Instance.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "sprites/Background.h"
#include "sprites/Function_Skeleton.h"
#include "sprites/Sprite.h"

// Holds 0 or 1, written by draw_enable_swf_aa and put back to 0 by Graphics_ResetState.
uint8_t g_SwfAntialias = 0;
// Stays within 0 to 1, because draw_set_swf_aa_level clamps what it stores. Single precision means
// that reading back a level such as 0.1 gives its nearest float, not the exact double the script
// passed.
float   g_SwfAntialiasLevel = 1.0f;

// Puts the settings that scripts can change through this code back to their starting values. The
// values repeat the initialisers above, so a changed default has to be changed in both places.
void Graphics_ResetState()
{
    g_SwfAntialias = 0;
    g_SwfAntialiasLevel = 1.0f;
    g_bShaderCornerIds = false;
}

// Packs the channels as 0x00BBGGRR by adding, not by masking. (255, 128, 0) gives 255 + 256 * 128
// = 33023, which is 0x0080FF. A channel above 255 carries into the next one: a red of 256 alone
// gives 0x000100, a green of 1.
int32_t Graphics_MakeColourRGB(int32_t red, int32_t green, int32_t blue)
{
    // Summed in 64 bits because 65536 times a large blue would overflow a 32-bit int, which is
    // undefined for signed values. The largest possible sum is near 2 to the 47th and fits easily.
    const int64_t sum = int64_t(red) + 256 * int64_t(green) + 65536 * int64_t(blue);
    // Keeps the low 32 bits. Going through unsigned types makes the wrap well defined for negative
    // sums too.
    return int32_t(uint32_t(uint64_t(sum)));
}

// Blends the three colour bytes separately; an amount of 0 gives col1 and 1 gives col2. With
// channels 200 and 100 and an amount of 0.25 the result is 200 * 0.75 + 100 * 0.25 = 175. The
// amount is not clamped here.
int32_t Graphics_MergeColour(int32_t col1, int32_t col2, float amount)
{
    const float w = 1.0f - amount;
    const uint32_t a = uint32_t(col1), b = uint32_t(col2);
    uint32_t out = 0;
    // Stops before bit 24, so whatever the top bytes of the inputs hold, the top byte of the
    // result is 0.
    for (int shift = 0; shift < 24; shift += 8) {
        const double c = double((a >> shift) & 0xFF) * double(w) + double((b >> shift) & 0xFF) * double(amount);
        // The mask comes before the shift so that a channel outside 0 to 255 cannot spill into its
        // neighbour. With an amount of -1, channels 200 and 100 give 400 - 100 = 300, and the byte
        // kept is 44.
        out |= (uint32_t(uint64_t(Real_RoundToInt64(c))) & 0xFF) << shift;
    }
    return int32_t(out);
}

// Turns a value of whatever kind into the text the draw_text builtins show. The reserve spares
// short texts from repeated growth while the value is appended; longer texts still grow as needed.
std::string Graphics_ValueToText(const RValue& value)
{
    std::string text;
    text.reserve(1024);
    RValue_AppendText(text, value);
    return text;
}

// Ends in the same call as the draw_set_font handler, for callers that already have the font index
// as an int and need no argument conversion.
void Compiled_DrawSetFont(int font) { GR_Text_SetFont(font); }

// Exchanges bytes 0 and 2 of each word and leaves green and alpha in place: 0xFF112233 becomes
// 0xFF332211. Running it twice restores the input, so it serves both directions. A count of 0 or
// less changes nothing.
void Pixels_SwapRedBlue(uint32_t* pixels, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
    }
}

// Sets the top byte to 255 and leaves the colour bytes alone, so it works the same before or after
// Pixels_SwapRedBlue.
void Pixels_SetOpaque(uint32_t* pixels, int count)
{
    for (int i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
}

// Clips the rectangle to the render area and saves what is left, so the file can be smaller than
// asked for. Graphics_SurfaceSavePart differs: it keeps the requested size and pads. False means
// that nothing was visible, the read failed or the file was not written.
bool Graphics_ScreenSavePart(const char* fileName, int x, int y, int width, int height)
{
    int renderWidth = 0, renderHeight = 0;
    GR_D3D_GetRenderSize(renderWidth, renderHeight);
    // 64-bit copies, since script values reach this point unchecked and a hugely negative x added
    // to a 32-bit width could overflow.
    int64_t w = width, h = height;
    // Moving the left edge to 0 must also shorten the width, or the right edge would move. With x
    // = -10 and a width of 100, w becomes 90 and the columns 0 to 89 are read.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    // When x lies beyond the render width the difference is negative, so w fails the test below
    // and no read is tried.
    w = std::min<int64_t>(w, int64_t(renderWidth) - x);
    h = std::min<int64_t>(h, int64_t(renderHeight) - y);
    if (w <= 0 || h <= 0) return false;
    int readWidth = int(w), readHeight = int(h);
    uint32_t* pixels = GR_D3D_ReadScreen(renderWidth, renderHeight, x, y, readWidth, readHeight);
    if (!pixels) return false;
    const int count = readWidth * readHeight;
    Pixels_SwapRedBlue(pixels, count);
    // The saved picture is meant to look like the screen, so leftover alpha in the frame buffer is
    // overwritten; otherwise parts of the PNG could come out see-through.
    Pixels_SetOpaque(pixels, count);
    // In memory each word is now red, green, blue, alpha: the writer's rows.
    const bool ok = write_png_file(fileName, reinterpret_cast<const uint8_t*>(pixels), readWidth, readHeight);
    // The pixel block belongs to this function once the read succeeds. It is freed after the
    // writer has used it, whether or not the writing worked.
    MEM_FREE(pixels);
    return ok;
}

// Passes the full render size from the origin, so the clipping in Graphics_ScreenSavePart removes
// nothing.
bool Graphics_ScreenSave(const char* fileName)
{
    int renderWidth = 0, renderHeight = 0;
    GR_D3D_GetRenderSize(renderWidth, renderHeight);
    return Graphics_ScreenSavePart(fileName, 0, 0, renderWidth, renderHeight);
}

// Makes the result an array of count items and hands back the row for the caller to fill. The
// result is first set to undefined, so the array does not build on whatever it held. A negative
// count is treated as 0.
RValue* Graphics_MakeRealArray(RValue& result, int count)
{
    RValue_SetUndefined(result);
    return RValue_NewArrayRow(result, std::max(count, 0));
}

// Shared start of most sprite-drawing handlers: the subimage is converted first, then the sprite
// index. A missing sprite is reported here and answered with null, so callers just return; frame
// is filled in either way.
CSprite* Graphics_GetSpriteArgs(CInstance* self, const RValue* args, int& frame)
{
    frame = Arg_GetInt32(args, 1);
    // A negative subimage stands for the instance's own animation position. An image_index of 2.7
    // selects frame 2, and a call without an instance selects frame 0.
    if (frame < 0) frame = self ? Real_ToInt32(std::floor(double(self->image_index))) : 0;
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, 0));
    if (!sprite) Error_Show_Action("Trying to draw non-existing sprite.", false);
    return sprite;
}

// Draws an instance from its own position, scale, angle, blend and alpha fields. It needs a real
// instance, as self is read without a test; F_DrawSelf checks for null before calling.
void Graphics_DrawSelf(CInstance* self)
{
    CSprite* sprite = Sprite_Data(self->sprite_index);
    if (!sprite) {
        Error_Show_Action("Trying to draw non-existing sprite.", false);
        return;
    }
    // Names the instance for the duration of this draw, and is cleared straight after it. The
    // return for a missing sprite comes earlier, so that path cannot leave the pointer set.
    g_DrawingInstance = self;
    SpriteDraw(sprite, Real_ToInt32(std::floor(double(self->image_index))), self->x, self->y, self->image_xscale,
               self->image_yscale, self->image_angle, self->image_blend, self->image_alpha);
    g_DrawingInstance = nullptr;
}

// The counterpart of draw_sprite_ext for callers that already hold plain values. A missing sprite
// is skipped without a report, where the script builtin reports it.
void Compiled_DrawSpriteExt(CInstance* self, int sprite, int frame, float x, float y, float xscale, float yscale,
                            float angle, uint32_t colour, float alpha)
{
    if (frame < 0) frame = self ? Real_ToInt32(double(self->image_index)) : 0;
    if (CSprite* s = Sprite_Data(sprite)) SpriteDraw(s, frame, x, y, xscale, yscale, angle, colour, alpha);
}

// Larger rectangles than a surface can be are not read back.
constexpr int kLargestSurfaceSide = 8192;

// Writes a PNG of exactly width by height, whatever part of the rectangle lies on the surface;
// pixels outside the surface are transparent black. False means a refused size, no texture for the
// surface, a failed read or a failed write.
bool Graphics_SurfaceSavePart(int id, const char* fileName, int x, int y, int width, int height)
{
    // The bounds also protect the arithmetic below: 8192 * 8192 is 67108864 pixels, which still
    // fits an int when the red and blue swap takes width * height.
    if (width <= 0 || height <= 0 || width > kLargestSurfaceSide || height > kLargestSurfaceSide) return false;
    // Draws still waiting in the batch would be absent from the surface's texture, so they are
    // sent before the pixels are read back.
    GraphicsFlush();
    CTexture* texture = GR_Texture_Get(GR_Surface_GetTexture(id));
    if (!texture) return false;
    // The part of the rectangle on the surface is read; the rest stays zero.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    // x + width is formed in 64 bits, because x is unchecked and may be close to the largest int.
    const int64_t right = std::min<int64_t>(int64_t(x) + width, GR_Surface_GetWidth(id));
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, GR_Surface_GetHeight(id));
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0u);
    // A rectangle wholly off the surface skips the read and still saves a file, made of zero
    // pixels.
    if (right > left && bottom > top) {
        const int w = int(right - left), h = int(bottom - top);
        uint32_t* block = GR_D3D_ReadTexture(texture, int(left), int(top), w, h);
        if (!block) return false;
        for (int row = 0; row < h; ++row) {
            // Shifts the block to where it sits inside the requested rectangle. With x = -2 and a
            // width of 4, left is 0 and right is 2, so two pixels are read per row and stored from
            // column left - x = 2, leaving columns 0 and 1 zero.
            uint32_t* to = &pixels[size_t(top - y + row) * size_t(width) + size_t(left - x)];
            std::memcpy(to, block + size_t(row) * size_t(w), size_t(w) * 4);
        }
        // The rows are copied by now, so the read-back block can go before the file is written.
        MEM_FREE(block);
    }
    // The surface's own alpha stays: a transparent surface saves transparent.
    Pixels_SwapRedBlue(pixels.data(), width * height);
    // After the swap the bytes in memory run red, green, blue, alpha, as in
    // Graphics_ScreenSavePart.
    return write_png_file(fileName, reinterpret_cast<const uint8_t*>(pixels.data()), width, height);
}

// Answers a pixel as 0xAABBGGRR, red in the lowest byte as in script colours. Points outside the
// surface and failed reads give 0, which a caller cannot tell from a fully transparent black
// pixel.
uint32_t Graphics_SurfaceGetPixel(int id, int x, int y)
{
    if (x < 0 || y < 0 || x >= GR_Surface_GetWidth(id) || y >= GR_Surface_GetHeight(id)) return 0;
    // Placed after the range test, so a point off the surface does not force the batch out. For a
    // point inside it the flush is needed, or recent draws would be missing from the value read.
    GraphicsFlush();
    CTexture* texture = GR_Texture_Get(GR_Surface_GetTexture(id));
    if (!texture) return 0;
    // Reads a 1 x 1 block. Every call costs a flush and a read-back, which adds up when a script
    // scans a whole surface.
    uint32_t* pixel = GR_D3D_ReadTexture(texture, x, y, 1, 1);
    if (!pixel) return 0;
    Pixels_SwapRedBlue(pixel, 1);
    // The value is copied out before the block is freed on the next line.
    const uint32_t value = *pixel;
    MEM_FREE(pixel);
    return value;
}

uint32_t Graphics_DisplayAntialiasMask() { return g_MultiSampleMask; }

namespace {

// Gives a handler the signature the builtin table expects. The two instance parameters have no
// name, so a handler that needs self must use HANDLER_SELF instead. Parameter names are fixed, and
// the bodies below rely on result, args and argc.
#define HANDLER(name) \
    void name(RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Handlers convert their arguments in order, so that of several arguments of
// a wrong kind the first is the one reported (a report may end the run): a
// braced list is evaluated left to right, so the converted values are
// gathered in a tuple and handed on with std::apply.

void Real(RValue& result, double d) { result = RValue_MakeReal(d); }
// Most drawing handlers call this first, so the script gets undefined on every later return unless
// the handler stores something else.
void None(RValue& result) { RValue_SetUndefined(result); }

// Short converters for argument n, used inside braced lists where the order of reading matters.
// They do not look at argc, so a handler may read just the positions its table row promises.
float F(const RValue* args, int n) { return Arg_GetFloat(args, n); }
int32_t I(const RValue* args, int n) { return Arg_GetInt32(args, n); }
// Converts as a signed integer and then reinterprets the bits: a script colour of -1 arrives as
// 0xFFFFFFFF.
uint32_t C(const RValue* args, int n) { return uint32_t(Arg_GetInt32(args, n)); }
bool B(const RValue* args, int n) { return Arg_GetBool(args, n); }
// An alpha argument: NaN counts as 0; the cores clamp the rest.
double Alpha(const RValue* args, int n)
{
    const double a = Arg_GetReal(args, n);
    // NaN is the one value that does not equal itself, so this comparison picks it out without a
    // library call.
    return a == a ? a : 0.0;
}

// ---- display

HANDLER(F_DisplayGetWidth) { Real(result, GR_Display_GetWidth()); }
HANDLER(F_DisplayGetHeight) { Real(result, GR_Display_GetHeight()); }
HANDLER(F_DisplayGetColourDepth) { Real(result, GR_Display_GetColourDepth()); }
HANDLER(F_DisplayGetFrequency) { Real(result, GR_Display_GetFrequency()); }
// Answers 0 without asking the display.
HANDLER(F_DisplayGetOrientation) { Real(result, 0); }

// The display-setting builtins reset the device before they return, whether
// or not the mode changed; what is batched is drawn first, as the reset may
// release the buffers it waits in.
void ResetDeviceNow()
{
    // Must come before the reset, while the buffers holding the waiting draws still exist.
    GraphicsFlush();
    GR_D3D_Reset();
}
HANDLER(F_DisplaySetSize)
{
    // The setter's answer is kept across the reset and returned afterwards, so the script learns
    // how the change went and not how the reset went.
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
    // The four values are read left to right by the braced list. Written as direct call arguments,
    // C++ would leave their order open, and a different one might be reported first.
    const bool ok = std::apply(GR_Display_SetAll, std::tuple{I(args, 0), I(args, 1), I(args, 2), I(args, 3)});
    ResetDeviceNow();
    Real(result, ok ? 1 : 0);
}
HANDLER(F_DisplayTestAll)
{
    // Asks about a mode without setting it, so it needs neither a flush nor a device reset.
    Real(result, std::apply(GR_Display_TestAll, std::tuple{I(args, 0), I(args, 1), I(args, 2), I(args, 3)}) ? 1 : 0);
}
HANDLER(F_DisplayReset)
{
    None(result);
    // Only the low byte of the anti-aliasing level is kept, so 256 counts as 0.
    GR_Display_SetAntialias(I(args, 0) & 0xFF);
    GR_Display_SetVSync(B(args, 1));
    // Unlike the display_set builtins, nothing is reset inside the call: the flag leaves the work
    // for later, and the script goes on with the present device.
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
    // Stores the flag and nothing more; no draw is started or stopped by this call itself.
    g_DrawEnabled = B(args, 0);
}
HANDLER(F_DisplayGetVertexBufferMethod) { Real(result, g_VertexBufferMethod); }
HANDLER(F_DisplayGetAlternateSync) { Real(result, g_bAlternateSync ? 1 : 0); }
HANDLER(F_DisplaySetVertexBufferMethod)
{
    const int method = I(args, 0);
    // Methods outside 0 to 2 are ignored without a report, and the script gets 0 in both cases, so
    // the answer does not tell whether the method was accepted.
    if (method >= 0 && method <= 2) GR_Batch_SetMethod(method);
    Real(result, 0);
}
HANDLER(F_DisplaySetAlternateSync)
{
    g_bAlternateSync = B(args, 0);
    // The new sync setting is stored at once, and the pending resize is requested as in
    // display_reset.
    g_PendingResize = 1;
    Real(result, 0);
}
HANDLER(F_DrawEnableSwfAA)
{
    None(result);
    // Stored as exactly 0 or 1, whatever number the script used for true.
    g_SwfAntialias = B(args, 0) ? 1 : 0;
}
HANDLER(F_DrawSetSwfAALevel)
{
    None(result);
    const double level = Arg_GetReal(args, 0);
    // NaN is tested first because std::clamp would hand it through: its comparisons with the
    // limits are false. So 1.5 becomes 1, -3 becomes 0 and NaN becomes 0.
    g_SwfAntialiasLevel = level == level ? float(std::clamp(level, 0.0, 1.0)) : 0.0f;
}
HANDLER(F_DrawGetSwfAALevel) { Real(result, g_SwfAntialiasLevel); }

// ---- screen capture and pixels

HANDLER(F_ScreenSave)
{
    None(result);
    const char* name = Arg_GetString(args, 0);
    // A name that did not convert to a string is null, and then nothing is saved. Whether the
    // saving worked is not told to the script.
    if (name) Graphics_ScreenSave(name);
}
HANDLER(F_ScreenSavePart)
{
    None(result);
    const char* name = Arg_GetString(args, 0);
    // The numbers are converted even when the name is null, so a wrong kind among them is still
    // reported.
    const int x = I(args, 1), y = I(args, 2), w = I(args, 3), h = I(args, 4);
    if (name) Graphics_ScreenSavePart(name, x, y, w, h);
}
// The pixel under a room point: mapped through the view being drawn (an
// active view record), rounded to whole pixels; 0xAABBGGRR.
uint32_t PixelAt(const RValue* args)
{
    const double x = Arg_GetReal(args, 0), y = Arg_GetReal(args, 1);
    int px = 0, py = 0;
    // Turns the room point into a pixel of the view being drawn, so the same room coordinates can
    // name different pixels from one view to the next.
    GR_Window_PointToView(g_ViewCurrent, x, y, &px, &py);
    return GR_Draw_GetPixel(px, py);
}
// Drops the alpha byte: a pixel of 0xFF0000FF is answered as 255, plain red. draw_getpixel_ext
// keeps it and answers 4278190335.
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
    // NaN has already become 0 in Alpha; limiting the value to its range is left to
    // GR_Draw_SetAlpha.
    GR_Draw_SetAlpha(Alpha(args, 0));
}
// The alpha byte over 255 in single precision.
HANDLER(F_DrawGetAlpha) { Real(result, float(GR_Draw_GetAlphaByte()) / 255.0f); }
// Registered under four names, make_color, make_color_rgb and their colour spellings, which
// therefore behave alike.
HANDLER(F_MakeColourRGB)
{
    Real(result, std::apply(Graphics_MakeColourRGB, std::tuple{I(args, 0), I(args, 1), I(args, 2)}));
}
HANDLER(F_MakeColourHSV)
{
    // Masks each part to a byte before converting, so a hue of 256 wraps to 0. The RGB form above
    // does not mask, and there a large part carries into the next channel.
    Real(result, std::apply(Colour_MakeHSV, std::tuple{I(args, 0) & 0xFF, I(args, 1) & 0xFF, I(args, 2) & 0xFF}));
}
// The channels are taken apart by division. For 33023 (0x0080FF), 33023 % 256 gives red 255, 33023
// / 256 = 128 gives green 128, and 33023 / 65536 gives blue 0.
HANDLER(F_ColourGetRed) { Real(result, I(args, 0) % 256); }
HANDLER(F_ColourGetGreen) { Real(result, (I(args, 0) / 256) % 256); }
HANDLER(F_ColourGetBlue) { Real(result, (I(args, 0) / 65536) % 256); }
HANDLER(F_ColourGetHue) { Real(result, Colour_GetHue(C(args, 0))); }
HANDLER(F_ColourGetSaturation) { Real(result, Colour_GetSaturation(C(args, 0))); }
HANDLER(F_ColourGetValue) { Real(result, Colour_GetValue(C(args, 0))); }
HANDLER(F_MergeColour)
{
    // The amount is read in single precision, the type Graphics_MergeColour works with.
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
    // Four separate flags, read as true or false in the order the script lists them.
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
// Read back as a signed number, the reverse of the unsigned conversion in the setter.
HANDLER(F_DrawGetAlphaTestRefValue) { Real(result, int32_t(GR_Draw_GetAlphaTestRefValue())); }
// The target made fully opaque in the colour (the clear core's plain form
// leaves the alpha at 0).
HANDLER(F_DrawClear)
{
    None(result);
    // An alpha of 1 is passed explicitly; draw_clear_alpha below lets the script choose it.
    GR_Draw_ClearAlpha(C(args, 0), 1.0);
}
HANDLER(F_DrawClearAlpha)
{
    None(result);
    // The colour is converted before the alpha, and a NaN alpha clears to 0 instead of reaching
    // the clear call.
    std::apply(GR_Draw_ClearAlpha, std::tuple{C(args, 0), Alpha(args, 1)});
}

// ---- shapes

HANDLER(F_DrawPoint)
{
    None(result);
    // Position only: no colour is passed, whereas the colour form below hands its own on with the
    // call. The other plain and colour pairs of shapes divide the same way.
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
    // Coordinates first, then the width, then a colour for either end; the width comes fifth here
    // as it does in draw_line_width, so the colours start at argument 5.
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
    // Four colours follow the corners, and the outline flag comes last at argument 8, matching the
    // nine arguments in the table.
    std::apply(GR_Draw_RectangleColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4),
                                                   C(args, 5), C(args, 6), C(args, 7), B(args, 8)});
}
// draw_roundrect_ext and draw_triangle count their outline flag as true above
// 0, not above 0.5 like the other flags.
bool OutlineAboveZero(const RValue* args, int n) { return Arg_GetReal(args, n) > 0; }
// Used for both the horizontal and the vertical corner size when the builtin has no arguments for
// them; the _ext forms read arguments 4 and 5 instead.
constexpr float kRoundrectCorner = 10;
HANDLER(F_DrawRoundrect)
{
    None(result);
    // The fixed corner sizes take no argument position, so the outline flag is argument 4 here and
    // argument 6 in the _ext form.
    std::apply(GR_Draw_Roundrect, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), kRoundrectCorner,
                                             kRoundrectCorner, B(args, 4)});
}
HANDLER(F_DrawRoundrectExt)
{
    None(result);
    // With this reading an outline value of 0.3 counts as true here, while the same value given to
    // draw_roundrect counts as false.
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
    // Six coordinates and three colours, one for each corner; unlike draw_triangle, the flag goes
    // through the ordinary boolean conversion.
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
    // The two colours sit between the radius and the outline flag, so the flag moves from argument
    // 3 to argument 5.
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
    // The arguments are read in groups, each a braced list and the groups in argument order, so
    // the first wrong one is still the one reported although the call below takes them in another
    // arrangement.
    const auto [x1, y1, x2, y2] = std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3)};
    // An amount that is not a number draws no bar, as an amount of 0.
    double amount = Arg_GetReal(args, 4);
    // Done before the bar is drawn, since a NaN would pass through later comparisons and sizes
    // unpredictably.
    if (amount != amount) amount = 0;
    // The two end colours stay signed because Graphics_MergeColour takes them so; the cast to
    // unsigned waits until the call.
    const auto [back, minColour, maxColour] = std::tuple{C(args, 5), I(args, 6), I(args, 7)};
    const auto [direction, showBack, showBorder] = std::tuple{I(args, 8), B(args, 9), B(args, 10)};
    // The script gives no middle colour, so it is the even mix of the two ends: channels of 200
    // and 100 meet at 150.
    const uint32_t midColour = uint32_t(Graphics_MergeColour(minColour, maxColour, 0.5f));
    GR_Draw_Healthbar(x1, y1, x2, y2, amount, back, uint32_t(minColour), midColour, uint32_t(maxColour), direction,
                      showBack, showBorder);
}
// Paths are not loaded by this runner yet: every index names a missing path.
HANDLER(F_DrawPath)
{
    None(result);
    // The four arguments are not converted, so the missing path is the one thing reported.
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
    // The -1 stands for no texture; the textured form below passes a real texture value in its
    // place.
    GR_Draw_PrimitiveBegin(I(args, 0), -1);
}
HANDLER(F_DrawPrimitiveBeginTexture)
{
    None(result);
    const int kind = I(args, 0);   // before the texture: arguments are read in order
    // The pointer's bits are handed on as a 64-bit number, because a texture value may be a small
    // texture id or may name a page entry, as sprite_get_texture and its relatives answer.
    // Narrowing it to int would lose the second kind.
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
    // The vertex carries its own colour and alpha, and a NaN alpha is replaced by 0 before it gets
    // there.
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
    // Position, texture coordinates, colour and alpha in that order, so the colour is argument 4,
    // not 2 as in draw_vertex_color.
    std::apply(GR_Draw_VertexTextureColour, std::tuple{F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4),
                                                       Alpha(args, 5)});
}

// ---- text settings

HANDLER(F_DrawSetFont)
{
    None(result);
    // The index goes on as given, without a Font_Exists test here.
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
    // Measuring the empty text in place of null lets the measuring calls below rely on a real
    // string.
    return text ? text : "";
}
HANDLER(F_StringWidth)
{
    // The -1 takes the place where string_width_ext passes its wrap width. The current font is
    // looked up on every call, so draw_set_font changes later measurements at once.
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
    // Here the separation is used, since it moves the lines apart and so changes the height.
    const int separation = I(args, 1), wrap = I(args, 2);
    Real(result, GR_Text_StringHeight(GR_Text_CurrentFont(), text, separation, wrap));
}
HANDLER(F_DrawText)
{
    None(result);
    // Argument 2 may be of any kind and is turned into text before the coordinates are converted.
    // The string is a named local because the tuple below holds just a pointer into it, which must
    // stay valid through the draw.
    const std::string text = Graphics_ValueToText(args[2]);
    std::apply(GR_Text_Draw, std::tuple{F(args, 0), F(args, 1), text.c_str(), -1, -1});
}
HANDLER(F_DrawTextExt)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    // Separation and wrap come from the script here, where draw_text passes -1 for both.
    std::apply(GR_Text_Draw, std::tuple{F(args, 0), F(args, 1), text.c_str(), I(args, 3), I(args, 4)});
}
HANDLER(F_DrawTextTransformed)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    // The transform values start at argument 3, since this form has no separation or wrap; the ext
    // form below reads those at 3 and 4 and its transform from 5.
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
    // Four colours and an alpha follow the text directly. They are read as signed integers, the
    // type the text drawing takes, not through C as in the shape handlers.
    std::apply(GR_Text_DrawColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), -1, -1, I(args, 3), I(args, 4),
                                              I(args, 5), I(args, 6), F(args, 7)});
}
HANDLER(F_DrawTextTransformedColour)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    // Transform values come before the colours: 3 to 5, then 6 to 9, then the alpha at 10.
    std::apply(GR_Text_DrawTransformedColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), -1, -1, F(args, 3),
                                                         F(args, 4), F(args, 5), I(args, 6), I(args, 7), I(args, 8),
                                                         I(args, 9), F(args, 10)});
}
HANDLER(F_DrawTextExtColour)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    // Separation and wrap push the colours to arguments 5 to 8 and the alpha to 9.
    std::apply(GR_Text_DrawColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), I(args, 3), I(args, 4), I(args, 5),
                                              I(args, 6), I(args, 7), I(args, 8), F(args, 9)});
}
HANDLER(F_DrawTextExtTransformedColour)
{
    None(result);
    const std::string text = Graphics_ValueToText(args[2]);
    // The fullest text form: the other text builtins are this call with -1 for separation and
    // wrap, or without transform or colours. The alpha is argument 12, the last of the thirteen in
    // its table row.
    std::apply(GR_Text_DrawTransformedColour, std::tuple{F(args, 0), F(args, 1), text.c_str(), I(args, 3), I(args, 4),
                                                         F(args, 5), F(args, 6), F(args, 7), I(args, 8), I(args, 9),
                                                         I(args, 10), I(args, 11), F(args, 12)});
}

// ---- sprites

#define HANDLER_SELF(name) \
    void name(RValue& result, CInstance* self, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// The same words as the literals in Graphics_GetSpriteArgs and Graphics_DrawSelf, so a changed
// wording has to be changed there as well.
constexpr const char* kNoSpriteMessage = "Trying to draw non-existing sprite.";
constexpr const char* kNoBackgroundMessage = "Trying to draw non-existing background.";
constexpr const char* kNoSpriteTextureMessage = "Trying to get texture from non-existing sprite.";

// Supplies the alpha for the builtins that have no alpha argument, such as draw_sprite_stretched,
// so draw_set_alpha affects them.
float DrawAlpha() { return float(GR_Draw_GetAlpha()); }
// An alpha argument in single precision: NaN counts as 0; the drawing clamps the rest.
float AlphaF(const RValue* args, int n)
{
    // Read once into a local, because converting the argument twice could report a wrong kind
    // twice.
    const float a = F(args, n);
    return a == a ? a : 0.0f;
}

// The frame an instance shows: image_index rounded down. Without an instance
// (a call from outside any event) the first frame.
int ImageFrame(const CInstance* self)
{
    // The same rule as in Graphics_GetSpriteArgs, for the handlers that do not draw: 3.9 gives
    // frame 3.
    return self ? Real_ToInt32(std::floor(double(self->image_index))) : 0;
}

// The room region handed to the tiled draws (the drawing fills the visible
// region and does not use it).
float RoomWidth() { return g_RunRoom ? float(g_RunRoom->width) : 0.0f; }
// Zero outside a room, so the tiled draws can be called without a room pointer.
float RoomHeight() { return g_RunRoom ? float(g_RunRoom->height) : 0.0f; }

// Refuses vector and skeleton sprites for the builtins that draw or read a
// frame's pixels directly; skeletonAsVector names a skeleton sprite with the
// vector text (sprite_get_uvs).
bool RefusedKind(const CSprite* sprite, const char* builtin, bool skeletonAsVector = false)
{
    // Plain bitmap sprites pass at once, and no message text is built for them.
    if (sprite->kind == kSpriteBitmap) return false;
    // True for a vector sprite, and for a skeleton sprite when the caller asked for the vector
    // wording.
    const bool vector = sprite->kind == kSpriteVector || skeletonAsVector;
    const char* what = vector ? ": not supported for vector sprites" : ": not supported for skeleton based sprites";
    // The builtin's name starts the message, for example "draw_sprite_part: not supported for
    // vector sprites".
    const std::string text = std::string(builtin) + what;
    Error_Show_Action(text.c_str(), false);
    // True tells the caller to stop; the report has already been made here, so callers must not
    // add their own.
    return true;
}

// The subimg argument of the texture builtins: negative means self's frame.
int FrameArg(CInstance* self, const RValue* args)
{
    const int frame = I(args, 1);
    // A negative frame resolves to image_index here, and to 0 when there is no instance.
    return frame < 0 ? ImageFrame(self) : frame;
}

HANDLER_SELF(F_DrawSelf)
{
    None(result);
    // Without an instance there is nothing to draw, and no report is made.
    if (self) Graphics_DrawSelf(self);
}
HANDLER_SELF(F_DrawSprite)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s) return;
    // Converted after the sprite is known to exist, so a missing sprite is reported and the
    // coordinates are not looked at.
    const float x = F(args, 2), y = F(args, 3);
    SpriteDrawSimple(s, frame, x, y);
}
HANDLER_SELF(F_DrawSpriteExt)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s) return;
    // SpriteDraw takes the sprite of any kind, so this form has no RefusedKind test, unlike the
    // part and general forms.
    std::apply(SpriteDraw, std::tuple{s, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                      C(args, 7), AlphaF(args, 8)});
}
HANDLER(F_DrawSpritePos)
{
    None(result);
    CSprite* s = Sprite_Data(I(args, 0));
    // Passed on as it is: this handler has no self, so a negative frame is not replaced by
    // image_index.
    const int frame = I(args, 1);
    if (!s) {
        Error_Show_Action(kNoSpriteMessage, false);
        return;
    }
    if (RefusedKind(s, "draw_sprite_pos")) return;
    // Four x, y pairs and the alpha gathered in argument order. They are unpacked by position
    // below, since DrawPos takes a colour between the last coordinate and the alpha.
    const auto a = std::tuple{F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                              F(args, 7), F(args, 8), F(args, 9), AlphaF(args, 10)};
    s->DrawPos(frame, std::get<0>(a), std::get<1>(a), std::get<2>(a), std::get<3>(a), std::get<4>(a), std::get<5>(a),
               std::get<6>(a), std::get<7>(a), 0xFFFFFFFFu, std::get<8>(a));
}
HANDLER_SELF(F_DrawSpriteStretched)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s) return;
    const auto [x, y, w, h] = std::tuple{F(args, 2), F(args, 3), F(args, 4), F(args, 5)};
    // White leaves the sprite's colours unchanged, and the current draw alpha stands in for the
    // missing argument.
    s->DrawStretched(frame, x, y, w, h, 0xFFFFFF, DrawAlpha());
}
HANDLER_SELF(F_DrawSpriteStretchedExt)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s) return;
    const auto [x, y, w, h, c, a] =
        std::tuple{F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), AlphaF(args, 7)};
    s->DrawStretched(frame, x, y, w, h, c, a);
}
HANDLER_SELF(F_DrawSpritePart)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    // The order matters: RefusedKind reads the sprite's kind, so null has to be ruled out first. A
    // part of a frame is cut from its pixels, which is why vector and skeleton sprites are turned
    // away.
    if (!s || RefusedKind(s, "draw_sprite_part")) return;
    const auto [l, t, w, h, x, y] = std::tuple{F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7)};
    // Both scales are 1, so the part is drawn at its own size.
    s->DrawPart(frame, l, t, w, h, x, y, 1.0f, 1.0f, 0xFFFFFF, DrawAlpha());
}
HANDLER_SELF(F_DrawSpritePartExt)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s || RefusedKind(s, "draw_sprite_part_ext")) return;
    const auto [l, t, w, h, x, y, xs, ys, c, a] = std::tuple{F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                                             F(args, 6), F(args, 7), F(args, 8), F(args, 9),
                                                             C(args, 10), AlphaF(args, 11)};
    s->DrawPart(frame, l, t, w, h, x, y, xs, ys, c, a);
}
HANDLER_SELF(F_DrawSpriteGeneral)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s || RefusedKind(s, "draw_sprite_general")) return;
    // Two tuples split sixteen arguments for readability; they are separate statements in argument
    // order, so the reading order is kept.
    const auto [l, t, w, h, x, y, xs, ys, rot] = std::tuple{F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                                            F(args, 7), F(args, 8), F(args, 9), F(args, 10)};
    const auto [c1, c2, c3, c4, a] = std::tuple{C(args, 11), C(args, 12), C(args, 13), C(args, 14), AlphaF(args, 15)};
    s->DrawGeneral(frame, l, t, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, a);
}
HANDLER_SELF(F_DrawSpriteTiled)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s) return;
    const auto [x, y] = std::tuple{F(args, 2), F(args, 3)};
    // The ones after the scales ask for tiling across and down.
    s->DrawTiled(frame, x, y, 1.0f, 1.0f, 1, 1, 0.0f, 0.0f, RoomWidth(), RoomHeight(), 0xFFFFFF, DrawAlpha());
}
HANDLER_SELF(F_DrawSpriteTiledExt)
{
    None(result);
    int frame = 0;
    CSprite* s = Graphics_GetSpriteArgs(self, args, frame);
    if (!s) return;
    const auto [x, y, xs, ys, c, a] =
        std::tuple{F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), AlphaF(args, 7)};
    s->DrawTiled(frame, x, y, xs, ys, 1, 1, 0.0f, 0.0f, RoomWidth(), RoomHeight(), c, a);
}

// ---- backgrounds

CBackground* BackgroundArg(const RValue* args)
{
    // Shared start of the background handlers. It converts argument 0 and reports a missing
    // background itself, so a null answer means just return. Background arguments start at 1, as
    // there is no subimage.
    CBackground* b = Background_Data(I(args, 0));
    if (!b) Error_Show_Action(kNoBackgroundMessage, false);
    return b;
}

HANDLER(F_DrawBackground)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [x, y] = std::tuple{F(args, 1), F(args, 2)};
    // No colour or alpha is passed in this plain form; the stretched, part and tiled forms without
    // an alpha argument pass white and the draw alpha.
    b->Draw(x, y);
}
HANDLER(F_DrawBackgroundExt)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [x, y, xs, ys, rot, c, a] =
        std::tuple{F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), AlphaF(args, 7)};
    b->DrawExt(x, y, xs, ys, rot, c, a);
}
HANDLER(F_DrawBackgroundStretched)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [x, y, w, h] = std::tuple{F(args, 1), F(args, 2), F(args, 3), F(args, 4)};
    // A width or height of 0 or less draws nothing and is not reported, as DrawStretched returns
    // early.
    b->DrawStretched(x, y, w, h, 0xFFFFFF, DrawAlpha());
}
HANDLER(F_DrawBackgroundStretchedExt)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [x, y, w, h, c, a] =
        std::tuple{F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), AlphaF(args, 6)};
    // The same stretched draw, with colour and alpha taken from the script.
    b->DrawStretched(x, y, w, h, c, a);
}
HANDLER(F_DrawBackgroundPart)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [l, t, w, h, x, y] = std::tuple{F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6)};
    // Scale 1 on both axes. Left, top, width and height choose the area of the image, and x, y the
    // place to draw it.
    b->DrawPart(l, t, w, h, x, y, 1.0f, 1.0f, 0xFFFFFF, DrawAlpha());
}
HANDLER(F_DrawBackgroundPartExt)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [l, t, w, h, x, y, xs, ys, c, a] = std::tuple{F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                             F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                                                             C(args, 9), AlphaF(args, 10)};
    b->DrawPart(l, t, w, h, x, y, xs, ys, c, a);
}
HANDLER(F_DrawBackgroundGeneral)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [l, t, w, h, x, y, xs, ys, rot] = std::tuple{F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                                            F(args, 6), F(args, 7), F(args, 8), F(args, 9)};
    // The four corner colours and the alpha follow the angle; the alpha at argument 14 is the last
    // of the row's fifteen.
    const auto [c1, c2, c3, c4, a] = std::tuple{C(args, 10), C(args, 11), C(args, 12), C(args, 13), AlphaF(args, 14)};
    b->DrawGeneral(l, t, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, a);
}
HANDLER(F_DrawBackgroundTiled)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [x, y] = std::tuple{F(args, 1), F(args, 2)};
    // The room region is passed along, but CBackground::DrawTiled hands it on just for a
    // background with its own texture; a page entry's tiled draw has no region parameter.
    b->DrawTiled(x, y, 1.0f, 1.0f, true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(), 0xFFFFFF, DrawAlpha());
}
HANDLER(F_DrawBackgroundTiledExt)
{
    None(result);
    CBackground* b = BackgroundArg(args);
    if (!b) return;
    const auto [x, y, xs, ys, c, a] =
        std::tuple{F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), AlphaF(args, 6)};
    b->DrawTiled(x, y, xs, ys, true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(), c, a);
}

// ---- textures and texture coordinates

void Pointer(RValue& result, int64_t value) { result = RValue_MakePtr(reinterpret_cast<void*>(intptr_t(value))); }

// A texture argument as a texture id: a value that names a page entry, or
// any other value of kFirstTPageValue or more, is no id (-1).
int TextureIdArg(const RValue* args, int n)
{
    // Seen as a signed number, so a pointer with its top bit set becomes negative and is rejected
    // below.
    const int64_t value = int64_t(reinterpret_cast<intptr_t>(Arg_GetPointer(args, n)));
    // Ids lie below kFirstTPageValue, so the range test alone tells them apart and makes the cast
    // to int hold.
    return value >= 0 && value < kFirstTPageValue ? int(value) : -1;
}
// The texture id that holds a texture argument's pixels: the id itself, or
// the page of a page entry.
int TexturePageArg(const RValue* args, int n)
{
    const int64_t value = int64_t(reinterpret_cast<intptr_t>(Arg_GetPointer(args, n)));
    // The entry test comes first. A texture value of 5 that names no entry answers 5, while an
    // entry on page 3 answers 3.
    if (const TPageEntry* e = GR_TPE_FromValue(value)) return e->tp;
    return value >= 0 && value < kFirstTPageValue ? int(value) : -1;
}

// The texture value of a font: its page entry, else its own glyph texture.
int64_t FontTexture(const CFontTQ* font)
{
    // A font's glyphs may lie on a shared page, and then the entry is needed to find them; the
    // bare texture id would mean the whole texture.
    if (const TPageEntry* e = font->GetEntry()) return GR_TPE_ToValue(e);
    return font->GetOwnTexture();
}

// The coordinates of a texture value on its page: u and v of the source
// rectangle's corners, the trimmed offset and the covered share. Null entry
// (a plain texture id, -1): the whole texture.
void EntryUVs(RValue& result, int64_t texture, int count)
{
    // The answer for a whole texture: corners (0, 0) and (1, 1), no trimmed offset, full share. It
    // has eight items, so count must not be above 8; callers pass 4 or 8.
    static const double kWhole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    const TPageEntry* e = GR_TPE_FromValue(texture);
    const CTexture* page = e ? GR_Texture_Get(e->tp) : nullptr;
    // Made before the page test, so the script gets an array in both cases.
    RValue* items = Graphics_MakeRealArray(result, count);
    // Covers a plain texture id and also an entry whose page texture cannot be found, either of
    // which leaves nothing to divide by.
    if (!page) {
        for (int i = 0; i < count; ++i) items[i] = RValue_MakeReal(kWhole[i]);
        return;
    }
    // The reciprocal is rounded to single precision and multiplied in double. On a page 1024 wide
    // it is exactly 1/1024; for sizes that are not powers of two the coordinates carry that
    // rounding.
    const float rW = float(1.0 / double(page->Width()));
    const float rH = float(1.0 / double(page->Height()));
    // On a page 1024 wide, an entry at x = 256 with a cropWidth of 128 gives u from 0.25 to 0.375.
    // The last pair compares trimmed with full size: w = 48 of fullWidth 64 gives 0.75, and a full
    // size of 0 gives 1 instead of a division by zero.
    const double uv[8] = {
        double(e->x) * double(rW),
        double(e->y) * double(rH),
        double(int32_t(e->x) + int32_t(e->cropWidth)) * double(rW),
        double(int32_t(e->y) + int32_t(e->cropHeight)) * double(rH),
        double(e->xOffset),
        double(e->yOffset),
        e->fullWidth != 0 ? double(e->w) / double(e->fullWidth) : 1.0,
        e->fullHeight != 0 ? double(e->h) / double(e->fullHeight) : 1.0,
    };
    // With a count of 4 the script gets the corners alone; offset and share are left out.
    for (int i = 0; i < count; ++i) items[i] = RValue_MakeReal(uv[i]);
}

HANDLER_SELF(F_SpriteGetTexture)
{
    None(result);
    // The frame is settled before the sprite is looked up, so its argument is converted even if
    // the sprite is missing.
    const int frame = FrameArg(self, args);
    const CSprite* s = Sprite_Data(I(args, 0));
    if (!s) {
        Error_Show_Action(kNoSpriteTextureMessage, false);
        return;
    }
    if (RefusedKind(s, "sprite_get_texture")) {
        // A refused sprite answers -1, the value for no texture, whereas a missing one leaves the
        // result undefined.
        Real(result, -1);
        return;
    }
    Pointer(result, s->GetTexture(frame));
}
HANDLER_SELF(F_SpriteGetUVs)
{
    None(result);
    const int frame = FrameArg(self, args);
    const CSprite* s = Sprite_Data(I(args, 0));
    if (!s) {
        Error_Show_Action(kNoSpriteTextureMessage, false);
        return;
    }
    // The true makes a skeleton sprite share the vector wording. The result stays undefined here,
    // not -1 as in sprite_get_texture.
    if (RefusedKind(s, "sprite_get_uvs", true)) return;
    // Eight items, because sprite frames may be trimmed and a script needs the offset and share to
    // place them.
    EntryUVs(result, s->GetTexture(frame), 8);
}
HANDLER(F_BackgroundGetTexture)
{
    None(result);
    const int index = I(args, 0);
    // Has to come before the lookup below, whose answer is used without a null test.
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to get texture from non-existing background.", false);
        return;
    }
    Pointer(result, Background_Data(index)->GetTexture());
}
HANDLER(F_BackgroundGetUVs)
{
    None(result);
    const int index = I(args, 0);
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to get texture from non-existing background.", false);
        return;
    }
    // Backgrounds and fonts answer the four corner values; sprites also give offset and share.
    EntryUVs(result, Background_Data(index)->GetTexture(), 4);
}
HANDLER(F_FontGetTexture)
{
    None(result);
    const int index = I(args, 0);
    if (!Font_Exists(index)) {
        Error_Show_Action("trying to get texture from non-existing font", false);
        return;
    }
    // Font_Get is called after the existence test because FontTexture reads the font straight
    // away.
    Pointer(result, FontTexture(Font_Get(index)));
}
HANDLER(F_FontGetUVs)
{
    None(result);
    const int index = I(args, 0);
    if (!Font_Exists(index)) {
        Error_Show_Action("trying to get texture from non-existing font", false);
        return;
    }
    EntryUVs(result, FontTexture(Font_Get(index)), 4);
}
// TextureIdArg turns a page-entry value into -1, so texture_exists and the two size builtins look
// up -1 for a texture value that names an entry.
HANDLER(F_TextureExists) { Real(result, GR_Texture_Exists(TextureIdArg(args, 0)) ? 1 : 0); }
HANDLER(F_TextureGetWidth) { Real(result, GR_Texture_GetWidth(TextureIdArg(args, 0))); }
HANDLER(F_TextureGetHeight) { Real(result, GR_Texture_GetHeight(TextureIdArg(args, 0))); }
HANDLER(F_TexturePreload)
{
    None(result);
    // Uses the page behind an entry, so a value from sprite_get_texture preloads the whole texture
    // page that the sprite lies on.
    GR_Texture_Preload(TexturePageArg(args, 0));
}
HANDLER(F_TextureSetPriority)
{
    None(result);
    // Stored first and not converted inside the call, so the texture argument is read before the
    // priority.
    const int id = TexturePageArg(args, 0);
    GR_Texture_SetPriority(id, I(args, 1));
}
HANDLER(F_TextureSetInterpolation)
{
    None(result);
    GR_Texture_SetInterpolation(B(args, 0));
}
HANDLER(F_TextureSetInterpolationExt)
{
    None(result);
    // Takes argument 0 as a plain number, not as a texture value as in texture_preload.
    std::apply(GR_Texture_SetInterpolationExt, std::tuple{I(args, 0), B(args, 1)});
}
HANDLER(F_TextureSetRepeat)
{
    None(result);
    GR_Texture_SetRepeat(B(args, 0));
}
HANDLER(F_TextureSetRepeatExt)
{
    None(result);
    std::apply(GR_Texture_SetRepeatExt, std::tuple{I(args, 0), B(args, 1)});
}
HANDLER(F_TextureSetBlending)
{
    None(result);
    GR_Texture_SetBlending(B(args, 0));
}
HANDLER(F_ShaderEnableCornerId)
{
    None(result);
    // Cleared again by Graphics_ResetState, together with the anti-aliasing settings.
    g_bShaderCornerIds = B(args, 0);
}

// ---- tiles of the current room

constexpr const char* kNoTileMessage = "Tile does not exist.";

// The tile a tile-id argument names in the current room; null (reported when
// there is a room) when there is none.
RoomTile* TileArg(const RValue* args)
{
    // Converted before the room test, so a wrong kind is reported even outside a room.
    const int id = I(args, 0);
    if (!g_RunRoom) return nullptr;
    const int index = g_RunRoom->FindTile(id);
    if (index < 0) {
        Error_Show_Action(kNoTileMessage, false);
        return nullptr;
    }
    // Points into the room's own tile array. The handlers use it at once and do not keep it, which
    // matters because adding or deleting tiles changes that array.
    return &g_RunRoom->tiles[index];
}

HANDLER(F_TileAdd)
{
    // Set at the start, so the early returns below for a missing background or room answer -1.
    Real(result, -1);
    RoomTile tile;
    tile.background = I(args, 0);
    if (!Background_Exists(tile.background)) {
        Error_Show_Action("Background does not exist.", false);
        return;
    }
    // std::tie assigns four fields in one statement, while the braced tuple on the right fixes the
    // order in which the arguments are read.
    std::tie(tile.left, tile.top, tile.width, tile.height) = std::tuple{I(args, 1), I(args, 2), I(args, 3), I(args, 4)};
    std::tie(tile.x, tile.y, tile.depth) = std::tuple{F(args, 5), F(args, 6), F(args, 7)};
    // The script has no arguments for these, so a new tile starts unscaled, white, opaque and
    // visible.
    tile.xscale = tile.yscale = 1.0f;
    tile.blend = 0xFFFFFF;
    tile.alpha = 1.0f;
    tile.visible = true;
    if (!g_RunRoom) return;
    const int at = g_RunRoom->AddTileRecord(tile);
    // AddTileRecord answers a position in the array, but scripts name tiles by id, so the id is
    // looked up. A negative answer is passed on unchanged.
    Real(result, at < 0 ? at : g_RunRoom->tiles[at].id);
}
HANDLER(F_TileDelete)
{
    None(result);
    // TileArg answered a pointer into the array, so subtracting the array's start gives the index
    // that DeleteTile wants.
    if (RoomTile* t = TileArg(args)) g_RunRoom->DeleteTile(int(t - g_RunRoom->tiles));
}
HANDLER(F_TileExists)
{
    const int id = I(args, 0);
    // Looks the id up directly instead of through TileArg, since asking about a missing tile must
    // not raise a report.
    Real(result, g_RunRoom && g_RunRoom->FindTile(id) >= 0 ? 1 : 0);
}
HANDLER(F_TileGetCount) { Real(result, g_RunRoom ? g_RunRoom->tileCount : 0); }
HANDLER(F_TileGetId)
{
    const int index = I(args, 0);
    // Range and room are tested before the array is touched; outside them the answer is -1 without
    // a report.
    const bool inside = g_RunRoom && index >= 0 && index < g_RunRoom->tileCount;
    Real(result, inside ? g_RunRoom->tiles[index].id : -1);
}
// The ids of the tiles that pass, in array order. A room without tiles (or no
// room) gives no result.
template <class Pred>
void TileIds(RValue& result, Pred pass)
{
    // The result is left alone here, so the callers set it to undefined beforehand. A room that
    // has tiles but none that pass gives an empty array instead.
    if (!g_RunRoom || g_RunRoom->tileCount == 0) return;
    int count = 0;
    // The first pass counts, as the array is made at its final size; the second fills it. The test
    // must answer the same in both passes, or items would be written past the end or left unset.
    for (int i = 0; i < g_RunRoom->tileCount; ++i) count += pass(g_RunRoom->tiles[i]) ? 1 : 0;
    RValue* items = Graphics_MakeRealArray(result, count);
    for (int i = 0, k = 0; i < g_RunRoom->tileCount; ++i)
        if (pass(g_RunRoom->tiles[i])) items[k++] = RValue_MakeReal(g_RunRoom->tiles[i].id);
}
HANDLER(F_TileGetIds)
{
    None(result);
    // Passing an argument is an error in a room that has tiles. Without tiles the argument is
    // overlooked and the result is undefined.
    if (g_RunRoom && g_RunRoom->tileCount > 0 && argc > 0) {
        Error_Show_Action("Incorrect argument count", false);
        return;
    }
    TileIds(result, [](const RoomTile&) { return true; });
}
HANDLER(F_TileGetIdsAtDepth)
{
    None(result);
    // Read in single precision like the depth in tile_add, so the exact comparison below matches a
    // tile made with the same script number, even one such as 0.1.
    const float depth = F(args, 0);
    TileIds(result, [depth](const RoomTile& t) { return t.depth == depth; });
}

// A getter: the field of the named tile, 0 when there is none.
template <class Field>
void TileGet(RValue& result, const RValue* args, Field field)
{
    // A missing tile has already been reported by TileArg; the 0 that follows can also be a real
    // value, so tile_exists is the way to ask.
    const RoomTile* t = TileArg(args);
    Real(result, t ? double(field(*t)) : 0.0);
}
// This and the getters below differ just in the field their lambda picks; TileGet does the lookup,
// the conversion to double and the missing case.
HANDLER(F_TileGetX) { TileGet(result, args, [](const RoomTile& t) { return t.x; }); }
HANDLER(F_TileGetY) { TileGet(result, args, [](const RoomTile& t) { return t.y; }); }
HANDLER(F_TileGetLeft) { TileGet(result, args, [](const RoomTile& t) { return t.left; }); }
HANDLER(F_TileGetTop) { TileGet(result, args, [](const RoomTile& t) { return t.top; }); }
HANDLER(F_TileGetWidth) { TileGet(result, args, [](const RoomTile& t) { return t.width; }); }
HANDLER(F_TileGetHeight) { TileGet(result, args, [](const RoomTile& t) { return t.height; }); }
HANDLER(F_TileGetDepth) { TileGet(result, args, [](const RoomTile& t) { return t.depth; }); }
// Spelled out as 1 or 0, the numbers that scripts use for true and false.
HANDLER(F_TileGetVisible) { TileGet(result, args, [](const RoomTile& t) { return t.visible ? 1 : 0; }); }
HANDLER(F_TileGetXScale) { TileGet(result, args, [](const RoomTile& t) { return t.xscale; }); }
HANDLER(F_TileGetYScale) { TileGet(result, args, [](const RoomTile& t) { return t.yscale; }); }
// Answered as a signed number, so a blend with its top bit set reads as negative, the reverse of C
// in the setter.
HANDLER(F_TileGetBlend) { TileGet(result, args, [](const RoomTile& t) { return int32_t(t.blend); }); }
HANDLER(F_TileGetAlpha) { TileGet(result, args, [](const RoomTile& t) { return t.alpha; }); }
HANDLER(F_TileGetBackground) { TileGet(result, args, [](const RoomTile& t) { return t.background; }); }

HANDLER(F_TileSetPosition)
{
    None(result);
    RoomTile* t = TileArg(args);
    // The tile setters convert the remaining arguments even when the tile is missing, so a wrong
    // kind is still reported; the test for null comes just before the write.
    const auto [x, y] = std::tuple{F(args, 1), F(args, 2)};
    if (t) std::tie(t->x, t->y) = std::tuple{x, y};
}
HANDLER(F_TileSetRegion)
{
    None(result);
    RoomTile* t = TileArg(args);
    const auto [l, top, w, h] = std::tuple{I(args, 1), I(args, 2), I(args, 3), I(args, 4)};
    // The region is stored as given, without comparing it with the size of the background.
    if (t) std::tie(t->left, t->top, t->width, t->height) = std::tuple{l, top, w, h};
}
HANDLER(F_TileSetBackground)
{
    None(result);
    RoomTile* t = TileArg(args);
    const int background = I(args, 1);
    // Stored as a plain index; the test that a background exists is made in tile_add.
    if (t) t->background = background;
}
HANDLER(F_TileSetDepth)
{
    None(result);
    RoomTile* t = TileArg(args);
    const float depth = F(args, 1);
    if (t) t->depth = depth;
}
HANDLER(F_TileSetScale)
{
    None(result);
    RoomTile* t = TileArg(args);
    const auto [xs, ys] = std::tuple{F(args, 1), F(args, 2)};
    // Scales are stored apart from the region, so changing them leaves width and height as they
    // were.
    if (t) std::tie(t->xscale, t->yscale) = std::tuple{xs, ys};
}
HANDLER(F_TileSetBlend)
{
    None(result);
    RoomTile* t = TileArg(args);
    const uint32_t colour = C(args, 1);
    // Stored whole, including the top byte.
    if (t) t->blend = colour;
}
HANDLER(F_TileSetAlpha)
{
    None(result);
    RoomTile* t = TileArg(args);
    const float alpha = F(args, 1);
    if (t) t->alpha = alpha;
}
HANDLER(F_TileSetVisible)
{
    None(result);
    RoomTile* t = TileArg(args);
    const bool visible = B(args, 1);
    if (t) t->visible = visible;
}
HANDLER(F_TileLayerHide)
{
    None(result);
    const float depth = F(args, 0);
    // The layer builtins act on tiles by depth in the current room. Outside a room the depth is
    // still converted, but nothing happens and nothing is reported.
    if (g_RunRoom) g_RunRoom->HideTileLayer(depth);
}
HANDLER(F_TileLayerShow)
{
    None(result);
    const float depth = F(args, 0);
    if (g_RunRoom) g_RunRoom->ShowTileLayer(depth);
}
HANDLER(F_TileLayerDelete)
{
    None(result);
    const float depth = F(args, 0);
    if (g_RunRoom) g_RunRoom->DeleteTileLayer(depth);
}
HANDLER(F_TileLayerShift)
{
    None(result);
    const auto [depth, x, y] = std::tuple{F(args, 0), F(args, 1), F(args, 2)};
    // x and y go to the room as the shift for the layer's tiles, in single precision like the tile
    // positions.
    if (g_RunRoom) g_RunRoom->ShiftTileLayer(depth, x, y);
}
HANDLER(F_TileLayerFind)
{
    const auto [depth, x, y] = std::tuple{F(args, 0), F(args, 1), F(args, 2)};
    const int index = g_RunRoom ? g_RunRoom->FindTileInLayer(depth, x, y) : -1;
    // An index of 0 or more can come just from the room, so g_RunRoom is known to be set when its
    // tiles are read. Finding no tile is answered with -1, not reported.
    Real(result, index >= 0 ? g_RunRoom->tiles[index].id : -1);
}
HANDLER(F_TileLayerDeleteAt)
{
    None(result);
    const auto [depth, x, y] = std::tuple{F(args, 0), F(args, 1), F(args, 2)};
    if (g_RunRoom) g_RunRoom->DeleteTileLayerAt(depth, x, y);
}
HANDLER(F_TileLayerDepth)
{
    None(result);
    const auto [depth, newDepth] = std::tuple{F(args, 0), F(args, 1)};
    // Both depths are single precision, so the old one can match the depths that tile_add and
    // tile_set_depth stored.
    if (g_RunRoom) g_RunRoom->SetTileLayerDepth(depth, newDepth);
}

// ---- surfaces

bool IsApplicationSurfaceId(int id)
{
    // The first test is needed because an id with the same bits as kNoApplicationSurface would
    // otherwise count as the application surface when there is none.
    return g_ApplicationSurface != kNoApplicationSurface && uint32_t(id) == g_ApplicationSurface;
}
// True when the surface exists; else the missing-surface report.
bool SurfaceThere(int id)
{
    // The surface draws call this after converting their arguments, the reverse of the sprite
    // handlers, where the lookup comes first.
    if (GR_Surface_Exists(id)) return true;
    Error_Show_Action(kNoSurfaceMessage, false);
    return false;
}

// The third value, -1, is fixed here and not open to scripts.
HANDLER(F_SurfaceCreate) { Real(result, std::apply(GR_Surface_Create, std::tuple{I(args, 0), I(args, 1), -1})); }
HANDLER(F_SurfaceCreateExt)
{
    // The arguments are not converted; the call reports and answers -1, no surface.
    Error_Show_Action("surface_create_ext() not supported", false);
    Real(result, -1);
}
HANDLER(F_SurfaceResize)
{
    None(result);
    const auto [id, w, h] = std::tuple{I(args, 0), I(args, 1), I(args, 2)};
    // Tested before the id, so bad sizes are reported even for a missing surface. Sizes from 1 to
    // 8192 pass, the same upper limit as kLargestSurfaceSide.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        Error_Show_Action("Invalid surface dimensions", false);
        return;
    }
    // The application surface is not resized inside the call. The size is noted with a pending
    // flag and 1 is answered at once, so the surface keeps its old size for the moment. A second
    // call before the flag is handled replaces the size.
    if (IsApplicationSurfaceId(id)) {
        g_ApplicationSurfaceResizeWidth = w;
        g_ApplicationSurfaceResizeHeight = h;
        g_ApplicationSurfaceResizePending = true;
        Real(result, 1);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Error_Show_Action("Surface does not exist", false);
        return;
    }
    // A failed resize leaves the result undefined, so success is the one case that answers 1.
    if (GR_Surface_Resize(id, w, h)) Real(result, 1);
}
HANDLER(F_SurfaceFree)
{
    None(result);
    GR_Surface_Free(I(args, 0), false);
}
HANDLER(F_SurfaceExists) { Real(result, GR_Surface_Exists(I(args, 0)) ? 1 : 0); }
HANDLER(F_SurfaceGetWidth) { Real(result, GR_Surface_GetWidth(I(args, 0))); }
HANDLER(F_SurfaceGetHeight) { Real(result, GR_Surface_GetHeight(I(args, 0))); }
// Answered as a pointer, the kind that the texture builtins and draw_primitive_begin_texture take
// back.
HANDLER(F_SurfaceGetTexture) { Pointer(result, GR_Surface_GetTexture(I(args, 0))); }
// Sets target 0; surface_set_target_ext lets the script name the target in its first argument.
HANDLER(F_SurfaceSetTarget) { Real(result, GR_Surface_SetTarget(0, I(args, 0)) ? 1 : 0); }
HANDLER(F_SurfaceSetTargetExt)
{
    Real(result, std::apply(GR_Surface_SetTarget, std::tuple{I(args, 0), I(args, 1)}) ? 1 : 0);
}
HANDLER(F_SurfaceResetTarget) { Real(result, GR_Surface_ResetTarget() ? 1 : 0); }

HANDLER(F_DrawSurface)
{
    None(result);
    const auto [id, x, y] = std::tuple{I(args, 0), F(args, 1), F(args, 2)};
    if (SurfaceThere(id)) GR_Surface_Draw(id, x, y);
}
HANDLER(F_DrawSurfaceExt)
{
    None(result);
    const auto [id, x, y, xs, ys, rot, c, a] = std::tuple{I(args, 0), F(args, 1), F(args, 2), F(args, 3),
                                                          F(args, 4), F(args, 5), C(args, 6), AlphaF(args, 7)};
    if (SurfaceThere(id)) GR_Surface_DrawExt(id, x, y, xs, ys, rot, c, a);
}
HANDLER(F_DrawSurfaceStretched)
{
    None(result);
    const auto [id, x, y, w, h] = std::tuple{I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)};
    // Colour and alpha follow the pattern of the sprites: white and the current draw alpha when
    // the builtin has no arguments for them.
    if (SurfaceThere(id)) GR_Surface_DrawStretched(id, x, y, w, h, 0xFFFFFF, GR_Draw_GetAlpha());
}
HANDLER(F_DrawSurfaceStretchedExt)
{
    None(result);
    const auto [id, x, y, w, h, c, a] =
        std::tuple{I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), AlphaF(args, 6)};
    if (SurfaceThere(id)) GR_Surface_DrawStretched(id, x, y, w, h, c, a);
}
HANDLER(F_DrawSurfacePart)
{
    None(result);
    const auto [id, l, t, w, h, x, y] =
        std::tuple{I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6)};
    // Unit scale, white and the draw alpha fill the places that the ext form takes from the
    // script.
    GR_Surface_DrawPart(id, l, t, w, h, x, y, 1.0f, 1.0f, 0xFFFFFF, GR_Draw_GetAlpha());
}
HANDLER(F_DrawSurfacePartExt)
{
    None(result);
    const auto [id, l, t, w, h, x, y, xs, ys, c, a] =
        std::tuple{I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                   F(args, 6), F(args, 7), F(args, 8), C(args, 9), AlphaF(args, 10)};
    GR_Surface_DrawPart(id, l, t, w, h, x, y, xs, ys, c, a);
}
HANDLER(F_DrawSurfaceGeneral)
{
    None(result);
    // The id takes argument 0, so the numbers match draw_background_general: the area from 1, the
    // position from 5, the scales from 7 and the angle at 9.
    const auto [id, l, t, w, h, x, y, xs, ys, rot] = std::tuple{I(args, 0), F(args, 1), F(args, 2), F(args, 3),
                                                                F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                                                                F(args, 8), F(args, 9)};
    const auto [c1, c2, c3, c4, a] = std::tuple{C(args, 10), C(args, 11), C(args, 12), C(args, 13), AlphaF(args, 14)};
    if (SurfaceThere(id)) GR_Surface_DrawGeneral(id, l, t, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, a);
}
HANDLER(F_DrawSurfaceTiled)
{
    None(result);
    const auto [id, x, y] = std::tuple{I(args, 0), F(args, 1), F(args, 2)};
    if (SurfaceThere(id)) GR_Surface_DrawTiled(id, x, y, 1.0f, 1.0f, 0xFFFFFF, GR_Draw_GetAlpha());
}
HANDLER(F_DrawSurfaceTiledExt)
{
    None(result);
    const auto [id, x, y, xs, ys, c, a] =
        std::tuple{I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), AlphaF(args, 6)};
    if (SurfaceThere(id)) GR_Surface_DrawTiled(id, x, y, xs, ys, c, a);
}
HANDLER(F_SurfaceSave)
{
    None(result);
    const int id = I(args, 0);
    const char* name = Arg_GetString(args, 1);
    // A missing surface is reported first; a null name then ends the call quietly. Both arguments
    // are already converted by this point.
    if (!SurfaceThere(id) || !name) return;
    // The rectangle is the whole surface, so no padding is added to the file.
    Graphics_SurfaceSavePart(id, name, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}
HANDLER(F_SurfaceSavePart)
{
    None(result);
    const int id = I(args, 0);
    const char* name = Arg_GetString(args, 1);
    const auto [x, y, w, h] = std::tuple{I(args, 2), I(args, 3), I(args, 4), I(args, 5)};
    if (!SurfaceThere(id) || !name) return;
    // The rectangle may reach past the surface; the file keeps the asked size, with transparent
    // pixels there.
    Graphics_SurfaceSavePart(id, name, x, y, w, h);
}
HANDLER(F_SurfaceGetPixel)
{
    const auto [id, x, y] = std::tuple{I(args, 0), I(args, 1), I(args, 2)};
    // A missing surface answers undefined, which a script can tell apart from the 0 of a point
    // outside an existing surface.
    if (!SurfaceThere(id)) return None(result);
    Real(result, Graphics_SurfaceGetPixel(id, x, y) & 0xFFFFFFu);
}
HANDLER(F_SurfaceGetPixelExt)
{
    const auto [id, x, y] = std::tuple{I(args, 0), I(args, 1), I(args, 2)};
    if (!SurfaceThere(id)) return None(result);
    // Answered with the alpha in the top byte, as an unsigned number, so an opaque pixel is a
    // large positive value and not a negative one.
    Real(result, Graphics_SurfaceGetPixel(id, x, y));
}
HANDLER(F_SurfaceCopy)
{
    None(result);
    const auto [dest, x, y, src] = std::tuple{I(args, 0), I(args, 1), I(args, 2), I(args, 3)};
    // The destination is tested first, and a missing one stops the test there, so one report is
    // made even when both are gone.
    if (!SurfaceThere(dest) || !SurfaceThere(src)) return;
    // Copies the source from (0, 0) at its full size; surface_copy_part lets the script choose the
    // area instead.
    GR_Surface_CopyRegion(GR_Surface_GetTexture(dest), x, y, GR_Surface_GetTexture(src), 0, 0,
                          GR_Surface_GetWidth(src), GR_Surface_GetHeight(src));
}
HANDLER(F_SurfaceCopyPart)
{
    None(result);
    // The destination and its position come before the source, and the source area follows it.
    const auto [dest, x, y, src, xs, ys, ws, hs] = std::tuple{I(args, 0), I(args, 1), I(args, 2), I(args, 3),
                                                              I(args, 4), I(args, 5), I(args, 6), I(args, 7)};
    if (!SurfaceThere(dest) || !SurfaceThere(src)) return;
    GR_Surface_CopyRegion(GR_Surface_GetTexture(dest), x, y, GR_Surface_GetTexture(src), xs, ys, ws, hs);
}

#undef HANDLER_SELF

#undef HANDLER

// One builtin: its script name, the code behind it and its argument count. Several rows may share
// a handler, as the color and colour spellings do.
struct Row {
    const char*    name;
    BuiltinHandler handler;   // null: a window builtin, found by name
    // Handed to Code_Function_Add when the row is registered. It must cover the highest position
    // its handler reads: draw_sprite_general reads args[15] and so needs 16.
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

    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"background_get_texture", F_BackgroundGetTexture, 1},
    {"background_get_uvs", F_BackgroundGetUVs, 1},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_get_uvs", F_FontGetUVs, 1},
    {"texture_exists", F_TextureExists, 1},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
    {"texture_set_repeat", F_TextureSetRepeat, 1},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
    {"texture_set_blending", F_TextureSetBlending, 1},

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

    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_background", F_DrawBackground, 3},
    {"draw_background_ext", F_DrawBackgroundExt, 8},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
    {"draw_background_part", F_DrawBackgroundPart, 7},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
    {"draw_background_general", F_DrawBackgroundGeneral, 15},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
    {"tile_add", F_TileAdd, 8},
    {"tile_delete", F_TileDelete, 1},
    {"tile_exists", F_TileExists, 1},
    {"tile_get_count", F_TileGetCount, 0},
    {"tile_get_id", F_TileGetId, 1},
    {"tile_get_ids", F_TileGetIds, 0},
    {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1},
    {"tile_get_x", F_TileGetX, 1},
    {"tile_get_y", F_TileGetY, 1},
    {"tile_get_left", F_TileGetLeft, 1},
    {"tile_get_top", F_TileGetTop, 1},
    {"tile_get_width", F_TileGetWidth, 1},
    {"tile_get_height", F_TileGetHeight, 1},
    {"tile_get_depth", F_TileGetDepth, 1},
    {"tile_get_visible", F_TileGetVisible, 1},
    {"tile_get_xscale", F_TileGetXScale, 1},
    {"tile_get_yscale", F_TileGetYScale, 1},
    {"tile_get_blend", F_TileGetBlend, 1},
    {"tile_get_alpha", F_TileGetAlpha, 1},
    {"tile_get_background", F_TileGetBackground, 1},
    {"tile_set_position", F_TileSetPosition, 3},
    {"tile_set_region", F_TileSetRegion, 5},
    {"tile_set_background", F_TileSetBackground, 2},
    {"tile_set_depth", F_TileSetDepth, 2},
    {"tile_set_scale", F_TileSetScale, 3},
    {"tile_set_blend", F_TileSetBlend, 2},
    {"tile_set_alpha", F_TileSetAlpha, 2},
    {"tile_set_visible", F_TileSetVisible, 2},
    {"tile_layer_hide", F_TileLayerHide, 1},
    {"tile_layer_show", F_TileLayerShow, 1},
    {"tile_layer_delete", F_TileLayerDelete, 1},
    {"tile_layer_shift", F_TileLayerShift, 3},
    {"tile_layer_find", F_TileLayerFind, 3},
    {"tile_layer_delete_at", F_TileLayerDeleteAt, 3},
    {"tile_layer_depth", F_TileLayerDepth, 2},
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},

    {"skeleton_animation_set", F_SkeletonAnimationSet, 1},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGet, 1},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1},
    {"skeleton_skin_set", F_SkeletonSkinSet, 1},
    {"skeleton_skin_get", F_SkeletonSkinGet, 0},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 1},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2},
    {"skeleton_skin_list", F_SkeletonSkinList, 2},
    {"skeleton_slot_data", F_SkeletonSlotData, 2},

    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
};

}  // namespace

// Registers the table from top to bottom, so its order is the registration order. A row without a
// handler gets the one that Window_BuiltinHandler finds under the same name, so a window row's
// name must match the name used there.
void InitGraphicFunctions()
{
    for (const Row& r : kRows)
        Code_Function_Add(r.name, r.handler ? r.handler : Window_BuiltinHandler(r.name), r.argc, false);
}
