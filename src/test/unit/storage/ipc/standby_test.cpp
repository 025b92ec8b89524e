/*
 * standby_test.cpp
 *    Standby support: the records a primary writes (held locks, running transactions,
 *    invalidations) read back from the log files with their descriptions; the replay of
 *    those records into the table of recovery locks and the releases of that table; and the
 *    conflict waits of replay: cancelling at the standby delay, waiting with no limit, the
 *    deadlock timer with no holder left, the buffer-pin broadcasts, timers disarmed after an
 *    error, the buffer-pin deadlock check of a standby query, and, with a second process,
 *    sessions forced off a dropped database, lock holders cancelled and replay's wait for a
 *    cleanup lock.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../access/transam/wal_test_support.h"
#include "../../access/xact_test_support.h"
#include "../buffer/buffer_pool_fixture.h"
#include "access/clog.h"
#include "access/xlogutils.h"
#include "error_capture.h"
#include "forked_child.h"
#include "libzk/zksignal.h"
#include "port/process.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"
#include "storage/standby.h"
#include "storage/standbydefs.h"
#include "utils/guc_vars.h"
#include "utils/timeout.h"

namespace {

constexpr Oid kStandbyTestDatabase = 16390;

/* The Standby records of the log from the first record to the insert position, described. */
struct StandbyLogRecord
{
    std::string kind;
    std::string text;
    XLogRecPtr start;
};

std::vector<StandbyLogRecord>
standby_records_in_log()
{
    XLogRecPtr end = GetXLogInsertRecPtr();
    XLogFlush(end);
    SegmentReader reader;
    std::vector<ReadRecord> raw;
    std::string problem = reader.read_all(kFirstRecord, end, &raw);
    EXPECT_EQ(problem, "");

    std::vector<StandbyLogRecord> records;
    for (const ReadRecord &one : raw) {
        if (one.header()->rmid != RM_STANDBY_ID)
            continue;
        DecodedTestRecord decoded(one);
        EXPECT_TRUE(decoded.valid()) << decoded.error();
        const char *kind = standby_identify(one.header()->info);
        StringInfoData text;
        initStringInfo(&text);
        standby_desc(&text, decoded.reader());
        records.push_back({kind != nullptr ? kind : "?", text.data, one.start});
        pfree(text.data);
    }
    return records;
}

std::string
running_xacts_text(TransactionId next, TransactionId latest, TransactionId oldest)
{
    return "nextXid " + std::to_string(next) + " latestCompletedXid " + std::to_string(latest) +
           " oldestRunningXid " + std::to_string(oldest);
}

class StandbyRecords : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        saved_wal_level_ = wal_level;
        wal_level = WAL_LEVEL_REPLICA;
        MyDatabaseId = kStandbyTestDatabase;
    }

    void TearDown() override
    {
        session_.reset();
        wal_level = saved_wal_level_;
        MyDatabaseId = InvalidOid;
    }

    static LockTag relation_tag(Oid relation)
    {
        LockTag tag;
        SET_LOCKTAG_RELATION(tag, kStandbyTestDatabase, relation);
        return tag;
    }

    std::unique_ptr<TransactionSession> session_;
    int saved_wal_level_ = 0;
};

TEST_F(StandbyRecords, SnapshotWithoutTransactionsHasNoLockRecord)
{
    TransactionId next = XidFromFullTransactionId(ReadNextFullTransactionId());
    XLogRecPtr important = GetLastImportantRecPtr();

    XLogRecPtr end = LogStandbySnapshot();

    std::vector<StandbyLogRecord> records = standby_records_in_log();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "RUNNING_XACTS");
    EXPECT_EQ(records[0].text, running_xacts_text(next, next - 1, next));
    EXPECT_GT(end, records[0].start);
    /* Unimportant: a snapshot alone must not look like activity to checkpoints. */
    EXPECT_EQ(GetLastImportantRecPtr(), important);
    EXPECT_FALSE(LWLockHeldByMe(ProcArrayLock));
    EXPECT_FALSE(LWLockHeldByMe(XidGenLock));
}

/*
 * A transaction holding AccessExclusiveLocks logs each as it takes it, and a snapshot logs
 * them all before the running transactions, with the subtransaction ids after the top-level
 * ones.
 */
