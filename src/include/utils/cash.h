/*
 * utils/cash.h
 *    The money type: a signed 64-bit count of the smallest currency unit, passed by value.
 *    How many of those units make one currency unit comes from the monetary locale at the
 *    time of each call, so the stored integer carries no scale of its own.
 */
#ifndef UTILS_CASH_H
#define UTILS_CASH_H

#include "fmgr.h"

typedef int64 Cash;

static inline Cash
DatumGetCash(Datum X)
{
    return DatumGetInt64(X);
}

static inline Datum
CashGetDatum(Cash X)
{
    return Int64GetDatum(X);
}

#define QZ_GETARG_CASH(n) DatumGetCash(QZ_GETARG_DATUM(n))
#define QZ_RETURN_CASH(x) return CashGetDatum(x)

#endif /* UTILS_CASH_H */
