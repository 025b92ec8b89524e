/*
 * snapmgr_test.cpp
 *    The snapshot manager inside real transactions: one snapshot per transaction at
 *    repeatable read and one per call at read committed, the active stack and registrations
 *    with the xmin they advertise (also after an ERROR and after a leaked registration),
 *    exported snapshot files and their removal at commit, the refusals of an import, an
 *    import from a live exporter in another process, the parallel form, and the in-progress
 *    test checked against a plain search over every array length around the vector width.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../access/xact_test_support.h"
#include "error_capture.h"
#include "forked_child.h"
#include "storage/procarray.h"
#include "utils/guc_vars.h"

namespace {

class SnapshotTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        MyDatabaseId = 5;
        MyProc->databaseId = 5;
    }

    void TearDown() override
    {
        AbortOutOfAnyTransaction();
        MemoryContextSwitchTo(TopMemoryContext);
        MyDatabaseId = InvalidOid;
        session_.reset();
    }

    /* As if other transactions ended meanwhile: the next snapshot has a later xmax. */
    static void complete_more_transactions(int count)
    {
        TransamVariables->latestCompletedFullXid.value += count;
        TransamVariables->nextFullXid.value = std::max(
            TransamVariables->nextFullXid.value, TransamVariables->latestCompletedFullXid.value + 1);
        TransamVariables->completionCount++;
    }

    static void start(int isolation)
    {
        StartTransactionCommand();
        XactIsoLevel = isolation;
    }

    static void commit()
    {
        CommitTransactionCommand();
        MemoryContextSwitchTo(TopMemoryContext);
    }

    static std::string file_text(const std::string &path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::unique_ptr<TransactionSession> session_;
};

TEST_F(SnapshotTest, TransactionSnapshotPerIsolationLevel)
{
    const struct
    {
        int isolation;
        bool one_per_transaction;
    } cases[] = {
        {XACT_READ_COMMITTED, false},
        {XACT_REPEATABLE_READ, true},
        {XACT_SERIALIZABLE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.isolation);
        start(c.isolation);
        Snapshot first = GetTransactionSnapshot();
        TransactionId first_xmax = first->xmax;
        EXPECT_EQ(MyProc->xmin, first->xmin) << "the snapshot's xmin is advertised";

        complete_more_transactions(10);
        Snapshot second = GetTransactionSnapshot();
        if (c.one_per_transaction) {
            EXPECT_EQ(second, first);
            EXPECT_EQ(second->xmax, first_xmax);
            EXPECT_TRUE(second->copied);
            EXPECT_EQ(second->regd_count, 1u);
        } else {
            EXPECT_EQ(second->xmax, first_xmax + 10) << "a new snapshot per call";
        }
        /* The latest snapshot is always taken now. */
        EXPECT_EQ(GetLatestSnapshot()->xmax, first_xmax + 10);
        commit();
        EXPECT_EQ(MyProc->xmin, InvalidTransactionId);
        EXPECT_FALSE(FirstSnapshotSet);
    }
}

TEST_F(SnapshotTest, ActiveStackAndRegistrations)
{
    start(XACT_READ_COMMITTED);
    Snapshot current = GetTransactionSnapshot();

    /* The static record is copied before it is pushed; a copy is pushed itself. */
    PushActiveSnapshot(current);
    Snapshot active = GetActiveSnapshot();
    EXPECT_NE(active, current);
    EXPECT_TRUE(active->copied);
    PushActiveSnapshot(active);
    EXPECT_EQ(GetActiveSnapshot(), active);
    EXPECT_EQ(active->active_count, 2u);
    PushCopiedSnapshot(active);
    EXPECT_NE(GetActiveSnapshot(), active) << "a fresh copy, whose command id may change";
    PopActiveSnapshot();
    PopActiveSnapshot();
    EXPECT_EQ(active->active_count, 1u);

    /* A registration of the active copy keeps it after the pop. */
    Snapshot registered = RegisterSnapshot(active);
    EXPECT_EQ(registered, active);
    PopActiveSnapshot();
    EXPECT_FALSE(ActiveSnapshotSet());
    EXPECT_TRUE(HaveRegisteredOrActiveSnapshot());
    EXPECT_EQ(MyProc->xmin, registered->xmin);
    UnregisterSnapshot(registered);
    EXPECT_FALSE(HaveRegisteredOrActiveSnapshot());
    EXPECT_EQ(MyProc->xmin, InvalidTransactionId) << "nothing left to protect";

    /* The catalog snapshot alone does not count as holding a snapshot. */
    (void) GetCatalogSnapshot(1259);
    EXPECT_FALSE(HaveRegisteredOrActiveSnapshot());
    EXPECT_TRUE(ThereAreNoPriorRegisteredSnapshots());
    EXPECT_NE(MyProc->xmin, InvalidTransactionId);
    InvalidateCatalogSnapshot();
    EXPECT_EQ(MyProc->xmin, InvalidTransactionId);
    commit();
}

