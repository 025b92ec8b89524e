/*
 * uuid_test.cpp
 *    The uuid type: the forms its text input accepts and refuses, the canonical output,
 *    bytewise ordering through every path (operators, abbreviated keys, skip steps with
 *    carries), and the generators: version and variant bits, strictly increasing
 *    time-ordered values, and the timestamps extracted from them.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../../storage/storage_test_support.h"
#include "datetime_test_support.h"
#include "utils/guc_vars.h"
#include "utils/skipsupport.h"
#include "utils/sortsupport.h"
#include "utils/uuid.h"

namespace {

class UuidType : public DateTimeTest
{
};

Datum
uuidtest_value(const char *text)
{
    return DirectFunctionCall1(uuid_in, CStringGetDatum(text));
}

Datum
uuidtest_from_bytes(const std::vector<uint8> &bytes)
{
    qz_uuid_t *uuid = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));
    memcpy(uuid->data, bytes.data(), UUID_LEN);
    return UUIDPGetDatum(uuid);
}

/* A message buffer holding bytes, for the receive function. */
StringInfo
uuidtest_message(const std::vector<uint8> &bytes)
{
    StringInfo buffer = makeStringInfo();
    appendBinaryStringInfo(buffer, bytes.data(), (int) bytes.size());
    return buffer;
}

std::string
uuidtest_text(Datum value)
{
    return output_text(uuid_out, value);
}

/* A call with at most one argument, as the function manager makes it; is_null tells null. */
Datum
uuidtest_call(QzFunction function, const std::vector<Datum> &args, bool *is_null)
{
    LOCAL_FCINFO(fcinfo, 1);
    InitFunctionCallRecord(*fcinfo, nullptr, (int16) args.size(), InvalidOid, nullptr, nullptr);
    for (size_t i = 0; i < args.size(); i++) {
        fcinfo->args[i].value = args[i];
        fcinfo->args[i].is_null = false;
    }
    Datum result = function(fcinfo);
    *is_null = fcinfo->is_null;
    return result;
}

Datum
uuidtest_generate(QzFunction generator)
{
    bool is_null;
    return uuidtest_call(generator, {}, &is_null);
}

/* The function's result as text (an int2 as its number; output null for one), or "null". */
std::string
uuidtest_nullable(QzFunction function, Datum value, QzFunction output)
{
    bool is_null;
    Datum result = uuidtest_call(function, {value}, &is_null);
    if (is_null)
        return "null";
    if (output == nullptr)
        return std::to_string(DatumGetInt16(result));
    return output_text(output, result);
}

TEST_F(UuidType, TextForms)
{
    const char *canonical = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
    const char *accepted[] = {
        "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
        "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
        "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
        "a0eebc999c0b4ef8bb6d6bb9bd380a11",
        "a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11",
        "{a0eebc999c0b4ef8bb6d6bb9bd380a11}",
    };
    for (const char *text : accepted) {
        InputResult result = read_input(uuid_in, text);
        ASSERT_TRUE(result.ok) << text;
        EXPECT_EQ(uuidtest_text(result.value), canonical) << text;
    }

    const char *refused[] = {
        "a0eeb-c99-9c0b-4ef8-bb6d-6bb9bd380a11",   /* hyphen after three digits... */
        "a0e-ebc99-9c0b-4ef8-bb6d-6bb9bd380a11",   /* ... and after an odd count */
        "a0eebc99--9c0b-4ef8-bb6d-6bb9bd380a11",   /* two hyphens in a row */
        "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11-",   /* hyphen after the last group */
        "-a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",   /* leading hyphen */
        " a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",   /* leading blank */
        "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11 ",   /* trailing blank */
        "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",   /* opening brace only */
        "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",   /* closing brace only */
        "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}}", /* text after the brace */
        "a0eebc999c0b4ef8bb6d6bb9bd380a1",         /* 31 digits */
        "a0eebc999c0b4ef8bb6d6bb9bd380a111",       /* 33 digits */
        "g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",    /* not a hexadecimal digit */
        "",
        "{}",
    };
    for (const char *text : refused) {
        InputResult result = read_input(uuid_in, text);
        EXPECT_FALSE(result.ok) << text;
        EXPECT_EQ(result.sqlstate, "22P02") << text;
        EXPECT_EQ(result.message, std::string("invalid input syntax for type uuid: \"") + text +
                                      "\"");
    }
}

