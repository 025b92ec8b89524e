/*
 * access/htup_details.h
 *    Forming rows from column values.
 *
 * PLACEHOLDER until the heap table subsystem builds the row formats: row descriptors do not
 * carry their columns' storage properties yet, so no row can be formed.
 */
#ifndef ACCESS_HTUP_DETAILS_H
#define ACCESS_HTUP_DETAILS_H

#include "access/htup.h"
#include "access/tupdesc.h"

/* A new row of the descriptor's columns, in the current memory context. */
HeapTuple heap_form_tuple(TupleDesc descriptor, const Datum *values, const bool *nulls);

#endif /* ACCESS_HTUP_DETAILS_H */
