/*
 * datum.cpp
 *    Generic routines over Datum values described by their type length and by-value flag.
 *
 * PLACEHOLDER until arrays, ranges and records are built: only datumGetSize, which the node
 * text writer needs. It reads a variable-length value's header by the stored-value layout
 * (first byte: low two bits 00 or 10 a 4-byte header whose word >> 2 is the total size;
 * exactly 0x01 an out-of-line pointer of 2 bytes plus a body sized by its tag; any other
 * odd value a 1-byte header whose byte >> 1 is the total size). Header words are
 * little-endian, as on this platform.
 */
#include "norvex.h"

#include "utils/datum.h"

/* Body sizes of the out-of-line pointer kinds, by tag. */
#define EXTERNAL_TAG_INDIRECT 1
#define EXTERNAL_TAG_EXPANDED_RO 2
#define EXTERNAL_TAG_EXPANDED_RW 3
#define EXTERNAL_TAG_ONDISK 18

static Size
external_pointer_size(const unsigned char *value)
{
    switch (value[1]) {
        case EXTERNAL_TAG_INDIRECT:
        case EXTERNAL_TAG_EXPANDED_RO:
        case EXTERNAL_TAG_EXPANDED_RW:
            return 2 + sizeof(void *);
        case EXTERNAL_TAG_ONDISK:
            return 2 + 16;
        default:
            return 2;
    }
}

/* Total size of a variable-length value, header included. */
static Size
varlena_size(const unsigned char *value)
{
    unsigned char first = value[0];

    if ((first & 0x01) == 0) {
        uint32 word;
        memcpy(&word, value, sizeof(word));
        return word >> 2;
    }
    if (first == 0x01)
        return external_pointer_size(value);
    return first >> 1;
}

Size
datumGetSize(Datum value, bool typByVal, int typLen)
{
    if (typByVal) {
        Assert(typLen > 0 && typLen <= (int) sizeof(Datum));
        return (Size) typLen;
    }
    if (typLen > 0)
        return (Size) typLen;
    if (typLen == -1 || typLen == -2) {
        const char *pointer = (const char *) DatumGetPointer(value);
        if (pointer == nullptr)
            ereport(ERROR, errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid Datum pointer"));
        if (typLen == -1)
            return varlena_size((const unsigned char *) pointer);
        return strlen(pointer) + 1;
    }
    elog(ERROR, "invalid typLen: %d", typLen);
}
