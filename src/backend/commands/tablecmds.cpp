/*
 * tablecmds.cpp
 *    Table definition commands.
 *
 * PLACEHOLDER until this area is built: no temporary table with an ON COMMIT action exists yet;
 * changing a relation's owner refuses.
 */
#include "norvex.h"

#include "commands/tablecmds.h"

void
PreCommit_on_commit_actions(void)
{
}

void
AtEOXact_on_commit_actions(bool isCommit)
{
}

void
AtEOSubXact_on_commit_actions(bool isCommit, uint32 mySubid, uint32 parentSubid)
{
}

void
ATExecChangeOwner(Oid relationOid, Oid newOwnerId, bool recursing, LOCKMODE lockmode)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a relation is not available yet"));
}
