/*
 * time_types_test.cpp
 *    The time and time-with-zone types: text input with its precision rounding and errors,
 *    output, the binary form and its limits, precision modifiers and the planner's
 *    simplification of precision coercions, the ordering of timetz, conversions from
 *    timestamps in pinned zones, field extraction, AT TIME ZONE, make_time, OVERLAPS with
 *    nulls, and CURRENT_TIME and LOCALTIME.
 */
#include "adt_test_support.h"
#include "datetime_test_support.h"

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "catalog/qz_type.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/date.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/varlena.h"

namespace {

class TimeTypes : public DateTimeTest
{
  protected:
    void SetUp() override
    {
        DateTimeTest::SetUp();
        /* The type names that messages show. */
        PlaceholderTypeRow row = {};
        row.oid = TIMEOID;
        row.name = "time without time zone";
        placeholder_catalog_add_type(&row);
        row.oid = TIMETZOID;
        row.name = "time with time zone";
        placeholder_catalog_add_type(&row);
    }
    void TearDown() override
    {
        placeholder_catalog_clear();
        DateTimeTest::TearDown();
    }
};

constexpr TimeADT timetypes_hms(int64 hour, int64 minute, int64 second, int64 micros = 0)
{
    return ((hour * 60 + minute) * 60 + second) * USECS_PER_SEC + micros;
}

SoftInputResult
timetypes_input(QzFunction input, const char *text, int32 typmod = -1)
{
    return soft_input(input, text, typmod);
}

TimeADT
timetypes_time(const char *text, int32 typmod = -1)
{
    SoftInputResult result = timetypes_input(time_in, text, typmod);
    EXPECT_TRUE(result.ok) << text << ": " << result.message;
    return DatumGetTimeADT(result.value);
}

TimeTzADT
timetypes_timetz(const char *text, int32 typmod = -1)
{
    SoftInputResult result = timetypes_input(timetz_in, text, typmod);
    EXPECT_TRUE(result.ok) << text << ": " << result.message;
    if (!result.ok)
        return {0, 0};
    return *DatumGetTimeTzADTP(result.value);
}

std::string
timetypes_timetz_text(TimeTzADT value)
{
    return output_text(timetz_out, TimeTzADTPGetDatum(&value));
}

TEST_F(TimeTypes, TextInputAndPrecision)
{
    struct
    {
        const char *text;
        int32 typmod;
        TimeADT expected;
    } accepted[] = {
        {"00:00", -1, 0},
        {"allballs", -1, 0},
        {"24:00:00", -1, USECS_PER_DAY},
        {"23:59:59.999999", -1, USECS_PER_DAY - 1},
        {"12:34:56.789", 2, timetypes_hms(12, 34, 56, 790000)},
        {"12:34:56.789", -1, timetypes_hms(12, 34, 56, 789000)},
        {"12:34:56.785", 2, timetypes_hms(12, 34, 56, 790000)}, /* halves away from zero */
        {"23:59:59.5", 0, USECS_PER_DAY},
        {"23:59:59.9999996", 6, USECS_PER_DAY},
        {"1:02 PM", -1, timetypes_hms(13, 2, 0)},
        {"2003-04-12 04:05:06", -1, timetypes_hms(4, 5, 6)}, /* the date is ignored */
        {"12:00+02", -1, timetypes_hms(12, 0, 0)},           /* so is the zone */
    };
    for (const auto &a : accepted)
        EXPECT_EQ(timetypes_time(a.text, a.typmod), a.expected) << a.text << " " << a.typmod;

    struct
    {
        QzFunction input;
        const char *text;
        int sqlstate;
        const char *message;
    } refused[] = {
        {time_in, "24:00:00.000001", ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"24:00:00.000001\""},
        {time_in, "25:00", ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"25:00\""},
        {time_in, "foo", ERRCODE_INVALID_DATETIME_FORMAT,
         "invalid input syntax for type time: \"foo\""},
        {timetz_in, "foo", ERRCODE_INVALID_DATETIME_FORMAT,
         "invalid input syntax for type time with time zone: \"foo\""},
        {timetz_in, "12:00 Mars/Phobos", ERRCODE_INVALID_PARAMETER_VALUE,
         "time zone \"mars/phobos\" not recognized"},
    };
    for (const auto &r : refused) {
        SoftInputResult result = timetypes_input(r.input, r.text);
        EXPECT_FALSE(result.ok) << r.text;
        EXPECT_EQ(result.sqlstate, r.sqlstate) << r.text;
        EXPECT_EQ(result.message, r.message) << r.text;
        ErrorData *error = capture_error([&] {
            DirectFunctionCall3(r.input, CStringGetDatum(r.text), ObjectIdGetDatum(InvalidOid),
                                Int32GetDatum(-1));
        });
        ASSERT_NE(error, nullptr) << r.text;
        EXPECT_STREQ(error->message, r.message);
    }

    /* 24:00:00 is the largest time. */
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(time_gt, TimeADTGetDatum(USECS_PER_DAY),
                                                 TimeADTGetDatum(USECS_PER_DAY - 1))));
}

TEST_F(TimeTypes, TimeWithZoneInputAndOutput)
{
    TimeTzADT east = timetypes_timetz("12:00+02");
    EXPECT_EQ(east.time, timetypes_hms(12, 0, 0));
    EXPECT_EQ(east.zone, -7200);
    EXPECT_EQ(timetypes_timetz_text(east), "12:00:00+02");
    EXPECT_EQ(timetypes_timetz_text(timetypes_timetz("04:05:06.5-05:30")), "04:05:06.5-05:30");
    EXPECT_EQ(timetypes_timetz("12:00 EST").zone, 5 * 3600);

    /* Without a zone, the session zone's offset on the date given (today without one). */
    set_zone("America/New_York");
    EXPECT_EQ(timetypes_timetz("2000-01-01 12:00").zone, 5 * 3600);
    EXPECT_EQ(timetypes_timetz("2000-07-01 12:00").zone, 4 * 3600);
    set_zone("Asia/Tokyo");
    EXPECT_EQ(timetypes_timetz("12:00").zone, -9 * 3600);
    EXPECT_EQ(timetypes_timetz_text(timetypes_timetz("12:00:00.123456", 3)), "12:00:00.123+09");

    /* The time output ignores DateStyle's order but not the style's form of a time. */
    for (int style : {USE_ISO_DATES, USE_SQL_DATES, USE_GERMAN_DATES, USE_NORVEX_DATES}) {
        DateStyle = style;
        EXPECT_EQ(output_text(time_out, TimeADTGetDatum(timetypes_hms(1, 2, 3, 400000))),
                  "01:02:03.4");
        EXPECT_EQ(output_text(time_out, TimeADTGetDatum(USECS_PER_DAY)), "24:00:00");
    }
}

