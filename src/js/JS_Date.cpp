#include "js/JS_Date.h"

#include "core/Timing.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

double g_JSDateNaN = std::numeric_limits<double>::quiet_NaN();

namespace {

// Days before each month of a common year; from March on a leap year has
// one more.
constexpr double kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The mean length of a Gregorian year in milliseconds: the year of a time
// value is its quotient, corrected afterwards against the exact calendar.
constexpr double kMsPerMeanYear = 365.2425 * kDateMsPerDay;

bool IsLeap(double year) { return Date_DaysInYear(year) == 366.0; }

// The remainder of a by b as a number from 0 up to b (b > 0).
double FloorMod(double a, double b)
{
    double r = std::fmod(a, b);
    if (r < 0) r += b;
    return r;
}

} // namespace

void Date_SetNaN()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    std::memcpy(&g_JSDateNaN, &bits, sizeof bits);
}

double Date_DaysInYear(double y)
{
    if (std::fmod(y, 4.0) != 0.0) return 365.0;
    if (std::fmod(y, 100.0) == 0.0 && std::fmod(y, 400.0) != 0.0) return 365.0;
    return 366.0;
}

double Date_DayFromYear(double y)
{
    return 365.0 * (y - 1970.0) + std::floor((y - 1969.0) / 4.0) - std::floor((y - 1901.0) / 100.0) +
           std::floor((y - 1601.0) / 400.0);
}

double Date_TimeFromYear(double y)
{
    return kDateMsPerDay * Date_DayFromYear(std::floor(y));
}

double Date_Day(double t) { return std::floor(t / kDateMsPerDay); }

double Date_YearFromTime(double t)
{
    if (!std::isfinite(t)) return g_JSDateNaN;
    // The mean-year estimate is never more than a year off; two steps each
    // way also cover the rounding of the very large years, where y + 1 may
    // equal y and an open search would never end.
    double y = std::floor(t / kMsPerMeanYear) + 1970.0;
    for (int i = 0; i < 2 && Date_TimeFromYear(y) > t; ++i) y -= 1.0;
    for (int i = 0; i < 2 && Date_TimeFromYear(y + 1.0) <= t; ++i) y += 1.0;
    return y;
}

int Date_MonthFromTime(double t)
{
    if (!std::isfinite(t)) return -1;
    const double y = Date_YearFromTime(t);
    const double d = Date_Day(t) - Date_DayFromYear(y);
    const double leap = IsLeap(y) ? 1.0 : 0.0;
    if (d >= 0 && d < 31) return 0;
    for (int m = 1; m < 12; ++m) {
        const double end = (m == 11 ? 365.0 : kDaysBeforeMonth[m + 1]) + leap;
        if (d >= 31 && d < end) return m;
    }
    return -1;
}

double Date_DateFromTime(double t)
{
    if (!std::isfinite(t)) return g_JSDateNaN;
    const double y = Date_YearFromTime(t);
    const double d = Date_Day(t) - Date_DayFromYear(y);
    const double leap = IsLeap(y) ? 1.0 : 0.0;
    const int m = Date_MonthFromTime(t);
    if (m == 0) return d + 1.0;
    if (m == 1) return d - 30.0;
    // March to November, and any other month value, as December.
    const int month = (m >= 2 && m <= 10) ? m : 11;
    return d - (kDaysBeforeMonth[month] - 1.0) - leap;
}

double Date_MakeTime(double h, double m, double s, double ms)
{
    if (!std::isfinite(h) || !std::isfinite(m) || !std::isfinite(s) || !std::isfinite(ms)) return g_JSDateNaN;
    return std::floor(h) * kDateMsPerHour + std::floor(m) * kDateMsPerMinute + std::floor(s) * kDateMsPerSecond +
           std::floor(ms);
}

double Date_MakeDay(double year, double month, double date)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return g_JSDateNaN;
    const double fm = std::floor(month);
    const double y = std::floor(year) + std::floor(fm / 12.0);
    const int mn = static_cast<int>(FloorMod(fm, 12.0));  // 0..11 for any finite month
    double day = Date_Day(Date_TimeFromYear(y)) + kDaysBeforeMonth[mn];
    if (mn >= 2 && IsLeap(y)) day += 1.0;
    return day + std::floor(date) - 1.0;
}