TEST_F(SnapshotTest, ErrorsAndLeaksAreCleanedUpAtTransactionEnd)
{
    /* An ERROR between push and pop: the abort forgets the stack. */
    start(XACT_READ_COMMITTED);
    PushActiveSnapshot(GetTransactionSnapshot());
    (void) RegisterSnapshot(GetTransactionSnapshot());
    AbortCurrentTransaction();
    MemoryContextSwitchTo(TopMemoryContext);
    EXPECT_FALSE(ActiveSnapshotSet());
    EXPECT_EQ(MyProc->xmin, InvalidTransactionId);

    /* A registration left at commit is released by its resource owner. */
    ReportCapture capture(WARNING);
    start(XACT_READ_COMMITTED);
    (void) RegisterSnapshot(GetTransactionSnapshot());
    commit();
    for (const std::string &warning : capture.at_least(WARNING))
        EXPECT_NE(warning, "registered snapshots seem to remain after cleanup");
    EXPECT_EQ(MyProc->xmin, InvalidTransactionId);

    /* The next transaction starts clean. */
    start(XACT_REPEATABLE_READ);
    EXPECT_FALSE(FirstSnapshotSet);
    (void) GetTransactionSnapshot();
    commit();
}

TEST_F(SnapshotTest, ExportedFileListsTheSnapshotAndGoesAtCommit)
{
    start(XACT_REPEATABLE_READ);
    TransactionId xid = GetTopTransactionId();
    complete_more_transactions(5);
    Snapshot snapshot = GetTransactionSnapshot();
    ASSERT_TRUE(TransactionIdPrecedes(xid, snapshot->xmax));

    std::string name = ExportSnapshot(snapshot);
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9A-F]{8}-[0-9A-F]{8}-1"))) << name;
    std::string path = std::string("qz_snapshots/") + name;

    char expected[512];
    snprintf(expected, sizeof(expected),
             "vxid:%d/%u\npid:%d\ndbid:5\niso:2\nro:0\nxmin:%u\nxmax:%u\nxcnt:1\nxip:%u\n"
             "sof:0\nsxcnt:0\nrec:0\n",
             MyProc->vxid.procNumber, MyProc->vxid.localXid, MyProcPid, snapshot->xmin,
             snapshot->xmax, xid);
    EXPECT_EQ(file_text(path), expected) << "the exporter's own id runs for the importer";

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0) << "no temporary file is left";

    std::string second = ExportSnapshot(snapshot);
    EXPECT_EQ(second.substr(second.size() - 2), "-2");
    EXPECT_TRUE(XactHasExportedSnapshots());

    commit();
    EXPECT_NE(stat(path.c_str(), &st), 0) << "the file lives as long as its transaction";
    EXPECT_NE(stat(("qz_snapshots/" + second).c_str(), &st), 0);
    EXPECT_FALSE(XactHasExportedSnapshots());
}

