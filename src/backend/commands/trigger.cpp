/*
 * trigger.cpp
 *    Triggers.
 *
 * PLACEHOLDER until triggers exist: the assign hook of session_replication_role, which
 * changes nothing else.
 * PLACEHOLDER for what the transaction manager calls: no trigger event is ever queued, so
 * there is nothing to fire or forget at transaction or subtransaction end.
 */
#include "norvex.h"

#include "commands/trigger.h"

#include "utils/guc_hooks.h"

void
assign_session_replication_role(int newval, void *extra)
{
}

void
AfterTriggerBeginXact(void)
{
}

void
AfterTriggerFireDeferred(void)
{
}

void
AfterTriggerEndXact(bool isCommit)
{
}

void
AfterTriggerBeginSubXact(void)
{
}

void
AfterTriggerEndSubXact(bool isCommit)
{
}
