/*
 * procarray_test.cpp
 *    The process array in one process, with the dummy entries of prepared transactions
 *    standing for other transactions: membership order and mirrors, snapshot contents
 *    (own id, ignored flags, overflow), reuse while no transaction ends, the end of a
 *    transaction, the running test, subtransaction removal, the running-transaction list,
 *    the removal horizons, the lookups and counts, group clearing, and snapshots taken
 *    while other processes end transactions.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <chrono>
#include <vector>

#include <sys/stat.h>

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/xlogutils.h"
#include "catalog/qz_class.h"
#include "forked_child.h"
#include "storage/procarray.h"
#include "storage/sync.h"
#include "../storage_test_support.h"
#include "test_shmem.h"
#include "utils/rel.h"

namespace {

const Oid OWN_DB = 5;
const Oid OTHER_DB = 6;

/* The array's header as the segment holds it, to see the vacated positions. */
struct ProcArrayView
{
    int32 procCount;
    int32 procCapacity;
    int32 kax[4];
    TransactionId kaxOverflowXid;
    TransactionId slotXmin;
    TransactionId slotCatalogXmin;
    int32 procNumbers[];
};

ProcArrayView *
proc_array_view(void)
{
    bool found;
    Size size = sizeof(ProcArrayView) + sizeof(int32) * (MaxBackends + max_prepared_xacts);
    ProcArrayView *view = (ProcArrayView *) ShmemInitStruct("Proc Array", size, &found);
    EXPECT_TRUE(found);
    return view;
}

/*
 * Ids up to latest have completed; the next one to assign follows, and the oldest id still
 * in the commit log is the first normal one, as in a fresh cluster.
 */
void
set_latest_completed(TransactionId latest)
{
    TransamVariables->latestCompletedFullXid = FullTransactionIdFromU64(latest);
    TransamVariables->nextFullXid = FullTransactionIdFromU64(latest + 1);
    TransamVariables->oldestXid = FirstNormalTransactionId;
}

/* Advertises xid in the entry and its mirror, as assigning an id does. */
void
advertise(QZPROC *proc, TransactionId xid)
{
    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
    proc->xid = xid;
    ProcGlobal->xids[proc->denseIndex] = xid;
    LWLockRelease(XidGenLock);
}

/* Caches subtransaction ids (the count is published after the ids). */
void
cache_subxids(QZPROC *proc, std::vector<TransactionId> ids, bool overflowed = false)
{
    for (size_t i = 0; i < ids.size(); i++)
        proc->subxids[i] = ids[i];
    proc->subxidState.count = (uint8) ids.size();
    proc->subxidState.overflowed = overflowed;
    ProcGlobal->subxidStates[proc->denseIndex] = proc->subxidState;
}

void
set_flags(QZPROC *proc, uint8 flags)
{
    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    proc->statusFlags = flags;
    ProcGlobal->statusFlags[proc->denseIndex] = flags;
    LWLockRelease(ProcArrayLock);
}

/* A prepared transaction's dummy entry entering the array. */
QZPROC *
enter_dummy(int index, TransactionId xid, Oid database = OWN_DB, uint8 flags = 0,
            TransactionId xmin = InvalidTransactionId)
{
    QZPROC *proc = &PreparedXactProcs[index];
    proc->pid = 0;
    proc->xid = xid;
    proc->xmin = xmin;
    proc->databaseId = database;
    proc->statusFlags = flags;
    proc->subxidState = {0, false};
    proc->vxid = {INVALID_PROC_NUMBER, 0};
    ProcArrayAdd(proc);
    return proc;
}

std::vector<TransactionId>
xip_of(const SnapshotData &snapshot)
{
    return std::vector<TransactionId>(snapshot.xip, snapshot.xip + snapshot.xcnt);
}

std::vector<TransactionId>
subxip_of(const SnapshotData &snapshot)
{
    return std::vector<TransactionId>(snapshot.subxip, snapshot.subxip + snapshot.subxcnt);
}

/* A snapshot structure whose arrays are freed with it. */
struct OwnedSnapshot : SnapshotData
{
    OwnedSnapshot() : SnapshotData() {}
    ~OwnedSnapshot()
    {
        free(xip);
        free(subxip);
    }
};

TestShmemSettings
settings_with_prepared(void)
{
    TestShmemSettings settings;
    settings.max_prepared_transactions = 4;
    return settings;
}

class ProcArrayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        shmem_ = std::make_unique<TestSharedMemory>(settings_with_prepared());
        shmem_->take_process_entry();
        MyDatabaseId = OWN_DB;
        MyProc->databaseId = OWN_DB;
        InitProcessPhase2();
        set_latest_completed(100);
        RecentXmin = TransactionXmin = FirstNormalTransactionId;
    }

    void TearDown() override
    {
        MyDatabaseId = InvalidOid;
        InRecovery = false;
        shmem_.reset();
    }

    /* A transaction of this process ends: its xmin goes, as at commit. */
    void end_own_transaction(void)
    {
        TransactionId xid = MyProc->xid;
        ProcArrayEndTransaction(MyProc, xid);
    }

    std::unique_ptr<TestSharedMemory> shmem_;
};

