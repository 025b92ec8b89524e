/*
 * heaptuple.cpp
 *    Rows in memory.
 *
 * PLACEHOLDER until the heap table subsystem exists: only the copying of a row, which keeps
 * the handle and the data in one allocation (the data right after the handle, maximally
 * aligned), so that one pfree frees both.
 */
#include "norvex.h"

#include "access/htup.h"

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
