/*
 * standby.cpp
 *    Hot-standby support. On a primary: the standby records of the "Standby" resource
 *    manager (the AccessExclusiveLocks transactions hold, the running-transaction list, the
 *    invalidations of a transaction without an id). On a standby, in the startup process:
 *    their replay, the table of AccessExclusiveLocks held for the primary's transactions,
 *    the transaction environment of replay, and the resolution of conflicts between replay
 *    and standby queries (wait with back-off up to the standby delay, then cancel them).
 *
 * Relies on the lock manager (session locks, conflict lists, virtual-transaction locks),
 * the process array (running transactions, conflicting virtual transactions, signalling),
 * the timeout service (the startup process registers the three standby timers), and the
 * log's insertion and receipt-time interfaces.
 *
 * Invariants:
 *  - The two recovery-lock tables exist exactly between InitRecoveryTransactionEnvironment
 *    and ShutdownRecoveryTransactionEnvironment; every lock entry is on exactly one chain,
 *    that of its xid, and the startup process holds one session AccessExclusiveLock per
 *    lock entry.
 *  - A conflict wait leaves no standby timer armed and no timer flag set when it returns,
 *    by an ERROR included.
 *  - LogStandbySnapshot holds "XidGen" across the insertion of the running-transaction
 *    record, so no id is assigned between collecting the list and logging it.
 */
#include "norvex.h"

#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "port/process.h"
#include "qzstat.h"
#include "replication/slot.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/standby.h"
#include "storage/standbydefs.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/wait_event.h"

/* ---- Recovery-lock tables ---- */

/* An xid with the locks replay holds for it, newest first. */
typedef struct RecoveryLockXidEntry
{
    TransactionId xid; /* key */
    struct RecoveryLockEntry *head;
} RecoveryLockXidEntry;

typedef struct RecoveryLockEntry
{
    xl_standby_lock key; /* (xid, database, relation) */
    struct RecoveryLockEntry *next;
} RecoveryLockEntry;

static DynamicHashTable *RecoveryLockHash = nullptr;
static DynamicHashTable *RecoveryLockXidHash = nullptr;

/* ---- Conflict state of the startup process ---- */

/* Set by the timer handlers, cleared by the conflict waits that armed the timers. */
static volatile sig_atomic_t got_standby_deadlock_timeout = false;
static volatile sig_atomic_t got_standby_delay_timeout = false;
static volatile sig_atomic_t got_standby_lock_timeout = false;

/* Back-off of the wait for one virtual transaction: 1 ms doubling to 1 s. */
#define STANDBY_INITIAL_WAIT_US 1000
#define STANDBY_MAX_WAIT_US 1000000
static int standbyWaitMicros = STANDBY_INITIAL_WAIT_US;

static bool
vxid_is_valid(VirtualXactId vxid)
{
    return vxid.localXid != 0;
}

/* ----------------------------------------------------------------
 * Recovery environment
 * ----------------------------------------------------------------
 */

void
InitRecoveryTransactionEnvironment(void)
{
    Assert(RecoveryLockHash == nullptr);

    HashControl control = {};
    control.key_size = sizeof(xl_standby_lock);
    control.entry_size = sizeof(RecoveryLockEntry);
    RecoveryLockHash = hash_create("RecoveryLockHash", 64, &control,
                                   HASHFLAG_ELEM | HASHFLAG_BLOBS);
    control.key_size = sizeof(TransactionId);
    control.entry_size = sizeof(RecoveryLockXidEntry);
    RecoveryLockXidHash = hash_create("RecoveryLockXidHash", 64, &control,
                                      HASHFLAG_ELEM | HASHFLAG_BLOBS);

    /* Replay sends invalidations but never reads them. */
    SharedInvalBackendInit(true);

    /*
     * Queries that wait for a lock replay holds wait on the holder's virtual transaction:
     * give the startup process one for the whole of recovery.
     */
    VirtualXactId vxid;
    vxid.procNumber = MyProcNumber;
    vxid.localXid = GetNextLocalTransactionId();
    MyProc->vxid.procNumber = vxid.procNumber;
    VirtualXactLockTableInsert(vxid);

    standbyState = STANDBY_INITIALIZED;
}

