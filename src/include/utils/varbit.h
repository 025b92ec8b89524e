/*
 * utils/varbit.h
 *    The stored form shared by the bit-string types bit(n) and bit varying(n).
 *
 * The bits are packed most significant bit first: bit 1 of the string is the 0x80 bit of the
 * first data byte. The bits of the last byte past the bit length are always zero.
 */
#ifndef UTILS_VARBIT_H
#define UTILS_VARBIT_H

#include <climits>

#include "fmgr.h"
#include "varatt.h"

#ifndef BITS_PER_BYTE
#define BITS_PER_BYTE 8
#endif

typedef struct BitStringValue
{
    int32 vl_len_;    /* variable-length header; do not touch directly */
    int32 bit_len;    /* number of bits */
    bits8 bit_dat[];  /* the bits, (bit_len + 7) / 8 bytes */
} BitStringValue;

/* Functions take values in the 4-byte header form, never short or compressed. */
#define DatumGetBitStringP(X) ((BitStringValue *) QZ_DETOAST_DATUM(X))
#define BitStringPGetDatum(X) PointerGetDatum(X)
#define QZ_GETARG_BITSTRING_P(n) DatumGetBitStringP(QZ_GETARG_DATUM(n))
#define QZ_RETURN_BITSTRING_P(x) return BitStringPGetDatum(x)

/* Bytes before the data: the variable-length header and the bit length. */
#define VARBITHDRSZ ((int) sizeof(int32))
#define VARBITLEN(PTR) (((BitStringValue *) (PTR))->bit_len)
#define VARBITS(PTR) (((BitStringValue *) (PTR))->bit_dat)
/* Data bytes, and the unused bits of the last one. */
#define VARBITBYTES(PTR) ((int) (VARSIZE(PTR) - VARHDRSZ - VARBITHDRSZ))
#define VARBITPAD(PTR) (VARBITBYTES(PTR) * BITS_PER_BYTE - VARBITLEN(PTR))
/* Whole stored size of a value of BITLEN bits. */
#define VARBITTOTALLEN(BITLEN) \
    (((BITLEN) + BITS_PER_BYTE - 1) / BITS_PER_BYTE + VARHDRSZ + VARBITHDRSZ)
/* The longest bit string: its stored size still fits a signed 32-bit byte count. */
#define VARBITMAXLEN (INT_MAX - BITS_PER_BYTE + 1)
/* One past the last data byte. */
#define VARBITEND(PTR) (((bits8 *) (PTR)) + VARSIZE(PTR))
#define BITMASK 0xFF

#endif /* UTILS_VARBIT_H */
