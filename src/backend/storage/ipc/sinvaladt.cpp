/*
 * sinvaladt.cpp
 *    The shared queue of cache invalidation messages.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the queue: there is no queue to join.
 * Its area of the main segment (the invalidation queue) takes no room and holds nothing
 * yet.
 */
#include "norvex.h"

#include "storage/sinvaladt.h"

void
SharedInvalBackendInit(bool sendOnly)
{
}

Size
SharedInvalShmemSize(void)
{
    return 0;
}

void
SharedInvalShmemInit(void)
{
}
