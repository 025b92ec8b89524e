/*
 * access/itup.h
 *    The general stored form of an index entry: the heap row's address and an info word
 *    (8 bytes), a 4-byte null bitmap when some key is null, then the key columns laid out
 *    by the row rules (access/tupmacs.h). An entry's size is a multiple of 8 and at most
 *    8191 bytes; it never holds an external pointer.
 */
#ifndef ACCESS_ITUP_H
#define ACCESS_ITUP_H

#include "access/tupdesc.h"
#include "access/tupmacs.h"
#include "storage/itemptr.h"

typedef struct IndexTupleData
{
    ItemPointerData tid; /* heap row address; the index access method may give it more uses */
    uint16 info;         /* size (bits 0-12) and the flags below */
} IndexTupleData;

typedef IndexTupleData *IndexTuple;

/* info bits. */
#define INDEX_SIZE_MASK 0x1FFF
#define INDEX_AM_RESERVED_BIT 0x2000 /* for the index access method's own use */
#define INDEX_VAR_MASK 0x4000        /* some column is variable-length */
#define INDEX_NULL_MASK 0x8000       /* a null bitmap follows the header */

/* One bit per possible column; a set bit means not null. */
typedef struct IndexAttributeBitMapData
{
    bits8 bits[(INDEX_MAX_KEYS + 8 - 1) / 8];
} IndexAttributeBitMapData;

typedef IndexAttributeBitMapData *IndexAttributeBitMap;

/* The largest entry the size field can describe. */
#define INDEX_SIZE_LIMIT INDEX_SIZE_MASK

#define IndexTupleSize(entry) ((Size) ((entry)->info & INDEX_SIZE_MASK))
#define IndexTupleHasNulls(entry) (((entry)->info & INDEX_NULL_MASK) != 0)
#define IndexTupleHasVarwidths(entry) (((entry)->info & INDEX_VAR_MASK) != 0)

/* Offset of the data area: after the header, and after the bitmap when there is one. */
static inline Size
IndexInfoFindDataOffset(uint16 info)
{
    if ((info & INDEX_NULL_MASK) == 0)
        return MAXALIGN(sizeof(IndexTupleData));
    return MAXALIGN(sizeof(IndexTupleData) + sizeof(IndexAttributeBitMapData));
}

IndexTuple index_form_tuple(TupleDesc desc, const Datum *values, const bool *isnull);
IndexTuple index_form_tuple_context(TupleDesc desc, const Datum *values, const bool *isnull,
                                    MemoryContext context);
void index_deform_tuple(IndexTuple entry, TupleDesc desc, Datum *values, bool *isnull);
void index_deform_tuple_internal(TupleDesc desc, Datum *values, bool *isnull, const char *data,
                                 const bits8 *bitmap, bool has_nulls);
Datum nocache_index_getattr(IndexTuple entry, int attnum, TupleDesc desc);
IndexTuple index_truncate_tuple(TupleDesc desc, IndexTuple entry, int keep_count);
IndexTuple CopyIndexTuple(IndexTuple entry);

/*
 * Column attnum (1-based) of an entry: null by the bitmap, a known cached offset directly,
 * anything else through nocache_index_getattr.
 */
static inline Datum
index_getattr(IndexTuple entry, int attnum, TupleDesc desc, bool *isnull)
{
    Assert(attnum > 0 && attnum <= desc->attribute_count);
    *isnull = false;
    if (!IndexTupleHasNulls(entry)) {
        const compact_attribute *attribute = TupleDescCompactAttr(desc, attnum - 1);
        if (attribute->cached_offset >= 0)
            return fetch_att((char *) entry + IndexInfoFindDataOffset(entry->info) +
                                 attribute->cached_offset,
                             attribute->attbyval, attribute->attlen);
        return nocache_index_getattr(entry, attnum, desc);
    }
    if (att_isnull(attnum - 1, (const bits8 *) entry + sizeof(IndexTupleData))) {
        *isnull = true;
        return (Datum) 0;
    }
    return nocache_index_getattr(entry, attnum, desc);
}

#endif /* ACCESS_ITUP_H */
