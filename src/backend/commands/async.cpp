/*
 * async.cpp
 *    LISTEN and NOTIFY.
 *
 * PLACEHOLDER until notifications exist: the check hook of notify_buffers, which accepts
 * every value, and the reaction to a notification signal, which has nothing to deliver
 * since no process listens, so there is never a notification to deliver.
 * Its area of the main segment (the notification queue) takes no room and holds nothing
 * yet.
 * PLACEHOLDER for what the transaction manager calls: no notification is ever queued by a
 * transaction.
 */
#include "norvex.h"

#include "commands/async.h"
#include "utils/guc_hooks.h"

bool
check_notify_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
AsyncShmemSize(void)
{
    return 0;
}

void
AsyncShmemInit(void)
{
}

void
HandleNotifyInterrupt(void)
{
}

volatile sig_atomic_t notifyInterruptPending = false;

void
ProcessNotifyInterrupt(bool flush)
{
    notifyInterruptPending = false;
}

void
PreCommit_Notify(void)
{
}

void
AtCommit_Notify(void)
{
}

void
AtAbort_Notify(void)
{
}

void
AtSubCommit_Notify(void)
{
}

void
AtSubAbort_Notify(void)
{
}