/* Times and zones written out read back as themselves, whatever the style. */
TEST_F(TimeTypes, OutputReadsBack)
{
    std::mt19937 generator(24006);
    std::uniform_int_distribution<TimeADT> any_time(0, USECS_PER_DAY);
    std::uniform_int_distribution<int32> any_zone(-TZDISP_LIMIT + 1, TZDISP_LIMIT - 1);
    std::vector<std::pair<TimeADT, int32>> values = {
        {0, 0}, {USECS_PER_DAY, 0}, {USECS_PER_DAY - 1, TZDISP_LIMIT - 1}, {1, -TZDISP_LIMIT + 1}};
    for (int i = 0; i < 500; i++)
        values.push_back({any_time(generator), any_zone(generator)});

    for (int style : {USE_ISO_DATES, USE_SQL_DATES, USE_GERMAN_DATES, USE_NORVEX_DATES}) {
        DateStyle = style;
        for (auto [time, zone] : values) {
            std::string text = output_text(time_out, TimeADTGetDatum(time));
            ASSERT_EQ(timetypes_time(text.c_str()), time) << text;
            TimeTzADT value = {time, zone};
            std::string zoned = timetypes_timetz_text(value);
            TimeTzADT back = timetypes_timetz(zoned.c_str());
            ASSERT_EQ(back.time, time) << zoned;
            ASSERT_EQ(back.zone, zone) << zoned;
        }
    }
}

std::vector<uint8>
timetypes_be(uint64 value, int bytes)
{
    std::vector<uint8> out(bytes);
    for (int i = bytes - 1; i >= 0; i--) {
        out[i] = (uint8) value;
        value >>= 8;
    }
    return out;
}

