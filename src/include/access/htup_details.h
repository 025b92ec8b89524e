/*
 * access/htup_details.h
 *    The stored row format: header flag bits, forming rows from value and null arrays,
 *    splitting them back, single-column access with cached offsets, system columns,
 *    copies, modification, expansion with missing values, and the minimal form.
 *
 * Rows are always formed in zeroed memory: readers rely on padding bytes being zero to tell
 * an aligned 4-byte-header value from an unaligned 1-byte-header one (access/tupmacs.h).
 */
#ifndef ACCESS_HTUP_DETAILS_H
#define ACCESS_HTUP_DETAILS_H

#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/tupmacs.h"

/* Most columns a formed row may have; the column-count field could hold 2047. */
#define MaxTupleAttributeNumber 1664

/* infomask bits. Only the first three are computed when a row is formed. */
#define HEAP_HASNULL 0x0001          /* a null bitmap is present */
#define HEAP_HASVARWIDTH 0x0002      /* some stored column is variable-length */
#define HEAP_HASEXTERNAL 0x0004      /* some stored value is an external pointer */
#define HEAP_XMAX_KEYSHR_LOCK 0x0010
#define HEAP_COMBOCID 0x0020         /* cid holds a combo id */
#define HEAP_XMAX_EXCL_LOCK 0x0040
#define HEAP_XMAX_LOCK_ONLY 0x0080
#define HEAP_XMIN_COMMITTED 0x0100
#define HEAP_XMIN_INVALID 0x0200
#define HEAP_XMIN_FROZEN (HEAP_XMIN_COMMITTED | HEAP_XMIN_INVALID)
#define HEAP_XMAX_COMMITTED 0x0400
#define HEAP_XMAX_INVALID 0x0800
#define HEAP_XMAX_IS_MULTI 0x1000
#define HEAP_UPDATED 0x2000
#define HEAP_MOVED_OFF 0x4000
#define HEAP_MOVED_IN 0x8000
#define HEAP_XACT_MASK 0xFFF0        /* the transaction bits of infomask */

/* infomask2 bits. */
#define HEAP_NATTS_MASK 0x07FF       /* number of columns stored */
#define HEAP_KEYS_UPDATED 0x2000
#define HEAP_HOT_UPDATED 0x4000
#define HEAP_ONLY_TUPLE 0x8000
#define HEAP2_XACT_MASK 0xE000       /* the transaction bits of infomask2 */

/* The header length without a null bitmap, and the bitmap's bytes for n columns. */
#define SizeofHeapTupleHeader offsetof(HeapTupleHeaderData, null_bitmap)
#define SizeofMinimalTupleHeader offsetof(MinimalTupleData, null_bitmap)
#define BITMAPLEN(count) (((int) (count) + 7) / 8)

/* System column numbers. */
#define SelfItemPointerAttributeNumber (-1)
#define MinTransactionIdAttributeNumber (-2)
#define MinCommandIdAttributeNumber (-3)
#define MaxTransactionIdAttributeNumber (-4)
#define MaxCommandIdAttributeNumber (-5)
#define TableOidAttributeNumber (-6)
#define FirstLowInvalidHeapAttributeNumber (-7)

static inline int
HeapTupleHeaderGetNatts(const HeapTupleHeaderData *header)
{
    return header->infomask2 & HEAP_NATTS_MASK;
}

static inline void
HeapTupleHeaderSetNatts(HeapTupleHeaderData *header, int count)
{
    header->infomask2 = (uint16) ((header->infomask2 & ~HEAP_NATTS_MASK) | count);
}

static inline bool
HeapTupleHeaderHasExternal(const HeapTupleHeaderData *header)
{
    return (header->infomask & HEAP_HASEXTERNAL) != 0;
}

/* ----------------------------------------------------------------
 * Transaction fields of a stored header
 * ----------------------------------------------------------------
 */

