/*
 * access/tupdesc.h
 *    Row descriptors: the columns of a row with their types.
 *
 * PLACEHOLDER until the heap subsystem exists: the header fields and one attribute row per
 * column, and the building routines the runtime core uses. There is no type catalog yet, so
 * TupleDescInitEntry records the column's name, type, typmod and dimensions but cannot fill
 * in the type's storage properties (length, by-value flag, alignment, storage, collation),
 * which stay zero.
 */
#ifndef ACCESS_TUPDESC_H
#define ACCESS_TUPDESC_H

#include "access/attnum.h"
#include "catalog/qz_attribute.h"

typedef struct TupleDescData
{
    int32 attribute_count;              /* number of columns */
    Oid row_type;                       /* composite type of the row; record when new */
    int32 row_typmod;                   /* -1, or the typmod of a registered record type */
    int32 reference_count;              /* -1: not reference-counted */
    struct TupleConstraints *constraints; /* defaults and checks, or null */
    FormData_qz_attribute attrs[];      /* one per column */
} TupleDescData;

typedef TupleDescData *TupleDesc;

#define TupleDescAttr(desc, i) (&(desc)->attrs[(i)])

/* A new descriptor of count zeroed columns, of the anonymous record type. */
TupleDesc CreateTemplateTupleDesc(int count);
/* A copy without constraints and defaults. */
TupleDesc CreateTupleDescCopy(TupleDesc desc);
void FreeTupleDesc(TupleDesc desc);

/* Fills column number attribute_number (1-based). */
void TupleDescInitEntry(TupleDesc desc, AttrNumber attribute_number, const char *name,
                        Oid type_id, int32 typmod, int dimensions);
/* Overrides one column's collation. */
void TupleDescInitEntryCollation(TupleDesc desc, AttrNumber attribute_number, Oid collation);

#endif /* ACCESS_TUPDESC_H */