void
ShutdownRecoveryTransactionEnvironment(void)
{
    if (RecoveryLockHash == nullptr)
        return;

    ExpireAllKnownAssignedTransactionIds();
    StandbyReleaseAllLocks();

    hash_destroy(RecoveryLockHash);
    hash_destroy(RecoveryLockXidHash);
    RecoveryLockHash = nullptr;
    RecoveryLockXidHash = nullptr;

    VirtualXactLockTableCleanup();
}

/* ----------------------------------------------------------------
 * Conflict resolution
 * ----------------------------------------------------------------
 */

/* When replay stops waiting for standby queries and cancels them; 0 means never. */
static TimestampTz
GetStandbyLimitTime(void)
{
    TimestampTz receipt_time;
    bool from_stream;

    GetXLogReceiptTime(&receipt_time, &from_stream);
    int delay = from_stream ? max_standby_streaming_delay : max_standby_archive_delay;
    if (delay < 0)
        return 0;
    return TimestampTzPlusMilliseconds(receipt_time, delay);
}

/* True once the limit has passed; otherwise sleeps one back-off step and doubles it. */
static bool
WaitExceedsMaxStandbyDelay(uint32 wait_event_info)
{
    CHECK_FOR_INTERRUPTS();

    TimestampTz limit = GetStandbyLimitTime();
    if (limit != 0 && GetCurrentTimestamp() >= limit)
        return true;

    qzstat_report_wait_start(wait_event_info);
    qz_usleep(standbyWaitMicros);
    qzstat_report_wait_end();

    standbyWaitMicros *= 2;
    if (standbyWaitMicros > STANDBY_MAX_WAIT_US)
        standbyWaitMicros = STANDBY_MAX_WAIT_US;
    return false;
}

/*
 * Waits until every virtual transaction of the list (ended by an invalid one) has ended,
 * cancelling those still running once the standby delay has passed.
 */
static void
ResolveRecoveryConflictWithVirtualXIDs(VirtualXactId *waitlist, ProcessSignalReason reason,
                                       uint32 wait_event_info, bool report_waiting)
{
    if (!vxid_is_valid(*waitlist))
        return;

    TimestampTz wait_start = 0;
    if (report_waiting && (log_recovery_conflict_waits || update_process_title))
        wait_start = GetCurrentTimestamp();

    bool logged_conflict = false;
    bool title_changed = false;

    QZ_TRY();
    {
        for (VirtualXactId *current = waitlist; vxid_is_valid(*current); current++) {
            standbyWaitMicros = STANDBY_INITIAL_WAIT_US;

            while (!VirtualXactLock(*current, false)) {
                if (WaitExceedsMaxStandbyDelay(wait_event_info)) {
                    /* Give a cancelled process a moment to go before looking again. */
                    if (CancelVirtualTransaction(*current, reason) != 0)
                        qz_usleep(5000);
                }

                if (wait_start == 0 || (logged_conflict && title_changed))
                    continue;
                TimestampTz now = GetCurrentTimestamp();
                if (update_process_title && !title_changed &&
                    TimestampDifferenceExceeds(wait_start, now, 500)) {
                    set_ps_display_suffix("waiting");
                    title_changed = true;
                }
                if (!logged_conflict && log_recovery_conflict_waits &&
                    TimestampDifferenceExceeds(wait_start, now, DeadlockTimeout)) {
                    LogRecoveryConflict(reason, wait_start, now, current, true);
                    logged_conflict = true;
                }
            }
        }
    }
    QZ_CATCH();
    {
        if (title_changed)
            set_ps_display_remove_suffix();
        qz_re_throw();
    }
    QZ_END_TRY();

    if (logged_conflict)
        LogRecoveryConflict(reason, wait_start, GetCurrentTimestamp(), nullptr, false);
    if (title_changed)
        set_ps_display_remove_suffix();
}

static const char *
get_recovery_conflict_desc(ProcessSignalReason reason)
{
    switch (reason) {
        case PSR_CONFLICT_DATABASE:
            return _("recovery conflict on database");
        case PSR_CONFLICT_TABLESPACE:
            return _("recovery conflict on tablespace");
        case PSR_CONFLICT_LOCK:
            return _("recovery conflict on lock");
        case PSR_CONFLICT_SNAPSHOT:
            return _("recovery conflict on snapshot");
        case PSR_CONFLICT_LOGICAL_SLOT:
            return _("recovery conflict on replication slot");
        case PSR_CONFLICT_BUFFERPIN:
            return _("recovery conflict on buffer pin");
        case PSR_CONFLICT_STARTUP_DEADLOCK:
            return _("recovery conflict on buffer deadlock");
        default:
            return _("unknown reason");
    }
}

