// The date builtins against tables made by Python's datetime, calendar and
// time modules under TZ=UTC and TZ=Europe/Berlin
// (tests/data/library_dates/make_date_cases.py): breakdowns in local and UTC
// mode, creation with normalisation, increments in UTC and the date strings
// under LC_ALL=C.UTF-8; then the edge cases of the date rules.
#include "MiscDateFixture.h"

#include "core/Timing.h"
#include "library/Support_Date.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

struct Row {
    std::string kind, tz, mode;
    std::vector<std::string> words;
    std::string rest;  // the text of S rows
};

std::vector<Row> LoadCases()
{
    // A table that cannot be opened gives no rows and no error here; it shows in TheTableIsThere
    // and in the minimum counts that end the table-driven tests.
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/library_dates/date_cases.txt");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Row r;
        s >> r.kind >> r.tz >> r.mode;
        if (r.kind == "S") {
            std::string t, conv;
            s >> t >> conv;
            r.words = {t, conv};
            // Drops just the one space after the conversion letter, so the expected text keeps its
            // own spacing: "Jan  1" in a %c string has two spaces that reading word by word would
            // lose.
            s.get();
            std::getline(s, r.rest);
        } else {
            for (std::string w; s >> w;) r.words.push_back(w);
        }
        rows.push_back(r);
    }
    return rows;
}

const std::vector<Row>& Cases()
{
    // Loaded on the first call and then shared, so the tests hold references into it and must not
    // change it.
    static const std::vector<Row> rows = LoadCases();
    return rows;
}

// Throws on a word that is not a number, so the breakdown test has to look for "fail" before it
// converts the columns.
long long N(const std::string& w) { return std::stoll(w); }

TEST_F(DateBuiltins, TheTableIsThere)
{
    EXPECT_GT(Cases().size(), 4000u);
}

TEST_F(DateBuiltins, BreakdownsMatchPython)
{
    // The order is the column order of B rows: getter i is checked against words[1 + i]. The
    // failure branch goes by index too, so a name added or moved here changes what its ranges
    // cover.
    static const char* const kGetters[] = {"date_get_year",   "date_get_month",  "date_get_day",
                                           "date_get_hour",   "date_get_minute", "date_get_second",
                                           "date_get_weekday", "date_get_day_of_year", "date_get_week",
                                           "date_get_hour_of_year", "date_get_minute_of_year",
                                           "date_get_second_of_year", "date_days_in_month", "date_leap_year"};
    int checked = 0;
    for (const Row& r : Cases()) {
        if (r.kind != "B") continue;
        UseZone(r.tz);
        g_DateLocalTime = r.mode == "local";
        const long long t = N(r.words[0]);
        // The datetime lies half a second past t and Date_ToSeconds rounds down, so a tiny
        // rounding error in the day fraction cannot tip the result into the second before.
        const double d = Date_FromSeconds(t);
        SCOPED_TRACE(r.tz + " " + r.mode + " " + r.words[0]);
        // The half second makes the way back exact.
        EXPECT_EQ(Date_ToSeconds(d), t);
        if (r.words[1] == "fail") {
            // A failed breakdown gives -1 for the fields from year to weekday and for the week,
            // but 0 for index 7, the day of the year, and for the getters after the week.
            for (int i = 0; i < 9; ++i) EXPECT_EQ(Real(kGetters[i], {d}), i < 7 || i == 8 ? -1 : 0) << kGetters[i];
            for (int i = 9; i < 14; ++i) EXPECT_EQ(Real(kGetters[i], {d}), 0) << kGetters[i];
            EXPECT_EQ(Real("date_days_in_year", {d}), 365);
            EXPECT_EQ(Text("date_datetime_string", {d}), "invalid time");
            continue;
        }
        for (int i = 0; i < 14; ++i) EXPECT_EQ(Real(kGetters[i], {d}), N(r.words[1 + i])) << kGetters[i];
        EXPECT_EQ(Real("date_days_in_year", {d}), N(r.words[14]) ? 366 : 365);
        ++checked;
    }
    // Failed rows leave the loop before they are counted, so this asks for real breakdowns;
    // without it a table with no B rows would pass.
    EXPECT_GT(checked, 900);
}

