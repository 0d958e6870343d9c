// Dates: the datetime real (days since 30 December 1899, 00:00 UTC, the part
// of a day as its fraction) and the calendar arithmetic the date builtins and
// the current_* variables do on it. Seconds are broken down and built back
// with the C library's calendar calls, in local time or in UTC as
// g_DateLocalTime chooses, and only within 1970 to 3000: outside that window a
// breakdown fails and a conversion gives -1, the same on every machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// 1 (timezone_local) at start: breakdowns and creations in local time; 0 in UTC.
extern bool g_DateLocalTime;

// The datetime of 1 January 1970 00:00 UTC.
constexpr double kDateUnixEpoch = 25569.0;
// The last second a breakdown or a conversion accepts: 31 December 3000
// 23:59:59 UTC.
constexpr int64_t kDateLastSecond = 32535215999;
// The earliest second a UTC breakdown accepts (12 hours before 1970); local
// breakdowns start at 0.
constexpr int64_t kDateFirstUtcSecond = -43200;

// Seconds since 1970 to a datetime: (t + 0.5) / 86400 + 25569, the half
// second making the way back exact.
double Date_FromSeconds(int64_t seconds);
// A datetime to seconds: (d - 25569) x 86400 rounded toward the past (so
// that every second, before 1970 too, comes back from its datetime); NaN and
// values beyond 64 bits give the minimum integer (which no breakdown takes).
int64_t Date_ToSeconds(double datetime);

// Breaks seconds down (local or UTC); false outside the window.
bool Date_Breakdown(int64_t seconds, bool local, std::tm* out);
// Builds seconds from fields (normalising those out of range, the daylight
// flag as given); -1 for results before 1970 or after 3000.
int64_t Date_Convert(std::tm* fields, bool local);

// The breakdown of the current wall-clock second (local or UTC by
// g_DateLocalTime) in one record shared by all callers; every field 0 when
// the clock lies outside the window.
const std::tm* Date_CurrentTime();
// Seconds since 1970 by the time source's wall clock.
int64_t Date_NowSeconds();

bool Date_IsLeapYear(int year);
// Days of month (1..12) in year; 0 for a month outside 1..12.
int Date_DaysInMonth(int month, int year);
// False for a negative year; else 1 <= month <= 12, 1 <= day <= the month's
// length and year >= 1970.
bool Date_IsValidDate(int day, int month, int year);
// The second of the year of a date and time (day 1, 00:00:00 is 0); 0 for a
// negative year.
int Date_SecondOfYear(int year, int month, int day, int hour, int minute, int second);

// Formats the breakdown of datetime with strftime (format "%c", "%x", "%X")
// in the user's locale; "invalid time" when the breakdown fails. The locale
// object is opened once and handed to strftime_l: neither the process's nor
// the thread's locale is ever switched.
void Date_Format(double datetime, const char* format, char* out, size_t size);

// Back to local time and the locale reopened on next use (end of a run).
void Date_ResetState();