/* The header's transaction bits: an exclusive lock without the lock-only bit counts as one. */
#define HEAP_LOCK_MASK (HEAP_XMAX_EXCL_LOCK | HEAP_XMAX_KEYSHR_LOCK)
#define HEAP_XMAX_SHR_LOCK (HEAP_XMAX_EXCL_LOCK | HEAP_XMAX_KEYSHR_LOCK)
#define HEAP_MOVED (HEAP_MOVED_OFF | HEAP_MOVED_IN)

/* The ctid offset that marks a speculative insertion: the block number holds its token. */
#define SpecTokenOffsetNumber ((OffsetNumber) 0xFFFE)
/* The ctid of a row moved to another partition: block invalid, this offset. */
#define MovedPartitionsOffsetNumber ((OffsetNumber) 0xFFFD)
#define MovedPartitionsBlockNumber InvalidBlockNumber

/* Only lockers in xmax (an older release's exclusive lock without the lock-only bit too). */
static inline bool
HEAP_XMAX_IS_LOCKED_ONLY(uint16 infomask)
{
    return (infomask & HEAP_XMAX_LOCK_ONLY) != 0 ||
           (infomask & (HEAP_XMAX_IS_MULTI | HEAP_LOCK_MASK)) == HEAP_XMAX_EXCL_LOCK;
}

/* A multixact marked lock-only without strength bits: an upgraded lock that cannot run. */
static inline bool
HEAP_LOCKED_UPGRADED(uint16 infomask)
{
    return (infomask & (HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_LOCK_MASK)) ==
           (HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY);
}

static inline bool
HeapTupleHeaderXminCommitted(const HeapTupleHeaderData *header)
{
    return (header->infomask & HEAP_XMIN_COMMITTED) != 0;
}

static inline bool
HeapTupleHeaderXminInvalid(const HeapTupleHeaderData *header)
{
    return (header->infomask & HEAP_XMIN_FROZEN) == HEAP_XMIN_INVALID;
}

static inline bool
HeapTupleHeaderXminFrozen(const HeapTupleHeaderData *header)
{
    return (header->infomask & HEAP_XMIN_FROZEN) == HEAP_XMIN_FROZEN;
}

/* The inserting transaction, or the frozen id for a frozen version. */
static inline TransactionId
HeapTupleHeaderGetXmin(const HeapTupleHeaderData *header)
{
    return HeapTupleHeaderXminFrozen(header) ? FrozenTransactionId : header->xmin;
}

#define HeapTupleHeaderGetRawXmax(header) ((header)->xmax)
#define HeapTupleHeaderGetRawCommandId(header) ((header)->cid)

/* The moving transaction of the legacy moved states, else invalid. */
static inline TransactionId
HeapTupleHeaderGetXvac(const HeapTupleHeaderData *header)
{
    return (header->infomask & HEAP_MOVED) != 0 ? (TransactionId) header->cid
                                                : InvalidTransactionId;
}

static inline bool
HeapTupleHeaderIsHotUpdated(const HeapTupleHeaderData *header)
{
    return (header->infomask2 & HEAP_HOT_UPDATED) != 0 &&
           (header->infomask & HEAP_XMAX_INVALID) == 0 && !HeapTupleHeaderXminInvalid(header);
}

static inline bool
HeapTupleHeaderIsHeapOnly(const HeapTupleHeaderData *header)
{
    return (header->infomask2 & HEAP_ONLY_TUPLE) != 0;
}

static inline bool
HeapTupleHeaderIsSpeculative(const HeapTupleHeaderData *header)
{
    return ItemPointerGetOffsetNumberNoCheck(&header->ctid) == SpecTokenOffsetNumber;
}

/* A composite value's length word (a plain 4-byte varlena header). */
#define HeapTupleHeaderGetDatumLength(header) VARSIZE(header)
#define HeapTupleHeaderSetDatumLength(header, length) SET_VARSIZE(header, length)

