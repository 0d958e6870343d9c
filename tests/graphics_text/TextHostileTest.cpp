// Text measuring and drawing against hostile arguments: separations and wrap
// widths at the int32 limits give exact heights (worked out in 64 bits), and
// a 10 MB text, split into ten million lines or drawn glyph by glyph, takes
// memory in proportion to its own size, not to its number of lines.
//
// Memory is counted, not timed: this file stands in for the global operator
// new and delete, and while a case runs it sums the live bytes handed out
// (malloc_usable_size of each block) and keeps their peak; every other test
// of this program allocates through the same stand-ins, uncounted. Blocks made
// before a case and freed during it only lower the sum.
#include "BuiltinRefusals.h"
#include "RunnerReset.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Live{0};
std::atomic<int64_t> g_Peak{0};

void* CountedNew(size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (g_Counting.load(std::memory_order_relaxed)) {
        const int64_t live = g_Live += int64_t(malloc_usable_size(p));
        int64_t peak = g_Peak.load();
        while (live > peak && !g_Peak.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

void CountedDelete(void* p)
{
    if (!p) return;
    if (g_Counting.load(std::memory_order_relaxed)) g_Live -= int64_t(malloc_usable_size(p));
    std::free(p);
}

// The peak of live operator-new bytes while fn runs, above what was live as it began.
template <class Fn>
int64_t PeakBytesOf(Fn fn)
{
    g_Live = 0;
    g_Peak = 0;
    g_Counting = true;
    fn();
    g_Counting = false;
    return g_Peak.load();
}

} // namespace

void* operator new(size_t n) { return CountedNew(n); }
void* operator new[](size_t n) { return CountedNew(n); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, size_t) noexcept { CountedDelete(p); }
// The forms without exceptions (std::stable_sort's buffer comes from them)
// must pair with the same delete.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(n ? n : 1);
    if (p && g_Counting.load(std::memory_order_relaxed)) g_Live += int64_t(malloc_usable_size(p));
    return p;
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }

namespace {

// The builtins on a recording device (no GPU, nothing kept of the draws),
// the default font current.
struct TextHostile : ::testing::Test {
    std::unique_ptr<GfxRecordingDevice> dev;
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        GfxCaps caps;
        caps.maxTextureWidth = caps.maxTextureHeight = 8192;
        caps.maxSimultaneousTextures = 8;
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        dev = std::make_unique<GfxRecordingDevice>(caps, pp, GfxRules{});
        ASSERT_EQ(dev->Initialise(), GfxResult::Ok);
        ASSERT_EQ(dev->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = dev.get();
        g_RenderStateCache.Reset();
        GraphicsFlush();
        GR_Text_SetFont(-1);
    }
    void TearDown() override
    {
        GraphicsFlush();
        GR_Text_Shutdown();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (dev) dev->EndScene();
        dev.reset();
        TestSupport_ResetRunState();
    }
    static double Num(const char* name, std::initializer_list<Value> args)
    {
        const BuiltinOutcome out = BuiltinRefusals::Call(name, args);
        EXPECT_FALSE(out.error) << name << ": " << out.text;
        return out.result.v.val;
    }
};

constexpr size_t kTenMegabytes = 10u << 20;

std::string Repeated(const char* piece, size_t bytes)
{
    std::string s;
    const size_t n = std::char_traits<char>::length(piece);
    s.reserve(bytes);
    while (s.size() + n <= bytes) s += piece;
    return s;
}

} // namespace

TEST_F(TextHostile, HeightsWithSeparationsAtTheLimitsAreExact)
{
    BuiltinRefusals refusals;
    const double line = Num("string_height", {Value("a")});
    ASSERT_GT(line, 0);
    struct Case {
        const char* text;
        double separation, wrap;
        double expect;
    };
    const Case kCases[] = {
        {"a#b#c", 2147483647.0, -1, line + 2.0 * 2147483647.0},     // overflowed 32 bits before
        {"a#b#c", -2147483648.0, -1, 3 * line},                     // below 0: the font's line height
        {"a#b#c", 1e18, -1, 3 * line},                              // converts to the int32 minimum
        {"a#b#c", NAN, -1, line},                                   // 0 apart
        {"a#b#c", 0, 2147483647.0, line},
        {"a#b#c", 5, -2147483648.0, line + 10},
        {"a", 2147483647.0, 2147483647.0, line},
        {"", 2147483647.0, 0, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Num("string_height_ext", {Value(c.text), Value(c.separation), Value(c.wrap)}), c.expect)
            << c.text << " " << c.separation << " " << c.wrap;
    for (const double v : kHostileNumbers) {
        Num("string_width_ext", {Value("a b c"), Value(v), Value(v)});
        Num("string_height_ext", {Value("a b c"), Value(v), Value(v)});
    }
}

TEST_F(TextHostile, TenMegabyteTextsTakeMemoryInProportionToTheirSize)
{
    BuiltinRefusals refusals;
    const double line = Num("string_height", {Value("a")});
    const std::string hashes = Repeated("#", kTenMegabytes);          // ten million empty lines
    const std::string letters = Repeated("a#", kTenMegabytes);        // five million lines of a glyph
    const std::string words = Repeated("a ", kTenMegabytes);          // one line, wrapped at every word
    // Bytes the split may hold: the argument's copy, the UTF-8 copy and the
    // UTF-16 text are four times the text; eight leaves room, while a kept
    // line costs 32 bytes or more (over 300 MB for the hashes).
    const int64_t bound = int64_t(8 * kTenMegabytes);
    struct Case {
        const char* name;
        const std::string* text;
        double wrap;
    };
    const Case kCases[] = {
        {"draw_text_ext", &hashes, -1},
        {"draw_text_ext_colour", &hashes, -1},
        {"draw_text_ext_color", &hashes, 0},
        {"draw_text_ext", &letters, -1},
        {"draw_text_ext", &words, 0},
    };
    for (const Case& c : kCases) {
        Value text(c.text->c_str());
        int64_t peak = 0;
        if (std::string(c.name) == "draw_text_ext") {
            peak = PeakBytesOf([&] {
                BuiltinRefusals::Call(c.name, {Value(0), Value(0), text, Value(-1), Value(c.wrap)});
                GraphicsFlush();
            });
        } else {
            peak = PeakBytesOf([&] {
                BuiltinRefusals::Call(c.name, {Value(0), Value(0), text, Value(-1), Value(c.wrap), Value(0xFF),
                                               Value(0xFF), Value(0xFF00), Value(0xFF00), Value(1)});
                GraphicsFlush();
            });
        }
        EXPECT_LT(peak, bound) << c.name << " of " << c.text->size() << " bytes, wrap " << c.wrap;
    }
    for (const Case& c : kCases) {
        if (std::string(c.name) != "draw_text_ext") continue;
        Value text(c.text->c_str());
        double height = 0;
        const int64_t peak = PeakBytesOf([&] { height = Num("string_height_ext", {text, Value(-1), Value(c.wrap)}); });
        EXPECT_LT(peak, bound) << "string_height_ext of " << c.text->size() << " bytes";
        const double lines = c.text == &hashes ? double(hashes.size()) : double(c.text->size() / 2);
        EXPECT_EQ(height, line * lines);
    }
}
