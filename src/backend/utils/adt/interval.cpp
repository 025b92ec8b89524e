/*
 * interval.cpp
 *    The interval type: text and binary input and output with type modifiers (allowed
 *    fields and fractional-second precision), the conversions to and from broken-down
 *    fields, comparison and hashing through a linear key, arithmetic and the justify
 *    functions.
 *
 * Relies on the interval decoders and encoders of datetime.cpp, on the IntervalStyle
 * setting for output and on the bigint hashes.
 *
 * Invariants:
 *  - An interval is infinite only when all three fields hold the same extreme; every
 *    operation that computes a finite result rejects one equal to either infinity with
 *    "interval out of range", so a finite computation never turns into an infinity.
 *  - Comparison and hashing use the 128-bit key micros + (months x 30 + days) x one day,
 *    which never overflows; values with equal keys compare equal and hash alike whatever
 *    their fields. Neither allocates.
 *  - Arithmetic allocates its result first and raises without returning a partial value;
 *    the arguments are never changed.
 */
#include "norvex.h"

#include <cmath>

#include "common/int.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "nodes/expr_nodes.h"
#include "nodes/miscnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/timestamp.h"

StaticAssertDecl(sizeof(Interval) == 16, "an interval is 16 bytes");

/* Whether a double truncates to a value of the type; NaN fails both. */
#define FLOAT8_FITS_IN_INT32(num) \
    ((num) >= (float8) QZ_INT32_MIN && (num) < -((float8) QZ_INT32_MIN))
#define FLOAT8_FITS_IN_INT64(num) \
    ((num) >= (float8) QZ_INT64_MIN && (num) < -((float8) QZ_INT64_MIN))

/* Rounds to microsecond resolution a quantity in seconds or days. */
#define ROUND_TO_MICROSECONDS(x) (rint((x) * 1000000.0) / 1000000.0)

/* Precision p keeps the microseconds that are multiples of scale; offset rounds half up. */
static const int64 precision_scales[MAX_INTERVAL_PRECISION + 1] = {
    INT64CONST(1000000), INT64CONST(100000), INT64CONST(10000), INT64CONST(1000),
    INT64CONST(100),     INT64CONST(10),     INT64CONST(1)};
static const int64 precision_offsets[MAX_INTERVAL_PRECISION + 1] = {
    INT64CONST(500000), INT64CONST(50000), INT64CONST(5000), INT64CONST(500),
    INT64CONST(50),     INT64CONST(5),     INT64CONST(0)};

#define RANGE_YEAR INTERVAL_MASK(TOK_YEAR)
#define RANGE_MONTH INTERVAL_MASK(TOK_MONTH)
#define RANGE_DAY INTERVAL_MASK(TOK_DAY)
#define RANGE_HOUR INTERVAL_MASK(TOK_HOUR)
#define RANGE_MINUTE INTERVAL_MASK(TOK_MINUTE)
#define RANGE_SECOND INTERVAL_MASK(TOK_SECOND)

/* The allowed-field ranges of a type modifier, with their text and least field's rank. */
typedef struct IntervalRange
{
    int32 mask;
    const char *text;
    int32 least_field_rank; /* 0 second, 1 minute, 2 hour, 3 day, 4 month, 5 year */
} IntervalRange;

static const IntervalRange interval_ranges[] = {
    {INTERVAL_FULL_RANGE, "", 0},
    {RANGE_YEAR, " year", 5},
    {RANGE_MONTH, " month", 4},
    {RANGE_YEAR | RANGE_MONTH, " year to month", 4},
    {RANGE_DAY, " day", 3},
    {RANGE_HOUR, " hour", 2},
    {RANGE_DAY | RANGE_HOUR, " day to hour", 2},
    {RANGE_MINUTE, " minute", 1},
    {RANGE_HOUR | RANGE_MINUTE, " hour to minute", 1},
    {RANGE_DAY | RANGE_HOUR | RANGE_MINUTE, " day to minute", 1},
    {RANGE_SECOND, " second", 0},
    {RANGE_MINUTE | RANGE_SECOND, " minute to second", 0},
    {RANGE_HOUR | RANGE_MINUTE | RANGE_SECOND, " hour to second", 0},
    {RANGE_DAY | RANGE_HOUR | RANGE_MINUTE | RANGE_SECOND, " day to second", 0},
};

