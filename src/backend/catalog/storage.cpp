/*
 * storage.cpp
 *    Relation files and transactions: creating storage (logged, and removed again if the
 *    transaction aborts), dropping it at commit, truncating it with a log record that is
 *    flushed before any file shrinks, copying a fork, making relations created under
 *    wal_level minimal durable at commit, and replaying the storage records.
 *
 * Relies on the storage manager for the files, on the log for the records, and on the
 * transaction manager to call the end-of-(sub)transaction hooks below.
 *
 * Invariants:
 * - The pending-delete list is newest first; an entry of nesting level n is only acted on
 *   when level n (or an inner one) ends. Entries are taken off the list before any file is
 *   unlinked, so an error while unlinking never makes a later call unlink twice.
 * - The pending-sync set lives in the top transaction's memory: forgetting it only needs the
 *   pointer cleared, which every transaction end does.
 */
#include "norvex.h"

#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogutils.h"
#include "catalog/storage.h"
#include "catalog/storage_xlog.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/bulk_write.h"
#include "storage/freespace.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/rel.h"

typedef struct PendingRelDelete
{
    RelFileLocator rlocator;
    ProcNumber procNumber; /* INVALID_PROC_NUMBER for non-temporary storage */
    bool atCommit;         /* delete at commit (true) or at abort (false) */
    int nestLevel;         /* subtransaction level that made the entry */
    struct PendingRelDelete *next;
} PendingRelDelete;

typedef struct PendingRelSync
{
    RelFileLocator rlocator; /* hash key */
    bool is_truncated;       /* truncated since creation: must be synced, not logged */
} PendingRelSync;

static PendingRelDelete *pendingDeletes = nullptr;
static DynamicHashTable *pendingSyncHash = nullptr;

static void
AddPendingSync(const RelFileLocator *rlocator)
{
    if (pendingSyncHash == nullptr) {
        HashControl ctl = {};
        ctl.key_size = sizeof(RelFileLocator);
        ctl.entry_size = sizeof(PendingRelSync);
        ctl.context = TopTransactionContext;
        pendingSyncHash = hash_create("pending sync hash", 16, &ctl,
                                      HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);
    }
    bool found;
    PendingRelSync *pending =
        (PendingRelSync *) hash_search(pendingSyncHash, rlocator, HASHACT_ENTER, &found);
    Assert(!found);
    pending->is_truncated = false;
}

/* The process number a relation of that persistence is stored under. */
static ProcNumber
storage_proc_number(char relpersistence, bool *needs_wal)
{
    switch (relpersistence) {
        case RELPERSISTENCE_TEMP:
            *needs_wal = false;
            return MyProcNumber;
        case RELPERSISTENCE_UNLOGGED:
            *needs_wal = false;
            return INVALID_PROC_NUMBER;
        case RELPERSISTENCE_PERMANENT:
            *needs_wal = true;
            return INVALID_PROC_NUMBER;
    }
    elog(ERROR, "invalid relpersistence: %c", relpersistence);
}

SMgrRelation
RelationCreateStorage(RelFileLocator rlocator, char relpersistence, bool register_delete)
{
    bool needs_wal;
    ProcNumber procNumber = storage_proc_number(relpersistence, &needs_wal);

    SMgrRelation srel = smgropen(rlocator, procNumber);
    smgrcreate(srel, MAIN_FORKNUM, false);

    if (needs_wal)
        log_smgrcreate(&srel->locator.locator, MAIN_FORKNUM);

    if (register_delete) {
        PendingRelDelete *pending = (PendingRelDelete *) MemoryContextAlloc(
            TopMemoryContext, sizeof(PendingRelDelete));
        pending->rlocator = rlocator;
        pending->procNumber = procNumber;
        pending->atCommit = false;
        pending->nestLevel = GetCurrentTransactionNestLevel();
        pending->next = pendingDeletes;
        pendingDeletes = pending;
    }

    if (relpersistence == RELPERSISTENCE_PERMANENT && !XLogIsNeeded()) {
        Assert(procNumber == INVALID_PROC_NUMBER);
        AddPendingSync(&rlocator);
    }
    return srel;
}

XLogRecPtr
log_smgrcreate(const RelFileLocator *rlocator, ForkNumber forkNum)
{
    xl_smgr_create xlrec;

    xlrec.rlocator = *rlocator;
    xlrec.forkNum = forkNum;
    XLogBeginInsert();
    XLogRegisterData(&xlrec, sizeof(xlrec));
    return XLogInsert(RM_SMGR_ID, XLOG_SMGR_CREATE | XLINFO_SPECIAL_REL_UPDATE);
}

