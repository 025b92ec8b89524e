/*
 * access/heapam.h
 *    The heap: the table access method that stores rows as versions in numbered pages.
 *
 * PLACEHOLDER until the heap exists (see heapam.cpp).
 */
#ifndef ACCESS_HEAPAM_H
#define ACCESS_HEAPAM_H

#include "access/tableam.h"

#include "storage/buf.h"

/* The next row of a heap scan, or null at the end (heap scans only). */
HeapTuple heap_getnext(TableScanDescriptor scan, ScanDirection direction);

/*
 * In-place update of a catalog row: lock it (false: it changed meanwhile, both locks are
 * released and release_callback was called; fetch the row again and retry), then overwrite
 * it and unlock, or unlock without writing.
 */
bool heap_inplace_lock(Relation relation, HeapTuple old_tuple, Buffer buffer,
                       void (*release_callback)(void *), void *callback_argument);
void heap_inplace_update_and_unlock(Relation relation, HeapTuple old_tuple, HeapTuple tuple,
                                    Buffer buffer);
void heap_inplace_unlock(Relation relation, HeapTuple old_tuple, Buffer buffer);

#endif /* ACCESS_HEAPAM_H */
