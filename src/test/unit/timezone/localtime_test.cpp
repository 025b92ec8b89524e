/*
 * localtime_test.cpp
 *    Conversion to local and UTC time with the installed zone files: the skipped and the
 *    repeated hour of a northern and a southern zone, the rule of the file's footer far
 *    beyond 2038 (folded by 400-year cycles), times before the first transition, year
 *    overflow at both ends, the next offset change, abbreviations, and a comparison of
 *    every installed zone with the C library's reading of the same files.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "timezone/qztz.h"
#include "timezone_test_support.h"
#include "test_install.h"

namespace {

qz_tz *
zone(const char *name)
{
    qz_tz *tz = qz_tzset(name);
    EXPECT_NE(tz, nullptr) << name;
    return tz;
}

std::string
local(qz_time_t t, const char *zone_name)
{
    return describe(qz_localtime(&t, zone(zone_name)));
}

/* The n-th (1-based) Sunday of a month, as a day count since 1970. */
int64
nth_sunday(int64 year, int month, int n)
{
    int64 first = test_days_from_civil(year, month, 1);
    int weekday = (int) (((first % 7) + 11) % 7);
    return first + (7 - weekday) % 7 + 7 * (n - 1);
}

} // namespace

TEST(LocalTimeTest, TransitionsNorthAndSouth)
{
    struct Case
    {
        const char *zone;
        qz_time_t t;
        const char *expected;
    };
    const Case cases[] = {
        /* New York: 02:00-03:00 is skipped on 2024-03-10 */
        {"America/New_York", utc_time(2024, 3, 10, 6, 59, 59), "2024-03-10 01:59:59 EST -18000 std"},
        {"America/New_York", utc_time(2024, 3, 10, 7, 0, 0), "2024-03-10 03:00:00 EDT -14400 dst"},
        /* ... and 01:00-02:00 comes twice on 2024-11-03 */
        {"America/New_York", utc_time(2024, 11, 3, 5, 30, 0), "2024-11-03 01:30:00 EDT -14400 dst"},
        {"America/New_York", utc_time(2024, 11, 3, 5, 59, 59), "2024-11-03 01:59:59 EDT -14400 dst"},
        {"America/New_York", utc_time(2024, 11, 3, 6, 0, 0), "2024-11-03 01:00:00 EST -18000 std"},
        {"America/New_York", utc_time(2024, 11, 3, 6, 30, 0), "2024-11-03 01:30:00 EST -18000 std"},
        /* Sydney: daylight time spans the new year; 02:00-03:00 comes twice in April */
        {"Australia/Sydney", utc_time(2024, 4, 6, 15, 30, 0), "2024-04-07 02:30:00 AEDT 39600 dst"},
        {"Australia/Sydney", utc_time(2024, 4, 6, 15, 59, 59), "2024-04-07 02:59:59 AEDT 39600 dst"},
        {"Australia/Sydney", utc_time(2024, 4, 6, 16, 0, 0), "2024-04-07 02:00:00 AEST 36000 std"},
        {"Australia/Sydney", utc_time(2024, 4, 6, 16, 30, 0), "2024-04-07 02:30:00 AEST 36000 std"},
        /* ... and 02:00-03:00 is skipped in October */
        {"Australia/Sydney", utc_time(2024, 10, 5, 15, 59, 59), "2024-10-06 01:59:59 AEST 36000 std"},
        {"Australia/Sydney", utc_time(2024, 10, 5, 16, 0, 0), "2024-10-06 03:00:00 AEDT 39600 dst"},
        /* past the 32-bit range and the file's explicit transitions: the footer's rule */
        {"America/New_York", utc_time(2038, 1, 19, 3, 14, 8), "2038-01-18 22:14:08 EST -18000 std"},
        {"America/New_York", utc_time(2100, 7, 4, 16, 0, 0), "2100-07-04 12:00:00 EDT -14400 dst"},
        {"America/New_York", utc_time(2100, 1, 15, 17, 0, 0), "2100-01-15 12:00:00 EST -18000 std"},
        {"Australia/Sydney", utc_time(2200, 1, 15, 0, 0, 0), "2200-01-15 11:00:00 AEDT 39600 dst"},
        /* beyond the generated table: folded by whole 400-year cycles */
        {"America/New_York", utc_time(3000, 7, 1, 12, 0, 0), "3000-07-01 08:00:00 EDT -14400 dst"},
        {"America/New_York", utc_time(1000000, 12, 31, 12, 0, 0), "1000000-12-31 07:00:00 EST -18000 std"},
        {"Australia/Sydney", utc_time(40000, 1, 1, 0, 0, 0), "40000-01-01 11:00:00 AEDT 39600 dst"},
        /* before the first transition: local mean time */
        {"America/New_York", utc_time(1850, 6, 1, 12, 0, 0), "1850-06-01 07:03:58 LMT -17762 std"},
        {"America/New_York", utc_time(-4000, 3, 1, 0, 0, 0), "-4000-02-29 19:03:58 LMT -17762 std"},
        {"Australia/Sydney", utc_time(1850, 6, 1, 0, 0, 0), "1850-06-01 10:04:52 LMT 36292 std"},
    };

    for (const Case &c : cases)
        EXPECT_EQ(local(c.t, c.zone), c.expected) << c.zone << " at " << c.t;

    /* Weekday and day of year come out of the same conversion. */
    qz_time_t t = utc_time(2024, 3, 10, 7, 0, 0);
    BrokenDownTime *tm = qz_localtime(&t, zone("America/New_York"));
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_wday, 0);
    EXPECT_EQ(tm->tm_yday, 69);
}