/* The row of a range mask, or null. */
static const IntervalRange *
find_interval_range(int32 mask)
{
    for (const IntervalRange &range : interval_ranges) {
        if (range.mask == mask)
            return &range;
    }
    return nullptr;
}

[[noreturn]] static void
interval_out_of_range(void)
{
    ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("interval out of range"));
}

static Interval *
palloc_interval(void)
{
    return (Interval *) palloc(sizeof(Interval));
}

/* ----------------------------------------------------------------
 * Broken-down fields
 * ----------------------------------------------------------------
 */

void
interval2itm(Interval span, BrokenDownInterval *itm)
{
    int64 time = span.interval_micros;

    itm->tm_year = span.interval_months / MONTHS_PER_YEAR;
    itm->tm_mon = span.interval_months % MONTHS_PER_YEAR;
    itm->tm_mday = span.interval_days;
    itm->tm_hour = time / USECS_PER_HOUR;
    time -= itm->tm_hour * USECS_PER_HOUR;
    itm->tm_min = (int32) (time / USECS_PER_MINUTE);
    time -= itm->tm_min * USECS_PER_MINUTE;
    itm->tm_sec = (int32) (time / USECS_PER_SEC);
    itm->tm_usec = (int32) (time - itm->tm_sec * USECS_PER_SEC);
}

/* Years and months folded into 32-bit months. */
static bool
fold_months(int32 years, int32 months, int32 *result)
{
    int64 total = (int64) years * MONTHS_PER_YEAR + months;

    if (total < QZ_INT32_MIN || total > QZ_INT32_MAX)
        return false;
    *result = (int32) total;
    return true;
}

int
itm2interval(BrokenDownInterval *itm, Interval *span)
{
    /* The most hours whose microseconds fit 64 bits. */
    const int64 max_hours = INT64CONST(2562047788);
    int64 micros;

    if (!fold_months(itm->tm_year, itm->tm_mon, &span->interval_months))
        return -1;
    span->interval_days = itm->tm_mday;
    if (itm->tm_hour < -max_hours || itm->tm_hour > max_hours)
        return -1;
    micros = itm->tm_hour * USECS_PER_HOUR;
    if (qz_add_s64_overflow(micros, itm->tm_min * USECS_PER_MINUTE, &micros) ||
        qz_add_s64_overflow(micros, itm->tm_sec * USECS_PER_SEC, &micros) ||
        qz_add_s64_overflow(micros, itm->tm_usec, &micros))
        return -1;
    span->interval_micros = micros;
    if (INTERVAL_NOT_FINITE(span))
        return -1;
    return 0;
}

int
itmin2interval(BrokenDownIntervalInput *itm_in, Interval *span)
{
    if (!fold_months(itm_in->tm_year, itm_in->tm_mon, &span->interval_months))
        return -1;
    span->interval_days = itm_in->tm_mday;
    span->interval_micros = itm_in->tm_usec;
    return 0;
}

/* ----------------------------------------------------------------
 * Type modifiers
 * ----------------------------------------------------------------
 */

