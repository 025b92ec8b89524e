/*
 * utils/tuplesort.h
 *    Sorting tuples: the index-tuple sort that index builds feed and read back.
 */
#ifndef UTILS_TUPLESORT_H
#define UTILS_TUPLESORT_H

#include "access/itup.h"
#include "utils/rel.h"

typedef struct Tuplesortstate Tuplesortstate;
typedef struct SortCoordinateData *SortCoordinate;

#define TUPLESORT_NONE 0

/*
 * A sort of index tuples in the index's order (key columns, then heap TID). With
 * enforce_unique, two tuples with equal keys and no null key (or nulls not distinct) raise
 * "could not create unique index".
 */
Tuplesortstate *tuplesort_begin_index_btree(Relation heap, Relation index, bool enforce_unique,
                                            bool unique_nulls_not_distinct, int work_mem,
                                            SortCoordinate coordinate, int sort_options);
/* Adds a tuple formed from the values, with the heap TID. */
void tuplesort_putindextuplevalues(Tuplesortstate *state, Relation index, ItemPointer heap_tid,
                                   const Datum *values, const bool *isnull);
void tuplesort_performsort(Tuplesortstate *state);
/* The next tuple in order, or null at the end; it belongs to the sort. */
IndexTuple tuplesort_getindextuple(Tuplesortstate *state, bool forward);
void tuplesort_end(Tuplesortstate *state);

/* How many runs an external sort merges at once with that many bytes of memory. */
int tuplesort_merge_order(int64 allowedMem);

#endif /* UTILS_TUPLESORT_H */