TEST_F(ProcArrayTest, EntriesStayInProcessNumberOrderAndVacatedPositionsHoldMinusOne)
{
    ProcArrayView *view = proc_array_view();
    EXPECT_EQ(view->procCapacity, MaxBackends + 4);
    EXPECT_EQ(TransamVariables->completionCount, 1u) << "set when the array is created";

    /* Added out of order, they land in number order behind this process's entry. */
    QZPROC *d2 = enter_dummy(2, 0, OWN_DB, PROC_FLAG_VACUUM);
    QZPROC *d0 = enter_dummy(0, 50);
    QZPROC *d1 = enter_dummy(1, 60);
    ASSERT_EQ(view->procCount, 4);
    QZPROC *expected[] = {MyProc, d0, d1, d2};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(view->procNumbers[i], GetNumberFromQZProc(expected[i])) << i;
        EXPECT_EQ(expected[i]->denseIndex, i);
        EXPECT_EQ(ProcGlobal->xids[i], expected[i]->xid);
        EXPECT_EQ(ProcGlobal->statusFlags[i], expected[i]->statusFlags);
    }

    /* A prepared transaction that finishes leaves with its id: an end others see. */
    uint64 completions = TransamVariables->completionCount;
    ProcArrayRemove(d0, 105);
    EXPECT_EQ(TransamVariables->completionCount, completions + 1);
    EXPECT_EQ(XidFromFullTransactionId(TransamVariables->latestCompletedFullXid), 105u);
    ASSERT_EQ(view->procCount, 3);
    EXPECT_EQ(view->procNumbers[3], -1);
    EXPECT_EQ(d1->denseIndex, 1);
    EXPECT_EQ(d2->denseIndex, 2);
    EXPECT_EQ(ProcGlobal->xids[1], 60u);
    EXPECT_EQ(ProcGlobal->statusFlags[2], PROC_FLAG_VACUUM);

    /* Leaving without an id changes neither the count nor the latest id. */
    ProcArrayRemove(d2, InvalidTransactionId);
    ProcArrayRemove(d1, InvalidTransactionId);
    EXPECT_EQ(TransamVariables->completionCount, completions + 1);
    EXPECT_EQ(view->procCount, 1);
    EXPECT_EQ(view->procNumbers[1], -1);
    EXPECT_EQ(view->procNumbers[2], -1);
}

TEST_F(ProcArrayTest, WithNothingElseRunningXminIsXmaxUnlessTheOwnIdIsOlder)
{
    OwnedSnapshot snapshot;
    GetSnapshotData(&snapshot);
    EXPECT_EQ(snapshot.xmin, 101u);
    EXPECT_EQ(snapshot.xmax, 101u);
    EXPECT_EQ(snapshot.xcnt, 0u);
    EXPECT_EQ(RecentXmin, 101u);
    EXPECT_EQ(MyProc->xmin, 101u) << "the first snapshot of the transaction sets the own xmin";
    EXPECT_EQ(TransactionXmin, 101u);

    MyProc->xmin = InvalidTransactionId;
    advertise(MyProc, 90);
    cache_subxids(MyProc, {91, 92});
    OwnedSnapshot with_own_id;
    GetSnapshotData(&with_own_id);
    EXPECT_EQ(with_own_id.xmin, 90u);
    EXPECT_EQ(with_own_id.xmax, 101u);
    EXPECT_TRUE(xip_of(with_own_id).empty()) << "the own id never enters the arrays";
    EXPECT_TRUE(subxip_of(with_own_id).empty());
}

TEST_F(ProcArrayTest, SnapshotsLeaveOutIgnoredEntriesAndStopCopyingAtTheFirstOverflow)
{
    set_latest_completed(110);
    QZPROC *first = enter_dummy(0, 95);
    cache_subxids(first, {96, 97});
    QZPROC *overflowed = enter_dummy(1, 98);
    cache_subxids(overflowed, {99}, true);
    QZPROC *later = enter_dummy(2, 102);
    cache_subxids(later, {103});
    /* Assigned after the latest completed id was read: outside the snapshot. */
    enter_dummy(3, 111);

    OwnedSnapshot snapshot;
    GetSnapshotData(&snapshot);
    EXPECT_EQ(snapshot.xmin, 95u);
    EXPECT_EQ(snapshot.xmax, 111u);
    EXPECT_EQ(xip_of(snapshot), (std::vector<TransactionId>{95, 98, 102}));
    EXPECT_EQ(subxip_of(snapshot), (std::vector<TransactionId>{96, 97}))
        << "nothing from the overflowed entry or any later one";
    EXPECT_TRUE(snapshot.suboverflowed);
    EXPECT_FALSE(snapshot.takenDuringRecovery);

    /* Vacuuming and decoding entries are left out; other flags are not. */
    struct Case
    {
        uint8 flags;
        bool listed;
    };
    const Case cases[] = {
        {PROC_FLAG_VACUUM, false},       {PROC_FLAG_LOGICAL_DECODING, false},
        {PROC_FLAG_AUTOVACUUM, true},    {PROC_FLAG_ALL_HORIZONS, true},
        {PROC_FLAG_SAFE_INDEX_BUILD, true},
    };
    for (const Case &c : cases) {
        set_flags(first, c.flags);
        OwnedSnapshot flagged;
        GetSnapshotData(&flagged);
        std::vector<TransactionId> xip = xip_of(flagged);
        bool listed = std::find(xip.begin(), xip.end(), 95u) != xip.end();
        EXPECT_EQ(listed, c.listed) << "flags " << (int) c.flags;
        EXPECT_EQ(flagged.xmin, c.listed ? 95u : 98u) << "flags " << (int) c.flags;
    }
}

