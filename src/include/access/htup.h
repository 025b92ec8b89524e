/*
 * access/htup.h
 *    The in-memory handle of a row (HeapTuple) and the fixed header of a stored row.
 *
 * PLACEHOLDER until the heap table subsystem exists: the handle and the fixed header with
 * their fields in the stored order, and the accessors the runtime core reads catalog rows
 * with. Forming, deforming and copying rows are not here yet.
 */
#ifndef ACCESS_HTUP_H
#define ACCESS_HTUP_H

#include "access/transam.h"
#include "storage/itemptr.h"

/* The 23-byte fixed header of a stored row, followed by the null bitmap and the data. */
typedef struct HeapTupleHeaderData
{
    TransactionId xmin;   /* inserting transaction */
    TransactionId xmax;   /* deleting or locking transaction */
    uint32 cid;           /* command id */
    ItemPointerData ctid; /* own address or that of the newer version */
    uint16 infomask2;     /* number of columns (bits 0-10) and flags */
    uint16 infomask;      /* flag bits */
    uint8 hoff;           /* offset of the data area; a multiple of 8 */
    bits8 null_bitmap[];  /* present only with has-null */
} HeapTupleHeaderData;

typedef HeapTupleHeaderData *HeapTupleHeader;

/* The in-memory handle of a row. */
typedef struct HeapTupleData
{
    uint32 len;           /* header plus data bytes */
    ItemPointerData self; /* address of the stored row */
    Oid table_oid;        /* owning table, 0 when unknown */
    HeapTupleHeader data; /* the header and data */
} HeapTupleData;

typedef HeapTupleData *HeapTuple;

/* The fixed-width part of a catalog row: its data area read as the catalog's struct. */
#define GETSTRUCT(tuple) ((char *) ((tuple)->data) + (tuple)->data->hoff)

/*
 * A composite value uses the header's first three words for its own length, its row type's
 * typmod and its row type.
 */
#define HeapTupleHeaderGetTypMod(header) ((int32) (header)->xmax)
#define HeapTupleHeaderGetTypeId(header) ((Oid) (header)->cid)

/* The inserting transaction as stored, whatever the hint bits say. */
#define HeapTupleHeaderGetRawXmin(header) ((header)->xmin)

#endif /* ACCESS_HTUP_H */
