/*
 * bufmgr.cpp
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: no buffer can be pinned, so there is no
 * bookkeeping to set up and nothing to clean up at exit, and no relation has buffers to
 * flush. The relation cache cannot open any relation's files yet, so every fork counts no
 * blocks.
 */
#include "norvex.h"

#include "storage/bufmgr.h"

void
InitBufferManagerAccess(void)
{
}

void
FlushRelationBuffers(struct RelationData *relation)
{
}

BlockNumber
RelationGetNumberOfBlocksInFork(struct RelationData *relation, ForkNumber fork)
{
    return 0;
}
