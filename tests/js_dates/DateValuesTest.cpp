// The time-value arithmetic against Node.js (tests/data/js_dates/make_dates.js,
// run under TZ=UTC; Python's datetime agrees on every row in years 1 to
// 9999): fields and ISO texts of times from -1e13 to 1e13 and of the month
// and leap-year edges, Date.UTC's arithmetic, and the parse of whole ISO
// texts with Z and with offsets. Then the departures and the edge cases.
#include "js/JS_Date.h"

#include "core/Timing.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The oracle table, parsed once and released at exit.
json_object* Table()
{
    static json_object* table = [] {
        json_object* t = json_object_from_file((std::string(RUNNER_TEST_DATA) + "/js_dates/dates.json").c_str());
        return t;
    }();
    return table;
}

json_object* Rows(const char* name)
{
    json_object* rows = nullptr;
    if (!Table() || !json_object_object_get_ex(Table(), name, &rows)) return nullptr;
    return rows;
}

double Num(json_object* row, size_t i)
{
    json_object* v = json_object_array_get_idx(row, i);
    return json_object_is_type(v, json_type_null) ? std::nan("") : json_object_get_double(v);
}

std::string ISO(double t)
{
    std::string text;
    if (!Date_ToISOText(t, text)) return "(invalid)";
    return text;
}

} // namespace

TEST(DateValues, FieldsAndISOTextMatchNode)
{
    json_object* rows = Rows("fields");
    ASSERT_NE(rows, nullptr);
    const size_t n = json_object_array_length(rows);
    ASSERT_GT(n, 800u);
    for (size_t i = 0; i < n; ++i) {
        json_object* row = json_object_array_get_idx(rows, i);
        const double t = Num(row, 0);
        EXPECT_EQ(Date_YearFromTime(t), Num(row, 1)) << "t=" << t;
        EXPECT_EQ(Date_MonthFromTime(t), Num(row, 2)) << "t=" << t;
        EXPECT_EQ(Date_DateFromTime(t), Num(row, 3)) << "t=" << t;
        EXPECT_EQ(ISO(t), json_object_get_string(json_object_array_get_idx(row, 4))) << "t=" << t;
    }
}

TEST(DateValues, UTCArithmeticMatchesNode)
{
    json_object* rows = Rows("utc");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* row = json_object_array_get_idx(rows, i);
        json_object* args = json_object_array_get_idx(row, 0);
        // Missing arguments as Date.UTC counts them: the date 1, the rest 0.
        double a[7] = {0, 0, 1, 0, 0, 0, 0};
        const size_t count = json_object_array_length(args);
        for (size_t k = 0; k < count && k < 7; ++k) a[k] = Num(args, k);
        const double got = Date_UTCFromFields(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        const double want = Num(row, 1);
        if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << json_object_to_json_string(args);
        else EXPECT_EQ(got, want) << json_object_to_json_string(args);
    }
}

TEST(DateValues, ParseOfWholeISOTextsMatchesNode)
{
    json_object* rows = Rows("parse");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* row = json_object_array_get_idx(rows, i);
        const char* text = json_object_get_string(json_object_array_get_idx(row, 0));
        EXPECT_EQ(Date_ParseText(text, std::strlen(text)), Num(row, 1)) << text;
    }
}