bool
AdjustIntervalForTypmod(Interval *interval, int32 typmod, Node *escontext)
{
    if (INTERVAL_NOT_FINITE(interval) || typmod < 0)
        return true;

    int range = INTERVAL_RANGE(typmod);
    int precision = INTERVAL_PRECISION(typmod);

    /* Fields below the range are cleared; fields above it are kept (DAY keeps months). */
    switch (range) {
        case RANGE_YEAR:
            interval->interval_months = (interval->interval_months / MONTHS_PER_YEAR) *
                                        MONTHS_PER_YEAR;
            interval->interval_days = 0;
            interval->interval_micros = 0;
            break;
        case RANGE_MONTH:
        case RANGE_YEAR | RANGE_MONTH:
            interval->interval_days = 0;
            interval->interval_micros = 0;
            break;
        case RANGE_DAY:
            interval->interval_micros = 0;
            break;
        case RANGE_HOUR:
        case RANGE_DAY | RANGE_HOUR:
            interval->interval_micros = (interval->interval_micros / USECS_PER_HOUR) *
                                        USECS_PER_HOUR;
            break;
        case RANGE_MINUTE:
        case RANGE_HOUR | RANGE_MINUTE:
        case RANGE_DAY | RANGE_HOUR | RANGE_MINUTE:
            interval->interval_micros = (interval->interval_micros / USECS_PER_MINUTE) *
                                        USECS_PER_MINUTE;
            break;
        case RANGE_SECOND:
        case RANGE_MINUTE | RANGE_SECOND:
        case RANGE_HOUR | RANGE_MINUTE | RANGE_SECOND:
        case RANGE_DAY | RANGE_HOUR | RANGE_MINUTE | RANGE_SECOND:
        case INTERVAL_FULL_RANGE:
            break;
        default:
            elog(ERROR, "unrecognized interval typmod: %d", typmod);
    }

    if (precision == INTERVAL_FULL_PRECISION)
        return true;
    if (precision > MAX_INTERVAL_PRECISION)
        ereturn(escontext, false, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("interval(%d) precision must be between %d and %d", precision, 0,
                       MAX_INTERVAL_PRECISION));

    /* Half away from zero: the offset moves the value past the next multiple. */
    int64 micros = interval->interval_micros;
    bool overflow = (micros >= 0)
                        ? qz_add_s64_overflow(micros, precision_offsets[precision], &micros)
                        : qz_sub_s64_overflow(micros, precision_offsets[precision], &micros);
    if (overflow)
        ereturn(escontext, false, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("interval out of range"));
    interval->interval_micros = micros - micros % precision_scales[precision];
    return true;
}

int32
intervaltypmodleastfield(int32 typmod)
{
    if (typmod < 0)
        return 0;
    const IntervalRange *range = find_interval_range(INTERVAL_RANGE(typmod));
    if (range == nullptr)
        elog(ERROR, "invalid INTERVAL typmod: 0x%x", typmod);
    return range->least_field_rank;
}

Datum
intervaltypmodin(QZ_FUNCTION_ARGS)
{
    ArrayType *ta = QZ_GETARG_ARRAYTYPE_P(0);
    int count;
    int32 *elements = ArrayGetIntegerTypmods(ta, &count);
    int32 typmod;

    if (count > 0 && find_interval_range(elements[0]) == nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid INTERVAL type modifier"));

    if (count == 1) {
        typmod = (elements[0] == INTERVAL_FULL_RANGE)
                     ? -1
                     : INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, elements[0]);
    } else if (count == 2) {
        int32 precision = elements[1];
        if (precision < 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("INTERVAL(%d) precision must not be negative", precision));
        if (precision > MAX_INTERVAL_PRECISION) {
            ereport(WARNING, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("INTERVAL(%d) precision reduced to maximum allowed, %d", precision,
                           MAX_INTERVAL_PRECISION));
            precision = MAX_INTERVAL_PRECISION;
        }
        typmod = INTERVAL_TYPMOD(precision, elements[0]);
    } else {
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid INTERVAL type modifier"));
    }
    QZ_RETURN_INT32(typmod);
}

Datum
intervaltypmodout(QZ_FUNCTION_ARGS)
{
    int32 typmod = QZ_GETARG_INT32(0);
    char *result = (char *) palloc(64);

    if (typmod < 0) {
        *result = '\0';
        QZ_RETURN_CSTRING(result);
    }

    const IntervalRange *range = find_interval_range(INTERVAL_RANGE(typmod));
    if (range == nullptr)
        elog(ERROR, "invalid INTERVAL typmod: 0x%x", typmod);

    int precision = INTERVAL_PRECISION(typmod);
    if (precision == INTERVAL_FULL_PRECISION)
        qz_snprintf(result, 64, "%s", range->text);
    else
        qz_snprintf(result, 64, "%s(%d)", range->text, precision);
    QZ_RETURN_CSTRING(result);
}

Datum
interval_scale(QZ_FUNCTION_ARGS)
{
    Interval *result = palloc_interval();

    *result = *QZ_GETARG_INTERVAL_P(0);
    AdjustIntervalForTypmod(result, QZ_GETARG_INT32(1), nullptr);
    QZ_RETURN_INTERVAL_P(result);
}

