/*
 * bufmgr.cpp
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: no buffer can be pinned, so there is no
 * bookkeeping to set up and nothing to clean up at exit, and no relation has buffers to drop
 * or flush, and no buffer holds a page to hand out. A relation's size comes from its files
 * (or its table access method).
 */
#include "norvex.h"

#include "access/tableam.h"
#include "storage/bufmgr.h"

void
InitBufferManagerAccess(void)
{
}

void
DropRelationBuffers(struct SMgrRelationData *smgr_reln, ForkNumber *forkNum, int nforks,
                    BlockNumber *firstDelBlock)
{
}

void
DropRelationsAllBuffers(struct SMgrRelationData **smgr_reln, int nlocators)
{
}

void
FlushRelationsAllBuffers(struct SMgrRelationData **smgrs, int nrels)
{
}

void
FlushRelationBuffers(struct RelationData *relation)
{
}

char *
BufferGetPage(Buffer buffer)
{
    elog(ERROR, "buffer %d is not pinned: no buffer can be pinned yet", buffer);
}

BlockNumber
BufferGetBlockNumber(Buffer buffer)
{
    elog(ERROR, "buffer %d is not pinned: no buffer can be pinned yet", buffer);
}

BlockNumber
RelationGetNumberOfBlocksInFork(struct RelationData *relation, ForkNumber fork)
{
    char relkind = relation->class_row->relkind;

    /* A table access method may keep its rows elsewhere than in blocks of its files. */
    if (RELKIND_HAS_TABLE_AM(relkind))
        return (BlockNumber) ((table_relation_size(relation, fork) + (BLCKSZ - 1)) / BLCKSZ);
    Assert(RELKIND_HAS_STORAGE(relkind));
    return smgrnblocks(RelationGetSmgr(relation), fork);
}
