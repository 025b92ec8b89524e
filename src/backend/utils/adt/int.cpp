/*
 * int.cpp
 *    The smallint and integer types: text and binary input and output, conversions between
 *    the widths and to and from floating point and boolean, greatest common divisor and
 *    least common multiple, the integer series, the window-frame range tests, and the
 *    int2vector catalog type. The operators of all three integer widths are generated from
 *    int_operators.txt; bigint's own functions are in int8.cpp.
 *
 * Relies on the integer text routines of numutils.cpp, the binary message routines of the
 * protocol layer and the value-per-call protocol of set-returning functions.
 *
 * Invariants:
 *  - No arithmetic wraps: every result outside its type raises the type's "out of range"
 *    error (SQLSTATE 22003).
 *  - A series checks its arguments before it sets up any state, so a refused call leaves
 *    nothing behind; an addition that would overflow ends the series after the last value.
 */
#include "norvex.h"

#include <cctype>
#include <cmath>

#include "catalog/qz_type.h"
#include "common/int.h"
#include "funcapi.h"
#include "libzk/zkformat.h"
#include "nodes/expr_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "optimizer/optimizer.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/intops.h"

/* ----------------------------------------------------------------
 * Errors shared with int8.cpp and the generated operators
 * ----------------------------------------------------------------
 */
void
int2_out_of_range_error(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("smallint out of range"));
    qz_unreachable();
}

void
int4_out_of_range_error(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range"));
    qz_unreachable();
}

void
int8_out_of_range_error(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range"));
    qz_unreachable();
}

void
int_division_by_zero_error(void)
{
    ereport(ERROR, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero"));
    qz_unreachable();
}

/* ----------------------------------------------------------------
 * Text and binary input and output
 * ----------------------------------------------------------------
 */
Datum
int2in(QZ_FUNCTION_ARGS)
{
    char *num = QZ_GETARG_CSTRING(0);

    QZ_RETURN_INT16(qz_strtoint16_safe(num, fcinfo->context));
}

Datum
int2out(QZ_FUNCTION_ARGS)
{
    int16 arg1 = QZ_GETARG_INT16(0);
    char *result = (char *) palloc(7); /* sign, 5 digits, terminator */

    qz_itoa(arg1, result);
    QZ_RETURN_CSTRING(result);
}

Datum
int2recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_INT16((int16) zk_getmsgint(buf, sizeof(int16)));
}

Datum
int2send(QZ_FUNCTION_ARGS)
{
    int16 arg1 = QZ_GETARG_INT16(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint16(&buf, (uint16) arg1);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
int4in(QZ_FUNCTION_ARGS)
{
    char *num = QZ_GETARG_CSTRING(0);

    QZ_RETURN_INT32(qz_strtoint32_safe(num, fcinfo->context));
}

Datum
int4out(QZ_FUNCTION_ARGS)
{
    int32 arg1 = QZ_GETARG_INT32(0);
    char *result = (char *) palloc(12); /* sign, 10 digits, terminator */

    qz_ltoa(arg1, result);
    QZ_RETURN_CSTRING(result);
}

Datum
int4recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_INT32((int32) zk_getmsgint(buf, sizeof(int32)));
}

Datum
int4send(QZ_FUNCTION_ARGS)
{
    int32 arg1 = QZ_GETARG_INT32(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, (uint32) arg1);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * int2vector
 * ----------------------------------------------------------------
 */

/* Bytes of an int2vector of n elements. */
static inline Size
int2vector_size(int n)
{
    return offsetof(int2vector, values) + n * sizeof(int16);
}

int2vector *
buildint2vector(const int16 *int2s, int n)
{
    int2vector *result = (int2vector *) palloc0(int2vector_size(n));

    if (n > 0 && int2s != nullptr)
        memcpy(result->values, int2s, n * sizeof(int16));

    /* Laid out as a one-dimensional array with lower bound 0, so array code reads it. */
    SET_VARSIZE(result, int2vector_size(n));
    result->ndim = 1;
    result->dataoffset = 0;
    result->elemtype = INT2OID;
    result->dim1 = n;
    result->lbound1 = 0;
    return result;
}

Datum
int2vectorin(QZ_FUNCTION_ARGS)
{
    char *text = QZ_GETARG_CSTRING(0);
    Node *escontext = fcinfo->context;
    int room = 32;
    int n = 0;
    int2vector *result = (int2vector *) palloc0(int2vector_size(room));

    for (;;) {
        while (isspace((unsigned char) *text))
            text++;
        if (*text == '\0')
            break;

        if (n >= room) {
            result = (int2vector *) repalloc0(result, int2vector_size(room),
                                              int2vector_size(room * 2));
            room *= 2;
        }

        char *end;
        errno = 0;
        long value = strtol(text, &end, 10);

        if (end == text)
            ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s: \"%s\"", "smallint", text));
        if (errno == ERANGE || value < QZ_INT16_MIN || value > QZ_INT16_MAX)
            ereturn(escontext, (Datum) 0, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                    errmsg("value \"%s\" is out of range for type %s", text, "smallint"));
        /* Elements are separated by blanks only. */
        if (*end != '\0' && *end != ' ')
            ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s: \"%s\"", "smallint", text));

        result->values[n++] = (int16) value;
        text = end;
    }

    SET_VARSIZE(result, int2vector_size(n));
    result->ndim = 1;
    result->dataoffset = 0;
    result->elemtype = INT2OID;
    result->dim1 = n;
    result->lbound1 = 0;
    QZ_RETURN_POINTER(result);
}