TEST_F(DateBuiltins, CreationNormalisesAsPythonDoes)
{
    int refused = 0;
    for (const Row& r : Cases()) {
        if (r.kind != "C") continue;
        UseZone(r.tz);
        g_DateLocalTime = r.mode == "local";
        // The first six words are year to second and the seventh is the expected time in seconds,
        // with -1 for a date that must be refused.
        const long long expect = N(r.words[6]);
        std::string fields;
        for (int i = 0; i < 6; ++i) fields += r.words[i] + " ";
        SCOPED_TRACE(r.tz + " " + r.mode + " " + fields);
        // The fixture's exit hook counts instead of ending the process, so the count starts at
        // zero for each row to tell a refusal (1) from a success (0).
        m_exits = 0;
        const double d = Real("date_create_datetime", {double(N(r.words[0])), double(N(r.words[1])),
                                                       double(N(r.words[2])), double(N(r.words[3])),
                                                       double(N(r.words[4])), double(N(r.words[5]))});
        if (expect == -1) {
            // A refused date is the fatal runtime error.
            EXPECT_EQ(m_exits, 1);
            EXPECT_NE(Log().find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
                      std::string::npos);
            Error_ResetForRestart();
            ++refused;
            continue;
        }
        EXPECT_EQ(m_exits, 0);
        EXPECT_EQ(Date_ToSeconds(d), expect);
        // Half a second is about 5.8e-6 of a day, so a tolerance of 1e-9 still notices when it is
        // missing.
        EXPECT_NEAR(d, (double(expect) + 0.5) / 86400.0 + 25569.0, 1e-9);
        // The date alone is the same day at midnight.
        if (N(r.words[3]) == 0 && N(r.words[4]) == 0 && N(r.words[5]) == 0) {
            EXPECT_EQ(Real("date_create_date", {double(N(r.words[0])), double(N(r.words[1])), double(N(r.words[2]))}),
                      d);
        }
    }
    EXPECT_GT(refused, 3);
}

TEST_F(DateBuiltins, IncrementsWorkInUtcWhateverTheZone)
{
    static const std::map<std::string, const char*> kBuiltin = {
        {"year", "date_inc_year"}, {"month", "date_inc_month"},   {"week", "date_inc_week"},
        {"day", "date_inc_day"},   {"hour", "date_inc_hour"},     {"minute", "date_inc_minute"},
        {"second", "date_inc_second"}};
    int checked = 0;
    for (const Row& r : Cases()) {
        if (r.kind != "I") continue;
        UseZone(r.tz);
        // The mode does not matter to the increments.
        g_DateLocalTime = (checked % 2) == 0;
        const long long t = N(r.words[0]), n = N(r.words[1]), expect = N(r.words[2]);
        SCOPED_TRACE(r.tz + " " + r.mode + " " + r.words[0] + " " + r.words[1]);
        const double got = Real(kBuiltin.at(r.mode), {Date_FromSeconds(t), double(n)});
        // -1 is the builtin's failure value and not a datetime, so it is compared without
        // conversion.
        if (expect == -1) EXPECT_EQ(got, -1);
        else EXPECT_EQ(Date_ToSeconds(got), expect);
        ++checked;
    }
    EXPECT_GT(checked, 150);
}

TEST_F(DateBuiltins, StringsMatchStrftimeUnderCUtf8)
{
    int checked = 0;
    for (const Row& r : Cases()) {
        if (r.kind != "S") continue;
        UseZone(r.tz);
        g_DateLocalTime = r.mode == "local";
        const char* builtin = r.words[1] == "c" ? "date_datetime_string"
                              : r.words[1] == "x" ? "date_date_string"
                                                  : "date_time_string";
        EXPECT_EQ(Text(builtin, {Date_FromSeconds(N(r.words[0]))}), r.rest)
            << r.tz << " " << r.mode << " " << r.words[0] << " " << builtin;
        ++checked;
    }
    EXPECT_GT(checked, 2700);
}

// ---------------------------------------------------------------------------
// Edge cases of the rules

