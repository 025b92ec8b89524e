/*
 * hashfunc.cpp
 *    The SQL-callable hash functions of the basic built-in types: a 32-bit hash and a
 *    64-bit hash with a seed of each. Their values are stored in hash indexes and decide
 *    hash-partition placement, so they never change.
 *
 * PLACEHOLDER until the hash index exists: only the bigint hashes, which other types hash
 * their 64-bit values with, and the hash of an OID vector, which catalog caches key on.
 */
#include "norvex.h"

#include "common/hashfn.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"

/*
 * The high half folded into the low half, complemented for negative values, so that every
 * bigint that fits an integer hashes like that integer.
 */
static inline uint32
int8_hash_word(int64 value)
{
    uint32 low = (uint32) value;
    uint32 high = (uint32) ((uint64) value >> 32);

    return low ^ (value >= 0 ? high : ~high);
}

Datum
hashint8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_UINT32(hash_bytes_uint32(int8_hash_word(QZ_GETARG_INT64(0))));
}

Datum
hashint8extended(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(UInt64GetDatum(
        hash_bytes_uint32_extended(int8_hash_word(QZ_GETARG_INT64(0)), (uint64) QZ_GETARG_INT64(1))));
}

/* Over the identifiers themselves: two vectors of the same identifiers hash alike. */
Datum
hashoidvector(QZ_FUNCTION_ARGS)
{
    const oidvector *key = (const oidvector *) QZ_GETARG_POINTER(0);

    QZ_RETURN_UINT32(hash_bytes((const unsigned char *) key->values, key->dim1 * (int) sizeof(Oid)));
}
