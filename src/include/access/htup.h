/*
 * access/htup.h
 *    The in-memory handle of a row (HeapTuple), the stored row header and the minimal row.
 *
 * A stored row is a 23-byte header, an optional null bitmap, zero padding up to hoff (a
 * multiple of 8) and the data area. The same bytes serve as a composite value, whose first
 * three header words then hold its length word, its row type's typmod and its row type. A
 * minimal row drops the transaction fields: its fields from infomask2 on sit where a
 * stored header's do when it is read as a header starting MINIMAL_TUPLE_OFFSET bytes
 * earlier, so both share the data layout (access/htup_details.h has the routines).
 */
#ifndef ACCESS_HTUP_H
#define ACCESS_HTUP_H

#include "access/transam.h"
#include "storage/itemptr.h"

/* The 23-byte fixed header of a stored row, followed by the null bitmap and the data. */
typedef struct HeapTupleHeaderData
{
    TransactionId xmin;   /* inserting transaction; a composite value's length word */
    TransactionId xmax;   /* deleting or locking transaction; a composite value's typmod */
    uint32 cid;           /* command id or moving transaction; a composite value's type */
    ItemPointerData ctid; /* own address or that of the newer version */
    uint16 infomask2;     /* number of columns (bits 0-10) and flags */
    uint16 infomask;      /* flag bits */
    uint8 hoff;           /* offset of the data area; a multiple of 8 */
    bits8 null_bitmap[];  /* present only with has-null; a set bit means not null */
} HeapTupleHeaderData;

typedef HeapTupleHeaderData *HeapTupleHeader;

StaticAssertDecl(offsetof(HeapTupleHeaderData, null_bitmap) == 23,
                 "the fixed row header is 23 bytes");

/* The in-memory handle of a row. */
typedef struct HeapTupleData
{
    uint32 len;           /* header plus data bytes */
    ItemPointerData self; /* address of the stored row */
    Oid table_oid;        /* owning table, 0 when unknown */
    HeapTupleHeader data; /* the header and data */
} HeapTupleData;

typedef HeapTupleData *HeapTuple;

/* A handle made by this subsystem: the header follows at the next 8-byte boundary. */
#define HEAPTUPLESIZE MAXALIGN(sizeof(HeapTupleData))

/* A row without transaction fields, for sorts, hashes and tuple stores. */
typedef struct MinimalTupleData
{
    uint32 len;           /* total bytes of the minimal row */
    char unused[6];       /* carries a converted row's ctid bytes; never read */
    uint16 infomask2;
    uint16 infomask;
    uint8 hoff;           /* header length seen from MINIMAL_TUPLE_OFFSET bytes earlier */
    bits8 null_bitmap[];
} MinimalTupleData;

typedef MinimalTupleData *MinimalTuple;

/* How much earlier a minimal row would start if it had a stored row's header. */
#define MINIMAL_TUPLE_OFFSET \
    (offsetof(HeapTupleHeaderData, infomask2) - offsetof(MinimalTupleData, infomask2))

StaticAssertDecl(offsetof(MinimalTupleData, null_bitmap) == 15,
                 "the fixed minimal row header is 15 bytes");
StaticAssertDecl(MINIMAL_TUPLE_OFFSET == 8, "a minimal row drops 8 header bytes");

/* The fixed-width part of a catalog row: its data area read as the catalog's struct. */
#define GETSTRUCT(tuple) ((char *) ((tuple)->data) + (tuple)->data->hoff)

/*
 * A composite value uses the header's first three words for its own length, its row type's
 * typmod and its row type.
 */
#define HeapTupleHeaderGetTypMod(header) ((int32) (header)->xmax)
#define HeapTupleHeaderGetTypeId(header) ((Oid) (header)->cid)
#define HeapTupleHeaderSetTypMod(header, typmod) ((header)->xmax = (TransactionId) (typmod))
#define HeapTupleHeaderSetTypeId(header, type_id) ((header)->cid = (uint32) (type_id))

/* The inserting transaction as stored, whatever the hint bits say. */
#define HeapTupleHeaderGetRawXmin(header) ((header)->xmin)

#endif /* ACCESS_HTUP_H */