void
RelationDropStorage(Relation rel)
{
    PendingRelDelete *pending =
        (PendingRelDelete *) MemoryContextAlloc(TopMemoryContext, sizeof(PendingRelDelete));

    pending->rlocator = rel->locator;
    pending->procNumber = rel->owner_proc;
    pending->atCommit = true;
    pending->nestLevel = GetCurrentTransactionNestLevel();
    pending->next = pendingDeletes;
    pendingDeletes = pending;

    /* The files go at commit; this entry must not keep the storage handle open meanwhile. */
    if (rel->storage_handle != nullptr) {
        SMgrRelation srel = rel->storage_handle;
        rel->storage_handle = nullptr;
        smgrunpin(srel);
        smgrclose(srel);
    }
}

void
RelationPreserveStorage(RelFileLocator rlocator, bool atCommit)
{
    PendingRelDelete *prev = nullptr;
    PendingRelDelete *next;

    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        if (RelFileLocatorEquals(rlocator, pending->rlocator) && pending->atCommit == atCommit) {
            if (prev != nullptr)
                prev->next = next;
            else
                pendingDeletes = next;
            pfree(pending);
        } else {
            prev = pending;
        }
    }
}

void
RelationPreTruncate(Relation rel)
{
    if (pendingSyncHash == nullptr)
        return;
    PendingRelSync *pending =
        (PendingRelSync *) hash_search(pendingSyncHash, &rel->locator, HASHACT_FIND, nullptr);
    if (pending != nullptr)
        pending->is_truncated = true;
}

void
RelationTruncate(Relation rel, BlockNumber nblocks)
{
    ForkNumber forks[MAX_FORKNUM];
    BlockNumber old_blocks[MAX_FORKNUM];
    BlockNumber blocks[MAX_FORKNUM];
    int nforks = 0;
    bool need_fsm_vacuum = false;

    SMgrRelation srel = RelationGetSmgr(rel);
    srel->target_block = InvalidBlockNumber;
    for (int i = 0; i <= MAX_FORKNUM; ++i)
        srel->cached_sizes[i] = InvalidBlockNumber;

    forks[nforks] = MAIN_FORKNUM;
    old_blocks[nforks] = smgrnblocks(srel, MAIN_FORKNUM);
    blocks[nforks] = nblocks;
    nforks++;

    if (smgrexists(srel, FSM_FORKNUM)) {
        BlockNumber new_size = FreeSpaceMapPrepareTruncateRel(rel, nblocks);
        if (BlockNumberIsValid(new_size)) {
            forks[nforks] = FSM_FORKNUM;
            old_blocks[nforks] = smgrnblocks(srel, FSM_FORKNUM);
            blocks[nforks] = new_size;
            nforks++;
            need_fsm_vacuum = true;
        }
    }
    if (smgrexists(srel, VISIBILITYMAP_FORKNUM)) {
        BlockNumber new_size = visibilitymap_prepare_truncate(rel, nblocks);
        if (BlockNumberIsValid(new_size)) {
            forks[nforks] = VISIBILITYMAP_FORKNUM;
            old_blocks[nforks] = smgrnblocks(srel, VISIBILITYMAP_FORKNUM);
            blocks[nforks] = new_size;
            nforks++;
        }
    }

    RelationPreTruncate(rel);

    /*
     * A checkpoint between the record and the shrinking of the files would let replay start
     * after the record while the files are still long: hold checkpoints off meanwhile.
     */
    Assert((MyProc->checkpointDelayFlags & (DELAY_CHKPT_START | DELAY_CHKPT_COMPLETE)) == 0);
    MyProc->checkpointDelayFlags |= DELAY_CHKPT_START | DELAY_CHKPT_COMPLETE;
    START_CRIT_SECTION();

    if (RelationNeedsWAL(rel)) {
        xl_smgr_truncate xlrec;
        xlrec.blkno = nblocks;
        xlrec.rlocator = rel->locator;
        xlrec.flags = SMGR_TRUNCATE_ALL;
        XLogBeginInsert();
        XLogRegisterData(&xlrec, sizeof(xlrec));
        XLogRecPtr lsn = XLogInsert(RM_SMGR_ID, XLOG_SMGR_TRUNCATE | XLINFO_SPECIAL_REL_UPDATE);
        /* The record must be on disk before a file is shorter than the log says. */
        XLogFlush(lsn);
    }

    smgrtruncate(RelationGetSmgr(rel), forks, nforks, old_blocks, blocks);

    END_CRIT_SECTION();
    MyProc->checkpointDelayFlags &= ~(DELAY_CHKPT_START | DELAY_CHKPT_COMPLETE);

    if (need_fsm_vacuum)
        FreeSpaceMapVacuumRange(rel, nblocks, InvalidBlockNumber);
}

