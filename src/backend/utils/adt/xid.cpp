/*
 * xid.cpp
 *    The transaction and command identifier types xid (32-bit transaction identifier),
 *    xid8 (64-bit: epoch and identifier) and cid (command identifier within a
 *    transaction): text and binary forms, equality and ordering, hashing, the age
 *    functions, and the sort comparators of identifier arrays.
 *
 * Relies on the unsigned identifier parsers of numutils.cpp and the transaction
 * subsystem's latest identifiers.
 *
 * Invariant: xid and cid offer equality only (their order wraps around); xid8 orders as a
 * plain unsigned 64-bit number.
 */
#include "norvex.h"

#include "access/multixact.h"
#include "access/transam.h"
#include "access/xact.h"
#include "common/hashfn.h"
#include "libzk/zkformat.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

typedef uint32 CommandId;

#define QZ_GETARG_TRANSACTIONID(n) DatumGetUInt32(QZ_GETARG_DATUM(n))
#define QZ_RETURN_TRANSACTIONID(x) return UInt32GetDatum(x)
#define QZ_GETARG_COMMANDID(n) DatumGetUInt32(QZ_GETARG_DATUM(n))
#define QZ_RETURN_COMMANDID(x) return UInt32GetDatum(x)
#define QZ_GETARG_FULLTRANSACTIONID(n) DatumGetUInt64(QZ_GETARG_DATUM(n))
#define QZ_RETURN_FULLTRANSACTIONID(x) return UInt64GetDatum(x)

/* Decimal text of a 32-bit identifier, newly allocated. */
static char *
uint32_text(uint32 value)
{
    char *result = (char *) palloc(11); /* 10 digits, terminator */

    *qz_ultostr(result, value) = '\0';
    return result;
}

/* ----------------------------------------------------------------
 * xid
 * ----------------------------------------------------------------
 */
Datum
xidin(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);

    QZ_RETURN_TRANSACTIONID(uint32in_subr(str, nullptr, "xid", fcinfo->context));
}

Datum
xidout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(uint32_text(QZ_GETARG_TRANSACTIONID(0)));
}

Datum
xidrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_TRANSACTIONID((TransactionId) zk_getmsgint(buf, sizeof(TransactionId)));
}

Datum
xidsend(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, QZ_GETARG_TRANSACTIONID(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
xideq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TRANSACTIONID(0) == QZ_GETARG_TRANSACTIONID(1));
}

Datum
xidneq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TRANSACTIONID(0) != QZ_GETARG_TRANSACTIONID(1));
}

Datum
hashxid(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_UINT32(hash_bytes_uint32(QZ_GETARG_TRANSACTIONID(0)));
}

Datum
hashxidextended(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(UInt64GetDatum(
        hash_bytes_uint32_extended(QZ_GETARG_TRANSACTIONID(0), (uint64) QZ_GETARG_INT64(1))));
}

/* How many identifiers ago the transaction began; special identifiers are infinitely old. */
Datum
xid_age(QZ_FUNCTION_ARGS)
{
    TransactionId xid = QZ_GETARG_TRANSACTIONID(0);

    if (!TransactionIdIsNormal(xid))
        QZ_RETURN_INT32(QZ_INT32_MAX);
    QZ_RETURN_INT32((int32) (GetStableLatestTransactionId() - xid));
}

Datum
mxid_age(QZ_FUNCTION_ARGS)
{
    MultiXactId multi = QZ_GETARG_TRANSACTIONID(0);

    if (multi == InvalidMultiXactId)
        QZ_RETURN_INT32(QZ_INT32_MAX);
    QZ_RETURN_INT32((int32) (ReadNextMultiXactId() - multi));
}

int
xidComparator(const void *arg1, const void *arg2)
{
    TransactionId xid1 = *(const TransactionId *) arg1;
    TransactionId xid2 = *(const TransactionId *) arg2;

    if (xid1 > xid2)
        return 1;
    return xid1 < xid2 ? -1 : 0;
}

int
xidLogicalComparator(const void *arg1, const void *arg2)
{
    TransactionId xid1 = *(const TransactionId *) arg1;
    TransactionId xid2 = *(const TransactionId *) arg2;

    if (TransactionIdPrecedes(xid1, xid2))
        return -1;
    return TransactionIdPrecedes(xid2, xid1) ? 1 : 0;
}

