/*
 * heaptuple.cpp
 *    Forming rows from column values.
 *
 * PLACEHOLDER until the heap table subsystem builds the row formats: without the columns'
 * lengths and alignments (no type catalog yet) no row can be laid out, so forming one is
 * refused rather than guessed.
 */
#include "norvex.h"

#include "access/htup_details.h"

HeapTuple
heap_form_tuple(TupleDesc descriptor, const Datum *values, const bool *nulls)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("rows cannot be formed yet"));
}