/* Files a crash left behind are swept at server start; the directory stays. */
TEST_F(SnapshotTest, StartUpRemovesLeftoverExportFiles)
{
    for (const char *name : {"00000001-00000002-1", "00000001-00000002-1.tmp", "junk"})
        std::ofstream(std::string("qz_snapshots/") + name) << "x";
    DeleteAllExportedSnapshotFiles();
    DIR *dir = opendir("qz_snapshots");
    ASSERT_NE(dir, nullptr);
    int entries = 0;
    while (struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            entries++;
    closedir(dir);
    EXPECT_EQ(entries, 0);
}

TEST_F(SnapshotTest, ImportRefusals)
{
    /* A file whose id count is beyond what a snapshot can hold. */
    std::ofstream("qz_snapshots/00000001-00000001-1")
        << "vxid:1/1\npid:1\ndbid:5\niso:2\nro:0\nxmin:3\nxmax:5\nxcnt:" << 1000000
        << "\nsof:1\nrec:0\n";
    std::ofstream("qz_snapshots/00000001-00000001-2")
        << "vxid:1/1\npid:1\ndbid:6\niso:2\nro:0\nxmin:3\nxmax:5\nxcnt:0\nsof:1\nrec:0\n";
    std::ofstream("qz_snapshots/00000001-00000001-3")
        << "vxid:1/1\npid:1\ndbid:5\niso:2\nro:0\nxmin:3\nxmax:5\nxcnt:0\nsof:0\nrec:0\n";
    std::ofstream("qz_snapshots/00000001-00000001-4")
        << "vxid:1/1\npid:1\ndbid:5\niso:2\nro:0\nxmin:3\nxmax:5\nxcnt:0\nsof:1\nrec:0\n";

    const struct
    {
        const char *name;
        int isolation;
        bool after_query;
        const char *id;
        int code;
        const char *message;
    } cases[] = {
        {"lower-case hexadecimal", XACT_REPEATABLE_READ, false, "0000000a-00000001-1",
         ERRCODE_INVALID_PARAMETER_VALUE, "invalid snapshot identifier: \"0000000a-00000001-1\""},
        {"a path", XACT_REPEATABLE_READ, false, "../00000001",
         ERRCODE_INVALID_PARAMETER_VALUE, "invalid snapshot identifier: \"../00000001\""},
        {"read committed", XACT_READ_COMMITTED, false, "00000001-00000001-4",
         ERRCODE_FEATURE_NOT_SUPPORTED,
         "a snapshot-importing transaction must have isolation level SERIALIZABLE or REPEATABLE "
         "READ"},
        {"after a query", XACT_REPEATABLE_READ, true, "00000001-00000001-4",
         ERRCODE_ACTIVE_SQL_TRANSACTION, "SET TRANSACTION SNAPSHOT must be called before any query"},
        {"unknown", XACT_REPEATABLE_READ, false, "0000FFFF-00000001-9", ERRCODE_UNDEFINED_OBJECT,
         "snapshot \"0000FFFF-00000001-9\" does not exist"},
        {"too many ids", XACT_REPEATABLE_READ, false, "00000001-00000001-1",
         ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid snapshot data in file \"qz_snapshots/00000001-00000001-1\""},
        {"missing subtransaction lines", XACT_REPEATABLE_READ, false, "00000001-00000001-3",
         ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid snapshot data in file \"qz_snapshots/00000001-00000001-3\""},
        {"another database", XACT_REPEATABLE_READ, false, "00000001-00000001-2",
         ERRCODE_FEATURE_NOT_SUPPORTED, "cannot import a snapshot from a different database"},
        {"serializable from repeatable read", XACT_SERIALIZABLE, false, "00000001-00000001-4",
         ERRCODE_FEATURE_NOT_SUPPORTED,
         "a serializable transaction cannot import a snapshot from a non-serializable "
         "transaction"},
        {"an exporter that is not running", XACT_REPEATABLE_READ, false, "00000001-00000001-4",
         ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "could not import the requested snapshot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.isolation);
        if (c.after_query)
            (void) GetTransactionSnapshot();
        ErrorData *error = capture_error([&] { ImportSnapshot(c.id); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, c.code);
        EXPECT_STREQ(error->message, c.message);
        AbortCurrentTransaction();
        MemoryContextSwitchTo(TopMemoryContext);
        EXPECT_EQ(MyProc->xmin, InvalidTransactionId);
    }
}

/*
 * The importer, in a process of its own that starts idle: it receives the exporter's
 * process number, local id, xmin, xmax and id, imports the snapshot and exits with 0 when
 * it got exactly that snapshot, 1 when the import failed, or what differed.
 */
int
import_in_child(ForkedChild &parent)
{
    become_forked_server_process();
    InitProcessPhase2();
    InitLockManagerAccess();
    MyDatabaseId = MyProc->databaseId = 5;
    uint64 procnumber = parent.receive();
    uint64 localxid = parent.receive();
    TransactionId xmin = (TransactionId) parent.receive();
    TransactionId xmax = (TransactionId) parent.receive();
    TransactionId xid = (TransactionId) parent.receive();
    char name[64];
    snprintf(name, sizeof(name), "%08X-%08X-1", (uint32) procnumber, (uint32) localxid);

    int result = 0;
    QZ_TRY();
    {
        StartTransactionCommand();
        XactIsoLevel = XACT_REPEATABLE_READ;
        ImportSnapshot(name);
        Snapshot imported = GetTransactionSnapshot();
        if (imported->xmin != xmin)
            result = 2;
        else if (imported->xmax != xmax)
            result = 3;
        else if (imported->xcnt != 1 || imported->xip[0] != xid)
            result = 4;
        else if (MyProc->xmin != xmin)
            result = 5;
        else if (!XidInMVCCSnapshot(xid, imported))
            result = 6;
    }
    QZ_CATCH();
    {
        FlushErrorState();
        result = 1;
    }
    QZ_END_TRY();
    AbortOutOfAnyTransaction();
    return result;
}

TEST_F(SnapshotTest, ImportFromALiveExporterInAnotherProcess)
{
    ForkedChild live(import_in_child);
    start(XACT_REPEATABLE_READ);
    TransactionId xid = GetTopTransactionId();
    complete_more_transactions(7);
    Snapshot snapshot = GetTransactionSnapshot();
    (void) ExportSnapshot(snapshot);
    const uint64 values[] = {(uint64) MyProc->vxid.procNumber, MyProc->vxid.localXid,
                             snapshot->xmin, snapshot->xmax, xid};
    for (uint64 value : values)
        live.send(value);
    EXPECT_EQ(live.wait(), 0);
    commit();

    /* Once the exporter ended, its file is gone with it. */
    ForkedChild late(import_in_child);
    for (uint64 value : values)
        late.send(value);
    EXPECT_EQ(late.wait(), 1);
}

TEST_F(SnapshotTest, ParallelFormKeepsRecoverySubtransactions)
{
    start(XACT_READ_COMMITTED);
    TransactionId xip[] = {10, 11};
    TransactionId subxip[] = {12, 13, 14};
    for (bool suboverflowed : {false, true}) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::to_string(suboverflowed) + std::to_string(recovery));
            SnapshotData snapshot = {SNAPSHOT_MVCC};
            snapshot.xmin = 10;
            snapshot.xmax = 20;
            snapshot.xip = xip;
            snapshot.xcnt = 2;
            snapshot.subxip = subxip;
            snapshot.subxcnt = 3;
            snapshot.suboverflowed = suboverflowed;
            snapshot.takenDuringRecovery = recovery;
            snapshot.curcid = 4;

            Size size = EstimateSnapshotSpace(&snapshot);
            bool keeps_subxip = !suboverflowed || recovery;
            EXPECT_EQ(size, 24u + 4 * (2 + (keeps_subxip ? 3 : 0)));
            std::vector<char> space(size);
            SerializeSnapshot(&snapshot, space.data());
            Snapshot restored = RestoreSnapshot(space.data());
            EXPECT_EQ(restored->xmax, 20u);
            EXPECT_EQ(restored->curcid, 4u);
            EXPECT_TRUE(restored->copied);
            EXPECT_EQ(restored->xip[1], 11u);
            ASSERT_EQ(restored->subxcnt, keeps_subxip ? 3 : 0);
            if (keeps_subxip) {
                EXPECT_EQ(restored->subxip[2], 14u);
            } else {
                EXPECT_EQ(restored->subxip, nullptr);
            }
        }
    }
    commit();
}

