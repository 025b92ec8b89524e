/*
 * portalcmds.cpp
 *    The cursor commands' part of portals.
 *
 * PLACEHOLDER until the executor and the cursor commands exist: no portal ever has a running
 * executor, so the cleanup has nothing to shut down and a held cursor has no remaining rows
 * to copy; its hold store stays empty.
 */
#include "norvex.h"

#include "commands/portalcmds.h"

void
PortalCleanup(Portal portal)
{
    if (portal->query_desc != nullptr)
        elog(ERROR, "portal \"%s\" has an executor, which cannot run yet", portal->name);
}

void
PersistHoldablePortal(Portal portal)
{
    Assert(portal->hold_store != nullptr);
    if (portal->query_desc != nullptr)
        elog(ERROR, "portal \"%s\" has an executor, which cannot run yet", portal->name);
}