void
RelationCopyStorage(SMgrRelation src, SMgrRelation dst, ForkNumber forkNum, char relpersistence)
{
    bool copying_initfork =
        relpersistence == RELPERSISTENCE_UNLOGGED && forkNum == INIT_FORKNUM;
    bool use_wal =
        XLogIsNeeded() && (relpersistence == RELPERSISTENCE_PERMANENT || copying_initfork);

    BulkWriter *writer = smgr_bulk_start_smgr(dst, forkNum, use_wal);
    BlockNumber nblocks = smgrnblocks(src, forkNum);

    for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
        CHECK_FOR_INTERRUPTS();
        BulkWriteBuffer buf = smgr_bulk_get_buf(writer);
        smgrread(src, forkNum, blkno, buf);

        bool checksum_failure = false;
        int flags = PIV_LOG_WARNING | (ignore_checksum_failure ? PIV_IGNORE_CHECKSUM_FAILURE : 0);
        bool verified = PageIsVerified((Page) buf, blkno, flags, &checksum_failure);
        if (checksum_failure)
            qzstat_report_checksum_failures_in_db(src->locator.locator.dbOid, 1);
        if (!verified) {
            RelPathStr path =
                GetRelationPath(src->locator.locator.dbOid, src->locator.locator.spcOid,
                                src->locator.locator.relNumber, src->locator.backend, forkNum);
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("invalid page in block %u of relation \"%s\"", blkno, path.str));
        }
        smgr_bulk_write(writer, blkno, buf, false);
    }
    smgr_bulk_finish(writer);
}

bool
RelFileLocatorSkippingWAL(RelFileLocator rlocator)
{
    if (pendingSyncHash == nullptr)
        return false;
    return hash_search(pendingSyncHash, &rlocator, HASHACT_FIND, nullptr) != nullptr;
}

/* Whether a commit of this transaction deletes the files of the locator. */
static bool
deleted_at_commit(const RelFileLocator *rlocator)
{
    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
        if (pending->atCommit && RelFileLocatorEquals(*rlocator, pending->rlocator))
            return true;
    return false;
}

Size
EstimatePendingSyncsSpace(void)
{
    int64 entries = pendingSyncHash != nullptr ? hash_get_num_entries(pendingSyncHash) : 0;
    return (Size) (entries + 1) * sizeof(RelFileLocator);
}

void
SerializePendingSyncs(Size maxSize, char *startAddress)
{
    RelFileLocator *dest = (RelFileLocator *) startAddress;

    if (pendingSyncHash != nullptr) {
        HashControl ctl = {};
        ctl.key_size = sizeof(RelFileLocator);
        ctl.entry_size = sizeof(RelFileLocator);
        ctl.context = CurrentMemoryContext;
        DynamicHashTable *tmphash =
            hash_create("tmp relfilelocators", hash_get_num_entries(pendingSyncHash), &ctl,
                        HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);

        HashScanStatus scan;
        hash_seq_init(&scan, pendingSyncHash);
        PendingRelSync *sync;
        while ((sync = (PendingRelSync *) hash_seq_search(&scan)) != nullptr)
            (void) hash_search(tmphash, &sync->rlocator, HASHACT_ENTER, nullptr);

        for (PendingRelDelete *del = pendingDeletes; del != nullptr; del = del->next)
            if (del->atCommit)
                (void) hash_search(tmphash, &del->rlocator, HASHACT_REMOVE, nullptr);

        RelFileLocator *src;
        hash_seq_init(&scan, tmphash);
        while ((src = (RelFileLocator *) hash_seq_search(&scan)) != nullptr)
            *dest++ = *src;
        hash_destroy(tmphash);
    }
    Assert((Size) ((char *) (dest + 1) - startAddress) <= maxSize);
    memset(dest, 0, sizeof(RelFileLocator));
}

