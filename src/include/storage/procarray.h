/*
 * storage/procarray.h
 *    The process array: the shared registry of the process entries that may hold a
 *    transaction, the snapshots and running-transaction answers computed from it, the
 *    removal horizons, and the lookups, counts and signalling of processes found in it.
 *
 * Regular server processes enter when their entry is set up and leave at exit; the dummy
 * entries of prepared transactions enter at PREPARE and leave when the transaction
 * finishes. A transaction's end becomes visible to others exactly when its id leaves here.
 */
#ifndef STORAGE_PROCARRAY_H
#define STORAGE_PROCARRAY_H

#include "access/transam.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "utils/snapshot.h"

struct RelationData;

/* Size and create-or-attach of the process array in the main segment. */
/* The entry of process number n; null out of range or when no process uses it. No lock. */
struct QZPROC *ProcNumberGetProc(int n);
/* The entry of the process with this pid, or null; the caller holds ProcArrayLock. */
struct QZPROC *BackendPidGetProcWithLock(int pid);
/* Whether xid belongs to a transaction still running. */
bool TransactionIdIsInProgress(TransactionId xid);

Size ProcArrayShmemSize(void);
void ProcArrayShmemInit(void);

/* Membership: FATAL "sorry, too many clients already" when the array is full. */
void ProcArrayAdd(QZPROC *proc);
/* latestXid: 0 unless the entry still advertises an id being finished. */
void ProcArrayRemove(QZPROC *proc, TransactionId latestXid);

/* Makes a commit or abort visible; latestXid is the largest id of the tree, 0 for none. */
void ProcArrayEndTransaction(QZPROC *proc, TransactionId latestXid);
/* After PREPARE: clears the entry while the dummy entry keeps the transaction running. */
void ProcArrayClearTransaction(QZPROC *proc);
/* After a subtransaction abort: drops xid and its children from this process's cache. */
void XidCacheRemoveRunningXids(TransactionId xid, int nxids, const TransactionId *xids,
                               TransactionId latestXid);

void ProcArraySetReplicationSlotXmin(TransactionId xmin, TransactionId catalogXmin,
                                     bool alreadyLocked);
void ProcArrayGetReplicationSlotXmin(TransactionId *xmin, TransactionId *catalogXmin);

bool ProcArrayInstallImportedXmin(TransactionId xmin, const VirtualXactId *sourceVxid);
bool ProcArrayInstallRestoredXmin(TransactionId xmin, QZPROC *source);

/* The running transactions; the arrays of snapshot are obtained once and reused. */
Snapshot GetSnapshotData(Snapshot snapshot);
int GetMaxSnapshotXidCount(void);
int GetMaxSnapshotSubxidCount(void);

bool TransactionIdIsInProgress(TransactionId xid);
/* Whether xid is the top-level id of a running process (prepared ones do not count). */
bool TransactionIdIsActive(TransactionId xid);

/* Result of GetRunningTransactionData. */
typedef enum SubXidStatus
{
    SUBXIDS_IN_ARRAY = 0,
    SUBXIDS_MISSING = 1,
    SUBXIDS_IN_SUBTRANS = 2,
} SubXidStatus;

typedef struct RunningXactList
{
    int32 xcnt;
    int32 subxcnt;
    int32 subxidStatus;     /* a SubXidStatus */
    TransactionId nextXid;
    TransactionId oldestRunningXid;
    TransactionId oldestDatabaseRunningXid;
    TransactionId latestCompletedXid;
    TransactionId *xids;    /* xcnt top-level ids, then subxcnt subtransaction ids */
} RunningXactList;

/* Returns with ProcArray and XidGen held shared; the caller releases both. */
RunningXactList *GetRunningTransactionData(void);
TransactionId GetOldestActiveTransactionId(void);
/* The caller holds ProcArray. */
TransactionId GetOldestSafeDecodingTransactionId(bool catalogOnly);

/* Process-local: xmin of the latest snapshot, and of the first of the transaction. */
extern QZ_EXPORT TransactionId RecentXmin;
extern QZ_EXPORT TransactionId TransactionXmin;