#define HeapTupleHasNulls(tuple) (((tuple)->data->infomask & HEAP_HASNULL) != 0)
#define HeapTupleNoNulls(tuple) (!HeapTupleHasNulls(tuple))
#define HeapTupleHasVarWidth(tuple) (((tuple)->data->infomask & HEAP_HASVARWIDTH) != 0)
#define HeapTupleHasExternal(tuple) (((tuple)->data->infomask & HEAP_HASEXTERNAL) != 0)

/* Forming. */
Size heap_compute_data_size(TupleDesc desc, const Datum *values, const bool *isnull);
void heap_fill_tuple(TupleDesc desc, const Datum *values, const bool *isnull, char *data,
                     Size data_size, uint16 *infomask, bits8 *bitmap);
HeapTuple heap_form_tuple(TupleDesc desc, const Datum *values, const bool *isnull);
MinimalTuple heap_form_minimal_tuple(TupleDesc desc, const Datum *values, const bool *isnull,
                                     Size extra);

/* Reading. */
void heap_deform_tuple(HeapTuple tuple, TupleDesc desc, Datum *values, bool *isnull);
Datum nocachegetattr(HeapTuple tuple, int attnum, TupleDesc desc);
bool heap_attisnull(HeapTuple tuple, int attnum, TupleDesc desc);
Datum heap_getsysattr(HeapTuple tuple, int attnum, TupleDesc desc, bool *isnull);
Datum getmissingattr(TupleDesc desc, int attnum, bool *isnull);

/* Copies. */
HeapTuple heap_copytuple(HeapTuple tuple);
void heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest);
Datum heap_copy_tuple_as_datum(HeapTuple tuple, TupleDesc desc);
void heap_freetuple(HeapTuple tuple);

/* New rows from old ones. */
HeapTuple heap_modify_tuple(HeapTuple tuple, TupleDesc desc, const Datum *replace_values,
                            const bool *replace_isnull, const bool *do_replace);
HeapTuple heap_modify_tuple_by_cols(HeapTuple tuple, TupleDesc desc, int column_count,
                                    const int *column_numbers, const Datum *values,
                                    const bool *isnull);
HeapTuple heap_expand_tuple(HeapTuple tuple, TupleDesc desc);
MinimalTuple minimal_expand_tuple(HeapTuple tuple, TupleDesc desc);

/* The minimal form. */
MinimalTuple heap_copy_minimal_tuple(MinimalTuple mtuple, Size extra);
void heap_free_minimal_tuple(MinimalTuple mtuple);
HeapTuple heap_tuple_from_minimal_tuple(MinimalTuple mtuple);
MinimalTuple minimal_tuple_from_heap_tuple(HeapTuple tuple, Size extra);

/*
 * Column attnum (1-based; system columns negative) of a row, by the rule every reader of
 * the format applies: columns the row does not store read as their missing value, a set
 * null bit as null, a known cached offset directly, anything else through nocachegetattr.
 */
static inline Datum
heap_getattr(HeapTuple tuple, int attnum, TupleDesc desc, bool *isnull)
{
    if (attnum <= 0)
        return heap_getsysattr(tuple, attnum, desc, isnull);
    if (attnum > HeapTupleHeaderGetNatts(tuple->data))
        return getmissingattr(desc, attnum, isnull);

    *isnull = false;
    if (HeapTupleNoNulls(tuple)) {
        const compact_attribute *attribute = TupleDescCompactAttr(desc, attnum - 1);
        if (attribute->cached_offset >= 0)
            return fetch_att((char *) tuple->data + tuple->data->hoff + attribute->cached_offset,
                             attribute->attbyval, attribute->attlen);
        return nocachegetattr(tuple, attnum, desc);
    }
    if (att_isnull(attnum - 1, tuple->data->null_bitmap)) {
        *isnull = true;
        return (Datum) 0;
    }
    return nocachegetattr(tuple, attnum, desc);
}

#endif /* ACCESS_HTUP_DETAILS_H */
