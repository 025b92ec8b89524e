/*
 * inval.cpp
 *    Invalidation of the process's caches.
 *
 * PLACEHOLDER until the catalog caches exist: there is no cache to invalidate and no queue
 * of messages to read, so processing pending messages does nothing.
 */
#include "norvex.h"

#include "utils/inval.h"

void
AcceptInvalidationMessages(void)
{
}