TEST_F(ProcArrayTest, ASnapshotIsReusedUntilATransactionEnds)
{
    QZPROC *other = enter_dummy(0, 95);
    QZPROC *preparing = enter_dummy(1, 97);

    OwnedSnapshot snapshot;
    GetSnapshotData(&snapshot);
    TransactionId *xip = snapshot.xip;
    uint64 built_at = snapshot.snapXactCompletionCount;
    EXPECT_EQ(xip_of(snapshot), (std::vector<TransactionId>{95, 97}));
    snapshot.regd_count = 3;
    snapshot.copied = true;

    /* A flag change ends nothing: the old contents are kept, only the fields refreshed. */
    set_flags(other, PROC_FLAG_VACUUM);
    MyProc->xmin = InvalidTransactionId;
    RecentXmin = FirstNormalTransactionId;
    GetSnapshotData(&snapshot);
    EXPECT_EQ(snapshot.xip, xip) << "the arrays are reused";
    EXPECT_EQ(snapshot.snapXactCompletionCount, built_at);
    EXPECT_EQ(xip_of(snapshot), (std::vector<TransactionId>{95, 97}));
    EXPECT_EQ(snapshot.regd_count, 0u);
    EXPECT_FALSE(snapshot.copied);
    EXPECT_EQ(MyProc->xmin, 95u);
    EXPECT_EQ(RecentXmin, 95u);

    OwnedSnapshot fresh;
    GetSnapshotData(&fresh);
    EXPECT_EQ(xip_of(fresh), std::vector<TransactionId>{97}) << "a new structure is built";

    /* PREPARE ends nothing either, but the next snapshot must be rebuilt. */
    ProcArrayClearTransaction(preparing);
    EXPECT_EQ(preparing->xid, InvalidTransactionId);
    GetSnapshotData(&snapshot);
    EXPECT_EQ(snapshot.xip, xip);
    EXPECT_GT(snapshot.snapXactCompletionCount, built_at);
    EXPECT_TRUE(xip_of(snapshot).empty());
    EXPECT_EQ(XidFromFullTransactionId(TransamVariables->latestCompletedFullXid), 100u)
        << "the prepared transaction has not completed";
}

TEST_F(ProcArrayTest, AnEndIsVisibleExactlyWhenTheIdLeaves)
{
    QZPROC *other = enter_dummy(0, 95, OWN_DB, PROC_FLAG_VACUUM | PROC_FLAG_AUTOVACUUM, 90);
    cache_subxids(other, {96, 97}, true);
    other->vxid = {GetNumberFromQZProc(other), 12};
    other->conflictPending = true;
    other->checkpointDelayFlags = 1;

    OwnedSnapshot before;
    set_flags(other, PROC_FLAG_AUTOVACUUM);
    GetSnapshotData(&before);
    EXPECT_EQ(xip_of(before), std::vector<TransactionId>{95});

    /* Ending with a newer id moves the latest completed id and with it xmax. */
    set_flags(other, PROC_FLAG_VACUUM | PROC_FLAG_AUTOVACUUM);
    ProcArrayEndTransaction(other, 120);
    EXPECT_EQ(ProcGlobal->xids[other->denseIndex], InvalidTransactionId);
    EXPECT_EQ(other->xid, InvalidTransactionId);
    EXPECT_EQ(other->xmin, InvalidTransactionId);
    EXPECT_EQ(other->vxid.localXid, 0u);
    EXPECT_FALSE(other->conflictPending);
    EXPECT_EQ(other->checkpointDelayFlags, 0);
    EXPECT_EQ(other->statusFlags, PROC_FLAG_AUTOVACUUM) << "only the vacuum state is cleared";
    EXPECT_EQ(ProcGlobal->statusFlags[other->denseIndex], PROC_FLAG_AUTOVACUUM);
    EXPECT_EQ(ProcGlobal->subxidStates[other->denseIndex].count, 0);
    EXPECT_FALSE(ProcGlobal->subxidStates[other->denseIndex].overflowed);
    EXPECT_EQ(XidFromFullTransactionId(TransamVariables->latestCompletedFullXid), 120u);

    OwnedSnapshot after;
    GetSnapshotData(&after);
    EXPECT_TRUE(xip_of(after).empty());
    EXPECT_EQ(after.xmax, 121u);

    /* An older latest id never moves the latest completed id back. */
    QZPROC *old = enter_dummy(1, 99);
    ProcArrayEndTransaction(old, 99);
    EXPECT_EQ(XidFromFullTransactionId(TransamVariables->latestCompletedFullXid), 120u);

    /* Without an id, the own xmin and vacuum state go. */
    MyProc->xmin = 110;
    set_flags(MyProc, PROC_FLAG_VACUUM);
    uint64 completions = TransamVariables->completionCount;
    ProcArrayEndTransaction(MyProc, InvalidTransactionId);
    EXPECT_EQ(MyProc->xmin, InvalidTransactionId);
    EXPECT_EQ(ProcGlobal->statusFlags[MyProc->denseIndex], 0);
    EXPECT_EQ(TransamVariables->completionCount, completions) << "no snapshot changes";
}

