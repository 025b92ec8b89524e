/*
 * heap_test_support.h
 *    The fixture of the heap tests: a scratch data directory with the status logs and the
 *    write-ahead log started in it, a main segment with a small buffer pool and room for
 *    prepared-transaction entries (used as "other running transactions"), this process's
 *    entry in the process array with lock-manager access, and hand-built heap tables (an
 *    int4 column and a text column) whose files live in database 5.
 *
 * Every test runs inside a real transaction, as writes do in the server: SetUp starts one,
 * ending it starts the next, and TearDown aborts whatever is left open. Ids up to
 * kLatestCompleted count as ended (their fate is whatever the test writes in the commit
 * log); this process's transactions take real ids above them. Include after
 * <gtest/gtest.h> and norvex.h.
 */
#ifndef HEAP_TEST_SUPPORT_H
#define HEAP_TEST_SUPPORT_H

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../xact_test_support.h"
#include "access/clog.h"
#include "access/heapam.h"
#include "access/hio.h"
#include "access/htup_details.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlogutils.h"
#include "catalog/qz_class.h"
#include "../common/tuple_test_support.h"
#include "miscadmin.h"
#include "storage/aio_internal.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/lwlocknames.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/builtins.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "../../storage/storage_test_support.h"

constexpr Oid kHeapDatabase = 5;
constexpr TransactionId kLatestCompleted = 1000;

/*
 * A hand-built heap table (id int4, payload text stored plain) in database 5, allocated in
 * the current memory context; its main fork is created when missing. The storage handle it
 * opens stays pinned until the caller unpins it.
 */
inline Relation
build_heap_table(Oid oid, char persistence = RELPERSISTENCE_PERMANENT)
{
    Relation relation = (Relation) palloc0(sizeof(RelationData));
    relation->rd_id = oid;
    relation->rd_att = make_desc({KIND_INT4, KIND_TEXT_PLAIN});
    relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
    relation->class_row->oid = oid;
    namestrcpy(&relation->class_row->relname, ("t" + std::to_string(oid)).c_str());
    relation->class_row->relkind = RELKIND_RELATION;
    relation->class_row->relpersistence = persistence;
    relation->class_row->relnatts = 2;
    relation->owner_proc = persistence == RELPERSISTENCE_TEMP ? MyProcNumber
                                                              : INVALID_PROC_NUMBER;
    relation->locator = {DEFAULTTABLESPACE_OID, kHeapDatabase, oid};
    relation->table_methods = GetHeapamTableAmRoutine();
    if (!smgrexists(RelationGetSmgr(relation), MAIN_FORKNUM))
        smgrcreate(RelationGetSmgr(relation), MAIN_FORKNUM, false);
    return relation;
}

class HeapTest : public testing::Test
{
protected:
    /* Shared buffers of the test's pool. */
    virtual int buffer_count() const { return 64; }

    void SetUp() override
    {
        static bool initialised = false;
        if (!initialised) {
            InitFileAccess();
            smgrinit();
            InitSync();
            initialised = true;
        }
        wal_ = std::make_unique<TestWal>();
        workdir_ = std::make_unique<ScratchWorkDir>();
        for (const char *dir : {"base", "base/5", "qz_xact", "qz_subtrans", "qz_commit_ts",
                                "qz_multixact", "qz_multixact/offsets", "qz_multixact/members",
                                "qz_snapshots"})
            ASSERT_EQ(mkdir(dir, 0700), 0);
        saved_nbuffers_ = NBuffers;
        NBuffers = buffer_count();
        io_max_concurrency = -1;
        TestShmemSettings settings;
        settings.max_prepared_transactions = 4;
        shmem_ = std::make_unique<TestSharedMemory>(settings);
        shmem_->take_process_entry();
        MyDatabaseId = kHeapDatabase;
        MyProc->databaseId = kHeapDatabase;
        InitProcessPhase2();
        wal_->start();
        qzaio_init_backend();
        InitBufferManagerAccess();
        InitLockManagerAccess();
        /* Once per process, as session start-up does, whichever fixture comes first. */
        ensure_portal_manager();
        owner_ = ResourceOwnerCreate(nullptr, "heap test");
        CurrentResourceOwner = owner_;
        context_ = AllocSetContextCreate(TopMemoryContext, "heap test", MEMCTX_SIZES_DEFAULT);
        BootStrapCLOG();
        TransamVariables->latestCompletedFullXid = FullTransactionIdFromU64(kLatestCompleted);
        TransamVariables->nextFullXid = FullTransactionIdFromU64(kLatestCompleted + 1);
        TransamVariables->oldestXid = FirstNormalTransactionId;
        /* Wrap-around limits far away, as start-up computes them. */
        SetTransactionIdLimit(FirstNormalTransactionId, 1);
        RecentXmin = TransactionXmin = FirstNormalTransactionId;
        StartTransactionCommand();
    }