TEST_F(DateBuiltins, FirstOfJanuary2000)
{
    UseZone("Europe/Berlin");
    Call("date_set_timezone", {1.0});
    EXPECT_EQ(Real("date_get_timezone"), 1);
    // 946684800 seconds are 10957 whole days, and 10957 + 25569 = 36526; what remains is the half
    // second.
    const double d = Date_FromSeconds(946684800);
    EXPECT_EQ(d, 36526 + 0.5 / 86400);
    EXPECT_EQ(Real("date_get_year", {d}), 2000);
    // Weekdays count from Sunday as 0, so this Saturday is 6.
    EXPECT_EQ(Real("date_get_weekday", {d}), 6);
    EXPECT_EQ(Real("date_get_day_of_year", {d}), 1);
    EXPECT_EQ(Real("date_get_hour", {d}), 0);
    // Local time in Berlin is an hour on.
    Call("date_set_timezone", {0.0});
    EXPECT_EQ(Real("date_get_timezone"), 0);
    EXPECT_EQ(Real("date_get_hour", {d}), 1);
}

TEST_F(DateBuiltins, Validity)
{
    struct Case {
        int y, m, d;
        double expect;
    };
    static const Case kDates[] = {
        {2016, 2, 29, 1}, {2015, 2, 29, 0}, {2000, 2, 29, 1}, {1900, 2, 29, 0}, {1969, 1, 1, 0},
        {1970, 1, 1, 1},  {2016, 4, 31, 0}, {2016, 13, 1, 0}, {2016, 0, 1, 0},  {-4, 2, 29, 0},
    };
    for (const Case& c : kDates) {
        EXPECT_EQ(Real("date_valid_date", {double(c.y), double(c.m), double(c.d)}), c.expect) << c.y << "-" << c.m;
        // The time is a valid one, so the date alone decides; the loop over kTimes does the
        // reverse with a valid date.
        EXPECT_EQ(Real("date_valid_datetime", {double(c.y), double(c.m), double(c.d), 23.0, 59.0, 59.0}), c.expect);
    }
    struct Time {
        int h, m, s;
        double expect;
    };
    static const Time kTimes[] = {{24, 0, 0, 0}, {-1, 0, 0, 0}, {23, 59, 59, 1}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1}};
    for (const Time& t : kTimes) {
        EXPECT_EQ(Real("date_valid_time", {double(t.h), double(t.m), double(t.s)}), t.expect) << t.h;
        EXPECT_EQ(Real("date_valid_datetime", {2016.0, 1.0, 1.0, double(t.h), double(t.m), double(t.s)}), t.expect);
    }
}

TEST_F(DateBuiltins, SpansComparisonsAndParts)
{
    // 365.25 days are one mean year or twelve mean months of 30.4375 days, so both spans come out
    // whole. The year span gets the later date first and is still positive.
    const double a = 40000.25, b = a + 365.25;
    EXPECT_EQ(Real("date_month_span", {a, b}), 12);
    EXPECT_EQ(Real("date_year_span", {b, a}), 1);
    EXPECT_EQ(Real("date_day_span", {a, a + 1.5}), 1.5);
    EXPECT_EQ(Real("date_week_span", {a, a + 14}), 2);
    EXPECT_EQ(Real("date_hour_span", {a, a + 0.5}), 12);
    EXPECT_EQ(Real("date_minute_span", {a, a + 0.5}), 720);
    EXPECT_EQ(Real("date_second_span", {a, a + 0.5}), 43200);
    EXPECT_EQ(Real("date_compare_date", {40000.9, 40000.1}), 0);
    EXPECT_EQ(Real("date_compare_time", {40000.9, 40000.1}), 1);
    EXPECT_EQ(Real("date_compare_datetime", {40000.1, 40000.9}), -1);
    EXPECT_EQ(Real("date_compare_datetime", {40000.1, 40000.1}), 0);
    EXPECT_EQ(Real("date_date_of", {40000.9}), 40000);
    EXPECT_NEAR(Real("date_time_of", {40000.75}), 0.75, 1e-9);
    // The whole part is cut towards zero, which keeps the sign; rounding down would leave 0.75.
    EXPECT_NEAR(Real("date_time_of", {-2.25}), -0.25, 1e-12);
}

TEST_F(DateBuiltins, CreateTimeIsThePartOfADay)
{
    EXPECT_EQ(Real("date_create_time", {12.0, 0.0, 0.0}), 0.5);
    EXPECT_EQ(Real("date_create_time", {6.0, 30.0, 0.0}), (6 * 3600 + 30 * 60) / 86400.0);
    EXPECT_EQ(Real("date_create_time", {0.0, 0.0, 1.0}), 1 / 86400.0);
    EXPECT_EQ(m_exits, 0);
    // Its fraction compares as a time of day.
    const double noon = Real("date_create_time", {12.0, 0.0, 0.0});
    EXPECT_EQ(Real("date_compare_time", {40000.0 + noon, 40001.25}), 1);
}

