/*
 * storage/bufmgr.h
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: only the set-up of a process's pin
 * bookkeeping, the pool's area of the main segment, and the dropping and flushing of a
 * relation's buffers.
 */
#ifndef STORAGE_BUFMGR_H
#define STORAGE_BUFMGR_H

#include "common/relpath.h"
#include "storage/block.h"

struct SMgrRelationData;

/* Sets up the process-local buffer-pin bookkeeping and its clean-up at exit. */
void InitBufferManagerAccess(void);

/* Size and create-or-attach of the buffer pool (descriptors, pages, buffer table, free list) in the main segment. */
Size BufferManagerShmemSize(void);
void BufferManagerShmemInit(void);

/* Discards the buffers of the forks' blocks from firstDelBlock[i] on, without writing them. */
void DropRelationBuffers(struct SMgrRelationData *smgr_reln, ForkNumber *forkNum, int nforks,
                         BlockNumber *firstDelBlock);
/* Discards every buffer of the relations, without writing them. */
void DropRelationsAllBuffers(struct SMgrRelationData **smgr_reln, int nlocators);
/* Writes every dirty buffer of the relations. */
void FlushRelationsAllBuffers(struct SMgrRelationData **smgrs, int nrels);

#endif /* STORAGE_BUFMGR_H */
