/*
 * bufmgr.cpp
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: no buffer can be pinned, so there is no
 * bookkeeping to set up and nothing to clean up at exit, and no relation has buffers to drop
 * or flush.
 */
#include "norvex.h"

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
