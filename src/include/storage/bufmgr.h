/*
 * storage/bufmgr.h
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: only the set-up of a process's pin
 * bookkeeping, the pool's area of the main segment, the dropping and flushing of a
 * relation's buffers, the page of a buffer and the size of a relation.
 */
#ifndef STORAGE_BUFMGR_H
#define STORAGE_BUFMGR_H

#include "common/relpath.h"
#include "storage/block.h"
#include "storage/buf.h"
#include "storage/itemptr.h"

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

struct RelationData;

/*
 * Writes every dirty buffer of the relation to its files (a temporary relation's are in this
 * process's local buffers).
 */
void FlushRelationBuffers(struct RelationData *relation);

/* The page a pinned buffer holds, and its block number. */
char *BufferGetPage(Buffer buffer);
BlockNumber BufferGetBlockNumber(Buffer buffer);

/* The number of blocks of a fork of the relation, and of its main fork. */
BlockNumber RelationGetNumberOfBlocksInFork(struct RelationData *relation, ForkNumber fork);
#define RelationGetNumberOfBlocks(relation) \
    RelationGetNumberOfBlocksInFork(relation, MAIN_FORKNUM)

#endif /* STORAGE_BUFMGR_H */
