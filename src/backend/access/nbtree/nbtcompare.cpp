/*
 * nbtcompare.cpp
 *    The B-tree comparison, sort-support and skip-support functions of the built-in
 *    boolean, single-byte character, integer, object-identifier and object-identifier-vector
 *    types: comparisons answer negative, zero or positive as the first argument sorts
 *    before, equal to or after the second.
 *
 * The integer kinds share one template for comparison and skip support; cross-type
 * comparisons widen both values to the larger type, so none can overflow. The single-byte
 * character type is ordered as unsigned bytes everywhere.
 */
#include "norvex.h"

#include <limits>

#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/skipsupport.h"
#include "utils/sortsupport.h"

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */

template <typename Wide>
static inline int32
three_way(Wide left, Wide right)
{
    return left > right ? 1 : (left == right ? 0 : -1);
}

Datum
btboolcmp(QZ_FUNCTION_ARGS)
{
    bool left = QZ_GETARG_BOOL(0);
    bool right = QZ_GETARG_BOOL(1);
    QZ_RETURN_INT32((int32) left - (int32) right);
}

Datum
btcharcmp(QZ_FUNCTION_ARGS)
{
    uint8 left = (uint8) QZ_GETARG_CHAR(0);
    uint8 right = (uint8) QZ_GETARG_CHAR(1);
    QZ_RETURN_INT32((int32) left - (int32) right);
}

Datum
btint2cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32((int32) QZ_GETARG_INT16(0) - (int32) QZ_GETARG_INT16(1));
}

Datum
btint24cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int32>(QZ_GETARG_INT16(0), QZ_GETARG_INT32(1)));
}

Datum
btint28cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int64>(QZ_GETARG_INT16(0), QZ_GETARG_INT64(1)));
}

Datum
btint4cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int32>(QZ_GETARG_INT32(0), QZ_GETARG_INT32(1)));
}

Datum
btint42cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int32>(QZ_GETARG_INT32(0), QZ_GETARG_INT16(1)));
}

Datum
btint48cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int64>(QZ_GETARG_INT32(0), QZ_GETARG_INT64(1)));
}

Datum
btint8cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int64>(QZ_GETARG_INT64(0), QZ_GETARG_INT64(1)));
}

Datum
btint82cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int64>(QZ_GETARG_INT64(0), QZ_GETARG_INT16(1)));
}

Datum
btint84cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<int64>(QZ_GETARG_INT64(0), QZ_GETARG_INT32(1)));
}

Datum
btoidcmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way<Oid>(QZ_GETARG_OID(0), QZ_GETARG_OID(1)));
}

/* A shorter vector sorts first; equal lengths compare element by element, unsigned. */
Datum
btoidvectorcmp(QZ_FUNCTION_ARGS)
{
    oidvector *a = (oidvector *) QZ_GETARG_POINTER(0);
    oidvector *b = (oidvector *) QZ_GETARG_POINTER(1);

    check_valid_oidvector(a);
    check_valid_oidvector(b);

    if (a->dim1 != b->dim1)
        QZ_RETURN_INT32(a->dim1 - b->dim1);
    for (int i = 0; i < a->dim1; i++) {
        if (a->values[i] != b->values[i])
            QZ_RETURN_INT32(a->values[i] > b->values[i] ? 1 : -1);
    }
    QZ_RETURN_INT32(0);
}

/* ----------------------------------------------------------------
 * Sort support
 * ----------------------------------------------------------------
 */

static int
int2_fastcmp(Datum x, Datum y, SortSupport ssup)
{
    return (int32) DatumGetInt16(x) - (int32) DatumGetInt16(y);
}

static int
oid_fastcmp(Datum x, Datum y, SortSupport ssup)
{
    return three_way<Oid>(DatumGetObjectId(x), DatumGetObjectId(y));
}

Datum
btint2sortsupport(QZ_FUNCTION_ARGS)
{
    ((SortSupport) QZ_GETARG_POINTER(0))->comparator = int2_fastcmp;
    QZ_RETURN_VOID();
}