void
LogRecoveryConflict(ProcessSignalReason reason, TimestampTz waitStart, TimestampTz now,
                    VirtualXactId *waitList, bool stillWaiting)
{
    long seconds;
    int microseconds;
    TimestampDifference(waitStart, now, &seconds, &microseconds);
    long milliseconds = seconds * 1000 + microseconds / 1000;
    microseconds %= 1000;

    if (!stillWaiting) {
        ereport(LOG, errmsg("recovery finished waiting after %ld.%03d ms: %s", milliseconds,
                            microseconds, get_recovery_conflict_desc(reason)));
        return;
    }

    /* The processes still in the way, by pid; one that is gone is left out. */
    StringInfoData pids;
    int count = 0;
    initStringInfo(&pids);
    for (VirtualXactId *vxid = waitList; vxid != nullptr && vxid_is_valid(*vxid); vxid++) {
        QZPROC *proc = ProcNumberGetProc(vxid->procNumber);
        if (proc == nullptr)
            continue;
        appendStringInfo(&pids, count == 0 ? "%d" : ", %d", proc->pid);
        count++;
    }

    ereport(LOG,
            errmsg("recovery still waiting after %ld.%03d ms: %s", milliseconds, microseconds,
                   get_recovery_conflict_desc(reason)),
            count > 0 ? errdetail_log_plural("Conflicting process: %s.",
                                             "Conflicting processes: %s.", count, pids.data)
                      : 0);
    pfree(pids.data);
}

void
ResolveRecoveryConflictWithSnapshot(TransactionId snapshotConflictHorizon, bool isCatalogRel,
                                    RelFileLocator locator)
{
    /* Rows no transaction ever saw as live (frozen, aborted) conflict with nobody. */
    if (!TransactionIdIsValid(snapshotConflictHorizon))
        return;

    VirtualXactId *backends = GetConflictingVirtualXIDs(snapshotConflictHorizon, locator.dbOid);
    ResolveRecoveryConflictWithVirtualXIDs(backends, PSR_CONFLICT_SNAPSHOT,
                                           WAIT_EVENT_RECOVERY_CONFLICT_SNAPSHOT, true);

    /* Logical slots on a standby need the catalog rows their decoding may still read. */
    if (wal_level >= WAL_LEVEL_LOGICAL && isCatalogRel)
        (void) InvalidateObsoleteReplicationSlots(RS_INVAL_HORIZON, 0, locator.dbOid,
                                                  snapshotConflictHorizon);
}

void
ResolveRecoveryConflictWithSnapshotFullXid(FullTransactionId snapshotConflictHorizon,
                                           bool isCatalogRel, RelFileLocator locator)
{
    /*
     * A horizon at least 2^31 - 1 behind the next id is older than any snapshot a standby
     * query can hold; its low half would also compare the wrong way round.
     */
    uint64 next = U64FromFullTransactionId(ReadNextFullTransactionId());
    uint64 horizon = U64FromFullTransactionId(snapshotConflictHorizon);
    if (next - horizon >= (uint64) MaxTransactionId / 2 ||
        XidFromFullTransactionId(snapshotConflictHorizon) == InvalidTransactionId)
        return;

    ResolveRecoveryConflictWithSnapshot(XidFromFullTransactionId(snapshotConflictHorizon),
                                        isCatalogRel, locator);
}

void
ResolveRecoveryConflictWithTablespace(Oid tsid)
{
    /*
     * Any process may have temporary files in the tablespace, whatever its database: wait
     * for every one with a virtual transaction.
     */
    VirtualXactId *users = GetConflictingVirtualXIDs(InvalidTransactionId, InvalidOid);
    ResolveRecoveryConflictWithVirtualXIDs(users, PSR_CONFLICT_TABLESPACE,
                                           WAIT_EVENT_RECOVERY_CONFLICT_TABLESPACE, true);
}

