/*
 * keywords_test.cpp
 *    The keyword tables and their lookups, the start-up check on a fixture table, the
 *    installed abbreviations (precedence of the session zone, dynamic zones resolved once,
 *    an unknown configured zone failing every time), zone names, and the offset of local
 *    times in daylight-saving gaps and overlaps.
 */
#include "datetime_test_support.h"

#include <vector>

namespace {

/* Captures LOG reports. */
std::vector<std::string> logged;

void
capture_log(ErrorData *edata)
{
    if (edata->level == LOG)
        logged.push_back(edata->message);
    edata->to_server_log = false;
}

TEST(KeywordTables, GeneratedTablesPassTheStartupCheck)
{
    EXPECT_EQ(szdatetktbl, 72);
    EXPECT_EQ(szdeltatktbl, 61);
    EXPECT_TRUE(CheckDateTokenTables());
}

TEST(KeywordTables, CheckReportsFixtureFaults)
{
    emit_log_hook_type saved_hook = emit_log_hook;
    int saved_level = log_min_messages;
    emit_log_hook = capture_log;
    log_min_messages = LOG;
    logged.clear();

    const DateToken swapped[] = {
        {"am", TOK_AMPM, AM}, {"pm", TOK_AMPM, PM}, {"on", TOK_IGNORE, 0}, {"t", TOK_ISOTIME, DV_TIME}};
    EXPECT_FALSE(CheckDateTokenTable("fixture", swapped, lengthof(swapped)));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "ordering error in fixture table: \"pm\" >= \"on\"");

    /* Equal neighbours are out of order too; the scan goes on past the first fault. */
    logged.clear();
    const DateToken repeated[] = {
        {"b", TOK_AMPM, 0}, {"b", TOK_AMPM, 0}, {"c", TOK_AMPM, 0}, {"a", TOK_AMPM, 0}};
    EXPECT_FALSE(CheckDateTokenTable("fixture", repeated, lengthof(repeated)));
    EXPECT_EQ(logged.size(), 2u);

    /* A token filling its array has no terminator; the check stops at it. */
    logged.clear();
    DateToken too_long[2] = {{"", TOK_AMPM, 0}, {"z", TOK_AMPM, 0}};
    memcpy(too_long[0].token, "abcdefghijk", TOKMAXLEN + 1);
    EXPECT_FALSE(CheckDateTokenTable("fixture", too_long, 2));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "token too long in fixture table: \"abcdefghijk\"");

    emit_log_hook = saved_hook;
    log_min_messages = saved_level;
}

TEST(KeywordTables, Lookups)
{
    struct
    {
        bool units;
        const char *word;
        int type;
        int value;
    } cases[] = {
        {false, "january", TOK_MONTH, 1},     {false, "sept", TOK_MONTH, 9},
        {false, "thurs", TOK_DOW, 4},         {false, "+infinity", TOK_RESERVED, DV_LATE},
        {false, "allballs", TOK_RESERVED, DV_ZULU}, {false, "dst", TOK_DST_MODIFIER, 3600},
        {false, "julian", TOK_UNITS, DV_JULIAN}, {false, "t", TOK_ISOTIME, DV_TIME},
        {false, "on", TOK_IGNORE, 0},         {false, "mars", TOK_UNKNOWN, 0},
        {false, "", TOK_UNKNOWN, 0},
        {true, "microseconds", TOK_UNITS, DV_MICROSECOND},
        {true, "milliseconds", TOK_UNITS, DV_MILLISECOND},
        {true, "millisecondx", TOK_UNITS, DV_MILLISECOND}, /* first 10 characters */
        {true, "timezone_minute", TOK_UNITS, DV_ZONE_MINUTE},
        {true, "timezone_hour", TOK_UNITS, DV_ZONE_HOUR},
        {true, "timezone", TOK_UNITS, DV_ZONE},
        {true, "@", TOK_IGNORE, 0},           {true, "ago", TOK_AGO, 0},
        {true, "dec", TOK_UNITS, DV_DECADE},  {true, "weeks", TOK_UNITS, DV_WEEK},
        {true, "fortnight", TOK_UNKNOWN, 0},
    };
    /* Twice through, so that the second pass is answered from the position caches. */
    for (int pass = 0; pass < 2; pass++) {
        for (int position = 0; position < 3; position++) {
            for (const auto &c : cases) {
                int value = -1;
                int type = c.units ? DecodeUnits(position, c.word, &value)
                                   : DecodeSpecial(position, c.word, &value);
                EXPECT_EQ(type, c.type) << c.word;
                EXPECT_EQ(value, c.value) << c.word;
            }
        }
    }
    /* A cached row is not mistaken for a word it only shares a prefix with. */
    int value;
    EXPECT_EQ(DecodeSpecial(5, "december", &value), TOK_MONTH);
    EXPECT_EQ(DecodeSpecial(5, "dec", &value), TOK_MONTH);
    EXPECT_EQ(DecodeSpecial(5, "decembe", &value), TOK_UNKNOWN);
}