TEST_F(StandbyRecords, HeldLocksAreLoggedBeforeTheRunningTransactions)
{
    StartTransactionCommand();
    LockTag first = relation_tag(16400);
    LockTag shared = {};
    SET_LOCKTAG_RELATION(shared, InvalidOid, 1260);
    ASSERT_EQ(LockAcquire(&first, AccessExclusiveLock, false, false), LOCK_ACQUIRED);
    TransactionId top = GetTopTransactionIdIfAny();
    ASSERT_TRUE(TransactionIdIsValid(top));
    EXPECT_TRUE(MyXactFlags & XACT_FLAGS_ACQUIREDACCESSEXCLUSIVELOCK);
    ASSERT_EQ(LockAcquire(&shared, AccessExclusiveLock, false, false), LOCK_ACQUIRED);
    /* Weaker modes and other lock kinds are none of a standby's business. */
    LockTag weaker = relation_tag(16401);
    ASSERT_EQ(LockAcquire(&weaker, ShareLock, false, false), LOCK_ACQUIRED);

    BeginInternalSubTransaction(nullptr);
    TransactionId sub = GetCurrentTransactionId();
    XLogRecPtr important = GetLastImportantRecPtr();
    (void) LogStandbySnapshot();
    EXPECT_EQ(GetLastImportantRecPtr(), important);

    std::vector<StandbyLogRecord> records = standby_records_in_log();
    std::string top_text = std::to_string(top);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, "LOCK");
    EXPECT_EQ(records[0].text, "xid " + top_text + " db 16390 rel 16400 ");
    EXPECT_EQ(records[1].text, "xid " + top_text + " db 0 rel 1260 ");
    EXPECT_EQ(records[2].kind, "LOCK");
    /* The snapshot's list comes from the lock table, in no particular order. */
    std::string both_ways[] = {
        "xid " + top_text + " db 16390 rel 16400 xid " + top_text + " db 0 rel 1260 ",
        "xid " + top_text + " db 0 rel 1260 xid " + top_text + " db 16390 rel 16400 "};
    EXPECT_TRUE(records[2].text == both_ways[0] || records[2].text == both_ways[1])
        << records[2].text;
    EXPECT_EQ(records[3].kind, "RUNNING_XACTS");
    EXPECT_EQ(records[3].text, running_xacts_text(sub + 1, top - 1, top) + "; 1 xacts: " +
                                   top_text + "; 1 subxacts: " + std::to_string(sub));

    RollbackAndReleaseCurrentSubTransaction();
    AbortCurrentTransaction();
}

/* More subtransaction ids than a process entry caches: the list says it is incomplete. */
TEST_F(StandbyRecords, OverflowedSubtransactionsAreFlagged)
{
    StartTransactionCommand();
    TransactionId top = GetCurrentTransactionId();
    int levels = QZPROC_MAX_CACHED_SUBXIDS + 1;
    for (int i = 0; i < levels; i++) {
        BeginInternalSubTransaction(nullptr);
        (void) GetCurrentTransactionId();
    }
    TransactionId next = XidFromFullTransactionId(ReadNextFullTransactionId());

    (void) LogStandbySnapshot();

    std::vector<StandbyLogRecord> records = standby_records_in_log();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, running_xacts_text(next, top - 1, top) + "; 1 xacts: " +
                                   std::to_string(top) + "; subxid overflowed");
    for (int i = 0; i < levels; i++)
        RollbackAndReleaseCurrentSubTransaction();
    AbortCurrentTransaction();
}

/*
 * Below logical level the process-array lock is let go before the record goes in; at logical
 * level it is held across the insertion. "XidGen" is held across it at both. An insertion
 * that fails (here: a record already begun) leaves both to error recovery, and the next
 * snapshot works.
 */
TEST_F(StandbyRecords, LocksHeldAcrossTheInsertionByLevel)
{
    struct LevelCase
    {
        int level;
        bool procarray_held;
    } cases[] = {{WAL_LEVEL_REPLICA, false}, {WAL_LEVEL_LOGICAL, true}};

    for (const LevelCase &c : cases) {
        SCOPED_TRACE(c.level);
        wal_level = c.level;
        bool procarray_held = false;
        bool xidgen_held = false;
        XLogBeginInsert();
        QZ_TRY();
        {
            (void) LogStandbySnapshot();
        }
        QZ_CATCH();
        {
            procarray_held = LWLockHeldByMe(ProcArrayLock);
            xidgen_held = LWLockHeldByMe(XidGenLock);
            FlushErrorState();
            LWLockReleaseAll();
            XLogResetInsertion();
        }
        QZ_END_TRY();
        EXPECT_EQ(procarray_held, c.procarray_held);
        EXPECT_TRUE(xidgen_held);

        XLogRecPtr end = LogStandbySnapshot();
        EXPECT_NE(end, InvalidXLogRecPtr);
        EXPECT_FALSE(LWLockHeldByMe(ProcArrayLock));
        EXPECT_FALSE(LWLockHeldByMe(XidGenLock));
    }
}

/* A transaction without an id sends its invalidations with its database and tablespace. */
TEST_F(StandbyRecords, InvalidationsCarryTheWritersDatabase)
{
    MyDatabaseTableSpace = 1663;
    InvalidationMessage messages[3] = {};
    messages[0].catcache.id = 7;
    messages[1].relcache.id = SHAREDINVALRELCACHE_ID;
    messages[1].relcache.relation_id = 16400;
    messages[2].relmap.id = SHAREDINVALRELMAP_ID;
    messages[2].relmap.database_id = kStandbyTestDatabase;
    XLogRecPtr important = GetLastImportantRecPtr();

    LogStandbyInvalidations(3, messages, true);

    std::vector<StandbyLogRecord> records = standby_records_in_log();
    MyDatabaseTableSpace = InvalidOid;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "INVALIDATIONS");
    EXPECT_EQ(records[0].text,
              "; relcache init file inval dbid 16390 tsid 1663; inval msgs: catcache 7 "
              "relcache 16400 relmap db 16390");
    /* Unlike the snapshot records, invalidations are activity. */
    EXPECT_GT(GetLastImportantRecPtr(), important);
}

