/*
 * trigger.cpp
 *    Triggers.
 *
 * PLACEHOLDER until triggers exist: the assign hook of session_replication_role, which
 * changes nothing else.
 * PLACEHOLDER for what the transaction manager calls: no trigger event is ever queued, so
 * there is nothing to fire or forget at transaction or subtransaction end.
 * PLACEHOLDER for the relation cache's trigger loader: no trigger row is ever written yet,
 * so a relation has no trigger set to load or free.
 * PLACEHOLDER for CreateTrigger: no trigger can be stored yet, so every request (such as
 * the recheck trigger of a deferrable unique constraint) is refused.
 */
#include "norvex.h"

#include "commands/trigger.h"

#include "utils/rel.h"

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

bool
AfterTriggerPendingOnRel(Oid relid)
{
    return false;
}

void
AfterTriggerBeginSubXact(void)
{
}

void
AfterTriggerEndSubXact(bool isCommit)
{
}

/* ---- The relation cache's trigger loader ---- */

void
RelationBuildTriggers(Relation relation)
{
    relation->trigger_set = nullptr;
}

void
FreeTriggerDesc(TriggerDesc *trigdesc)
{
    /* RelationBuildTriggers never builds a set, so there is none to free. */
    Assert(trigdesc == nullptr);
}

ObjectAddress
CreateTrigger(CreateTrigStmt *stmt, const char *queryString, Oid relOid, Oid refRelOid,
              Oid constraintOid, Oid indexOid, Oid funcoid, Oid parentTriggerOid,
              Node *whenClause, bool isInternal, bool in_partition)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("triggers are not supported yet"));
    return InvalidObjectAddress;
}