/*
 * The planner may drop a length coercion that cannot change any value: one to no modifier,
 * or one that keeps at least the source's fields and digits.
 */
Datum
interval_support(QZ_FUNCTION_ARGS)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(rawreq, SimplifySupportRequest))
        QZ_RETURN_POINTER(nullptr);

    FuncExpr *expr = ((SimplifySupportRequest *) rawreq)->fcall;
    Assert(list_length(expr->args) >= 2);
    Node *source = (Node *) linitial(expr->args);
    Node *typmod_arg = (Node *) list_nth(expr->args, 1);

    if (!IsA(typmod_arg, Const) || ((Const *) typmod_arg)->constisnull)
        QZ_RETURN_POINTER(nullptr);

    int32 new_typmod = DatumGetInt32(((Const *) typmod_arg)->constvalue);
    bool changes_nothing;
    if (new_typmod < 0) {
        changes_nothing = true;
    } else {
        int32 old_typmod = exprTypmod(source);
        int old_least = intervaltypmodleastfield(old_typmod);
        int new_least = intervaltypmodleastfield(new_typmod);
        int old_precision = (old_typmod < 0) ? INTERVAL_FULL_PRECISION
                                             : INTERVAL_PRECISION(old_typmod);
        int new_precision = INTERVAL_PRECISION(new_typmod);

        /* Precision only matters when the source keeps seconds. */
        changes_nothing = new_least <= old_least &&
                          (old_least > 0 || new_precision >= MAX_INTERVAL_PRECISION ||
                           new_precision >= old_precision);
    }
    QZ_RETURN_POINTER(changes_nothing ? relabel_to_typmod(source, new_typmod) : nullptr);
}

/* ----------------------------------------------------------------
 * Text and binary input and output
 * ----------------------------------------------------------------
 */

Datum
interval_in(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);
    int32 typmod = QZ_GETARG_INT32(2);
    Node *escontext = fcinfo->context;
    char workbuf[256];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    int dtype = DV_INTERVAL;
    BrokenDownIntervalInput itm_in = {};
    DateTimeErrorDetail extra = {};
    int range = (typmod >= 0) ? INTERVAL_RANGE(typmod) : INTERVAL_FULL_RANGE;

    int dterr = ParseDateTime(str, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = DecodeInterval(field, ftype, nf, range, &dtype, &itm_in);
    /* Text that is no traditional interval may still be an ISO 8601 duration. */
    if (dterr == PARSE_BAD_FORMAT)
        dterr = DecodeISO8601Interval(str, &dtype, &itm_in);
    if (dterr != 0) {
        if (dterr == PARSE_FIELD_OVERFLOW)
            dterr = PARSE_INTERVAL_OVERFLOW;
        DateTimeParseError(dterr, &extra, str, "interval", escontext);
        QZ_RETURN_NULL();
    }

    Interval *result = palloc_interval();
    switch (dtype) {
        case DV_INTERVAL:
            if (itmin2interval(&itm_in, result) != 0)
                ereturn(escontext, (Datum) 0, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("interval out of range"));
            break;
        case DV_LATE:
            INTERVAL_NOEND(result);
            break;
        case DV_EARLY:
            INTERVAL_NOBEGIN(result);
            break;
        default:
            elog(ERROR, "unexpected dtype %d while parsing interval \"%s\"", dtype, str);
    }

    if (!AdjustIntervalForTypmod(result, typmod, escontext))
        QZ_RETURN_NULL();
    QZ_RETURN_INTERVAL_P(result);
}

void
EncodeSpecialInterval(const Interval *interval, char *str)
{
    if (INTERVAL_IS_NOBEGIN(interval))
        strcpy(str, "-infinity");
    else if (INTERVAL_IS_NOEND(interval))
        strcpy(str, "infinity");
    else
        elog(ERROR, "invalid argument for EncodeSpecialInterval");
}

Datum
interval_out(QZ_FUNCTION_ARGS)
{
    Interval *span = QZ_GETARG_INTERVAL_P(0);
    char buf[MAXDATELEN + 1];

    if (INTERVAL_NOT_FINITE(span)) {
        EncodeSpecialInterval(span, buf);
    } else {
        BrokenDownInterval itm;
        interval2itm(*span, &itm);
        EncodeInterval(&itm, IntervalStyle, buf);
    }
    QZ_RETURN_CSTRING(pstrdup(buf));
}

