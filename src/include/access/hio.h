/*
 * access/hio.h
 *    Finding a heap page with room for a new row version, and placing it there.
 */
#ifndef ACCESS_HIO_H
#define ACCESS_HIO_H

#include "access/heapam.h"

/* The largest row a heap page takes, and the free space of a fresh page. */
#define MaxHeapTupleSize (BLCKSZ - MAXALIGN(SizeOfPageHeaderData + sizeof(ItemIdData)))
/* Free space above which a page counts as empty for the target computation. */
#define MaxHeapTargetFreeSpace (MaxHeapTupleSize - 36 * sizeof(ItemIdData))
/* Most pages one extension adds. */
#define MAX_BUFFERS_TO_EXTEND_BY 64

/* Adds the tuple to the exclusively locked page and sets its TID (and, unless speculative,
 * the stored ctid). */
void RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple, bool token);

/*
 * A pinned, exclusively locked page with at least length bytes free (after the fillfactor
 * reserve where possible). With other_buffer (an update's old page) both are locked, lower
 * block first. *vm_buffer (and *vm_buffer_other) end up pinned on the map pages of
 * all-visible pages. pages is the caller's estimate of how many pages it will fill.
 */
Buffer RelationGetBufferForTuple(Relation relation, Size length, Buffer other_buffer,
                                 int options, BulkInsertState bulk_state, Buffer *vm_buffer,
                                 Buffer *vm_buffer_other, int pages);

#endif /* ACCESS_HIO_H */
