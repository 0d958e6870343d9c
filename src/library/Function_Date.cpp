// The date builtins and the current_* variables over the date module.
#include "library/Function_Misc.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "library/Support_Date.h"

#include <cmath>
#include <cstdint>

namespace {

// Releases the old content before the overwrite, so a result that held a reference does not lose
// it unreleased. F_DateInc relies on being able to call this twice on the same result.
void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

// The breakdown the getters use: local or UTC by g_DateLocalTime.
bool Breakdown(const RValue* args, int n, std::tm* out)
{
    // The argument counts days, so it is turned into seconds before it is split into fields. When
    // this returns false the callers do not read out, which they leave uninitialised.
    return Date_Breakdown(Date_ToSeconds(Arg_GetReal(args, n)), g_DateLocalTime, out);
}

// ---------------------------------------------------------------------------
// Now and creation

void F_DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Date_FromSeconds(Date_NowSeconds()));
}

// Fields to a datetime; a date the conversion refuses (before 1970, after
// 3000) is a fatal runtime error.
double Create(int64_t year, int month, int day, int hour, int minute, int second)
{
    // Zeroed because the weekday and day-of-year members are not set below and would otherwise be
    // read as garbage by whatever looks at them. The year is held as an offset from 1900, so 2024
    // becomes 124.
    std::tm fields{};
    const int64_t y = year - 1900;
    // Years far outside the window cannot be held by the record; the
    // conversion refuses them like any other.
    fields.tm_year = y < -100000 ? -100000 : (y > 100000 ? 100000 : int(y));
    // Counted from 0 in 64 bits: the smallest month stays far out of range
    // (and is refused) rather than wrapping.
    const int64_t m = int64_t(month) - 1;
    // Only the lower end needs a clamp: a month of -2147483648 gives m = -2147483649, which an int
    // cannot hold, while the largest month gives 2147483646, which it can.
    fields.tm_mon = m < -2000000000 ? -2000000000 : int(m);
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value tells the C library that it is not known whether daylight saving applies,
    // so a local conversion works it out from the date instead of trusting a fixed 0.
    fields.tm_isdst = -1;
    const int64_t seconds = Date_Convert(&fields, g_DateLocalTime);
    // -1 is the conversion's failure mark, so it must be caught before it is turned into a
    // datetime.
    if (seconds == -1) Runtime_Error("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    return Date_FromSeconds(seconds);
}

void F_DateCreateDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Held in 64 bits so that the subtraction on the next line cannot overflow for the smallest
    // year.
    int64_t year = Arg_GetInt32(args, 0);
    // Years below 1900 are raised to 1900 here, so 1800 and 1900 ask for the same date.
    // date_create_date does not do this and hands the year to Create as given.
    if (year - 1900 < 0) year = 1900;
    SetReal(result, Create(year, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                           Arg_GetInt32(args, 4), Arg_GetInt32(args, 5)));
}

void F_DateCreateDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The time is midnight in the zone that g_DateLocalTime selects, because Create converts with
    // that flag.
    SetReal(result, Create(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), 0, 0, 0));
}

// A time of day is a datetime's fraction: the part of a day the time is.
void F_DateCreateTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Each product is computed in double, so large hours cannot overflow an int. Nothing is range
    // checked: 6, 30, 0 gives 23400 seconds, but 30, 0, 0 gives 108000.
    const double s = double(Arg_GetInt32(args, 0)) * 3600.0 + double(Arg_GetInt32(args, 1)) * 60.0 +
                     double(Arg_GetInt32(args, 2));
    // Divides by the seconds in a day: 23400 becomes about 0.2708, and 108000 becomes 1.25, which
    // is more than a fraction of one day.
    SetReal(result, s / 86400.0);
}

// ---------------------------------------------------------------------------
// Validity

bool ValidTime(int h, int m, int s)
{
    // Both ends are included. A second of 60 is refused, so a leap second does not count as a
    // valid time.
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
}