void
ResolveRecoveryConflictWithDatabase(Oid dbid)
{
    /* A database being dropped: its sessions go at once, without a delay. */
    while (CountDBBackends(dbid) > 0) {
        CancelDBBackends(dbid, PSR_CONFLICT_DATABASE, true);
        qz_usleep(10000);
    }
}

/* Disarms every timer a conflict wait armed and forgets what they reported. */
static void
disarm_standby_timers(void)
{
    disable_all_timeouts(false);
    got_standby_delay_timeout = false;
    got_standby_deadlock_timeout = false;
    got_standby_lock_timeout = false;
}

void
ResolveRecoveryConflictWithLock(LockTag tag, bool logging_conflict)
{
    uint32 wait_event_info = QZ_WAIT_LOCK | tag.type;
    TimestampTz limit = GetStandbyLimitTime();
    TimestampTz now = GetCurrentTimestamp();

    /* Lock views show when the wait began, across the repeated calls of one wait. */
    if (__atomic_load_n(&MyProc->waitStart, __ATOMIC_RELAXED) == 0)
        __atomic_store_n(&MyProc->waitStart, (uint64) now, __ATOMIC_RELAXED);

    bool late = limit != 0 && now >= limit;
    if (late) {
        /* Late already: clear the way as fast as possible. */
        VirtualXactId *holders = GetLockConflicts(&tag, AccessExclusiveLock, nullptr);
        ResolveRecoveryConflictWithVirtualXIDs(holders, PSR_CONFLICT_LOCK, wait_event_info,
                                               false);
    }

    /* However the wait ends, an ERROR included, no timer stays armed and no report stays. */
    QZ_TRY();
    {
        if (!late) {
            TimeoutEnableRequest timeouts[2];
            int count = 0;
            if (limit != 0) {
                got_standby_lock_timeout = false;
                timeouts[count++] = {TIMEOUT_STANDBY_LOCK, TIMEOUT_AT, 0, limit};
            }
            got_standby_deadlock_timeout = false;
            timeouts[count++] = {TIMEOUT_STANDBY_DEADLOCK, TIMEOUT_AFTER, DeadlockTimeout, 0};
            enable_timeouts(timeouts, count);
        }

        /* Woken by the release of the lock or by a timer. */
        ProcWaitForSignal(wait_event_info);

        /* At the limit the next call cancels the holders. */
        if (!got_standby_lock_timeout && got_standby_deadlock_timeout) {
            /*
             * Holders that themselves wait for a buffer pin replay holds would wait forever:
             * ask each to check itself for such a deadlock.
             */
            VirtualXactId *holders = GetLockConflicts(&tag, AccessExclusiveLock, nullptr);
            if (vxid_is_valid(*holders)) {
                for (VirtualXactId *holder = holders; vxid_is_valid(*holder); holder++)
                    (void) SignalVirtualTransaction(*holder, PSR_CONFLICT_STARTUP_DEADLOCK,
                                                    false);
                /* The caller logs a conflict that lasted this long before waiting again. */
                if (!logging_conflict) {
                    got_standby_deadlock_timeout = false;
                    ProcWaitForSignal(wait_event_info);
                }
            }
        }
    }
    QZ_FINALLY();
    {
        disarm_standby_timers();
    }
    QZ_END_TRY();
}

/* Asks every process to cancel itself if it holds the pin replay waits for. */
static void
SendRecoveryConflictWithBufferPin(ProcessSignalReason reason)
{
    /* Only a process that holds the pin reacts: no conflict flag is set on the others. */
    CancelDBBackends(InvalidOid, reason, false);
}

void
ResolveRecoveryConflictWithBufferPin(void)
{
    TimestampTz limit = GetStandbyLimitTime();
    bool late = limit != 0 && GetCurrentTimestamp() >= limit;
    if (late)
        SendRecoveryConflictWithBufferPin(PSR_CONFLICT_BUFFERPIN);

    /* However the wait ends, an ERROR included, no timer stays armed and no report stays. */
    QZ_TRY();
    {
        if (!late) {
            TimeoutEnableRequest timeouts[2];
            int count = 0;
            if (limit != 0)
                timeouts[count++] = {TIMEOUT_STANDBY, TIMEOUT_AT, 0, limit};
            got_standby_deadlock_timeout = false;
            timeouts[count++] = {TIMEOUT_STANDBY_DEADLOCK, TIMEOUT_AFTER, DeadlockTimeout, 0};
            enable_timeouts(timeouts, count);
        }

        /* Woken by the last unpin of the buffer or by a timer. */
        ProcWaitForSignal(WAIT_EVENT_BUFFER_PIN);

        if (got_standby_delay_timeout)
            SendRecoveryConflictWithBufferPin(PSR_CONFLICT_BUFFERPIN);
        else if (got_standby_deadlock_timeout)
            SendRecoveryConflictWithBufferPin(PSR_CONFLICT_STARTUP_DEADLOCK);
    }
    QZ_FINALLY();
    {
        disarm_standby_timers();
    }
    QZ_END_TRY();
}