TEST_F(ProcArrayTest, WhichIdsAreInProgress)
{
    /* An overflowed entry sends the test to the commit log and the subtransaction map. */
    ScratchWorkDir workdir;
    ASSERT_EQ(mkdir("qz_xact", 0700), 0);
    ASSERT_EQ(mkdir("qz_subtrans", 0700), 0);
    static bool sync_ready = false;
    if (!sync_ready) {
        InitSync();
        sync_ready = true;
    }
    BootStrapCLOG();
    BootStrapSUBTRANS();

    set_latest_completed(110);
    advertise(MyProc, 96);
    cache_subxids(MyProc, {104});
    QZPROC *other = enter_dummy(0, 95);
    cache_subxids(other, {97, 108});
    enter_dummy(1, 98);
    cache_subxids(&PreparedXactProcs[1], {}, true);

    OwnedSnapshot snapshot;
    GetSnapshotData(&snapshot);
    ASSERT_EQ(RecentXmin, 95u);

    struct Case
    {
        const char *what;
        TransactionId xid;
        bool running;
    };
    const Case cases[] = {
        {"invalid", 0, false},
        {"bootstrap", 1, false},
        {"frozen", 2, false},
        {"older than RecentXmin", 94, false},
        /* The own entry is skipped: the transaction manager answers for its own ids. */
        {"own entry's id, not the transaction's", 96, false},
        {"own entry's subtransaction, not the transaction's", 104, false},
        {"another's top-level id", 95, true},
        {"another's cached subtransaction", 108, true},
        {"an overflowed entry's id", 98, true},
        {"completed, nobody's", 100, false},
        {"completed again (remembered)", 100, false},
        {"child of an overflowed entry, parent unknown", 105, false},
        {"newer than the latest completed", 111, true},
        {"far newer", 5000, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TransactionIdIsInProgress(c.xid), c.running) << c.what;

    EXPECT_TRUE(TransactionIdIsActive(96)) << "own";
    EXPECT_FALSE(TransactionIdIsActive(95)) << "a prepared transaction has no process";
    EXPECT_FALSE(TransactionIdIsActive(108)) << "subtransactions do not count";

    /* Once its id leaves the array, it is no longer running. */
    ProcArrayEndTransaction(other, 108);
    EXPECT_FALSE(TransactionIdIsInProgress(95));
    EXPECT_FALSE(TransactionIdIsInProgress(108));
}

TEST_F(ProcArrayTest, AbortedSubtransactionsLeaveTheCache)
{
    advertise(MyProc, 90);
    cache_subxids(MyProc, {91, 92, 93, 94});
    uint64 completions = TransamVariables->completionCount;

    const TransactionId children[] = {93};
    XidCacheRemoveRunningXids(92, 1, children, 93);
    EXPECT_EQ(MyProc->subxidState.count, 2);
    EXPECT_EQ(ProcGlobal->subxidStates[MyProc->denseIndex].count, 2);
    std::vector<TransactionId> left(MyProc->subxids, MyProc->subxids + 2);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<TransactionId>{91, 94}));
    EXPECT_EQ(TransamVariables->completionCount, completions + 1);

    /* A retried abort finds them gone and warns, but goes on. */
    ReportCapture capture(WARNING);
    XidCacheRemoveRunningXids(92, 1, children, 93);
    EXPECT_TRUE(capture.has(WARNING, "did not find subXID 93 in MyProc"));
    EXPECT_TRUE(capture.has(WARNING, "did not find subXID 92 in MyProc"));
    EXPECT_EQ(MyProc->subxidState.count, 2);
}

TEST_F(ProcArrayTest, TheRunningTransactionList)
{
    set_latest_completed(110);
    enter_dummy(0, 95, OTHER_DB);
    cache_subxids(&PreparedXactProcs[0], {96});
    enter_dummy(1, 98, OWN_DB, PROC_FLAG_VACUUM);
    cache_subxids(&PreparedXactProcs[1], {99, 100});

    RunningXactList *running = GetRunningTransactionData();
    LWLockRelease(XidGenLock);
    LWLockRelease(ProcArrayLock);
    std::vector<TransactionId> ids(running->xids, running->xids + running->xcnt + running->subxcnt);
    EXPECT_EQ(ids, (std::vector<TransactionId>{95, 98, 96, 99, 100}));
    EXPECT_EQ(running->xcnt, 2) << "vacuuming processes included";
    EXPECT_EQ(running->subxidStatus, SUBXIDS_IN_ARRAY);
    EXPECT_EQ(running->oldestRunningXid, 95u);
    EXPECT_EQ(running->oldestDatabaseRunningXid, 98u);
    EXPECT_EQ(running->nextXid, 111u);
    EXPECT_EQ(running->latestCompletedXid, 110u);
    EXPECT_EQ(GetOldestActiveTransactionId(), 95u);

    cache_subxids(&PreparedXactProcs[1], {}, true);
    running = GetRunningTransactionData();
    LWLockRelease(XidGenLock);
    LWLockRelease(ProcArrayLock);
    EXPECT_EQ(running->subxidStatus, SUBXIDS_IN_SUBTRANS);
    EXPECT_EQ(running->subxcnt, 0);

    ProcArraySetReplicationSlotXmin(90, 80, false);
    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    EXPECT_EQ(GetOldestSafeDecodingTransactionId(false), 90u);
    EXPECT_EQ(GetOldestSafeDecodingTransactionId(true), 80u);
    LWLockRelease(ProcArrayLock);
}

/* Relations of every kind, for the horizon table. */
struct TestRelation
{
    explicit TestRelation(Oid id, bool shared = false, char persistence = RELPERSISTENCE_PERMANENT,
                          uint32 create_subid = 0)
    {
        memset(&row, 0, sizeof(row));
        row.relisshared = shared;
        row.relpersistence = persistence;
        row.relkind = RELKIND_RELATION;
        memset(&relation, 0, sizeof(relation));
        relation.rd_id = id;
        relation.class_row = &row;
        relation.rd_createSubid = create_subid;
    }
    FormData_qz_class row;
    RelationData relation;
};

