/*
 * utils/tuplestore.h
 *    Tuple stores: a sequence of rows written once (appended to) and read back any number of
 *    times through one or more independent read pointers, forward and, when asked for,
 *    backward.
 *
 * Rows stay in memory as minimal tuples until the byte budget is spent; the store then
 * moves them all to a temporary file and keeps appending there. The capability flags of a
 * read pointer are executor flags: EXECF_REWIND (it may go back to the start, so no row
 * may be released) and EXECF_BACKWARD (it may read backward); a pointer may only ask
 * for flags that others already have once rows exist.
 */
#ifndef UTILS_TUPLESTORE_H
#define UTILS_TUPLESTORE_H

#include "access/htup.h"
#include "access/tupdesc.h"

typedef struct Tuplestorestate Tuplestorestate;
typedef Tuplestorestate TupleStore;

struct TupleTableSlot;

/*
 * An empty store in the current memory context, whose rows may take maxKBytes of memory
 * before they move to a file; with interXact the file outlives the transaction.
 */
Tuplestorestate *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
/* Sets read pointer 0's flags; only before the first row. */
void tuplestore_set_eflags(Tuplestorestate *state, int eflags);

/* Append a copy of a row. */
void tuplestore_puttupleslot(Tuplestorestate *state, struct TupleTableSlot *slot);
void tuplestore_puttuple(Tuplestorestate *state, HeapTuple tuple);
void tuplestore_putvalues(Tuplestorestate *state, TupleDesc tdesc, const Datum *values,
                          const bool *isnull);

/* A new read pointer positioned like pointer 0; its index. */
int tuplestore_alloc_read_pointer(Tuplestorestate *state, int eflags);
void tuplestore_select_read_pointer(Tuplestorestate *state, int ptr);
void tuplestore_copy_read_pointer(Tuplestorestate *state, int srcptr, int destptr);

/* Releases in-memory rows that no read pointer can reach any more. */
void tuplestore_trim(Tuplestorestate *state);

/*
 * The next (or previous) row of the active pointer into the slot; false, with the slot
 * cleared, when there is none. Without copy, a row kept in memory stays the store's and
 * is valid until it is trimmed or the store is cleared.
 */
bool tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy,
                             struct TupleTableSlot *slot);
/* Moves the active pointer over one row; whether there was one. */
bool tuplestore_advance(Tuplestorestate *state, bool forward);
/* Moves the active pointer over ntuples rows; whether all of them were there. */
bool tuplestore_skiptuples(Tuplestorestate *state, int64 ntuples, bool forward);
bool tuplestore_ateof(Tuplestorestate *state);
/* Back to before the first row, for a pointer with EXECF_REWIND. */
void tuplestore_rescan(Tuplestorestate *state);

/* Removes every row, keeping the read pointers (at the start) and their flags. */
void tuplestore_clear(Tuplestorestate *state);
/* Frees the store and its file. */
void tuplestore_end(Tuplestorestate *state);

bool tuplestore_in_memory(Tuplestorestate *state);
/* Rows added since creation or the last clear, trimmed ones included. */
int64 tuplestore_tuple_count(Tuplestorestate *state);
/* "Disk" once the store has used a file, else "Memory"; and the most space it used. */
void tuplestore_get_stats(Tuplestorestate *state, const char **max_storage_type,
                          int64 *max_space);

#endif /* UTILS_TUPLESTORE_H */
