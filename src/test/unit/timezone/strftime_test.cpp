/*
 * strftime_test.cpp
 *    Formatting of broken-down time: every conversion on one fixed time, years around zero
 *    and beyond four digits, ISO weeks at year ends, the offset conversion's signs, values
 *    out of range, and a buffer that is exactly one byte too small.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "qztime.h"
#include "timezone_test_support.h"

namespace {

/* Tuesday 2024-03-05 14:07:09 EST. */
BrokenDownTime
sample_time()
{
    BrokenDownTime tm = {};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_wday = 2;
    tm.tm_yday = 64;
    tm.tm_isdst = 0;
    tm.tm_gmtoff = -18000;
    tm.tm_zone = "EST";
    return tm;
}

std::string
format(const char *pattern, const BrokenDownTime &tm)
{
    char buffer[256];
    size_t length = qz_strftime(buffer, sizeof(buffer), pattern, &tm);
    EXPECT_GT(length, 0u) << pattern;
    return std::string(buffer, length);
}

/* A date with its weekday and day of year filled in by the library itself. */
BrokenDownTime
date(int year, int month, int day)
{
    qz_time_t t = utc_time(year, month, day);
    return *qz_gmtime(&t);
}

} // namespace

TEST(StrftimeTest, EveryConversion)
{
    BrokenDownTime tm = sample_time();
    struct Case
    {
        const char *pattern;
        const char *expected;
    };
    const Case cases[] = {
        {"%A %a", "Tuesday Tue"},
        {"%B %b %h", "March Mar Mar"},
        {"%C", "20"},
        {"%c", "Tue Mar  5 14:07:09 2024"},
        {"%D|%x", "03/05/24|03/05/24"},
        {"%d|%e", "05| 5"},
        {"%F", "2024-03-05"},
        {"%G %g %V", "2024 24 10"},
        {"%H %k", "14 14"},
        {"%I %l", "02  2"},
        {"%j", "065"},
        {"%M %S %m", "07 09 03"},
        {"a%nb%tc", "a\nb\tc"},
        {"%p", "PM"},
        {"%R|%r", "14:07|02:07:09 PM"},
        {"%T|%X", "14:07:09|14:07:09"},
        {"%U %W", "09 10"},
        {"%u %w", "2 2"},
        {"%v", " 5-Mar-2024"},
        {"%Y %y", "2024 24"},
        {"%Z %z", "EST -0500"},
        {"%+", "Tue Mar  5 14:07:09 EST 2024"},
        {"100%%", "100%"},
        {"%q", "q"},          /* unknown conversion: the character alone */
        {"%Ed %Oy", "05 24"}, /* modifiers are ignored */
        {"tail%", "tail%"},   /* a lone "%" at the end stays */
        {"plain text", "plain text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format(c.pattern, tm), c.expected) << c.pattern;
}

TEST(StrftimeTest, YearsAndWeeks)
{
    BrokenDownTime tm = sample_time();
    struct YearCase
    {
        int year;
        const char *expected; /* "%Y %C %y" */
    };
    const YearCase years[] = {
        {2024, "2024 20 24"}, {5, "0005 00 05"},     {-5, "-005 -0 05"},
        {-105, "-105 -1 05"}, {12345, "12345 123 45"}, {0, "0000 00 00"},
        {-2000, "-2000 -20 00"},
    };
    for (const YearCase &c : years) {
        tm.tm_year = c.year - 1900;
        EXPECT_EQ(format("%Y %C %y", tm), c.expected) << c.year;
    }

    /* ISO weeks belong to the year of their Thursday. */
    struct WeekCase
    {
        int year, month, day;
        const char *expected; /* "%G %g %V %U %W" */
    };
    const WeekCase weeks[] = {
        {2021, 1, 1, "2020 20 53 00 00"},  /* Friday */
        {2024, 12, 30, "2025 25 01 52 53"}, /* Monday */
        {2027, 1, 1, "2026 26 53 00 00"},  /* Friday */
        {2026, 12, 31, "2026 26 53 52 52"}, /* Thursday */
        {2024, 1, 1, "2024 24 01 00 01"},  /* Monday */
        {2023, 1, 1, "2022 22 52 01 00"},  /* Sunday */
    };
    for (const WeekCase &c : weeks) {
        BrokenDownTime day = date(c.year, c.month, c.day);
        EXPECT_EQ(format("%G %g %V %U %W", day), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(StrftimeTest, OffsetsAndOddValues)
{
    BrokenDownTime tm = sample_time();
    struct Case
    {
        int32 gmtoff;
        int isdst;
        const char *zone;
        const char *expected; /* "%z|%Z" */
    };
    const Case cases[] = {
        {19800, 0, "IST", "+0530|IST"},
        {-12600, 1, "NDT", "-0330|NDT"},
        {0, 0, "UTC", "+0000|UTC"},
        {0, 0, "-00", "-0000|-00"}, /* local time unspecified */
        {-18000, -1, "EST", "|EST"}, /* unknown daylight flag: no offset */
        {3600, 0, nullptr, "+0100|"}, /* no abbreviation */
    };
    for (const Case &c : cases) {
        tm.tm_gmtoff = c.gmtoff;
        tm.tm_isdst = c.isdst;
        tm.tm_zone = c.zone;
        char buffer[64];
        size_t length = qz_strftime(buffer, sizeof(buffer), "%z|%Z", &tm);
        EXPECT_EQ(std::string(buffer, length), c.expected);
    }

    tm = sample_time();
    tm.tm_wday = 7;
    tm.tm_mon = -1;
    EXPECT_EQ(format("%a %A %b %B", tm), "? ? ? ?");
    /* Numbers out of their ranges print as printf's padded forms would. */
    tm = sample_time();
    tm.tm_mday = -3;
    tm.tm_yday = -2;
    tm.tm_min = 123;
    EXPECT_EQ(format("%d|%e|%j|%M", tm), "-3|-3|-01|123");
    tm = sample_time();
    tm.tm_hour = 0;
    EXPECT_EQ(format("%I %l %p", tm), "12 12 AM");
    tm.tm_hour = 12;
    EXPECT_EQ(format("%I %p", tm), "12 PM");
    tm.tm_wday = 0;
    EXPECT_EQ(format("%u %w", tm), "7 0");
}

TEST(StrftimeTest, BufferLimits)
{
    BrokenDownTime tm = sample_time();
    char buffer[32];

    /* "2024-03-05" is 10 characters: 11 bytes fit, 10 do not (no room for the NUL). */
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(qz_strftime(buffer, 11, "%F", &tm), 10u);
    EXPECT_STREQ(buffer, "2024-03-05");

    memset(buffer, 'x', sizeof(buffer));
    errno = 0;
    EXPECT_EQ(qz_strftime(buffer, 10, "%F", &tm), 0u);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(buffer[10], 'x'); /* nothing written past the given size */

    errno = 0;
    EXPECT_EQ(qz_strftime(buffer, 0, "%F", &tm), 0u);
    EXPECT_EQ(errno, ERANGE);

    /* An empty result is not an overflow, but it is 0 all the same. */
    EXPECT_EQ(qz_strftime(buffer, sizeof(buffer), "", &tm), 0u);
    EXPECT_STREQ(buffer, "");
}