Datum
int2vectorout(QZ_FUNCTION_ARGS)
{
    int2vector *int2Array = (int2vector *) QZ_GETARG_POINTER(0);

    if (int2Array->ndim != 1 || int2Array->dataoffset != 0 || int2Array->elemtype != INT2OID)
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("array is not a valid int2vector"));

    int n = int2Array->dim1;
    char *result = (char *) palloc(n * 7 + 1); /* sign, 5 digits and a blank each */
    char *position = result;

    *position = '\0';
    for (int i = 0; i < n; i++) {
        if (i > 0)
            *position++ = ' ';
        position += qz_itoa(int2Array->values[i], position);
    }
    QZ_RETURN_CSTRING(result);
}

Datum
int2vectorrecv(QZ_FUNCTION_ARGS)
{
    LOCAL_FCINFO(array_fcinfo, 3);

    /* The generic array receiver, sharing this call's lookup for its element cache. */
    InitFunctionCallRecord(*array_fcinfo, fcinfo->lookup, 3, InvalidOid, nullptr, nullptr);
    array_fcinfo->args[0].value = QZ_GETARG_DATUM(0);
    array_fcinfo->args[0].is_null = false;
    array_fcinfo->args[1].value = ObjectIdGetDatum(INT2OID);
    array_fcinfo->args[1].is_null = false;
    array_fcinfo->args[2].value = Int32GetDatum(-1);
    array_fcinfo->args[2].is_null = false;

    int2vector *result = (int2vector *) DatumGetPointer(array_recv(array_fcinfo));
    Assert(!array_fcinfo->is_null);

    if (result->ndim != 1 || result->dataoffset != 0 || result->elemtype != INT2OID ||
        result->lbound1 != 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid int2vector data"));
    QZ_RETURN_POINTER(result);
}

Datum
int2vectorsend(QZ_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

/* ----------------------------------------------------------------
 * Conversions
 * ----------------------------------------------------------------
 */
Datum
i2toi4(QZ_FUNCTION_ARGS)
{
    int16 arg1 = QZ_GETARG_INT16(0);

    QZ_RETURN_INT32((int32) arg1);
}

Datum
i4toi2(QZ_FUNCTION_ARGS)
{
    int32 arg1 = QZ_GETARG_INT32(0);

    if (unlikely(arg1 < QZ_INT16_MIN || arg1 > QZ_INT16_MAX))
        int2_out_of_range_error();
    QZ_RETURN_INT16((int16) arg1);
}

Datum
int4_bool(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_INT32(0) != 0);
}

Datum
bool_int4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(QZ_GETARG_BOOL(0) ? 1 : 0);
}