// Edge cases of the time arithmetic, and the rules where this runtime
// departs from the standard (named in each row).
TEST(DateValues, EdgeCases)
{
    EXPECT_EQ(Date_YearFromTime(0), 1970);
    EXPECT_EQ(Date_YearFromTime(-1), 1969);
    EXPECT_EQ(Date_YearFromTime(951782400000.0), 2000);
    EXPECT_EQ(Date_MonthFromTime(951782400000.0), 1);
    EXPECT_EQ(Date_DateFromTime(951782400000.0), 29);
    EXPECT_EQ(Date_MakeDay(2000, 2, 1), 11017);
    EXPECT_EQ(Date_MakeDay(2001, -1, 1), Date_MakeDay(2000, 11, 1));
    // November 1 of a common year is its day 304.
    EXPECT_EQ(Date_MakeDay(2001, 10, 1) - Date_MakeDay(2001, 0, 1), 304);
    EXPECT_EQ(Date_DaysInYear(2000), 366);
    EXPECT_EQ(Date_DaysInYear(1900), 365);
    EXPECT_EQ(Date_DaysInYear(2004), 366);
    EXPECT_EQ(Date_DaysInYear(2001), 365);
    // Date.UTC(99, 0) is 1999-01-01; a year from 0 to 99 gets 1900 added.
    EXPECT_EQ(ISO(Date_UTCFromFields(99, 0, 1, 0, 0, 0, 0)), "1999-01-01T00:00:00.000Z");
    // Departure: Date.UTC() with no argument reads every field as its
    // default, year 0, so it is 1900-01-01 (the standard gives NaN).
    EXPECT_EQ(ISO(Date_UTCFromFields(0, 0, 1, 0, 0, 0, 0)), "1900-01-01T00:00:00.000Z");
    // Departure: MakeTime floors every part (the standard truncates), so
    // -1.5 ms is -2.
    EXPECT_EQ(Date_MakeTime(0, 0, 0, -1.5), -2);
    EXPECT_EQ(Date_MakeTime(1.9, 0, 0, 0), 3600000);
    EXPECT_EQ(Date_MakeTime(-0.5, 0, 0, 0), -3600000);
    // Clipping: beyond 8.64e15 there is no date.
    EXPECT_EQ(Date_TimeClip(8.64e15), 8.64e15);
    EXPECT_TRUE(std::isnan(Date_TimeClip(8.64e15 + 1)));
    EXPECT_TRUE(std::isnan(Date_TimeClip(INFINITY)));
    EXPECT_TRUE(std::isnan(Date_UTCFromFields(275760, 8, 13, 0, 0, 0, 1)));
    EXPECT_TRUE(std::isnan(Date_MakeDay(NAN, 0, 1)));
    EXPECT_TRUE(std::isnan(Date_MakeTime(0, INFINITY, 0, 0)));
    EXPECT_TRUE(std::isnan(Date_MakeDate(0, NAN)));
}

// Times that are not finite, or far beyond the valid range, end at once with
// NaN fields (or, beyond the range, a year of the right size).
TEST(DateValues, TimesOutsideTheRangeEnd)
{
    for (double t : {double(NAN), double(INFINITY), -double(INFINITY)}) {
        EXPECT_TRUE(std::isnan(Date_YearFromTime(t)));
        EXPECT_EQ(Date_MonthFromTime(t), -1);
        EXPECT_TRUE(std::isnan(Date_DateFromTime(t)));
    }
    for (double t : {1e300, -1e300, 1.7976931348623157e308, -1.7976931348623157e308, 1e20, -1e20}) {
        const double y = Date_YearFromTime(t);
        EXPECT_TRUE(std::isfinite(y)) << t;
        EXPECT_GT(std::fabs(y), std::fabs(t) / (366.0 * kDateMsPerDay)) << t;
        EXPECT_LT(std::fabs(y), std::fabs(t) / (364.0 * kDateMsPerDay) + 2000) << t;
        const int m = Date_MonthFromTime(t);
        EXPECT_GE(m, -1);
        EXPECT_LE(m, 11);
    }
    // Within the range the estimate is corrected exactly: every year start
    // and the millisecond before it.
    for (double y = -271820; y <= 275759; y += 997) {
        const double t = Date_TimeFromYear(y);
        EXPECT_EQ(Date_YearFromTime(t), y);
        EXPECT_EQ(Date_YearFromTime(t - 1), y - 1);
    }
}

