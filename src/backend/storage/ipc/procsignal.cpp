/*
 * procsignal.cpp
 *    Reasons for signals between server processes.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the signal slots: there is no slot to
 * claim, so no other process can signal this one a reason or cancel its query yet, and a
 * cancel request never finds its process. Its area of the main segment (the process-signal
 * slots) takes no room and holds nothing yet.
 */
#include "norvex.h"

#include "storage/procsignal.h"

void
ProcSignalInit(const uint8 *cancel_key, int cancel_key_len)
{
    Assert(cancel_key_len >= 0);
}

void
SendCancelRequest(int pid, const uint8 *cancel_key, int cancel_key_len)
{
    if (pid == 0) {
        ereport(LOG, errmsg("invalid cancel request with PID 0"));
        return;
    }
    ereport(LOG, errmsg("PID %d in cancel request did not match any process", pid));
}

Size
ProcSignalShmemSize(void)
{
    return 0;
}

void
ProcSignalShmemInit(void)
{
}