Datum
i2tod(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8((float8) QZ_GETARG_INT16(0));
}

Datum
i4tod(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8((float8) QZ_GETARG_INT32(0));
}

Datum
i2tof(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4((float4) QZ_GETARG_INT16(0));
}

Datum
i4tof(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4((float4) QZ_GETARG_INT32(0));
}

/*
 * Floating point to integer: rounded half to even (the current rounding mode), then
 * accepted in [-2^(w-1), 2^(w-1)) compared as floating point; NaN fails every comparison.
 */
Datum
dtoi2(QZ_FUNCTION_ARGS)
{
    float8 num = rint(QZ_GETARG_FLOAT8(0));

    if (unlikely(!(num >= (float8) QZ_INT16_MIN && num < -((float8) QZ_INT16_MIN))))
        int2_out_of_range_error();
    QZ_RETURN_INT16((int16) num);
}

Datum
dtoi4(QZ_FUNCTION_ARGS)
{
    float8 num = rint(QZ_GETARG_FLOAT8(0));

    if (unlikely(!(num >= (float8) QZ_INT32_MIN && num < -((float8) QZ_INT32_MIN))))
        int4_out_of_range_error();
    QZ_RETURN_INT32((int32) num);
}

Datum
ftoi2(QZ_FUNCTION_ARGS)
{
    float4 num = rintf(QZ_GETARG_FLOAT4(0));

    if (unlikely(!(num >= (float4) QZ_INT16_MIN && num < -((float4) QZ_INT16_MIN))))
        int2_out_of_range_error();
    QZ_RETURN_INT16((int16) num);
}

Datum
ftoi4(QZ_FUNCTION_ARGS)
{
    float4 num = rintf(QZ_GETARG_FLOAT4(0));

    if (unlikely(!(num >= (float4) QZ_INT32_MIN && num < -((float4) QZ_INT32_MIN))))
        int4_out_of_range_error();
    QZ_RETURN_INT32((int32) num);
}

/* ----------------------------------------------------------------
 * Increment, greatest common divisor, least common multiple
 * ----------------------------------------------------------------
 */
Datum
int4inc(QZ_FUNCTION_ARGS)
{
    int32 arg = QZ_GETARG_INT32(0);
    int32 result;

    if (unlikely(qz_add_s32_overflow(arg, 1, &result)))
        int4_out_of_range_error();
    QZ_RETURN_INT32(result);
}

/*
 * Euclid's algorithm on the signed values. The larger magnitude goes first, compared
 * through the negated magnitudes so that the minimum value needs no special case; only
 * gcd(min, 0) and gcd(min, min), which are 2^31, cannot be represented.
 */
static int32
int4gcd_internal(int32 arg1, int32 arg2)
{
    int32 a1 = arg1 > 0 ? -arg1 : arg1;
    int32 a2 = arg2 > 0 ? -arg2 : arg2;

    if (a1 > a2) {
        int32 swap = arg1;
        arg1 = arg2;
        arg2 = swap;
    }

    if (arg1 == QZ_INT32_MIN) {
        if (arg2 == 0 || arg2 == QZ_INT32_MIN)
            int4_out_of_range_error();
        /* Dividing the minimum value by -1 would trap; the answer is known. */
        if (arg2 == -1)
            return 1;
    }

    while (arg2 != 0) {
        int32 remainder = arg1 % arg2;
        arg1 = arg2;
        arg2 = remainder;
    }
    return arg1 < 0 ? -arg1 : arg1;
}

Datum
int4gcd(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(int4gcd_internal(QZ_GETARG_INT32(0), QZ_GETARG_INT32(1)));
}

