/*
 * access/tupmacs.h
 *    The placement primitives shared by the row and index entry formats: null bits,
 *    alignment, reading and writing one column value, and stepping past it.
 *
 * Alignment rule for variable-length columns: a 1-byte-header value or external pointer is
 * stored unaligned, anything else at its column's alignment. A reader at an unaligned
 * offset tells them apart by the byte there: zero is padding (rows are formed in zeroed
 * memory, and no valid header starts with a zero byte), anything else is an unaligned value.
 */
#ifndef ACCESS_TUPMACS_H
#define ACCESS_TUPMACS_H

#include "varatt.h"

/* Whether column i (0-based) is null by a null bitmap (a set bit means not null). */
static inline bool
att_isnull(int i, const bits8 *bitmap)
{
    return (bitmap[i >> 3] & (1 << (i & 0x07))) == 0;
}

/* Reads a column value at pointer: by-value lengths are sign-extended into the Datum. */
static inline Datum
fetch_att(const void *pointer, bool by_value, int length)
{
    if (!by_value)
        return PointerGetDatum(pointer);
    switch (length) {
        case 1:
            return Int32GetDatum(*(const int8 *) pointer);
        case 2:
            return Int32GetDatum(*(const int16 *) pointer);
        case 4:
            return Int32GetDatum(*(const int32 *) pointer);
        case 8:
            return Int64GetDatum(*(const int64 *) pointer);
        default:
            elog(ERROR, "unsupported byval length: %d", length);
    }
}

/* Writes a by-value column value of length bytes at pointer. */
static inline void
store_att_byval(void *pointer, Datum value, int length)
{
    switch (length) {
        case 1:
            *(int8 *) pointer = (int8) value;
            break;
        case 2:
            *(int16 *) pointer = (int16) value;
            break;
        case 4:
            *(int32 *) pointer = (int32) value;
            break;
        case 8:
            *(int64 *) pointer = (int64) value;
            break;
        default:
            elog(ERROR, "unsupported byval length: %d", length);
    }
}

/* The offset aligned to a column's alignment. */
static inline uint32
att_nominal_alignby(uint32 offset, uint8 align_bytes)
{
    return (uint32) TYPEALIGN(align_bytes, offset);
}

/*
 * The offset of a stored value of the column whose data starts at base: variable-length
 * values are aligned only when the byte at the offset is padding.
 */
static inline uint32
att_pointer_alignby(uint32 offset, uint8 align_bytes, int length, const char *base)
{
    if (length == -1 && VARATT_NOT_PAD_BYTE(base + offset))
        return offset;
    return att_nominal_alignby(offset, align_bytes);
}

/* The offset past a stored value at pointer. */
static inline uint32
att_addlength_pointer(uint32 offset, int length, const char *pointer)
{
    if (length > 0)
        return offset + (uint32) length;
    if (length == -1)
        return offset + (uint32) VARSIZE_ANY(pointer);
    return offset + (uint32) strlen(pointer) + 1;
}

/* The size past a value about to be stored (sizes of rows being formed may be large). */
static inline Size
att_addlength_datum(Size size, int length, Datum value)
{
    if (length > 0)
        return size + (Size) length;
    if (length == -1)
        return size + VARSIZE_ANY(DatumGetPointer(value));
    return size + strlen(DatumGetCString(value)) + 1;
}

/* Alignment a value will get when stored: 1-byte-header values and pointers get none. */
static inline Size
att_datum_alignby(Size offset, uint8 align_bytes, int length, Datum value)
{
    if (length == -1 && VARATT_IS_1B(DatumGetPointer(value)))
        return offset;
    return TYPEALIGN(align_bytes, offset);
}

#endif /* ACCESS_TUPMACS_H */