TEST_F(ProcArrayTest, RemovalHorizonsOfEachKind)
{
    TestRelation shared_catalog(1262, true);
    TestRelation catalog(1259);
    TestRelation table(20000);
    TestRelation temporary(20001, false, RELPERSISTENCE_TEMP);
    TestRelation created_now(20002, false, RELPERSISTENCE_PERMANENT, 2);

    struct Entry
    {
        Oid database;
        uint8 flags;
        TransactionId xmin;
    };
    struct Case
    {
        const char *what;
        std::vector<Entry> entries;
        TransactionId slot_xmin, slot_catalog_xmin, own_xid;
        bool recovery;
        TransactionId shared, catalog, data, temp, oldest_running, replication_xmin;
    };
    const Case cases[] = {
        {"nothing running", {}, 0, 0, 0, false, 201, 201, 201, 201, 201, 201},
        {"same database", {{OWN_DB, 0, 150}}, 0, 0, 0, false, 150, 150, 150, 201, 150, 150},
        {"vacuuming", {{OWN_DB, PROC_FLAG_VACUUM, 150}}, 0, 0, 0, false, 201, 201, 201, 201,
         150, 201},
        {"logical decoding", {{OWN_DB, PROC_FLAG_LOGICAL_DECODING, 150}}, 0, 0, 0, false, 201,
         201, 201, 201, 150, 201},
        {"other database", {{OTHER_DB, 0, 150}}, 0, 0, 0, false, 150, 201, 201, 201, 150, 150},
        {"other database, flag 0x20", {{OTHER_DB, PROC_FLAG_ALL_HORIZONS, 150}}, 0, 0, 0, false,
         150, 150, 150, 201, 150, 150},
        {"slot xmin", {}, 130, 0, 0, false, 130, 130, 130, 201, 130, 130},
        {"slot catalog xmin", {}, 0, 140, 0, false, 140, 140, 201, 201, 140, 201},
        {"own transaction", {}, 0, 0, 190, false, 190, 190, 190, 190, 190, 190},
        {"recovery", {{OTHER_DB, 0, 150}}, 0, 0, 0, true, 150, 150, 150, 150, 150, 150},
    };

    set_latest_completed(200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QZPROC *> added;
        for (size_t i = 0; i < c.entries.size(); i++)
            added.push_back(enter_dummy((int) i, 0, c.entries[i].database, c.entries[i].flags,
                                        c.entries[i].xmin));
        ProcArraySetReplicationSlotXmin(c.slot_xmin, c.slot_catalog_xmin, false);
        advertise(MyProc, c.own_xid);
        InRecovery = c.recovery;

        /* In recovery every relation takes the shared horizon. */
        EXPECT_EQ(GetOldestNonRemovableTransactionId(nullptr), c.shared);
        EXPECT_EQ(GetOldestNonRemovableTransactionId(&shared_catalog.relation), c.shared);
        EXPECT_EQ(GetOldestNonRemovableTransactionId(&catalog.relation), c.catalog);
        EXPECT_EQ(GetOldestNonRemovableTransactionId(&table.relation), c.data);
        EXPECT_EQ(GetOldestNonRemovableTransactionId(&temporary.relation), c.temp);
        EXPECT_EQ(GetOldestNonRemovableTransactionId(&created_now.relation), c.temp)
            << "a relation created in this transaction is as private as a temporary one";
        EXPECT_EQ(GetOldestTransactionIdConsideredRunning(), c.oldest_running);
        TransactionId xmin, catalog_xmin;
        GetReplicationHorizons(&xmin, &catalog_xmin);
        EXPECT_EQ(xmin, c.replication_xmin);
        EXPECT_EQ(catalog_xmin, c.slot_catalog_xmin);

        InRecovery = false;
        advertise(MyProc, InvalidTransactionId);
        for (QZPROC *proc : added)
            ProcArrayRemove(proc, InvalidTransactionId);
    }
    ProcArraySetReplicationSlotXmin(0, 0, false);
    EXPECT_EQ(GlobalVisTestFor(&created_now.relation), GlobalVisTestFor(&temporary.relation));
    EXPECT_EQ(GlobalVisTestFor(nullptr), GlobalVisTestFor(&shared_catalog.relation));
}

/*
 * The first undecided test of a process that never computed the horizons computes them.
 * The body runs in a freshly started copy of the test program, whose horizon state no
 * earlier test has touched.
 */