TEST(DateValues, ISOTextOfInvalidTimesIsRefused)
{
    std::string text = "kept";
    for (double t : {double(NAN), double(INFINITY), -double(INFINITY), 8.64e15 + 1, -8.64e15 - 1, 1e300}) {
        EXPECT_FALSE(Date_ToISOText(t, text)) << t;
        EXPECT_EQ(text, "kept");
    }
    EXPECT_EQ(ISO(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(ISO(253402300800000.0), "+010000-01-01T00:00:00.000Z");
    EXPECT_EQ(ISO(-62198755200000.0), "-000001-01-01T00:00:00.000Z");
}

// Date.parse reads the fixed layout and stops at the first character that
// does not fit; the fields not read keep their defaults.
TEST(DateValues, ParseStopsAtTheFirstMisfit)
{
    struct Case {
        const char* text;
        const char* iso;  // of the result
    };
    static const Case kCases[] = {
        {"2015", "2015-01-01T00:00:00.000Z"},
        {"2015-06", "2015-06-01T00:00:00.000Z"},
        {"2015-06-01", "2015-06-01T00:00:00.000Z"},
        {"2015-06-01T12:30", "2015-06-01T12:30:00.000Z"},
        {"2015-06-01T12:30:00.250+02:00", "2015-06-01T10:30:00.250Z"},
        {"2015-06-01T12:30:00.250-02:30", "2015-06-01T15:00:00.250Z"},
        // The offset is read only after the milliseconds.
        {"2015-06-01T12:30:00+02:00", "2015-06-01T12:30:00.000Z"},
        // Offset hours without their minutes still count.
        {"2015-06-01T12:30:00.250+02", "2015-06-01T10:30:00.250Z"},
        // A field of fewer digits is not read, nor anything after it.
        {"2015-6-01", "2015-01-01T00:00:00.000Z"},
        {"2015-06-01T1:30", "2015-06-01T00:00:00.000Z"},
        {"2015-06-01 12:30", "2015-06-01T00:00:00.000Z"},
        // Departure: a text that does not start with four digits gives the
        // defaults, time 0 (the standard gives NaN).
        {"", "1970-01-01T00:00:00.000Z"},
        {"June 1, 2015", "1970-01-01T00:00:00.000Z"},
        {"201", "1970-01-01T00:00:00.000Z"},
        {"+002015-06-01", "1970-01-01T00:00:00.000Z"},
        {"\xE2\x80\x83" "2015", "1970-01-01T00:00:00.000Z"},
        // Out-of-range fields go through the day arithmetic.
        {"2015-13-01", "2016-01-01T00:00:00.000Z"},
        {"2015-02-30", "2015-03-02T00:00:00.000Z"},
        {"2015-06-01T24:00", "2015-06-02T00:00:00.000Z"},
    };
    for (const Case& c : kCases) EXPECT_EQ(ISO(Date_ParseText(c.text, std::strlen(c.text))), c.iso) << c.text;
    // The length bounds the reading, not a terminator.
    EXPECT_EQ(ISO(Date_ParseText("2015-06-01", 7)), "2015-06-01T00:00:00.000Z");
    EXPECT_EQ(ISO(Date_ParseText("2015-06-01", 6)), "2015-01-01T00:00:00.000Z");
}

TEST(DateValues, NaNConstantHasTheRuntimePattern)
{
    Date_SetNaN();
    uint64_t bits;
    std::memcpy(&bits, &g_JSDateNaN, sizeof bits);
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_TRUE(std::isnan(Date_TimeClip(NAN)));
}

namespace {

// A wall clock that reads a fixed number of microseconds.
class FixedWallClock : public ITimeSource {
public:
    explicit FixedWallClock(int64_t micros) : m_Micros(micros) {}
    int64_t NowMicros() override { return 0; }
    void SleepMicros(int64_t) override {}
    int64_t WallMicros() override { return m_Micros; }

private:
    int64_t m_Micros;
};

} // namespace

// The current time keeps whole seconds of the time source's wall clock,
// rounded towards the past (before 1970 too).
TEST(DateValues, CurrentTimeKeepsWholeSeconds)
{
    struct Case {
        int64_t micros;
        double time;
    };
    static const Case kCases[] = {
        {1434112200999999, 1434112200000},
        {1434112200000000, 1434112200000},
        {0, 0},
        {-1, -1000},
        {-1000000, -1000},
        {-1000001, -2000},
    };
    for (const Case& c : kCases) {
        FixedWallClock clock(c.micros);
        Timing_SetSource(&clock);
        EXPECT_EQ(Date_NowTimeValue(), c.time) << c.micros;
        Timing_SetSource(nullptr);
    }
}
