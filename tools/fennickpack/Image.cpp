/*
 * Moves pictures between PNG bytes and Image's RGBA rows, and finds, cuts, pastes, blends and
 * scales pixels. LoadPng gathers the file's bytes and hands them to DecodePng; SavePng writes out
 * what EncodePng returns. The pixel functions share no state and read or write an Image through
 * its row layout. Blit and BlendOver clip to the destination, while Crop needs a box that lies
 * inside its source.
 */
#include "Image.h"

#include <png.h>

#include "graphics/Image_PNG.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fennick {

namespace {

void WriteToVector(png_structp png, png_bytep data, png_size_t count)
{
    // The io pointer is the vector EncodePng gave to png_set_write_fn. libpng delivers the stream
    // in pieces, so each one is appended.
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    v->insert(v->end(), data, data + count);
}

// The bytes go to memory, so there is nothing to flush. A null callback would not do: libpng would
// then use its stdio flush and take the vector for a FILE.
void FlushNothing(png_structp) {}

} // namespace

// Decoding is the runner's own PNG reader; it gives 0xAARRGGBB words, which
// become RGBA bytes here.
bool DecodePng(const uint8_t* data, size_t size, Image& out, std::string& error)
{
    PngImage png;
    if (!ReadPNG_Load(data, size, png)) {
        error = ReadPNG_IsPNG(data, size) ? "bad PNG data" : "not a PNG file";
        return false;
    }
    Image image(png.width, png.height);
    for (size_t i = 0, n = size_t(png.width) * size_t(png.height); i < n; ++i) {
        uint32_t argb = png.pixels[i];
        uint8_t* px = &image.rgba[i * 4];
        // The word 0x80FF4020 becomes the bytes FF 40 20 80: red, green, blue, then alpha from the
        // top byte.
        px[0] = uint8_t(argb >> 16);
        px[1] = uint8_t(argb >> 8);
        px[2] = uint8_t(argb);
        px[3] = uint8_t(argb >> 24);
    }
    ReadPNG_Free(png);
    // The caller's image is replaced only here, so a failed decode leaves it as it was.
    out = std::move(image);
    return true;
}

bool LoadPng(const std::string& path, Image& out, std::string& error)
{
    // The pointer closes the file on every return, and does not call fclose when fopen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) { error = "cannot open " + path; return false; }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.insert(bytes.end(), buf, buf + n);
    if (!DecodePng(bytes.data(), bytes.size(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<uint8_t> EncodePng(const Image& image)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The empty vector returned here is the
    // failure signal that callers test for.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.At(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool SavePng(const std::string& path, const Image& image, std::string& error)
{
    std::vector<uint8_t> bytes = EncodePng(image);
    if (bytes.empty()) { error = "cannot encode PNG"; return false; }
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

Box OpaqueBox(const Image& image)
{
    // The box starts inside out, so the first visible pixel sets all four sides and later ones can
    // only widen it.
    Box b{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.Alpha(x, y) != 0) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    // The right side is still -1 only when no pixel was visible; the default Box then reports
    // Empty.
    if (b.right < 0) return Box{};
    return b;
}

Image Crop(const Image& image, const Box& box)
{
    Image out(box.Width(), box.Height());
    // Rows are copied whole with no clamping. An empty box has height 0, so nothing is copied and
    // the result is 0 x 0.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.At(0, y), image.At(box.left, box.top + y), static_cast<size_t>(out.width) * 4);
    return out;
}

void Blit(Image& dst, const Image& src, int x, int y)
{
    for (int sy = 0; sy < src.height; ++sy) {
        int dy = y + sy;
        // Rows and columns outside dst are skipped, so x and y may be negative: at x = -2 the copy
        // starts with source column 2.
        if (dy < 0 || dy >= dst.height) continue;
        for (int sx = 0; sx < src.width; ++sx) {
            int dx = x + sx;
            if (dx < 0 || dx >= dst.width) continue;
            std::memcpy(dst.At(dx, dy), src.At(sx, sy), 4);
        }
    }
}

void BlendOver(Image& dst, const Image& src, int x, int y)
{
    for (int sy = 0; sy < src.height; ++sy) {
        int dy = y + sy;
        if (dy < 0 || dy >= dst.height) continue;
        for (int sx = 0; sx < src.width; ++sx) {
            int dx = x + sx;
            if (dx < 0 || dx >= dst.width) continue;
            const uint8_t* s = src.At(sx, sy);
            uint8_t* d = dst.At(dx, dy);
            double sa = s[3] / 255.0, da = d[3] / 255.0;
            // Source alpha 51 over an opaque pixel gives sa = 0.2 and oa = 1, so colour 200 over
            // 100 becomes 200 * 0.2 + 100 * 0.8 = 120.
            double oa = sa + da * (1 - sa);
            for (int c = 0; c < 3; ++c) {
                // Dividing by oa keeps the stored colour free of alpha; where both pixels are
                // transparent it would divide by zero, so the colour is 0.
                double v = oa > 0 ? (s[c] * sa + d[c] * da * (1 - sa)) / oa : 0;
                d[c] = static_cast<uint8_t>(std::lround(v));
            }
            d[3] = static_cast<uint8_t>(std::lround(oa * 255));
        }
    }
}

Image ScaleArea(const Image& src, int w, int h)
{
    Image out(w, h);
    // Source pixels per output pixel, often fractional. Scaling width 5 to 2 gives 2.5: output
    // column 1 covers 2.5 to 5, so source column 2 counts half and columns 3 and 4 fully.
    const double fx = static_cast<double>(src.width) / w;
    const double fy = static_cast<double>(src.height) / h;
    for (int y = 0; y < h; ++y) {
        const double y0 = y * fy, y1 = (y + 1) * fy;
        for (int x = 0; x < w; ++x) {
            const double x0 = x * fx, x1 = (x + 1) * fx;
            double acc[4] = {0, 0, 0, 0};
            double area = 0;
            for (int sy = static_cast<int>(y0); sy < src.height && sy < y1; ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (int sx = static_cast<int>(x0); sx < src.width && sx < x1; ++sx) {
                    const double wx = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
                    const double wgt = wx * wy;
                    const uint8_t* p = src.At(sx, sy);
                    // Colour is weighted by alpha as well as area, so the hidden colour of
                    // transparent pixels does not tint the edges.
                    const double a = p[3] * wgt;
                    acc[0] += p[0] * a;
                    acc[1] += p[1] * a;
                    acc[2] += p[2] * a;
                    acc[3] += a;
                    area += wgt;
                }
            }
            uint8_t* d = out.At(x, y);
            if (acc[3] > 0) {
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::lround(acc[c] / acc[3]));
            }
            // Alpha is averaged over the whole area, colour only over what is visible. An opaque
            // and a transparent pixel in equal parts give alpha 128 and the opaque one's colour.
            d[3] = static_cast<uint8_t>(std::lround(area > 0 ? acc[3] / area : 0));
        }
    }
    return out;
}

Image ScaleAlpha(const Image& src, int factor)
{
    Image out = src;
    for (size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = static_cast<uint8_t>((out.rgba[i] * factor + 127) / 255);
    return out;
}

void Fill(Image& image, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = a;
    }
}

} // namespace fennick
