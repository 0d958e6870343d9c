// The random builtins and the direct entries Math_IRandom and
// Math_IRandomCore: sequences after random_set_seed against the generator's
// Python transcription, the stored seed, randomize's seed under a fake clock,
// and ranges at the ends of the 64-bit integers.
#include "MathBuiltins.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/Timing.h"
#include "library/Function_Math.h"

namespace {

class RandomBuiltins : public MathBuiltinsTest {};

struct SequenceCall {
    const char* name;
    std::vector<double> args;  // for choose: the values 0..k-1
    std::vector<int64_t> wide = {};  // passed as int64 values instead
};

// The call sequence of tests/data/library_math/make_random_builtins.py.
const std::vector<SequenceCall> kSequence = {
    {"random", {10}},
    {"irandom", {100}},
    {"irandom_range", {-5, 5}},
    {"choose", {0, 1, 2, 3, 4}},
    {"random_range", {3, 2}},
    {"irandom", {-3}},
    {"irandom", {0}},
    {"irandom_range", {1000000, 1}},
    {"random", {-1}},
    {"choose", {0}},
    {"irandom", {4611686018427387904.0}},                           // 2^62
    {"irandom_range", {}, {INT64_MIN, INT64_MAX}},  // the whole range
    {"irandom", {}, {INT64_MAX}},
    {"choose", {0, 1, 2}},
};

TEST_F(RandomBuiltins, SequencesAfterASeedMatchThePythonGenerator)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/library_math/random_builtins.txt");
    ASSERT_TRUE(in.good());
    int seeds = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double seed = 0;
        fields >> seed;
        // The seed is read as a 32-bit integer: 4294967295 is passed as -1.
        Real("random_set_seed", {Num(seed > 2147483647.0 ? seed - 4294967296.0 : seed)});
        for (const SequenceCall& c : kSequence) {
            std::string word;
            fields >> word;
            double want = std::strtod(word.c_str(), nullptr);
            std::vector<OwnedValue> args;
            for (double a : c.args) args.push_back(Num(a));
            for (int64_t a : c.wide) args.push_back(OwnedValue(RValue_MakeInt64(a)));
            OwnedValue got = CallList(c.name, args);
            EXPECT_EQ(got.v.kind, VALUE_REAL) << c.name;
            EXPECT_EQ(got.v.val, want) << "seed " << seed << ": " << c.name;
        }
        ++seeds;
    }
    EXPECT_EQ(seeds, 5);
}

TEST_F(RandomBuiltins, SeedIsStoredAsAnUnsigned32BitNumber)
{
    struct Case { double seed; double stored; };
    const Case cases[] = {{-1, 4294967295.0}, {0, 0}, {123, 123}, {-2147483648.0, 2147483648.0}, {2147483647, 2147483647}};
    for (const Case& c : cases) {
        EXPECT_EQ(Real("random_set_seed", {Num(c.seed)}), 0.0);
        EXPECT_EQ(Real("random_get_seed"), c.stored) << c.seed;
    }
}

TEST_F(RandomBuiltins, TheSameSeedRepeatsTheSequence)
{
    auto draw = [&] {
        std::vector<double> v;
        for (int i = 0; i < 8; ++i) v.push_back(Real("random", {Num(1)}));
        return v;
    };
    Real("random_set_seed", {Num(77)});
    auto a = draw();
    Real("random_set_seed", {Num(77)});
    EXPECT_EQ(draw(), a);
}

class FixedClock : public ITimeSource {
public:
    int64_t now = 0;
    int64_t NowMicros() override { return now; }
    void SleepMicros(int64_t micros) override { now += micros; }
};

TEST_F(RandomBuiltins, RandomizeSeedsFromTheClockAndStartReading)
{
    FixedClock clock;
    struct Case { int64_t start, later; };
    const Case cases[] = {{0, 0}, {1000, 1234567}, {0x123456789ALL, 0x0000000100000001LL}, {0x7FFFFFFF00000000LL, 0xFFFFFFFFLL}};
    for (const Case& c : cases) {
        clock.now = c.start;
        Timing_SetSource(&clock);
        Timing_Init();
        clock.now = c.start + c.later;
        uint64_t t = uint64_t(Timing_Time()) + uint64_t(Timing_StartReading());
        uint32_t lo = uint32_t(t), hi = uint32_t(t >> 32);
        uint32_t seed = (hi + lo) ^ ((lo >> 16) & 0xFFFFu) ^ (lo << 16);
        EXPECT_EQ(Real("randomize"), double(int32_t(seed))) << c.start;
        EXPECT_EQ(Real("random_get_seed"), double(seed)) << c.start;
    }
    Timing_SetSource(nullptr);
    Timing_Init();
}