Datum
timetypes_receive(QzFunction recv, const std::vector<uint8> &bytes, int32 typmod = -1)
{
    return DirectFunctionCall3(recv, PointerGetDatum(message_of(bytes)),
                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
}

TEST_F(TimeTypes, BinaryForms)
{
    TimeADT time = timetypes_hms(1, 0, 0, 5);
    EXPECT_EQ(send_bytes(time_send, TimeADTGetDatum(time)), timetypes_be((uint64) time, 8));
    EXPECT_EQ(DatumGetTimeADT(timetypes_receive(time_recv, timetypes_be((uint64) time, 8))), time);
    EXPECT_EQ(DatumGetTimeADT(timetypes_receive(time_recv, timetypes_be((uint64) time, 8), 5)),
              time + 5);
    EXPECT_EQ(DatumGetTimeADT(timetypes_receive(time_recv, timetypes_be(USECS_PER_DAY, 8))),
              USECS_PER_DAY);

    TimeTzADT value = {time, -19800};
    std::vector<uint8> expected = timetypes_be((uint64) time, 8);
    std::vector<uint8> zone = timetypes_be((uint32) -19800, 4);
    expected.insert(expected.end(), zone.begin(), zone.end());
    EXPECT_EQ(send_bytes(timetz_send, TimeTzADTPGetDatum(&value)), expected);
    TimeTzADT *back = DatumGetTimeTzADTP(timetypes_receive(timetz_recv, expected));
    EXPECT_EQ(back->time, time);
    EXPECT_EQ(back->zone, -19800);

    auto timetz_bytes = [](int64 t, int32 z) {
        std::vector<uint8> bytes = timetypes_be((uint64) t, 8);
        std::vector<uint8> zone_bytes = timetypes_be((uint32) z, 4);
        bytes.insert(bytes.end(), zone_bytes.begin(), zone_bytes.end());
        return bytes;
    };
    EXPECT_EQ(DatumGetTimeTzADTP(timetypes_receive(timetz_recv, timetz_bytes(0, 57599)))->zone,
              57599);
    EXPECT_EQ(DatumGetTimeTzADTP(timetypes_receive(timetz_recv, timetz_bytes(0, -57599)))->zone,
              -57599);

    struct
    {
        QzFunction recv;
        std::vector<uint8> bytes;
        const char *sqlstate;
        const char *message;
    } refused[] = {
        {time_recv, timetypes_be((uint64) -1, 8), "22008", "time out of range"},
        {time_recv, timetypes_be(USECS_PER_DAY + 1, 8), "22008", "time out of range"},
        {timetz_recv, timetz_bytes(USECS_PER_DAY + 1, 0), "22008", "time out of range"},
        {timetz_recv, timetz_bytes(0, 57600), "22009", "time zone displacement out of range"},
        {timetz_recv, timetz_bytes(0, -57600), "22009", "time zone displacement out of range"},
        {timetz_recv, timetypes_be(0, 8), "08P01", "insufficient data left in message"},
    };
    for (const auto &r : refused) {
        auto [sqlstate, message] = error_of([&] { timetypes_receive(r.recv, r.bytes); });
        EXPECT_EQ(sqlstate, r.sqlstate) << r.message;
        EXPECT_EQ(message, r.message);
    }
}

std::vector<std::string> timetypes_warnings;

void
timetypes_capture_warning(ErrorData *edata)
{
    if (edata->level == WARNING)
        timetypes_warnings.push_back(edata->message);
    edata->to_server_log = false;
}

TEST_F(TimeTypes, TypeModifiersAndRounding)
{
    auto typmodin = [](QzFunction function, std::vector<const char *> elements) {
        return DatumGetInt32(
            DirectFunctionCall1(function, PointerGetDatum(typmod_cstring_array(elements))));
    };
    EXPECT_EQ(typmodin(timetypmodin, {"0"}), 0);
    EXPECT_EQ(typmodin(timetztypmodin, {"6"}), 6);

    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = timetypes_capture_warning;
    timetypes_warnings.clear();
    int32 reduced = typmodin(timetypmodin, {"7"});
    int32 reduced_tz = typmodin(timetztypmodin, {"9"});
    emit_log_hook = saved_hook;
    EXPECT_EQ(reduced, 6);
    EXPECT_EQ(reduced_tz, 6);
    ASSERT_EQ(timetypes_warnings.size(), 2u);
    EXPECT_EQ(timetypes_warnings[0], "TIME(7) precision reduced to maximum allowed, 6");
    EXPECT_EQ(timetypes_warnings[1],
              "TIME(9) WITH TIME ZONE precision reduced to maximum allowed, 6");

    struct
    {
        QzFunction function;
        std::vector<const char *> elements;
        const char *message;
    } refused[] = {
        {timetypmodin, {"-1"}, "TIME(-1) precision must not be negative"},
        {timetztypmodin, {"-1"}, "TIME(-1) WITH TIME ZONE precision must not be negative"},
        {timetypmodin, {"1", "2"}, "invalid type modifier"},
        {timetztypmodin, {}, "invalid type modifier"},
    };
    for (const auto &r : refused) {
        auto [sqlstate, message] = error_of([&] { typmodin(r.function, r.elements); });
        EXPECT_EQ(sqlstate, "22023") << r.message;
        EXPECT_EQ(message, r.message);
    }

    auto typmodout = [](QzFunction function, int32 typmod) {
        return std::string(DatumGetCString(DirectFunctionCall1(function, Int32GetDatum(typmod))));
    };
    EXPECT_EQ(typmodout(timetypmodout, 3), "(3) without time zone");
    EXPECT_EQ(typmodout(timetypmodout, -1), " without time zone");
    EXPECT_EQ(typmodout(timetztypmodout, 0), "(0) with time zone");
    EXPECT_EQ(typmodout(timetztypmodout, -1), " with time zone");

    struct
    {
        TimeADT time;
        int32 typmod;
        TimeADT expected;
    } rounding[] = {
        {1500000, 0, 2000000},
        {1499999, 0, 1000000},
        {-1500000, 0, -2000000}, /* negative times round away from zero too */
        {123456, 3, 123000},
        {123500, 3, 124000},
        {123456, 6, 123456},
        {123456, -1, 123456},
        {123456, 7, 123456}, /* outside 0 .. 6: unchanged */
        {USECS_PER_DAY - 1, 5, USECS_PER_DAY},
    };
    for (const auto &r : rounding) {
        TimeADT time = r.time;
        AdjustTimeForTypmod(&time, r.typmod);
        EXPECT_EQ(time, r.expected) << r.time << " " << r.typmod;
        EXPECT_EQ(DatumGetTimeADT(DirectFunctionCall2(time_scale, TimeADTGetDatum(r.time),
                                                      Int32GetDatum(r.typmod))),
                  r.expected);
    }
    TimeTzADT zoned = {1500000, 3600};
    TimeTzADT *scaled = DatumGetTimeTzADTP(
        DirectFunctionCall2(timetz_scale, TimeTzADTPGetDatum(&zoned), Int32GetDatum(0)));
    EXPECT_EQ(scaled->time, 2000000);
    EXPECT_EQ(scaled->zone, 3600);
    EXPECT_EQ(zoned.time, 1500000); /* the argument is left alone */
}

/* A precision coercion time_scale(source, typmod) as the planner sees it. */
FuncExpr *
timetypes_coercion(Node *source, std::optional<int32> typmod)
{
    Const *modifier = typmod.has_value()
                          ? makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(*typmod), false, true)
                          : makeConst(INT4OID, -1, InvalidOid, 4, (Datum) 0, true, true);
    return makeFuncExpr(F_TIME_SCALE, TIMEOID, list_make2(source, modifier), InvalidOid,
                        InvalidOid, COERCE_EXPLICIT_CALL);
}

TEST_F(TimeTypes, PlannerDropsCoercionsThatKeepEveryDigit)
{
    struct
    {
        int32 source_typmod;
        std::optional<int32> new_typmod;
        bool simplified;
    } cases[] = {
        {3, 4, true},          {3, 3, true},   {4, 3, false}, {-1, 3, false},
        {-1, 6, true},         {2, -1, true},  {-1, -1, true},
        {3, std::nullopt, false}, /* a null modifier is left to the function */
    };
    for (const auto &c : cases) {
        Var *source = makeVar(1, 1, TIMEOID, c.source_typmod, InvalidOid, 0);
        FuncExpr *call = timetypes_coercion((Node *) source, c.new_typmod);
        SimplifySupportRequest request = {};
        request.type = T_SimplifySupportRequest;
        request.fcall = call;
        Node *result =
            (Node *) DatumGetPointer(DirectFunctionCall1(time_support, PointerGetDatum(&request)));
        EXPECT_EQ(result != nullptr, c.simplified)
            << c.source_typmod << " -> " << c.new_typmod.value_or(-99);
        if (result != nullptr) {
            EXPECT_EQ(exprType(result), TIMEOID);
            EXPECT_EQ(exprTypmod(result), *c.new_typmod);
        }
    }

    /* A modifier computed at run time, and requests of other kinds, are left alone. */
    Var *source = makeVar(1, 1, TIMEOID, 3, InvalidOid, 0);
    Var *modifier = makeVar(1, 2, INT4OID, -1, InvalidOid, 0);
    FuncExpr *call = makeFuncExpr(F_TIME_SCALE, TIMEOID, list_make2(source, modifier), InvalidOid,
                                  InvalidOid, COERCE_EXPLICIT_CALL);
    EXPECT_EQ(TemporalSimplify(MAX_TIME_PRECISION, (Node *) call), nullptr);
    ErrorSaveArea other = {};
    other.type = T_ErrorSaveArea;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(time_support, PointerGetDatum(&other))),
              nullptr);
}