/* Removal horizons, by the kind of relation they apply to. */
typedef enum HorizonKind
{
    HORIZON_SHARED = 0,
    HORIZON_CATALOG = 1,
    HORIZON_DATA = 2,
    HORIZON_TEMP = 3,
} HorizonKind;

/*
 * A process-local test: ids below removableBelow are certainly removable, ids at or above
 * neededFrom certainly needed; in between a fresh computation decides.
 */
typedef struct VisibilityHorizonTest
{
    FullTransactionId neededFrom;
    FullTransactionId removableBelow;
} VisibilityHorizonTest;

VisibilityHorizonTest *GlobalVisTestFor(struct RelationData *rel);
bool GlobalVisTestIsRemovableFullXid(VisibilityHorizonTest *test, FullTransactionId fxid);
bool GlobalVisTestIsRemovableXid(VisibilityHorizonTest *test, TransactionId xid);
bool GlobalVisCheckRemovableXid(struct RelationData *rel, TransactionId xid);
bool GlobalVisCheckRemovableFullXid(struct RelationData *rel, FullTransactionId fxid);
TransactionId GetOldestNonRemovableTransactionId(struct RelationData *rel);
TransactionId GetOldestTransactionIdConsideredRunning(void);
void GetReplicationHorizons(TransactionId *xmin, TransactionId *catalogXmin);

/* Lookups and counts. */
QZPROC *BackendPidGetProc(int pid);
QZPROC *BackendPidGetProcWithLock(int pid);
bool IsBackendPid(int pid);
int BackendXidGetPid(TransactionId xid);
QZPROC *ProcNumberGetProc(ProcNumber procNumber);
void ProcNumberGetTransactionIds(ProcNumber procNumber, TransactionId *xid, TransactionId *xmin,
                                 int *nsubxid, bool *overflowed);
/* Processes attached to the database (0: all), then only the client sessions among them. */
int CountDBBackends(Oid databaseid);
int CountDBConnections(Oid databaseid);
/* The client sessions (process id set) of the role. */
int CountUserBackends(Oid roleid);
/* Whether at least min other processes are running a transaction with an id. */
bool MinimumActiveBackends(int min);
bool CountOtherDBBackends(Oid databaseId, int *nbackends, int *nprepared);

/* Virtual transaction ids. */
VirtualXactId *GetCurrentVirtualXIDs(TransactionId limitXmin, bool excludeXmin0, bool allDbs,
                                     int excludeVacuum, int *nvxids);
VirtualXactId *GetConflictingVirtualXIDs(TransactionId limitXmin, Oid dbOid);
VirtualXactId *GetVirtualXIDsDelayingChkpt(int *nvxids, int type);
bool HaveVirtualXIDsDelayingChkpt(VirtualXactId *vxids, int nvxids, int type);

/* Signalling. */
int CancelVirtualTransaction(VirtualXactId vxid, ProcessSignalReason sigmode);
int SignalVirtualTransaction(VirtualXactId vxid, ProcessSignalReason sigmode,
                             bool conflictPending);
void CancelDBBackends(Oid databaseid, ProcessSignalReason sigmode, bool conflictPending);
void TerminateOtherDBBackends(Oid databaseId);

/* Standby bookkeeping of the running transactions seen in replayed records. */
void RecordKnownAssignedTransactionIds(TransactionId xid);
/* Compacts the known-assigned ids while the startup process waits for log. */
void KnownAssignedTransactionIdsIdleMaintenance(void);
void ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int nsubxids, TransactionId *subxids,
                                           TransactionId max_xid);
void ProcArrayApplyXidAssignment(TransactionId topxid, int nsubxids, TransactionId *subxids);
/* Replay of a running-transaction list. */
void ProcArrayApplyRecoveryInfo(RunningXactList *running);
/* At the end of recovery: no id of the primary is running any more. */
void ExpireAllKnownAssignedTransactionIds(void);

#endif /* STORAGE_PROCARRAY_H */
