/*
 * timezone_test_support.h
 *    Helpers of the time-zone tests: UTC instants from calendar dates, and a one-line text
 *    of a broken-down time so that expectations read like the clock on the wall.
 */
#ifndef TEST_TIMEZONE_SUPPORT_H
#define TEST_TIMEZONE_SUPPORT_H

#include <cstdio>
#include <string>

#include "qztime.h"

/* Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1-12). */
static inline int64
test_days_from_civil(int64 year, int month, int day)
{
    year -= month <= 2;
    int64 era = (year >= 0 ? year : year - 399) / 400;
    int64 yoe = year - era * 400;
    int64 doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static inline qz_time_t
utc_time(int64 year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return test_days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

/* "2024-03-10 03:00:00 EDT -14400 dst" (or "null" for no result). */
static inline std::string
describe(const BrokenDownTime *tm)
{
    if (tm == nullptr)
        return "null";
    char text[160];
    snprintf(text, sizeof(text), "%04lld-%02d-%02d %02d:%02d:%02d %s %d %s",
             (long long) tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour,
             tm->tm_min, tm->tm_sec, tm->tm_zone != nullptr ? tm->tm_zone : "(none)",
             tm->tm_gmtoff, tm->tm_isdst > 0 ? "dst" : "std");
    return text;
}

#endif /* TEST_TIMEZONE_SUPPORT_H */