TEST(StandbyDescriptions, InvalidationListsAndUnknownKinds)
{
    struct InvalidationCase
    {
        int8 id;
        const char *text;
    } cases[] = {
        {0, " catcache 0"},        {SHAREDINVALCATALOG_ID, " catalog 1259"},
        {SHAREDINVALRELCACHE_ID, " relcache 1259"}, {SHAREDINVALSMGR_ID, " smgr"},
        {SHAREDINVALRELMAP_ID, " relmap db 5"},     {SHAREDINVALSNAPSHOT_ID, " snapshot 1259"},
        {SHAREDINVALRELSYNC_ID, " relsync 1259"},   {-7, " unrecognized id -7"},
    };
    for (const InvalidationCase &c : cases) {
        InvalidationMessage message = {};
        message.id = c.id;
        message.catalog.database_id = 5;
        message.catalog.catalog_id = 1259;
        StringInfoData text;
        initStringInfo(&text);
        standby_desc_invalidations(&text, 1, &message, 5, 1663, false);
        EXPECT_EQ(std::string(text.data), std::string("; inval msgs:") + c.text);
        pfree(text.data);
    }

    StringInfoData empty;
    initStringInfo(&empty);
    InvalidationMessage unused = {};
    standby_desc_invalidations(&empty, 0, &unused, 5, 1663, true);
    EXPECT_STREQ(empty.data, "");
    pfree(empty.data);

    EXPECT_STREQ(standby_identify(XLOG_STANDBY_LOCK | 0x01), "LOCK");
    EXPECT_EQ(standby_identify(0x30), nullptr);
}

/* ---- Replay ---- */

/* The startup process of a hot standby, with its recovery environment. */
class StandbyReplay : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        /* Ids the commit log knows: one committed, one aborted, and running ones after. */
        StartTransactionCommand();
        committed_ = GetCurrentTransactionId();
        CommitTransactionCommand();
        StartTransactionCommand();
        aborted_ = GetCurrentTransactionId();
        AbortCurrentTransaction();
        running_ = aborted_ + 1;

        saved_backend_type_ = MyBackendType;
        MyBackendType = B_STARTUP;
        InRecovery = true;
        InitRecoveryTransactionEnvironment();
    }

    void TearDown() override
    {
        ShutdownRecoveryTransactionEnvironment();
        standbyState = STANDBY_DISABLED;
        InRecovery = false;
        MyBackendType = saved_backend_type_;
        session_.reset();
    }

    static bool holds(Oid database, Oid relation)
    {
        LockTag tag;
        SET_LOCKTAG_RELATION(tag, database, relation);
        return LockHeldByMe(&tag, AccessExclusiveLock, false);
    }

    /* Replays a record of the given kind and body. */
    static void replay(uint8 info, const std::string &body)
    {
        HandDecodedRecord record;
        record.record()->header.rmid = RM_STANDBY_ID;
        record.record()->header.info = info;
        record.record()->main_data = const_cast<char *>(body.data());
        record.record()->main_data_len = (uint32) body.size();
        standby_redo(record.reader());
    }

    static std::string lock_record(const std::vector<xl_standby_lock> &locks)
    {
        int32 count = (int32) locks.size();
        std::string body((const char *) &count, sizeof(count));
        body.append((const char *) locks.data(), locks.size() * sizeof(xl_standby_lock));
        return body;
    }

    static std::string running_record(TransactionId oldest, TransactionId next)
    {
        xl_running_xacts header = {};
        header.xcnt = 1;
        header.nextXid = next;
        header.oldestRunningXid = oldest;
        header.latestCompletedXid = oldest - 1;
        std::string body((const char *) &header, MinSizeOfXactRunningXacts);
        body.append((const char *) &oldest, sizeof(oldest));
        return body;
    }

    std::unique_ptr<TransactionSession> session_;
    TransactionId committed_ = InvalidTransactionId;
    TransactionId aborted_ = InvalidTransactionId;
    TransactionId running_ = InvalidTransactionId;
    BackendType saved_backend_type_ = B_INVALID;
};

TEST_F(StandbyReplay, LocksAreTakenOncePerEntryAndOnlyForRunningTransactions)
{
    EXPECT_EQ(standbyState, STANDBY_INITIALIZED);
    replay(XLOG_STANDBY_LOCK, lock_record({{running_, 5, 100},
                                           {running_, 5, 101},
                                           {running_, 5, 100},
                                           {running_, 0, 1260},
                                           {committed_, 5, 102},
                                           {aborted_, 5, 103},
                                           {InvalidTransactionId, 5, 104}}));
    EXPECT_TRUE(holds(5, 100));
    EXPECT_TRUE(holds(5, 101));
    EXPECT_TRUE(holds(0, 1260));
    EXPECT_FALSE(holds(5, 102));
    EXPECT_FALSE(holds(5, 103));
    EXPECT_FALSE(holds(5, 104));

    /* The duplicate took no second hold: one release frees the relation. */
    StandbyReleaseLockTree(running_, 0, nullptr);
    EXPECT_FALSE(holds(5, 100));
    EXPECT_FALSE(holds(5, 101));
    EXPECT_FALSE(holds(0, 1260));
}

