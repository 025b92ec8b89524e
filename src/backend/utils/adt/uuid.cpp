/*
 * uuid.cpp
 *    The 128-bit identifier type uuid: text and binary forms, bytewise ordering, hashing,
 *    sort support with abbreviated keys, skip support, the random (version 4) and
 *    time-ordered (version 7) generators, and extraction of the version and timestamp.
 *
 * Relies on the strong random source of the port layer and on timestamp arithmetic for
 * shifted version-7 identifiers.
 *
 * Invariants:
 *  - Values order as 16 unsigned bytes (memcmp); an abbreviated key is the first 8 bytes
 *    read big-endian, so unsigned key order agrees with value order.
 *  - Version-7 identifiers made by one process strictly increase: the clock below never
 *    hands out a time less than 977 ns after the previous one, which is one step of the
 *    sub-millisecond fraction the identifier keeps.
 */
#include "norvex.h"

#include <sys/time.h>

#include "common/hashfn.h"
#include "lib/hyperloglog.h"
#include "libzk/zkformat.h"
#include "port/process.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/skipsupport.h"
#include "utils/sortsupport.h"
#include "utils/timestamp.h"
#include "utils/uuid.h"

/* Microseconds from 1970-01-01 to 2000-01-01, the origin of timestamps. */
#define UUID_UNIX_TO_NORVEX_USECS INT64CONST(946684800000000)
/* Microseconds from 1582-10-15, the origin of version-1 times, to 2000-01-01. */
#define UUID_GREGORIAN_TO_NORVEX_USECS INT64CONST(13165977600000000)

#define NS_PER_MS 1000000
#define NS_PER_US 1000
#define US_PER_MS 1000

/* The smallest step of the clock: one unit of the sub-millisecond fraction, rounded up. */
#define UUID_CLOCK_STEP_NS (NS_PER_MS / (1 << 10) + 1)

/* Values converted and estimated distinct keys that decide whether abbreviation pays. */
static const int64 UUID_ABBREV_MIN_VALUES = 10000;
static const double UUID_ABBREV_ENOUGH_DISTINCT = 100000.0;
/* Abbreviation is given up below one distinct key in this many values. */
static const double UUID_ABBREV_VALUES_PER_KEY = 2000.0;

typedef struct UuidAbbrevState
{
    int64 input_count;          /* values converted so far */
    bool estimating;            /* the distinct-key estimate is still being fed */
    hyperLogLogState abbr_card; /* distinct keys seen */
} UuidAbbrevState;

/* The last time handed out by the clock, in nanoseconds since 1970; per process. */
static int64 uuid_last_time_ns = 0;

static const char uuid_hex_digits[] = "0123456789abcdef";

/* The value of a hexadecimal digit of either case, or -1. */
static inline int
uuid_hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/*
 * Reads 32 hexadecimal digits, optionally in braces, with at most one hyphen after any
 * group of four digits but the last. False (after a soft error) when the text is not one.
 */
static bool
string_to_uuid(const char *source, qz_uuid_t *uuid, Node *escontext)
{
    const char *cursor = source;
    bool has_braces = false;

    if (*cursor == '{') {
        has_braces = true;
        cursor++;
    }
    for (int i = 0; i < UUID_LEN; i++) {
        if (cursor[0] == '\0' || cursor[1] == '\0')
            goto syntax_error;
        int high = uuid_hex_value(cursor[0]);
        int low = uuid_hex_value(cursor[1]);
        if (high < 0 || low < 0)
            goto syntax_error;
        uuid->data[i] = (unsigned char) ((high << 4) | low);
        cursor += 2;
        if (cursor[0] == '-' && i % 2 == 1 && i < UUID_LEN - 1)
            cursor++;
    }
    if (has_braces) {
        if (*cursor != '}')
            goto syntax_error;
        cursor++;
    }
    if (*cursor != '\0')
        goto syntax_error;
    return true;

syntax_error:
    ereturn(escontext, false, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
            errmsg("invalid input syntax for type %s: \"%s\"", "uuid", source));
}

Datum
uuid_in(QZ_FUNCTION_ARGS)
{
    char *text = QZ_GETARG_CSTRING(0);
    qz_uuid_t *uuid = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));

    if (!string_to_uuid(text, uuid, fcinfo->context))
        return (Datum) 0;
    QZ_RETURN_UUID_P(uuid);
}

Datum
uuid_out(QZ_FUNCTION_ARGS)
{
    qz_uuid_t *uuid = QZ_GETARG_UUID_P(0);
    /* 32 digits, 4 hyphens and the terminator. */
    char *result = (char *) palloc(2 * UUID_LEN + 5);
    char *cursor = result;

    for (int i = 0; i < UUID_LEN; i++) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *cursor++ = '-';
        *cursor++ = uuid_hex_digits[uuid->data[i] >> 4];
        *cursor++ = uuid_hex_digits[uuid->data[i] & 0x0F];
    }
    *cursor = '\0';
    QZ_RETURN_CSTRING(result);
}

