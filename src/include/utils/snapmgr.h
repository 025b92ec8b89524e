/*
 * utils/snapmgr.h
 *    The snapshot manager: the transaction, latest and catalog snapshots of a process, the
 *    stack of active snapshots, registered snapshots and the xmin they advertise, exported
 *    and imported snapshots, snapshots handed to parallel workers, historic snapshots of
 *    logical decoding, and the in-progress test of an MVCC snapshot.
 */
#ifndef UTILS_SNAPMGR_H
#define UTILS_SNAPMGR_H

#include "access/transam.h"
#include "utils/resowner.h"
#include "utils/snapshot.h"

struct QZPROC;
typedef struct DynamicHashTable DynamicHashTable;

/* Built-in snapshots that follow no transaction boundary. */
extern QZ_EXPORT SnapshotData SnapshotSelfData;
extern QZ_EXPORT SnapshotData SnapshotAnyData;
extern QZ_EXPORT SnapshotData SnapshotToastData;
#define SnapshotSelf (&SnapshotSelfData)
#define SnapshotAny (&SnapshotAnyData)

/*
 * A dirty snapshot also sees versions of transactions in progress; a fetch through it
 * reports such an inserter in xmin, a deleter in xmax, and a speculative insertion's token.
 */
#define InitDirtySnapshot(snapshotdata) ((snapshotdata).snapshot_type = SNAPSHOT_DIRTY)

/* A snapshot was taken in this transaction. */
extern QZ_EXPORT bool FirstSnapshotSet;

/*
 * The oldest transaction boundary of any snapshot the process holds: status lookups need not
 * climb to ids older than it.
 */
extern QZ_EXPORT TransactionId TransactionXmin;

/* Taking snapshots. */
Snapshot GetTransactionSnapshot(void);
/* A fresh snapshot, taken now even inside a transaction-wide snapshot. */
Snapshot GetLatestSnapshot(void);
/* The snapshot catalog scans of the relation use. */
Snapshot GetCatalogSnapshot(Oid relid);
Snapshot GetNonHistoricCatalogSnapshot(Oid relid);
/* Drops the catalog snapshot, so that the next catalog access takes a fresh one. */
void InvalidateCatalogSnapshot(void);
void InvalidateCatalogSnapshotConditionally(void);
void SnapshotSetCommandId(CommandId curcid);

/* The active stack. */
void PushActiveSnapshot(Snapshot snapshot);
void PushActiveSnapshotWithLevel(Snapshot snapshot, int snap_level);
void PushCopiedSnapshot(Snapshot snapshot);
void UpdateActiveSnapshotCommandId(void);
void PopActiveSnapshot(void);
Snapshot GetActiveSnapshot(void);
bool ActiveSnapshotSet(void);

/* Registration: the registered snapshot (a copy when the argument was not one). */
Snapshot RegisterSnapshot(Snapshot snapshot);
void UnregisterSnapshot(Snapshot snapshot);
Snapshot RegisterSnapshotOnOwner(Snapshot snapshot, ResourceOwner owner);
void UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner);
bool HaveRegisteredOrActiveSnapshot(void);
bool ThereAreNoPriorRegisteredSnapshots(void);

/* Transaction ends. */
void AtEOXact_Snapshot(bool isCommit, bool resetXmin);
void AtSubCommit_Snapshot(int level);
void AtSubAbort_Snapshot(int level);

/* Export and import. */
char *ExportSnapshot(Snapshot snapshot);
void ImportSnapshot(const char *idstr);
bool XactHasExportedSnapshots(void);
void DeleteAllExportedSnapshotFiles(void);
/* The directory of exported snapshot files, in the data directory. */
#define SNAPSHOT_EXPORT_DIR "qz_snapshots"

/* Parallel transfer. */
Size EstimateSnapshotSpace(Snapshot snapshot);
void SerializeSnapshot(Snapshot snapshot, char *start_address);
Snapshot RestoreSnapshot(char *start_address);
void RestoreTransactionSnapshot(Snapshot snapshot, struct QZPROC *source_pgproc);

/* Historic snapshots of logical decoding. */
void SetupHistoricSnapshot(Snapshot historic_snapshot, DynamicHashTable *tuplecids);
void TeardownHistoricSnapshot(bool is_error);
bool HistoricSnapshotActive(void);
DynamicHashTable *HistoricSnapshotGetTupleCids(void);

/* Whether xid counts as in progress for the MVCC snapshot. */
bool XidInMVCCSnapshot(TransactionId xid, Snapshot snapshot);

/* Whether the snapshot counts the transaction as still in progress. */
bool XidInMVCCSnapshot(TransactionId xid, Snapshot snapshot);

/* The tuple command-id map of the historic snapshot of logical decoding, or null. */
struct DynamicHashTable *HistoricSnapshotGetTupleCids(void);

#endif /* UTILS_SNAPMGR_H */
