/*
 * tzfile_test.cpp
 *    The zone-file reader on hand-made files: which part of a file is read, every limit and
 *    consistency check (one case each side of each limit), truncated files, the footer's
 *    rule with its abbreviation placement, the type used before the first transition,
 *    400-year folding in both directions, leap seconds, and the directory side: spelling,
 *    names outside the directory, unreadable directories and the enumeration's walk.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "../timezone_test_support.h"
#include "error_capture.h"
#include "timezone/qztz.h"
#include "tzfile_test_support.h"

namespace {

using namespace std::string_literals;

/* New York in miniature: local mean time until 1883, then standard time. */
TzifPart
new_york_like()
{
    TzifPart part;
    part.types = {{-17762, 0, 0}, {-14400, 1, 4}, {-18000, 0, 8}};
    part.chars = "LMT\0EDT\0EST\0"s;
    part.times = {utc_time(1883, 11, 18, 17)};
    part.time_types = {2};
    return part;
}

/* A part with one type "AAA" at the given offset and no transitions. */
TzifPart
single_type(int32_t utoff, const std::string &abbrev)
{
    TzifPart part;
    part.types = {{utoff, 0, 0}};
    part.chars = abbrev + '\0';
    return part;
}

class TzfileTest : public testing::Test
{
  protected:
    void SetUp() override { state = (ZoneRuleState *) palloc0(sizeof(ZoneRuleState)); }
    void TearDown() override { pfree(state); }

    /* Writes the file under a fresh name and loads it. */
    int load(const TzBytes &bytes, bool doextend = true)
    {
        std::string name = "Load/Zone" + std::to_string(counter++);
        write_zone_file(name, bytes);
        return tzload(name.c_str(), nullptr, state, doextend);
    }

    /* Writes the file and loads it as a cached zone. */
    qz_tz *zone(const std::string &name, const TzBytes &bytes)
    {
        write_zone_file(name, bytes);
        return qz_tzset(name.c_str());
    }

    ZoneRuleState *state;
    static int counter;
};

int TzfileTest::counter = 0;

std::string
local(qz_time_t t, qz_tz *tz)
{
    return describe(qz_localtime(&t, tz));
}

} // namespace

TEST_F(TzfileTest, VersionDecidesWhichPartIsRead)
{
    TzifPart first = single_type(3600, "AAA");
    TzifPart second = single_type(7200, "BBB");

    /* Version NUL: whatever follows the first part is ignored. */
    TzBytes v1 = tzif_v1(first);
    TzBytes trailing = tzif_part(second, 8, '2');
    v1.insert(v1.end(), trailing.begin(), trailing.end());
    qz_tz *tz = zone("Version/One", v1);
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(0, tz), "1970-01-01 01:00:00 AAA 3600 std");

    /* Version 2: the 64-bit part replaces the first. */
    tz = zone("Version/Two", tzif_v2(first, second, ""));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(0, tz), "1970-01-01 02:00:00 BBB 7200 std");

    /* 64-bit times beyond the 32-bit range are kept. */
    TzifPart far = new_york_like();
    far.times.push_back(utc_time(2100, 1, 1));
    far.time_types.push_back(1);
    tz = zone("Version/Far", tzif_v2(new_york_like(), far, ""));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(utc_time(2100, 1, 1), tz), "2099-12-31 20:00:00 EDT -14400 dst");
}