TEST_F(RandomBuiltins, ResultsStayInRangeAtTheEndsOfTheIntegers)
{
    Random_SetSeed(5);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Math_IRandomCore(0), 0);
        int64_t v = Math_IRandomCore(INT64_MIN);
        EXPECT_TRUE(v <= 0 && v > INT64_MIN) << v;
        v = Math_IRandomCore(INT64_MAX);
        EXPECT_TRUE(v >= 0 && v < INT64_MAX) << v;
        v = Math_IRandomCore(-7);
        EXPECT_TRUE(v <= 0 && v > -7) << v;
        v = Math_IRandom(INT32_MAX);
        EXPECT_TRUE(v >= 0 && v <= INT32_MAX) << v;
        v = Math_IRandom(INT32_MIN);
        EXPECT_TRUE(v <= 0 && v >= INT32_MIN) << v;
        v = Math_IRandom(-3);
        EXPECT_TRUE(v <= 0 && v >= -3) << v;
        double d = Real("irandom", {Num(9223372036854775807.0)});
        EXPECT_TRUE(d <= 0) << d;  // 2^63 reads as the out-of-range INT64_MIN
        d = Real("irandom", {OwnedValue(RValue_MakeInt64(INT64_MAX))});
        EXPECT_TRUE(d >= 0) << d;
        d = Real("irandom", {OwnedValue(RValue_MakeInt64(INT64_MIN))});
        EXPECT_TRUE(d <= 0) << d;
        d = Real("irandom_range", {OwnedValue(RValue_MakeInt64(INT64_MIN)), OwnedValue(RValue_MakeInt64(INT64_MAX))});
        EXPECT_TRUE(d >= -9223372036854775808.0 && d <= 9223372036854775808.0) << d;
        d = Real("irandom_range", {Num(5), Num(2)});
        EXPECT_TRUE(d >= 2 && d <= 5 && d == std::floor(d)) << d;
        d = Real("irandom", {Num(2.9)});
        EXPECT_TRUE(d == 0 || d == 1 || d == 2) << d;
        d = Real("random", {Num(-2)});
        EXPECT_TRUE(d <= 0 && d > -2) << d;
    }
}

TEST_F(RandomBuiltins, MathIRandomGivesTheValuesOfIRandom)
{
    for (int32_t n : {0, 1, 6, -4, 1000}) {
        Random_SetSeed(99);
        int64_t direct = Math_IRandom(n);
        Random_SetSeed(99);
        EXPECT_EQ(double(direct), Real("irandom", {Num(n)})) << n;
    }
}

TEST_F(RandomBuiltins, ChooseCopiesOneArgumentWithItsKind)
{
    EXPECT_EQ(Real("choose"), 0.0);
    EXPECT_EQ(Text("choose", {Str("a")}), "a");
    Random_SetSeed(3);
    for (int i = 0; i < 50; ++i) {
        std::string t = Text("choose", {Str("x"), Str("y"), Str("z")});
        EXPECT_TRUE(t == "x" || t == "y" || t == "z") << t;
    }
}

// The two tempering masks differ only in bit 2, which the shifted word they
// mask never has, so the builtin's visible effect is the mask it selects.
TEST_F(RandomBuiltins, OldVersionSelectsTheOldMask)
{
    EXPECT_EQ(Real("random_use_old_version", {Num(1)}), 0.0);
    EXPECT_EQ(g_RandomState.mask, kRandomMaskOld);
    Real("random_use_old_version", {Num(0)});
    EXPECT_EQ(g_RandomState.mask, kRandomMask);
}

} // namespace

namespace {

// The draws and reduction of irandom written out with the plain remainder.
int64_t PlainDrawBelow(uint64_t span)
{
    const uint64_t a = Random_Next32();
    const uint64_t b = Random_Next32();
    return int64_t((a | ((b & 0x7FFFFFFFu) << 32)) % span);
}

} // namespace

// The same bound again and again (the remembered reciprocal takes over from
// the second call) gives exactly the plain remainder of the same draws, for
// small, power-of-two, odd and near-2^63 bounds, and after a change of bound.
TEST_F(RandomBuiltins, RepeatedBoundsGiveThePlainRemainder)
{
    std::vector<uint64_t> spans = {2, 3, 7, 10, 1000, 1001, 65536, 2147483647ull, 4294967296ull, 4294967297ull,
                                   205891132094649ull, 4611686018427387904ull, 4611686018427387905ull,
                                   3074457345618258602ull, 9223372036854775807ull, 9223372036854775806ull};
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 40; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        spans.push_back((x >> (1 + i % 62)) | 2);  // bounds of every size below 2^63
    }
    for (uint64_t span : spans) {
        for (uint32_t seed : {1u, 77u}) {
            Random_SetSeed(seed);
            std::vector<int64_t> want;
            for (int k = 0; k < 64; ++k) want.push_back(PlainDrawBelow(span));
            Random_SetSeed(seed);
            for (int k = 0; k < 64; ++k) ASSERT_EQ(Math_IRandomCore(int64_t(span)), want[size_t(k)]) << span << " draw " << k;
        }
    }
    // Bounds that change every call, and a change back, stay exact too.
    Random_SetSeed(3);
    std::vector<int64_t> want;
    for (int k = 0; k < 60; ++k) want.push_back(PlainDrawBelow(uint64_t(k % 3 == 2 ? 7 : 1000 + k % 2)));
    Random_SetSeed(3);
    for (int k = 0; k < 60; ++k) EXPECT_EQ(Math_IRandomCore(k % 3 == 2 ? 7 : 1000 + k % 2), want[size_t(k)]) << k;
}
