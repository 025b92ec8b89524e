/*
 * access/tupdeform.h
 *    The column walk shared by the readers of rows and index entries: splitting a data area
 *    into values, and finding one column's offset, recording in the descriptor's compact
 *    attributes every offset that is the same in all rows (cached_offset).
 *
 * A data area is read with its null bitmap, or with null when nothing in it is null.
 */
#ifndef ACCESS_TUPDEFORM_H
#define ACCESS_TUPDEFORM_H

#include "access/tupdesc.h"

/* Values and null flags of the first count columns of the data area. */
void deform_columns(TupleDesc desc, const char *data, const bits8 *bitmap, int count,
                    Datum *values, bool *isnull);

/* Whether any column before column i (0-based) is null by the bitmap. */
bool null_before(const bits8 *bitmap, int i);

/*
 * Computes the cached offsets of the descriptor's leading fixed-length columns, continuing
 * from the last one already known.
 */
void cache_fixed_offsets(TupleDesc desc);

/* The offset of non-null column target (0-based), found by walking from the first column. */
uint32 walk_to_column(TupleDesc desc, const char *data, const bits8 *bitmap, int target);

/*
 * The value of non-null column target (0-based): at its cached offset when every row has it
 * there, else by walking the columns. has_varwidth says whether the data area holds any
 * variable-length value.
 */
Datum fetch_column(TupleDesc desc, const char *data, const bits8 *bitmap, bool has_varwidth,
                   int target);

#endif /* ACCESS_TUPDEFORM_H */
