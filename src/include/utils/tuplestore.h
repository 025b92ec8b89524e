/*
 * utils/tuplestore.h
 *    Tuple stores: rows kept in memory or temporary files, read back once or many times.
 *
 * PLACEHOLDER until the executor exists: stores can be begun and ended; rows cannot be
 * stored yet.
 */
#ifndef UTILS_TUPLESTORE_H
#define UTILS_TUPLESTORE_H

#include "access/tupdesc.h"

typedef struct Tuplestorestate Tuplestorestate;

/* A new store in the current memory context; memory beyond work_mem_kb spills to files. */
Tuplestorestate *tuplestore_begin_heap(bool random_access, bool inter_transaction,
                                       int work_mem_kb);
/* Appends a row. */
void tuplestore_putvalues(Tuplestorestate *store, TupleDesc desc, const Datum *values,
                          const bool *nulls);
struct TupleTableSlot;
/* The next row in the direction into the slot; false (slot cleared) when there is none. */
bool tuplestore_gettupleslot(Tuplestorestate *store, bool forward, bool copy,
                             struct TupleTableSlot *slot);
/* Back to before the first row. */
void tuplestore_rescan(Tuplestorestate *store);
/* Frees the store and its temporary files. */
void tuplestore_end(Tuplestorestate *store);

#endif /* UTILS_TUPLESTORE_H */