/* Any bit pattern is accepted, the infinities included. */
Datum
interval_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    int32 typmod = QZ_GETARG_INT32(2);
    Interval *result = palloc_interval();

    result->interval_micros = zk_getmsgint64(buf);
    result->interval_days = (int32) zk_getmsgint(buf, sizeof(result->interval_days));
    result->interval_months = (int32) zk_getmsgint(buf, sizeof(result->interval_months));
    AdjustIntervalForTypmod(result, typmod, nullptr);
    QZ_RETURN_INTERVAL_P(result);
}

Datum
interval_send(QZ_FUNCTION_ARGS)
{
    Interval *interval = QZ_GETARG_INTERVAL_P(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, (uint64) interval->interval_micros);
    zk_sendint32(&buf, (uint32) interval->interval_days);
    zk_sendint32(&buf, (uint32) interval->interval_months);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Comparison and hashing
 * ----------------------------------------------------------------
 */

/* A month counts 30 days and a day 24 hours; in 128 bits no value overflows. */
static inline int128
interval_cmp_value(const Interval *interval)
{
    int64 days = (int64) interval->interval_months * DAYS_PER_MONTH + interval->interval_days;

    return (int128) interval->interval_micros + (int128) days * USECS_PER_DAY;
}

int
interval_cmp_internal(const Interval *interval1, const Interval *interval2)
{
    int128 key1 = interval_cmp_value(interval1);
    int128 key2 = interval_cmp_value(interval2);

    return (key1 < key2) ? -1 : (key1 > key2) ? 1 : 0;
}

int
interval_sign(const Interval *interval)
{
    int128 key = interval_cmp_value(interval);

    return (key < 0) ? -1 : (key > 0) ? 1 : 0;
}

Datum
interval_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(interval_cmp_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_INTERVAL_P(1)) == 0);
}

Datum
interval_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(interval_cmp_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_INTERVAL_P(1)) != 0);
}

Datum
interval_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(interval_cmp_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_INTERVAL_P(1)) < 0);
}

Datum
interval_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(interval_cmp_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_INTERVAL_P(1)) <= 0);
}

Datum
interval_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(interval_cmp_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_INTERVAL_P(1)) > 0);
}

Datum
interval_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(interval_cmp_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_INTERVAL_P(1)) >= 0);
}

Datum
interval_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(interval_cmp_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_INTERVAL_P(1)));
}

/* On equal keys both return the second argument. */
Datum
interval_larger(QZ_FUNCTION_ARGS)
{
    Interval *interval1 = QZ_GETARG_INTERVAL_P(0);
    Interval *interval2 = QZ_GETARG_INTERVAL_P(1);

    QZ_RETURN_INTERVAL_P(interval_cmp_internal(interval1, interval2) > 0 ? interval1
                                                                          : interval2);
}

Datum
interval_smaller(QZ_FUNCTION_ARGS)
{
    Interval *interval1 = QZ_GETARG_INTERVAL_P(0);
    Interval *interval2 = QZ_GETARG_INTERVAL_P(1);

    QZ_RETURN_INTERVAL_P(interval_cmp_internal(interval1, interval2) < 0 ? interval1
                                                                          : interval2);
}

/*
 * The low 64 bits of the key hashed as a bigint: equal keys hash alike, and keys that
 * differ only above bit 63 (far outside any common value) may collide, which hashing allows.
 */
Datum
interval_hash(QZ_FUNCTION_ARGS)
{
    int64 low_bits = (int64) interval_cmp_value(QZ_GETARG_INTERVAL_P(0));

    return DirectFunctionCall1(hashint8, Int64GetDatum(low_bits));
}

Datum
interval_hash_extended(QZ_FUNCTION_ARGS)
{
    int64 low_bits = (int64) interval_cmp_value(QZ_GETARG_INTERVAL_P(0));

    return DirectFunctionCall2(hashint8extended, Int64GetDatum(low_bits), QZ_GETARG_DATUM(1));
}

