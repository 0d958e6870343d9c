// Time values of the object runtime: milliseconds since 1970-01-01T00:00:00
// UTC as a double, NaN for an invalid date. The calendar arithmetic here is
// the proleptic Gregorian calendar in UTC; the runtime has no local time.
//
// Every routine takes and gives doubles, so it is safe for any input: NaN
// and the infinities give NaN fields, and huge finite values give a year of
// the right size without any search.
#pragma once
#include <cstddef>
#include <string>

constexpr double kDateMsPerDay = 86400000.0;
constexpr double kDateMsPerHour = 3600000.0;
constexpr double kDateMsPerMinute = 60000.0;
constexpr double kDateMsPerSecond = 1000.0;
// A time value is valid while its magnitude stays within this.
constexpr double kDateMaxTime = 8.64e15;

// The NaN the time helpers give for invalid dates (the quiet NaN with every
// bit but the sign set). The Date set-up sets it again, first of all.
extern double g_JSDateNaN;
void Date_SetNaN();

// 366 when year divides by 4 and, if it divides by 100, by 400 as well
// (remainders of the real division); 365 for every other value, NaN too.
double Date_DaysInYear(double year);
double Date_DayFromYear(double year);  // day number of 1 January of year
double Date_TimeFromYear(double year); // time value of 1 January of floor(year)
// The largest whole year y with Date_TimeFromYear(y) <= t; NaN when t is not
// finite.
double Date_YearFromTime(double t);
// 0..11, or -1 when t is not finite.
int Date_MonthFromTime(double t);
// 1..31, or NaN when t is not finite.
double Date_DateFromTime(double t);
// floor(t / ms per day).
double Date_Day(double t);

double Date_MakeTime(double hour, double minute, double second, double ms);
double Date_MakeDay(double year, double month, double date);
double Date_MakeDate(double day, double time);
double Date_TimeClip(double t);

// Date.UTC's arithmetic over arguments already read as reals: a year from
// 0 to 99 gets 1900 added; the result is clipped.
double Date_UTCFromFields(double year, double month, double date, double hours,
                          double minutes, double seconds, double ms);

// Date.parse over a UTF-8 text of len bytes: the fixed layout
// YYYY-MM-DDTHH:mm:ss.sss followed by +HH:mm or -HH:mm, each field exactly
// its count of ASCII digits; reading stops at the first character that does
// not fit and the fields not read keep their defaults (1970-01-01T00:00:00.000
// at offset 0). A text that does not start with four digits gives 0.
double Date_ParseText(const char* text, size_t len);

// The ISO text of a time value, "YYYY-MM-DDTHH:mm:ss.sssZ", years outside
// 0..9999 as a sign and six digits. False (out untouched) when t is NaN, an
// infinity or beyond kDateMaxTime: there is no such date.
bool Date_ToISOText(double t, std::string& out);

// The current time as the Date constructor and Date.now see it: the wall
// clock of the time source in whole seconds, times 1000.
double Date_NowTimeValue();