TEST_F(StandbyReplay, ReleasesByTreeByAgeAndAll)
{
    TransactionId top = running_, sub = running_ + 1, later = running_ + 2, last = running_ + 3;
    StandbyAcquireAccessExclusiveLock(top, 5, 200);
    StandbyAcquireAccessExclusiveLock(sub, 5, 201);
    StandbyAcquireAccessExclusiveLock(later, 5, 202);
    StandbyAcquireAccessExclusiveLock(last, 5, 203);

    /* A finished tree takes its subtransactions' locks along; others stay. */
    StandbyReleaseLockTree(top, 1, &sub);
    EXPECT_FALSE(holds(5, 200));
    EXPECT_FALSE(holds(5, 201));
    EXPECT_TRUE(holds(5, 202));

    /* A running-transaction list whose oldest is last: everything before it has ended. */
    replay(XLOG_RUNNING_XACTS, running_record(last, last + 1));
    EXPECT_FALSE(holds(5, 202));
    EXPECT_TRUE(holds(5, 203));

    StandbyAcquireAccessExclusiveLock(last + 1, 5, 204);
    StandbyReleaseLockTree(InvalidTransactionId, 0, nullptr);
    EXPECT_FALSE(holds(5, 203));
    EXPECT_FALSE(holds(5, 204));

    /* Shutting down releases what is left, and a second shutdown does nothing. */
    StandbyAcquireAccessExclusiveLock(last, 5, 205);
    ShutdownRecoveryTransactionEnvironment();
    EXPECT_FALSE(holds(5, 205));
    ShutdownRecoveryTransactionEnvironment();
}

TEST_F(StandbyReplay, LockTheLockManagerLostIsReportedAndForgotten)
{
    StandbyAcquireAccessExclusiveLock(running_, 5, 300);
    LockTag tag;
    SET_LOCKTAG_RELATION(tag, 5, 300);
    ASSERT_TRUE(LockRelease(&tag, AccessExclusiveLock, true));

    {
        ReportCapture capture(LOG);
        StandbyReleaseLockTree(running_, 0, nullptr);
        std::string expected = "RecoveryLockHash contains entry for lock no longer recorded by "
                               "lock manager: xid " +
                               std::to_string(running_) + " database 5 relation 300";
        EXPECT_TRUE(capture.has(LOG, expected));
    }

    /* The entry went with it: the same lock is taken anew. */
    StandbyAcquireAccessExclusiveLock(running_, 5, 300);
    EXPECT_TRUE(holds(5, 300));
}

/* Invalidations go out as a committed transaction's would. */
TEST_F(StandbyReplay, InvalidationsAreSentAsACommitsWouldBe)
{
    xl_invalidations header = {};
    header.dbId = 5;
    header.tsId = 1663;
    header.nmsgs = 2;
    InvalidationMessage messages[2] = {};
    messages[0].relcache.id = SHAREDINVALRELCACHE_ID;
    messages[0].relcache.database_id = 5;
    messages[0].relcache.relation_id = 16400;
    messages[1].catalog.id = SHAREDINVALCATALOG_ID;
    messages[1].catalog.database_id = 5;
    messages[1].catalog.catalog_id = 1259;
    std::string body((const char *) &header, MinSizeOfInvalidations);
    body.append((const char *) messages, sizeof(messages));

    ReportCapture capture(DEBUG4);
    replay(XLOG_INVALIDATIONS, body);
    EXPECT_TRUE(capture.has(DEBUG4, "replaying commit with 2 messages"));
}

TEST_F(StandbyReplay, NothingIsReplayedWithoutHotStandby)
{
    standbyState = STANDBY_DISABLED;
    replay(XLOG_STANDBY_LOCK, lock_record({{running_, 5, 400}}));
    EXPECT_FALSE(holds(5, 400));
    /* Even a kind nobody knows: nothing reads these records. */
    replay(0x30, "");
}

TEST_F(StandbyReplay, UnknownKindPanics)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(replay(0x30, ""), "standby_redo: unknown op code 48");
}

/* ---- Conflicts ---- */

/* Reports with the log-only detail, which the shared capture leaves out. */
struct ConflictReport
{
    int level;
    std::string message;
    std::string detail_log;
};

std::vector<ConflictReport> *conflict_reports = nullptr;

void
collect_conflict_report(ErrorData *report)
{
    conflict_reports->push_back({report->level, report->message ? report->message : "",
                                 report->detail_for_log ? report->detail_for_log : ""});
    report->to_server_log = false;
}

volatile sig_atomic_t conflict_test_cancel_fired = false;

/* Stands in for a user's cancel: the next interrupt check raises it. */
void
conflict_test_cancel_handler(void)
{
    conflict_test_cancel_fired = true;
    QueryCancelPending = true;
    InterruptPending = true;
}