Datum
interval_finite(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!INTERVAL_NOT_FINITE(QZ_GETARG_INTERVAL_P(0)));
}

/* ----------------------------------------------------------------
 * Arithmetic
 * ----------------------------------------------------------------
 */

void
interval_um_internal(const Interval *interval, Interval *result)
{
    if (INTERVAL_IS_NOBEGIN(interval)) {
        INTERVAL_NOEND(result);
        return;
    }
    if (INTERVAL_IS_NOEND(interval)) {
        INTERVAL_NOBEGIN(result);
        return;
    }
    /* The minimum of a field has no negation. */
    if (interval->interval_micros == QZ_INT64_MIN || interval->interval_days == QZ_INT32_MIN ||
        interval->interval_months == QZ_INT32_MIN)
        interval_out_of_range();

    Interval negated;
    negated.interval_micros = -interval->interval_micros;
    negated.interval_days = -interval->interval_days;
    negated.interval_months = -interval->interval_months;
    if (INTERVAL_NOT_FINITE(&negated))
        interval_out_of_range();
    *result = negated;
}

Datum
interval_um(QZ_FUNCTION_ARGS)
{
    Interval *result = palloc_interval();

    interval_um_internal(QZ_GETARG_INTERVAL_P(0), result);
    QZ_RETURN_INTERVAL_P(result);
}

void
finite_interval_pl(const Interval *span1, const Interval *span2, Interval *result)
{
    Interval sum;

    Assert(!INTERVAL_NOT_FINITE(span1) && !INTERVAL_NOT_FINITE(span2));
    if (qz_add_s32_overflow(span1->interval_months, span2->interval_months,
                            &sum.interval_months) ||
        qz_add_s32_overflow(span1->interval_days, span2->interval_days, &sum.interval_days) ||
        qz_add_s64_overflow(span1->interval_micros, span2->interval_micros,
                            &sum.interval_micros) ||
        INTERVAL_NOT_FINITE(&sum))
        interval_out_of_range();
    *result = sum;
}

void
finite_interval_mi(const Interval *span1, const Interval *span2, Interval *result)
{
    Interval difference;

    Assert(!INTERVAL_NOT_FINITE(span1) && !INTERVAL_NOT_FINITE(span2));
    if (qz_sub_s32_overflow(span1->interval_months, span2->interval_months,
                            &difference.interval_months) ||
        qz_sub_s32_overflow(span1->interval_days, span2->interval_days,
                            &difference.interval_days) ||
        qz_sub_s64_overflow(span1->interval_micros, span2->interval_micros,
                            &difference.interval_micros) ||
        INTERVAL_NOT_FINITE(&difference))
        interval_out_of_range();
    *result = difference;
}

/* Opposite infinities have no sum. */
Datum
interval_pl(QZ_FUNCTION_ARGS)
{
    Interval *span1 = QZ_GETARG_INTERVAL_P(0);
    Interval *span2 = QZ_GETARG_INTERVAL_P(1);
    Interval *result = palloc_interval();

    if (INTERVAL_IS_NOBEGIN(span1)) {
        if (INTERVAL_IS_NOEND(span2))
            interval_out_of_range();
        INTERVAL_NOBEGIN(result);
    } else if (INTERVAL_IS_NOEND(span1)) {
        if (INTERVAL_IS_NOBEGIN(span2))
            interval_out_of_range();
        INTERVAL_NOEND(result);
    } else if (INTERVAL_NOT_FINITE(span2)) {
        *result = *span2;
    } else {
        finite_interval_pl(span1, span2, result);
    }
    QZ_RETURN_INTERVAL_P(result);
}

/* Equal infinities have no difference. */
Datum
interval_mi(QZ_FUNCTION_ARGS)
{
    Interval *span1 = QZ_GETARG_INTERVAL_P(0);
    Interval *span2 = QZ_GETARG_INTERVAL_P(1);
    Interval *result = palloc_interval();

    if (INTERVAL_IS_NOBEGIN(span1)) {
        if (INTERVAL_IS_NOBEGIN(span2))
            interval_out_of_range();
        INTERVAL_NOBEGIN(result);
    } else if (INTERVAL_IS_NOEND(span1)) {
        if (INTERVAL_IS_NOEND(span2))
            interval_out_of_range();
        INTERVAL_NOEND(result);
    } else if (INTERVAL_IS_NOBEGIN(span2)) {
        INTERVAL_NOEND(result);
    } else if (INTERVAL_IS_NOEND(span2)) {
        INTERVAL_NOBEGIN(result);
    } else {
        finite_interval_mi(span1, span2, result);
    }
    QZ_RETURN_INTERVAL_P(result);
}

