/*
 * utils/uuid.h
 *    The 128-bit identifier type uuid: 16 bytes in standard byte order, passed by reference.
 */
#ifndef UTILS_UUID_H
#define UTILS_UUID_H

#include "fmgr.h"

#define UUID_LEN 16

typedef struct qz_uuid_t
{
    unsigned char data[UUID_LEN];
} qz_uuid_t;

static inline Datum
UUIDPGetDatum(const qz_uuid_t *X)
{
    return PointerGetDatum(X);
}

static inline qz_uuid_t *
DatumGetUUIDP(Datum X)
{
    return (qz_uuid_t *) DatumGetPointer(X);
}

#define QZ_GETARG_UUID_P(n) DatumGetUUIDP(QZ_GETARG_DATUM(n))
#define QZ_RETURN_UUID_P(x) return UUIDPGetDatum(x)

#endif /* UTILS_UUID_H */
