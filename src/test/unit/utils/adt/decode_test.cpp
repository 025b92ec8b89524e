/*
 * decode_test.cpp
 *    Date/time text input: the tokenizer's field kinds and limits, the wording of every
 *    decoding result (thrown and soft), and one table of date-time inputs read through the
 *    timestamp input functions (field orders, two-digit years, days of year, run-together
 *    digits, Julian days, AM/PM, special words, numeric zones, abbreviations, zone names,
 *    daylight-saving gaps), then the time-only decoder.
 */
#include "datetime_test_support.h"

#include <regex>
#include <vector>

namespace {

struct Tokens
{
    int code = 0;
    std::vector<std::pair<std::string, int>> fields;
};

Tokens
tokenize(const char *text, size_t buffer_size = MAXDATELEN + MAXDATEFIELDS)
{
    std::vector<char> workbuf(buffer_size);
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf = 0;
    Tokens result;

    result.code = ParseDateTime(text, workbuf.data(), workbuf.size(), field, ftype,
                                MAXDATEFIELDS, &nf);
    if (result.code == 0) {
        for (int i = 0; i < nf; i++)
            result.fields.emplace_back(field[i], ftype[i]);
    }
    return result;
}

std::string
repeat(const char *piece, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += piece;
    return text;
}

TEST(Tokenizer, FieldKinds)
{
    using F = std::vector<std::pair<std::string, int>>;
    struct
    {
        const char *text;
        F fields;
    } cases[] = {
        {"j2451545", {{"j", FIELD_WORD}, {"2451545", FIELD_NUMBER}}},
        {"utc+3", {{"utc+3", FIELD_DATE}}},
        {"America/New_York", {{"america/new_york", FIELD_DATE}}},
        {"15-Jan-2020", {{"15-jan-2020", FIELD_DATE}}},
        {"2020.01.01", {{"2020.01.01", FIELD_DATE}}},
        {"2020-01/02", {{"2020-01", FIELD_DATE}, {"02", FIELD_NUMBER}}},
        {"1.5 .5", {{"1.5", FIELD_NUMBER}, {".5", FIELD_NUMBER}}},
        {"12:30:45.5", {{"12:30:45.5", FIELD_TIME}}},
        {"+05:30 - 8", {{"+05:30", FIELD_ZONE}, {"-8", FIELD_ZONE}}},
        {"+Infinity -infinity", {{"+infinity", FIELD_SIGNED_WORD}, {"-infinity", FIELD_SIGNED_WORD}}},
        {"Mon, 5 JAN", {{"mon", FIELD_WORD}, {"5", FIELD_NUMBER}, {"jan", FIELD_WORD}}},
        {"  \t", {}},
    };
    for (const auto &c : cases) {
        Tokens tokens = tokenize(c.text);
        EXPECT_EQ(tokens.code, 0) << c.text;
        EXPECT_EQ(tokens.fields, c.fields) << c.text;
    }
}

TEST(Tokenizer, Refusals)
{
    std::string twenty_five = repeat("1 ", 25);
    std::string twenty_six = repeat("1 ", 26);
    std::string punctuation_after = twenty_five + ",";
    struct
    {
        std::string text;
        int code;
    } cases[] = {
        {twenty_five, 0},
        {twenty_six, PARSE_BAD_FORMAT},
        {punctuation_after, PARSE_BAD_FORMAT}, /* no slot left, even for a separator */
        {"+", PARSE_BAD_FORMAT},
        {"2000 + ,", PARSE_BAD_FORMAT},
        {"2000\x01", PARSE_BAD_FORMAT},
        {"2000-01-01 \xc3\xa9", PARSE_BAD_FORMAT},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokenize(c.text.c_str()).code, c.code) << c.text;

    /* A field and its terminator must fit the work buffer. */
    EXPECT_EQ(tokenize("1234", 6).code, 0);
    EXPECT_EQ(tokenize("12345", 6).code, PARSE_BAD_FORMAT);
    EXPECT_EQ(tokenize("12 34", 5).code, PARSE_BAD_FORMAT);
}

TEST(FieldParsers, NumericZones)
{
    struct
    {
        const char *text;
        int code;
        int tz;
    } cases[] = {
        {"+05:30", 0, -19800},  {"+0530", 0, -19800}, {"-0800", 0, 28800},
        {"+15:59:59", 0, -57599}, {"-5", 0, 18000},   {"+530", 0, -19800},
        {"+16", PARSE_ZONE_OFFSET_OVERFLOW},          {"+05:60", PARSE_ZONE_OFFSET_OVERFLOW},
        {"+0560", PARSE_ZONE_OFFSET_OVERFLOW},        {"+05:00:60", PARSE_ZONE_OFFSET_OVERFLOW},
        {"+99999999999", PARSE_ZONE_OFFSET_OVERFLOW}, {"+5.5", PARSE_BAD_FORMAT},
        {"+05:30x", PARSE_BAD_FORMAT},                {"05:30", PARSE_BAD_FORMAT},
    };
    for (const auto &c : cases) {
        int tz = 12345;
        EXPECT_EQ(DecodeTimezone(c.text, &tz), c.code) << c.text;
        if (c.code == 0)
            EXPECT_EQ(tz, c.tz) << c.text;
    }
}

TEST(FieldParsers, FractionsAndClockTimes)
{
    struct
    {
        const char *text;
        int code;
        fsec_t fsec;
    } fractions[] = {
        {".", 0, 0},          {".5", 0, 500000},     {".9999996", 0, 1000000},
        {".0000005", 0, 0},   {".0000015", 0, 2},    {".123456", 0, 123456},
        {".5x", PARSE_BAD_FORMAT}, {".-5", PARSE_BAD_FORMAT},
    };
    for (const auto &c : fractions) {
        fsec_t fsec = -1;
        EXPECT_EQ(ReadSecondFraction(c.text, &fsec), c.code) << c.text;
        if (c.code == 0)
            EXPECT_EQ(fsec, c.fsec) << c.text;
    }

    const int minute_to_second = INTERVAL_MASK(TOK_MINUTE) | INTERVAL_MASK(TOK_SECOND);
    struct
    {
        const char *text;
        int range;
        int code;
        int64 hour;
        int minute, second;
        fsec_t fsec;
    } clocks[] = {
        {"10:20", INTERVAL_FULL_RANGE, 0, 10, 20, 0, 0},
        {"10:20", minute_to_second, 0, 0, 10, 20, 0},
        {"10:20.5", INTERVAL_FULL_RANGE, 0, 0, 10, 20, 500000}, /* a fraction means seconds */
        {"10:20:30.25", INTERVAL_FULL_RANGE, 0, 10, 20, 30, 250000},
        {"100000:00", INTERVAL_FULL_RANGE, 0, 100000, 0, 0, 0},
        {"3000000000:00.5", INTERVAL_FULL_RANGE, PARSE_FIELD_OVERFLOW},
        {"10:60", INTERVAL_FULL_RANGE, PARSE_FIELD_OVERFLOW},
        {"10:20:61", INTERVAL_FULL_RANGE, PARSE_FIELD_OVERFLOW},
        {"10:20:30x", INTERVAL_FULL_RANGE, PARSE_BAD_FORMAT},
        {"10", INTERVAL_FULL_RANGE, PARSE_BAD_FORMAT},
        {"10:20x", INTERVAL_FULL_RANGE, PARSE_BAD_FORMAT},
        {"99999999999999999999:00", INTERVAL_FULL_RANGE, PARSE_FIELD_OVERFLOW},
    };
    for (const auto &c : clocks) {
        char text[64];
        strlcpy(text, c.text, sizeof(text));
        int tmask;
        int64 hour = -1;
        int minute = -1, second = -1;
        fsec_t fsec = -1;
        EXPECT_EQ(ParseClockTime(text, 0, c.range, &tmask, &hour, &minute, &second, &fsec),
                  c.code)
            << c.text;
        if (c.code != 0)
            continue;
        EXPECT_EQ(tmask, TIME_FIELDS_MASK);
        EXPECT_EQ(hour, c.hour) << c.text;
        EXPECT_EQ(minute, c.minute) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
        EXPECT_EQ(fsec, c.fsec) << c.text;
    }

    /* The timestamp form refuses hours beyond 32 bits. */
    char big[] = "3000000000:00";
    BrokenDownTime tm;
    fsec_t fsec;
    int tmask;
    EXPECT_EQ(DecodeTimeOfDayField(big, 0, INTERVAL_FULL_RANGE, &tmask, &tm, &fsec),
              PARSE_FIELD_OVERFLOW);

    struct
    {
        int hour, minute, second;
        fsec_t fsec;
        bool overflows;
    } times[] = {
        {24, 0, 0, 0, false}, {24, 0, 0, 1, true},   {23, 59, 60, 0, false},
        {23, 59, 60, 1, true}, {23, 59, 59, 1000000, false}, {12, 30, 60, 0, false},
        {25, 0, 0, 0, true},  {-1, 0, 0, 0, true},   {0, 60, 0, 0, true},
        {0, 0, 61, 0, true},  {0, 0, 0, -1, true},   {0, 0, 0, 1000001, true},
    };
    for (const auto &t : times)
        EXPECT_EQ(time_overflows(t.hour, t.minute, t.second, t.fsec), t.overflows)
            << t.hour << ":" << t.minute << ":" << t.second << "." << t.fsec;
}

/* The report DateTimeParseError makes of a code, thrown and soft. */
TEST(ParseErrors, Wording)
{
    DateTimeErrorDetail extra = {"Mars/Olympus", "mars"};
    struct
    {
        int code;
        int sqlstate;
        const char *message;
        const char *detail;
        const char *hint;
    } cases[] = {
        {PARSE_FIELD_OVERFLOW, ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"in put\"", nullptr, nullptr},
        {PARSE_MONTH_DAY_OVERFLOW, ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"in put\"", nullptr,
         "Perhaps you need a different \"DateStyle\" setting."},
        {PARSE_INTERVAL_OVERFLOW, ERRCODE_INTERVAL_FIELD_OVERFLOW,
         "interval field value out of range: \"in put\"", nullptr, nullptr},
        {PARSE_ZONE_OFFSET_OVERFLOW, ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE,
         "time zone displacement out of range: \"in put\"", nullptr, nullptr},
        {PARSE_UNKNOWN_ZONE, ERRCODE_INVALID_PARAMETER_VALUE,
         "time zone \"Mars/Olympus\" not recognized", nullptr, nullptr},
        {PARSE_BAD_ABBREV_ZONE, ERRCODE_CONFIG_FILE_ERROR,
         "time zone \"Mars/Olympus\" not recognized",
         "This time zone name appears in the configuration file for time zone abbreviation "
         "\"mars\".",
         nullptr},
        {PARSE_BAD_FORMAT, ERRCODE_INVALID_DATETIME_FORMAT,
         "invalid input syntax for type sometype: \"in put\"", nullptr, nullptr},
        {1, ERRCODE_INVALID_DATETIME_FORMAT,
         "invalid input syntax for type sometype: \"in put\"", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error(
            [&] { DateTimeParseError(c.code, &extra, "in put", "sometype", nullptr); });
        ASSERT_NE(error, nullptr) << c.code;
        EXPECT_EQ(error->level, ERROR);
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.code;
        EXPECT_STREQ(error->message, c.message) << c.code;
        EXPECT_STREQ(error->detail, c.detail) << c.code;
        EXPECT_STREQ(error->hint, c.hint) << c.code;

        ErrorSaveArea *escontext = (ErrorSaveArea *) palloc0(sizeof(ErrorSaveArea));
        escontext->type = T_ErrorSaveArea;
        escontext->want_details = true;
        DateTimeParseError(c.code, &extra, "in put", "sometype", (Node *) escontext);
        ASSERT_TRUE(escontext->failed);
        EXPECT_EQ(escontext->report->sqlstate, c.sqlstate);
        EXPECT_STREQ(escontext->report->message, c.message);
    }
}

class DateTimeInput : public DateTimeTest
{
};

/* One input read as timestamptz under a DateOrder, with what it must give. */
struct InputCase
{
    const char *text;
    int order;
    const char *output; /* ISO output in UTC, or null for an error */
    int sqlstate;
    const char *message;
    const char *hint;
};

void
check_cases(const InputCase *cases, size_t count, QzFunction input, QzFunction output,
            const char *type_name)
{
    for (size_t i = 0; i < count; i++) {
        const InputCase &c = cases[i];
        DateOrder = c.order;
        InputResult result = soft_input(input, c.text);
        if (c.output != nullptr) {
            ASSERT_TRUE(result.ok) << c.text << ": " << result.message;
            EXPECT_EQ(output_text(output, result.value), c.output) << c.text;
            continue;
        }
        ASSERT_FALSE(result.ok) << c.text << " gave "
                                << output_text(output, result.value);
        EXPECT_EQ(result.sqlstate, c.sqlstate) << c.text;
        std::string message = c.message;
        size_t at = message.find("%s");
        if (at != std::string::npos)
            message.replace(at, 2, c.text);
        at = message.find("%t");
        if (at != std::string::npos)
            message.replace(at, 2, type_name);
        EXPECT_EQ(result.message, message) << c.text;
        EXPECT_EQ(result.hint, c.hint != nullptr ? c.hint : "") << c.text;
    }
}

const int MDY = DATEORDER_MDY;
const int DMY = DATEORDER_DMY;
const int YMD = DATEORDER_YMD;
const int OVERFLOW = ERRCODE_DATETIME_FIELD_OVERFLOW;
const int SYNTAX = ERRCODE_INVALID_DATETIME_FORMAT;
const char *const RANGE = "date/time field value out of range: \"%s\"";
const char *const BAD = "invalid input syntax for type %t: \"%s\"";
const char *const HINT = "Perhaps you need a different \"DateStyle\" setting.";

TEST_F(DateTimeInput, Timestamptz)
{
    const InputCase cases[] = {
        /* Times of day at the end of the day. */
        {"2000-01-01 24:00:00", MDY, "2000-01-02 00:00:00+00"},
        {"2000-01-01 24:00:01", MDY, nullptr, OVERFLOW, RANGE},
        {"2000-01-01 23:59:60", MDY, "2000-01-02 00:00:00+00"},
        {"2000-01-01 23:59:60.5", MDY, nullptr, OVERFLOW, RANGE},
        {"2000-01-01 12:00:00.9999996", MDY, "2000-01-01 12:00:01+00"},
        {"2000-01-01 12:60", MDY, nullptr, OVERFLOW, RANGE},
        /* Field orders. */
        {"08-09-2010", MDY, "2010-08-09 00:00:00+00"},
        {"08-09-2010", DMY, "2010-09-08 00:00:00+00"},
        {"08-09-10", YMD, "2008-09-10 00:00:00+00"},
        {"13/25/2000", MDY, nullptr, OVERFLOW, RANGE, HINT},
        {"2000-02-30", MDY, nullptr, OVERFLOW, RANGE},
        {"2000-02-29", MDY, "2000-02-29 00:00:00+00"},
        {"1900-02-29", MDY, nullptr, OVERFLOW, RANGE},
        {"jan 5 02", DMY, "2002-01-05 00:00:00+00"},
        {"5 jan 2002", MDY, "2002-01-05 00:00:00+00"},
        {"5 jan 2002", DMY, "2002-01-05 00:00:00+00"},
        {"2002 jan 5", YMD, "2002-01-05 00:00:00+00"},
        {"05-jan-2002", MDY, "2002-01-05 00:00:00+00"},
        {"monday 2000-01-03", MDY, "2000-01-03 00:00:00+00"},
        {"12:00 2000-01-03", MDY, "2000-01-03 12:00:00+00"},
        {"2000-01", MDY, nullptr, SYNTAX, BAD},
        {"2000 01-03", MDY, "2000-01-03 00:00:00+00"},
        {"sunday 2000-01-03", MDY, "2000-01-03 00:00:00+00"}, /* the weekday is not checked */
        /* Years. */
        {"99-01-01", YMD, "1999-01-01 00:00:00+00"},
        {"00-01-01", YMD, "2000-01-01 00:00:00+00"},
        {"0-1-1", YMD, "2000-01-01 00:00:00+00"},
        {"0001-01-01", YMD, "0001-01-01 00:00:00+00"},
        {"0001-01-01 BC", MDY, "0001-01-01 00:00:00+00 BC"},
        {"0000-01-01", MDY, nullptr, OVERFLOW, RANGE},
        {"2001.359", MDY, "2001-12-25 00:00:00+00"},
        {"2000.366", MDY, "2000-12-31 00:00:00+00"},
        {"2147483647.100", MDY, nullptr, OVERFLOW, RANGE},
        /* Digits run together. */
        {"20011225", MDY, "2001-12-25 00:00:00+00"},
        {"011225", MDY, "2001-12-25 00:00:00+00"},
        {"20011225T040506", MDY, "2001-12-25 04:05:06+00"},
        {"20011225 040506", MDY, "2001-12-25 04:05:06+00"},
        {"20011225 040506.25", MDY, "2001-12-25 04:05:06.25+00"},
        {"2001-12-25 t040506", MDY, "2001-12-25 04:05:06+00"},
        {"t040506", MDY, nullptr, SYNTAX, BAD},
        {"99999999999991225", MDY, nullptr, OVERFLOW, RANGE},
        {"20011225 256199", MDY, nullptr, OVERFLOW, RANGE},
        {"20011225T240000", MDY, "2001-12-26 00:00:00+00"},
        {"20011225T240001", MDY, nullptr, OVERFLOW, RANGE},
        /* Julian days. */
        {"J2451545", MDY, "2000-01-01 00:00:00+00"},
        {"julian 2451545.5", MDY, "2000-01-01 12:00:00+00"},
        {"jd 2451545 12:00", MDY, "2000-01-01 12:00:00+00"},
        {"j -1", MDY, nullptr, SYNTAX, BAD},
        {"julian", MDY, nullptr, SYNTAX, BAD},
        /* AM and PM. */
        {"2000-01-01 12:00 am", MDY, "2000-01-01 00:00:00+00"},
        {"2000-01-01 12:00 pm", MDY, "2000-01-01 12:00:00+00"},
        {"2000-01-01 1:30 pm", MDY, "2000-01-01 13:30:00+00"},
        {"2000-01-01 13:00 pm", MDY, nullptr, OVERFLOW, RANGE},
        /* Special words. */
        {"epoch", MDY, "1970-01-01 00:00:00+00"},
        {"infinity", MDY, "infinity"},
        {"+infinity", MDY, "infinity"},
        {"-infinity", MDY, "-infinity"},
        {"epoch 2000-01-01", MDY, nullptr, SYNTAX, BAD},
        {"infinity 12:00", MDY, nullptr, SYNTAX, BAD},
        {"2000-01-01 allballs", MDY, "2000-01-01 00:00:00+00"},
        {"allballs", MDY, nullptr, SYNTAX, BAD},
        {"12:00", MDY, nullptr, SYNTAX, BAD},
        {"foo", MDY, nullptr, SYNTAX, BAD},
        {"at 2000-01-01 on 12:00", MDY, "2000-01-01 12:00:00+00"},
        {"2000-01-01 12:00 2000-01-01", MDY, nullptr, SYNTAX, BAD},
        {"", MDY, nullptr, SYNTAX, BAD},
        /* Numeric zones. */
        {"2000-01-01 00:00+05", MDY, "1999-12-31 19:00:00+00"},
        {"2000-01-01 00:00 +05:30", MDY, "1999-12-31 18:30:00+00"},
        {"2000-01-01 00:00 +0530", MDY, "1999-12-31 18:30:00+00"},
        {"2000-01-01 00:00 -0800", MDY, "2000-01-01 08:00:00+00"},
        {"2000-01-01 00:00 +15:59:59", MDY, "1999-12-31 08:00:01+00"},
        {"2000-01-01 00:00 +16", MDY, nullptr, ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE,
         "time zone displacement out of range: \"%s\""},
        {"2000-01-01 00:00 +5.5", MDY, nullptr, SYNTAX, BAD},
        {"2000-01-01 00:00+05 -03", MDY, nullptr, SYNTAX, BAD},
        {"2000-01-01 040506-05", MDY, "2000-01-01 09:05:06+00"},
        /* Abbreviations: fixed, daylight, with the DST modifier, dynamic. */
        {"2000-01-01 12:00 EST", MDY, "2000-01-01 17:00:00+00"},
        {"2000-01-01 12:00 EDT", MDY, "2000-01-01 16:00:00+00"},
        {"2000-01-01 12:00 EST DST", MDY, "2000-01-01 16:00:00+00"},
        {"2000-01-01 12:00 EDT DST", MDY, nullptr, SYNTAX, BAD},
        {"2000-01-01 12:00 DST", MDY, nullptr, SYNTAX, BAD},
        {"2012-07-01 12:00 MSK", MDY, "2012-07-01 08:00:00+00"},
        {"2020-07-01 12:00 MSK", MDY, "2020-07-01 09:00:00+00"},
        {"2000-01-01 12:00 badzone", MDY, nullptr, ERRCODE_CONFIG_FILE_ERROR,
         "time zone \"Mars/Olympus\" not recognized"},
        /* Zone names. */
        {"2000-01-01 12:00 America/New_York", MDY, "2000-01-01 17:00:00+00"},
        {"2000-07-01 12:00 America/New_York", MDY, "2000-07-01 16:00:00+00"},
        {"2024-03-10 02:30 America/New_York", MDY, "2024-03-10 07:30:00+00"},
        {"2024-11-03 01:30 America/New_York", MDY, "2024-11-03 06:30:00+00"},
        {"2000-01-01 00:00 utc+3", MDY, "2000-01-01 03:00:00+00"},
        {"2000-01-01 00:00 zulu", MDY, "2000-01-01 00:00:00+00"},
        {"2000-01-01 12:00 America/New_York DST", MDY, nullptr, SYNTAX, BAD},
        {"2000-01-01 12:00 mars/olympus", MDY, nullptr, ERRCODE_INVALID_PARAMETER_VALUE,
         "time zone \"mars/olympus\" not recognized"},
        {"mars/olympus 2000-01-01", MDY, nullptr, SYNTAX, BAD},
        /* Range. */
        {"294276-12-31 23:59:59.999999", MDY, "294276-12-31 23:59:59.999999+00"},
        {"294277-01-01", MDY, nullptr, OVERFLOW, "timestamp out of range: \"%s\""},
        {"4714-11-24 00:00:00 BC", MDY, "4714-11-24 00:00:00+00 BC"},
        {"4714-11-23 23:59:59 BC", MDY, nullptr, OVERFLOW, "timestamp out of range: \"%s\""},
        {"4714-11-24 00:00:00+01 BC", MDY, nullptr, OVERFLOW, "timestamp out of range: \"%s\""},
    };
    check_cases(cases, lengthof(cases), timestamptz_in, timestamptz_out,
                "timestamp with time zone");
}

TEST_F(DateTimeInput, TimestampIgnoresZones)
{
    const InputCase cases[] = {
        {"2000-01-01 00:00+05", MDY, "2000-01-01 00:00:00"},
        {"2000-01-01 12:00 America/New_York", MDY, "2000-01-01 12:00:00"},
        {"2000-01-01 12:00 EST", MDY, "2000-01-01 12:00:00"},
        {"2000-01-01 12:00 mars/olympus", MDY, nullptr, ERRCODE_INVALID_PARAMETER_VALUE,
         "time zone \"mars/olympus\" not recognized"},
        {"epoch", MDY, "1970-01-01 00:00:00"},
        {"foo", MDY, nullptr, SYNTAX, BAD},
        {"294277-01-01", MDY, nullptr, OVERFLOW, "timestamp out of range: \"%s\""},
    };
    set_zone("Asia/Tokyo"); /* a timestamp never depends on the session zone */
    check_cases(cases, lengthof(cases), timestamp_in, timestamp_out, "timestamp");
}

/* "now" and its relatives read the transaction start time in the session zone. */
TEST_F(DateTimeInput, CurrentTimeWords)
{
    SetCurrentStatementStartTimestamp();
    TimestampTz start = GetCurrentTransactionStartTimestamp();
    TimestampTz day_start = start - ((start % USECS_PER_DAY) + USECS_PER_DAY) % USECS_PER_DAY;

    InputResult now = soft_input(timestamptz_in, "now");
    ASSERT_TRUE(now.ok);
    EXPECT_EQ(DatumGetTimestampTz(now.value), start);
    InputResult today = soft_input(timestamptz_in, "today");
    ASSERT_TRUE(today.ok);
    EXPECT_EQ(DatumGetTimestampTz(today.value), day_start);
    InputResult tomorrow = soft_input(timestamptz_in, "tomorrow");
    EXPECT_EQ(DatumGetTimestampTz(tomorrow.value), day_start + USECS_PER_DAY);
    InputResult yesterday = soft_input(timestamptz_in, "yesterday 12:00");
    EXPECT_EQ(DatumGetTimestampTz(yesterday.value), day_start - USECS_PER_DAY / 2);

    /* A change of session zone is seen at once, although the start time is cached. */
    BrokenDownTime utc_fields;
    fsec_t fsec;
    int tz;
    GetCurrentTimeUsec(&utc_fields, &fsec, &tz);
    EXPECT_EQ(tz, 0);
    set_zone("Asia/Tokyo");
    BrokenDownTime tokyo_fields;
    GetCurrentTimeUsec(&tokyo_fields, &fsec, &tz);
    EXPECT_EQ(tz, -9 * 3600);
    EXPECT_EQ(tokyo_fields.tm_hour, (utc_fields.tm_hour + 9) % 24);
    now = soft_input(timestamptz_in, "now");
    EXPECT_EQ(DatumGetTimestampTz(now.value), start);
}

class TimeOnlyInput : public DateTimeTest
{
  protected:
    struct Decoded
    {
        int code;
        int hour, minute, second;
        fsec_t fsec;
        int tz;
    };

    static Decoded decode(const char *text)
    {
        char workbuf[MAXDATELEN + 1];
        char *field[MAXDATEFIELDS];
        int ftype[MAXDATEFIELDS];
        int nf;
        int dtype;
        BrokenDownTime tm = {};
        DateTimeErrorDetail extra = {};
        Decoded result = {};

        result.code = ParseDateTime(text, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS,
                                    &nf);
        if (result.code == 0)
            result.code = DecodeTimeOnly(field, ftype, nf, &dtype, &tm, &result.fsec, &result.tz,
                                         &extra);
        if (result.code == 0) {
            EXPECT_EQ(dtype, DV_TIME);
            result.hour = tm.tm_hour;
            result.minute = tm.tm_min;
            result.second = tm.tm_sec;
        }
        return result;
    }
};

TEST_F(TimeOnlyInput, Table)
{
    /* A session zone without daylight time, so that today's date cannot move an offset. */
    set_zone("Asia/Tokyo");
    const int session_tz = -9 * 3600;
    const int moscow_tz = -3 * 3600;

    struct
    {
        const char *text;
        Decoded expected;
    } cases[] = {
        {"12:00 am", {0, 0, 0, 0, 0, session_tz}},
        {"12:00 pm", {0, 12, 0, 0, 0, session_tz}},
        {"13:00 pm", {PARSE_FIELD_OVERFLOW}},
        {"24:00:00", {0, 24, 0, 0, 0, session_tz}},
        {"24:00:01", {PARSE_FIELD_OVERFLOW}},
        {"23:59:60", {0, 23, 59, 60, 0, session_tz}},
        {"23:59:60.5", {PARSE_FIELD_OVERFLOW}},
        {"12:34:56.789", {0, 12, 34, 56, 789000, session_tz}},
        {"t040506", {0, 4, 5, 6, 0, session_tz}},
        {"12:00 +05:30", {0, 12, 0, 0, 0, -19800}},
        {"040506-05", {0, 4, 5, 6, 0, 18000}},
        {"12:00 EST", {0, 12, 0, 0, 0, 18000}},
        {"12:00 MSK", {0, 12, 0, 0, 0, moscow_tz}},
        {"allballs", {0, 0, 0, 0, 0, 0}},
        {"12:00 etc/gmt+5", {0, 12, 0, 0, 0, 18000}},
        {"12:00 europe/berlin", {PARSE_BAD_FORMAT}},
        {"2000-01-01 12:00 europe/berlin", {0, 12, 0, 0, 0, -3600}},
        {"2000-07-01 12:00 europe/berlin", {0, 12, 0, 0, 0, -7200}},
        {"12:00 mars/olympus", {PARSE_UNKNOWN_ZONE}},
        {"monday 12:00", {PARSE_BAD_FORMAT}},
        {"jan 12:00", {PARSE_BAD_FORMAT}},
        {"epoch", {PARSE_BAD_FORMAT}},
        {"12:00 EDT DST", {PARSE_BAD_FORMAT}},
        {"12", {PARSE_BAD_FORMAT}},
        {"1230", {0, 12, 30, 0, 0, session_tz}},
    };
    for (const auto &c : cases) {
        Decoded got = decode(c.text);
        EXPECT_EQ(got.code, c.expected.code) << c.text;
        if (c.expected.code != 0 || got.code != 0)
            continue;
        EXPECT_EQ(got.hour, c.expected.hour) << c.text;
        EXPECT_EQ(got.minute, c.expected.minute) << c.text;
        EXPECT_EQ(got.second, c.expected.second) << c.text;
        EXPECT_EQ(got.fsec, c.expected.fsec) << c.text;
        EXPECT_EQ(got.tz, c.expected.tz) << c.text;
    }
}

} // namespace
