// Fennick's frames drawn the default way against the GL device's reference
// drawing (the capture runner's "-referencegl"): the same play on the
// virtual clock twice (a deal to its game-over texts and the exit), and
// every screen the player saved compared. A frame does not say which
// texels made a pixel, so this is the rule of GLFastPathPixelTest seen from
// the pixels: a pixel may differ only within 4 levels a channel of the
// reference (2 levels on the filtered colour and 2 on its alpha, carried
// through the blend over what lies below: a 2 + |colour - below| 2/255), or
// be the colour of a pixel next to it in the reference to within 1 (a
// sprite drawn texel for pixel that takes the neighbouring texel at a tie).
#include "harness/CaptureRunFixture.h"
#include "harness/ScreenPixels.h"

#include "graphics/Image_PNG.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class FennickFramesRule : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_fennick_frames_rule_" + std::to_string(getpid()); }
};

bool Within(uint32_t a, uint32_t b, int levels)
{
    for (int k = 0; k < 4; ++k)
        if (std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF)) > levels) return false;
    return true;
}

// Changed pixels, and those against the rule with the first of them described.
struct Comparison {
    size_t changed = 0, broken = 0;
    std::string first;
};

Comparison Compare(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int w, int h)
{
    Comparison c;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t g = got[size_t(y * w + x)], r = want[size_t(y * w + x)];
            if (g == r) continue;
            ++c.changed;
            bool ok = Within(g, r, 4);
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h) ok = Within(g, want[size_t(ny * w + nx)], 1);
                }
            if (ok) continue;
            if (c.broken++ == 0) {
                char text[96];
                snprintf(text, sizeof text, "(%d, %d): 0x%08x against the reference's 0x%08x", x, y, g, r);
                c.first = text;
            }
        }
    return c;
}

}  // namespace

TEST_F(FennickFramesRule, DefaultDrawingKeepsTheSamplingRuleAgainstTheReference)
{
    for (const char* way : {"reference", "default"}) {
        const std::string screens = Path(std::string(way) + "_screens");
        std::filesystem::create_directories(screens);
        // A whole deal with six misses, to its game-over texts and the exit.
        std::vector<std::string> args = {E2E_FENNICK_CAPTURE, "30000", Path(std::string(way) + "_last.png")};
        if (std::string(way) == "reference") args.push_back("-referencegl");
        for (const std::string& a : {std::string("-play"), std::string("6"), screens, std::string(FENNICK_PICTURES),
                                     std::string("-noaudio")})
            args.push_back(a);
        ASSERT_EQ(RunProcess(args), 0) << way << ": " << Log();
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("reference_screens")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 3u) << "the player saved too few screens to compare";
    for (const std::string& name : names) {
        int rw = 0, rh = 0, w = 0, h = 0;
        const std::vector<uint32_t> want = ScreenPixels_Load(Path("reference_screens/" + name), rw, rh);
        const std::vector<uint32_t> got = ScreenPixels_Load(Path("default_screens/" + name), w, h);
        ASSERT_FALSE(want.empty()) << name;
        ASSERT_EQ(w, rw) << name;
        ASSERT_EQ(h, rh) << name;
        ASSERT_EQ(got.size(), want.size()) << name;
        const Comparison c = Compare(got, want, w, h);
        EXPECT_EQ(c.broken, 0u) << name << ": " << c.changed << " pixels changed, " << c.broken
                                << " against the rule, the first at " << c.first;
        std::printf("%s: %zu pixels changed\n", name.c_str(), c.changed);
    }
}
