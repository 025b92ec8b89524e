/*
 * portalcmds.cpp
 *    The cursor commands' part of portals.
 *
 * PLACEHOLDER until the cursor commands exist: the cleanup shuts down a running executor
 * (a failed portal's executor state went with the transaction's memory and is only
 * forgotten); a held cursor with a running executor cannot copy its rows yet.
 */
#include "norvex.h"

#include "commands/portalcmds.h"
#include "executor/executor.h"

void
PortalCleanup(Portal portal)
{
    QueryDesc *qd = portal->query_desc;
    if (qd == nullptr)
        return;
    portal->query_desc = nullptr;
    if (portal->status == PORTAL_FAILED)
        return;

    ResourceOwner saved_owner = CurrentResourceOwner;
    if (portal->owner != nullptr)
        CurrentResourceOwner = portal->owner;
    QZ_TRY();
    {
        ExecutorFinish(qd);
        ExecutorEnd(qd);
        FreeQueryDesc(qd);
    }
    QZ_CATCH();
    {
        CurrentResourceOwner = saved_owner;
        qz_re_throw();
    }
    QZ_END_TRY();
    CurrentResourceOwner = saved_owner;
}

void
PersistHoldablePortal(Portal portal)
{
    Assert(portal->hold_store != nullptr);
    if (portal->query_desc != nullptr)
        elog(ERROR, "portal \"%s\" has an executor, which cannot run yet", portal->name);
}