TEST(ProcArrayHorizonTests, TheFirstUndecidedTestComputes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestSharedMemory shmem(settings_with_prepared());
            shmem.take_process_entry();
            MyDatabaseId = OWN_DB;
            MyProc->databaseId = OWN_DB;
            InitProcessPhase2();
            set_latest_completed(200);

            QZPROC *other = enter_dummy(0, 150);
            OwnedSnapshot snapshot;
            GetSnapshotData(&snapshot);
            MyProc->xmin = InvalidTransactionId;
            ProcArrayEndTransaction(other, 150);

            VisibilityHorizonTest *test = GlobalVisTestFor(nullptr);
            int code = 0;
            if (GlobalVisTestIsRemovableXid(test, 160))
                code = 1; /* at or above what the snapshot needed */
            else if (XidFromFullTransactionId(test->removableBelow) != FirstNormalTransactionId)
                code = 2;
            /* Undecided, never computed: it computes, and nothing holds it back now. */
            else if (!GlobalVisTestIsRemovableXid(test, 100))
                code = 3;
            else if (XidFromFullTransactionId(test->removableBelow) != 201)
                code = 4;
            else if (!GlobalVisCheckRemovableXid(nullptr, 160))
                code = 5;
            _exit(code);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ProcArrayTest, LookupsAndCounts)
{
    enter_dummy(0, 95, OWN_DB);
    MyProc->roleId = 77;
    MyProc->xid = 90;
    advertise(MyProc, 90);
    MyProc->vxid.localXid = 4;
    PreparedXactProcs[0].vxid = {GetNumberFromQZProc(&PreparedXactProcs[0]), 9};

    EXPECT_EQ(BackendPidGetProc(0), nullptr);
    EXPECT_EQ(BackendPidGetProc(MyProcPid), MyProc);
    EXPECT_EQ(BackendPidGetProc(999999), nullptr);
    EXPECT_TRUE(IsBackendPid(MyProcPid));
    EXPECT_EQ(BackendXidGetPid(90), MyProcPid);
    EXPECT_EQ(BackendXidGetPid(95), 0) << "a prepared transaction has no process";
    EXPECT_EQ(BackendXidGetPid(0), 0);

    EXPECT_EQ(ProcNumberGetProc(MyProcNumber), MyProc);
    EXPECT_EQ(ProcNumberGetProc(MyProcNumber + 1), nullptr) << "a free entry";
    EXPECT_EQ(ProcNumberGetProc(-1), nullptr);
    EXPECT_EQ(ProcNumberGetProc((ProcNumber) ProcGlobal->allProcCount), nullptr);

    cache_subxids(MyProc, {91}, true);
    TransactionId xid = 1, xmin = 1;
    int nsubxid = -1;
    bool overflowed = false;
    ProcNumberGetTransactionIds(MyProcNumber, &xid, &xmin, &nsubxid, &overflowed);
    EXPECT_EQ(xid, 90u);
    EXPECT_EQ(nsubxid, 1);
    EXPECT_TRUE(overflowed);
    ProcNumberGetTransactionIds(-5, &xid, &xmin, &nsubxid, &overflowed);
    EXPECT_EQ(xid, 0u);
    EXPECT_EQ(nsubxid, 0);
    EXPECT_FALSE(overflowed);

    EXPECT_EQ(CountDBBackends(InvalidOid), 1);
    EXPECT_EQ(CountDBBackends(OWN_DB), 1);
    EXPECT_EQ(CountDBBackends(OTHER_DB), 0);
    EXPECT_EQ(CountDBConnections(OWN_DB), 1);
    EXPECT_EQ(CountUserBackends(77), 1);
    EXPECT_EQ(CountUserBackends(78), 0);
    EXPECT_TRUE(MinimumActiveBackends(0));
    EXPECT_FALSE(MinimumActiveBackends(1)) << "neither the own entry nor one without a process";

    /* limitXmin 0: every process of the database with a valid id, snapshot or not. */
    VirtualXactId *conflicts = GetConflictingVirtualXIDs(InvalidTransactionId, OWN_DB);
    EXPECT_EQ(conflicts[0].procNumber, MyProcNumber);
    EXPECT_EQ(conflicts[0].localXid, 4u);
    EXPECT_EQ(conflicts[1].procNumber, INVALID_PROC_NUMBER);
    EXPECT_EQ(conflicts[1].localXid, 0u);
    VirtualXactId *again = GetConflictingVirtualXIDs(InvalidTransactionId, OTHER_DB);
    EXPECT_EQ(again, conflicts) << "one array, overwritten by every call";
    EXPECT_EQ(again[0].procNumber, INVALID_PROC_NUMBER);

    /* The own entry is skipped; the prepared one (no xmin) passes limitXmin 0. */
    int count = -1;
    VirtualXactId *current = GetCurrentVirtualXIDs(InvalidTransactionId, false, true, 0, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(current[0].localXid, 9u);
    pfree(current);
    current = GetCurrentVirtualXIDs(InvalidTransactionId, true, true, 0, &count);
    EXPECT_EQ(count, 0) << "no xmin, excluded";
    pfree(current);

    PreparedXactProcs[0].checkpointDelayFlags = 2;
    VirtualXactId *delaying = GetVirtualXIDsDelayingChkpt(&count, 2);
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(HaveVirtualXIDsDelayingChkpt(delaying, count, 2));
    EXPECT_FALSE(HaveVirtualXIDsDelayingChkpt(delaying, count, 1));
    pfree(delaying);

    /* Signalling by virtual id marks the conflict and reaches the process. */
    EXPECT_EQ(CancelVirtualTransaction(PreparedXactProcs[0].vxid, PSR_CONFLICT_LOCK), 0);
    EXPECT_TRUE(PreparedXactProcs[0].conflictPending);
    EXPECT_EQ(CancelVirtualTransaction({MyProcNumber, 99}, PSR_CONFLICT_LOCK), 0) << "not found";
}

/* An xmin taken over from another transaction only while that one still protects it. */
TEST_F(ProcArrayTest, ForeignXminsAreInstalledOnlyWhenTheSourceStillHoldsThem)
{
    QZPROC *source = enter_dummy(0, 0, OWN_DB, PROC_FLAG_SAFE_INDEX_BUILD, 90);
    source->vxid = {GetNumberFromQZProc(source), 7};
    QZPROC *elsewhere = enter_dummy(1, 0, OTHER_DB, 0, 80);
    elsewhere->vxid = {GetNumberFromQZProc(elsewhere), 8};

    struct Case
    {
        const char *what;
        VirtualXactId vxid;
        TransactionId xmin;
        bool installed;
    };
    const Case imported[] = {
        {"source's xmin older", source->vxid, 95, true},
        {"source's xmin equal", source->vxid, 90, true},
        {"source's xmin newer", source->vxid, 85, false},
        {"other database", elsewhere->vxid, 95, false},
        {"no such transaction", {source->vxid.procNumber, 99}, 95, false},
    };
    for (const Case &c : imported) {
        MyProc->xmin = TransactionXmin = InvalidTransactionId;
        EXPECT_EQ(ProcArrayInstallImportedXmin(c.xmin, &c.vxid), c.installed) << c.what;
        EXPECT_EQ(MyProc->xmin, c.installed ? c.xmin : InvalidTransactionId) << c.what;
        EXPECT_EQ(TransactionXmin, MyProc->xmin) << c.what;
    }
    EXPECT_FALSE(ProcArrayInstallImportedXmin(95, nullptr));
    set_flags(source, PROC_FLAG_VACUUM);
    EXPECT_FALSE(ProcArrayInstallImportedXmin(95, &source->vxid)) << "vacuum is skipped";

    /* A parallel worker also takes its leader's xmin-related flags. */
    set_flags(source, PROC_FLAG_SAFE_INDEX_BUILD | PROC_FLAG_AUTOVACUUM);
    set_flags(MyProc, PROC_FLAG_LOGICAL_DECODING);
    EXPECT_TRUE(ProcArrayInstallRestoredXmin(92, source));
    EXPECT_EQ(MyProc->xmin, 92u);
    EXPECT_EQ(MyProc->statusFlags, PROC_FLAG_LOGICAL_DECODING | PROC_FLAG_SAFE_INDEX_BUILD);
    EXPECT_EQ(ProcGlobal->statusFlags[MyProc->denseIndex], MyProc->statusFlags);
    EXPECT_FALSE(ProcArrayInstallRestoredXmin(85, source));
    EXPECT_FALSE(ProcArrayInstallRestoredXmin(92, elsewhere));

    /* Signalling a database's processes marks every entry of it. */
    CancelDBBackends(OWN_DB, PSR_CONFLICT_DATABASE, true);
    EXPECT_TRUE(source->conflictPending);
    EXPECT_FALSE(elsewhere->conflictPending);
}

TEST_F(ProcArrayTest, CountingOtherBackendsGivesUpAfterFiveSeconds)
{
    enter_dummy(0, 95, OTHER_DB);
    int backends = -1, prepared = -1;
    EXPECT_FALSE(CountOtherDBBackends(OWN_DB, &backends, &prepared)) << "only this process";
    EXPECT_EQ(backends, 0);

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CountOtherDBBackends(OTHER_DB, &backends, &prepared));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(backends, 0);
    EXPECT_EQ(prepared, 1);
    EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(15000));
}

} // namespace