void F_DateValidDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Scripts pass year, month, day, while Date_IsValidDate takes day, month, year, hence the
    // reversed indexes. The time arguments are converted only when the date is valid.
    const bool ok = Date_IsValidDate(Arg_GetInt32(args, 2), Arg_GetInt32(args, 1), Arg_GetInt32(args, 0)) &&
                    ValidTime(Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5));
    SetReal(result, ok ? 1.0 : 0.0);
}

void F_DateValidDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Date_IsValidDate(Arg_GetInt32(args, 2), Arg_GetInt32(args, 1), Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_DateValidTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, ValidTime(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------
// Increments: always in UTC; -1 when the datetime cannot be broken down or
// the shifted fields cannot be converted back.

enum IncField { kIncYear, kIncMonth, kIncWeek, kIncDay, kIncHour, kIncMinute, kIncSecond };

// Adds n to a field without overflowing it; a sum beyond the record's range
// is left out of range so the conversion refuses it.
int AddClamped(int field, int64_t n)
{
    // The sum is made in 64 bits, where no n passed here can overflow it. The limits of 2000000000
    // lie just inside the int range, so the cast is exact.
    const int64_t s = int64_t(field) + n;
    return s < -2000000000 ? -2000000000 : (s > 2000000000 ? 2000000000 : int(s));
}

// Splits the datetime into fields, adds to one of them and converts back. No carry is made here:
// 31 January plus one day leaves tm_mday at 32, and plus one month leaves the 31st in February, so
// settling such fields is Date_Convert's part.
template <IncField F>
void F_DateInc(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set in advance, so both ways of failing leave -1 without further code.
    SetReal(result, -1.0);
    std::tm fields;
    // The false asks for UTC whatever g_DateLocalTime says, and the conversion back must use the
    // same. With one side local, the result would be shifted by the zone's offset.
    if (!Date_Breakdown(Date_ToSeconds(Arg_GetReal(args, 0)), false, &fields)) return;
    const int64_t n = Arg_GetInt32(args, 1);
    switch (F) {
    case kIncYear: fields.tm_year = AddClamped(fields.tm_year, n); break;
    case kIncMonth: fields.tm_mon = AddClamped(fields.tm_mon, n); break;
    // n is already 64 bits wide, so the product cannot overflow: 7 times 2147483647 is
    // 15032385529, which AddClamped then cuts to 2000000000.
    case kIncWeek: fields.tm_mday = AddClamped(fields.tm_mday, 7 * n); break;
    case kIncDay: fields.tm_mday = AddClamped(fields.tm_mday, n); break;
    case kIncHour: fields.tm_hour = AddClamped(fields.tm_hour, n); break;
    case kIncMinute: fields.tm_min = AddClamped(fields.tm_min, n); break;
    case kIncSecond: fields.tm_sec = AddClamped(fields.tm_sec, n); break;
    }
    const int64_t seconds = Date_Convert(&fields, false);
    // On -1 the result set at the top stays in place.
    if (seconds != -1) SetReal(result, Date_FromSeconds(seconds));
}

// ---------------------------------------------------------------------------
// Getters: -1 when the datetime cannot be broken down.

enum GetField { kGetYear, kGetMonth, kGetWeek, kGetDay, kGetHour, kGetMinute, kGetSecond, kGetWeekday };

// F is a template argument, so each getter keeps one case of the switch. Unlike the increments,
// the fields follow g_DateLocalTime, so the same datetime can give another hour or day after
// date_set_timezone.
template <GetField F>
void F_DateGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t;
    if (!Breakdown(args, 0, &t)) {
        SetReal(result, -1.0);
        return;
    }
    int v = 0;
    switch (F) {
    // The C record counts years from 1900 and months from 0, so both are shifted to calendar
    // numbers: 124 becomes 2024 and 0 becomes January's 1.
    case kGetYear: v = t.tm_year + 1900; break;
    case kGetMonth: v = t.tm_mon + 1; break;
    // Weeks are blocks of seven days from 1 January and start at 0, whatever weekday the year
    // begins on. Days 1 to 7 January give 0, 8 January gives 1, and the last day of a year gives
    // 52.
    case kGetWeek: v = t.tm_yday / 7; break;
    case kGetDay: v = t.tm_mday; break;
    case kGetHour: v = t.tm_hour; break;
    case kGetMinute: v = t.tm_min; break;
    case kGetSecond: v = t.tm_sec; break;
    // Runs from 0 for Sunday to 6 for Saturday, as in the C record.
    case kGetWeekday: v = t.tm_wday; break;
    }
    SetReal(result, v);
}

// Of-year getters: 0 when the datetime cannot be broken down.
enum OfYear { kDayOfYear, kHourOfYear, kMinuteOfYear, kSecondOfYear };

// Each of the four values is the second of the year divided down, with the remainder dropped. A
// leap year has 31622400 seconds, so an int holds the largest of them easily.
template <OfYear F>
void F_DateOfYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t;
    if (!Breakdown(args, 0, &t)) {
        SetReal(result, 0.0);
        return;
    }
    const int year = t.tm_year + 1900, month = t.tm_mon + 1;
    int v = 0;
    switch (F) {
    // The day is passed one too high on purpose, which puts the day number one above the count of
    // whole days passed. The hour, minute and second cases have no such shift. On the 31st this
    // passes 32, so Date_SecondOfYear has to accept a day past the end of the month.
    case kDayOfYear: v = Date_SecondOfYear(year, month, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400; break;
    case kHourOfYear: v = Date_SecondOfYear(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) / 3600; break;
    case kMinuteOfYear: v = Date_SecondOfYear(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) / 60; break;
    case kSecondOfYear: v = Date_SecondOfYear(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec); break;
    }
    SetReal(result, v);
}

// ---------------------------------------------------------------------------
// Spans and comparisons

template <int Numerator, int Denominator>
void F_DateSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The absolute value makes the order of the two datetimes irrelevant; a span is not negative.
    const double d = std::fabs(Arg_GetReal(args, 0) - Arg_GetReal(args, 1));
    // The multiplication comes first and in double. Written as Numerator / Denominator, the week's
    // 1 / 7 would be an integer 0. A difference of 10.5 days gives 1.5 weeks or 252 hours.
    SetReal(result, d * Numerator / Denominator);
}

