// Images from outside (texture pages of a package, images loaded at run
// time): the PNG reader, its header reader, the "RAW " block reader and the
// JPEG, GIF and BMP decoders must take any bytes, and a failed read must
// leave nothing behind.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Texture.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bNoStdout = true;
    PngImage img;
    if (ReadPNG_Load(data, size, img)) {
        if (img.width <= 0 || img.height <= 0 || !img.pixels) abort();
        // Every pixel of the reported size is readable.
        volatile uint32_t sum = 0;
        for (size_t i = 0; i < size_t(img.width) * size_t(img.height); ++i) sum = sum + img.pixels[i];
    } else if (img.pixels || img.width != -1 || img.height != -1) {
        abort();
    }
    ReadPNG_Free(img);
    for (bool (*decode)(const void*, size_t, DecodedImage&) : {JPEG_Decode, GIF_Decode, BMP_Decode, PNG_Decode}) {
        DecodedImage image;
        if (decode(data, size, image)) {
            if (!Image_SizeAccepted(image.width, image.height) ||
                image.pixels.size() != size_t(image.width) * size_t(image.height))
                abort();
        } else if (!image.pixels.empty()) {
            abort();
        }
    }
    int w = 0, h = 0;
    ReadPNG_GetSize(data, size, w, h);
    uint32_t rw, rh, kind;
    Raw_ReadHeader(data, size, rw, rh, kind);
    // Without a device the loaders decode and convert, then fail to upload.
    g_bCreateTexturesOnDemand = (size & 1) != 0;
    TextureInfo info;
    if (CTexture* t = GR_D3D_LoadTexture(data, size, &info, kTexKindFile)) GR_D3D_FreeTexture(t);
    g_bCreateTexturesOnDemand = false;
    return 0;
}