void
RestorePendingSyncs(char *startAddress)
{
    for (RelFileLocator *rlocator = (RelFileLocator *) startAddress; rlocator->relNumber != 0;
         rlocator++)
        AddPendingSync(rlocator);
}

void
smgrDoPendingDeletes(bool isCommit)
{
    int nestLevel = GetCurrentTransactionNestLevel();
    PendingRelDelete *prev = nullptr;
    PendingRelDelete *next;
    int nrels = 0;
    int maxrels = 0;
    SMgrRelation *srels = nullptr;

    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        if (pending->nestLevel < nestLevel) {
            prev = pending;
            continue;
        }
        /* Off the list first: a failure below must not make the next call unlink again. */
        if (prev != nullptr)
            prev->next = next;
        else
            pendingDeletes = next;
        if (pending->atCommit == isCommit) {
            SMgrRelation srel = smgropen(pending->rlocator, pending->procNumber);
            if (maxrels == 0) {
                maxrels = 8;
                srels = (SMgrRelation *) palloc(sizeof(SMgrRelation) * maxrels);
            } else if (maxrels <= nrels) {
                maxrels *= 2;
                srels = (SMgrRelation *) repalloc(srels, sizeof(SMgrRelation) * maxrels);
            }
            srels[nrels++] = srel;
        }
        pfree(pending);
    }

    if (nrels > 0) {
        smgrdounlinkall(srels, nrels, false);
        for (int i = 0; i < nrels; i++)
            smgrclose(srels[i]);
        pfree(srels);
    }
}

void
smgrDoPendingSyncs(bool isCommit, bool isParallelWorker)
{
    if (pendingSyncHash == nullptr)
        return;
    if (!isCommit || isParallelWorker) {
        pendingSyncHash = nullptr;
        return;
    }

    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
        if (pending->atCommit)
            (void) hash_search(pendingSyncHash, &pending->rlocator, HASHACT_REMOVE, nullptr);

    int nrels = 0;
    int maxrels = 0;
    SMgrRelation *srels = nullptr;
    HashScanStatus scan;
    PendingRelSync *pendingsync;

    hash_seq_init(&scan, pendingSyncHash);
    while ((pendingsync = (PendingRelSync *) hash_seq_search(&scan)) != nullptr) {
        BlockNumber nblocks[MAX_FORKNUM + 1];
        uint64 total_blocks = 0;
        SMgrRelation srel = smgropen(pendingsync->rlocator, INVALID_PROC_NUMBER);

        if (!pendingsync->is_truncated) {
            for (int fork = 0; fork <= MAX_FORKNUM; fork++) {
                if (smgrexists(srel, (ForkNumber) fork)) {
                    BlockNumber n = smgrnblocks(srel, (ForkNumber) fork);
                    nblocks[fork] = n;
                    total_blocks += n;
                } else {
                    nblocks[fork] = InvalidBlockNumber;
                }
            }
        }

        /*
         * A truncated relation is synced whatever its size: its log has no record of the
         * pages it lost, so page images alone could not rebuild it after a crash.
         */
        if (pendingsync->is_truncated ||
            total_blocks >= (uint64) wal_skip_threshold * 1024 / BLCKSZ) {
            if (maxrels == 0) {
                maxrels = 8;
                srels = (SMgrRelation *) palloc(sizeof(SMgrRelation) * maxrels);
            } else if (maxrels <= nrels) {
                maxrels *= 2;
                srels = (SMgrRelation *) repalloc(srels, sizeof(SMgrRelation) * maxrels);
            }
            srels[nrels++] = srel;
        } else {
            for (int fork = 0; fork <= MAX_FORKNUM; fork++) {
                if (!BlockNumberIsValid(nblocks[fork]))
                    continue;
                /* Only the log's choice of page format matters here: a plain entry does. */
                Relation rel = CreateFakeRelcacheEntry(srel->locator.locator);
                log_newpage_range(rel, (ForkNumber) fork, 0, nblocks[fork], false);
                FreeFakeRelcacheEntry(rel);
            }
        }
    }

    pendingSyncHash = nullptr;
    if (nrels > 0) {
        smgrdosyncall(srels, nrels);
        pfree(srels);
    }
}