/* ----------------------------------------------------------------
 * xid8
 * ----------------------------------------------------------------
 */
Datum
xid8in(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);

    QZ_RETURN_FULLTRANSACTIONID(uint64in_subr(str, nullptr, "xid8", fcinfo->context));
}

Datum
xid8out(QZ_FUNCTION_ARGS)
{
    char *result = (char *) palloc(21); /* 20 digits, terminator */

    result[qz_ulltoa_n(QZ_GETARG_FULLTRANSACTIONID(0), result)] = '\0';
    QZ_RETURN_CSTRING(result);
}

Datum
xid8recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_FULLTRANSACTIONID((uint64) zk_getmsgint64(buf));
}

Datum
xid8send(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, QZ_GETARG_FULLTRANSACTIONID(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
xid8toxid(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TRANSACTIONID((TransactionId) QZ_GETARG_FULLTRANSACTIONID(0));
}

Datum
xid8eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_FULLTRANSACTIONID(0) == QZ_GETARG_FULLTRANSACTIONID(1));
}

Datum
xid8ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_FULLTRANSACTIONID(0) != QZ_GETARG_FULLTRANSACTIONID(1));
}

Datum
xid8lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_FULLTRANSACTIONID(0) < QZ_GETARG_FULLTRANSACTIONID(1));
}

Datum
xid8gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_FULLTRANSACTIONID(0) > QZ_GETARG_FULLTRANSACTIONID(1));
}

Datum
xid8le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_FULLTRANSACTIONID(0) <= QZ_GETARG_FULLTRANSACTIONID(1));
}

Datum
xid8ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_FULLTRANSACTIONID(0) >= QZ_GETARG_FULLTRANSACTIONID(1));
}

Datum
xid8cmp(QZ_FUNCTION_ARGS)
{
    uint64 fxid1 = QZ_GETARG_FULLTRANSACTIONID(0);
    uint64 fxid2 = QZ_GETARG_FULLTRANSACTIONID(1);

    if (fxid1 > fxid2)
        QZ_RETURN_INT32(1);
    QZ_RETURN_INT32(fxid1 < fxid2 ? -1 : 0);
}

Datum
xid8_larger(QZ_FUNCTION_ARGS)
{
    uint64 fxid1 = QZ_GETARG_FULLTRANSACTIONID(0);
    uint64 fxid2 = QZ_GETARG_FULLTRANSACTIONID(1);

    QZ_RETURN_FULLTRANSACTIONID(fxid1 > fxid2 ? fxid1 : fxid2);
}

Datum
xid8_smaller(QZ_FUNCTION_ARGS)
{
    uint64 fxid1 = QZ_GETARG_FULLTRANSACTIONID(0);
    uint64 fxid2 = QZ_GETARG_FULLTRANSACTIONID(1);

    QZ_RETURN_FULLTRANSACTIONID(fxid1 < fxid2 ? fxid1 : fxid2);
}

/* The same words as bigint hashes, so equal values hash alike across the two types. */
Datum
hashxid8(QZ_FUNCTION_ARGS)
{
    return hashint8(fcinfo);
}

Datum
hashxid8extended(QZ_FUNCTION_ARGS)
{
    return hashint8extended(fcinfo);
}

/* ----------------------------------------------------------------
 * cid
 * ----------------------------------------------------------------
 */
Datum
cidin(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);

    QZ_RETURN_COMMANDID(uint32in_subr(str, nullptr, "cid", fcinfo->context));
}

Datum
cidout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(uint32_text(QZ_GETARG_COMMANDID(0)));
}

Datum
cidrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_COMMANDID((CommandId) zk_getmsgint(buf, sizeof(CommandId)));
}

Datum
cidsend(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, QZ_GETARG_COMMANDID(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
cideq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_COMMANDID(0) == QZ_GETARG_COMMANDID(1));
}

Datum
hashcid(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_UINT32(hash_bytes_uint32(QZ_GETARG_COMMANDID(0)));
}

Datum
hashcidextended(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(UInt64GetDatum(
        hash_bytes_uint32_extended(QZ_GETARG_COMMANDID(0), (uint64) QZ_GETARG_INT64(1))));
}