void F_DateYearSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Uses an average year of 365.25 days rather than the calendar, so 730.5 days are exactly 2
    // years, while 1 January to the next 1 January is slightly under or over 1.
    SetReal(result, std::fabs(Arg_GetReal(args, 0) - Arg_GetReal(args, 1)) / 365.25);
}

void F_DateMonthSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A month is a twelfth of the average year, 30.4375 days, whatever months the span covers.
    SetReal(result, std::fabs(Arg_GetReal(args, 0) - Arg_GetReal(args, 1)) * 12.0 / 365.25);
}

// Gives 1 when a is later, -1 when it is earlier and 0 otherwise. The comparison is exact, without
// a tolerance, and a NaN on either side also gives 0.
double Compare(double a, double b)
{
    return a > b ? 1.0 : (a < b ? -1.0 : 0.0);
}

void F_DateCompareDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Compare(Arg_GetReal(args, 0), Arg_GetReal(args, 1)));
}

void F_DateCompareDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The integer conversion drops the time of day, so 45000.2 and 45000.9 compare as equal.
    SetReal(result, Compare(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)));
}

// Takes off the whole days: 45000.75 gives 0.75. Truncation goes toward zero, so a negative
// datetime keeps its sign and -1.25 gives -0.25.
double TimeOf(double d)
{
    return d - std::trunc(d);
}

void F_DateCompareTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Compare(TimeOf(Arg_GetReal(args, 0)), TimeOf(Arg_GetReal(args, 1))));
}

void F_DateDateOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The other half of TimeOf: 45000.75 gives 45000, midnight of the same day number.
    SetReal(result, Arg_GetInt32(args, 0));
}