TEST_F(UuidType, BinaryFormOrderingAndHashing)
{
    std::vector<uint8> bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    Datum value = uuidtest_from_bytes(bytes);
    EXPECT_EQ(uuidtest_text(value), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(send_bytes(uuid_send, value), bytes);
    Datum received = DirectFunctionCall1(uuid_recv, PointerGetDatum(uuidtest_message(bytes)));
    EXPECT_EQ(uuidtest_text(received), "00112233-4455-6677-8899-aabbccddeeff");

    /* A short message is refused, not read past its end. */
    std::vector<uint8> short_message(bytes.begin(), bytes.begin() + 15);
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall1(uuid_recv, PointerGetDatum(uuidtest_message(short_message)));
              }).first,
              "08P01");

    /* Bytes compare unsigned: 0x80 in the first byte sorts after 0x7f. */
    const char *ascending[] = {
        "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000001",
        "00000000-0000-0000-0000-000000000100", "7fffffff-ffff-ffff-ffff-ffffffffffff",
        "80000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff",
    };
    for (size_t i = 0; i < lengthof(ascending); i++) {
        for (size_t j = 0; j < lengthof(ascending); j++) {
            Datum a = uuidtest_value(ascending[i]);
            Datum b = uuidtest_value(ascending[j]);
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            int cmp = DatumGetInt32(DirectFunctionCall2(uuid_cmp, a, b));
            EXPECT_EQ((cmp > 0) - (cmp < 0), expected) << ascending[i] << " " << ascending[j];
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(uuid_lt, a, b)), i < j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(uuid_le, a, b)), i <= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(uuid_eq, a, b)), i == j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(uuid_ne, a, b)), i != j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(uuid_ge, a, b)), i >= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(uuid_gt, a, b)), i > j);
        }
    }

    /* Equal values written differently hash alike; the seed changes the extended hash. */
    Datum plain = uuidtest_value("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
    Datum braced = uuidtest_value("{A0EEBC999C0B4EF8BB6D6BB9BD380A11}");
    EXPECT_EQ(DirectFunctionCall1(uuid_hash, plain), DirectFunctionCall1(uuid_hash, braced));
    EXPECT_EQ(DirectFunctionCall2(uuid_hash_extended, plain, Int64GetDatum(7)),
              DirectFunctionCall2(uuid_hash_extended, braced, Int64GetDatum(7)));
    EXPECT_NE(DirectFunctionCall2(uuid_hash_extended, plain, Int64GetDatum(0)),
              DirectFunctionCall2(uuid_hash_extended, plain, Int64GetDatum(1)));
}

SortSupportData
uuidtest_sort_support(bool abbreviate)
{
    SortSupportData ssup = {};
    ssup.memoryContext = CurrentMemoryContext;
    ssup.abbreviate = abbreviate;
    DirectFunctionCall1(uuid_sortsupport, PointerGetDatum(&ssup));
    return ssup;
}

/* Values that share their first 8 bytes in runs, so that keys tie and the full order decides. */
std::vector<Datum>
uuidtest_random_values(int count, std::mt19937_64 &random)
{
    std::vector<Datum> values;
    for (int i = 0; i < count; i++) {
        std::vector<uint8> bytes(UUID_LEN);
        for (uint8 &byte : bytes)
            byte = (uint8) random();
        if (i % 3 == 1) /* the prefix of the previous value */
            memcpy(bytes.data(), DatumGetUUIDP(values.back())->data, 8);
        values.push_back(uuidtest_from_bytes(bytes));
    }
    return values;
}

TEST_F(UuidType, AbbreviatedKeysAgreeWithByteOrder)
{
    std::mt19937_64 random(42);
    std::vector<Datum> values = uuidtest_random_values(300, random);

    SortSupportData plain = uuidtest_sort_support(false);
    EXPECT_EQ(plain.abbreviationConverter, nullptr);
    SortSupportData ssup = uuidtest_sort_support(true);
    ASSERT_NE(ssup.abbreviationConverter, nullptr);

    /* Sorting by key, ties broken by the full comparator, gives memcmp order. */
    std::vector<std::pair<Datum, Datum>> keyed;
    for (Datum value : values)
        keyed.push_back({ssup.abbreviationConverter(value, &ssup), value});
    std::sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
        int cmp = ssup.comparator(a.first, b.first, &ssup);
        if (cmp == 0)
            cmp = ssup.fullComparator(a.second, b.second, &ssup);
        return cmp < 0;
    });
    std::vector<Datum> expected = values;
    std::sort(expected.begin(), expected.end(), [](Datum a, Datum b) {
        return memcmp(DatumGetUUIDP(a)->data, DatumGetUUIDP(b)->data, UUID_LEN) < 0;
    });
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_EQ(uuidtest_text(keyed[i].second), uuidtest_text(expected[i])) << i;

    /* The key is the first 8 bytes read big-endian. */
    Datum value = uuidtest_value("01020304-0506-0708-090a-0b0c0d0e0f10");
    EXPECT_EQ(ssup.abbreviationConverter(value, &ssup), (Datum) 0x0102030405060708ULL);
    EXPECT_EQ(plain.comparator(value, value, &plain), 0);
}