double Date_MakeDate(double day, double time)
{
    if (!std::isfinite(day) || !std::isfinite(time)) return g_JSDateNaN;
    return day * kDateMsPerDay + time;
}

double Date_TimeClip(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > kDateMaxTime) return g_JSDateNaN;
    return std::floor(t);
}

double Date_UTCFromFields(double year, double month, double date, double hours, double minutes, double seconds,
                          double ms)
{
    if (!std::isnan(year) && year >= 0.0 && year <= 99.0) year += 1900.0;
    return Date_TimeClip(Date_MakeDate(Date_MakeDay(year, month, date), Date_MakeTime(hours, minutes, seconds, ms)));
}

namespace {

// Reads the fixed date layout one field at a time; each field is a
// separator (none for the year) and exactly count ASCII digits.
struct DateTextReader {
    const char* p;
    const char* end;

    bool Field(const char* separators, int count, double& out, char* which = nullptr)
    {
        const char* q = p;
        if (separators) {
            if (q >= end || !std::strchr(separators, *q) || *q == '\0') return false;
            if (which) *which = *q;
            ++q;
        }
        double v = 0;
        for (int i = 0; i < count; ++i, ++q) {
            if (q >= end || *q < '0' || *q > '9') return false;
            v = v * 10.0 + (*q - '0');
        }
        p = q;
        out = v;
        return true;
    }
};

} // namespace

double Date_ParseText(const char* text, size_t len)
{
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    double offHours = 0, offMinutes = 0, sign = 1;
    DateTextReader r{text, text + len};
    char signChar = '+';
    // Each field is read only when every one before it was: the first that
    // does not fit ends the reading.
    r.Field(nullptr, 4, year) && r.Field("-", 2, month) && r.Field("-", 2, day) && r.Field("T", 2, hours) &&
        r.Field(":", 2, minutes) && r.Field(":", 2, seconds) && r.Field(".", 3, ms) &&
        r.Field("+-", 2, offHours, &signChar) && r.Field(":", 2, offMinutes);
    if (signChar == '-') sign = -1;
    const double dayPart = Date_MakeDay(year, month - 1.0, day);
    const double timePart = Date_MakeTime(hours, minutes, seconds, ms);
    if (std::isnan(dayPart) || std::isnan(timePart)) return g_JSDateNaN;
    const double t = dayPart * kDateMsPerDay + timePart;
    return t - sign * Date_MakeTime(offHours, offMinutes, 0, 0);
}

bool Date_ToISOText(double t, std::string& out)
{
    if (!std::isfinite(t) || std::fabs(t) > kDateMaxTime) return false;
    // Within the valid range every field is a small whole number.
    const int year = static_cast<int>(Date_YearFromTime(t));
    const int month = Date_MonthFromTime(t) + 1;
    const int day = static_cast<int>(Date_DateFromTime(t));
    const int hours = static_cast<int>(FloorMod(std::floor(t / kDateMsPerHour), 24.0));
    const int minutes = static_cast<int>(FloorMod(std::floor(t / kDateMsPerMinute), 60.0));
    const int seconds = static_cast<int>(FloorMod(std::floor(t / kDateMsPerSecond), 60.0));
    const int millis = static_cast<int>(FloorMod(t, 1000.0));
    char text[64];
    if (year >= 0 && year <= 9999) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hours, minutes,
                      seconds, millis);
    } else {
        std::snprintf(text, sizeof text, "%c%06d-%02d-%02dT%02d:%02d:%02d.%03dZ", year < 0 ? '-' : '+',
                      year < 0 ? -year : year, month, day, hours, minutes, seconds, millis);
    }
    out = text;
    return true;
}

double Date_NowTimeValue()
{
    const int64_t micros = Timing_WallMicros();
    int64_t seconds = micros / 1000000;
    if (micros % 1000000 < 0) --seconds;
    return static_cast<double>(seconds) * 1000.0;
}