Datum
uuid_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buffer = (StringInfo) QZ_GETARG_POINTER(0);
    qz_uuid_t *uuid = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));

    memcpy(uuid->data, zk_getmsgbytes(buffer, UUID_LEN), UUID_LEN);
    QZ_RETURN_UUID_P(uuid);
}

Datum
uuid_send(QZ_FUNCTION_ARGS)
{
    qz_uuid_t *uuid = QZ_GETARG_UUID_P(0);
    StringInfoData buffer;

    zk_begintypsend(&buffer);
    zk_sendbytes(&buffer, uuid->data, UUID_LEN);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buffer));
}

/* ----------------------------------------------------------------
 * Ordering and hashing
 * ----------------------------------------------------------------
 */

static inline int
uuid_internal_cmp(const qz_uuid_t *a, const qz_uuid_t *b)
{
    return memcmp(a->data, b->data, UUID_LEN);
}

Datum
uuid_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(uuid_internal_cmp(QZ_GETARG_UUID_P(0), QZ_GETARG_UUID_P(1)) < 0);
}

Datum
uuid_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(uuid_internal_cmp(QZ_GETARG_UUID_P(0), QZ_GETARG_UUID_P(1)) <= 0);
}

Datum
uuid_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(uuid_internal_cmp(QZ_GETARG_UUID_P(0), QZ_GETARG_UUID_P(1)) == 0);
}

Datum
uuid_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(uuid_internal_cmp(QZ_GETARG_UUID_P(0), QZ_GETARG_UUID_P(1)) >= 0);
}

Datum
uuid_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(uuid_internal_cmp(QZ_GETARG_UUID_P(0), QZ_GETARG_UUID_P(1)) > 0);
}

Datum
uuid_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(uuid_internal_cmp(QZ_GETARG_UUID_P(0), QZ_GETARG_UUID_P(1)) != 0);
}

Datum
uuid_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(uuid_internal_cmp(QZ_GETARG_UUID_P(0), QZ_GETARG_UUID_P(1)));
}

Datum
uuid_hash(QZ_FUNCTION_ARGS)
{
    qz_uuid_t *uuid = QZ_GETARG_UUID_P(0);

    QZ_RETURN_UINT32(hash_bytes(uuid->data, UUID_LEN));
}

Datum
uuid_hash_extended(QZ_FUNCTION_ARGS)
{
    qz_uuid_t *uuid = QZ_GETARG_UUID_P(0);

    QZ_RETURN_DATUM(
        UInt64GetDatum(hash_bytes_extended(uuid->data, UUID_LEN, (uint64) QZ_GETARG_INT64(1))));
}

/* ----------------------------------------------------------------
 * Sort support with abbreviated keys
 * ----------------------------------------------------------------
 */

static int
uuid_memcmp(Datum x, Datum y, SortSupport ssup)
{
    (void) ssup;
    return uuid_internal_cmp(DatumGetUUIDP(x), DatumGetUUIDP(y));
}

/* The first 8 bytes as a big-endian unsigned number, fed to the estimator while it runs. */
static Datum
uuid_abbrev_key(Datum original, SortSupport ssup)
{
    UuidAbbrevState *state = (UuidAbbrevState *) ssup->extra;
    const unsigned char *bytes = DatumGetUUIDP(original)->data;
    uint64 key = 0;

    for (int i = 0; i < 8; i++)
        key = (key << 8) | bytes[i];

    state->input_count += 1;
    if (state->estimating) {
        uint32 first = (uint32) bytes[0] | (uint32) bytes[1] << 8 | (uint32) bytes[2] << 16 |
                       (uint32) bytes[3] << 24;
        uint32 second = (uint32) bytes[4] | (uint32) bytes[5] << 8 | (uint32) bytes[6] << 16 |
                        (uint32) bytes[7] << 24;
        addHyperLogLog(&state->abbr_card, hash_bytes_uint32(first ^ second));
    }
    return UInt64GetDatum(key);
}

/*
 * Gives up abbreviation when the keys are far less distinct than the values (fewer than one
 * distinct key in 2000 values); once plenty of distinct keys are seen the estimate stops,
 * since abbreviation then pays whatever follows.
 */