TEST_F(UuidType, AbbreviationAbortsOnRepeatedPrefixesOnly)
{
    std::mt19937_64 random(7);
    bool saved_trace = trace_sort;
    trace_sort = true;

    /* 20,000 values over 5 prefixes: far fewer than one key in 2000 values is distinct. */
    SortSupportData repeated = uuidtest_sort_support(true);
    for (int i = 0; i < 20000; i++) {
        std::vector<uint8> bytes(UUID_LEN, 0);
        bytes[0] = (uint8) (i % 5);
        bytes[15] = (uint8) random();
        repeated.abbreviationConverter(uuidtest_from_bytes(bytes), &repeated);
    }
    {
        ReportCapture capture(LOG);
        EXPECT_FALSE(repeated.abbreviationAbort(9999, &repeated)); /* too few rows to judge */
        EXPECT_TRUE(repeated.abbreviationAbort(20000, &repeated));
        std::vector<std::string> lines = capture.at_least(LOG);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("uuid_abbrev: aborting abbreviation at cardinality ", 0), 0u)
            << lines[0];
        EXPECT_NE(lines[0].find("after 20000 values (20000 rows)"), std::string::npos);
    }

    /* Random values: past 100,000 distinct keys the estimate stops and abbreviation stays. */
    SortSupportData diverse = uuidtest_sort_support(true);
    std::vector<Datum> values = uuidtest_random_values(1, random);
    for (int i = 0; i < 150000; i++) {
        qz_uuid_t *uuid = DatumGetUUIDP(values[0]);
        for (int b = 0; b < 8; b++)
            uuid->data[b] = (uint8) random();
        diverse.abbreviationConverter(values[0], &diverse);
    }
    {
        ReportCapture capture(LOG);
        EXPECT_FALSE(diverse.abbreviationAbort(150000, &diverse));
        EXPECT_FALSE(diverse.abbreviationAbort(150001, &diverse)); /* no longer estimating */
        std::vector<std::string> lines = capture.at_least(LOG);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("uuid_abbrev: estimation ends at cardinality ", 0), 0u)
            << lines[0];
    }
    trace_sort = saved_trace;
}

