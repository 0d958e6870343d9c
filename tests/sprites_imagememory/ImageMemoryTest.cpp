// A 16,384 x 4,096 picture (256 MB of pixels, the largest the decoders
// take), loaded by each loader scripts reach in a child process of its own
// (child/ImageMemoryChild.cpp): the growth of the child's peak resident
// memory over the load stays within three times the picture's pixels, for
// PNG (plain and interlaced), JPEG and GIF, and for sprite_add,
// sprite_replace, background_add and a download, and for strips of up to
// 16,384 frames (one a column) whose frames share texture pages. The pictures are written
// here, a row at a time, from a pattern that compresses well, so no large
// file is kept anywhere.
//
// How the growth is measured: the child resets its peak just before the
// load (clear_refs) and reads its resident memory then and its peak after.
// In the checked build the child runs under AddressSanitizer, which keeps
// freed blocks in a quarantine (they would stay resident as if never freed:
// the child runs without it) and gives every heap byte an eighth of a byte of
// shadow memory. The bound is not raised for that: two copies with their
// shadow are 2.25 copies, well within three, so a load that holds a third
// copy still fails here.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The size of the picture of the running case: 16,384 x 4,096 (powers of
// two, the texture's own size), or 8,000 x 8,000 (a texture of 8,192 x
// 8,192 around it, the rest of it transparent black).
int g_width = 16384;
int g_height = 4096;

std::string Folder()
{
    const std::string dir = std::string(RUNNER_BINARY_DIR) + "/tests/sprites_imagememory/" + std::to_string(getpid());
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) return "/tmp";
    return dir;
}

// Red and green in blocks of 64, blue in stripes, alpha opaque: the
// decoders see a real picture, and deflate keeps it to a few megabytes.
void Row(int y, std::vector<uint8_t>& rgba)
{
    rgba.resize(size_t(g_width) * 4);
    for (int x = 0; x < g_width; ++x) {
        uint8_t* p = &rgba[size_t(x) * 4];
        p[0] = uint8_t((x >> 6) * 37);
        p[1] = uint8_t((y >> 6) * 53);
        p[2] = uint8_t(((x + y) >> 3) & 1 ? 200 : 40);
        p[3] = 255;
    }
}