void
CheckRecoveryConflictDeadlock(void)
{
    /* Waiting for a lock while holding the pin replay waits for would never end. */
    if (!HoldingBufferPinThatDelaysRecovery())
        return;
    ereport(ERROR, errcode(ERRCODE_DEADLOCK_DETECTED),
            errmsg("canceling statement due to conflict with recovery"),
            errdetail("User transaction caused buffer deadlock with recovery."));
}

void
StandbyDeadLockHandler(void)
{
    got_standby_deadlock_timeout = true;
}

void
StandbyTimeoutHandler(void)
{
    got_standby_delay_timeout = true;
}

void
StandbyLockTimeoutHandler(void)
{
    got_standby_lock_timeout = true;
}

/* ----------------------------------------------------------------
 * Recovery locks
 * ----------------------------------------------------------------
 */

void
StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid)
{
    /* A finished transaction's locks would never be released: take none. */
    if (!TransactionIdIsValid(xid) || TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid))
        return;

    elog(DEBUG4, "adding recovery lock: db %u rel %u", dbOid, relOid);

    bool found;
    RecoveryLockXidEntry *xid_entry =
        (RecoveryLockXidEntry *) hash_search(RecoveryLockXidHash, &xid, HASHACT_ENTER, &found);
    if (!found)
        xid_entry->head = nullptr;

    xl_standby_lock key;
    key.xid = xid;
    key.dbOid = dbOid;
    key.relOid = relOid;
    RecoveryLockEntry *lock_entry =
        (RecoveryLockEntry *) hash_search(RecoveryLockHash, &key, HASHACT_ENTER, &found);
    if (found)
        return;

    /* An entry exists only for a lock that is held: drop it when taking the lock fails. */
    LockTag tag;
    SET_LOCKTAG_RELATION(tag, dbOid, relOid);
    QZ_TRY();
    {
        (void) LockAcquire(&tag, AccessExclusiveLock, true, false);
    }
    QZ_CATCH();
    {
        (void) hash_search(RecoveryLockHash, &key, HASHACT_REMOVE, nullptr);
        qz_re_throw();
    }
    QZ_END_TRY();

    lock_entry->next = xid_entry->head;
    xid_entry->head = lock_entry;
}

/* Releases the locks of one xid entry and removes the entry. */
static void
StandbyReleaseXidEntry(RecoveryLockXidEntry *xid_entry)
{
    RecoveryLockEntry *next;
    for (RecoveryLockEntry *lock_entry = xid_entry->head; lock_entry != nullptr;
         lock_entry = next) {
        next = lock_entry->next;
        xl_standby_lock key = lock_entry->key;

        elog(DEBUG4, "releasing recovery lock: xid %u db %u rel %u", key.xid, key.dbOid,
             key.relOid);
        LockTag tag;
        SET_LOCKTAG_RELATION(tag, key.dbOid, key.relOid);
        if (!LockRelease(&tag, AccessExclusiveLock, true))
            elog(LOG,
                 "RecoveryLockHash contains entry for lock no longer recorded by lock manager: "
                 "xid %u database %u relation %u",
                 key.xid, key.dbOid, key.relOid);
        (void) hash_search(RecoveryLockHash, &key, HASHACT_REMOVE, nullptr);
    }
    (void) hash_search(RecoveryLockXidHash, &xid_entry->xid, HASHACT_REMOVE, nullptr);
}

static void
StandbyReleaseLocks(TransactionId xid)
{
    if (!TransactionIdIsValid(xid)) {
        StandbyReleaseAllLocks();
        return;
    }
    RecoveryLockXidEntry *xid_entry =
        (RecoveryLockXidEntry *) hash_search(RecoveryLockXidHash, &xid, HASHACT_FIND, nullptr);
    if (xid_entry != nullptr)
        StandbyReleaseXidEntry(xid_entry);
}

