/*
 * heapam_visibility.cpp
 *    Which row versions a snapshot sees, which an update may change, and which are dead.
 *
 * Each rule reads the version's hint bits first and asks about transaction status only when
 * they are unset: the current transaction before the process array, the process array
 * before the commit log (a transaction leaves the process array only after its fate is in
 * the commit log, so the reverse order could see a running transaction as aborted). What a
 * rule learns it records as hint bits.
 *
 * Invariants:
 *  - a committed hint is never set before the commit record is durable, unless the page
 *    cannot reach disk ahead of it (HeapTupleSetHintBits): a crash must not leave a hint that
 *    claims a commit the log does not hold;
 *  - hints are bit-ors made under a share lock; losing one is harmless, it is recomputed;
 *  - the historic rule never writes to the page.
 * The caller holds a pin and at least a share lock on the buffer.
 */
#include "norvex.h"

#include "access/heapam.h"
#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "replication/reorderbuffer.h"
#include "storage/bufmgr.h"
#include "storage/procarray.h"
#include "utils/combocid.h"
#include "utils/snapmgr.h"

/* ----------------------------------------------------------------
 * Hint bits
 * ----------------------------------------------------------------
 */

void
HeapTupleSetHintBits(HeapTupleHeaderData *header, Buffer buffer, uint16 bits,
                     TransactionId xid)
{
    /*
     * A committed hint for a permanent page waits until the commit record is flushed, or the
     * page itself is already past it (then the page cannot be written before the record).
     */
    if (TransactionIdIsValid(xid) && BufferIsPermanent(buffer)) {
        XLogRecPtr commit_lsn = TransactionIdGetCommitLSN(xid);
        if (XLogNeedsFlush(commit_lsn) && BufferGetLSNAtomic(buffer) < commit_lsn)
            return;
    }
    header->infomask |= bits;
    MarkBufferDirtyHint(buffer, true);
}

static inline void
set_hint(HeapTuple tuple, Buffer buffer, uint16 bits, TransactionId xid)
{
    HeapTupleSetHintBits(tuple->data, buffer, bits, xid);
}

/* ----------------------------------------------------------------
 * Shared pieces
 * ----------------------------------------------------------------
 */

TransactionId
MultiXactIdGetUpdateXid(MultiXactId multi, uint16 infomask)
{
    MultiXactMember *members;
    int count = GetMultiXactIdMembers(multi, &members, false, HEAP_XMAX_IS_LOCKED_ONLY(infomask));
    TransactionId update_xid = InvalidTransactionId;
    for (int i = 0; i < count; i++) {
        if (ISUPDATE_from_mxstatus(members[i].status)) {
            update_xid = members[i].xid;
            break;
        }
    }
    if (count > 0)
        pfree(members);
    return update_xid;
}

TransactionId
HeapTupleGetUpdateXid(const HeapTupleHeaderData *header)
{
    return MultiXactIdGetUpdateXid(header->xmax, header->infomask);
}

/* The xid that deleted or updated the version: the multixact's updater or the raw xmax. */
static TransactionId
update_xid_of(const HeapTupleHeaderData *header)
{
    if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0 &&
        !HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
        return HeapTupleGetUpdateXid(header);
    return header->xmax;
}

bool
HeapTupleHeaderIsOnlyLocked(const HeapTupleHeaderData *header)
{
    if ((header->infomask & HEAP_XMAX_INVALID) != 0)
        return true;
    if ((header->infomask & HEAP_XMAX_LOCK_ONLY) != 0)
        return true;
    if (header->xmax == InvalidTransactionId)
        return true;
    if ((header->infomask & HEAP_XMAX_IS_MULTI) == 0)
        return false;

    /* A multixact: only locked unless its updater is current, running or committed. */
    TransactionId update_xid = HeapTupleGetUpdateXid(header);
    if (!TransactionIdIsValid(update_xid))
        return true;
    if (TransactionIdIsCurrentTransactionId(update_xid) ||
        TransactionIdIsInProgress(update_xid) || TransactionIdDidCommit(update_xid))
        return false;
    return true;
}

/*
 * The inserter phase's outcome: the version's inserter is known committed (continue with
 * the deleter), aborted (invisible), or the rule must decide (current or in progress).
 */
enum InserterOutcome
{
    InserterCommitted,
    InserterAborted,
    InserterCurrent,
    InserterInProgress,
    InserterMoving, /* a legacy move by the current or a running transaction */
};