TEST_F(TzfileTest, LimitsAndConsistencyChecks)
{
    struct Case
    {
        const char *what;
        std::function<void(TzifPart &)> change;
        int expected;
    };
    auto transitions = [](int count) {
        return [count](TzifPart &part) {
            part.times.clear();
            part.time_types.clear();
            for (int i = 0; i < count; i++) {
                part.times.push_back(1000 + i);
                part.time_types.push_back((unsigned char) (i % 2 + 1));
            }
        };
    };
    auto leaps = [](int count) {
        return [count](TzifPart &part) {
            for (int i = 0; i < count; i++)
                part.leaps.push_back({(int64_t) (i + 1) * 30 * 86400, i + 1});
        };
    };
    auto types = [](int count) {
        return [count](TzifPart &part) {
            part.types.resize(count, {0, 0, 0});
        };
    };
    auto chars = [](int count) {
        return [count](TzifPart &part) {
            part.chars.resize(count, 'X');
            part.chars.back() = '\0';
        };
    };
    const Case cases[] = {
        {"as built", [](TzifPart &) {}, 0},
        {"1,999 transitions", transitions(1999), 0},
        {"2,000 transitions", transitions(2000), EINVAL},
        {"49 leap seconds", leaps(49), 0},
        {"50 leap seconds", leaps(50), EINVAL},
        {"255 types", types(255), 0},
        {"256 types", types(256), EINVAL},
        {"49 abbreviation characters", chars(49), 0},
        {"50 abbreviation characters", chars(50), EINVAL},
        {"no type at all", [](TzifPart &part) { part.types.clear(); part.times.clear(); part.time_types.clear(); }, EINVAL},
        {"negative count", [](TzifPart &part) { part.forced_timecnt = -1 & 0xffffffff; }, EINVAL},
        {"counts larger than the data", [](TzifPart &part) { part.forced_charcnt = 40; }, EINVAL},
        {"standard indicators for every type", [](TzifPart &part) { part.isstd = {1, 0, 1}; }, 0},
        {"standard indicators for some types", [](TzifPart &part) { part.isstd = {1, 0}; }, EINVAL},
        {"universal indicator of 2", [](TzifPart &part) { part.isut = {0, 2, 0}; }, EINVAL},
        {"daylight flag of 2", [](TzifPart &part) { part.types[1].isdst = 2; }, EINVAL},
        {"abbreviation index past the characters", [](TzifPart &part) { part.types[1].desigidx = 12; }, EINVAL},
        {"transition to a missing type", [](TzifPart &part) { part.time_types[0] = 3; }, EINVAL},
        {"transitions out of order", [](TzifPart &part) { part.times = {500, 400}; part.time_types = {1, 2}; }, EINVAL},
        {"negative leap second", [](TzifPart &part) { part.leaps = {{-100, 1}}; }, EINVAL},
        {"leap second within 28 days of the epoch", [](TzifPart &part) { part.leaps = {{2419198, 1}}; }, EINVAL},
        {"leap second 28 days minus one second after the epoch", [](TzifPart &part) { part.leaps = {{2419199, 1}}; }, 0},
        {"leap seconds too close", [](TzifPart &part) { part.leaps = {{3000000, 1}, {5000000, 2}}; }, EINVAL},
        {"correction jumping by 2", [](TzifPart &part) { part.leaps = {{3000000, 1}, {9000000, 3}}; }, EINVAL},
        {"negative correction", [](TzifPart &part) { part.leaps = {{3000000, -1}, {9000000, -2}}; }, 0},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TzifPart part = new_york_like();
        c.change(part);
        EXPECT_EQ(load(tzif_v1(part)), c.expected);
        /* the same in the 64-bit part of a version-2 file */
        EXPECT_EQ(load(tzif_v2(new_york_like(), part, "")), c.expected);
    }

    /* Two transitions at the same time: the later entry replaces the earlier. */
    TzifPart part = new_york_like();
    part.times = {100, 200, 200, 300};
    part.time_types = {2, 1, 0, 2};
    ASSERT_EQ(load(tzif_v1(part)), 0);
    EXPECT_EQ(state->timecnt, 3);
    EXPECT_EQ(state->ats[1], 200);
    EXPECT_EQ(state->types[1], 0);
    EXPECT_EQ(state->ats[2], 300);

    /* Shorter than a header, or a directory where a file should be. */
    EXPECT_EQ(load(TzBytes(43, 0)), EINVAL);
    std::filesystem::create_directories(fixture_zone_dir() + "/Load/Directory");
    EXPECT_EQ(tzload("Load/Directory", nullptr, state, true), EISDIR);
    EXPECT_EQ(tzload("Load/Missing", nullptr, state, true), ENOENT);
}

