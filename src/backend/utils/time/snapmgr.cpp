/*
 * snapmgr.cpp
 *    The snapshot manager.
 *
 * PLACEHOLDER until the transaction subsystem builds snapshots: no snapshot can be taken, so
 * none is ever active and dropping the catalog snapshot has nothing to drop. Catalog scans get
 * one fixed MVCC snapshot: with no transaction ever in progress, there is nothing for it to
 * tell apart. Registrations
 * are counted in the snapshot itself, not with resource owners, and a registered snapshot is
 * the caller's own record, not a copy. Serialisation is the real format (little-endian:
 * xmin, xmax, xcnt, subxcnt, suboverflowed, takenDuringRecovery, two zero bytes, curcid,
 * then the ids), restored into a copy in the current memory context.
 */
#include "norvex.h"

#include "utils/snapmgr.h"

SnapshotData SnapshotAnyData = {SNAPSHOT_ANY};

static SnapshotData CatalogSnapshotData = {SNAPSHOT_MVCC};

Snapshot
GetCatalogSnapshot(Oid relid)
{
    return &CatalogSnapshotData;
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
    snapshot->regd_count++;
    return snapshot;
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
    if (snapshot->regd_count == 0)
        elog(ERROR, "snapshot is not registered");
    snapshot->regd_count--;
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

/* The fixed part of the serialised form. */
struct SerializedSnapshotHeader
{
    TransactionId xmin;
    TransactionId xmax;
    uint32 xcnt;
    int32 subxcnt;
    bool suboverflowed;
    bool takenDuringRecovery;
    uint16 zero;
    CommandId curcid;
};

StaticAssertDecl(sizeof(SerializedSnapshotHeader) == 24, "a serialised snapshot starts with 24 bytes");

/* The subtransaction ids are not sent when they are incomplete anyway (outside recovery). */
static int32
serialized_subxcnt(Snapshot snapshot)
{
    return snapshot->suboverflowed && !snapshot->takenDuringRecovery ? 0 : snapshot->subxcnt;
}

Size
EstimateSnapshotSpace(Snapshot snapshot)
{
    return sizeof(SerializedSnapshotHeader) +
           (snapshot->xcnt + (Size) serialized_subxcnt(snapshot)) * sizeof(TransactionId);
}

void
SerializeSnapshot(Snapshot snapshot, char *start_address)
{
    SerializedSnapshotHeader header;

    memset(&header, 0, sizeof(header));
    header.xmin = snapshot->xmin;
    header.xmax = snapshot->xmax;
    header.xcnt = snapshot->xcnt;
    header.subxcnt = serialized_subxcnt(snapshot);
    header.suboverflowed = snapshot->suboverflowed;
    header.takenDuringRecovery = snapshot->takenDuringRecovery;
    header.curcid = snapshot->curcid;
    memcpy(start_address, &header, sizeof(header));

    char *ids = start_address + sizeof(header);
    if (snapshot->xcnt > 0)
        memcpy(ids, snapshot->xip, snapshot->xcnt * sizeof(TransactionId));
    if (header.subxcnt > 0)
        memcpy(ids + snapshot->xcnt * sizeof(TransactionId), snapshot->subxip,
               header.subxcnt * sizeof(TransactionId));
}

Snapshot
RestoreSnapshot(char *start_address)
{
    SerializedSnapshotHeader header;

    memcpy(&header, start_address, sizeof(header));
    Size id_bytes = (header.xcnt + (Size) header.subxcnt) * sizeof(TransactionId);
    Snapshot snapshot = (Snapshot) palloc0(sizeof(SnapshotData) + id_bytes);

    snapshot->snapshot_type = SNAPSHOT_MVCC;
    snapshot->xmin = header.xmin;
    snapshot->xmax = header.xmax;
    snapshot->xcnt = header.xcnt;
    snapshot->subxcnt = header.subxcnt;
    snapshot->suboverflowed = header.suboverflowed;
    snapshot->takenDuringRecovery = header.takenDuringRecovery;
    snapshot->curcid = header.curcid;
    snapshot->copied = true;
    snapshot->xip = (TransactionId *) (snapshot + 1);
    snapshot->subxip = snapshot->xip + header.xcnt;
    memcpy(snapshot->xip, start_address + sizeof(header), id_bytes);
    return snapshot;
}
