/*
 * qz_lsn.cpp
 *    The log-position type qz_lsn: an unsigned 64-bit byte position in the write-ahead log,
 *    written as two hexadecimal halves "%X/%X", with numeric byte-count arithmetic.
 */
#include "norvex.h"

#include "libzk/zkformat.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/qz_lsn.h"

#define MAXQZLSNCOMPONENT 8
/* "FFFFFFFF/FFFFFFFF" and its terminator. */
#define MAXQZLSNLEN 17

XLogRecPtr
qz_lsn_in_internal(const char *str, bool *have_error)
{
    *have_error = false;
    /* Each half: one to eight hexadecimal digits, nothing else. */
    size_t high_length = strspn(str, "0123456789abcdefABCDEF");
    if (high_length < 1 || high_length > MAXQZLSNCOMPONENT || str[high_length] != '/') {
        *have_error = true;
        return InvalidXLogRecPtr;
    }
    const char *low = str + high_length + 1;
    size_t low_length = strspn(low, "0123456789abcdefABCDEF");
    if (low_length < 1 || low_length > MAXQZLSNCOMPONENT || low[low_length] != '\0') {
        *have_error = true;
        return InvalidXLogRecPtr;
    }
    uint32 high = (uint32) strtoul(str, nullptr, 16);
    uint32 low_value = (uint32) strtoul(low, nullptr, 16);
    return ((uint64) high << 32) | low_value;
}

Datum
qz_lsn_in(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);
    bool have_error;
    XLogRecPtr result = qz_lsn_in_internal(str, &have_error);

    if (have_error)
        ereturn(fcinfo->context, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", "qz_lsn", str));
    QZ_RETURN_LSN(result);
}

Datum
qz_lsn_out(QZ_FUNCTION_ARGS)
{
    XLogRecPtr lsn = QZ_GETARG_LSN(0);
    char buf[MAXQZLSNLEN + 1];

    qz_snprintf(buf, sizeof(buf), "%X/%X", LSN_FORMAT_ARGS(lsn));
    QZ_RETURN_CSTRING(pstrdup(buf));
}

Datum
qz_lsn_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_LSN((XLogRecPtr) zk_getmsgint64(buf));
}

Datum
qz_lsn_send(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, QZ_GETARG_LSN(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* Comparison is unsigned: positions past 8000000000000000 still sort last. */
Datum
qz_lsn_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_LSN(0) == QZ_GETARG_LSN(1));
}

Datum
qz_lsn_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_LSN(0) != QZ_GETARG_LSN(1));
}

Datum
qz_lsn_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_LSN(0) < QZ_GETARG_LSN(1));
}

Datum
qz_lsn_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_LSN(0) <= QZ_GETARG_LSN(1));
}

Datum
qz_lsn_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_LSN(0) > QZ_GETARG_LSN(1));
}

Datum
qz_lsn_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_LSN(0) >= QZ_GETARG_LSN(1));
}

Datum
qz_lsn_cmp(QZ_FUNCTION_ARGS)
{
    XLogRecPtr a = QZ_GETARG_LSN(0);
    XLogRecPtr b = QZ_GETARG_LSN(1);

    QZ_RETURN_INT32(a < b ? -1 : (a > b ? 1 : 0));
}

Datum
qz_lsn_larger(QZ_FUNCTION_ARGS)
{
    XLogRecPtr a = QZ_GETARG_LSN(0);
    XLogRecPtr b = QZ_GETARG_LSN(1);

    QZ_RETURN_LSN(a > b ? a : b);
}

Datum
qz_lsn_smaller(QZ_FUNCTION_ARGS)
{
    XLogRecPtr a = QZ_GETARG_LSN(0);
    XLogRecPtr b = QZ_GETARG_LSN(1);

    QZ_RETURN_LSN(a < b ? a : b);
}

/* Hashed as the 8-byte integer, so positions and bigints agree in hash opclasses. */
Datum
qz_lsn_hash(QZ_FUNCTION_ARGS)
{
    return hashint8(fcinfo);
}

Datum
qz_lsn_hash_extended(QZ_FUNCTION_ARGS)
{
    return hashint8extended(fcinfo);
}

static Numeric
unsigned_to_numeric(const char *sign, uint64 value)
{
    char buf[32];

    qz_snprintf(buf, sizeof(buf), "%s%llu", sign, (unsigned long long) value);
    return DatumGetNumeric(DirectFunctionCall3(numeric_in, CStringGetDatum(buf),
                                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
}

/* The byte distance a - b, exact over the whole unsigned range, negative when b is later. */
Datum
qz_lsn_mi(QZ_FUNCTION_ARGS)
{
    XLogRecPtr a = QZ_GETARG_LSN(0);
    XLogRecPtr b = QZ_GETARG_LSN(1);

    QZ_RETURN_NUMERIC(a >= b ? unsigned_to_numeric("", a - b) : unsigned_to_numeric("-", b - a));
}

/* Moves a position by a byte count; results outside the unsigned range are refused. */
static Datum
lsn_plus_bytes(XLogRecPtr lsn, Numeric nbytes, bool add)
{
    if (numeric_is_nan(nbytes))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg(add ? "cannot add NaN to qz_lsn" : "cannot subtract NaN from qz_lsn"));

    Datum position = NumericGetDatum(unsigned_to_numeric("", lsn));
    Datum moved = add ? DirectFunctionCall2(numeric_add, position, NumericGetDatum(nbytes))
                      : DirectFunctionCall2(numeric_sub, position, NumericGetDatum(nbytes));
    return DirectFunctionCall1(numeric_qz_lsn, moved);
}

Datum
qz_lsn_pli(QZ_FUNCTION_ARGS)
{
    return lsn_plus_bytes(QZ_GETARG_LSN(0), QZ_GETARG_NUMERIC(1), true);
}

Datum
qz_lsn_mii(QZ_FUNCTION_ARGS)
{
    return lsn_plus_bytes(QZ_GETARG_LSN(0), QZ_GETARG_NUMERIC(1), false);
}
