/*
 * heaptuple.cpp
 *    Forming and copying rows.
 *
 * PLACEHOLDER until the heap table subsystem builds the row formats: without the columns'
 * lengths and alignments (no type catalog yet) no row can be laid out, so forming one is
 * refused rather than guessed. Copying a row keeps the handle and the data in one
 * allocation (the data right after the handle, maximally aligned), so one pfree frees both.
 */
#include "norvex.h"

#include "access/htup_details.h"

HeapTuple
heap_form_tuple(TupleDesc descriptor, const Datum *values, const bool *nulls)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("rows cannot be formed yet"));
}

HeapTuple
heap_copytuple(HeapTuple tuple)
{
    if (tuple == nullptr || tuple->data == nullptr)
        return nullptr;

    Size header = MAXALIGN(sizeof(HeapTupleData));
    HeapTuple copy = (HeapTuple) palloc(header + tuple->len);
    copy->len = tuple->len;
    copy->self = tuple->self;
    copy->table_oid = tuple->table_oid;
    copy->data = (HeapTupleHeader) ((char *) copy + header);
    memcpy((char *) copy->data, (char *) tuple->data, tuple->len);
    return copy;
}