TEST_F(TimeTypes, TimeWithZoneOrdersByInstantThenZone)
{
    /* 12:00+02 and 11:00+01 are both 10:00 UTC; the zone further east sorts first. */
    TimeTzADT values[] = {
        timetypes_timetz("09:00+00"), timetypes_timetz("12:00+02"), timetypes_timetz("11:00+01"),
        timetypes_timetz("10:00+00"), timetypes_timetz("05:00-05"), timetypes_timetz("10:00:01+00"),
    };
    for (size_t i = 0; i < lengthof(values); i++) {
        for (size_t j = 0; j < lengthof(values); j++) {
            Datum left = TimeTzADTPGetDatum(&values[i]);
            Datum right = TimeTzADTPGetDatum(&values[j]);
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timetz_cmp, left, right)), expected)
                << i << " " << j;
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_eq, left, right)), i == j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_ne, left, right)), i != j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_lt, left, right)), i < j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_le, left, right)), i <= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_gt, left, right)), i > j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_ge, left, right)), i >= j);
            EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(timetz_larger, left, right)),
                      &values[std::max(i, j)]);
            EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(timetz_smaller, left, right)),
                      &values[std::min(i, j)]);
        }
    }

    /* Equal values hash alike; the same instant in another zone is another value. */
    TimeTzADT copy = values[1];
    auto hash = [](TimeTzADT *value) {
        return DatumGetUInt32(DirectFunctionCall1(timetz_hash, TimeTzADTPGetDatum(value)));
    };
    auto hash_extended = [](TimeTzADT *value, int64 seed) {
        return DatumGetUInt64(DirectFunctionCall2(timetz_hash_extended, TimeTzADTPGetDatum(value),
                                                  Int64GetDatum(seed)));
    };
    EXPECT_EQ(hash(&copy), hash(&values[1]));
    EXPECT_NE(hash(&values[1]), hash(&values[2]));
    EXPECT_EQ(hash_extended(&copy, 7), hash_extended(&values[1], 7));
    EXPECT_NE(hash_extended(&copy, 7), hash_extended(&copy, 8));
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(time_hash, TimeADTGetDatum(42))),
              DatumGetUInt32(DirectFunctionCall1(hashint8, Int64GetDatum(42))));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(time_hash_extended, TimeADTGetDatum(42),
                                                 Int64GetDatum(3))),
              DatumGetUInt64(
                  DirectFunctionCall2(hashint8extended, Int64GetDatum(42), Int64GetDatum(3))));

    /* time ordering, larger and smaller */
    Datum early = TimeADTGetDatum(1);
    Datum late = TimeADTGetDatum(2);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(time_cmp, early, late)), -1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(time_cmp, late, late)), 0);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(time_lt, early, late)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(time_le, late, late)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(time_ge, late, early)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(time_ne, late, early)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(time_eq, late, late)));
    EXPECT_EQ(DatumGetTimeADT(DirectFunctionCall2(time_larger, early, late)), 2);
    EXPECT_EQ(DatumGetTimeADT(DirectFunctionCall2(time_smaller, early, late)), 1);
}

TEST_F(TimeTypes, ConversionsFromTimestampsAndBetweenTheTypes)
{
    Timestamp moment = 3 * USECS_PER_DAY + timetypes_hms(20, 30, 15, 250); /* 2000-01-04 */
    set_zone("Asia/Tokyo");
    EXPECT_EQ(DatumGetTimeADT(DirectFunctionCall1(timestamp_time, TimestampGetDatum(moment))),
              timetypes_hms(20, 30, 15, 250));
    EXPECT_EQ(DatumGetTimeADT(DirectFunctionCall1(timestamptz_time, TimestampGetDatum(moment))),
              timetypes_hms(5, 30, 15, 250));
    TimeTzADT *zoned =
        DatumGetTimeTzADTP(DirectFunctionCall1(timestamptz_timetz, TimestampGetDatum(moment)));
    EXPECT_EQ(zoned->time, timetypes_hms(5, 30, 15, 250));
    EXPECT_EQ(zoned->zone, -9 * 3600);
    EXPECT_EQ(DatumGetTimeADT(DirectFunctionCall1(timetz_time, TimeTzADTPGetDatum(zoned))),
              timetypes_hms(5, 30, 15, 250));

    /* Infinite timestamps have no time of day: SQL null. */
    for (QzFunction convert : {timestamp_time, timestamptz_time, timestamptz_timetz}) {
        for (Timestamp infinite : {DT_NOBEGIN, DT_NOEND}) {
            LOCAL_FCINFO(fcinfo, 1);
            InitFunctionCallRecord(*fcinfo, nullptr, 1, InvalidOid, nullptr, nullptr);
            fcinfo->args[0].value = TimestampGetDatum(infinite);
            fcinfo->args[0].is_null = false;
            convert(fcinfo);
            EXPECT_TRUE(fcinfo->is_null);
        }
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall1(convert, TimestampGetDatum(MIN_TIMESTAMP - USECS_PER_DAY));
        });
        EXPECT_EQ(message, "timestamp out of range");
    }

    /* time to timetz takes the session zone's offset on the transaction's date. */
    TimestampTz summer = 182 * USECS_PER_DAY; /* 2000-07-01 */
    SetParallelStartTimestamps(summer, summer);
    set_zone("America/New_York");
    TimeTzADT *with_zone = DatumGetTimeTzADTP(
        DirectFunctionCall1(time_timetz, TimeADTGetDatum(timetypes_hms(12, 0, 0))));
    EXPECT_EQ(with_zone->time, timetypes_hms(12, 0, 0));
    EXPECT_EQ(with_zone->zone, 4 * 3600);
    SetParallelStartTimestamps(0, 0);
    with_zone = DatumGetTimeTzADTP(
        DirectFunctionCall1(time_timetz, TimeADTGetDatum(timetypes_hms(12, 0, 0))));
    EXPECT_EQ(with_zone->zone, 5 * 3600);
}

float8
timetypes_part(QzFunction part, const char *unit, Datum value)
{
    return DatumGetFloat8(DirectFunctionCall2(part, PointerGetDatum(cstring_to_text(unit)), value));
}