TEST_F(TzfileTest, TruncatedFiles)
{
    TzifPart part = new_york_like();
    part.leaps = {{3000000, 1}};
    part.isstd = {0, 1, 0};
    part.isut = {0, 0, 1};
    TzBytes v1 = tzif_v1(part);
    for (size_t length = 0; length < v1.size(); length++)
        EXPECT_EQ(load(TzBytes(v1.begin(), v1.begin() + length)), EINVAL) << length;
    EXPECT_EQ(load(v1), 0);

    /* A footer cut short is not a footer: the file still loads, without the rule. */
    TzBytes v2 = tzif_v2(part, part, "\nEST5EDT,M3.2.0,M11.1.0\n");
    size_t without_footer = v2.size() - strlen("\nEST5EDT,M3.2.0,M11.1.0\n");
    for (size_t length = 0; length < without_footer; length++)
        EXPECT_EQ(load(TzBytes(v2.begin(), v2.begin() + length)), EINVAL) << length;
    for (size_t length = without_footer; length < v2.size(); length++) {
        ASSERT_EQ(load(TzBytes(v2.begin(), v2.begin() + length)), 0) << length;
        EXPECT_EQ(state->timecnt, 1);
    }
    ASSERT_EQ(load(v2), 0);
    EXPECT_GT(state->timecnt, 1000);
}

TEST_F(TzfileTest, FooterRule)
{
    const std::string rule = "\nEST5EDT,M3.2.0,M11.1.0\n";
    qz_time_t summer = utc_time(2024, 7, 1, 12);

    /* The abbreviations are already there: reused, nothing appended. */
    qz_tz *tz = zone("Footer/Reuse", tzif_v2(new_york_like(), new_york_like(), rule));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(summer, tz), "2024-07-01 08:00:00 EDT -14400 dst");
    int position = 0, count = 0;
    while (qz_get_next_timezone_abbrev(&position, tz) != nullptr)
        count++;
    EXPECT_EQ(count, 3);

    /* Without the footer the last transition's type holds for ever. */
    ASSERT_EQ(load(tzif_v2(new_york_like(), new_york_like(), rule), false), 0);
    EXPECT_EQ(state->timecnt, 1);
    EXPECT_EQ(state->typecnt, 3);

    /* Missing abbreviations are appended. */
    TzifPart lmt_only;
    lmt_only.types = {{-17762, 0, 0}};
    lmt_only.chars = "LMT\0"s;
    tz = zone("Footer/Append", tzif_v2(lmt_only, lmt_only, rule));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(summer, tz), "2024-07-01 08:00:00 EDT -14400 dst");
    EXPECT_EQ(local(utc_time(2024, 1, 1, 12), tz), "2024-01-01 07:00:00 EST -18000 std");

    /* A text that ends an existing abbreviation serves: "DT" inside "EDT". */
    tz = zone("Footer/Suffix", tzif_v2(new_york_like(), new_york_like(),
                                       "\nEDT5DT,M3.2.0,M11.1.0\n"));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(summer, tz), "2024-07-01 08:00:00 DT -14400 dst");

    /* No room for both abbreviations (the file holds 45 characters): the rule is dropped. */
    TzifPart crowded = lmt_only;
    crowded.chars = "LMT\0"s + std::string(40, 'Y') + '\0';
    ASSERT_EQ(crowded.chars.size(), 45u);
    tz = zone("Footer/Crowded", tzif_v2(crowded, crowded, rule));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(summer, tz), "2024-07-01 07:03:58 LMT -17762 std");

    /* Trailing transitions that change nothing do not delay the rule. */
    TzifPart noop = new_york_like();
    noop.times.push_back(utc_time(2030, 1, 1));
    noop.time_types.push_back(2);
    tz = zone("Footer/NoOp", tzif_v2(noop, noop, rule));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(summer, tz), "2024-07-01 08:00:00 EDT -14400 dst");

    /* Not enough room for the rule's two types, or a footer not ended by a newline. */
    TzifPart many_types = new_york_like();
    many_types.types.resize(255, {0, 0, 0});
    ASSERT_EQ(load(tzif_v2(many_types, many_types, rule)), 0);
    EXPECT_EQ(state->typecnt, 255);
    ASSERT_EQ(load(tzif_v2(new_york_like(), new_york_like(), "\nEST5EDT,M3.2.0,M11.1.0")), 0);
    EXPECT_EQ(state->typecnt, 3);
    /* an invalid rule is ignored the same way */
    ASSERT_EQ(load(tzif_v2(new_york_like(), new_york_like(), "\nEST5EDT,M3.2.0\n")), 0);
    EXPECT_EQ(state->typecnt, 3);
}

