/*
 * tzset_test.cpp
 *    Finding zones by name: the cache that ignores letter case and keeps the directory's
 *    spelling, names that must not reach outside the zone directory, POSIX zone strings
 *    (accepted and refused, northern and southern rules, every kind of rule date),
 *    fixed-offset zones, the process's GMT zones, and the walk over all zone files.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "timezone/qztz.h"
#include "timezone_test_support.h"
#include "test_install.h"

namespace {

std::string
local(qz_time_t t, qz_tz *tz)
{
    return describe(qz_localtime(&t, tz));
}

} // namespace

TEST(TzsetTest, NamesIgnoreCaseAndKeepTheDirectorySpelling)
{
    qz_tz *exact = qz_tzset("America/New_York");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(qz_tzset("america/new_york"), exact);
    EXPECT_EQ(qz_tzset("AMERICA/NEW_YORK"), exact);
    EXPECT_STREQ(qz_get_timezone_name(qz_tzset("america/new_york")), "America/New_York");

    /* A zone the data package kept as a link is an ordinary file here. */
    qz_tz *eastern = qz_tzset("us/eastern");
    ASSERT_NE(eastern, nullptr);
    EXPECT_STREQ(qz_get_timezone_name(eastern), "US/Eastern");

    /* A leading ":" asks for a file. */
    qz_tz *colon = qz_tzset(":America/New_York");
    ASSERT_NE(colon, nullptr);
    EXPECT_STREQ(qz_get_timezone_name(colon), "America/New_York");
}

