/*
 * datum.cpp
 *    Generic routines over Datum values described by their type length and by-value flag.
 *
 * PLACEHOLDER until arrays, ranges and records are built: size, copy, byte-wise comparison
 * and serialisation, as the node code and parameter lists need them. Expanded in-memory
 * objects do not exist yet: a value that claims to be one is refused instead of being
 * flattened. A variable-length value's header is read by the stored-value layout
 * (first byte: low two bits 00 or 10 a 4-byte header whose word >> 2 is the total size;
 * exactly 0x01 an out-of-line pointer of 2 bytes plus a body sized by its tag; any other
 * odd value a 1-byte header whose byte >> 1 is the total size). Header words are
 * little-endian, as on this platform.
 */
#include "norvex.h"

#include "access/detoast.h"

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

/* An out-of-line pointer to an expanded object, which copying must flatten. */
static bool
is_expanded_pointer(const unsigned char *value)
{
    return value[0] == 0x01 &&
           (value[1] == EXTERNAL_TAG_EXPANDED_RO || value[1] == EXTERNAL_TAG_EXPANDED_RW);
}

static void
refuse_expanded(void)
{
    elog(ERROR, "expanded objects are not supported");
}

Datum
datumCopy(Datum value, bool typByVal, int typLen)
{
    if (typByVal)
        return value;

    const unsigned char *source = (const unsigned char *) DatumGetPointer(value);
    if (typLen == -1 && source != nullptr && is_expanded_pointer(source))
        refuse_expanded();

    Size size = datumGetSize(value, typByVal, typLen);
    char *copy = (char *) palloc(size);
    memcpy(copy, source, size);
    return PointerGetDatum(copy);
}

bool
datumIsEqual(Datum value1, Datum value2, bool typByVal, int typLen)
{
    if (typByVal)
        return value1 == value2;

    Size size1 = datumGetSize(value1, typByVal, typLen);
    Size size2 = datumGetSize(value2, typByVal, typLen);
    if (size1 != size2)
        return false;
    return memcmp(DatumGetPointer(value1), DatumGetPointer(value2), size1) == 0;
}

bool
datum_image_eq(Datum value1, Datum value2, bool typByVal, int typLen)
{
    if (typByVal)
        return value1 == value2;
    if (typLen > 0)
        return memcmp(DatumGetPointer(value1), DatumGetPointer(value2), typLen) == 0;
    if (typLen == -2)
        return strcmp(DatumGetCString(value1), DatumGetCString(value2)) == 0;

    struct varlena *raw1 = (struct varlena *) DatumGetPointer(value1);
    struct varlena *raw2 = (struct varlena *) DatumGetPointer(value2);
    /* Different header forms of one value compare equal: look at the plain bytes. */
    struct varlena *plain1 = VARATT_IS_EXTENDED(raw1) ? detoast_attr(raw1) : raw1;
    struct varlena *plain2 = VARATT_IS_EXTENDED(raw2) ? detoast_attr(raw2) : raw2;
    Size size1 = VARSIZE_ANY_EXHDR(plain1);
    bool equal = size1 == VARSIZE_ANY_EXHDR(plain2) &&
                 memcmp(VARDATA_ANY(plain1), VARDATA_ANY(plain2), size1) == 0;
    if (plain1 != raw1)
        pfree(plain1);
    if (plain2 != raw2)
        pfree(plain2);
    return equal;
}

/* Header words of the serialised form. */
#define SERIALIZED_NULL (-2)
#define SERIALIZED_BY_VALUE (-1)

Size
datumEstimateSpace(Datum value, bool isnull, bool typByVal, int typLen)
{
    if (isnull)
        return sizeof(int32);
    if (typByVal)
        return sizeof(int32) + sizeof(Datum);
    if (typLen == -1 && is_expanded_pointer((const unsigned char *) DatumGetPointer(value)))
        refuse_expanded();
    return sizeof(int32) + datumGetSize(value, typByVal, typLen);
}

void
datumSerialize(Datum value, bool isnull, bool typByVal, int typLen, char **start_address)
{
    int32 header;

    if (isnull)
        header = SERIALIZED_NULL;
    else if (typByVal)
        header = SERIALIZED_BY_VALUE;
    else {
        if (typLen == -1 && is_expanded_pointer((const unsigned char *) DatumGetPointer(value)))
            refuse_expanded();
        header = (int32) datumGetSize(value, typByVal, typLen);
    }

    memcpy(*start_address, &header, sizeof(header));
    *start_address += sizeof(header);
    if (header == SERIALIZED_NULL)
        return;
    if (header == SERIALIZED_BY_VALUE) {
        memcpy(*start_address, &value, sizeof(Datum));
        *start_address += sizeof(Datum);
        return;
    }
    memcpy(*start_address, DatumGetPointer(value), (Size) header);
    *start_address += header;
}

Datum
datumRestore(char **start_address, bool *isnull)
{
    int32 header;

    memcpy(&header, *start_address, sizeof(header));
    *start_address += sizeof(header);

    *isnull = header == SERIALIZED_NULL;
    if (*isnull)
        return (Datum) 0;
    if (header == SERIALIZED_BY_VALUE) {
        Datum value;
        memcpy(&value, *start_address, sizeof(Datum));
        *start_address += sizeof(Datum);
        return value;
    }

    Assert(header >= 0);
    char *copy = (char *) palloc((Size) header);
    memcpy(copy, *start_address, (Size) header);
    *start_address += header;
    return PointerGetDatum(copy);
}
