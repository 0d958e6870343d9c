/*
 * Draws a start-up picture through the ordinary texture and frame calls. GR_Splash_Startup obtains
 * the file's bytes and the size to fill, and GR_Splash_Show turns them into a temporary texture.
 * GR_Splash_Place supplies the rectangle from which the draw scale is worked out. The texture and
 * the bytes are given back before start-up goes on.
 */
#include "graphics/GR_Splash.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "graphics/Image_PNG.h"

namespace {
constexpr int kSplashFrames = 5;
}

SplashQuad GR_Splash_Place(int windowWidth, int windowHeight, int imageWidth, int imageHeight)
{
    // The full window is the answer for equal aspect ratios, and also for any size of zero or
    // less, which must not reach the divisions below.
    SplashQuad q{0.0f, 0.0f, float(windowWidth), float(windowHeight)};
    if (windowWidth <= 0 || windowHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return q;
    const double window = double(windowWidth) / windowHeight;
    const double image = double(imageWidth) / imageHeight;
    if (window > image) {
        // An 800x600 image in a 1920x1080 window: 1.333 / 1.778 is 0.75, so the inset is 0.25 *
        // 0.5 * 1920 = 240 and the quad runs from 240 to 1680.
        const float inset = float((1.0 - image / window) * 0.5 * windowWidth);
        q.left += inset;
        q.right -= inset;
    } else if (window < image) {
        const float inset = float((1.0 - window / image) * 0.5 * windowHeight);
        q.top += inset;
        q.bottom -= inset;
    }
    return q;
}

bool GR_Splash_Show(const void* png, size_t size, int windowWidth, int windowHeight, void (*processMessages)())
{
    PngImage image;
    if (!png || !ReadPNG_Load(static_cast<const uint8_t*>(png), size, image)) {
        ReadPNG_Free(image);
        return false;
    }
    const CBitmap32 bitmap(image.pixels, image.width, image.height);
    ReadPNG_Free(image);
    const int texture = GR_Texture_CreateFromBitmap(&bitmap);
    if (texture < 0) return false;
    const SplashQuad q = GR_Splash_Place(windowWidth, windowHeight, bitmap.GetWidth(), bitmap.GetHeight());
    // Scale is quad size over image size: 800 pixels across a 1440 wide quad give 1.8.
    const float xscale = (q.right - q.left) / float(bitmap.GetWidth());
    const float yscale = (q.bottom - q.top) / float(bitmap.GetHeight());
    const bool interpolation = GR_Texture_GetInterpolation();
    GR_Texture_SetInterpolation(true);
    for (int i = 0; i < kSplashFrames; ++i) {
        Start_Frame();
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        GR_D3D_SetProjectionOrtho(0.0f, 0.0f, float(windowWidth), float(windowHeight), 0.0f);
        GR_Texture_DrawExt(texture, 0.0f, 0.0f, q.left, q.top, xscale, yscale, 0.0f, 0xFFFFFFu, 1.0);
        End_Frame(true);
        if (processMessages) processMessages();
    }
    GR_Texture_SetInterpolation(interpolation);
    GR_Texture_Free(texture);
    return true;
}

void GR_Splash_Startup(uint8_t* (*readBundle)(const char* name, size_t* size), void (*processMessages)())
{
    if (g_bHeadless || !readBundle) return;
    size_t size = 0;
    uint8_t* data = readBundle("splash.png", &size);
    if (!data) return;
    int width = g_DeviceWidth, height = g_DeviceHeight;
    if (g_hMainWindow) {
        width = GR_Window_GetWidth();
        height = GR_Window_GetHeight();
    }
    GR_Splash_Show(data, size, width, height, processMessages);
    // Freed whether or not the picture could be shown, since the result of GR_Splash_Show is not
    // needed here.
    MEM_FREE(data);
}