/*
 * Steps 2 to 8 of the inserter phase for an xmin not marked committed. in_progress tells
 * whether a transaction counts as running for this rule (the snapshot's view for MVCC).
 */
template <typename InProgressTest>
static InserterOutcome
examine_inserter(HeapTuple tuple, Buffer buffer, InProgressTest in_progress)
{
    HeapTupleHeaderData *header = tuple->data;

    if (HeapTupleHeaderXminInvalid(header))
        return InserterAborted;

    if ((header->infomask & HEAP_MOVED_OFF) != 0) {
        TransactionId xvac = HeapTupleHeaderGetXvac(header);
        if (TransactionIdIsCurrentTransactionId(xvac))
            return InserterMoving;
        if (in_progress(xvac))
            return InserterMoving;
        if (TransactionIdDidCommit(xvac)) {
            set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
            return InserterAborted;
        }
        set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        return InserterCommitted;
    }
    if ((header->infomask & HEAP_MOVED_IN) != 0) {
        TransactionId xvac = HeapTupleHeaderGetXvac(header);
        if (TransactionIdIsCurrentTransactionId(xvac))
            return InserterMoving;
        if (in_progress(xvac))
            return InserterAborted;
        if (TransactionIdDidCommit(xvac)) {
            set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
            return InserterCommitted;
        }
        set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
        return InserterAborted;
    }

    TransactionId xmin = header->xmin;
    if (TransactionIdIsCurrentTransactionId(xmin))
        return InserterCurrent;
    if (in_progress(xmin))
        return InserterInProgress;
    if (TransactionIdDidCommit(xmin)) {
        set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, xmin);
        return InserterCommitted;
    }
    set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
    return InserterAborted;
}

static bool
running(TransactionId xid)
{
    return TransactionIdIsInProgress(xid);
}

/* ----------------------------------------------------------------
 * MVCC
 * ----------------------------------------------------------------
 */

static bool
satisfies_mvcc(HeapTuple tuple, Snapshot snapshot, Buffer buffer)
{
    HeapTupleHeaderData *header = tuple->data;

    if (!HeapTupleHeaderXminCommitted(header)) {
        auto in_snapshot = [snapshot](TransactionId xid) {
            return XidInMVCCSnapshot(xid, snapshot);
        };
        switch (examine_inserter(tuple, buffer, in_snapshot)) {
        case InserterAborted:
        case InserterMoving:
        case InserterInProgress:
            return false;
        case InserterCommitted:
            break;
        case InserterCurrent: {
            if (HeapTupleHeaderGetCmin(header) >= snapshot->curcid)
                return false; /* inserted after the scan started */
            if ((header->infomask & HEAP_XMAX_INVALID) != 0 ||
                HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
                return true;
            if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0) {
                /* The updating subtransaction aborted unless the updater is current. */
                if (!TransactionIdIsCurrentTransactionId(HeapTupleGetUpdateXid(header)))
                    return true;
                return HeapTupleHeaderGetCmax(header) >= snapshot->curcid;
            }
            if (!TransactionIdIsCurrentTransactionId(header->xmax)) {
                /* Deleted by an aborted subtransaction. */
                set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
                return true;
            }
            return HeapTupleHeaderGetCmax(header) >= snapshot->curcid;
        }
        }
    } else if (!HeapTupleHeaderXminFrozen(header) &&
               XidInMVCCSnapshot(header->xmin, snapshot)) {
        return false;
    }

    /* Deleter phase. */
    if ((header->infomask & HEAP_XMAX_INVALID) != 0)
        return true;
    if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
        return true;

    if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0) {
        TransactionId update_xid = HeapTupleGetUpdateXid(header);
        if (TransactionIdIsCurrentTransactionId(update_xid))
            return HeapTupleHeaderGetCmax(header) >= snapshot->curcid;
        if (XidInMVCCSnapshot(update_xid, snapshot))
            return true;
        if (TransactionIdDidCommit(update_xid))
            return false;
        return true;
    }

    if ((header->infomask & HEAP_XMAX_COMMITTED) == 0) {
        if (TransactionIdIsCurrentTransactionId(header->xmax))
            return HeapTupleHeaderGetCmax(header) >= snapshot->curcid;
        if (XidInMVCCSnapshot(header->xmax, snapshot))
            return true;
        if (!TransactionIdDidCommit(header->xmax)) {
            set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
            return true;
        }
        set_hint(tuple, buffer, HEAP_XMAX_COMMITTED, header->xmax);
        return false;
    }
    /* The deleter committed, but the snapshot may still count it as running. */
    return XidInMVCCSnapshot(header->xmax, snapshot);
}