Datum
int4lcm(QZ_FUNCTION_ARGS)
{
    int32 arg1 = QZ_GETARG_INT32(0);
    int32 arg2 = QZ_GETARG_INT32(1);

    if (arg1 == 0 || arg2 == 0)
        QZ_RETURN_INT32(0);

    /* lcm = |arg1 / gcd * arg2|; the quotient is exact and at most |arg1|. */
    int32 gcd = int4gcd_internal(arg1, arg2);
    int32 result;
    if (unlikely(qz_mul_s32_overflow(arg1 / gcd, arg2, &result)))
        int4_out_of_range_error();
    if (unlikely(result == QZ_INT32_MIN))
        int4_out_of_range_error();
    QZ_RETURN_INT32(result < 0 ? -result : result);
}

/* ----------------------------------------------------------------
 * The integer series
 * ----------------------------------------------------------------
 */
typedef struct Int4SeriesState
{
    int32 current;
    int32 finish;
    int32 step; /* 0 once the next value would overflow */
} Int4SeriesState;

static Datum
generate_series_int4_common(FunctionCallRecord *fcinfo)
{
    MultiCallState *state;

    if (SRF_IS_FIRSTCALL()) {
        int32 start = QZ_GETARG_INT32(0);
        int32 finish = QZ_GETARG_INT32(1);
        int32 step = QZ_NARGS() == 3 ? QZ_GETARG_INT32(2) : 1;

        if (step == 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("step size cannot equal zero"));

        state = SRF_FIRSTCALL_INIT();
        Int4SeriesState *series = (Int4SeriesState *) MemoryContextAlloc(
            state->multi_call_context, sizeof(Int4SeriesState));
        series->current = start;
        series->finish = finish;
        series->step = step;
        state->user_state = series;
    }

    state = SRF_PERCALL_SETUP();
    Int4SeriesState *series = (Int4SeriesState *) state->user_state;
    int32 result = series->current;

    if ((series->step > 0 && series->current <= series->finish) ||
        (series->step < 0 && series->current >= series->finish)) {
        if (qz_add_s32_overflow(series->current, series->step, &series->current))
            series->step = 0;
        SRF_RETURN_NEXT(state, Int32GetDatum(result));
    }
    SRF_RETURN_DONE(state);
}

Datum
generate_series_int4(QZ_FUNCTION_ARGS)
{
    return generate_series_int4_common(fcinfo);
}

Datum
generate_series_step_int4(QZ_FUNCTION_ARGS)
{
    return generate_series_int4_common(fcinfo);
}

/*
 * The row estimate of a series call whose arguments fold to constants: floor((finish -
 * start + step) / step), 0 when one is null, no answer for a zero step or a non-constant
 * argument. Shared with the bigint series.
 */
Datum
generate_series_int_support(FunctionCallRecord *fcinfo, bool is_bigint)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(rawreq, RowsSupportRequest))
        QZ_RETURN_POINTER(nullptr);

    RowsSupportRequest *req = (RowsSupportRequest *) rawreq;
    if (!IsA(req->node, FuncExpr))
        QZ_RETURN_POINTER(nullptr);

    List *args = ((FuncExpr *) req->node)->args;
    Node *arguments[3] = {nullptr, nullptr, nullptr};
    int count = list_length(args);
    if (count < 2 || count > 3)
        QZ_RETURN_POINTER(nullptr);
    for (int i = 0; i < count; i++)
        arguments[i] = estimate_expression_value(req->root, (Node *) list_nth(args, i));

    for (int i = 0; i < count; i++) {
        if (IsA(arguments[i], Const) && ((Const *) arguments[i])->constisnull) {
            req->rows = 0;
            QZ_RETURN_POINTER(req);
        }
    }
    for (int i = 0; i < count; i++) {
        if (!IsA(arguments[i], Const))
            QZ_RETURN_POINTER(nullptr);
    }

    double values[3] = {0, 0, 1};
    for (int i = 0; i < count; i++) {
        Datum value = ((Const *) arguments[i])->constvalue;
        values[i] = is_bigint ? (double) DatumGetInt64(value) : (double) DatumGetInt32(value);
    }
    double start = values[0], finish = values[1], step = values[2];
    if (step == 0)
        QZ_RETURN_POINTER(nullptr);

    req->rows = floor((finish - start + step) / step);
    QZ_RETURN_POINTER(req);
}

