#include "library/Support_Date.h"

#include "core/RealConvert.h"
#include "core/Timing.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>

bool g_DateLocalTime = true;

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The user's locale for the date strings, opened on first use.
locale_t s_UserLocale = nullptr;

std::tm s_Current;

locale_t UserLocale()
{
    if (!s_UserLocale) {
        s_UserLocale = newlocale(LC_ALL_MASK, "", nullptr);
        // A locale the environment names but the system lacks: the C one.
        if (!s_UserLocale) s_UserLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    return s_UserLocale;
}

} // namespace

double Date_FromSeconds(int64_t seconds)
{
    const long double d = (static_cast<long double>(seconds) + 0.5L) / 86400.0L + 25569.0L;
    return static_cast<double>(d);
}

int64_t Date_ToSeconds(double datetime)
{
    // Toward the past, not toward zero: the half second that Date_FromSeconds
    // adds must bring back the same second before 1970 too.
    return Real_ToInt64(std::floor((datetime - kDateUnixEpoch) * 86400.0));
}

bool Date_Breakdown(int64_t seconds, bool local, std::tm* out)
{
    const int64_t first = local ? 0 : kDateFirstUtcSecond;
    if (seconds < first || seconds > kDateLastSecond) return false;
    const time_t t = static_cast<time_t>(seconds);
    return (local ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

int64_t Date_Convert(std::tm* fields, bool local)
{
    const time_t t = local ? mktime(fields) : timegm(fields);
    const int64_t s = static_cast<int64_t>(t);
    if (s < 0 || s > kDateLastSecond) return -1;
    return s;
}

int64_t Date_NowSeconds()
{
    const int64_t us = Timing_WallMicros();
    // Whole seconds, rounding toward the past also before 1970.
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

const std::tm* Date_CurrentTime()
{
    if (!Date_Breakdown(Date_NowSeconds(), g_DateLocalTime, &s_Current)) std::memset(&s_Current, 0, sizeof s_Current);
    return &s_Current;
}

bool Date_IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int Date_DaysInMonth(int month, int year)
{
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

bool Date_IsValidDate(int day, int month, int year)
{
    if (year < 0) return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= Date_DaysInMonth(month, year) && year >= 1970;
}

int Date_SecondOfYear(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 0) return 0;
    int before = 0;
    for (int m = 1; m < month && m <= 12; ++m) before += Date_DaysInMonth(m, year);
    return ((day + before - 1) * 24 + hour) * 3600 + minute * 60 + second;
}

void Date_Format(double datetime, const char* format, char* out, size_t size)
{
    if (!size) return;
    std::tm fields;
    if (!Date_Breakdown(Date_ToSeconds(datetime), g_DateLocalTime, &fields)) {
        std::snprintf(out, size, "%s", "invalid time");
        return;
    }
    out[0] = '\0';
    // Formatted in the user's locale object, never by switching the
    // process's or the thread's locale.
    locale_t user = UserLocale();
    const size_t n = user ? strftime_l(out, size, format, &fields, user) : std::strftime(out, size, format, &fields);
    if (n == 0) out[0] = '\0';
}

void Date_ResetState()
{
    g_DateLocalTime = true;
    if (s_UserLocale) freelocale(s_UserLocale);
    s_UserLocale = nullptr;
}