/* ----------------------------------------------------------------
 * Self and dirty
 * ----------------------------------------------------------------
 */

/*
 * The self rule (visible to the current command, its own changes included); with a dirty
 * snapshot, in-progress changes are visible too and reported into the snapshot.
 */
static bool
satisfies_self_or_dirty(HeapTuple tuple, Snapshot dirty, Buffer buffer)
{
    HeapTupleHeaderData *header = tuple->data;

    if (dirty != nullptr) {
        dirty->xmin = dirty->xmax = InvalidTransactionId;
        dirty->speculativeToken = 0;
    }

    if (!HeapTupleHeaderXminCommitted(header)) {
        switch (examine_inserter(tuple, buffer, running)) {
        case InserterAborted:
        case InserterMoving:
            return false;
        case InserterCommitted:
            break;
        case InserterInProgress:
            if (dirty == nullptr)
                return false;
            /* The caller may wait for the inserter, or for its speculative insertion. */
            if (HeapTupleHeaderIsSpeculative(header))
                dirty->speculativeToken = ItemPointerGetBlockNumberNoCheck(&header->ctid);
            dirty->xmin = header->xmin;
            return true;
        case InserterCurrent:
            if ((header->infomask & HEAP_XMAX_INVALID) != 0 ||
                HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
                return true;
            if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0)
                return !TransactionIdIsCurrentTransactionId(HeapTupleGetUpdateXid(header));
            if (!TransactionIdIsCurrentTransactionId(header->xmax)) {
                set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
                return true;
            }
            return false;
        }
    }

    /* Deleter phase. */
    if ((header->infomask & HEAP_XMAX_INVALID) != 0)
        return true;
    if ((header->infomask & HEAP_XMAX_COMMITTED) != 0)
        return HEAP_XMAX_IS_LOCKED_ONLY(header->infomask);

    if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0) {
        if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
            return true;
        TransactionId update_xid = HeapTupleGetUpdateXid(header);
        if (TransactionIdIsCurrentTransactionId(update_xid))
            return false;
        if (TransactionIdIsInProgress(update_xid)) {
            if (dirty != nullptr)
                dirty->xmax = update_xid;
            return true;
        }
        if (TransactionIdDidCommit(update_xid))
            return false;
        return true;
    }

    TransactionId xmax = header->xmax;
    if (TransactionIdIsCurrentTransactionId(xmax))
        return HEAP_XMAX_IS_LOCKED_ONLY(header->infomask);
    if (TransactionIdIsInProgress(xmax)) {
        if (dirty != nullptr && !HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
            dirty->xmax = xmax;
        return true;
    }
    if (!TransactionIdDidCommit(xmax)) {
        set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        return true;
    }
    if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask)) {
        set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        return true;
    }
    set_hint(tuple, buffer, HEAP_XMAX_COMMITTED, xmax);
    return false;
}

/* ----------------------------------------------------------------
 * Toast
 * ----------------------------------------------------------------
 */

static bool
satisfies_toast(HeapTuple tuple, Buffer buffer)
{
    HeapTupleHeaderData *header = tuple->data;

    if (HeapTupleHeaderXminCommitted(header))
        return true;
    if (HeapTupleHeaderXminInvalid(header))
        return false;
    if ((header->infomask & HEAP_MOVED_OFF) != 0) {
        TransactionId xvac = HeapTupleHeaderGetXvac(header);
        if (TransactionIdIsCurrentTransactionId(xvac))
            return false;
        if (TransactionIdIsInProgress(xvac))
            return true;
        if (TransactionIdDidCommit(xvac)) {
            set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
            return false;
        }
        set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        return true;
    }
    if ((header->infomask & HEAP_MOVED_IN) != 0) {
        TransactionId xvac = HeapTupleHeaderGetXvac(header);
        if (TransactionIdIsCurrentTransactionId(xvac))
            return true;
        if (TransactionIdIsInProgress(xvac))
            return false;
        if (TransactionIdDidCommit(xvac)) {
            set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
            return true;
        }
        set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
        return false;
    }
    /* A killed speculative insertion leaves an invalid xmin. */
    return TransactionIdIsValid(HeapTupleHeaderGetXmin(header));
}