TEST_F(TimeTypes, FieldExtraction)
{
    TimeADT time = timetypes_hms(13, 45, 12, 345678);
    Datum plain = TimeADTGetDatum(time);
    struct
    {
        const char *unit;
        float8 expected;
    } fields[] = {
        {"microseconds", 12345678},
        {"milliseconds", 12345.678},
        {"second", 12.345678},
        {"Minute", 45},
        {"HOUR", 13},
        {"epoch", 49512.345678},
    };
    for (const auto &f : fields)
        EXPECT_DOUBLE_EQ(timetypes_part(time_part, f.unit, plain), f.expected) << f.unit;

    TimeTzADT india = timetypes_timetz("12:00-05:30");
    Datum zoned = TimeTzADTPGetDatum(&india);
    EXPECT_EQ(timetypes_part(timetz_part, "timezone", zoned), -19800);
    EXPECT_EQ(timetypes_part(timetz_part, "timezone_hour", zoned), -5);
    EXPECT_EQ(timetypes_part(timetz_part, "timezone_minute", zoned), -30);
    EXPECT_EQ(timetypes_part(timetz_part, "hour", zoned), 12);
    TimeTzADT one_east = timetypes_timetz("01:00+01");
    EXPECT_EQ(timetypes_part(timetz_part, "epoch", TimeTzADTPGetDatum(&one_east)), 0);

    struct
    {
        QzFunction part;
        Datum value;
        const char *unit;
        const char *sqlstate;
        const char *message;
    } refused[] = {
        {time_part, plain, "day", "0A000",
         "unit \"day\" not supported for type time without time zone"},
        {time_part, plain, "timezone", "0A000",
         "unit \"timezone\" not supported for type time without time zone"},
        {timetz_part, zoned, "month", "0A000",
         "unit \"month\" not supported for type time with time zone"},
        {time_part, plain, "foo", "22023",
         "unit \"foo\" not recognized for type time without time zone"},
        {timetz_part, zoned, "infinity", "22023",
         "unit \"infinity\" not recognized for type time with time zone"},
    };
    for (const auto &r : refused) {
        auto [sqlstate, message] = error_of([&] { timetypes_part(r.part, r.unit, r.value); });
        EXPECT_EQ(sqlstate, r.sqlstate) << r.unit;
        EXPECT_EQ(message, r.message);
    }
}

TimeTzADT
timetypes_at_zone(const char *zone, TimeTzADT value)
{
    return *DatumGetTimeTzADTP(DirectFunctionCall2(
        timetz_zone, PointerGetDatum(cstring_to_text(zone)), TimeTzADTPGetDatum(&value)));
}