Datum
btint4sortsupport(QZ_FUNCTION_ARGS)
{
    ((SortSupport) QZ_GETARG_POINTER(0))->comparator = ssup_datum_int32_cmp;
    QZ_RETURN_VOID();
}

Datum
btint8sortsupport(QZ_FUNCTION_ARGS)
{
    ((SortSupport) QZ_GETARG_POINTER(0))->comparator = ssup_datum_signed_cmp;
    QZ_RETURN_VOID();
}

Datum
btoidsortsupport(QZ_FUNCTION_ARGS)
{
    ((SortSupport) QZ_GETARG_POINTER(0))->comparator = oid_fastcmp;
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * Skip support: one template over the value's C type and its Datum conversions
 * ----------------------------------------------------------------
 */

template <typename Value, Value (*FromDatum)(Datum), Datum (*ToDatum)(Value)>
struct IntegerSkip
{
    static constexpr Value lowest = std::numeric_limits<Value>::min();
    static constexpr Value highest = std::numeric_limits<Value>::max();

    static Datum decrement(Relation index, Datum existing, bool *underflow)
    {
        Value value = FromDatum(existing);
        *underflow = value == lowest;
        return *underflow ? (Datum) 0 : ToDatum((Value) (value - 1));
    }

    static Datum increment(Relation index, Datum existing, bool *overflow)
    {
        Value value = FromDatum(existing);
        *overflow = value == highest;
        return *overflow ? (Datum) 0 : ToDatum((Value) (value + 1));
    }

    static Datum fill(QZ_FUNCTION_ARGS)
    {
        SkipSupport support = (SkipSupport) QZ_GETARG_POINTER(0);
        support->lowest_value = ToDatum(lowest);
        support->highest_value = ToDatum(highest);
        support->decrement = decrement;
        support->increment = increment;
        QZ_RETURN_VOID();
    }
};

static bool datum_to_bool(Datum value) { return DatumGetBool(value); }
static Datum bool_to_datum(bool value) { return BoolGetDatum(value); }
static uint8 datum_to_byte(Datum value) { return (uint8) DatumGetChar(value); }
static Datum byte_to_datum(uint8 value) { return CharGetDatum((char) value); }
static int16 datum_to_int16(Datum value) { return DatumGetInt16(value); }
static Datum int16_to_datum(int16 value) { return Int16GetDatum(value); }
static int32 datum_to_int32(Datum value) { return DatumGetInt32(value); }
static Datum int32_to_datum(int32 value) { return Int32GetDatum(value); }
static int64 datum_to_int64(Datum value) { return DatumGetInt64(value); }
static Datum int64_to_datum(int64 value) { return Int64GetDatum(value); }
static Oid datum_to_oid(Datum value) { return DatumGetObjectId(value); }
static Datum oid_to_datum(Oid value) { return ObjectIdGetDatum(value); }

Datum
btboolskipsupport(QZ_FUNCTION_ARGS)
{
    return IntegerSkip<bool, datum_to_bool, bool_to_datum>::fill(fcinfo);
}

Datum
btcharskipsupport(QZ_FUNCTION_ARGS)
{
    return IntegerSkip<uint8, datum_to_byte, byte_to_datum>::fill(fcinfo);
}

Datum
btint2skipsupport(QZ_FUNCTION_ARGS)
{
    return IntegerSkip<int16, datum_to_int16, int16_to_datum>::fill(fcinfo);
}

Datum
btint4skipsupport(QZ_FUNCTION_ARGS)
{
    return IntegerSkip<int32, datum_to_int32, int32_to_datum>::fill(fcinfo);
}

Datum
btint8skipsupport(QZ_FUNCTION_ARGS)
{
    return IntegerSkip<int64, datum_to_int64, int64_to_datum>::fill(fcinfo);
}

Datum
btoidskipsupport(QZ_FUNCTION_ARGS)
{
    return IntegerSkip<Oid, datum_to_oid, oid_to_datum>::fill(fcinfo);
}
