/*
 * snapmgr.cpp
 *    The snapshot manager.
 *
 * PLACEHOLDER until the transaction subsystem builds snapshots: no snapshot can be taken,
 * so none is ever registered or active; dropping the catalog snapshot has nothing to drop,
 * and handing back a snapshot that cannot exist is an internal error.
 */
#include "norvex.h"

#include "utils/snapmgr.h"

Snapshot
GetCatalogSnapshot(Oid relid)
{
    elog(ERROR, "no snapshot of catalog %u can be taken yet", relid);
}

Snapshot
GetLatestSnapshot(void)
{
    elog(ERROR, "no snapshot can be taken yet");
}

void
InvalidateCatalogSnapshot(void)
{
}

Snapshot
RegisterSnapshot(Snapshot snapshot)
{
    if (snapshot == nullptr)
        return nullptr;
    elog(ERROR, "no snapshot can be registered yet");
}

void
UnregisterSnapshot(Snapshot snapshot)
{
    UnregisterSnapshotFromOwner(snapshot, nullptr);
}

void
UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner)
{
    if (snapshot == nullptr)
        return;
    elog(ERROR, "snapshot is not registered");
}

bool
ActiveSnapshotSet(void)
{
    return false;
}

void
PopActiveSnapshot(void)
{
    elog(ERROR, "no active snapshot is set");
}
