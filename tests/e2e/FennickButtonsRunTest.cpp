// Fennick's buttons and keys through the capture runner with input scripts,
// on the virtual clock without sound: the sound button, the restart button in
// the middle of a judgement, Backspace in rmGame and in rmMenu, and the exit
// button. Each script enters rmGame by holding the left button over the menu
// (frames 1 to 3); the capture runner logs the rooms it goes through.
#include "harness/CaptureRunFixture.h"

#include "graphics/Image_PNG.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
    std::vector<uint32_t> px;   // 0xAARRGGBB
    int w = 0, h = 0;
};

bool LoadImage(const std::string& path, Image& out)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    PngImage image;
    if (bytes.empty() || !ReadPNG_Load(bytes.data(), bytes.size(), image)) return false;
    out.w = image.width;
    out.h = image.height;
    out.px.assign(image.pixels, image.pixels + size_t(out.w) * size_t(out.h));
    ReadPNG_Free(image);
    return true;
}

// Mean difference per channel between the capture at (x, y) and the
// picture's opaque pixels.
double Difference(const Image& screen, const Image& picture, int x, int y)
{
    long sum = 0, n = 0;
    for (int j = 0; j < picture.h; ++j)
        for (int i = 0; i < picture.w; ++i) {
            const uint32_t t = picture.px[size_t(j) * picture.w + i];
            if ((t >> 24) != 255 || x + i >= screen.w || y + j >= screen.h) continue;
            const uint32_t s = screen.px[size_t(y + j) * screen.w + x + i];
            for (int c = 0; c < 24; c += 8) sum += std::abs(int(t >> c & 255) - int(s >> c & 255));
            n += 3;
        }
    return n ? double(sum) / double(n) : 255.0;
}

struct Region {
    const char* picture;   // in game/assets/png
    int x, y;
    bool same;             // the capture shows the picture there (else it does not)
};

struct ButtonCase {
    const char* name;
    const char* script;   // after the lines that enter rmGame
    int frames;           // the capture's frame; the run must end before it when no regions are given
    const char* rooms;    // the rooms the run went through, in order
    std::vector<Region> regions;
};

const char* const kEnterGame = "1 move 448 448\n1 down 1 448 448\n3 up 1 448 448\n";

const ButtonCase kCases[] = {
    {"SoundButtonShowsSoundOff", "10 move 817 481\n10 down 1 817 481\n10 up 1 817 481\n", 15, "12",
     {{"ui_sound_off", 792, 456, true}, {"ui_sound_on", 792, 456, false}}},
    // Two cards up and being judged when the room restarts: the new deal
    // shows twelve backs and takes a first click at once.
    {"RestartDuringJudgementDealsAfresh",
     "10 move 103 103\n10 down 1 103 103\n10 up 1 103 103\n"
     "12 move 263 103\n12 down 1 263 103\n12 up 1 263 103\n"
     "40 move 745 481\n40 down 1 745 481\n40 up 1 745 481\n"
     "45 move 263 263\n45 down 1 263 263\n45 up 1 263 263\n",
     47, "12",
     {{"card_back", 32, 32, true}, {"card_back", 192, 32, true}, {"card_back", 192, 192, false}}},
    {"BackspaceGivesMenuThenEnds", "10 keydown 42\n11 keyup 42\n20 keydown 42\n21 keyup 42\n", 200, "121", {}},
    {"ExitButtonEnds", "10 move 889 481\n10 down 1 889 481\n10 up 1 889 481\n", 200, "12", {}},
};

class FennickButtonsRun : public CaptureRunTest<::testing::TestWithParam<ButtonCase>> {
protected:
    std::string FolderName() const override { return "e2e_fennick_buttons_" + std::to_string(getpid()); }
};

TEST_P(FennickButtonsRun, Case)
{
    const ButtonCase& c = GetParam();
    std::ofstream(Path("input.txt")) << kEnterGame << c.script;
    const int code = RunProcess({E2E_FENNICK_CAPTURE, std::to_string(c.frames), Path("frame.png"), "-input",
                                 Path("input.txt"), "-noaudio"});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;

    std::string rooms;
    const std::string tag = "capture: room ";
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
        rooms += log[at + tag.size()];
    EXPECT_EQ(rooms, c.rooms) << log;

    const bool captured = log.find("capture: frame") != std::string::npos;
    EXPECT_EQ(captured, !c.regions.empty()) << log;
    if (c.regions.empty()) return;
    Image screen;
    ASSERT_TRUE(LoadImage(Path("frame.png"), screen));
    for (const Region& r : c.regions) {
        Image picture;
        ASSERT_TRUE(LoadImage(std::string(FENNICK_PICTURES) + "/" + r.picture + ".png", picture)) << r.picture;
        const double d = Difference(screen, picture, r.x, r.y);
        if (r.same) EXPECT_LT(d, 4.0) << r.picture << " at " << r.x << ", " << r.y;
        else EXPECT_GT(d, 12.0) << r.picture << " at " << r.x << ", " << r.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Fennick, FennickButtonsRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) { return info.param.name; });

}  // namespace