/* The rule's moments hold in every year, however far out. */
TEST(LocalTimeTest, RuleMomentsInAnyYear)
{
    qz_tz *new_york = zone("America/New_York");
    qz_tz *sydney = zone("Australia/Sydney");

    for (int64 year : {2009, 2024, 2037, 2038, 2400, 2999, 3000, 5000, 10000, 123456}) {
        SCOPED_TRACE(year);
        /* New York: second Sunday of March 02:00 EST, first Sunday of November 02:00 EDT */
        qz_time_t spring = nth_sunday(year, 3, 2) * 86400 + 7 * 3600;
        qz_time_t autumn = nth_sunday(year, 11, 1) * 86400 + 6 * 3600;
        /* Sydney: first Sunday of October 02:00 AEST, first Sunday of April 03:00 AEDT */
        qz_time_t sydney_on = nth_sunday(year, 10, 1) * 86400 - 8 * 3600;
        qz_time_t sydney_off = nth_sunday(year, 4, 1) * 86400 - 8 * 3600;

        struct Step
        {
            qz_tz *tz;
            qz_time_t at;
            int isdst_after;
        };
        for (const Step &step : {Step{new_york, spring, 1}, Step{new_york, autumn, 0},
                                 Step{sydney, sydney_on, 1}, Step{sydney, sydney_off, 0}}) {
            qz_time_t before = step.at - 1;
            BrokenDownTime *tm = qz_localtime(&before, step.tz);
            ASSERT_NE(tm, nullptr);
            EXPECT_EQ(tm->tm_isdst, 1 - step.isdst_after);
            tm = qz_localtime(&step.at, step.tz);
            ASSERT_NE(tm, nullptr);
            EXPECT_EQ(tm->tm_isdst, step.isdst_after);
            EXPECT_EQ(tm->tm_year + 1900, year);
            EXPECT_EQ(tm->tm_min, 0);
            EXPECT_EQ(tm->tm_sec, 0);
        }

        /* The next offset change after the start of the year is the spring one. */
        qz_time_t january = utc_time(year, 1, 1);
        int32 before_offset, after_offset;
        int before_isdst, after_isdst;
        qz_time_t boundary;
        ASSERT_EQ(qz_next_dst_boundary(&january, &before_offset, &before_isdst, &boundary,
                                       &after_offset, &after_isdst, new_york),
                  1);
        EXPECT_EQ(boundary, spring);
        EXPECT_EQ(before_offset, -18000);
        EXPECT_EQ(before_isdst, 0);
        EXPECT_EQ(after_offset, -14400);
        EXPECT_EQ(after_isdst, 1);
    }
}