static bool
uuid_abbrev_abort(int memtupcount, SortSupport ssup)
{
    UuidAbbrevState *state = (UuidAbbrevState *) ssup->extra;

    if (memtupcount < UUID_ABBREV_MIN_VALUES || state->input_count < UUID_ABBREV_MIN_VALUES ||
        !state->estimating)
        return false;

    double abbr_card = estimateHyperLogLog(&state->abbr_card);
    if (abbr_card > UUID_ABBREV_ENOUGH_DISTINCT) {
        if (trace_sort)
            elog(LOG, "uuid_abbrev: estimation ends at cardinality %f after %lld values (%d rows)",
                 abbr_card, (long long) state->input_count, memtupcount);
        state->estimating = false;
        return false;
    }

    double threshold = (double) state->input_count / UUID_ABBREV_VALUES_PER_KEY + 0.5;
    if (abbr_card < threshold) {
        if (trace_sort)
            elog(LOG,
                 "uuid_abbrev: aborting abbreviation at cardinality %f below threshold %f after "
                 "%lld values (%d rows)",
                 abbr_card, threshold, (long long) state->input_count, memtupcount);
        return true;
    }

    if (trace_sort)
        elog(LOG, "uuid_abbrev: cardinality %f after %lld values (%d rows)", abbr_card,
             (long long) state->input_count, memtupcount);
    return false;
}

Datum
uuid_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);

    ssup->comparator = uuid_memcmp;
    if (!ssup->abbreviate)
        QZ_RETURN_VOID();

    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);
    UuidAbbrevState *state = (UuidAbbrevState *) palloc(sizeof(UuidAbbrevState));
    state->input_count = 0;
    state->estimating = true;
    initHyperLogLog(&state->abbr_card, 10);
    MemoryContextSwitchTo(old_context);

    ssup->extra = state;
    ssup->comparator = ssup_datum_unsigned_cmp;
    ssup->abbreviationConverter = uuid_abbrev_key;
    ssup->abbreviationAbort = uuid_abbrev_abort;
    ssup->fullComparator = uuid_memcmp;
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * Skip support: the 16 bytes as one big-endian unsigned number
 * ----------------------------------------------------------------
 */

static Datum
uuid_skip_decrement(Relation index, Datum existing, bool *underflow)
{
    (void) index;
    const qz_uuid_t *value = DatumGetUUIDP(existing);
    qz_uuid_t *result = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));

    memcpy(result, value, sizeof(qz_uuid_t));
    for (int i = UUID_LEN - 1; i >= 0; i--) {
        if (result->data[i] > 0) {
            result->data[i]--;
            *underflow = false;
            return UUIDPGetDatum(result);
        }
        result->data[i] = 0xFF;
    }
    /* Every byte was zero: the lowest value has no predecessor. */
    pfree(result);
    *underflow = true;
    return (Datum) 0;
}

static Datum
uuid_skip_increment(Relation index, Datum existing, bool *overflow)
{
    (void) index;
    const qz_uuid_t *value = DatumGetUUIDP(existing);
    qz_uuid_t *result = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));

    memcpy(result, value, sizeof(qz_uuid_t));
    for (int i = UUID_LEN - 1; i >= 0; i--) {
        if (result->data[i] < 0xFF) {
            result->data[i]++;
            *overflow = false;
            return UUIDPGetDatum(result);
        }
        result->data[i] = 0;
    }
    /* Every byte was 0xFF: the highest value has no successor. */
    pfree(result);
    *overflow = true;
    return (Datum) 0;
}

Datum
uuid_skipsupport(QZ_FUNCTION_ARGS)
{
    SkipSupport sksup = (SkipSupport) QZ_GETARG_POINTER(0);
    qz_uuid_t *lowest = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));
    qz_uuid_t *highest = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));

    memset(lowest->data, 0x00, UUID_LEN);
    memset(highest->data, 0xFF, UUID_LEN);
    sksup->lowest_value = UUIDPGetDatum(lowest);
    sksup->highest_value = UUIDPGetDatum(highest);
    sksup->decrement = uuid_skip_decrement;
    sksup->increment = uuid_skip_increment;
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * Generators
 * ----------------------------------------------------------------
 */

/* Marks the value as of the given version and of the standard variant (10 in byte 8). */
static inline void
uuid_set_version_bits(qz_uuid_t *uuid, unsigned char version)
{
    uuid->data[6] = (unsigned char) ((uuid->data[6] & 0x0F) | (version << 4));
    uuid->data[8] = (unsigned char) ((uuid->data[8] & 0x3F) | 0x80);
}

static void
uuid_fill_random(unsigned char *bytes, size_t length)
{
    if (!qz_strong_random(bytes, length))
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                errmsg("could not generate random values"));
}

Datum
gen_random_uuid(QZ_FUNCTION_ARGS)
{
    qz_uuid_t *uuid = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));

    uuid_fill_random(uuid->data, UUID_LEN);
    uuid_set_version_bits(uuid, 4);
    QZ_RETURN_UUID_P(uuid);
}

/*
 * Nanoseconds since 1970 from a microsecond clock, strictly increasing within the process
 * by at least one step of the version-7 fraction, even when the wall clock stands still or
 * steps back.
 */
