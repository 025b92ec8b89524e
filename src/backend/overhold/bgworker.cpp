/*
 * bgworker.cpp
 *    Background workers.
 *
 * PLACEHOLDER until background workers exist: no process is a background worker.
 * Its area of the main segment (the background-worker slots) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "overhold/bgworker.h"

BackgroundWorker *MyBgworkerEntry = nullptr;

Size
BackgroundWorkerShmemSize(void)
{
    return 0;
}

void
BackgroundWorkerShmemInit(void)
{
}
