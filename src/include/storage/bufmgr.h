/*
 * storage/bufmgr.h
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: only the set-up of a process's pin
 * bookkeeping, the flushing of a relation's buffers and the size of a relation.
 */
#ifndef STORAGE_BUFMGR_H
#define STORAGE_BUFMGR_H

#include "common/relpath.h"
#include "storage/itemptr.h"

/* Sets up the process-local buffer-pin bookkeeping and its clean-up at exit. */
void InitBufferManagerAccess(void);

struct RelationData;

/*
 * Writes every dirty buffer of the relation to its files (a temporary relation's are in this
 * process's local buffers).
 */
void FlushRelationBuffers(struct RelationData *relation);

/* The number of blocks of a fork of the relation, and of its main fork. */
BlockNumber RelationGetNumberOfBlocksInFork(struct RelationData *relation, ForkNumber fork);
#define RelationGetNumberOfBlocks(relation) \
    RelationGetNumberOfBlocksInFork(relation, MAIN_FORKNUM)

#endif /* STORAGE_BUFMGR_H */