const uint8 kConflictCancelKey[4] = {4, 3, 2, 1};

/* The startup process of a standby, with the timers and signals of the conflict waits. */
class StandbyConflicts : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        saved_streaming_delay_ = max_standby_streaming_delay;
        saved_archive_delay_ = max_standby_archive_delay;
        saved_deadlock_timeout_ = DeadlockTimeout;
        saved_log_waits_ = log_recovery_conflict_waits;
        saved_min_messages_ = log_min_messages;
        DeadlockTimeout = 20;
        log_recovery_conflict_waits = false;

        ProcSignalInit(kConflictCancelKey, sizeof(kConflictCancelKey));
        zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
        InitializeTimeouts();
        RegisterTimeout(TIMEOUT_STANDBY_DEADLOCK, StandbyDeadLockHandler);
        RegisterTimeout(TIMEOUT_STANDBY, StandbyTimeoutHandler);
        RegisterTimeout(TIMEOUT_STANDBY_LOCK, StandbyLockTimeoutHandler);
        cancel_timer_ = RegisterTimeout(TIMEOUT_FIRST_USER, conflict_test_cancel_handler);
        conflict_test_cancel_fired = false;
        conflict_reports = &reports_;
        saved_hook_ = emit_log_hook;
        emit_log_hook = collect_conflict_report;
        log_min_messages = LOG;
    }

    void TearDown() override
    {
        emit_log_hook = saved_hook_;
        log_min_messages = saved_min_messages_;
        conflict_reports = nullptr;
        disable_all_timeouts(false);
        QueryCancelPending = false;
        zksignal_be(SIGUSR1, SIG_IGN);
        max_standby_streaming_delay = saved_streaming_delay_;
        max_standby_archive_delay = saved_archive_delay_;
        DeadlockTimeout = saved_deadlock_timeout_;
        log_recovery_conflict_waits = saved_log_waits_;
        session_.reset();
    }

    /*
     * -1: wait for ever. This process has received no log (receipt time 0), so any other
     * delay puts the limit in the past; 0 would make the limit 0, which means none.
     */
    static void set_delay(int milliseconds)
    {
        max_standby_streaming_delay = milliseconds;
        max_standby_archive_delay = milliseconds;
    }

    static bool standby_timer_armed()
    {
        return get_timeout_active(TIMEOUT_STANDBY_DEADLOCK) || get_timeout_active(TIMEOUT_STANDBY) ||
               get_timeout_active(TIMEOUT_STANDBY_LOCK);
    }

    /* Runs the body with the process signal held back, and returns the reasons sent to us. */
    static std::vector<int> reasons_sent_to_me(const std::function<void()> &body)
    {
        uint32 usr1 = zksigmask(SIGUSR1);
        EXPECT_EQ(zksigprocmask(SIG_BLOCK, &usr1, nullptr), 0);
        body();
        std::vector<int> reasons;
        ProcSignalSlot *slot = &ProcSignal->slots[MyProcNumber];
        for (int reason = 0; reason < NUM_PROCSIGNALS; reason++) {
            if (slot->signalFlags[reason] != 0)
                reasons.push_back(reason);
            slot->signalFlags[reason] = 0;
        }
        EXPECT_EQ(zksigprocmask(SIG_UNBLOCK, &usr1, nullptr), 0);
        return reasons;
    }

    std::vector<ConflictReport> reports_;
    std::unique_ptr<TransactionSession> session_;
    TimeoutReason cancel_timer_ = TIMEOUT_FIRST_USER;

private:
    int saved_streaming_delay_ = 0;
    int saved_archive_delay_ = 0;
    int saved_deadlock_timeout_ = 0;
    bool saved_log_waits_ = false;
    int saved_min_messages_ = 0;
    emit_log_hook_type saved_hook_ = nullptr;
};

/*
 * Snapshot conflicts: no horizon, or one too old for any snapshot, conflicts with nobody;
 * past the standby delay a query whose snapshot may see the horizon is cancelled at the
 * first check, and the cancel reaches it as a conflict with recovery.
 */