// Level 0 stores the rows uncompressed: a file as large as the picture,
// as a photograph's nearly is.
bool WritePng(const std::string& path, bool interlaced, int level = 1)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, g_width, g_height, 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<uint8_t> row;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < g_height; ++y) {
            Row(y, row);
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool WriteJpeg(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = g_width;
    c.image_height = g_height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> rgba, rgb(size_t(g_width) * 3);
    for (int y = 0; y < g_height; ++y) {
        Row(y, rgba);
        for (int x = 0; x < g_width; ++x)
            for (int k = 0; k < 3; ++k) rgb[size_t(x) * 3 + size_t(k)] = rgba[size_t(x) * 4 + size_t(k)];
        JSAMPROW r = rgb.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

bool WriteGif(const std::string& path)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, g_width, g_height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, g_width, g_height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(g_width);
    for (int y = 0; ok && y < g_height; ++y) {
        for (int x = 0; x < g_width; ++x) line[size_t(x)] = GifPixelType(((x >> 6) + (y >> 6)) & 0xFF);
        ok = EGifPutLine(gif, line.data(), g_width) == GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

struct ChildResult {
    bool ran = false;
    long long growth = -1;
    long long both = -1;   // sprite_add_beside: the resident growth over both loads
    int loaded = 0, width = 0, height = 0;
    std::string log;
};

// Runs the child on one loader and one file; its output gives the growth.
ChildResult RunChild(const std::string& folder, const char* op, const std::string& file,
                     const std::string& availableMb = "", int frames = 1)
{
    ChildResult r;
    const std::string out = folder + "/" + op + ".out", err = folder + "/" + op + ".err";
    const std::string conf = folder + "/alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = null\n";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("ASAN_OPTIONS=", 0) != 0 && s.rfind("ALSOFT_CONF=", 0) != 0) env.push_back(s);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    env.push_back("ALSOFT_CONF=" + conf);
    if (!availableMb.empty()) env.push_back("IMAGE_MEMORY_AVAILABLE_MB=" + availableMb);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = IMAGE_MEMORY_CHILD, opText = op, fileText = file, framesText = std::to_string(frames);
    char* argv[] = {program.data(), opText.data(), fileText.data(), framesText.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return r;
    std::ifstream logIn(err);
    r.log.assign(std::istreambuf_iterator<char>(logIn), std::istreambuf_iterator<char>());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    std::ifstream in(out);
    std::string word;
    while (in >> word) {
        if (word == "growth") in >> r.growth;
        else if (word == "loaded") in >> r.loaded;
        else if (word == "width") in >> r.width;
        else if (word == "height") in >> r.height;
        else if (word == "both") in >> r.both;
    }
    r.ran = r.growth >= 0;
    return r;
}

enum class Format { Png, InterlacedPng, StoredPng, Jpeg, Gif };

struct Case {
    const char* name;
    Format format;
    const char* op;
    int width = 16384, height = 4096;
    int frames = 1;   // a strip of this many frames side by side
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ImageMemory : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ImageMemory, TheLoadHoldsAtMostThreeCopiesOfThePicture)
{
    const Case& c = GetParam();
    g_width = c.width;
    g_height = c.height;
    const long long kPictureBytes = 4LL * g_width * g_height;
    const long long kBound = 3 * kPictureBytes;
    const std::string folder = Folder();
    std::string file;
    bool written = false;
    switch (c.format) {
    case Format::Png: written = WritePng(file = folder + "/big.png", false); break;
    case Format::InterlacedPng: written = WritePng(file = folder + "/big_interlaced.png", true); break;
    case Format::StoredPng: written = WritePng(file = folder + "/big_stored.png", false, 0); break;
    case Format::Jpeg: written = WriteJpeg(file = folder + "/big.jpg"); break;
    case Format::Gif: written = WriteGif(file = folder + "/big.gif"); break;
    }
    ASSERT_TRUE(written) << file;
    const ChildResult r = RunChild(folder, c.op, file, "", c.frames);
    std::remove(file.c_str());
    ASSERT_TRUE(r.ran) << r.log;
    EXPECT_EQ(r.loaded, 1) << r.log;
    EXPECT_EQ(r.width, g_width / c.frames);
    EXPECT_EQ(r.height, g_height);
    EXPECT_LE(r.growth, kBound) << "the load's peak grew by " << r.growth / (1 << 20) << " MB; the picture is "
                                << kPictureBytes / (1 << 20) << " MB\n"
                                << r.log;
    std::printf("peak growth %lld MB for a %lld MB picture (%.2f copies)\n", r.growth >> 20, kPictureBytes >> 20,
                double(r.growth) / double(kPictureBytes));
    if (r.both >= 0)
        std::printf("both sprites hold %lld MB (%.2f copies)\n", r.both >> 20, double(r.both) / double(kPictureBytes));
}

INSTANTIATE_TEST_SUITE_P(Loaders, ImageMemory,
                         ::testing::Values(Case{"PngSpriteAdd", Format::Png, "sprite_add"},
                                           Case{"InterlacedPngSpriteAdd", Format::InterlacedPng, "sprite_add"},
                                           Case{"JpegSpriteAdd", Format::Jpeg, "sprite_add"},
                                           Case{"GifSpriteAdd", Format::Gif, "sprite_add"},
                                           Case{"PngSpriteReplace", Format::Png, "sprite_replace"},
                                           Case{"PngBackgroundAdd", Format::Png, "background_add"},
                                           Case{"InterlacedPngDownload", Format::InterlacedPng, "sprite_async"},
                                           Case{"StoredPngDownload", Format::StoredPng, "sprite_async"},
                                           Case{"StoredPngBackgroundDownload", Format::StoredPng, "background_async"},
                                           Case{"StoredPngSpriteAdd", Format::StoredPng, "sprite_add"},
                                           Case{"PngInALargerTexture", Format::Png, "sprite_add", 8000, 8000},
                                           Case{"JpegBackgroundInALargerTexture", Format::Jpeg, "background_add", 8000,
                                                8000},
                                           // Strips of many thin frames, on shared pages: 4-wide frames
                                           // beside the same picture as one frame, 2-wide, 1-wide, and
                                           // three frames too large to share a page.
                                           Case{"PngStripOf4000BesideOneFrame", Format::Png, "sprite_add_beside",
                                                16384, 4096, 4000},
                                           Case{"PngStripOf8192", Format::Png, "sprite_add", 16384, 4096, 8192},
                                           Case{"PngStripOf16384", Format::Png, "sprite_add", 16384, 4096, 16384},
                                           Case{"PngStripOf3", Format::Png, "sprite_add", 16384, 4096, 3},
                                           // Sizes that rounding up would take to four times the
                                           // picture: their textures keep their own size.
                                           Case{"PngRoundedFarUp", Format::Png, "sprite_add", 8193, 8191},
                                           Case{"PngBackgroundRoundedFarUp", Format::Png, "background_add", 8193,
                                                8191}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With less memory available than two copies of the picture, every loader
// refuses it whole with a line that says so, before it takes any of it: no
// sprite or background is made, a replaced sprite keeps its old image.
TEST(ImageMemoryRefusal, APictureWhoseCopiesDoNotFitIsRefusedWithALine)
{
    g_width = 16384;
    g_height = 4096;
    const std::string folder = Folder();
    const std::string png = folder + "/refused.png", jpg = folder + "/refused.jpg", gif = folder + "/refused.gif";
    ASSERT_TRUE(WritePng(png, false));
    ASSERT_TRUE(WriteJpeg(jpg));
    ASSERT_TRUE(WriteGif(gif));
    struct Refused {
        const char* op;
        std::string file;
        int width, height;   // the size of the sprite or background after
    };
    const Refused cases[] = {{"sprite_add", png, 0, 0},     {"sprite_add", jpg, 0, 0}, {"sprite_add", gif, 0, 0},
                             {"sprite_replace", png, 2, 2}, {"background_add", jpg, 0, 0},
                             {"sprite_async", png, 1, 1}};   // the download's slot keeps its empty sprite
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.file);
        const ChildResult r = RunChild(folder, c.op, c.file, "300");
        ASSERT_TRUE(r.ran) << r.log;
        EXPECT_EQ(r.loaded, c.width > 1 ? 1 : 0);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_NE(r.log.find("Image of 16384 x 4096 refused: its two copies need 512 MB and 300 MB are available\n"),
                  std::string::npos)
            << r.log;
        EXPECT_LT(r.growth, 64LL << 20);
    }
    for (const std::string& f : {png, jpg, gif}) std::remove(f.c_str());
}
