/*
 * int8.cpp
 *    The bigint type: text and binary input and output, conversions to and from the other
 *    integer widths, oid and floating point, the counting functions that serve as aggregate
 *    transition functions, greatest common divisor and least common multiple, the bigint
 *    series and the window-frame range test. The operators are generated from
 *    int_operators.txt.
 *
 * Relies on the integer text routines of numutils.cpp and the errors of intops.h.
 *
 * Invariant: no arithmetic wraps; a result outside the type raises "bigint out of range"
 * (or the narrower type's message for a narrowing conversion).
 */
#include "norvex.h"

#include <cmath>

#include "common/int.h"
#include "funcapi.h"
#include "libzk/zkformat.h"
#include "nodes/query_nodes.h"
#include "nodes/supportnodes.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/intops.h"

/* Longest bigint text: sign, 19 digits, terminator. */
#define MAXINT8LEN 21

/* ----------------------------------------------------------------
 * Text and binary input and output
 * ----------------------------------------------------------------
 */
Datum
int8in(QZ_FUNCTION_ARGS)
{
    char *num = QZ_GETARG_CSTRING(0);

    QZ_RETURN_INT64(qz_strtoint64_safe(num, fcinfo->context));
}

Datum
int8out(QZ_FUNCTION_ARGS)
{
    int64 value = QZ_GETARG_INT64(0);
    char buffer[MAXINT8LEN];
    int length = qz_lltoa(value, buffer) + 1;
    char *result = (char *) palloc(length);

    memcpy(result, buffer, length);
    QZ_RETURN_CSTRING(result);
}

Datum
int8recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_INT64(zk_getmsgint64(buf));
}

Datum
int8send(QZ_FUNCTION_ARGS)
{
    int64 arg1 = QZ_GETARG_INT64(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, (uint64) arg1);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Conversions
 * ----------------------------------------------------------------
 */
Datum
int28(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT64((int64) QZ_GETARG_INT16(0));
}

Datum
int48(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT64((int64) QZ_GETARG_INT32(0));
}

Datum
int82(QZ_FUNCTION_ARGS)
{
    int64 arg = QZ_GETARG_INT64(0);

    if (unlikely(arg < QZ_INT16_MIN || arg > QZ_INT16_MAX))
        int2_out_of_range_error();
    QZ_RETURN_INT16((int16) arg);
}

Datum
int84(QZ_FUNCTION_ARGS)
{
    int64 arg = QZ_GETARG_INT64(0);

    if (unlikely(arg < QZ_INT32_MIN || arg > QZ_INT32_MAX))
        int4_out_of_range_error();
    QZ_RETURN_INT32((int32) arg);
}

Datum
i8tooid(QZ_FUNCTION_ARGS)
{
    int64 arg = QZ_GETARG_INT64(0);

    if (unlikely(arg < 0 || arg > (int64) QZ_UINT32_MAX))
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("OID out of range"));
    QZ_RETURN_OID((Oid) arg);
}

Datum
oidtoi8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT64((int64) QZ_GETARG_OID(0));
}

Datum
i8tod(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8((float8) QZ_GETARG_INT64(0));
}

Datum
i8tof(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4((float4) QZ_GETARG_INT64(0));
}

/* Rounded half to even, then accepted in [-2^63, 2^63) compared as floating point. */
Datum
dtoi8(QZ_FUNCTION_ARGS)
{
    float8 num = rint(QZ_GETARG_FLOAT8(0));

    if (unlikely(!(num >= (float8) QZ_INT64_MIN && num < -((float8) QZ_INT64_MIN))))
        int8_out_of_range_error();
    QZ_RETURN_INT64((int64) num);
}

Datum
ftoi8(QZ_FUNCTION_ARGS)
{
    float4 num = rintf(QZ_GETARG_FLOAT4(0));

    if (unlikely(!(num >= (float4) QZ_INT64_MIN && num < -((float4) QZ_INT64_MIN))))
        int8_out_of_range_error();
    QZ_RETURN_INT64((int64) num);
}

/* ----------------------------------------------------------------
 * Counting: the transition functions of count and their inverses
 * ----------------------------------------------------------------
 */
Datum
int8inc(QZ_FUNCTION_ARGS)
{
    int64 arg = QZ_GETARG_INT64(0);
    int64 result;

    if (unlikely(qz_add_s64_overflow(arg, 1, &result)))
        int8_out_of_range_error();
    QZ_RETURN_INT64(result);
}

Datum
int8dec(QZ_FUNCTION_ARGS)
{
    int64 arg = QZ_GETARG_INT64(0);
    int64 result;

    if (unlikely(qz_sub_s64_overflow(arg, 1, &result)))
        int8_out_of_range_error();
    QZ_RETURN_INT64(result);
}

/* The forms with more arguments count their first and ignore the others. */
Datum
int8inc_any(QZ_FUNCTION_ARGS)
{
    return int8inc(fcinfo);
}

Datum
int8inc_float8_float8(QZ_FUNCTION_ARGS)
{
    return int8inc(fcinfo);
}

Datum
int8dec_any(QZ_FUNCTION_ARGS)
{
    return int8dec(fcinfo);
}

/*
 * count as a window function only grows while its frame start is fixed at the partition
 * start and only shrinks while its frame end is fixed at the partition end; without an
 * ORDER BY every row sees the whole partition.
 */