void F_DateTimeOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, TimeOf(Arg_GetReal(args, 0)));
}

// ---------------------------------------------------------------------------
// Strings, calendar facts and the time zone

template <char Conversion>
void F_DateString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Built once for each Conversion: the 'c' instance holds "%c". The closing zero is needed
    // because Date_Format gets no length for the format.
    static const char kFormat[3] = {'%', Conversion, '\0'};
    char text[1024];
    Date_Format(Arg_GetReal(args, 0), kFormat, text, sizeof text);
    RValue_SetString(result, text);
}

void F_DateDaysInMonth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t;
    // The fields are read only when the breakdown succeeded; otherwise the answer is 0, which no
    // real month has. Both are shifted because Date_DaysInMonth takes a calendar month and a full
    // year.
    SetReal(result, Breakdown(args, 0, &t) ? Date_DaysInMonth(t.tm_mon + 1, t.tm_year + 1900) : 0);
}

void F_DateDaysInYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t;
    // && binds tighter than ?:, so a datetime that cannot be broken down counts as an ordinary
    // year and gives 365.
    SetReal(result, Breakdown(args, 0, &t) && Date_IsLeapYear(t.tm_year + 1900) ? 366 : 365);
}

void F_DateLeapYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t;
    SetReal(result, Breakdown(args, 0, &t) && Date_IsLeapYear(t.tm_year + 1900) ? 1 : 0);
}

void F_DateIsToday(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t, now;
    // Both moments are split with the same zone flag, so "today" is the local or the UTC day to
    // match. Year and day of the year must agree; the day of the year alone would also match other
    // years.
    const bool today = Breakdown(args, 0, &t) && Date_Breakdown(Date_NowSeconds(), g_DateLocalTime, &now) &&
                       t.tm_year == now.tm_year && t.tm_mon == now.tm_mon && t.tm_yday == now.tm_yday;
    SetReal(result, today ? 1 : 0);
}

void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // 0 selects local time and any other number UTC, so after date_set_timezone(5) the getter
    // returns 1. The flag is global: it steers Create and Breakdown from then on, but does not
    // alter datetimes already made.
    g_DateLocalTime = Arg_GetInt32(args, 0) == 0;
    SetReal(result, 0);
}

void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_DateLocalTime ? 0 : 1);
}

// ---------------------------------------------------------------------------
// current_year .. current_second

enum CurrentField { kCurYear, kCurMonth, kCurDay, kCurWeekday, kCurHour, kCurMinute, kCurSecond };

// The read handler behind the seven current_ variables. It ignores the object and the index, since
// the value depends on neither, and takes one field of the record from Date_CurrentTime.
template <CurrentField F>
bool GV_Current(NXObjectBase*, int32_t, RValue* out)
{
    const std::tm* t = Date_CurrentTime();
    int v = 0;
    switch (F) {
    case kCurYear: v = t->tm_year + 1900; break;
    case kCurMonth: v = t->tm_mon + 1; break;
    case kCurDay: v = t->tm_mday; break;
    case kCurWeekday: v = t->tm_wday; break;
    case kCurHour: v = t->tm_hour; break;
    case kCurMinute: v = t->tm_min; break;
    case kCurSecond: v = t->tm_sec; break;
    }
    // The caller's slot may still hold a reference, so it is released before the plain assignment.
    RValue_Release(*out);
    *out = RValue_MakeReal(v);
    return true;
}

} // namespace

void Misc_AddDateVariables()
{
    Variable_BuiltIn_Add("current_year", GV_Current<kCurYear>, nullptr);
    Variable_BuiltIn_Add("current_month", GV_Current<kCurMonth>, nullptr);
    Variable_BuiltIn_Add("current_day", GV_Current<kCurDay>, nullptr);
    Variable_BuiltIn_Add("current_weekday", GV_Current<kCurWeekday>, nullptr);
    Variable_BuiltIn_Add("current_hour", GV_Current<kCurHour>, nullptr);
    Variable_BuiltIn_Add("current_minute", GV_Current<kCurMinute>, nullptr);
    Variable_BuiltIn_Add("current_second", GV_Current<kCurSecond>, nullptr);
}