Datum
generate_series_int4_support(QZ_FUNCTION_ARGS)
{
    return generate_series_int_support(fcinfo, false);
}

/* ----------------------------------------------------------------
 * Window-frame range tests: is value within offset of base?
 * ----------------------------------------------------------------
 */
qz_noreturn static void
invalid_frame_offset(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_PRECEDING_OR_FOLLOWING_SIZE),
            errmsg("invalid preceding or following size in window function"));
    qz_unreachable();
}

Datum
in_range_int4_int4(QZ_FUNCTION_ARGS)
{
    int32 val = QZ_GETARG_INT32(0);
    int32 base = QZ_GETARG_INT32(1);
    int32 offset = QZ_GETARG_INT32(2);
    bool sub = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);
    int32 sum;

    if (offset < 0)
        invalid_frame_offset();
    if (sub)
        offset = -offset; /* a non-negative value always negates */

    /* An overflowing bound lies beyond every value of the type. */
    if (unlikely(qz_add_s32_overflow(base, offset, &sum)))
        QZ_RETURN_BOOL(sub ? !less : less);
    QZ_RETURN_BOOL(less ? val <= sum : val >= sum);
}

Datum
in_range_int4_int8(QZ_FUNCTION_ARGS)
{
    int64 val = (int64) QZ_GETARG_INT32(0);
    int64 base = (int64) QZ_GETARG_INT32(1);
    int64 offset = QZ_GETARG_INT64(2);
    bool sub = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);
    int64 sum;

    if (offset < 0)
        invalid_frame_offset();
    if (sub)
        offset = -offset;

    if (unlikely(qz_add_s64_overflow(base, offset, &sum)))
        QZ_RETURN_BOOL(sub ? !less : less);
    QZ_RETURN_BOOL(less ? val <= sum : val >= sum);
}

Datum
in_range_int2_int4(QZ_FUNCTION_ARGS)
{
    int32 val = (int32) QZ_GETARG_INT16(0);
    int32 base = (int32) QZ_GETARG_INT16(1);
    int32 offset = QZ_GETARG_INT32(2);
    bool sub = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);
    int32 sum;

    if (offset < 0)
        invalid_frame_offset();
    if (sub)
        offset = -offset;

    if (unlikely(qz_add_s32_overflow(base, offset, &sum)))
        QZ_RETURN_BOOL(sub ? !less : less);
    QZ_RETURN_BOOL(less ? val <= sum : val >= sum);
}

/*
 * The narrower forms pass their five words unchanged: a smallint word is a valid integer
 * word of the same value.
 */
Datum
in_range_int2_int2(QZ_FUNCTION_ARGS)
{
    return DirectFunctionCall5Coll(in_range_int2_int4, QZ_GET_COLLATION(), QZ_GETARG_DATUM(0),
                                   QZ_GETARG_DATUM(1), QZ_GETARG_DATUM(2), QZ_GETARG_DATUM(3),
                                   QZ_GETARG_DATUM(4));
}

Datum
in_range_int2_int8(QZ_FUNCTION_ARGS)
{
    return DirectFunctionCall5Coll(in_range_int4_int8, QZ_GET_COLLATION(), QZ_GETARG_DATUM(0),
                                   QZ_GETARG_DATUM(1), QZ_GETARG_DATUM(2), QZ_GETARG_DATUM(3),
                                   QZ_GETARG_DATUM(4));
}

Datum
in_range_int4_int2(QZ_FUNCTION_ARGS)
{
    return DirectFunctionCall5Coll(in_range_int4_int4, QZ_GET_COLLATION(), QZ_GETARG_DATUM(0),
                                   QZ_GETARG_DATUM(1), QZ_GETARG_DATUM(2), QZ_GETARG_DATUM(3),
                                   QZ_GETARG_DATUM(4));
}