TEST_F(UuidType, SkipStepsCarryAcrossBytesAndStopAtTheEnds)
{
    SkipSupportData sksup = {};
    DirectFunctionCall1(uuid_skipsupport, PointerGetDatum(&sksup));
    EXPECT_EQ(uuidtest_text(sksup.lowest_value), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(uuidtest_text(sksup.highest_value), "ffffffff-ffff-ffff-ffff-ffffffffffff");

    struct
    {
        const char *value;
        const char *next; /* nullptr: overflow */
    } steps[] = {
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000001"},
        {"00000000-0000-0000-0000-0000000000ff", "00000000-0000-0000-0000-000000000100"},
        {"00ffffff-ffff-ffff-ffff-ffffffffffff", "01000000-0000-0000-0000-000000000000"},
        {"ffffffff-ffff-ffff-ffff-fffffffffffe", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", nullptr},
    };
    for (const auto &step : steps) {
        Datum value = uuidtest_value(step.value);
        bool overflow = false;
        Datum next = sksup.increment(nullptr, value, &overflow);
        /* The given value is left as it was. */
        EXPECT_EQ(uuidtest_text(value), step.value);
        if (step.next == nullptr) {
            EXPECT_TRUE(overflow) << step.value;
            continue;
        }
        ASSERT_FALSE(overflow) << step.value;
        EXPECT_EQ(uuidtest_text(next), step.next);

        bool underflow = true;
        Datum back = sksup.decrement(nullptr, next, &underflow);
        ASSERT_FALSE(underflow) << step.next;
        EXPECT_EQ(uuidtest_text(back), step.value);
    }
    bool underflow = false;
    sksup.decrement(nullptr, sksup.lowest_value, &underflow);
    EXPECT_TRUE(underflow);
}

TEST_F(UuidType, VersionAndVariant)
{
    struct
    {
        const char *value;
        const char *version;
    } cases[] = {
        {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "4"},
        {"a0eebc99-9c0b-1ef8-8b6d-6bb9bd380a11", "1"},
        {"a0eebc99-9c0b-fef8-bf6d-6bb9bd380a11", "15"},
        {"a0eebc99-9c0b-4ef8-c000-6bb9bd380a11", "null"}, /* another variant */
        {"a0eebc99-9c0b-4ef8-7b6d-6bb9bd380a11", "null"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(uuidtest_nullable(uuid_extract_version, uuidtest_value(c.value), nullptr),
                  c.version)
            << c.value;

    for (int i = 0; i < 50; i++) {
        Datum random_value = uuidtest_generate(gen_random_uuid);
        EXPECT_EQ(uuidtest_nullable(uuid_extract_version, random_value, nullptr), "4");
        EXPECT_EQ(uuidtest_nullable(uuid_extract_timestamp, random_value, timestamptz_out),
                  "null");
        std::string text = uuidtest_text(random_value);
        EXPECT_TRUE(strchr("89ab", text[19]) != nullptr) << text;
    }
}

TEST_F(UuidType, ExtractedTimestamps)
{
    /* The same instant as a version-1 and a version-7 value. */
    const char *instants[] = {"c232ab00-9414-11ec-b3c8-9f6bdeced846",
                              "017f22e2-79b0-7cc3-98c4-dc0c0c07398f"};
    for (const char *text : instants)
        EXPECT_EQ(uuidtest_nullable(uuid_extract_timestamp, uuidtest_value(text),
                                    timestamptz_out),
                  "2022-02-22 19:22:22+00")
            << text;
    /* Version 7 of another variant, and versions without a time, give null. */
    EXPECT_EQ(uuidtest_nullable(uuid_extract_timestamp,
                                uuidtest_value("017f22e2-79b0-7cc3-d8c4-dc0c0c07398f"),
                                timestamptz_out),
              "null");
    EXPECT_EQ(uuidtest_nullable(uuid_extract_timestamp,
                                uuidtest_value("017f22e2-79b0-6cc3-98c4-dc0c0c07398f"),
                                timestamptz_out),
              "null");
}

TimestampTz
uuidtest_now_ms(void)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    TimestampTz us = (TimestampTz) now.tv_sec * USECS_PER_SEC + now.tv_usec -
                     (TimestampTz) (NORVEX_EPOCH_JDATE - UNIX_EPOCH_JDATE) * USECS_PER_DAY;
    return us - us % 1000;
}

TEST_F(UuidType, TimeOrderedValuesIncreaseAndCarryTheirTime)
{
    TimestampTz before = uuidtest_now_ms();
    std::vector<Datum> values;
    /* Far more calls than microseconds pass: the clock's step keeps them apart. */
    for (int i = 0; i < 2000; i++)
        values.push_back(uuidtest_generate(uuidv7));
    /* The clock may run a few steps ahead of the wall clock. */
    TimestampTz after = uuidtest_now_ms() + 5000;

    for (size_t i = 0; i < values.size(); i++) {
        if (i > 0) {
            ASSERT_LT(memcmp(DatumGetUUIDP(values[i - 1])->data, DatumGetUUIDP(values[i])->data,
                             UUID_LEN),
                      0)
                << i;
        }
        EXPECT_EQ(uuidtest_nullable(uuid_extract_version, values[i], nullptr), "7");
    }
    /* The extracted time is whole milliseconds within the generation window. */
    TimestampTz first = DatumGetTimestampTz(DirectFunctionCall1(uuid_extract_timestamp, values[0]));
    EXPECT_EQ(first % 1000, 0);
    EXPECT_GE(first, before);
    EXPECT_LE(first, after);

    /* A shift moves the time by the interval, calendar units included. */
    Datum shift = DirectFunctionCall3(interval_in, CStringGetDatum("1 mon 2 days"),
                                      ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    TimestampTz now = uuidtest_now_ms();
    Datum shifted = DirectFunctionCall1(uuidv7_interval, shift);
    TimestampTz extracted = DatumGetTimestampTz(DirectFunctionCall1(uuid_extract_timestamp, shifted));
    TimestampTz expected = DatumGetTimestampTz(
        DirectFunctionCall2(timestamptz_pl_interval, TimestampTzGetDatum(now), shift));
    EXPECT_GE(extracted, expected);
    EXPECT_LE(extracted, expected + 5000); /* the clock may run a few steps ahead */
    EXPECT_EQ(uuidtest_nullable(uuid_extract_version, shifted, nullptr), "7");

    /* A shift out of the timestamp range fails and leaves the generator working. */
    Datum huge = DirectFunctionCall3(interval_in, CStringGetDatum("300000 years"),
                                     ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    EXPECT_EQ(error_of([&] { DirectFunctionCall1(uuidv7_interval, huge); }).second,
              "timestamp out of range");
    Datum later = uuidtest_generate(uuidv7);
    EXPECT_LT(memcmp(DatumGetUUIDP(values.back())->data, DatumGetUUIDP(later)->data, UUID_LEN),
              0);
}

} // namespace