/* ----------------------------------------------------------------
 * Historic MVCC (logical decoding): no hints, no process-array lookups
 * ----------------------------------------------------------------
 */

static bool
xid_in_sorted(TransactionId xid, const TransactionId *ids, int64 count)
{
    int64 low = 0;
    int64 high = count - 1;
    while (low <= high) {
        int64 middle = low + (high - low) / 2;
        if (ids[middle] == xid)
            return true;
        if (ids[middle] < xid)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

static bool
satisfies_historic_mvcc(HeapTuple tuple, Snapshot snapshot, Buffer buffer)
{
    HeapTupleHeaderData *header = tuple->data;
    TransactionId xmin = HeapTupleHeaderGetXmin(header);

    if (HeapTupleHeaderXminInvalid(header))
        return false;
    if (xid_in_sorted(xmin, snapshot->subxip, snapshot->subxcnt)) {
        CommandId cmin = header->cid;
        CommandId cmax = InvalidCommandId;
        if (!ResolveCminCmaxDuringDecoding(HistoricSnapshotGetTupleCids(), snapshot, tuple,
                                           buffer, &cmin, &cmax))
            return false;
        if (cmin >= snapshot->curcid)
            return false;
    } else if (TransactionIdPrecedes(xmin, snapshot->xmin)) {
        if (!HeapTupleHeaderXminCommitted(header) && !TransactionIdDidCommit(xmin))
            return false;
    } else if (TransactionIdFollowsOrEquals(xmin, snapshot->xmax)) {
        return false;
    } else if (!xid_in_sorted(xmin, snapshot->xip, snapshot->xcnt)) {
        return false;
    }

    if ((header->infomask & HEAP_XMAX_INVALID) != 0 ||
        HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
        return true;
    TransactionId xmax = update_xid_of(header);

    if (xid_in_sorted(xmax, snapshot->subxip, snapshot->subxcnt)) {
        CommandId cmin = InvalidCommandId;
        CommandId cmax = header->cid;
        if (!ResolveCminCmaxDuringDecoding(HistoricSnapshotGetTupleCids(), snapshot, tuple,
                                           buffer, &cmin, &cmax))
            return true;
        if (cmax == InvalidCommandId || cmax >= snapshot->curcid)
            return true;
        return false;
    }
    if (TransactionIdPrecedes(xmax, snapshot->xmin)) {
        if ((header->infomask & HEAP_XMAX_COMMITTED) != 0)
            return false;
        return !TransactionIdDidCommit(xmax);
    }
    if (TransactionIdFollowsOrEquals(xmax, snapshot->xmax))
        return true;
    return !xid_in_sorted(xmax, snapshot->xip, snapshot->xcnt);
}

/* ----------------------------------------------------------------
 * Vacuum classification
 * ----------------------------------------------------------------
 */

HeapTupleVacuumStatus
HeapTupleSatisfiesVacuumHorizon(HeapTuple tuple, Buffer buffer, TransactionId *dead_after)
{
    HeapTupleHeaderData *header = tuple->data;
    *dead_after = InvalidTransactionId;

    if (!HeapTupleHeaderXminCommitted(header)) {
        if (HeapTupleHeaderXminInvalid(header))
            return TupleDead;
        if ((header->infomask & HEAP_MOVED_OFF) != 0) {
            TransactionId xvac = HeapTupleHeaderGetXvac(header);
            if (TransactionIdIsCurrentTransactionId(xvac) || TransactionIdIsInProgress(xvac))
                return TupleDeleteInProgress;
            if (TransactionIdDidCommit(xvac)) {
                set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
                return TupleDead;
            }
            set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        } else if ((header->infomask & HEAP_MOVED_IN) != 0) {
            TransactionId xvac = HeapTupleHeaderGetXvac(header);
            if (TransactionIdIsCurrentTransactionId(xvac) || TransactionIdIsInProgress(xvac))
                return TupleInsertInProgress;
            if (TransactionIdDidCommit(xvac)) {
                set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
            } else {
                set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
                return TupleDead;
            }
        } else if (TransactionIdIsCurrentTransactionId(header->xmin)) {
            if ((header->infomask & HEAP_XMAX_INVALID) != 0 ||
                HEAP_XMAX_IS_LOCKED_ONLY(header->infomask) || HeapTupleHeaderIsOnlyLocked(header))
                return TupleInsertInProgress;
            if (TransactionIdIsCurrentTransactionId(update_xid_of(header)))
                return TupleDeleteInProgress;
            return TupleInsertInProgress; /* the deleting subtransaction aborted */
        } else if (TransactionIdIsInProgress(header->xmin)) {
            return TupleInsertInProgress;
        } else if (TransactionIdDidCommit(header->xmin)) {
            set_hint(tuple, buffer, HEAP_XMIN_COMMITTED, header->xmin);
        } else {
            set_hint(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
            return TupleDead;
        }
    }

    /* Deleter phase. */
    if ((header->infomask & HEAP_XMAX_INVALID) != 0)
        return TupleLive;

    if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask)) {
        if ((header->infomask & HEAP_XMAX_COMMITTED) == 0) {
            bool still_locked;
            if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0)
                still_locked = !HEAP_LOCKED_UPGRADED(header->infomask) &&
                               MultiXactIdIsRunning(header->xmax, true);
            else
                still_locked = TransactionIdIsInProgress(header->xmax);
            if (!still_locked)
                set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        }
        return TupleLive;
    }

    if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0) {
        TransactionId update_xid = HeapTupleGetUpdateXid(header);
        if (TransactionIdIsInProgress(update_xid))
            return TupleDeleteInProgress;
        if (TransactionIdDidCommit(update_xid)) {
            /* Dead once the updater is behind every horizon, whatever lockers still run. */
            *dead_after = update_xid;
            return TupleRecentlyDead;
        }
        if (!MultiXactIdIsRunning(header->xmax, false))
            set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        return TupleLive;
    }

    if ((header->infomask & HEAP_XMAX_COMMITTED) == 0) {
        if (TransactionIdIsInProgress(header->xmax))
            return TupleDeleteInProgress;
        if (TransactionIdDidCommit(header->xmax)) {
            set_hint(tuple, buffer, HEAP_XMAX_COMMITTED, header->xmax);
        } else {
            set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
            return TupleLive;
        }
    }
    *dead_after = header->xmax;
    return TupleRecentlyDead;
}