/*
 * A finite interval multiplied (or divided) by a finite factor. Months and days keep their
 * whole parts; their fractions cascade down (a month as 30 days, a day as 86400 seconds),
 * rounded to microseconds, and never up: 30 x '1 day' stays '30 days'.
 */
static void
scale_finite_interval(const Interval *span, float8 factor, bool divide, Interval *result)
{
    auto apply = [=](float8 value) { return divide ? value / factor : value * factor; };

    float8 scaled_months = apply((float8) span->interval_months);
    if (!FLOAT8_FITS_IN_INT32(scaled_months))
        interval_out_of_range();
    float8 scaled_days = apply((float8) span->interval_days);
    if (!FLOAT8_FITS_IN_INT32(scaled_days))
        interval_out_of_range();
    result->interval_months = (int32) scaled_months;
    result->interval_days = (int32) scaled_days;

    float8 month_remainder_days =
        ROUND_TO_MICROSECONDS((scaled_months - result->interval_months) * DAYS_PER_MONTH);
    float8 second_remainder =
        ROUND_TO_MICROSECONDS((scaled_days - result->interval_days + month_remainder_days -
                               (int) month_remainder_days) *
                              SECS_PER_DAY);

    if (fabs(second_remainder) >= SECS_PER_DAY) {
        int whole_days = (int) (second_remainder / SECS_PER_DAY);
        if (qz_add_s32_overflow(result->interval_days, whole_days, &result->interval_days))
            interval_out_of_range();
        second_remainder -= (float8) whole_days * SECS_PER_DAY;
    }
    if (qz_add_s32_overflow(result->interval_days, (int) month_remainder_days,
                            &result->interval_days))
        interval_out_of_range();

    float8 micros = rint(apply((float8) span->interval_micros) +
                         second_remainder * USECS_PER_SEC);
    if (!FLOAT8_FITS_IN_INT64(micros))
        interval_out_of_range();
    result->interval_micros = (int64) micros;

    if (INTERVAL_NOT_FINITE(result))
        interval_out_of_range();
}

Datum
interval_mul(QZ_FUNCTION_ARGS)
{
    Interval *span = QZ_GETARG_INTERVAL_P(0);
    float8 factor = QZ_GETARG_FLOAT8(1);
    Interval *result = palloc_interval();

    if (std::isnan(factor))
        interval_out_of_range();

    if (INTERVAL_NOT_FINITE(span)) {
        if (factor == 0.0)
            interval_out_of_range();
        if (factor < 0.0)
            interval_um_internal(span, result);
        else
            *result = *span;
        QZ_RETURN_INTERVAL_P(result);
    }

    if (std::isinf(factor)) {
        int sign = interval_sign(span);
        if (sign == 0)
            interval_out_of_range();
        if (factor * sign < 0)
            INTERVAL_NOBEGIN(result);
        else
            INTERVAL_NOEND(result);
        QZ_RETURN_INTERVAL_P(result);
    }

    scale_finite_interval(span, factor, false, result);
    QZ_RETURN_INTERVAL_P(result);
}

Datum
mul_d_interval(QZ_FUNCTION_ARGS)
{
    return DirectFunctionCall2(interval_mul, QZ_GETARG_DATUM(1), QZ_GETARG_DATUM(0));
}

