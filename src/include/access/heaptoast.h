/*
 * access/heaptoast.h
 *    Rows and their out-of-line values: self-contained copies of rows whose values point
 *    out of line, for whole-row values, cached catalog rows, log records and composite
 *    values.
 */
#ifndef ACCESS_HEAPTOAST_H
#define ACCESS_HEAPTOAST_H

#include "access/htup.h"
#include "access/tupdesc.h"

typedef struct RelationData *Relation;

/* Rows longer than this have their long values compressed or moved out of line. */
#define TOAST_TUPLE_THRESHOLD 2032

/*
 * The row to store for tuple (old_tuple: the version it replaces, or null): tuple itself,
 * or a new copy with long values compressed or moved out of line.
 */
HeapTuple heap_toast_insert_or_update(Relation relation, HeapTuple tuple, HeapTuple old_tuple,
                                      int options);

/* Deletes every out-of-line value the row points to (speculative: as a killed insertion). */
void heap_toast_delete(Relation relation, HeapTuple tuple, bool is_speculative);

/*
 * Copies bytes [slice_offset, slice_offset + slice_length) of the stored value value_id
 * (total_size bytes) into result's data, reading only the chunks that hold them.
 */
void heap_fetch_toast_slice(Relation toast_relation, Oid value_id, int32 total_size,
                            int32 slice_offset, int32 slice_length, struct varlena *result);

/* A new row formed from the values with every external value fetched inline. */
HeapTuple toast_build_flattened_tuple(TupleDesc desc, const Datum *values, const bool *isnull);

/*
 * A new row with the same contents as tuple, external values fetched inline; it keeps the
 * row's address, table, transaction fields and transaction flag bits.
 */
HeapTuple toast_flatten_tuple(HeapTuple tuple, TupleDesc desc);

/*
 * A composite value of the row whose header is given: external values fetched inline and
 * compressed ones expanded, so that it depends on nothing else.
 */
Datum toast_flatten_tuple_to_datum(HeapTupleHeader header, uint32 length, TupleDesc desc);

#endif /* ACCESS_HEAPTOAST_H */
