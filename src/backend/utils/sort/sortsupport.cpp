/*
 * sortsupport.cpp
 *    Comparators shared by the sort-support functions of several types.
 */
#include "norvex.h"

#include "utils/sortsupport.h"

int
ssup_datum_signed_cmp(Datum x, Datum y, SortSupport ssup)
{
    int64 left = DatumGetInt64(x);
    int64 right = DatumGetInt64(y);
    return (left > right) - (left < right);
}

int
ssup_datum_unsigned_cmp(Datum x, Datum y, SortSupport ssup)
{
    return (x > y) - (x < y);
}

int
ssup_datum_int32_cmp(Datum x, Datum y, SortSupport ssup)
{
    int32 left = DatumGetInt32(x);
    int32 right = DatumGetInt32(y);
    return (left > right) - (left < right);
}