/* An infinite divisor of a finite interval gives a zero interval. */
Datum
interval_div(QZ_FUNCTION_ARGS)
{
    Interval *span = QZ_GETARG_INTERVAL_P(0);
    float8 factor = QZ_GETARG_FLOAT8(1);
    Interval *result = palloc_interval();

    if (factor == 0.0)
        ereport(ERROR, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero"));
    if (std::isnan(factor))
        interval_out_of_range();

    if (INTERVAL_NOT_FINITE(span)) {
        if (std::isinf(factor))
            interval_out_of_range();
        if (factor < 0.0)
            interval_um_internal(span, result);
        else
            *result = *span;
        QZ_RETURN_INTERVAL_P(result);
    }

    scale_finite_interval(span, factor, true, result);
    QZ_RETURN_INTERVAL_P(result);
}

/* ----------------------------------------------------------------
 * Justification: moving whole days and 30-day months up, with one sign kept
 * ----------------------------------------------------------------
 */

/* Whole days of the microseconds into the days. */
static void
carry_micros_into_days(Interval *interval)
{
    int64 whole_days = interval->interval_micros / USECS_PER_DAY;

    interval->interval_micros -= whole_days * USECS_PER_DAY;
    /* |whole_days| is at most 106751991, so only the sum can overflow. */
    if (qz_add_s32_overflow(interval->interval_days, (int32) whole_days,
                            &interval->interval_days))
        interval_out_of_range();
}

/* Whole 30-day groups of the days into the months. */
static void
carry_days_into_months(Interval *interval)
{
    int32 whole_months = interval->interval_days / DAYS_PER_MONTH;

    interval->interval_days -= whole_months * DAYS_PER_MONTH;
    if (qz_add_s32_overflow(interval->interval_months, whole_months,
                            &interval->interval_months))
        interval_out_of_range();
}

/* Days and microseconds brought to one sign by borrowing a day. */
static void
align_days_and_micros(Interval *interval)
{
    if (interval->interval_days > 0 && interval->interval_micros < 0) {
        interval->interval_micros += USECS_PER_DAY;
        interval->interval_days--;
    } else if (interval->interval_days < 0 && interval->interval_micros > 0) {
        interval->interval_micros -= USECS_PER_DAY;
        interval->interval_days++;
    }
}

Datum
interval_justify_hours(QZ_FUNCTION_ARGS)
{
    Interval *result = palloc_interval();

    *result = *QZ_GETARG_INTERVAL_P(0);
    if (INTERVAL_NOT_FINITE(result))
        QZ_RETURN_INTERVAL_P(result);

    carry_micros_into_days(result);
    align_days_and_micros(result);
    QZ_RETURN_INTERVAL_P(result);
}

Datum
interval_justify_days(QZ_FUNCTION_ARGS)
{
    Interval *result = palloc_interval();

    *result = *QZ_GETARG_INTERVAL_P(0);
    if (INTERVAL_NOT_FINITE(result))
        QZ_RETURN_INTERVAL_P(result);

    carry_days_into_months(result);
    if (result->interval_months > 0 && result->interval_days < 0) {
        result->interval_days += DAYS_PER_MONTH;
        result->interval_months--;
    } else if (result->interval_months < 0 && result->interval_days > 0) {
        result->interval_days -= DAYS_PER_MONTH;
        result->interval_months++;
    }
    QZ_RETURN_INTERVAL_P(result);
}

Datum
interval_justify_interval(QZ_FUNCTION_ARGS)
{
    Interval *result = palloc_interval();

    *result = *QZ_GETARG_INTERVAL_P(0);
    if (INTERVAL_NOT_FINITE(result))
        QZ_RETURN_INTERVAL_P(result);

    /*
     * With days and time of one sign, months are taken from the days first, so that the
     * days that the time adds cannot push the days past the 32-bit range.
     */
    if ((result->interval_days > 0 && result->interval_micros > 0) ||
        (result->interval_days < 0 && result->interval_micros < 0))
        carry_days_into_months(result);
    carry_micros_into_days(result);
    carry_days_into_months(result);

    if (result->interval_months > 0 &&
        (result->interval_days < 0 ||
         (result->interval_days == 0 && result->interval_micros < 0))) {
        result->interval_days += DAYS_PER_MONTH;
        result->interval_months--;
    } else if (result->interval_months < 0 &&
               (result->interval_days > 0 ||
                (result->interval_days == 0 && result->interval_micros > 0))) {
        result->interval_days -= DAYS_PER_MONTH;
        result->interval_months++;
    }
    align_days_and_micros(result);
    QZ_RETURN_INTERVAL_P(result);
}
