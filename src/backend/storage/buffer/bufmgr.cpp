/*
 * bufmgr.cpp
 *    The shared buffer pool.
 *
 * PLACEHOLDER until the buffer manager exists: no buffer can be pinned, so there is no
 * bookkeeping to set up and nothing to clean up at exit.
 */
#include "norvex.h"

#include "storage/bufmgr.h"

void
InitBufferManagerAccess(void)
{
}
