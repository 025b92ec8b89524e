/*
 * detoast.cpp
 *    Expansion of variable-length values into their plain form.
 *
 * PLACEHOLDER until out-of-line storage and compression exist: a value with a 1-byte header
 * becomes a copy with a 4-byte header, a plain value stays as it is, and compressed or
 * external values, which nothing can produce yet, are refused with an error.
 */
#include "norvex.h"

#include "access/detoast.h"

static void
refuse_stored_form(const struct varlena *value)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("compressed and out-of-line values are not supported yet"));
}

struct varlena *
detoast_attr(struct varlena *value)
{
    if (VARATT_IS_EXTERNAL(value) || VARATT_IS_COMPRESSED(value))
        refuse_stored_form(value);
    if (VARATT_IS_SHORT(value)) {
        Size data_size = VARSIZE_SHORT(value) - VARHDRSZ_SHORT;
        struct varlena *result = (struct varlena *) palloc(data_size + VARHDRSZ);

        SET_VARSIZE(result, data_size + VARHDRSZ);
        memcpy(VARDATA(result), VARDATA_SHORT(value), data_size);
        return result;
    }
    return value;
}

struct varlena *
detoast_attr_slice(struct varlena *value, int32 first, int32 count)
{
    if (first < 0)
        elog(ERROR, "invalid sliceoffset: %d", first);
    if (VARATT_IS_EXTERNAL(value) || VARATT_IS_COMPRESSED(value))
        refuse_stored_form(value);

    /* A slice whose end does not fit in 32 bits runs to the end of the data. */
    int64 limit = count < 0 ? -1 : (int64) first + count;
    if (limit > QZ_INT32_MAX) {
        count = -1;
        limit = -1;
    }

    int32 size = (int32) VARSIZE_ANY_EXHDR(value);
    if (first >= size) {
        first = 0;
        count = 0;
    } else if (count < 0 || limit > size) {
        count = size - first;
    }

    struct varlena *result = (struct varlena *) palloc(count + VARHDRSZ);
    SET_VARSIZE(result, count + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA_ANY(value) + first, count);
    return result;
}