Datum
int8inc_support(QZ_FUNCTION_ARGS)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(rawreq, MonotonicSupportRequest))
        QZ_RETURN_POINTER(nullptr);

    MonotonicSupportRequest *req = (MonotonicSupportRequest *) rawreq;
    WindowClause *clause = req->window_clause;
    int monotonic = MONOTONICFUNC_NONE;

    if (clause->orderClause == nullptr) {
        monotonic = MONOTONICFUNC_BOTH;
    } else {
        int options = clause->frameOptions;

        if (options & FRAMEOPTION_START_UNBOUNDED_PRECEDING)
            monotonic |= MONOTONICFUNC_INCREASING;
        if (options & FRAMEOPTION_END_UNBOUNDED_FOLLOWING)
            monotonic |= MONOTONICFUNC_DECREASING;
    }
    req->monotonic = (MonotonicFunction) monotonic;
    QZ_RETURN_POINTER(req);
}

/* ----------------------------------------------------------------
 * Greatest common divisor and least common multiple
 * ----------------------------------------------------------------
 */

/* As the integer form: only gcd(min, 0) and gcd(min, min) cannot be represented. */
static int64
int8gcd_internal(int64 arg1, int64 arg2)
{
    int64 a1 = arg1 > 0 ? -arg1 : arg1;
    int64 a2 = arg2 > 0 ? -arg2 : arg2;

    if (a1 > a2) {
        int64 swap = arg1;
        arg1 = arg2;
        arg2 = swap;
    }

    if (arg1 == QZ_INT64_MIN) {
        if (arg2 == 0 || arg2 == QZ_INT64_MIN)
            int8_out_of_range_error();
        if (arg2 == -1)
            return 1;
    }

    while (arg2 != 0) {
        int64 remainder = arg1 % arg2;
        arg1 = arg2;
        arg2 = remainder;
    }
    return arg1 < 0 ? -arg1 : arg1;
}

Datum
int8gcd(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT64(int8gcd_internal(QZ_GETARG_INT64(0), QZ_GETARG_INT64(1)));
}

Datum
int8lcm(QZ_FUNCTION_ARGS)
{
    int64 arg1 = QZ_GETARG_INT64(0);
    int64 arg2 = QZ_GETARG_INT64(1);

    if (arg1 == 0 || arg2 == 0)
        QZ_RETURN_INT64(0);

    int64 gcd = int8gcd_internal(arg1, arg2);
    int64 result;
    if (unlikely(qz_mul_s64_overflow(arg1 / gcd, arg2, &result)))
        int8_out_of_range_error();
    if (unlikely(result == QZ_INT64_MIN))
        int8_out_of_range_error();
    QZ_RETURN_INT64(result < 0 ? -result : result);
}

/* ----------------------------------------------------------------
 * The bigint series
 * ----------------------------------------------------------------
 */
typedef struct Int8SeriesState
{
    int64 current;
    int64 finish;
    int64 step; /* 0 once the next value would overflow */
} Int8SeriesState;

static Datum
generate_series_int8_common(FunctionCallRecord *fcinfo)
{
    MultiCallState *state;

    if (SRF_IS_FIRSTCALL()) {
        int64 start = QZ_GETARG_INT64(0);
        int64 finish = QZ_GETARG_INT64(1);
        int64 step = QZ_NARGS() == 3 ? QZ_GETARG_INT64(2) : 1;

        if (step == 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("step size cannot equal zero"));

        state = SRF_FIRSTCALL_INIT();
        Int8SeriesState *series = (Int8SeriesState *) MemoryContextAlloc(
            state->multi_call_context, sizeof(Int8SeriesState));
        series->current = start;
        series->finish = finish;
        series->step = step;
        state->user_state = series;
    }

    state = SRF_PERCALL_SETUP();
    Int8SeriesState *series = (Int8SeriesState *) state->user_state;
    int64 result = series->current;

    if ((series->step > 0 && series->current <= series->finish) ||
        (series->step < 0 && series->current >= series->finish)) {
        if (qz_add_s64_overflow(series->current, series->step, &series->current))
            series->step = 0;
        SRF_RETURN_NEXT(state, Int64GetDatum(result));
    }
    SRF_RETURN_DONE(state);
}

Datum
generate_series_int8(QZ_FUNCTION_ARGS)
{
    return generate_series_int8_common(fcinfo);
}

Datum
generate_series_step_int8(QZ_FUNCTION_ARGS)
{
    return generate_series_int8_common(fcinfo);
}

Datum
generate_series_int8_support(QZ_FUNCTION_ARGS)
{
    return generate_series_int_support(fcinfo, true);
}

/* ----------------------------------------------------------------
 * Window-frame range test
 * ----------------------------------------------------------------
 */
Datum
in_range_int8_int8(QZ_FUNCTION_ARGS)
{
    int64 val = QZ_GETARG_INT64(0);
    int64 base = QZ_GETARG_INT64(1);
    int64 offset = QZ_GETARG_INT64(2);
    bool sub = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);
    int64 sum;

    if (offset < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PRECEDING_OR_FOLLOWING_SIZE),
                errmsg("invalid preceding or following size in window function"));
    if (sub)
        offset = -offset; /* a non-negative value always negates */

    /* An overflowing bound lies beyond every value of the type. */
    if (unlikely(qz_add_s64_overflow(base, offset, &sum)))
        QZ_RETURN_BOOL(sub ? !less : less);
    QZ_RETURN_BOOL(less ? val <= sum : val >= sum);
}
