/*
 * sinvaladt.cpp
 *    The shared queue of cache invalidation messages.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the queue: there is no queue to join.
 */
#include "norvex.h"

#include "storage/sinvaladt.h"

void
SharedInvalBackendInit(bool sendOnly)
{
}
