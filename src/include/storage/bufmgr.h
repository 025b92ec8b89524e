/*
 * storage/bufmgr.h
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: only the set-up of a process's pin
 * bookkeeping.
 */
#ifndef STORAGE_BUFMGR_H
#define STORAGE_BUFMGR_H

/* Sets up the process-local buffer-pin bookkeeping and its clean-up at exit. */
void InitBufferManagerAccess(void);

/* Size and create-or-attach of the buffer pool (descriptors, pages, buffer table, free list) in the main segment. */
Size BufferManagerShmemSize(void);
void BufferManagerShmemInit(void);

#endif /* STORAGE_BUFMGR_H */
