/*
 * session.cpp
 *    Session-level state shared with parallel workers.
 *
 * PLACEHOLDER until parallel query exists: there are no workers to share anything with.
 */
#include "norvex.h"

#include "access/session.h"

void
InitializeSession(void)
{
}
