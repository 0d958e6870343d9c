// Widths, counts and texts past what a string builtin should spend: the
// result stays bounded by the arguments' real sizes (string_format's field
// is held to 1,100 on either side and to 1,100 decimals), and the searches
// walk a long text once whatever the pattern's shape.
#include "HostileCalls.h"
#include "MathBuiltins.h"

#include <string>

namespace {

using hostile::TextLength;

class StringHostileArguments : public MathBuiltinsTest {};

TEST_F(StringHostileArguments, FormatWidthsAndDecimalsAreHeld)
{
    const hostile::Case cases[] = {
        TextLength("string_format", {1.0, 2147483647.0, 0.0}, 1100),
        TextLength("string_format", {1.0, 0.0, 2147483647.0}, 1102),  // "1." and 1,100 decimals
        TextLength("string_format", {1.0, -2147483648.0, 0.0}, 1100),  // left-justified in 1,100
        // +-1e18 read as 32-bit integers are the smallest one: a negative
        // width, and negative decimals that are printf's default of six.
        TextLength("string_format", {1.0, 1e18, 1e18}, 1100),
        TextLength("string_format", {1.0, -1e18, 2.0}, 1100),
        TextLength("string_format", {1e300, 0.0, 2147483647.0}, 301 + 1 + 1100),
        TextLength("string_format", {3.14159, 3.0, 2.0}, 5),
        TextLength("string_format", {-1.0, 1.0, 0.0}, 2),
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
    EXPECT_EQ(Text("string_format", {Num(3.14159), Num(3), Num(2)}), " 3.14");
    // 64 arguments: the three read, the rest ignored.
    std::vector<OwnedValue> many;
    many.push_back(Num(2));
    many.push_back(Num(3));
    many.push_back(Num(1));
    for (int i = 3; i < 64; ++i) many.push_back(Num(2147483647.0));
    OwnedValue r = CallList("string_format", many);
    ASSERT_EQ(r.v.kind, VALUE_STRING);
    EXPECT_STREQ(RValue_GetString(r.v), " 2.0");
}

TEST_F(StringHostileArguments, CountsAndPositionsInLongTexts)
{
    const std::string mega(size_t(1) << 20, 'a');
    // A needle that matches all but its last character at every position.
    const std::string nearly = std::string(1000, 'a') + "b";
    const std::string hay = std::string(200000, 'a') + "b" + std::string(1000, 'a') + "b";
    const hostile::Case cases[] = {
        hostile::Real("string_count", {mega.c_str(), mega.c_str()}, 1),
        hostile::Real("string_count", {std::string(mega.size() - 1, 'a').c_str(), mega.c_str()}, 2),
        hostile::Real("string_count", {nearly.c_str(), hay.c_str()}, 2),
        hostile::Real("string_count", {"aa", "aaaa"}, 3),
        hostile::Real("string_count", {"", "abc"}, 3),
        hostile::Real("string_count", {"abc", ""}, 0),
        // Bytes that start no character compare as one replacement character.
        hostile::Real("string_count", {"\xff", "\xfe\xff\xef\xbf\xbd"}, 3),
        hostile::Real("string_count", {"\xc3\xa9", "\xc3\xa9\xc3\xa9"}, 2),
        hostile::Real("string_pos", {nearly.c_str(), hay.c_str()}, 199001),
        hostile::Real("string_pos", {std::string(20, 'b').c_str(), hay.c_str()}, 0),
        hostile::Real("string_pos", {mega.c_str(), mega.c_str()}, 1),
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
}

} // namespace