static int64
uuid_time_ns_ascending(void)
{
    struct timeval now;

    gettimeofday(&now, nullptr);
    int64 ns = ((int64) now.tv_sec * USECS_PER_SEC + now.tv_usec) * NS_PER_US;
    if (uuid_last_time_ns + UUID_CLOCK_STEP_NS >= ns)
        ns = uuid_last_time_ns + UUID_CLOCK_STEP_NS;
    uuid_last_time_ns = ns;
    return ns;
}

/*
 * A version-7 value: 48 bits of milliseconds since 1970, 12 bits of the fraction of the
 * millisecond, then random bits. ns is 0 to 999,999.
 */
static qz_uuid_t *
generate_uuidv7(int64 ms, int64 ns)
{
    qz_uuid_t *uuid = (qz_uuid_t *) palloc(sizeof(qz_uuid_t));
    uint64 millis = (uint64) ms;

    for (int i = 0; i < 6; i++)
        uuid->data[i] = (unsigned char) (millis >> (8 * (5 - i)));

    uint32 fraction = ((uint32) ns * 4096) / NS_PER_MS;
    uuid->data[6] = (unsigned char) (fraction >> 8);
    uuid->data[7] = (unsigned char) (fraction & 0xFF);

    uuid_fill_random(&uuid->data[8], UUID_LEN - 8);

    /*
     * The clock has microsecond resolution, so the two lowest fraction bits carry no time;
     * mix two random bits into them. The clock's 977 ns step keeps values increasing anyway.
     */
    uuid->data[7] ^= (unsigned char) (uuid->data[8] >> 6);

    uuid_set_version_bits(uuid, 7);
    return uuid;
}

Datum
uuidv7(QZ_FUNCTION_ARGS)
{
    int64 ns = uuid_time_ns_ascending();

    QZ_RETURN_UUID_P(generate_uuidv7(ns / NS_PER_MS, ns % NS_PER_MS));
}

Datum
uuidv7_interval(QZ_FUNCTION_ARGS)
{
    Interval *shift = QZ_GETARG_INTERVAL_P(0);
    int64 ns = uuid_time_ns_ascending();
    int64 us = ns / NS_PER_US;

    /* Calendar units of the shift follow the session's time zone, as timestamp + interval. */
    TimestampTz shifted = DatumGetTimestampTz(
        DirectFunctionCall2(timestamptz_pl_interval,
                            TimestampTzGetDatum(us - UUID_UNIX_TO_NORVEX_USECS),
                            IntervalPGetDatum(shift)));
    us = shifted + UUID_UNIX_TO_NORVEX_USECS;

    /*
     * Split at the millisecond with floor division, so that a time shifted before 1970 still
     * gives a fraction within its millisecond.
     */
    int64 ms = us / US_PER_MS;
    int64 us_in_ms = us % US_PER_MS;
    if (us_in_ms < 0) {
        ms -= 1;
        us_in_ms += US_PER_MS;
    }
    QZ_RETURN_UUID_P(generate_uuidv7(ms, us_in_ms * NS_PER_US + ns % NS_PER_US));
}

/* ----------------------------------------------------------------
 * Extraction
 * ----------------------------------------------------------------
 */

static inline bool
uuid_is_standard_variant(const qz_uuid_t *uuid)
{
    return (uuid->data[8] & 0xC0) == 0x80;
}

Datum
uuid_extract_version(QZ_FUNCTION_ARGS)
{
    qz_uuid_t *uuid = QZ_GETARG_UUID_P(0);

    if (!uuid_is_standard_variant(uuid))
        QZ_RETURN_NULL();
    QZ_RETURN_INT16((int16) (uuid->data[6] >> 4));
}

Datum
uuid_extract_timestamp(QZ_FUNCTION_ARGS)
{
    qz_uuid_t *uuid = QZ_GETARG_UUID_P(0);

    if (!uuid_is_standard_variant(uuid))
        QZ_RETURN_NULL();

    int version = uuid->data[6] >> 4;
    if (version == 1) {
        /* 100-ns intervals since 1582-10-15: time_hi, time_mid, then time_low. */
        const int order[8] = {6, 7, 4, 5, 0, 1, 2, 3};
        uint64 count = (uint64) (uuid->data[6] & 0x0F);
        for (int i = 1; i < 8; i++)
            count = (count << 8) | uuid->data[order[i]];
        QZ_RETURN_TIMESTAMPTZ((TimestampTz) (count / 10) - UUID_GREGORIAN_TO_NORVEX_USECS);
    }
    if (version == 7) {
        uint64 ms = 0;
        for (int i = 0; i < 6; i++)
            ms = (ms << 8) | uuid->data[i];
        QZ_RETURN_TIMESTAMPTZ((TimestampTz) ms * US_PER_MS - UUID_UNIX_TO_NORVEX_USECS);
    }
    QZ_RETURN_NULL();
}