TEST_F(TimeTypes, AtTimeZone)
{
    TimestampTz winter = 0; /* the transaction started on 2000-01-01 */
    SetParallelStartTimestamps(winter, winter);

    struct
    {
        const char *zone;
        const char *value;
        const char *expected;
    } cases[] = {
        {"UTC", "12:00+02", "10:00:00+00"},
        {"est", "12:00+02", "05:00:00-05"},          /* a fixed abbreviation */
        {"EST", "12:00+02", "05:00:00-05"},
        {"Asia/Tokyo", "20:00+00", "05:00:00+09"},   /* wraps past midnight */
        {"America/New_York", "03:00+00", "22:00:00-05"}, /* wraps back before midnight */
        {"msk", "12:00+00", "15:00:00+03"},          /* a dynamic abbreviation */
        {"UTC", "24:00+00", "00:00:00+00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(timetypes_timetz_text(timetypes_at_zone(c.zone, timetypes_timetz(c.value))),
                  c.expected)
            << c.zone << " " << c.value;

    /* A named zone takes its offset at the transaction's start. */
    TimestampTz summer = 182 * USECS_PER_DAY;
    SetParallelStartTimestamps(summer, summer);
    EXPECT_EQ(timetypes_timetz_text(
                  timetypes_at_zone("America/New_York", timetypes_timetz("12:00+00"))),
              "08:00:00-04");

    /* An unknown zone raises, and leaves the next call working. */
    auto [sqlstate, message] =
        error_of([&] { timetypes_at_zone("Mars/Phobos", timetypes_timetz("12:00+00")); });
    EXPECT_EQ(sqlstate, "22023");
    EXPECT_EQ(message, "time zone \"Mars/Phobos\" not recognized");
    auto [bad_sqlstate, bad_message] =
        error_of([&] { timetypes_at_zone("badzone", timetypes_timetz("12:00+00")); });
    EXPECT_EQ(bad_sqlstate, "F0000"); /* an abbreviation whose configured zone is missing */
    EXPECT_EQ(timetypes_timetz_text(timetypes_at_zone("UTC", timetypes_timetz("12:00+02"))),
              "10:00:00+00");

    /* AT LOCAL is the session zone. */
    set_zone("Asia/Tokyo");
    TimeTzADT value = timetypes_timetz("12:00+00");
    TimeTzADT *local =
        DatumGetTimeTzADTP(DirectFunctionCall1(timetz_at_local, TimeTzADTPGetDatum(&value)));
    EXPECT_EQ(timetypes_timetz_text(*local), "21:00:00+09");
}

TEST_F(TimeTypes, MakeTime)
{
    auto make = [](int32 hour, int32 minute, float8 second) {
        return DatumGetTimeADT(DirectFunctionCall3(make_time, Int32GetDatum(hour),
                                                   Int32GetDatum(minute), Float8GetDatum(second)));
    };
    EXPECT_EQ(make(13, 5, 7.25), timetypes_hms(13, 5, 7, 250000));
    EXPECT_EQ(make(24, 0, 0), USECS_PER_DAY);
    EXPECT_EQ(make(23, 59, 60), USECS_PER_DAY);
    EXPECT_EQ(make(0, 0, 0.0000004), 0); /* rounded to the microsecond */

    struct
    {
        int32 hour, minute;
        float8 second;
        const char *message;
    } refused[] = {
        {24, 0, 0.5, "time field value out of range: 24:00:0.5"},
        {23, 59, 60.5, "time field value out of range: 23:59:60.5"},
        {-1, 0, 0, "time field value out of range: -1:00:00"},
        {25, 0, 0, "time field value out of range: 25:00:00"},
        {12, 60, 0, "time field value out of range: 12:60:00"},
        {12, 0, -0.5, "time field value out of range: 12:00:-0.5"},
        {12, 0, std::numeric_limits<double>::quiet_NaN(),
         "time field value out of range: 12:00:NaN"},
        {12, 0, std::numeric_limits<double>::infinity(),
         "time field value out of range: 12:00:Infinity"},
    };
    for (const auto &r : refused) {
        auto [sqlstate, message] = error_of([&] { make(r.hour, r.minute, r.second); });
        EXPECT_EQ(sqlstate, "22008") << r.message;
        EXPECT_EQ(message, r.message);
    }
    EXPECT_FALSE(float_time_overflows(24, 0, 0));
    EXPECT_TRUE(float_time_overflows(24, 0, 0.000001));
}

/* OVERLAPS over four arguments, each possibly null; the result or nullopt for SQL null. */
std::optional<bool>
timetypes_overlaps(QzFunction function, const std::vector<std::optional<Datum>> &args)
{
    LOCAL_FCINFO(fcinfo, 4);
    InitFunctionCallRecord(*fcinfo, nullptr, 4, InvalidOid, nullptr, nullptr);
    for (int i = 0; i < 4; i++) {
        fcinfo->args[i].is_null = !args[i].has_value();
        fcinfo->args[i].value = args[i].value_or(0);
    }
    Datum result = function(fcinfo);
    if (fcinfo->is_null)
        return std::nullopt;
    return DatumGetBool(result);
}

TEST_F(TimeTypes, Overlaps)
{
    auto t = [](int hour) { return std::optional<Datum>(TimeADTGetDatum(hour * USECS_PER_HOUR)); };
    const std::optional<Datum> null;
    const std::optional<bool> unknown;
    struct
    {
        std::vector<std::optional<Datum>> args;
        std::optional<bool> expected;
    } cases[] = {
        {{t(10), t(12), t(11), t(13)}, true},
        {{t(12), t(10), t(13), t(11)}, true},  /* reversed periods are swapped */
        {{t(10), t(11), t(11), t(12)}, false}, /* touching is not overlapping */
        {{t(10), t(11), t(12), t(13)}, false},
        {{t(10), t(10), t(10), t(10)}, true},  /* equal starts */
        {{t(10), null, t(9), t(11)}, true},
        {{t(10), null, t(11), t(12)}, unknown},
        {{null, t(10), t(9), t(11)}, true},    /* the end stands in for the start */
        {{null, null, t(9), t(11)}, unknown},
        {{t(9), t(11), null, null}, unknown},
        {{t(12), t(13), t(9), null}, unknown},
        {{t(12), t(13), t(9), t(10)}, false},
        {{t(12), null, t(9), t(10)}, unknown},
        {{t(10), null, t(10), t(11)}, unknown},
    };
    for (size_t i = 0; i < lengthof(cases); i++)
        EXPECT_EQ(timetypes_overlaps(overlaps_time, cases[i].args), cases[i].expected) << i;

    /* timetz compares instants: 10:00+00 to 12:00+00 against 13:00+02 to 14:00+02. */
    TimeTzADT values[] = {timetypes_timetz("10:00+00"), timetypes_timetz("12:00+00"),
                          timetypes_timetz("13:00+02"), timetypes_timetz("14:00+02")};
    auto z = [&](int i) { return std::optional<Datum>(TimeTzADTPGetDatum(&values[i])); };
    EXPECT_EQ(timetypes_overlaps(overlaps_timetz, {z(0), z(1), z(2), z(3)}), true);
    EXPECT_EQ(timetypes_overlaps(overlaps_timetz, {z(2), z(3), z(1), null}), unknown);
    /* 14:00+02 and 12:00+00 are one instant, but the zone further east sorts first. */
    EXPECT_EQ(timetypes_overlaps(overlaps_timetz, {z(3), null, z(1), z(0)}), true);
    EXPECT_EQ(timetypes_overlaps(overlaps_timetz, {z(1), null, z(3), z(0)}), unknown);
}

TEST_F(TimeTypes, CurrentTimeAndLocalTime)
{
    TimestampTz start = timetypes_hms(22, 15, 30, 123456); /* 2000-01-01 22:15:30.123456 UTC */
    SetParallelStartTimestamps(start, start);
    set_zone("Asia/Tokyo");

    TimeTzADT *now = GetSQLCurrentTime(-1);
    EXPECT_EQ(now->time, timetypes_hms(7, 15, 30, 123456));
    EXPECT_EQ(now->zone, -9 * 3600);
    EXPECT_EQ(GetSQLCurrentTime(2)->time, timetypes_hms(7, 15, 30, 120000));
    EXPECT_EQ(GetSQLLocalTime(-1), timetypes_hms(7, 15, 30, 123456));
    EXPECT_EQ(GetSQLLocalTime(0), timetypes_hms(7, 15, 30));

    set_zone("UTC");
    EXPECT_EQ(GetSQLLocalTime(-1), start);
    EXPECT_EQ(GetSQLCurrentTime(-1)->zone, 0);
}

} // namespace