TEST_F(StandbyConflicts, SnapshotConflictsCancelAtTheDelay)
{
    set_delay(1);
    StartTransactionCommand();
    PushActiveSnapshot(GetTransactionSnapshot());
    TransactionId xmin = MyProc->xmin;
    ASSERT_TRUE(TransactionIdIsValid(xmin));
    RelFileLocator any_database = {DEFAULTTABLESPACE_OID, InvalidOid, 16400};

    ResolveRecoveryConflictWithSnapshot(InvalidTransactionId, false, any_database);
    /*
     * A whole epoch behind: its low half equals our xmin, which would conflict, but no
     * snapshot can be that old.
     */
    FullTransactionId next = ReadNextFullTransactionId();
    FullTransactionId xmin_full = FullTransactionIdFromEpochAndXid(
        EpochFromFullTransactionId(next), xmin);
    FullTransactionId epoch_behind =
        FullTransactionIdFromU64(U64FromFullTransactionId(xmin_full) - ((uint64) 1 << 32));
    ResolveRecoveryConflictWithSnapshotFullXid(epoch_behind, false, any_database);
    EXPECT_FALSE(MyProc->conflictPending);

    ErrorData *error = capture_error(
        [&] { ResolveRecoveryConflictWithSnapshotFullXid(xmin_full, false, any_database); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "canceling statement due to conflict with recovery");
    EXPECT_STREQ(error->detail,
                 "User query might have needed to see row versions that must be removed.");
    EXPECT_TRUE(MyProc->conflictPending);
    FreeErrorData(error);
    AbortCurrentTransaction();
}

/*
 * With no delay limit replay never cancels; it backs off, logs once that it is still
 * waiting (naming the process in the way) after deadlock_timeout, and an interrupt in the
 * wait leaves it cleanly.
 */
TEST_F(StandbyConflicts, WithoutALimitNobodyIsCancelled)
{
    set_delay(-1);
    log_recovery_conflict_waits = true;
    StartTransactionCommand();
    PushActiveSnapshot(GetTransactionSnapshot());
    TransactionId xmin = MyProc->xmin;
    RelFileLocator any_database = {DEFAULTTABLESPACE_OID, InvalidOid, 16400};

    auto started = std::chrono::steady_clock::now();
    enable_timeout_after(cancel_timer_, 300);
    ErrorData *error =
        capture_error([&] { ResolveRecoveryConflictWithSnapshot(xmin, false, any_database); });
    auto waited = std::chrono::steady_clock::now() - started;

    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "canceling statement due to user request");
    FreeErrorData(error);
    EXPECT_TRUE(conflict_test_cancel_fired);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_FALSE(MyProc->conflictPending);

    std::vector<std::string> still_waiting;
    for (const ConflictReport &report : reports_) {
        if (report.message.rfind("recovery still waiting after ", 0) == 0) {
            still_waiting.push_back(report.message);
            EXPECT_EQ(report.detail_log, "Conflicting process: " + std::to_string(MyProcPid) +
                                             ".");
        }
    }
    ASSERT_EQ(still_waiting.size(), 1u);
    EXPECT_NE(still_waiting[0].find(" ms: recovery conflict on snapshot"), std::string::npos)
        << still_waiting[0];
    AbortCurrentTransaction();
}

TEST_F(StandbyConflicts, WaitLogMessages)
{
    TimestampTz start = 1000000;
    /* One process in the way; the list ends at the first invalid entry. */
    VirtualXactId list[3] = {{MyProcNumber, 7}, {MyProcNumber, 0}, {MyProcNumber, 8}};

    LogRecoveryConflict(PSR_CONFLICT_LOCK, start, start + 1234567, list, true);
    LogRecoveryConflict(PSR_CONFLICT_BUFFERPIN, start, start + 2005, nullptr, false);
    LogRecoveryConflict((ProcessSignalReason) 3, start, start, nullptr, false);

    ASSERT_EQ(reports_.size(), 3u);
    EXPECT_EQ(reports_[0].message, "recovery still waiting after 1234.567 ms: recovery "
                                   "conflict on lock");
    EXPECT_EQ(reports_[0].detail_log, "Conflicting process: " + std::to_string(MyProcPid) + ".");
    EXPECT_EQ(reports_[1].message,
              "recovery finished waiting after 2.005 ms: recovery conflict on buffer pin");
    EXPECT_EQ(reports_[2].message, "recovery finished waiting after 0.000 ms: unknown reason");
}

/*
 * A database dropped in replay: its sessions are forced off at once, whatever the delay; a
 * session learns of it at its next interrupt check and ends.
 */
TEST_F(StandbyConflicts, DatabaseConflictForcesSessionsOff)
{
    set_delay(-1);
    ForkedChild session([](ForkedChild &parent) {
        become_forked_server_process();
        InitProcessPhase2();
        MyDatabaseId = kStandbyTestDatabase;
        MyProc->databaseId = kStandbyTestDatabase;
        ProcSignalInit(kConflictCancelKey, sizeof(kConflictCancelKey));
        zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
        parent.send(1);
        for (int i = 0; i < 100; i++) {
            (void) WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 100, 0);
            ResetLatch(MyLatch);
            CHECK_FOR_INTERRUPTS();
        }
        return 0;
    });
    ASSERT_EQ(session.receive(), 1u);
    ASSERT_EQ(CountDBBackends(kStandbyTestDatabase), 1);

    auto started = std::chrono::steady_clock::now();
    ResolveRecoveryConflictWithDatabase(kStandbyTestDatabase);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(CountDBBackends(kStandbyTestDatabase), 0);
    /* FATAL: the session was terminated, not left to finish. */
    EXPECT_EQ(session.wait(), 1);
}

/*
 * Replay waiting for a lock past the standby delay cancels the transaction that holds it,
 * which learns of it as a conflict with recovery, rolls back and so lets go of the lock.
 */