int
smgrGetPendingDeletes(bool forCommit, RelFileLocator **ptr)
{
    int nestLevel = GetCurrentTransactionNestLevel();
    int nrels = 0;

    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
        if (pending->nestLevel >= nestLevel && pending->atCommit == forCommit &&
            pending->procNumber == INVALID_PROC_NUMBER)
            nrels++;
    if (nrels == 0) {
        *ptr = nullptr;
        return 0;
    }
    RelFileLocator *rptr = (RelFileLocator *) palloc(nrels * sizeof(RelFileLocator));
    *ptr = rptr;
    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
        if (pending->nestLevel >= nestLevel && pending->atCommit == forCommit &&
            pending->procNumber == INVALID_PROC_NUMBER)
            *rptr++ = pending->rlocator;
    return nrels;
}

void
PostPrepare_smgr(void)
{
    PendingRelDelete *next;

    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        pendingDeletes = next;
        pfree(pending);
    }
}

void
AtSubCommit_smgr(void)
{
    int nestLevel = GetCurrentTransactionNestLevel();

    for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
        if (pending->nestLevel >= nestLevel)
            pending->nestLevel = nestLevel - 1;
}

void
AtSubAbort_smgr(void)
{
    smgrDoPendingDeletes(false);
}

void
smgr_redo(XLogReaderState *record)
{
    XLogRecPtr lsn = record->EndRecPtr;
    uint8 info = XLogRecGetInfo(record) & 0xF0;

    if (info == XLOG_SMGR_CREATE) {
        const xl_smgr_create *xlrec = (const xl_smgr_create *) XLogRecGetData(record);
        SMgrRelation reln = smgropen(xlrec->rlocator, INVALID_PROC_NUMBER);
        smgrcreate(reln, xlrec->forkNum, true);
    } else if (info == XLOG_SMGR_TRUNCATE) {
        const xl_smgr_truncate *xlrec = (const xl_smgr_truncate *) XLogRecGetData(record);
        SMgrRelation reln = smgropen(xlrec->rlocator, INVALID_PROC_NUMBER);
        ForkNumber forks[MAX_FORKNUM];
        BlockNumber old_blocks[MAX_FORKNUM];
        BlockNumber blocks[MAX_FORKNUM];
        int nforks = 0;
        bool need_fsm_vacuum = false;

        /*
         * The file may be gone already (dropped later in the log): an empty main fork lets
         * the truncation and the later records that remove it replay without special cases.
         */
        smgrcreate(reln, MAIN_FORKNUM, true);

        /*
         * Once a file is shorter, replay must not stop before this record again: what the
         * truncation removed cannot be read back by an earlier end of recovery.
         */
        XLogFlush(lsn);

        if ((xlrec->flags & SMGR_TRUNCATE_HEAP) != 0) {
            forks[nforks] = MAIN_FORKNUM;
            old_blocks[nforks] = smgrnblocks(reln, MAIN_FORKNUM);
            blocks[nforks] = xlrec->blkno;
            nforks++;
            XLogTruncateRelation(xlrec->rlocator, MAIN_FORKNUM, xlrec->blkno);
        }

        Relation rel = CreateFakeRelcacheEntry(xlrec->rlocator);
        if ((xlrec->flags & SMGR_TRUNCATE_FSM) != 0 && smgrexists(reln, FSM_FORKNUM)) {
            BlockNumber new_size = FreeSpaceMapPrepareTruncateRel(rel, xlrec->blkno);
            if (BlockNumberIsValid(new_size)) {
                forks[nforks] = FSM_FORKNUM;
                old_blocks[nforks] = smgrnblocks(reln, FSM_FORKNUM);
                blocks[nforks] = new_size;
                nforks++;
                need_fsm_vacuum = true;
            }
        }
        if ((xlrec->flags & SMGR_TRUNCATE_VM) != 0 && smgrexists(reln, VISIBILITYMAP_FORKNUM)) {
            BlockNumber new_size = visibilitymap_prepare_truncate(rel, xlrec->blkno);
            if (BlockNumberIsValid(new_size)) {
                forks[nforks] = VISIBILITYMAP_FORKNUM;
                old_blocks[nforks] = smgrnblocks(reln, VISIBILITYMAP_FORKNUM);
                blocks[nforks] = new_size;
                nforks++;
            }
        }

        if (nforks > 0) {
            START_CRIT_SECTION();
            smgrtruncate(reln, forks, nforks, old_blocks, blocks);
            END_CRIT_SECTION();
        }
        if (need_fsm_vacuum)
            FreeSpaceMapVacuumRange(rel, xlrec->blkno, InvalidBlockNumber);
        FreeFakeRelcacheEntry(rel);
    } else {
        elog(PANIC, "smgr_redo: unknown op code %u", info);
    }
}