void Misc_AddDateFunctions()
{
    struct Row {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // The three date_current_ rows share one handler, so each returns the full datetime, day and
    // time. The count in each row must cover the highest argument its handler reads:
    // date_create_datetime reads up to args[5] and has 6.
    static const Row kRows[] = {
        {"date_current_datetime", F_DateCurrentDatetime, 0},
        {"date_current_date", F_DateCurrentDatetime, 0},
        {"date_current_time", F_DateCurrentDatetime, 0},
        {"date_create_datetime", F_DateCreateDatetime, 6},
        {"date_create_date", F_DateCreateDate, 3},
        {"date_create_time", F_DateCreateTime, 3},
        {"date_valid_datetime", F_DateValidDatetime, 6},
        {"date_valid_date", F_DateValidDate, 3},
        {"date_valid_time", F_DateValidTime, 3},
        {"date_inc_year", F_DateInc<kIncYear>, 2},
        {"date_inc_month", F_DateInc<kIncMonth>, 2},
        {"date_inc_week", F_DateInc<kIncWeek>, 2},
        {"date_inc_day", F_DateInc<kIncDay>, 2},
        {"date_inc_hour", F_DateInc<kIncHour>, 2},
        {"date_inc_minute", F_DateInc<kIncMinute>, 2},
        {"date_inc_second", F_DateInc<kIncSecond>, 2},
        {"date_get_year", F_DateGet<kGetYear>, 1},
        {"date_get_month", F_DateGet<kGetMonth>, 1},
        {"date_get_week", F_DateGet<kGetWeek>, 1},
        {"date_get_day", F_DateGet<kGetDay>, 1},
        {"date_get_hour", F_DateGet<kGetHour>, 1},
        {"date_get_minute", F_DateGet<kGetMinute>, 1},
        {"date_get_second", F_DateGet<kGetSecond>, 1},
        {"date_get_weekday", F_DateGet<kGetWeekday>, 1},
        {"date_get_day_of_year", F_DateOfYear<kDayOfYear>, 1},
        {"date_get_hour_of_year", F_DateOfYear<kHourOfYear>, 1},
        {"date_get_minute_of_year", F_DateOfYear<kMinuteOfYear>, 1},
        {"date_get_second_of_year", F_DateOfYear<kSecondOfYear>, 1},
        {"date_year_span", F_DateYearSpan, 2},
        {"date_month_span", F_DateMonthSpan, 2},
        {"date_week_span", F_DateSpan<1, 7>, 2},
        {"date_day_span", F_DateSpan<1, 1>, 2},
        {"date_hour_span", F_DateSpan<24, 1>, 2},
        {"date_minute_span", F_DateSpan<1440, 1>, 2},
        {"date_second_span", F_DateSpan<86400, 1>, 2},
        {"date_compare_datetime", F_DateCompareDatetime, 2},
        {"date_compare_date", F_DateCompareDate, 2},
        {"date_compare_time", F_DateCompareTime, 2},
        {"date_date_of", F_DateDateOf, 1},
        {"date_time_of", F_DateTimeOf, 1},
        {"date_datetime_string", F_DateString<'c'>, 1},
        {"date_date_string", F_DateString<'x'>, 1},
        {"date_time_string", F_DateString<'X'>, 1},
        {"date_days_in_month", F_DateDaysInMonth, 1},
        {"date_days_in_year", F_DateDaysInYear, 1},
        {"date_leap_year", F_DateLeapYear, 1},
        {"date_is_today", F_DateIsToday, 1},
        {"date_set_timezone", F_DateSetTimezone, 1},
        {"date_get_timezone", F_DateGetTimezone, 0},
    };
    // A row added or removed must be matched here, or the build stops.
    static_assert(sizeof kRows / sizeof kRows[0] == 49);
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, false);
}