TEST(LocalTimeTest, YearLimits)
{
    qz_tz *new_york = zone("America/New_York");

    struct Case
    {
        qz_time_t t;
        bool converts;
    };
    const int64 max_year = (int64) INT_MAX + 1900;
    const int64 min_year = (int64) INT_MIN + 1900;
    const Case cases[] = {
        {utc_time(max_year, 12, 31, 23, 59, 59), true},
        {utc_time(max_year, 12, 31, 23, 59, 59) + 1, false},
        {utc_time(min_year, 1, 1, 0, 0, 0), true},
        {utc_time(min_year, 1, 1, 0, 0, 0) - 1, false},
        {INT64_MAX, false},
        {INT64_MIN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        errno = 0;
        BrokenDownTime *tm = qz_gmtime(&c.t);
        if (c.converts) {
            ASSERT_NE(tm, nullptr);
            EXPECT_TRUE(tm->tm_year == INT_MAX || tm->tm_year == INT_MIN);
        } else {
            EXPECT_EQ(tm, nullptr);
            EXPECT_EQ(errno, EOVERFLOW);
        }
    }

    /* Local time fails the same way at the ends, folded or not. */
    qz_time_t t = INT64_MAX;
    EXPECT_EQ(qz_localtime(&t, new_york), nullptr);
    t = INT64_MIN;
    EXPECT_EQ(qz_localtime(&t, new_york), nullptr);
    int32 offset;
    int isdst;
    qz_time_t boundary;
    t = INT64_MAX - 10;
    EXPECT_EQ(qz_next_dst_boundary(&t, &offset, &isdst, &boundary, &offset, &isdst, new_york),
              -1);
}

/* UTC conversion against the C library's, over a wide range of times. */
TEST(LocalTimeTest, GmtimeMatchesCalendar)
{
    std::mt19937_64 generator(1);
    std::vector<qz_time_t> times = {0, -1, 86399, 86400, 951782400 /* 2000-02-29 */,
                                    utc_time(1600, 3, 1) - 1, utc_time(-1, 12, 31, 23, 59, 59)};
    for (int i = 0; i < 20000; i++)
        times.push_back((qz_time_t) (generator() % INT64CONST(2000000000000)) -
                        INT64CONST(1000000000000));

    for (qz_time_t t : times) {
        time_t system_time = (time_t) t;
        struct tm expected;
        ASSERT_NE(gmtime_r(&system_time, &expected), nullptr);
        BrokenDownTime *tm = qz_gmtime(&t);
        ASSERT_NE(tm, nullptr) << t;
        ASSERT_EQ(tm->tm_year, expected.tm_year) << t;
        ASSERT_EQ(tm->tm_mon, expected.tm_mon) << t;
        ASSERT_EQ(tm->tm_mday, expected.tm_mday) << t;
        ASSERT_EQ(tm->tm_yday, expected.tm_yday) << t;
        ASSERT_EQ(tm->tm_wday, expected.tm_wday) << t;
        ASSERT_EQ(tm->tm_hour, expected.tm_hour) << t;
        ASSERT_EQ(tm->tm_min, expected.tm_min) << t;
        ASSERT_EQ(tm->tm_sec, expected.tm_sec) << t;
        ASSERT_EQ(tm->tm_gmtoff, 0);
    }
}

TEST(LocalTimeTest, NextOffsetChange)
{
    qz_tz *new_york = zone("America/New_York");
    int32 before_offset = 0, after_offset = 0;
    int before_isdst = -1, after_isdst = -1;
    qz_time_t boundary = 0;

    /* In the middle of the table. */
    qz_time_t t = utc_time(2024, 3, 10, 6, 59, 59);
    ASSERT_EQ(qz_next_dst_boundary(&t, &before_offset, &before_isdst, &boundary, &after_offset,
                                   &after_isdst, new_york),
              1);
    EXPECT_EQ(boundary, utc_time(2024, 3, 10, 7, 0, 0));
    /* exactly at a transition, the next one is reported */
    t = boundary;
    ASSERT_EQ(qz_next_dst_boundary(&t, &before_offset, &before_isdst, &boundary, &after_offset,
                                   &after_isdst, new_york),
              1);
    EXPECT_EQ(boundary, utc_time(2024, 11, 3, 6, 0, 0));
    EXPECT_EQ(before_isdst, 1);
    EXPECT_EQ(after_isdst, 0);

    /* Before the first transition: from local mean time to standard time (1883-11-18). */
    t = utc_time(1800, 1, 1);
    ASSERT_EQ(qz_next_dst_boundary(&t, &before_offset, &before_isdst, &boundary, &after_offset,
                                   &after_isdst, new_york),
              1);
    EXPECT_EQ(before_offset, -17762);
    EXPECT_EQ(boundary, utc_time(1883, 11, 18, 17, 0, 0));
    EXPECT_EQ(after_offset, -18000);

    /* A zone without transitions: only the "before" values. */
    t = utc_time(2024, 1, 1);
    before_offset = 1;
    ASSERT_EQ(qz_next_dst_boundary(&t, &before_offset, &before_isdst, &boundary, &after_offset,
                                   &after_isdst, zone("UTC")),
              0);
    EXPECT_EQ(before_offset, 0);
    EXPECT_EQ(before_isdst, 0);

    /* After the last transition of a zone that stopped changing (Kolkata: 1945). */
    ASSERT_EQ(qz_next_dst_boundary(&t, &before_offset, &before_isdst, &boundary, &after_offset,
                                   &after_isdst, zone("Asia/Kolkata")),
              0);
    EXPECT_EQ(before_offset, 19800);
}

TEST(LocalTimeTest, Abbreviations)
{
    qz_tz *new_york = zone("America/New_York");
    qz_time_t summer = utc_time(2024, 7, 1);
    qz_time_t winter = utc_time(2024, 1, 1);
    int32 offset;
    int isdst;
    bool isfixed;

    struct Case
    {
        const char *abbrev;
        qz_time_t at;
        bool known;
        int32 offset;
        int isdst;
    };
    const Case cases[] = {
        {"EST", summer, true, -18000, 0},
        {"EDT", winter, true, -14400, 1},
        {"LMT", summer, true, -17762, 0}, /* only the default type uses it */
        {"EWT", utc_time(1800, 1, 1), true, -14400, 1}, /* only later transitions use it */
        {"est", summer, false, 0, 0},     /* case matters */
        {"ES", summer, false, 0, 0},      /* whole abbreviations only */
        {"CET", summer, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.abbrev);
        offset = 12345;
        isdst = -1;
        ASSERT_EQ(qz_interpret_timezone_abbrev(c.abbrev, &c.at, &offset, &isdst, new_york),
                  c.known);
        if (c.known) {
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(isdst, c.isdst);
        }
    }

    ASSERT_TRUE(qz_timezone_abbrev_is_known("EST", &isfixed, &offset, &isdst, new_york));
    EXPECT_TRUE(isfixed);
    EXPECT_EQ(offset, -18000);
    EXPECT_FALSE(qz_timezone_abbrev_is_known("XYZ", &isfixed, &offset, &isdst, new_york));
    /* Moscow kept "MSK" at UTC+3 and, from 2011 to 2014, at UTC+4. */
    ASSERT_TRUE(qz_timezone_abbrev_is_known("MSK", &isfixed, &offset, &isdst,
                                            zone("Europe/Moscow")));
    EXPECT_FALSE(isfixed);

    /* Walking the abbreviation characters visits each text once, then stops. */
    std::set<std::string> seen;
    int position = 0;
    const char *abbrev;
    while ((abbrev = qz_get_next_timezone_abbrev(&position, new_york)) != nullptr)
        EXPECT_TRUE(seen.insert(abbrev).second) << abbrev;
    EXPECT_TRUE(seen.count("EST") && seen.count("EDT") && seen.count("LMT"));
    position = -1;
    EXPECT_EQ(qz_get_next_timezone_abbrev(&position, new_york), nullptr);

    /* A fixed offset only where every type agrees. */
    EXPECT_FALSE(qz_get_timezone_offset(new_york, &offset));
    ASSERT_TRUE(qz_get_timezone_offset(zone("Etc/GMT+5"), &offset));
    EXPECT_EQ(offset, -18000);
    ASSERT_TRUE(qz_get_timezone_offset(zone("UTC"), &offset));
    EXPECT_EQ(offset, 0);

    EXPECT_TRUE(qz_tz_acceptable(new_york));
    EXPECT_STREQ(qz_get_timezone_name(new_york), "America/New_York");
    EXPECT_EQ(qz_get_timezone_name(nullptr), nullptr);
}

/*
 * Every installed zone gives the same local time as the C library reading the same file,
 * at transitions and in between, from 1700 (local mean time) to 5000 (folded rules).
 */
TEST(LocalTimeTest, EveryZoneAgreesWithTheCLibrary)
{
    std::filesystem::path root = build_file("share/timezone");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            names.push_back(std::filesystem::relative(entry.path(), root).string());
    ASSERT_GT(names.size(), 300u);

    const char *saved_tz = getenv("TZ");
    std::string saved = saved_tz != nullptr ? saved_tz : "";
    std::mt19937_64 generator(7);
    int mismatches = 0;

    for (const std::string &name : names) {
        qz_tz *tz = qz_tzset(name.c_str());
        ASSERT_NE(tz, nullptr) << name;
        EXPECT_EQ(qz_get_timezone_name(tz), name);

        std::string tz_value = ":" + (root / name).string();
        setenv("TZ", tz_value.c_str(), 1);
        tzset();

        std::vector<qz_time_t> times;
        for (int i = 0; i < 40; i++)
            times.push_back(utc_time(1700, 1, 1) +
                            (qz_time_t) (generator() % (uint64) (utc_time(5000, 1, 1) -
                                                                 utc_time(1700, 1, 1))));
        /* around the rule transitions of recent years */
        int32 o1, o2;
        int d1, d2;
        qz_time_t boundary;
        qz_time_t cursor = utc_time(2020, 1, 1);
        for (int i = 0; i < 12; i++) {
            if (qz_next_dst_boundary(&cursor, &o1, &d1, &boundary, &o2, &d2, tz) != 1)
                break;
            times.push_back(boundary - 1);
            times.push_back(boundary);
            cursor = boundary;
        }

        for (qz_time_t t : times) {
            time_t system_time = (time_t) t;
            struct tm expected;
            ASSERT_NE(localtime_r(&system_time, &expected), nullptr);
            BrokenDownTime *tm = qz_localtime(&t, tz);
            ASSERT_NE(tm, nullptr);
            bool same = tm->tm_year == expected.tm_year && tm->tm_mon == expected.tm_mon &&
                        tm->tm_mday == expected.tm_mday && tm->tm_hour == expected.tm_hour &&
                        tm->tm_min == expected.tm_min && tm->tm_sec == expected.tm_sec &&
                        tm->tm_gmtoff == expected.tm_gmtoff &&
                        (tm->tm_isdst > 0) == (expected.tm_isdst > 0) &&
                        strcmp(tm->tm_zone, expected.tm_zone) == 0;
            if (!same && mismatches++ < 20)
                ADD_FAILURE() << name << " at " << t << ": " << describe(tm) << " vs "
                              << expected.tm_zone << " " << expected.tm_gmtoff;
        }
    }
    EXPECT_EQ(mismatches, 0);

    if (saved_tz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