    void TearDown() override
    {
        /*
         * The tables' storage handles were pinned for them; they go with the test. Unpinned
         * before the abort: a test may have made its tables in the transaction's memory.
         */
        for (Relation relation : tables_) {
            if (relation->storage_handle != nullptr)
                smgrunpin(relation->storage_handle);
        }
        tables_.clear();
        AbortOutOfAnyTransaction();
        LWLockReleaseAll();
        MemoryContextSwitchTo(TopMemoryContext);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner_);
        MemoryContextDelete(context_);
        smgrdestroyall();
        process_sync_requests_without_fsync();
        AtEOXact_Files(false);
        MyDatabaseId = InvalidOid;
        InRecovery = false;
        shmem_.reset();
        wal_.reset();
        NBuffers = saved_nbuffers_;
        workdir_.reset();
    }

    /*
     * A permanent heap table (id int4, payload text) with an empty main fork. The payload is
     * stored plain, so rows keep the width the tests give them (the toaster leaves them).
     */
    Relation make_table(Oid oid, char persistence = RELPERSISTENCE_PERMANENT)
    {
        /* Tables outlive the transactions a test runs. */
        MemoryContext saved = MemoryContextSwitchTo(context_);
        Relation relation = build_heap_table(oid, persistence);
        tables_.push_back(relation);
        MemoryContextSwitchTo(saved);
        return relation;
    }

    /* A row (id, payload of payload_length 'x' bytes); its length is 32 + payload_length. */
    HeapTuple make_row(Relation relation, int32 id, Size payload_length = 4)
    {
        Datum values[2] = {Int32GetDatum(id),
                           PointerGetDatum(make_varlena(VARHDRSZ + payload_length, "x"))};
        bool nulls[2] = {false, false};
        return heap_form_tuple(RelationGetDescr(relation), values, nulls);
    }

    /*
     * Gives the open transaction its id: the next one, or xid when given (an id above every
     * one handed out so far, which the id counter is moved to first).
     */
    TransactionId begin_own_transaction(TransactionId xid = InvalidTransactionId)
    {
        if (TransactionIdIsValid(xid)) {
            LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
            EXPECT_FALSE(TransactionIdPrecedes(xid, XidFromFullTransactionId(
                                                        TransamVariables->nextFullXid)));
            TransamVariables->nextFullXid = FullTransactionIdFromU64(xid);
            LWLockRelease(XidGenLock);
        }
        TransactionId assigned = GetCurrentTransactionId();
        if (TransactionIdIsValid(xid))
            EXPECT_EQ(assigned, xid);
        return assigned;
    }

    /* Commits or aborts the open transaction, and starts the next one. */
    void end_own_transaction(bool commit)
    {
        if (commit)
            CommitTransactionCommand();
        else
            AbortCurrentTransaction();
        StartTransactionCommand();
    }

    /* Another transaction running: a prepared-transaction entry holding xid. */
    QZPROC *start_other_transaction(int slot, TransactionId xid)
    {
        QZPROC *proc = &PreparedXactProcs[slot];
        proc->pid = 0;
        proc->xid = xid;
        proc->xmin = InvalidTransactionId;
        proc->databaseId = kHeapDatabase;
        proc->statusFlags = 0;
        proc->subxidState = {0, false};
        proc->vxid = {INVALID_PROC_NUMBER, 0};
        ProcArrayAdd(proc);
        return proc;
    }

    void end_other_transaction(QZPROC *proc, bool commit)
    {
        TransactionId xid = proc->xid;
        if (commit)
            TransactionIdCommitTree(xid, 0, nullptr);
        else
            TransactionIdAbortTree(xid, 0, nullptr);
        ProcArrayRemove(proc, xid);
    }

    /* An MVCC snapshot with the given bounds, in-progress ids and command. */
    SnapshotData mvcc_snapshot(TransactionId xmin, TransactionId xmax,
                               std::vector<TransactionId> *xip, CommandId curcid = 0)
    {
        SnapshotData snapshot = {};
        snapshot.snapshot_type = SNAPSHOT_MVCC;
        snapshot.xmin = xmin;
        snapshot.xmax = xmax;
        snapshot.xip = xip->data();
        snapshot.xcnt = (uint32) xip->size();
        snapshot.curcid = curcid;
        return snapshot;
    }

    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<ScratchWorkDir> workdir_;
    std::unique_ptr<TestSharedMemory> shmem_;
    ResourceOwner owner_ = nullptr;
    MemoryContext context_ = nullptr;
    int saved_nbuffers_ = 0;
    std::vector<Relation> tables_;
};

#endif /* HEAP_TEST_SUPPORT_H */