TEST_F(TzfileTest, TypeBeforeTheFirstTransition)
{
    struct Case
    {
        const char *what;
        std::vector<TzifPart::Type> types;
        std::vector<unsigned char> time_types;
        int expected;
    };
    const Case cases[] = {
        {"type 0 unused", {{0, 0, 0}, {3600, 0, 0}}, {1, 1}, 0},
        {"first into daylight: the standard type below it",
         {{0, 0, 0}, {3600, 0, 0}, {7200, 1, 0}}, {2, 0}, 1},
        {"first into daylight, no standard type below: the first standard type",
         {{7200, 1, 0}, {3600, 0, 0}, {10800, 1, 0}}, {0, 2}, 1},
        {"first into standard time: the first standard type",
         {{0, 0, 0}, {7200, 1, 0}, {3600, 0, 0}}, {2, 0}, 0},
        {"no standard type at all", {{7200, 1, 0}, {10800, 1, 0}}, {1, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TzifPart part;
        part.types = c.types;
        part.chars = "ZZZ\0"s;
        part.times = {1000000, 2000000};
        part.time_types = c.time_types;
        ASSERT_EQ(load(tzif_v1(part)), 0);
        EXPECT_EQ(state->defaulttype, c.expected);
    }
}

TEST_F(TzfileTest, FoldingByFourHundredYears)
{
    const int64 cycle = SECSPERREPEAT;
    TzifPart part;
    part.types = {{3600, 0, 0}, {7200, 1, 4}, {0, 0, 8}};
    part.chars = "AAA\0BBB\0ZZZ\0"s;
    qz_time_t start = utc_time(2000, 1, 1);
    /* A then B, and the same again exactly 400 years later, at both ends. */
    part.times = {start, start + 1000000, start + cycle, start + cycle + 1000000};
    part.time_types = {0, 1, 0, 1};
    /* (times past 2038 exist only in the 64-bit part) */
    TzifPart part32 = single_type(0, "ZZZ");
    qz_tz *tz = zone("Fold/Both", tzif_v2(part32, part, ""));
    ASSERT_NE(tz, nullptr);
    ASSERT_EQ(load(tzif_v2(part32, part, "")), 0);
    EXPECT_TRUE(state->goback);
    EXPECT_TRUE(state->goahead);

    /* Before the table: the time 400 years later, shown 400 years earlier. */
    EXPECT_EQ(local(start - 10, tz), "2000-01-01 01:59:50 BBB 7200 dst");
    EXPECT_EQ(local(start + 10 - cycle * 3, tz), "0800-01-01 01:00:10 AAA 3600 std");
    /* After it, likewise forward. */
    EXPECT_EQ(local(start + 1000000 + 10 + cycle * 3, tz), "3200-01-12 15:46:50 BBB 7200 dst");
    BrokenDownTime *tm;
    qz_time_t t = start + cycle * 5 + 500;
    ASSERT_NE(tm = qz_localtime(&t, tz), nullptr);
    EXPECT_EQ(tm->tm_year + 1900, 4000);
    EXPECT_STREQ(tm->tm_zone, "AAA");

    /* The next change is found in the folded table and moved back. */
    int32 before_offset, after_offset;
    int before_isdst, after_isdst;
    qz_time_t boundary;
    t = start - cycle - 5;
    ASSERT_EQ(qz_next_dst_boundary(&t, &before_offset, &before_isdst, &boundary, &after_offset,
                                   &after_isdst, tz),
              1);
    EXPECT_EQ(boundary, start - cycle);
    EXPECT_EQ(before_offset, 7200);
    EXPECT_EQ(after_offset, 3600);

    /* Without the repetition, times before the table use the default type instead (the
       first standard type, as type 0 is used by a transition). */
    part.times[2] += 1;
    tz = zone("Fold/None", tzif_v2(part32, part, ""));
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(local(start - 10, tz), "2000-01-01 00:59:50 AAA 3600 std");
}

TEST_F(TzfileTest, LeapSeconds)
{
    /* UTC with the first two leap seconds (end of June and of December 1972). */
    TzifPart part = single_type(0, "UTC");
    const qz_time_t first = 78796800;       /* 1972-07-01 00:00:00, counted with leaps */
    const qz_time_t second = 94694400 + 1;
    part.leaps = {{first, 1}, {second, 2}};
    qz_tz *tz = zone("Leap/Right", tzif_v1(part));
    ASSERT_NE(tz, nullptr);

    EXPECT_EQ(local(first - 1, tz), "1972-06-30 23:59:59 UTC 0 std");
    EXPECT_EQ(local(first, tz), "1972-06-30 23:59:60 UTC 0 std");
    EXPECT_EQ(local(first + 1, tz), "1972-07-01 00:00:00 UTC 0 std");
    EXPECT_EQ(local(second, tz), "1972-12-31 23:59:60 UTC 0 std");
    EXPECT_EQ(local(second + 1, tz), "1973-01-01 00:00:00 UTC 0 std");

    /* A zone keeping leap seconds does not show :00 at the start of 2000. */
    EXPECT_FALSE(qz_tz_acceptable(tz));
}

TEST_F(TzfileTest, DirectorySpellingAndBoundaries)
{
    write_zone_file("Spell/MixedCase", tzif_v1(single_type(0, "MIX")));
    qz_tz *tz = qz_tzset("spell/mixedcase");
    ASSERT_NE(tz, nullptr);
    EXPECT_STREQ(qz_get_timezone_name(tz), "Spell/MixedCase");
    char canonical[TZ_STRLEN_MAX + 1];
    int fd = qz_open_tzfile("SPELL/MIXEDCASE", canonical);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_STREQ(canonical, "Spell/MixedCase");

    /* Hidden entries are never matched, not even by their exact name. */
    write_zone_file("Spell/.Hidden", tzif_v1(single_type(0, "HID")));
    EXPECT_EQ(qz_tzset("Spell/.Hidden"), nullptr);

    /* A valid zone file right beside the zone directory stays out of reach. */
    write_zone_file("Zone", tzif_v1(single_type(0, "OUT")), fixture_root + "/share/outside");
    EXPECT_EQ(qz_tzset("../outside/Zone"), nullptr);
    EXPECT_EQ(qz_tzset(":../outside/Zone"), nullptr);
    EXPECT_EQ(tzload("../outside/Zone", nullptr, state, true), ENOENT);
    EXPECT_EQ(tzload((fixture_root + "/share/outside/Zone").c_str(), nullptr, state, true),
              ENOENT);

    /* A directory that cannot be read hides its zones (only logged). */
    if (geteuid() != 0) {
        write_zone_file("Locked/Zone", tzif_v1(single_type(0, "LCK")));
        std::filesystem::permissions(fixture_zone_dir() + "/Locked",
                                     std::filesystem::perms::none);
        EXPECT_EQ(qz_tzset("Locked/Zone"), nullptr);
        std::filesystem::permissions(fixture_zone_dir() + "/Locked",
                                     std::filesystem::perms::owner_all);
        EXPECT_NE(qz_tzset("Locked/Zone"), nullptr);
    }
}

TEST_F(TzfileTest, Enumeration)
{
    /* Only loadable zones without leap seconds are returned; hidden entries are skipped. */
    TzifPart leap = single_type(0, "UTC");
    leap.leaps = {{78796800, 1}};
    write_zone_file("Enum/A", tzif_v1(single_type(3600, "AAA")));
    write_zone_file("Enum/Sub/B", tzif_v1(single_type(7200, "BBB")));
    write_zone_file("Enum/.hidden", tzif_v1(single_type(0, "HID")));
    write_zone_file("Enum/leap", tzif_v1(leap));
    write_zone_file("Enum/zone.tab", TzBytes{'#', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'z', 'o',
                                             'n', 'e', '\n'});

    std::set<std::string> found;
    ZoneEnumeration *walk = qz_tzenumerate_start();
    qz_tz *tz;
    while ((tz = qz_tzenumerate_next(walk)) != nullptr) {
        std::string name = qz_get_timezone_name(tz);
        if (name.rfind("Enum/", 0) == 0)
            found.insert(name);
    }
    qz_tzenumerate_end(walk);
    EXPECT_EQ(found, (std::set<std::string>{"Enum/A", "Enum/Sub/B"}));

    /* Nine levels below the zone directory are walked; a tenth is refused. */
    std::string nine = "Deep/2/3/4/5/6/7/8/9";
    write_zone_file(nine + "/Z", tzif_v1(single_type(0, "DEE")));
    found.clear();
    walk = qz_tzenumerate_start();
    while ((tz = qz_tzenumerate_next(walk)) != nullptr)
        found.insert(qz_get_timezone_name(tz));
    qz_tzenumerate_end(walk);
    EXPECT_TRUE(found.count(nine + "/Z"));

    write_zone_file(nine + "/10/Z", tzif_v1(single_type(0, "DEE")));
    walk = qz_tzenumerate_start();
    ErrorData *error = capture_error([&] {
        while (qz_tzenumerate_next(walk) != nullptr) {
        }
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "timezone directory stack overflow");
    qz_tzenumerate_end(walk);
    std::filesystem::remove_all(fixture_zone_dir() + "/Deep");

    /* An entry that cannot be examined (a dangling link) ends the walk with an error. */
    std::filesystem::create_symlink(fixture_root + "/nowhere", fixture_zone_dir() + "/Dangling");
    walk = qz_tzenumerate_start();
    error = capture_error([&] {
        while (qz_tzenumerate_next(walk) != nullptr) {
        }
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "could not stat file \"" + fixture_zone_dir() + "/Dangling\": " + strerror(ENOENT));
    qz_tzenumerate_end(walk);
    std::filesystem::remove(fixture_zone_dir() + "/Dangling");

    /* An unreadable directory ends the walk with an error naming it. */
    if (geteuid() != 0) {
        write_zone_file("Locked2/Zone", tzif_v1(single_type(0, "LCK")));
        std::filesystem::permissions(fixture_zone_dir() + "/Locked2",
                                     std::filesystem::perms::none);
        walk = qz_tzenumerate_start();
        error = capture_error([&] {
            while (qz_tzenumerate_next(walk) != nullptr) {
            }
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message),
                  "could not open directory \"" + fixture_zone_dir() + "/Locked2\": " +
                      strerror(EACCES));
        qz_tzenumerate_end(walk);
        std::filesystem::permissions(fixture_zone_dir() + "/Locked2",
                                     std::filesystem::perms::owner_all);
        std::filesystem::remove_all(fixture_zone_dir() + "/Locked2");
    }
}