TEST_F(StandbyConflicts, LockHoldersAreCancelledAtTheDelay)
{
    set_delay(1);
    ProcNumber replay_number = MyProcNumber;
    LockTag tag;
    SET_LOCKTAG_OBJECT(tag, kStandbyTestDatabase, 2615, 16600, 0);

    ForkedChild holder([&](ForkedChild &parent) {
        become_forked_server_process();
        InitProcessPhase2();
        InitLockManagerAccess();
        ProcSignalInit(kConflictCancelKey, sizeof(kConflictCancelKey));
        zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
        StartTransactionCommand();
        (void) LockAcquire(&tag, AccessExclusiveLock, false, false);
        parent.send(1);

        uint64 outcome = 0;
        QZ_TRY();
        {
            for (int i = 0; i < 100; i++) {
                (void) WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 100, 0);
                ResetLatch(MyLatch);
                CHECK_FOR_INTERRUPTS();
            }
        }
        QZ_CATCH();
        {
            MemoryContextSwitchTo(TopMemoryContext);
            ErrorData *error = CopyErrorData();
            FlushErrorState();
            outcome = strcmp(error->message,
                             "canceling statement due to conflict with recovery") == 0 &&
                              MyProc->conflictPending
                          ? 2
                          : 3;
        }
        QZ_END_TRY();
        AbortCurrentTransaction();
        /* As the lock's release would if replay sat in the lock's queue. */
        ProcSendSignal(replay_number);
        parent.send(outcome);
        return 0;
    });
    ASSERT_EQ(holder.receive(), 1u);

    /* A holder that never lets go would keep replay waiting: give up after a while. */
    enable_timeout_after(cancel_timer_, 10000);
    EXPECT_EQ(capture_error([&] { ResolveRecoveryConflictWithLock(tag, false); }), nullptr);
    disable_timeout(cancel_timer_, false);

    EXPECT_EQ(holder.receive(), 2u);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_FALSE(standby_timer_armed());
}

/* A lock whose holders are all gone when the deadlock timer fires: the wait just ends. */
TEST_F(StandbyConflicts, LockWaitEndsWhenTheDeadlockTimerFindsNoHolder)
{
    set_delay(-1);
    LockTag tag;
    SET_LOCKTAG_RELATION(tag, kStandbyTestDatabase, 16400);
    ResetLatch(MyLatch);

    auto started = std::chrono::steady_clock::now();
    ResolveRecoveryConflictWithLock(tag, false);
    auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_GE(waited, std::chrono::milliseconds(DeadlockTimeout));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_FALSE(standby_timer_armed());
    EXPECT_NE(__atomic_load_n(&MyProc->waitStart, __ATOMIC_RELAXED), 0u);
}

/* An interrupt while replay waits for a lock or a pin leaves no standby timer behind. */
TEST_F(StandbyConflicts, ErrorInTheWaitDisarmsTheTimers)
{
    set_delay(-1);
    DeadlockTimeout = 60000;
    LockTag tag;
    SET_LOCKTAG_RELATION(tag, kStandbyTestDatabase, 16400);
    std::function<void()> waits[] = {[&] { ResolveRecoveryConflictWithLock(tag, true); },
                                     [] { ResolveRecoveryConflictWithBufferPin(); }};

    for (const auto &wait : waits) {
        SetLatch(MyLatch);
        QueryCancelPending = true;
        InterruptPending = true;
        ErrorData *error = capture_error(wait);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "canceling statement due to user request");
        FreeErrorData(error);
        EXPECT_FALSE(standby_timer_armed());

        /* The next wait works: woken at once, it returns with nothing armed. */
        SetLatch(MyLatch);
        wait();
        EXPECT_FALSE(standby_timer_armed());
    }
}

/*
 * An ERROR after the deadlock timer fired, while replay asks the lock's holders to check for
 * a deadlock (here: a tag of no lock method), forgets the timer's report with its timers: a
 * later buffer-pin wait past the delay then sends the cancel and no deadlock check.
 */