void
StandbyReleaseLockTree(TransactionId xid, int nsubxids, TransactionId *subxids)
{
    StandbyReleaseLocks(xid);
    for (int i = 0; i < nsubxids; i++)
        StandbyReleaseLocks(subxids[i]);
}

void
StandbyReleaseAllLocks(void)
{
    elog(DEBUG2, "release all standby locks");

    HashScanStatus scan;
    hash_seq_init(&scan, RecoveryLockXidHash);
    RecoveryLockXidEntry *xid_entry;
    while ((xid_entry = (RecoveryLockXidEntry *) hash_seq_search(&scan)) != nullptr)
        StandbyReleaseXidEntry(xid_entry);
}

void
StandbyReleaseOldLocks(TransactionId oldxid)
{
    HashScanStatus scan;
    hash_seq_init(&scan, RecoveryLockXidHash);
    RecoveryLockXidEntry *xid_entry;
    while ((xid_entry = (RecoveryLockXidEntry *) hash_seq_search(&scan)) != nullptr) {
        /* A prepared transaction keeps its locks until its own commit or abort is replayed. */
        if (!TransactionIdPrecedes(xid_entry->xid, oldxid) ||
            StandbyTransactionIdIsPrepared(xid_entry->xid))
            continue;
        StandbyReleaseXidEntry(xid_entry);
    }
}

/* ----------------------------------------------------------------
 * Replay
 * ----------------------------------------------------------------
 */

void
standby_redo(XLogReaderState *record)
{
    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;

    Assert(!XLogRecHasAnyBlockRefs(record));

    /* Without hot standby nobody reads what these records describe. */
    if (standbyState == STANDBY_DISABLED)
        return;

    /* The reader aligns a record's main data: the bodies are read in place. */
    char *data = XLogRecGetData(record);
    switch (info) {
        case XLOG_STANDBY_LOCK: {
            const xl_standby_locks *locks = (const xl_standby_locks *) data;
            for (int i = 0; i < locks->nlocks; i++)
                StandbyAcquireAccessExclusiveLock(locks->locks[i].xid, locks->locks[i].dbOid,
                                                  locks->locks[i].relOid);
            break;
        }
        case XLOG_RUNNING_XACTS: {
            xl_running_xacts *xlrec = (xl_running_xacts *) data;

            RunningXactList running = {};
            running.xcnt = xlrec->xcnt;
            running.subxcnt = xlrec->subxcnt;
            running.subxidStatus = xlrec->subxid_overflow ? SUBXIDS_MISSING : SUBXIDS_IN_ARRAY;
            running.nextXid = xlrec->nextXid;
            running.oldestRunningXid = xlrec->oldestRunningXid;
            running.oldestDatabaseRunningXid = InvalidTransactionId;
            running.latestCompletedXid = xlrec->latestCompletedXid;
            running.xids = xlrec->xids;
            ProcArrayApplyRecoveryInfo(&running);

            /* These records come regularly: a cadence for the startup process's statistics. */
            (void) qzstat_report_stat(true);
            break;
        }
        case XLOG_INVALIDATIONS: {
            xl_invalidations *invalidations = (xl_invalidations *) data;
            ProcessCommittedInvalidationMessages(invalidations->msgs, invalidations->nmsgs,
                                                 invalidations->relcacheInitFileInval,
                                                 invalidations->dbId, invalidations->tsId);
            break;
        }
        default:
            elog(PANIC, "standby_redo: unknown op code %u", info);
    }
}

/* ----------------------------------------------------------------
 * Records written on the primary
 * ----------------------------------------------------------------
 */

static XLogRecPtr
LogAccessExclusiveLocks(int nlocks, const xl_standby_lock *locks)
{
    xl_standby_locks header;
    header.nlocks = nlocks;

    XLogBeginInsert();
    XLogRegisterData(&header, offsetof(xl_standby_locks, locks));
    XLogRegisterData(locks, (uint32) (nlocks * sizeof(xl_standby_lock)));
    XLogSetRecordFlags(XLREC_UNIMPORTANT);
    return XLogInsert(RM_STANDBY_ID, XLOG_STANDBY_LOCK);
}