TEST(TzsetTest, NamesStayInsideTheZoneDirectory)
{
    const std::string absolute_file = build_file("share/timezone/UTC");
    /*
     * A real zone file named by an absolute path. The path must not read as a POSIX string
     * (the build tree's may: a digit in it reads as an offset), so the file is copied into
     * a directory whose name has only letters, unique to this process.
     */
    std::string letters;
    for (long pid = getpid(); pid > 0; pid /= 10)
        letters += (char) ('a' + pid % 10);
    const std::string copy_directory = "/tmp/tzset_zone_copy_" + letters;
    const std::string copied_file = copy_directory + "/UTC";
    std::filesystem::create_directories(copy_directory);
    std::filesystem::copy_file(absolute_file, copied_file,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string long_name(256, 'A');
    const char *refused[] = {
        "../timezone/America/New_York",
        "America/../America/New_York",
        "./America/New_York",
        "America/./New_York",
        "America//New_York",
        "America/New_York/",
        "/usr/share/zoneinfo/America/New_York",
        copied_file.c_str(),
        ":../../../../etc/passwd",
        ":Nowhere/Zone",
        "Nowhere/Zone",
        ":",
        "",
        long_name.c_str(),
    };
    for (const char *name : refused)
        EXPECT_EQ(qz_tzset(name), nullptr) << name;
    std::filesystem::remove_all(copy_directory);

    /* The file layer itself refuses the same names, even without the directory scan:
       the build tree keeps a stamp file right beside the zone directory. */
    ASSERT_TRUE(std::filesystem::exists(build_file("share/timezone.stamp")));
    EXPECT_EQ(qz_open_tzfile("../timezone.stamp", nullptr), -1);
    char canonical[TZ_STRLEN_MAX + 1];
    EXPECT_EQ(qz_open_tzfile("../timezone.stamp", canonical), -1);
    ZoneRuleState *state = (ZoneRuleState *) palloc(sizeof(ZoneRuleState));
    EXPECT_EQ(tzload("../timezone/UTC", nullptr, state, true), ENOENT);
    EXPECT_EQ(tzload(absolute_file.c_str(), nullptr, state, true), ENOENT);
    EXPECT_EQ(tzload("UTC", nullptr, state, true), 0);
    pfree(state);

    /* Text that happens to be a valid POSIX string is read as one, not as a path. */
    qz_tz *posix = qz_tzset("../GMT0");
    ASSERT_NE(posix, nullptr);
    EXPECT_STREQ(qz_get_timezone_name(posix), "../GMT0");
}

TEST(TzsetTest, PosixStrings)
{
    struct Case
    {
        const char *name;
        qz_time_t t;
        const char *expected;
    };
    const Case cases[] = {
        /* five hours west, daylight time by the default rule (second Sunday of March to
           first Sunday of November, at 02:00) */
        {"XYZ5ABC", utc_time(2024, 1, 15, 12), "2024-01-15 07:00:00 XYZ -18000 std"},
        {"XYZ5ABC", utc_time(2024, 3, 10, 6, 59, 59), "2024-03-10 01:59:59 XYZ -18000 std"},
        {"XYZ5ABC", utc_time(2024, 3, 10, 7), "2024-03-10 03:00:00 ABC -14400 dst"},
        {"XYZ5ABC", utc_time(2024, 11, 3, 6), "2024-11-03 01:00:00 XYZ -18000 std"},
        {"xyz5abc", utc_time(2024, 7, 15, 12), "2024-07-15 08:00:00 ABC -14400 dst"},
        /* quoted names, signs the other way round */
        {"<+03>-03", utc_time(2024, 7, 15, 12), "2024-07-15 15:00:00 +03 10800 std"},
        {"UTC+3", utc_time(2024, 7, 15, 12), "2024-07-15 09:00:00 UTC -10800 std"},
        {"XYZ-5:30:15", utc_time(2024, 7, 15, 12), "2024-07-15 17:30:15 XYZ 19815 std"},
        /* southern hemisphere: daylight time from October to April */
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc_time(2024, 1, 15), "2024-01-15 11:00:00 AEDT 39600 dst"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc_time(2024, 4, 6, 16), "2024-04-07 02:00:00 AEST 36000 std"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc_time(2024, 10, 5, 16), "2024-10-06 03:00:00 AEDT 39600 dst"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc_time(2999, 7, 1), "2999-07-01 10:00:00 AEST 36000 std"},
        /* Jn never counts February 29: J60 is March 1, also in a leap year */
        {"XYZ5ABC,J60/0,J300/0", utc_time(2024, 3, 1, 4, 59, 59), "2024-02-29 23:59:59 XYZ -18000 std"},
        {"XYZ5ABC,J60/0,J300/0", utc_time(2024, 3, 1, 5), "2024-03-01 01:00:00 ABC -14400 dst"},
        /* n counts it: day 59 is February 29 in 2024 and March 1 in 2023 */
        {"XYZ5ABC,59/0,300/0", utc_time(2024, 2, 29, 5), "2024-02-29 01:00:00 ABC -14400 dst"},
        {"XYZ5ABC,59/0,300/0", utc_time(2023, 2, 28, 12), "2023-02-28 07:00:00 XYZ -18000 std"},
        /* week 5 is the last such weekday: March 31, 2024 */
        {"XYZ5ABC,M3.5.0,M10.5.0", utc_time(2024, 3, 31, 6, 59, 59), "2024-03-31 01:59:59 XYZ -18000 std"},
        {"XYZ5ABC,M3.5.0,M10.5.0", utc_time(2024, 3, 31, 7), "2024-03-31 03:00:00 ABC -14400 dst"},
        /* explicit daylight offset, times with minutes and a negative time of day */
        {"XYZ5ABC4,M3.2.0/1:30,M11.1.0/-1", utc_time(2024, 3, 10, 6, 30), "2024-03-10 02:30:00 ABC -14400 dst"},
        {"XYZ5ABC4,M3.2.0/1:30,M11.1.0/-1", utc_time(2024, 11, 3, 3), "2024-11-02 22:00:00 XYZ -18000 std"},
        /* ";" may open the rule (after an offset: a bare name would swallow it) */
        {"XYZ5ABC4;M3.2.0,M11.1.0", utc_time(2024, 7, 1), "2024-06-30 20:00:00 ABC -14400 dst"},
        /* a rule that leaves no standard time: daylight time all year */
        {"XYZ5ABC,0/0,J365/26", utc_time(2024, 1, 15), "2024-01-14 20:00:00 ABC -14400 dst"},
    };
    for (const Case &c : cases) {
        qz_tz *tz = qz_tzset(c.name);
        ASSERT_NE(tz, nullptr) << c.name;
        EXPECT_EQ(local(c.t, tz), c.expected) << c.name;
    }

    /* The canonical name of a POSIX zone is the upper-cased text; case makes no new zone. */
    EXPECT_STREQ(qz_get_timezone_name(qz_tzset("xyz5abc")), "XYZ5ABC");
    EXPECT_EQ(qz_tzset("xyz5abc"), qz_tzset("XYZ5ABC"));
    int32 offset;
    ASSERT_TRUE(qz_get_timezone_offset(qz_tzset("XYZ5ABC,0/0,J365/26"), &offset));
    EXPECT_EQ(offset, -14400);

    const char *refused[] = {
        "XYZ",                              /* no offset */
        "XYZ5ABC,M3.2.0",                   /* no end date */
        "XYZ5ABC,M3.2.0;M11.1.0",           /* the end date follows "," only */
        "XYZ5ABC,M3.2.0,M11.1.0x",          /* text after the rule */
        "XYZ5ABC,M13.1.0,M11.1.0",          /* month 13 */
        "XYZ5ABC,M0.1.0,M11.1.0",           /* month 0 */
        "XYZ5ABC,M3.6.0,M11.1.0",           /* week 6 */
        "XYZ5ABC,M3.2.7,M11.1.0",           /* weekday 7 */
        "XYZ5ABC,J0,J365",                  /* Julian day 0 */
        "XYZ5ABC,0,366",                    /* day 366 */
        "XYZ5ABC,M3.2.0/168,M11.1.0",       /* time of 168 hours */
        "XYZ168",                           /* offset of 168 hours */
        "XYZ+0330",                         /* 330 hours */
        "XYZ5:60",                          /* 60 minutes */
        "XYZ5:59:61",                       /* 61 seconds */
        "<XYZ5",                            /* unterminated quote */
        "XYZ5<>",                           /* empty daylight name */
        "XYZ5ABC,Q3,M11.1.0",               /* unknown date form */
    };
    for (const char *name : refused)
        EXPECT_EQ(qz_tzset(name), nullptr) << name;

    const char *accepted[] = {"XYZ167", "XYZ5:59:60", "XYZ5ABC,0,365", "XYZ-167"};
    for (const char *name : accepted)
        EXPECT_NE(qz_tzset(name), nullptr) << name;

    /* Names up to 255 characters; both abbreviations must fit in 512 bytes together. */
    std::string longest = std::string(254, 'A') + "5";
    EXPECT_NE(qz_tzset(longest.c_str()), nullptr);
    EXPECT_EQ(qz_tzset((longest + "B").c_str()), nullptr);
    ZoneRuleState *state = (ZoneRuleState *) palloc(sizeof(ZoneRuleState));
    std::string fits = "<" + std::string(255, 'S') + ">5<" + std::string(255, 'D') + ">";
    std::string too_long = "<" + std::string(256, 'S') + ">5<" + std::string(255, 'D') + ">";
    EXPECT_TRUE(tzparse(fits.c_str(), state, false));
    EXPECT_FALSE(tzparse(too_long.c_str(), state, false));
    /* last-ditch mode: the whole text names a zone at offset 0 */
    ASSERT_TRUE(tzparse("WHATEVER-5", state, true));
    EXPECT_STREQ(state->chars, "WHATEVER-5");
    EXPECT_EQ(state->ttis[0].tt_utoff, 0);
    pfree(state);
}