TEST_F(StandbyConflicts, ErrorAfterTheDeadlockTimerForgetsItsReport)
{
    set_delay(-1);
    LockTag tag;
    SET_LOCKTAG_RELATION(tag, kStandbyTestDatabase, 16400);
    tag.method = 99;
    ResetLatch(MyLatch);
    ErrorData *error = capture_error([&] { ResolveRecoveryConflictWithLock(tag, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized lock method: 99");
    FreeErrorData(error);
    EXPECT_FALSE(standby_timer_armed());

    set_delay(1);
    std::vector<int> sent = reasons_sent_to_me([] {
        SetLatch(MyLatch);
        ResolveRecoveryConflictWithBufferPin();
    });
    EXPECT_EQ(sent, std::vector<int>({PSR_CONFLICT_BUFFERPIN}));
    EXPECT_FALSE(standby_timer_armed());
}

/*
 * Buffer-pin conflicts ask every process to look at its own pins, without marking anybody's
 * conflict as pending: past the delay at once, otherwise when the deadlock timer fires.
 */
TEST_F(StandbyConflicts, BufferPinBroadcasts)
{
    set_delay(1);
    std::vector<int> at_the_delay = reasons_sent_to_me([] {
        SetLatch(MyLatch);
        ResolveRecoveryConflictWithBufferPin();
    });
    EXPECT_EQ(at_the_delay, std::vector<int>({PSR_CONFLICT_BUFFERPIN}));

    set_delay(-1);
    ResetLatch(MyLatch);
    std::vector<int> at_the_deadlock_timer =
        reasons_sent_to_me([] { ResolveRecoveryConflictWithBufferPin(); });
    EXPECT_EQ(at_the_deadlock_timer, std::vector<int>({PSR_CONFLICT_STARTUP_DEADLOCK}));
    EXPECT_FALSE(MyProc->conflictPending);
    EXPECT_FALSE(standby_timer_armed());
}

/* A standby query about to wait for a lock while holding the pin replay waits for. */
class StandbyPinDeadlock : public BufferPool
{
};

TEST_F(StandbyPinDeadlock, HoldingTheAwaitedPinIsADeadlock)
{
    make_relation(16500, 2);
    Buffer pinned = read(16500, 0);
    Buffer other = read(16500, 1);

    SetStartupBufferPinWaitBufId(-1);
    EXPECT_EQ(capture_error([] { CheckRecoveryConflictDeadlock(); }), nullptr);
    SetStartupBufferPinWaitBufId(other - 1);
    ReleaseBuffer(other);
    EXPECT_EQ(capture_error([] { CheckRecoveryConflictDeadlock(); }), nullptr);

    SetStartupBufferPinWaitBufId(pinned - 1);
    ErrorData *error = capture_error([] { CheckRecoveryConflictDeadlock(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DEADLOCK_DETECTED);
    EXPECT_STREQ(error->message, "canceling statement due to conflict with recovery");
    EXPECT_STREQ(error->detail, "User transaction caused buffer deadlock with recovery.");
    FreeErrorData(error);

    ReleaseBuffer(pinned);
    EXPECT_EQ(capture_error([] { CheckRecoveryConflictDeadlock(); }), nullptr);
    SetStartupBufferPinWaitBufId(-1);
}

/* What replay logged about its waits for the buffer pin. */
int pin_wait_still_logged = 0;
int pin_wait_finished_logged = 0;

void
count_pin_wait_reports(ErrorData *report)
{
    std::string message = report->message != nullptr ? report->message : "";
    if (message.find("recovery conflict on buffer pin") != std::string::npos) {
        if (message.rfind("recovery still waiting after ", 0) == 0)
            pin_wait_still_logged++;
        if (message.rfind("recovery finished waiting after ", 0) == 0)
            pin_wait_finished_logged++;
    }
    report->to_server_log = false;
}

/*
 * Replay in hot standby waiting for a cleanup lock shows which buffer it waits for, so that
 * the query holding the pin finds the deadlock before it waits for a lock; it logs a long
 * wait once, and the end of it once, and shows the buffer no more when the pin is gone.
 */
TEST_F(StandbyPinDeadlock, ReplayWaitingForACleanupLockShowsTheBuffer)
{
    make_relation(16501, 1);
    Buffer buffer = read(16501, 0);

    ForkedChild replay([&](ForkedChild &parent) {
        become_forked_server_process();
        qzaio_init_backend();
        InitBufferManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "replay");
        InitializeTimeouts();
        RegisterTimeout(TIMEOUT_STANDBY_DEADLOCK, StandbyDeadLockHandler);
        RegisterTimeout(TIMEOUT_STANDBY, StandbyTimeoutHandler);
        RegisterTimeout(TIMEOUT_STANDBY_LOCK, StandbyLockTimeoutHandler);
        standbyState = STANDBY_SNAPSHOT_READY;
        max_standby_streaming_delay = max_standby_archive_delay = -1;
        DeadlockTimeout = 20;
        log_recovery_conflict_waits = true;
        log_min_messages = LOG;
        emit_log_hook = count_pin_wait_reports;

        Buffer mine = read(16501, 0);
        parent.send(1);
        LockBufferForCleanup(mine);
        bool alone = IsBufferCleanupOK(mine);
        UnlockReleaseBuffer(mine);
        parent.send((uint64) pin_wait_still_logged);
        parent.send((uint64) pin_wait_finished_logged);
        parent.send((uint64) (GetStartupBufferPinWaitBufId() + 1));
        return alone ? 0 : 1;
    });
    ASSERT_EQ(replay.receive(), 1u);

    for (int i = 0; i < 5000 && GetStartupBufferPinWaitBufId() != buffer - 1; i++)
        qz_usleep(1000);
    ASSERT_EQ(GetStartupBufferPinWaitBufId(), buffer - 1);
    ErrorData *error = capture_error([] { CheckRecoveryConflictDeadlock(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DEADLOCK_DETECTED);
    FreeErrorData(error);

    /* Longer than deadlock_timeout, so that the wait is logged before it ends. */
    qz_usleep(200000);
    ReleaseBuffer(buffer);
    EXPECT_EQ(replay.receive(), 1u);
    EXPECT_EQ(replay.receive(), 1u);
    EXPECT_EQ(replay.receive(), 0u);
    EXPECT_EQ(replay.wait(), 0);
    EXPECT_EQ(GetStartupBufferPinWaitBufId(), -1);
}

} // namespace