class Abbreviations : public DateTimeTest
{
  protected:
    /* One lookup: the code, the type and the offset or zone. */
    int lookup(const char *word, int *type, int *offset, qz_tz **zone,
               DateTimeErrorDetail *extra = nullptr, int position = 0)
    {
        DateTimeErrorDetail local = {};
        return DecodeTimezoneAbbrev(position, word, type, offset, zone,
                                    extra != nullptr ? extra : &local);
    }
};

TEST_F(Abbreviations, InstalledSetFixedAndDynamic)
{
    int type;
    int offset;
    qz_tz *zone;

    ASSERT_EQ(lookup("est", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_ZONE);
    EXPECT_EQ(offset, -5 * 3600);
    EXPECT_EQ(zone, nullptr);

    ASSERT_EQ(lookup("edt", &type, &offset, &zone, nullptr, 1), 0);
    EXPECT_EQ(type, TOK_DST_ZONE);
    EXPECT_EQ(offset, -4 * 3600);

    ASSERT_EQ(lookup("msk", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_DYN_ZONE);
    EXPECT_EQ(zone, pinned_zone("Europe/Moscow"));

    ASSERT_EQ(lookup("xyz", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_UNKNOWN);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(zone, nullptr);

    /* Without an installed set only the session zone's abbreviations are known. */
    InstallTimeZoneAbbrevs(nullptr);
    ASSERT_EQ(lookup("est", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_UNKNOWN);
    ASSERT_EQ(lookup("utc", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_ZONE);
    EXPECT_EQ(offset, 0);
}

TEST_F(Abbreviations, SessionZoneAbbreviationsTakePrecedence)
{
    int type;
    int offset;
    qz_tz *zone;

    /* The set says LMT is +03:25:45; New York's own LMT is its local mean time. */
    ASSERT_EQ(lookup("lmt", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_ZONE);
    EXPECT_EQ(offset, 12345);

    set_zone("America/New_York");
    ASSERT_EQ(lookup("lmt", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_ZONE);
    EXPECT_EQ(offset, -17762);

    /* EST has one meaning in New York: fixed, from the zone rather than the set. */
    ASSERT_EQ(lookup("est", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_ZONE);
    EXPECT_EQ(offset, -5 * 3600);

    /* Moscow has used MSK with several offsets: dynamic, through the session zone. */
    set_zone("Europe/Moscow");
    ASSERT_EQ(lookup("msk", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_DYN_ZONE);
    EXPECT_EQ(zone, session_timezone);
}

TEST_F(Abbreviations, UnknownConfiguredZoneFailsEveryTime)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        int type;
        int offset;
        qz_tz *zone;
        DateTimeErrorDetail extra = {};
        EXPECT_EQ(lookup("badzone", &type, &offset, &zone, &extra), PARSE_BAD_ABBREV_ZONE);
        EXPECT_STREQ(extra.zone_name, "Mars/Olympus");
        EXPECT_STREQ(extra.abbrev, "badzone");
    }

    /* Worded through the parse error, as input functions do. */
    ErrorData *error = capture_error([] {
        int offset;
        qz_tz *zone;
        DecodeTimezoneName("BADZONE", &offset, &zone);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_CONFIG_FILE_ERROR);
    EXPECT_STREQ(error->message, "time zone \"Mars/Olympus\" not recognized");
    EXPECT_STREQ(error->detail, "This time zone name appears in the configuration file for time "
                                "zone abbreviation \"badzone\".");

    /* A failure is not cached: the slot still answers other words afterwards. */
    int type;
    int offset;
    qz_tz *zone;
    EXPECT_EQ(lookup("est", &type, &offset, &zone), 0);
    EXPECT_EQ(type, TOK_ZONE);
}

TEST_F(Abbreviations, CacheIsClearedOnInstallAndZoneChange)
{
    int type;
    int offset;
    qz_tz *zone;

    ASSERT_EQ(lookup("lmt", &type, &offset, &zone, nullptr, 2), 0);
    EXPECT_EQ(offset, 12345);

    /* A new set replaces the cached meaning. */
    static TzAbbrevEntry other[] = {
        {(char *) "lmt", nullptr, 600, false, 1, (char *) "other"},
    };
    AbbrevSetBlock *set = ConvertTimeZoneAbbrevs(other, lengthof(other));
    InstallTimeZoneAbbrevs(set);
    ASSERT_EQ(lookup("lmt", &type, &offset, &zone, nullptr, 2), 0);
    EXPECT_EQ(offset, 600);

    set_zone("America/New_York");
    ASSERT_EQ(lookup("lmt", &type, &offset, &zone, nullptr, 2), 0);
    EXPECT_EQ(offset, -17762);

    InstallTimeZoneAbbrevs(abbreviations_);
    guc_free(set);
}

TEST_F(Abbreviations, Prefixes)
{
    int offset;
    qz_tz *zone;

    EXPECT_EQ(DecodeTimezoneAbbrevPrefix("ESTX", &offset, &zone), 3);
    EXPECT_EQ(offset, -5 * 3600);
    EXPECT_EQ(zone, nullptr);
    EXPECT_EQ(DecodeTimezoneAbbrevPrefix("msk+3", &offset, &zone), 3);
    EXPECT_EQ(zone, pinned_zone("Europe/Moscow"));
    EXPECT_EQ(DecodeTimezoneAbbrevPrefix("123", &offset, &zone), -1);
    EXPECT_EQ(DecodeTimezoneAbbrevPrefix("qqq", &offset, &zone), -1);
    /* A dynamic abbreviation whose zone is unknown is passed over for a shorter one. */
    EXPECT_EQ(DecodeTimezoneAbbrevPrefix("badzone", &offset, &zone), -1);
    /* The session zone's abbreviations count as well. */
    EXPECT_EQ(DecodeTimezoneAbbrevPrefix("UTC12", &offset, &zone), 3);
    EXPECT_EQ(offset, 0);
}

TEST_F(Abbreviations, ZoneNames)
{
    int offset;
    qz_tz *zone;

    EXPECT_EQ(DecodeTimezoneName("EST", &offset, &zone), 0);
    EXPECT_EQ(offset, -5 * 3600);
    EXPECT_EQ(DecodeTimezoneName("msk", &offset, &zone), 1);
    EXPECT_EQ(zone, pinned_zone("Europe/Moscow"));
    EXPECT_EQ(DecodeTimezoneName("Asia/Tokyo", &offset, &zone), 2);
    EXPECT_EQ(zone, pinned_zone("Asia/Tokyo"));

    /* A fixed abbreviation becomes a zone of that fixed offset. */
    qz_tz *est = DecodeTimezoneNameToTz("est");
    int32 gmtoff;
    ASSERT_TRUE(qz_get_timezone_offset(est, &gmtoff));
    EXPECT_EQ(gmtoff, -5 * 3600);

    ErrorData *error = capture_error([] { DecodeTimezoneNameToTz("Mars/Olympus"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
    EXPECT_STREQ(error->message, "time zone \"Mars/Olympus\" not recognized");
}

class ZoneOffsets : public DateTimeTest
{
};

BrokenDownTime
local_fields(int year, int month, int day, int hour, int minute)
{
    BrokenDownTime tm = {};
    tm.tm_year = year;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return tm;
}

TEST_F(ZoneOffsets, GapsOverlapsAndPlainTimes)
{
    qz_tz *new_york = pinned_zone("America/New_York");
    struct
    {
        int year, month, day, hour, minute;
        int tz;
        int isdst;
        const char *what;
    } cases[] = {
        {2024, 1, 15, 12, 0, 5 * 3600, 0, "winter"},
        {2024, 7, 15, 12, 0, 4 * 3600, 1, "summer"},
        /* 02:30 on 2024-03-10 does not exist: the offset before the change, EST. */
        {2024, 3, 10, 2, 30, 5 * 3600, 0, "spring-forward gap"},
        {2024, 3, 10, 3, 0, 4 * 3600, 1, "just after the gap"},
        /* 01:30 on 2024-11-03 happens twice: the offset after the change, EST. */
        {2024, 11, 3, 1, 30, 5 * 3600, 0, "fall-back overlap"},
        {2024, 11, 3, 0, 59, 4 * 3600, 1, "before the overlap"},
        /* Before any rule: local mean time. */
        {1800, 1, 1, 0, 0, 17762, 0, "local mean time"},
        /* Far in the future the rules repeat. */
        {2400, 7, 1, 12, 0, 4 * 3600, 1, "repeating rules"},
    };
    for (const auto &c : cases) {
        BrokenDownTime tm = local_fields(c.year, c.month, c.day, c.hour, c.minute);
        EXPECT_EQ(DetermineTimeZoneOffset(&tm, new_york), c.tz) << c.what;
        EXPECT_EQ(tm.tm_isdst, c.isdst) << c.what;
    }

    /* Outside the calendar's range: taken as UTC. */
    BrokenDownTime far = local_fields(-5000, 1, 1, 0, 0);
    far.tm_isdst = 1;
    EXPECT_EQ(DetermineTimeZoneOffset(&far, new_york), 0);
    EXPECT_EQ(far.tm_isdst, 0);
}

TEST_F(ZoneOffsets, AbbreviationOffsetsAtATime)
{
    qz_tz *new_york = pinned_zone("America/New_York");

    /* "EDT" in January still means daylight time. */
    BrokenDownTime tm = local_fields(2024, 1, 15, 12, 0);
    EXPECT_EQ(DetermineTimeZoneAbbrevOffset(&tm, "edt", new_york), 4 * 3600);
    EXPECT_EQ(tm.tm_isdst, 1);
    /* An abbreviation the zone never used falls back to the zone's offset. */
    tm = local_fields(2024, 1, 15, 12, 0);
    EXPECT_EQ(DetermineTimeZoneAbbrevOffset(&tm, "xyz", new_york), 5 * 3600);
    EXPECT_EQ(tm.tm_isdst, 0);

    /* Moscow's MSK was +04 in 2012 and is +03 since 2014. */
    qz_tz *moscow = pinned_zone("Europe/Moscow");
    int isdst;
    TimestampTz in_2012 = time_t_to_timestamptz(1341100800); /* 2012-07-01 */
    TimestampTz in_2020 = time_t_to_timestamptz(1593561600); /* 2020-07-01 */
    EXPECT_EQ(DetermineTimeZoneAbbrevOffsetTS(in_2012, "msk", moscow, &isdst), -4 * 3600);
    EXPECT_EQ(DetermineTimeZoneAbbrevOffsetTS(in_2020, "msk", moscow, &isdst), -3 * 3600);
    EXPECT_EQ(isdst, 0);
    /* Unknown to the zone: its offset at that instant. */
    EXPECT_EQ(DetermineTimeZoneAbbrevOffsetTS(in_2020, "xyz", new_york, &isdst), 4 * 3600);
    EXPECT_EQ(isdst, 1);
}

} // namespace
