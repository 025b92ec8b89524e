/*
 * session.cpp
 *    Session-level state shared with parallel workers.
 *
 * PLACEHOLDER until parallel query exists: the session lives for the process and holds no
 * segment of its own; its users attach the shared parts they make.
 */
#include "norvex.h"

#include "access/session.h"
#include "utils/memutils.h"

Session *CurrentSession = nullptr;

void
InitializeSession(void)
{
    if (CurrentSession == nullptr)
        CurrentSession = (Session *) MemoryContextAllocZero(TopMemoryContext, sizeof(Session));
}