HeapTupleVacuumStatus
HeapTupleSatisfiesVacuum(HeapTuple tuple, TransactionId oldest_xmin, Buffer buffer)
{
    TransactionId dead_after;
    HeapTupleVacuumStatus status = HeapTupleSatisfiesVacuumHorizon(tuple, buffer, &dead_after);
    if (status == TupleRecentlyDead && TransactionIdPrecedes(dead_after, oldest_xmin))
        return TupleDead;
    return status;
}

static bool
satisfies_non_vacuumable(HeapTuple tuple, Snapshot snapshot, Buffer buffer)
{
    TransactionId dead_after;
    HeapTupleVacuumStatus status = HeapTupleSatisfiesVacuumHorizon(tuple, buffer, &dead_after);
    if (status == TupleRecentlyDead &&
        GlobalVisTestIsRemovableXid((VisibilityHorizonTest *) snapshot->vistest, dead_after))
        status = TupleDead;
    return status != TupleDead;
}

bool
HeapTupleIsSurelyDead(HeapTuple tuple, VisibilityHorizonTest *horizon_test)
{
    const HeapTupleHeaderData *header = tuple->data;

    /* No status lookups: an unhinted version counts as alive. */
    if (!HeapTupleHeaderXminCommitted(header))
        return HeapTupleHeaderXminInvalid(header);
    if ((header->infomask & HEAP_XMAX_INVALID) != 0 ||
        HEAP_XMAX_IS_LOCKED_ONLY(header->infomask) ||
        (header->infomask & HEAP_XMAX_IS_MULTI) != 0 ||
        (header->infomask & HEAP_XMAX_COMMITTED) == 0)
        return false;
    return GlobalVisTestIsRemovableXid(horizon_test, header->xmax);
}

/* ----------------------------------------------------------------
 * Update
 * ----------------------------------------------------------------
 */

/* Deleted or updated, told apart by whether ctid still names the version itself. */
static TableModifyResult
deleted_or_updated(HeapTuple tuple)
{
    return ItemPointerEquals(&tuple->self, &tuple->data->ctid) ? ModifyDeleted : ModifyUpdated;
}

static TableModifyResult
own_change_result(const HeapTupleHeaderData *header, CommandId cid)
{
    return HeapTupleHeaderGetCmax(header) >= cid ? ModifySelfModified : ModifyInvisible;
}