/* ----------------------------------------------------------------
 * The in-progress test
 * ----------------------------------------------------------------
 */
TEST(XidInMVCCSnapshotTest, Boundaries)
{
    TransactionId xip[] = {105, 110};
    TransactionId subxip[] = {107};
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    snapshot.xmin = 100;
    snapshot.xmax = 200;
    snapshot.xip = xip;
    snapshot.xcnt = 2;
    snapshot.subxip = subxip;
    snapshot.subxcnt = 1;

    const struct
    {
        TransactionId xid;
        bool in_progress;
    } cases[] = {
        {99, false},  /* finished before the snapshot */
        {100, false}, /* at xmin, not listed */
        {105, true},  {107, true}, /* a subtransaction */
        {150, false}, {199, false},
        {200, true},  /* at xmax */
        {5000, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XidInMVCCSnapshot(c.xid, &snapshot), c.in_progress) << c.xid;

    /* During recovery every running id is in subxip. */
    snapshot.takenDuringRecovery = true;
    EXPECT_FALSE(XidInMVCCSnapshot(105, &snapshot));
    EXPECT_TRUE(XidInMVCCSnapshot(107, &snapshot));
}

/* Every length around the vector width, every position, against a plain search. */
TEST(XidInMVCCSnapshotTest, MatchesAPlainSearchAtEveryLength)
{
    std::mt19937 random(25);
    for (uint32 count = 0; count <= 70; count++) {
        std::vector<TransactionId> ids(count);
        for (TransactionId &id : ids)
            id = 1000 + random() % 400;
        SnapshotData snapshot = {SNAPSHOT_MVCC};
        snapshot.xmin = 1000;
        snapshot.xmax = 1400;
        snapshot.xip = ids.data();
        snapshot.xcnt = count;
        for (TransactionId xid = 1000; xid < 1400; xid++) {
            bool expected = std::find(ids.begin(), ids.end(), xid) != ids.end();
            ASSERT_EQ(XidInMVCCSnapshot(xid, &snapshot), expected)
                << "count " << count << " xid " << xid;
        }
    }
}

} /* namespace */
