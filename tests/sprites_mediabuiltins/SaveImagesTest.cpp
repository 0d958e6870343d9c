// sprite_save, sprite_save_strip and background_save write PNGs that PIL
// reads back with exactly the pixels and channel order of the PIL-drawn
// source (red and blue are not swapped, alpha is kept); resources that draw
// from the package's texture page have no own pixels to save and say so on
// the debug console without writing a file.
#include "MediaFixture.h"

#include <sstream>

namespace {

using namespace mediatest;
using drawbuiltins::kSprThree;
using drawbuiltins::kSprUV;

struct SaveImages : MediaFixture {
    // PIL's reading of the source strip's rectangle (x, w) of every row.
    static std::string Crop(const std::string& whole, int x, int w)
    {
        std::istringstream in(whole);
        int width = 0, height = 0;
        std::string hex;
        in >> width >> height >> hex;
        std::string out = std::to_string(w) + " " + std::to_string(height) + "\n";
        for (int y = 0; y < height; ++y) out += hex.substr(size_t(y * width + x) * 8, size_t(w) * 8);
        return out + "\n";
    }
};

TEST_F(SaveImages, SavedSpritesReadBackInPilExactly)
{
    const std::string source = PilRead(DataDir() + "frames4.png");
    ASSERT_EQ(source.rfind("24 5\n", 0), 0u) << source;
    const double s = CallReal("sprite_add", {"frames4.png", 4, 0, 0, 0, 0});
    ASSERT_GE(s, 8);
    CallBuiltin("sprite_save_strip", {s, "strip.png"});
    EXPECT_EQ(PilRead(Saved("strip.png")), source);
    for (int frame = 0; frame < 4; ++frame) {
        const std::string name = "frame" + std::to_string(frame) + ".png";
        CallBuiltin("sprite_save", {s, frame, name.c_str()});
        EXPECT_EQ(PilRead(Saved(name.c_str())), Crop(source, frame * 6, 6)) << name;
    }
    // A frame index past the frames: no bitmap.
    CallBuiltin("sprite_save", {s, 9, "none.png"});
    EXPECT_FALSE(std::filesystem::exists(Saved("none.png")));
    EXPECT_EQ(Console(), "sprite_save() failed - no bitmap data available\n");

    // A background from the same file keeps its alpha (not transparent).
    const double b = CallReal("background_add", {"frames4.png", 0, 0});
    CallBuiltin("background_save", {b, "back.png"});
    EXPECT_EQ(PilRead(Saved("back.png")), source);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SaveImages, PackageResourcesHaveNoOwnPixels)
{
    CallBuiltin("sprite_save_strip", {kSprThree, "pkg_strip.png"});
    CallBuiltin("sprite_save", {kSprUV, 0, "pkg_frame.png"});
    CallBuiltin("background_save", {0, "pkg_back.png"});
    EXPECT_EQ(Console(), "sprite_save_strip() failed - Missing bitmap data\n"
                         "sprite_save() failed - no bitmap data available\n"
                         "background_save() failed - no bitmap data available\n");
    for (const char* name : {"pkg_strip.png", "pkg_frame.png", "pkg_back.png"})
        EXPECT_FALSE(std::filesystem::exists(Saved(name))) << name;
    EXPECT_EQ(LastReport(), "");

    // Duplicates read the page back into pixels of their own, which save.
    const double b = CallReal("background_duplicate", {0});
    CallBuiltin("background_save", {b, "dup_back.png"});
    const double s = CallReal("sprite_duplicate", {kSprThree});
    CallBuiltin("sprite_save_strip", {s, "dup_strip.png"});
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(PilRead(Saved("dup_back.png")).rfind("64 32\n", 0), 0u);
    EXPECT_EQ(PilRead(Saved("dup_strip.png")).rfind("96 32\n", 0), 0u);
}

} // namespace
