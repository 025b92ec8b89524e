/*
 * calendar_test.cpp
 *    The Julian-day calendar against an independent day count over the whole date range,
 *    and the text encoders: every date style, zone offsets, fractions, BC years, and the
 *    four interval styles on the intervals whose texts are fixed.
 */
#include "datetime_test_support.h"

namespace {

/* Days from 1970-01-01 of a proleptic Gregorian date, by a different method. */
int64
civil_days(int64 year, int month, int day)
{
    year -= month <= 2;
    int64 era = (year >= 0 ? year : year - 399) / 400;
    int64 yoe = year - era * 400;
    int64 doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

TEST(Calendar, FixedPoints)
{
    EXPECT_EQ(date2j(2000, 1, 1), 2451545);
    EXPECT_EQ(date2j(1970, 1, 1), 2440588);
    EXPECT_EQ(j2day(2451545), 6); /* a Saturday */

    struct
    {
        int julian, year, month, day;
    } cases[] = {
        {0, -4713, 11, 24},
        {2451545, 2000, 1, 1},
        {2147483493, 5874897, 12, 31},
        {TIMESTAMP_END_JULIAN, 294277, 1, 1},
    };
    for (const auto &c : cases) {
        int year, month, day;
        j2date(c.julian, &year, &month, &day);
        EXPECT_EQ(year, c.year) << c.julian;
        EXPECT_EQ(month, c.month) << c.julian;
        EXPECT_EQ(day, c.day) << c.julian;
    }
    EXPECT_EQ(j2day(0), 1);  /* 4714-11-24 BC was a Monday */
    EXPECT_EQ(j2day(-2), 6); /* the weekday wraps below day 0 too */
}

/* Every day of selected stretches across the range round-trips and counts like the model. */
TEST(Calendar, RoundTripAgainstModel)
{
    const int starts[] = {0, 1721000, 2299150, 2440000, 2451000, 109203000, 2147480000};
    for (int start : starts) {
        for (int julian = start; julian < start + 3000 && julian <= 2147483493; julian++) {
            int year, month, day;
            j2date(julian, &year, &month, &day);
            ASSERT_EQ(date2j(year, month, day), julian);
            ASSERT_EQ(civil_days(year, month, day) + 2440588, julian);
            ASSERT_EQ(j2day(julian), (int) (((julian + 1) % 7 + 7) % 7));
        }
    }
}

class Encoders : public DateTimeTest
{
};

BrokenDownTime
fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
       int isdst = -1)
{
    BrokenDownTime tm = {};
    tm.tm_year = year;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = isdst;
    return tm;
}

TEST_F(Encoders, DateStylesAndOrders)
{
    struct
    {
        int style, order;
        const char *date;
        const char *datetime; /* 2000-02-03 04:05:06.5 at +05:30, abbreviation "IST" */
    } cases[] = {
        {USE_ISO_DATES, DATEORDER_MDY, "2000-02-03", "2000-02-03 04:05:06.5+05:30"},
        {USE_XSD_DATES, DATEORDER_MDY, "2000-02-03", "2000-02-03T04:05:06.5+05:30"},
        {USE_SQL_DATES, DATEORDER_MDY, "02/03/2000", "02/03/2000 04:05:06.5 IST"},
        {USE_SQL_DATES, DATEORDER_DMY, "03/02/2000", "03/02/2000 04:05:06.5 IST"},
        {USE_GERMAN_DATES, DATEORDER_MDY, "03.02.2000", "03.02.2000 04:05:06.5 IST"},
        {USE_NORVEX_DATES, DATEORDER_MDY, "02-03-2000", "Thu Feb 03 04:05:06.5 2000 IST"},
        {USE_NORVEX_DATES, DATEORDER_DMY, "03-02-2000", "Thu 03 Feb 04:05:06.5 2000 IST"},
        {USE_NORVEX_DATES, DATEORDER_YMD, "02-03-2000", "Thu Feb 03 04:05:06.5 2000 IST"},
    };
    for (const auto &c : cases) {
        char text[MAXDATELEN + 1];
        DateOrder = c.order;
        BrokenDownTime tm = fields(2000, 2, 3, 4, 5, 6, 0);
        EncodeDateOnly(&tm, c.style, text);
        EXPECT_STREQ(text, c.date) << c.style << "/" << c.order;
        EncodeDateTime(&tm, 500000, true, -19800, "IST", c.style, text);
        EXPECT_STREQ(text, c.datetime) << c.style << "/" << c.order;
    }
}

TEST_F(Encoders, ZoneTextAndUnknownZones)
{
    char text[MAXDATELEN + 1];
    BrokenDownTime tm = fields(2000, 1, 1, 0, 0, 0, 0);

    /* Without an abbreviation the offset stands in for it. */
    EncodeDateTime(&tm, 0, true, 3600, nullptr, USE_NORVEX_DATES, text);
    EXPECT_STREQ(text, "Sat Jan 01 00:00:00 2000 -01");
    EncodeDateTime(&tm, 0, true, 3600, nullptr, USE_SQL_DATES, text);
    EXPECT_STREQ(text, "01/01/2000 00:00:00-01");
    /* At most ten characters of an abbreviation. */
    EncodeDateTime(&tm, 0, true, 0, "ABCDEFGHIJKLMN", USE_GERMAN_DATES, text);
    EXPECT_STREQ(text, "01.01.2000 00:00:00 ABCDEFGHIJ");
    /* A negative daylight flag means no zone is known: nothing is printed. */
    tm.tm_isdst = -1;
    EncodeDateTime(&tm, 0, true, 3600, "XYZ", USE_ISO_DATES, text);
    EXPECT_STREQ(text, "2000-01-01 00:00:00");
}

TEST_F(Encoders, ZoneOffsetsAndFractions)
{
    struct
    {
        int tz;
        int style;
        const char *text;
    } offsets[] = {
        {-19800, USE_ISO_DATES, "00:00:00+05:30"},
        {3600, USE_ISO_DATES, "00:00:00-01"},
        {0, USE_ISO_DATES, "00:00:00+00"},
        {0, USE_XSD_DATES, "00:00:00+00:00"},
        {-20730, USE_ISO_DATES, "00:00:00+05:45:30"},
        {36000, USE_ISO_DATES, "00:00:00-10"},
    };
    for (const auto &c : offsets) {
        char text[MAXDATELEN + 1];
        BrokenDownTime tm = fields(2000, 1, 1);
        EncodeTimeOnly(&tm, 0, true, c.tz, c.style, text);
        EXPECT_STREQ(text, c.text) << c.tz;
    }

    struct
    {
        fsec_t fsec;
        const char *text;
    } fractions[] = {
        {0, "01:02:03"},        {120000, "01:02:03.12"}, {500000, "01:02:03.5"},
        {1, "01:02:03.000001"}, {999999, "01:02:03.999999"},
        {1000000, "01:02:03.1000000"}, /* too wide for six digits: written whole */
    };
    for (const auto &c : fractions) {
        char text[MAXDATELEN + 1];
        BrokenDownTime tm = fields(2000, 1, 1, 1, 2, 3);
        EncodeTimeOnly(&tm, c.fsec, false, 0, USE_ISO_DATES, text);
        EXPECT_STREQ(text, c.text) << c.fsec;
    }
}

TEST_F(Encoders, YearsBeforeChristAndBeyondFourDigits)
{
    char text[MAXDATELEN + 1];
    BrokenDownTime tm = fields(0, 1, 1);
    EncodeDateOnly(&tm, USE_ISO_DATES, text);
    EXPECT_STREQ(text, "0001-01-01 BC");

    tm = fields(-4713, 11, 24, 0, 0, 0, 0);
    EncodeDateTime(&tm, 0, false, 0, nullptr, USE_NORVEX_DATES, text);
    EXPECT_STREQ(text, "Mon Nov 24 00:00:00 4714 BC");

    tm = fields(10000, 1, 1);
    EncodeDateOnly(&tm, USE_ISO_DATES, text);
    EXPECT_STREQ(text, "10000-01-01");
}

TEST_F(Encoders, SpecialDates)
{
    char text[MAXDATELEN + 1];
    EncodeSpecialDate(DATEVAL_NOBEGIN, text);
    EXPECT_STREQ(text, "-infinity");
    EncodeSpecialDate(DATEVAL_NOEND, text);
    EXPECT_STREQ(text, "infinity");
    ErrorData *error = capture_error([&] { EncodeSpecialDate(0, text); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid argument for EncodeSpecialDate");
}

TEST_F(Encoders, IntervalStyles)
{
    struct
    {
        BrokenDownInterval itm; /* usec, sec, min, hour, mday, mon, year */
        const char *norvex;
        const char *verbose;
        const char *sql_standard;
        const char *iso;
    } cases[] = {
        {{0, 6, 5, 4, 3, 2, 1}, "1 year 2 mons 3 days 04:05:06",
         "@ 1 year 2 mons 3 days 4 hours 5 mins 6 secs", "+1-2 +3 +4:05:06", "P1Y2M3DT4H5M6S"},
        {{0, 0, 0, 2, -1, 0, 0}, "-1 days +02:00:00", "@ 1 day -2 hours ago",
         "+0-0 -1 +2:00:00", "P-1DT2H"},
        {{0, 0, 0, 0, 0, 0, 0}, "00:00:00", "@ 0", "0", "PT0S"},
        {{-500000, -1, 0, 0, 0, 0, 0}, "-00:00:01.5", "@ 1.5 secs ago", "-0:00:01.5",
         "PT-1.5S"},
        {{0, 0, 0, 0, 0, -2, -1}, "-1 years -2 mons", "@ 1 year 2 mons ago", "-1-2",
         "P-1Y-2M"},
        {{0, 1, 0, 0, 1, 0, 0}, "1 day 00:00:01", "@ 1 day 1 sec", "1 0:00:01", "P1DT1S"},
        {{0, 0, 0, -3, -2, 0, 0}, "-2 days -03:00:00", "@ 2 days 3 hours ago", "-2 3:00:00",
         "P-2DT-3H"},
        {{250000, 0, 30, 0, 0, 0, 0}, "00:30:00.25", "@ 30 mins 0.25 secs", "0:30:00.25",
         "PT30M0.25S"},
        {{0, -5, 0, 0, 0, 1, 0}, "1 mon -00:00:05", "@ 1 mon -5 secs", "+0-1 +0 -0:00:05",
         "P1MT-5S"},
    };
    const struct
    {
        int style;
        const char *name;
    } styles[] = {{INTSTYLE_NORVEX, "norvex"},
                  {INTSTYLE_NORVEX_VERBOSE, "norvex_verbose"},
                  {INTSTYLE_SQL_STANDARD, "sql_standard"},
                  {INTSTYLE_ISO_8601, "iso_8601"}};
    for (auto &c : cases) {
        const char *expected[] = {c.norvex, c.verbose, c.sql_standard, c.iso};
        for (int s = 0; s < 4; s++) {
            char text[MAXDATELEN + 1];
            BrokenDownInterval itm = c.itm;
            EncodeInterval(&itm, styles[s].style, text);
            EXPECT_STREQ(text, expected[s]) << styles[s].name << " for " << c.norvex;
        }
    }
}

} // namespace
