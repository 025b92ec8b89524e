/*
 * heapam.cpp
 *    The heap: scans, insertion, deletion, update and locking of row versions.
 *
 * PLACEHOLDER until the heap exists: no heap scan can be begun (the heap has no routine
 * table yet), and no catalog row can be locked for an in-place update.
 */
#include "norvex.h"

#include "access/heapam.h"

HeapTuple
heap_getnext(TableScanDescriptor scan, ScanDirection direction)
{
    elog(ERROR, "heap scans are not available yet");
}

bool
heap_inplace_lock(Relation relation, HeapTuple old_tuple, Buffer buffer,
                  void (*release_callback)(void *), void *callback_argument)
{
    elog(ERROR, "in-place updates of catalog rows are not available yet");
}

void
heap_inplace_update_and_unlock(Relation relation, HeapTuple old_tuple, HeapTuple tuple,
                               Buffer buffer)
{
    elog(ERROR, "in-place updates of catalog rows are not available yet");
}

void
heap_inplace_unlock(Relation relation, HeapTuple old_tuple, Buffer buffer)
{
    elog(ERROR, "in-place updates of catalog rows are not available yet");
}