TEST_F(DateBuiltins, EveryDatetimeConvertsTheSameWayNear1970)
{
    // 25569 itself and datetimes within 0.0001 of it are seconds around the
    // first of January 1970 like any other.
    g_DateLocalTime = false;
    EXPECT_EQ(Date_ToSeconds(25569.0), 0);
    // 0.00005 of a day is 4.32 seconds. Rounding down gives 4 on this side of 1970 and -5 on the
    // other, and -5 is 23:59:55 on 31 December 1969, as the hour and year below show.
    EXPECT_EQ(Date_ToSeconds(25569.00005), 4);
    EXPECT_EQ(Date_ToSeconds(25568.99995), -5);
    EXPECT_EQ(Real("date_get_year", {25569.00005}), 1970);
    EXPECT_EQ(Real("date_get_second", {25569.00005}), 4);
    EXPECT_EQ(Real("date_get_hour", {25568.99995}), 23);
    EXPECT_EQ(Real("date_get_year", {25568.99995}), 1969);
}

TEST_F(DateBuiltins, FailedIncrementsGiveMinusOne)
{
    g_DateLocalTime = false;
    // Before the UTC window, and after 3000.
    EXPECT_EQ(Real("date_inc_day", {Date_FromSeconds(-50000), 1.0}), -1);
    EXPECT_EQ(Real("date_inc_year", {Date_FromSeconds(946684800), 1001.0}), -1);
    // A datetime five seconds before 1970 can be read in UTC mode, but an increment that lands one
    // second before it fails.
    EXPECT_EQ(Real("date_inc_second", {Date_FromSeconds(0), -1.0}), -1);
    EXPECT_EQ(Real("date_inc_day", {std::nan(""), 1.0}), -1);
}

TEST_F(DateBuiltins, BeforeTheWindowInLocalMode)
{
    UseZone("Europe/Berlin");
    g_DateLocalTime = true;
    // This is already midnight of 1 January 1970 on Berlin's clocks, yet the local breakdown
    // fails, because the time in UTC seconds is negative.
    const double d = Date_FromSeconds(-3600);
    EXPECT_EQ(Real("date_days_in_year", {d}), 365);
    EXPECT_EQ(Real("date_leap_year", {d}), 0);
    EXPECT_EQ(Real("date_is_today", {d}), 0);
    EXPECT_EQ(Real("date_get_year", {d}), -1);
}

TEST_F(DateBuiltins, TheCurrentTimeComesFromTheTimeSource)
{
    UseZone("UTC");
    // The last microsecond before the next second shows that the fraction is dropped: rounding
    // would give second 16.
    m_clock.wall = int64_t(1456749015) * 1000000 + 999999;  // 2016-02-29 12:30:15.999999
    const double now = Real("date_current_datetime");
    EXPECT_EQ(Date_ToSeconds(now), 1456749015);
    // The fake clock stands still, so the results can be compared exactly. The current date keeps
    // its time of day and is not cut to midnight.
    EXPECT_EQ(Real("date_current_date"), now);
    EXPECT_EQ(Real("date_current_time"), now);
    // Half a day before 12:30:15 is 00:30:15 on the same day, while a day later is 1 March.
    EXPECT_EQ(Real("date_is_today", {now - 0.5}), 1);
    EXPECT_EQ(Real("date_is_today", {now + 1}), 0);
    const std::tm* t = Date_CurrentTime();
    EXPECT_EQ(t->tm_year + 1900, 2016);
    EXPECT_EQ(t->tm_sec, 15);
    EXPECT_EQ(Global("current_year"), 2016);
    EXPECT_EQ(Global("current_month"), 2);
    EXPECT_EQ(Global("current_day"), 29);
    EXPECT_EQ(Global("current_weekday"), 1);
    EXPECT_EQ(Global("current_hour"), 12);
    EXPECT_EQ(Global("current_minute"), 30);
    EXPECT_EQ(Global("current_second"), 15);
    UseZone("Europe/Berlin");
    EXPECT_EQ(Global("current_hour"), 13);
    Call("date_set_timezone", {1.0});
    EXPECT_EQ(Global("current_hour"), 12);
}

} // namespace
