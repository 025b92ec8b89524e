/*
 * buf_init.cpp
 *    The shared buffer pool's place in the main segment.
 *
 * PLACEHOLDER until this area is built: the buffer pool (descriptors, pages, buffer table,
 * free list) takes no room in the main segment and holds nothing yet.
 */
#include "norvex.h"

#include "storage/bufmgr.h"

Size
BufferManagerShmemSize(void)
{
    return 0;
}

void
BufferManagerShmemInit(void)
{
}