TEST(TzsetTest, FixedOffsets)
{
    struct Case
    {
        long offset_west;
        const char *name;
        int32 utoff;
        const char *abbrev;
    };
    const Case cases[] = {
        {-19800, "<+05:30>-05:30", 19800, "+05:30"},
        {3600, "<-01>+01", -3600, "-01"},
        {0, "<+00>-00", 0, "+00"},
        {-19815, "<+05:30:15>-05:30:15", 19815, "+05:30:15"},
        {43245, "<-12:00:45>+12:00:45", -43245, "-12:00:45"},
        {-50400, "<+14>-14", 50400, "+14"},
    };
    for (const Case &c : cases) {
        qz_tz *tz = qz_tzset_offset(c.offset_west);
        ASSERT_NE(tz, nullptr) << c.name;
        EXPECT_STREQ(qz_get_timezone_name(tz), c.name);
        int32 offset;
        ASSERT_TRUE(qz_get_timezone_offset(tz, &offset));
        EXPECT_EQ(offset, c.utoff);
        qz_time_t t = 0;
        BrokenDownTime *tm = qz_localtime(&t, tz);
        ASSERT_NE(tm, nullptr);
        EXPECT_STREQ(tm->tm_zone, c.abbrev);
    }
}

TEST(TzsetTest, ProcessZonesAreGmt)
{
    /* Usable before the settings exist, and after initialisation the cached "GMT". */
    qz_time_t t = 0;
    EXPECT_STREQ(qz_get_timezone_name(log_timezone), "GMT");
    EXPECT_EQ(describe(qz_localtime(&t, log_timezone)), "1970-01-01 00:00:00 GMT 0 std");

    qz_timezone_initialize();
    qz_tz *gmt = qz_tzset("gmt");
    ASSERT_NE(gmt, nullptr);
    EXPECT_EQ(session_timezone, gmt);
    EXPECT_EQ(log_timezone, gmt);
    EXPECT_STREQ(qz_get_timezone_name(gmt), "GMT");
    EXPECT_EQ(describe(qz_localtime(&t, log_timezone)), "1970-01-01 00:00:00 GMT 0 std");
    EXPECT_EQ(describe(qz_gmtime(&t)), "1970-01-01 00:00:00 GMT 0 std");
}

TEST(TzsetTest, EnumerationFindsEveryInstalledZone)
{
    std::filesystem::path root = build_file("share/timezone");
    std::set<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), root).string());

    std::set<std::string> found;
    ZoneEnumeration *walk = qz_tzenumerate_start();
    qz_tz *tz;
    while ((tz = qz_tzenumerate_next(walk)) != nullptr) {
        EXPECT_TRUE(found.insert(qz_get_timezone_name(tz)).second) << qz_get_timezone_name(tz);
        EXPECT_TRUE(qz_tz_acceptable(tz));
    }
    qz_tzenumerate_end(walk);

    EXPECT_EQ(found, files);
    for (const char *name : {"America/New_York", "Australia/Sydney", "Europe/London", "UTC",
                             "Etc/GMT+5"})
        EXPECT_TRUE(found.count(name)) << name;
    for (const std::string &name : found) {
        EXPECT_NE(name.rfind("posix/", 0), 0u) << name;
        EXPECT_NE(name.rfind("right/", 0), 0u) << name;
    }
}