/* Writes the running-transaction list; the caller holds "XidGen". */
static XLogRecPtr
LogCurrentRunningXacts(const RunningXactList *running)
{
    xl_running_xacts header;
    memset(&header, 0, MinSizeOfXactRunningXacts);
    header.xcnt = running->xcnt;
    header.subxcnt = running->subxcnt;
    header.subxid_overflow = running->subxidStatus != SUBXIDS_IN_ARRAY;
    header.nextXid = running->nextXid;
    header.oldestRunningXid = running->oldestRunningXid;
    header.latestCompletedXid = running->latestCompletedXid;

    XLogBeginInsert();
    XLogRegisterData(&header, MinSizeOfXactRunningXacts);
    int count = running->xcnt + running->subxcnt;
    if (count > 0)
        XLogRegisterData(running->xids, (uint32) (count * sizeof(TransactionId)));
    XLogSetRecordFlags(XLREC_UNIMPORTANT);
    XLogRecPtr end = XLogInsert(RM_STANDBY_ID, XLOG_RUNNING_XACTS);

    if (header.subxid_overflow)
        elog(DEBUG2,
             "snapshot of %d running transactions overflowed (lsn %X/%X oldest xid %u latest "
             "complete %u next xid %u)",
             running->xcnt, LSN_FORMAT_ARGS(end), running->oldestRunningXid,
             running->latestCompletedXid, running->nextXid);
    else
        elog(DEBUG2,
             "snapshot of %d+%d running transaction ids (lsn %X/%X oldest xid %u latest "
             "complete %u next xid %u)",
             running->xcnt, running->subxcnt, LSN_FORMAT_ARGS(end), running->oldestRunningXid,
             running->latestCompletedXid, running->nextXid);

    /* Standbys need it soon, though nobody waits for it here. */
    XLogSetAsyncXactLSN(end);
    return end;
}

XLogRecPtr
LogStandbySnapshot(void)
{
    Assert(XLogStandbyInfoActive());

    int nlocks = 0;
    xl_standby_lock *locks = GetRunningTransactionLocks(&nlocks);
    if (nlocks > 0)
        (void) LogAccessExclusiveLocks(nlocks, locks);
    pfree(locks);

    /* Returns with ProcArray and XidGen held shared. */
    RunningXactList *running = GetRunningTransactionData();

    /*
     * Replay checks every listed id against the commit log, so below logical level a
     * transaction may end before the record is in. Logical decoding must not see an end in
     * the commit log that the record still shows as running.
     */
    if (wal_level < WAL_LEVEL_LOGICAL)
        LWLockRelease(ProcArrayLock);

    XLogRecPtr end = LogCurrentRunningXacts(running);

    if (wal_level >= WAL_LEVEL_LOGICAL)
        LWLockRelease(ProcArrayLock);
    LWLockRelease(XidGenLock);
    return end;
}

void
LogAccessExclusiveLockPrepare(void)
{
    /*
     * Standbys release a lock at its transaction's commit or abort record, which only a
     * transaction with an id writes; and a running-lock list never shows xid 0.
     */
    (void) GetCurrentTransactionId();
}

void
LogAccessExclusiveLock(Oid dbOid, Oid relOid)
{
    xl_standby_lock lock;
    lock.xid = GetCurrentTransactionId();
    lock.dbOid = dbOid;
    lock.relOid = relOid;
    (void) LogAccessExclusiveLocks(1, &lock);
    MyXactFlags |= XACT_FLAGS_ACQUIREDACCESSEXCLUSIVELOCK;
}

void
LogStandbyInvalidations(int nmsgs, InvalidationMessage *msgs, bool relcacheInitFileInval)
{
    xl_invalidations header;
    memset(&header, 0, MinSizeOfInvalidations);
    header.dbId = MyDatabaseId;
    header.tsId = MyDatabaseTableSpace;
    header.relcacheInitFileInval = relcacheInitFileInval;
    header.nmsgs = nmsgs;

    XLogBeginInsert();
    XLogRegisterData(&header, MinSizeOfInvalidations);
    XLogRegisterData(msgs, (uint32) (nmsgs * sizeof(InvalidationMessage)));
    (void) XLogInsert(RM_STANDBY_ID, XLOG_INVALIDATIONS);
}