namespace {

constexpr int WRITERS = 8;
constexpr int READERS = 3;
constexpr int ENDS_PER_WRITER = 300;
constexpr int MAX_TEST_XID = FirstNormalTransactionId + WRITERS * ENDS_PER_WRITER + 16;

struct EndRecord
{
    uint8 ended[MAX_TEST_XID]; /* atomic bytes: 1 once the id's end returned */
    uint32 writersDone;        /* atomic */
    uint32 snapshotsTaken;     /* atomic, by all readers */
};

/* Lets the readers take a snapshot, so that snapshots interleave with the ends. */
void
wait_for_a_snapshot(EndRecord *record, uint32 *seen)
{
    while (__atomic_load_n(&record->snapshotsTaken, __ATOMIC_SEQ_CST) == *seen)
        qz_usleep(50);
    *seen = __atomic_load_n(&record->snapshotsTaken, __ATOMIC_SEQ_CST);
}

/* Assigns the next id to this process, as starting a transaction with an id does. */
TransactionId
assign_own_xid(void)
{
    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
    TransactionId xid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    FullTransactionIdAdvance(&TransamVariables->nextFullXid);
    MyProc->xid = xid;
    ProcGlobal->xids[MyProc->denseIndex] = xid;
    LWLockRelease(XidGenLock);
    return xid;
}

int
run_writer(ForkedChild &parent, EndRecord *record)
{
    become_forked_server_process();
    InitProcessPhase2();
    parent.send(1);
    parent.receive();
    uint32 seen = 0;
    for (int i = 0; i < ENDS_PER_WRITER; i++) {
        if (i % 25 == 0)
            wait_for_a_snapshot(record, &seen);
        TransactionId xid = assign_own_xid();
        if (xid >= (TransactionId) MAX_TEST_XID)
            return 2;
        ProcArrayEndTransaction(MyProc, xid);
        __atomic_store_n(&record->ended[xid], (uint8) 1, __ATOMIC_SEQ_CST);
    }
    __atomic_add_fetch(&record->writersDone, 1, __ATOMIC_SEQ_CST);
    return 0;
}

/*
 * Takes snapshots until the writers are done. An id whose end had returned before the
 * snapshot began must show as ended, and an id one snapshot saw ended must never show as
 * running in a later one.
 */
int
run_reader(ForkedChild &parent, EndRecord *record)
{
    become_forked_server_process();
    InitProcessPhase2();
    parent.send(1);
    parent.receive();

    std::vector<uint8> ended_before(MAX_TEST_XID);
    std::vector<bool> seen_ended(MAX_TEST_XID, false);
    std::vector<bool> running(MAX_TEST_XID, false);
    SnapshotData snapshot = {};
    TransactionId previous_xmax = FirstNormalTransactionId;
    int snapshots = 0;

    for (;;) {
        bool last = __atomic_load_n(&record->writersDone, __ATOMIC_SEQ_CST) == WRITERS;
        for (int x = 0; x < MAX_TEST_XID; x++)
            ended_before[x] = __atomic_load_n(&record->ended[x], __ATOMIC_SEQ_CST);

        GetSnapshotData(&snapshot);
        MyProc->xmin = InvalidTransactionId;
        snapshots++;
        __atomic_add_fetch(&record->snapshotsTaken, 1, __ATOMIC_SEQ_CST);

        if (TransactionIdPrecedes(snapshot.xmax, previous_xmax))
            return 10;
        for (uint32 i = 0; i < snapshot.xcnt; i++) {
            TransactionId xid = snapshot.xip[i];
            if (xid >= (TransactionId) MAX_TEST_XID || seen_ended[xid] || ended_before[xid])
                return 11;
            running[xid] = true;
        }
        for (TransactionId x = FirstNormalTransactionId; x < (TransactionId) MAX_TEST_XID; x++) {
            bool below_xmax = TransactionIdPrecedes(x, snapshot.xmax);
            if (ended_before[x] && !below_xmax)
                return 12;
            if (below_xmax && !running[x])
                seen_ended[x] = true;
        }
        for (uint32 i = 0; i < snapshot.xcnt; i++)
            running[snapshot.xip[i]] = false;
        previous_xmax = snapshot.xmax;
        if (last)
            break;
    }
    free(snapshot.xip);
    free(snapshot.subxip);
    return snapshots > 1 ? 0 : 13;
}

TEST(ProcArrayConcurrency, SnapshotsNeverSeeAnEndedTransactionRunningAgain)
{
    TestShmemSettings settings;
    settings.max_connections = WRITERS + READERS + 2;
    TestSharedMemory shmem(settings);

    bool found;
    EndRecord *record = (EndRecord *) ShmemInitStruct("snapshot order test", sizeof(EndRecord),
                                                      &found);
    memset(record, 0, sizeof(EndRecord));
    set_latest_completed(FrozenTransactionId);
    uint64 completions = TransamVariables->completionCount;

    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int i = 0; i < READERS; i++)
        children.push_back(std::make_unique<ForkedChild>(
            [record](ForkedChild &parent) { return run_reader(parent, record); }));
    for (int i = 0; i < WRITERS; i++)
        children.push_back(std::make_unique<ForkedChild>(
            [record](ForkedChild &parent) { return run_writer(parent, record); }));
    for (auto &child : children)
        ASSERT_EQ(child->receive(), 1u);
    for (auto &child : children)
        child->send(1);
    for (size_t i = 0; i < children.size(); i++)
        EXPECT_EQ(children[i]->wait(), 0) << (i < READERS ? "reader " : "writer ") << i;

