#!/usr/bin/env python3
"""Writes date_cases.txt: what Python's datetime, calendar and time modules
say about dates, under TZ=UTC and TZ=Europe/Berlin, for the date builtin
tests. Run once from this folder with LC_ALL=C.UTF-8 (the strings are taken
in that locale); the test reads the table and needs no Python.

Lines (fields separated by one space):
  B tz mode t  year month day hour minute second weekday yday week
               hour_of_year minute_of_year second_of_year days_in_month leap
  B tz mode t  fail
      the breakdown of Unix second t in local or UTC mode; weekday 0 = Sunday,
      yday from 1; fail outside the window the runner keeps (local from 0,
      UTC from -43200, both up to 31 December 3000 23:59:59 UTC)
  C tz mode year month day hour minute second t
      the second the fields name after normalisation (month 13 is January
      of the next year, 31 April is 1 May), -1 outside 1970..3000
  I tz field t n t2
      t broken down in UTC, n added to one field, normalised back; -1 when
      the result leaves the window
  S tz mode t conversion text
      time.strftime of the breakdown with %c, %x or %X
"""
import calendar
import datetime
import locale
import os
import random
import time

FIRST_UTC = -43200
LAST = 32535215999
EPOCH_ORDINAL = datetime.date(1970, 1, 1).toordinal()


def fits(t, mode):
    return (0 if mode == "local" else FIRST_UTC) <= t <= LAST


def breakdown(t, mode):
    """(year, month, day, hour, minute, second, weekday from Sunday, yday from 1)."""
    if mode == "utc":
        d = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=t)
    else:
        s = time.localtime(t)
        d = datetime.datetime(s.tm_year, s.tm_mon, s.tm_mday, s.tm_hour, s.tm_min, s.tm_sec)
    yday = d.timetuple().tm_yday
    weekday = (d.weekday() + 1) % 7
    return d.year, d.month, d.day, d.hour, d.minute, d.second, weekday, yday


def utc_seconds(y, mo, d, h, mi, s):
    """timegm with the fields normalised as the C library does."""
    y += (mo - 1) // 12
    mo = (mo - 1) % 12 + 1
    if not 1 <= y <= 9999:
        return None
    days = datetime.date(y, mo, 1).toordinal() - EPOCH_ORDINAL + d - 1
    return days * 86400 + h * 3600 + mi * 60 + s


def local_seconds(y, mo, d, h, mi, s):
    try:
        return int(time.mktime((y, mo, d, h, mi, s, 0, 0, -1)))
    except (OverflowError, ValueError):
        return None


def main():
    locale.setlocale(locale.LC_ALL, "")
    rng = random.Random(2026)
    seconds = [
        -43201, -43200, -3601, -1, 0, 1, 86399, 86400,
        946684800,            # 2000-01-01 00:00:00
        951782400,            # 2000-02-29
        951868799,            # 2000-02-29 23:59:59
        1420070399, 1420070400,
        1422662400,           # 2015-01-31
        1451606399, 1451606400,
        1456704000,           # 2016-02-29
        1459040399, 1459040400,   # Berlin goes to summer time (2016-03-27 01:00 UTC)
        1477789199, 1477789200,   # and back (2016-10-30 01:00 UTC)
        1483228799,           # 2016-12-31 23:59:59
        4102444800,           # 2100-01-01
        32503680000,          # 3000-01-01
        LAST - 3600, LAST, LAST + 1, LAST + 43200,
    ]
    seconds += [rng.randrange(-50000, LAST + 100000) for _ in range(150)]
    seconds += [rng.randrange(0, 2000000000) for _ in range(100)]

    creations = [
        (2000, 1, 1, 0, 0, 0), (2016, 2, 29, 12, 30, 15), (2015, 2, 29, 0, 0, 0),
        (2016, 13, 1, 0, 0, 0), (2016, 4, 31, 0, 0, 0), (2016, 0, 1, 0, 0, 0),
        (2016, 3, 27, 2, 30, 0),   # a local time that Berlin skips
        (2016, 10, 30, 2, 30, 0),  # and one it has twice
        (2016, 1, 1, 25, 61, 61), (2016, 1, 0, 0, 0, 0), (2016, 1, 1, -1, 0, 0),
        (1970, 1, 1, 0, 0, 0), (1969, 12, 31, 23, 59, 59), (1900, 1, 1, 0, 0, 0),
        (3000, 12, 31, 23, 59, 59), (3001, 1, 1, 0, 0, 0), (2999, 12, 31, 22, 0, 0),
    ]
    for _ in range(60):
        creations.append((rng.randrange(1965, 3005), rng.randrange(-2, 15), rng.randrange(-3, 35),
                          rng.randrange(-2, 27), rng.randrange(-5, 65), rng.randrange(-5, 65)))

    increments = [
        ("month", 1422662400, 1),    # 31 January 2015 + 1 month: 3 March
        ("month", 1454198400, 1),    # 31 January 2016 + 1 month: 2 March
        ("year", 1456704000, 1),     # 29 February 2016 + 1 year: 1 March 2017
        ("hour", 946684800, 24), ("day", 946684800, -1), ("week", 946684800, 3),
        ("minute", 946684800, -90), ("second", 946684800, 86400 * 400),
        ("year", 946684800, -31), ("year", 946684800, 1001), ("second", 0, -1),
        ("day", -43200, 1), ("month", 0, -1), ("year", LAST - 100, 0),
    ]
    fields = ["year", "month", "week", "day", "hour", "minute", "second"]
    for _ in range(80):
        increments.append((rng.choice(fields), rng.randrange(-43200, LAST), rng.randrange(-500, 500)))

    out = []
    for tz in ("UTC", "Europe/Berlin"):
        os.environ["TZ"] = tz
        time.tzset()
        for mode in ("local", "utc"):
            for t in seconds:
                if not fits(t, mode):
                    out.append(f"B {tz} {mode} {t} fail")
                    continue
                y, mo, d, h, mi, s, wd, yd = breakdown(t, mode)
                before = sum(calendar.monthrange(y, m)[1] for m in range(1, mo))
                sec_of_year = ((d + before - 1) * 24 + h) * 3600 + mi * 60 + s
                out.append(
                    f"B {tz} {mode} {t} {y} {mo} {d} {h} {mi} {s} {wd} {yd} {(yd - 1) // 7} "
                    f"{sec_of_year // 3600} {sec_of_year // 60} {sec_of_year} "
                    f"{calendar.monthrange(y, mo)[1]} {1 if calendar.isleap(y) else 0}")
                for conv in ("c", "x", "X"):
                    if mode == "utc":
                        st = time.gmtime(t)
                    else:
                        st = time.localtime(t)
                    out.append(f"S {tz} {mode} {t} {conv} {time.strftime('%' + conv, st)}")
            for c in creations:
                t = utc_seconds(*c) if mode == "utc" else local_seconds(*c)
                if t is None or not 0 <= t <= LAST:
                    t = -1
                out.append(f"C {tz} {mode} {' '.join(map(str, c))} {t}")
        for field, t, n in increments:
            g = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=t)
            parts = [g.year, g.month, g.day, g.hour, g.minute, g.second]
            index = {"year": 0, "month": 1, "week": 2, "day": 2, "hour": 3, "minute": 4, "second": 5}[field]
            parts[index] += 7 * n if field == "week" else n
            t2 = utc_seconds(*parts)
            if t2 is None or not 0 <= t2 <= LAST:
                t2 = -1
            out.append(f"I {tz} {field} {t} {n} {t2}")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "date_cases.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