namespace {

Interval *
timetypes_interval(const char *text)
{
    return DatumGetIntervalP(DirectFunctionCall3(interval_in, CStringGetDatum(text),
                                                 ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
}

std::string
timetypes_time_text(Datum value)
{
    return output_text(time_out, value);
}

TEST_F(TimeTypes, IntervalArithmeticWrapsAroundTheDay)
{
    struct Case
    {
        const char *time;
        const char *span;
        const char *sum;
        const char *difference;
    };
    const Case cases[] = {
        {"23:00", "2 hours", "01:00:00", "21:00:00"},
        {"01:00", "-2 hours", "23:00:00", "03:00:00"},
        {"12:00", "1 day 1 hour", "13:00:00", "11:00:00"}, /* days do not count */
        {"12:00", "1 mon -30 minutes", "11:30:00", "12:30:00"},
        {"00:00", "24:00:00", "00:00:00", "00:00:00"},
        {"24:00", "00:00:00", "00:00:00", "00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.time) + " +/- " + c.span);
        Datum time = TimeADTGetDatum(timetypes_time(c.time));
        Datum span = IntervalPGetDatum(timetypes_interval(c.span));
        EXPECT_EQ(timetypes_time_text(DirectFunctionCall2(time_pl_interval, time, span)), c.sum);
        EXPECT_EQ(timetypes_time_text(DirectFunctionCall2(time_mi_interval, time, span)),
                  c.difference);
        /* timetz moves the same way and keeps its zone. */
        TimeTzADT zoned = {DatumGetTimeADT(time), -3600};
        TimeTzADT *moved = DatumGetTimeTzADTP(
            DirectFunctionCall2(timetz_pl_interval, TimeTzADTPGetDatum(&zoned), span));
        EXPECT_EQ(timetypes_time_text(TimeADTGetDatum(moved->time)), c.sum);
        EXPECT_EQ(moved->zone, -3600);
        moved = DatumGetTimeTzADTP(
            DirectFunctionCall2(timetz_mi_interval, TimeTzADTPGetDatum(&zoned), span));
        EXPECT_EQ(timetypes_time_text(TimeADTGetDatum(moved->time)), c.difference);
    }

    /* The extreme finite time parts are reduced modulo a day before any sum can overflow. */
    struct Extreme
    {
        int64 micros;
        const char *sum;
        const char *difference;
    };
    const Extreme extremes[] = {{QZ_INT64_MIN, "07:59:05.224192", "16:00:54.775808"},
                                {QZ_INT64_MAX, "16:00:54.775807", "07:59:05.224193"}};
    for (const Extreme &e : extremes) {
        Interval span = {e.micros, 0, 0};
        Datum noon_time = TimeADTGetDatum(timetypes_hms(12, 0, 0));
        EXPECT_EQ(timetypes_time_text(
                      DirectFunctionCall2(time_pl_interval, noon_time, IntervalPGetDatum(&span))),
                  e.sum);
        EXPECT_EQ(timetypes_time_text(
                      DirectFunctionCall2(time_mi_interval, noon_time, IntervalPGetDatum(&span))),
                  e.difference);
    }

    TimeTzADT noon = {timetypes_hms(12, 0, 0), 0};
    struct Refusal
    {
        QzFunction function;
        Datum value;
        const char *message;
    };
    for (const char *infinite : {"infinity", "-infinity"}) {
        Datum span = IntervalPGetDatum(timetypes_interval(infinite));
        const Refusal refusals[] = {
            {time_pl_interval, TimeADTGetDatum(0), "cannot add infinite interval to time"},
            {time_mi_interval, TimeADTGetDatum(0), "cannot subtract infinite interval from time"},
            {timetz_pl_interval, TimeTzADTPGetDatum(&noon), "cannot add infinite interval to time"},
            {timetz_mi_interval, TimeTzADTPGetDatum(&noon),
             "cannot subtract infinite interval from time"},
        };
        for (const Refusal &r : refusals)
            EXPECT_EQ(error_of([&] { DirectFunctionCall2(r.function, r.value, span); }),
                      (std::pair<std::string, std::string>{"22008", r.message}));
        EXPECT_EQ(error_of([&] { DirectFunctionCall1(interval_time, span); }),
                  (std::pair<std::string, std::string>{"22008",
                                                       "cannot convert infinite interval to time"}));
    }
}

TEST_F(TimeTypes, ConversionsWithIntervals)
{
    Datum late = TimeADTGetDatum(timetypes_hms(23, 0, 0));
    Datum early = TimeADTGetDatum(timetypes_hms(1, 30, 0));
    EXPECT_EQ(output_text(interval_out, DirectFunctionCall2(time_mi_time, late, early)),
              "21:30:00");
    EXPECT_EQ(output_text(interval_out, DirectFunctionCall2(time_mi_time, early, late)),
              "-21:30:00");
    EXPECT_EQ(output_text(interval_out, DirectFunctionCall1(time_interval, late)), "23:00:00");
    EXPECT_EQ(output_text(interval_out, DirectFunctionCall1(
                                            time_interval, TimeADTGetDatum(USECS_PER_DAY))),
              "24:00:00");
    struct Case
    {
        const char *span;
        const char *time;
    };
    const Case cases[] = {{"25:30", "01:30:00"}, {"-01:00", "23:00:00"},
                          {"3 days 02:00", "02:00:00"}, {"-48:00", "00:00:00"}};
    for (const Case &c : cases)
        EXPECT_EQ(timetypes_time_text(DirectFunctionCall1(
                      interval_time, IntervalPGetDatum(timetypes_interval(c.span)))),
                  c.time)
            << c.span;
}

/* The window test as the executor calls it: value, base, offset, subtract, less. */
bool
timetypes_in_range(QzFunction function, Datum value, Datum base, const char *offset,
                   bool subtract, bool less)
{
    return DatumGetBool(DirectFunctionCall5(function, value, base,
                                            IntervalPGetDatum(timetypes_interval(offset)),
                                            BoolGetDatum(subtract), BoolGetDatum(less)));
}

TEST_F(TimeTypes, WindowOffsetTests)
{
    Datum ten = TimeADTGetDatum(timetypes_hms(10, 0, 0));
    Datum eleven = TimeADTGetDatum(timetypes_hms(11, 0, 0));
    Datum nine = TimeADTGetDatum(timetypes_hms(9, 0, 0));
    /* 11:00 is within 1 hour following 10:00, 9:00 is not; 9:00 is within 1 hour preceding. */
    EXPECT_TRUE(timetypes_in_range(in_range_time_interval, eleven, ten, "1 hour", false, true));
    EXPECT_FALSE(timetypes_in_range(in_range_time_interval, eleven, ten, "59 minutes", false,
                                    true));
    EXPECT_TRUE(timetypes_in_range(in_range_time_interval, nine, ten, "1 hour", true, false));
    EXPECT_FALSE(timetypes_in_range(in_range_time_interval, nine, ten, "59 minutes", true, false));
    /* Days are ignored: the bound does not wrap past midnight. */
    EXPECT_FALSE(timetypes_in_range(in_range_time_interval, eleven, ten, "1 day", false, true));
    /* An offset that overflows puts the bound beyond every time: the answer is less. */
    for (bool less : {true, false})
        EXPECT_EQ(timetypes_in_range(in_range_time_interval, eleven, ten, "infinity", false, less),
                  less);
    for (const char *negative : {"-1 hour", "-infinity"})
        EXPECT_EQ(error_of([&] {
                      timetypes_in_range(in_range_time_interval, eleven, ten, negative, false,
                                         true);
                  }),
                  (std::pair<std::string, std::string>{
                      "22013", "invalid preceding or following size in window function"}));

    /* timetz: the bound takes the base's zone and compares by instant then zone. */
    TimeTzADT base = timetypes_timetz("10:00+00");
    TimeTzADT same_instant_east = timetypes_timetz("12:00+02");
    TimeTzADT later = timetypes_timetz("10:30+00");
    Datum b = TimeTzADTPGetDatum(&base);
    EXPECT_TRUE(timetypes_in_range(in_range_timetz_interval, TimeTzADTPGetDatum(&later), b,
                                   "30 minutes", false, true));
    EXPECT_FALSE(timetypes_in_range(in_range_timetz_interval, TimeTzADTPGetDatum(&later), b,
                                    "29 minutes", false, true));
    /* Equal instant, zone further east (smaller): sorts before the bound 10:00+00. */
    EXPECT_TRUE(timetypes_in_range(in_range_timetz_interval,
                                   TimeTzADTPGetDatum(&same_instant_east), b, "0", false, true));
    EXPECT_FALSE(timetypes_in_range(in_range_timetz_interval,
                                    TimeTzADTPGetDatum(&same_instant_east), b, "0", false, false));
    EXPECT_TRUE(timetypes_in_range(in_range_timetz_interval, TimeTzADTPGetDatum(&later), b,
                                   "infinity", false, true));
    EXPECT_EQ(error_of([&] {
                  timetypes_in_range(in_range_timetz_interval, b, b, "-1 second", true, true);
              }).first,
              "22013");
}

TEST_F(TimeTypes, AtTimeZoneWithAnInterval)
{
    struct Case
    {
        const char *zone;
        const char *value;
        const char *expected;
    };
    const Case cases[] = {
        {"-05:00", "12:00+00", "07:00:00-05"},
        {"+05:30", "20:00+00", "01:30:00+05:30"},
        {"00:00:01.9", "00:00+00", "00:00:01+00:00:01"},
        {"-48:00", "12:00+00", "12:00:00-48"}, /* only the time of day moves */
    };
    for (const Case &c : cases) {
        TimeTzADT value = timetypes_timetz(c.value);
        TimeTzADT *result = DatumGetTimeTzADTP(
            DirectFunctionCall2(timetz_izone, IntervalPGetDatum(timetypes_interval(c.zone)),
                                TimeTzADTPGetDatum(&value)));
        EXPECT_EQ(timetypes_timetz_text(*result), c.expected) << c.zone;
    }
    TimeTzADT noon = timetypes_timetz("12:00+00");
    struct Bad
    {
        const char *zone;
        const char *sqlstate;
        const char *message;
    };
    const Bad bad[] = {
        {"1 day", "22023", "interval time zone \"1 day\" must not include months or days"},
        {"infinity", "22023", "interval time zone \"infinity\" must be finite"},
        /* Beyond 32-bit seconds the zone could not be stored. */
        {"1000000 hours", "22009", "time zone displacement out of range"},
    };
    for (const Bad &b : bad)
        EXPECT_EQ(error_of([&] {
                      DirectFunctionCall2(timetz_izone, IntervalPGetDatum(timetypes_interval(b.zone)),
                                          TimeTzADTPGetDatum(&noon));
                  }),
                  (std::pair<std::string, std::string>{b.sqlstate, b.message}))
            << b.zone;
}

std::string
timetypes_extract(QzFunction extract, const char *unit, Datum value)
{
    return output_text(numeric_out,
                       DirectFunctionCall2(extract, PointerGetDatum(cstring_to_text(unit)), value));
}

TEST_F(TimeTypes, NumericFieldExtractionIsExact)
{
    Datum plain = TimeADTGetDatum(timetypes_hms(13, 45, 12, 345678));
    struct Case
    {
        const char *unit;
        const char *expected;
    };
    const Case cases[] = {
        {"microseconds", "12345678"}, {"milliseconds", "12345.678"}, {"second", "12.345678"},
        {"minute", "45"},             {"hour", "13"},                {"epoch", "49512.345678"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(timetypes_extract(extract_time, c.unit, plain), c.expected) << c.unit;

    TimeTzADT india = timetypes_timetz("12:00:00.5-05:30");
    Datum zoned = TimeTzADTPGetDatum(&india);
    const Case zoned_cases[] = {
        {"timezone", "-19800"}, {"timezone_hour", "-5"}, {"timezone_minute", "-30"},
        {"second", "0.500000"}, {"epoch", "63000.500000"},
    };
    for (const Case &c : zoned_cases)
        EXPECT_EQ(timetypes_extract(extract_timetz, c.unit, zoned), c.expected) << c.unit;
    TimeTzADT one_east = timetypes_timetz("01:00+01");
    EXPECT_EQ(timetypes_extract(extract_timetz, "epoch", TimeTzADTPGetDatum(&one_east)),
              "0.000000");

    EXPECT_EQ(error_of([&] { timetypes_extract(extract_time, "timezone", plain); }),
              (std::pair<std::string, std::string>{
                  "0A000", "unit \"timezone\" not supported for type time without time zone"}));
    EXPECT_EQ(error_of([&] { timetypes_extract(extract_timetz, "foo", zoned); }),
              (std::pair<std::string, std::string>{
                  "22023", "unit \"foo\" not recognized for type time with time zone"}));
}

} // namespace