    EXPECT_GE(record->snapshotsTaken, (uint32) ENDS_PER_WRITER / 25) << "snapshots interleaved";
    TransactionId last = FirstNormalTransactionId + WRITERS * ENDS_PER_WRITER - 1;
    EXPECT_EQ(XidFromFullTransactionId(TransamVariables->latestCompletedFullXid), last);
    EXPECT_EQ(TransamVariables->completionCount,
              completions + (uint64) WRITERS * ENDS_PER_WRITER);
    EXPECT_EQ(__atomic_load_n(&ProcGlobal->clearGroupHead, __ATOMIC_SEQ_CST),
              (uint32) INVALID_PROC_NUMBER);
}

} // namespace

namespace {

/* A forked process in the array with an id of its own; it ends its transaction when told. */
std::unique_ptr<ForkedChild>
start_ender(void)
{
    return std::make_unique<ForkedChild>([](ForkedChild &parent) {
        become_forked_server_process();
        InitProcessPhase2();
        TransactionId xid = assign_own_xid();
        parent.send((uint64) MyProcNumber);
        parent.send(xid);
        parent.receive();
        ProcArrayEndTransaction(MyProc, xid);
        parent.send(1);
        parent.receive();
        return 0;
    });
}

uint32
group_head(void)
{
    return __atomic_load_n(&ProcGlobal->clearGroupHead, __ATOMIC_SEQ_CST);
}

bool
wait_for_group_head(uint32 expected)
{
    for (int i = 0; i < 10000 && group_head() != expected; i++)
        qz_usleep(1000);
    return group_head() == expected;
}

/*
 * While the lock is taken, the first process to end queues as the leader and waits for the
 * lock, the second queues behind it and sleeps; one lock hold then ends both.
 */
TEST(ProcArrayGroupClear, OneLockHoldEndsEveryQueuedTransaction)
{
    TestSharedMemory shmem;
    shmem.take_process_entry();
    set_latest_completed(100);

    auto leader = start_ender();
    ProcNumber leader_number = (ProcNumber) leader->receive();
    TransactionId leader_xid = (TransactionId) leader->receive();
    auto follower = start_ender();
    ProcNumber follower_number = (ProcNumber) follower->receive();
    TransactionId follower_xid = (TransactionId) follower->receive();
    QZPROC *leader_proc = GetQZProcByNumber(leader_number);
    QZPROC *follower_proc = GetQZProcByNumber(follower_number);
    uint64 completions = TransamVariables->completionCount;

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    leader->send(1);
    ASSERT_TRUE(wait_for_group_head((uint32) leader_number));
    follower->send(1);
    ASSERT_TRUE(wait_for_group_head((uint32) follower_number));
    EXPECT_EQ(__atomic_load_n(&follower_proc->clearGroupNext, __ATOMIC_SEQ_CST),
              (uint32) leader_number);
    EXPECT_FALSE(leader->ready_within(100));
    EXPECT_FALSE(follower->ready_within(100));
    EXPECT_EQ(ProcGlobal->xids[leader_proc->denseIndex], leader_xid) << "still running";
    EXPECT_EQ(ProcGlobal->xids[follower_proc->denseIndex], follower_xid);
    LWLockRelease(ProcArrayLock);

    EXPECT_EQ(leader->receive(), 1u);
    EXPECT_EQ(follower->receive(), 1u);
    EXPECT_EQ(ProcGlobal->xids[leader_proc->denseIndex], InvalidTransactionId);
    EXPECT_EQ(ProcGlobal->xids[follower_proc->denseIndex], InvalidTransactionId);
    EXPECT_EQ(follower_proc->xid, InvalidTransactionId);
    EXPECT_FALSE(follower_proc->clearGroupMember);
    EXPECT_EQ(__atomic_load_n(&follower_proc->clearGroupNext, __ATOMIC_SEQ_CST),
              (uint32) INVALID_PROC_NUMBER);
    EXPECT_EQ(group_head(), (uint32) INVALID_PROC_NUMBER);
    EXPECT_EQ(XidFromFullTransactionId(TransamVariables->latestCompletedFullXid),
              Max(leader_xid, follower_xid));
    EXPECT_EQ(TransamVariables->completionCount, completions + 2);

    leader->send(1);
    follower->send(1);
    EXPECT_EQ(leader->wait(), 0);
    EXPECT_EQ(follower->wait(), 0);
}

} // namespace