TableModifyResult
HeapTupleSatisfiesUpdate(HeapTuple tuple, CommandId cid, Buffer buffer)
{
    HeapTupleHeaderData *header = tuple->data;

    if (!HeapTupleHeaderXminCommitted(header)) {
        switch (examine_inserter(tuple, buffer, running)) {
        case InserterAborted:
        case InserterMoving:
        case InserterInProgress:
            return ModifyInvisible;
        case InserterCommitted:
            break;
        case InserterCurrent:
            if (HeapTupleHeaderGetCmin(header) >= cid)
                return ModifyInvisible; /* inserted by a later command */
            if ((header->infomask & HEAP_XMAX_INVALID) != 0)
                return ModifyOk;
            if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask)) {
                if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0)
                    return MultiXactIdIsRunning(header->xmax, true) ? ModifyBeingModified
                                                                    : ModifyOk;
                return TransactionIdIsInProgress(header->xmax) ? ModifyBeingModified : ModifyOk;
            }
            if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0) {
                if (!TransactionIdIsCurrentTransactionId(HeapTupleGetUpdateXid(header)))
                    return MultiXactIdIsRunning(header->xmax, false) ? ModifyBeingModified
                                                                     : ModifyOk;
                return own_change_result(header, cid);
            }
            if (!TransactionIdIsCurrentTransactionId(header->xmax)) {
                set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
                return ModifyOk;
            }
            return own_change_result(header, cid);
        }
    }

    /* Deleter phase. */
    if ((header->infomask & HEAP_XMAX_INVALID) != 0)
        return ModifyOk;
    if ((header->infomask & HEAP_XMAX_COMMITTED) != 0) {
        if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
            return ModifyOk;
        return deleted_or_updated(tuple);
    }

    if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0) {
        if (HEAP_LOCKED_UPGRADED(header->infomask))
            return ModifyOk;
        if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask)) {
            if (MultiXactIdIsRunning(header->xmax, true))
                return ModifyBeingModified;
            set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
            return ModifyOk;
        }
        TransactionId update_xid = HeapTupleGetUpdateXid(header);
        if (!TransactionIdIsValid(update_xid)) {
            if (MultiXactIdIsRunning(header->xmax, false))
                return ModifyBeingModified;
        }
        if (TransactionIdIsCurrentTransactionId(update_xid))
            return own_change_result(header, cid);
        if (MultiXactIdIsRunning(header->xmax, false))
            return ModifyBeingModified;
        if (TransactionIdDidCommit(update_xid))
            return deleted_or_updated(tuple);
        /* The updater aborted and no locker runs any more. */
        set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        return ModifyOk;
    }

    TransactionId xmax = header->xmax;
    if (TransactionIdIsCurrentTransactionId(xmax)) {
        if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask))
            return ModifyBeingModified;
        return own_change_result(header, cid);
    }
    if (TransactionIdIsInProgress(xmax))
        return ModifyBeingModified;
    if (!TransactionIdDidCommit(xmax)) {
        set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        return ModifyOk;
    }
    if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask)) {
        set_hint(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        return ModifyOk;
    }
    set_hint(tuple, buffer, HEAP_XMAX_COMMITTED, xmax);
    return deleted_or_updated(tuple);
}

/* ----------------------------------------------------------------
 * Dispatch
 * ----------------------------------------------------------------
 */

bool
HeapTupleSatisfiesVisibility(HeapTuple tuple, Snapshot snapshot, Buffer buffer)
{
    switch (snapshot->snapshot_type) {
    case SNAPSHOT_MVCC:
        return satisfies_mvcc(tuple, snapshot, buffer);
    case SNAPSHOT_SELF:
        return satisfies_self_or_dirty(tuple, nullptr, buffer);
    case SNAPSHOT_ANY:
        return true;
    case SNAPSHOT_TOAST:
        return satisfies_toast(tuple, buffer);
    case SNAPSHOT_DIRTY:
        return satisfies_self_or_dirty(tuple, snapshot, buffer);
    case SNAPSHOT_HISTORIC_MVCC:
        return satisfies_historic_mvcc(tuple, snapshot, buffer);
    case SNAPSHOT_NON_VACUUMABLE:
        return satisfies_non_vacuumable(tuple, snapshot, buffer);
    }
    return false;
}
