/*
 * xact_test.cpp
 *    The transaction manager driven as the command loop drives it: the block-state machine
 *    (a table of statement sequences with the warnings, errors and status letters each must
 *    give), chained blocks, the guards of utility statements, the command counter, when a
 *    commit waits for the disk, transaction callbacks and their order against the commit
 *    record and the process array, and replay of the commit and abort records onto fresh
 *    status logs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <string>
#include <vector>

#include "../xact_test_support.h"
#include "access/clog.h"
#include "access/xlogutils.h"
#include "access/xlogrecord.h"
#include "storage/procarray.h"
#include "utils/guc_vars.h"
#include "error_capture.h"
#include "forked_child.h"
#include "status_log_fixture.h"
#include "wal_test_support.h"

namespace {

/* ----------------------------------------------------------------
 * Running statements as the command loop does (run_statement: xact_test_support.h)
 * ----------------------------------------------------------------
 */

/* A record of this transaction's own, as any data change would write. */
void
write_some_record()
{
    int32 payload = 7;
    XLogBeginInsert();
    XLogRegisterData(&payload, sizeof(payload));
    (void) XLogInsert(RM_XACT_ID, XLOG_XACT_INVALIDATIONS);
}

const std::function<void()> kBegin = [] { BeginTransactionBlock(); };
const std::function<void()> kCommit = [] { (void) EndTransactionBlock(false); };
const std::function<void()> kRollback = [] { UserAbortTransactionBlock(false); };
const std::function<void()> kNothing = [] {};
const std::function<void()> kFail = [] { elog(ERROR, "statement failed"); };

struct Statement
{
    std::function<void()> body;
    int warning_code;          /* 0: no warning expected */
    const char *warning;
    int error_code;            /* 0: no error expected */
    const char *error;
    char status_after;         /* the ReadyForQuery letter */
};

struct StateCase
{
    const char *name;
    std::vector<Statement> statements;
};

class XactStateTest : public testing::Test
{
protected:
    /* With the log: PREPARE assigns an id before it is refused. */
    void SetUp() override { session_ = std::make_unique<TransactionSession>(true); }
    void TearDown() override { session_.reset(); }

    std::unique_ptr<TransactionSession> session_;
};

TEST_F(XactStateTest, BlockStateMachine)
{
    const int kNoTransaction = ERRCODE_NO_ACTIVE_SQL_TRANSACTION;
    const int kActiveTransaction = ERRCODE_ACTIVE_SQL_TRANSACTION;
    const StateCase cases[] = {
        {"COMMIT outside a block warns and succeeds",
         {{[] { EXPECT_TRUE(EndTransactionBlock(false)); }, kNoTransaction,
           "there is no transaction in progress", 0, nullptr, 'I'}}},
        {"ROLLBACK outside a block warns",
         {{kRollback, kNoTransaction, "there is no transaction in progress", 0, nullptr, 'I'}}},
        {"a second BEGIN warns and keeps the block",
         {{kBegin, 0, nullptr, 0, nullptr, 'T'},
          {kBegin, kActiveTransaction, "there is already a transaction in progress", 0, nullptr,
           'T'},
          {kCommit, 0, nullptr, 0, nullptr, 'I'}}},
        {"COMMIT AND CHAIN outside a block is an error",
         {{[] { (void) EndTransactionBlock(true); }, 0, nullptr, kNoTransaction,
           "COMMIT AND CHAIN can only be used in transaction blocks", 'I'}}},
        {"ROLLBACK AND CHAIN outside a block is an error",
         {{[] { UserAbortTransactionBlock(true); }, 0, nullptr, kNoTransaction,
           "ROLLBACK AND CHAIN can only be used in transaction blocks", 'I'}}},
        {"a failed statement in a block leaves a failed block until COMMIT rolls it back",
         {{kBegin, 0, nullptr, 0, nullptr, 'T'},
          {kFail, 0, nullptr, ERRCODE_INTERNAL_ERROR, "statement failed", 'E'},
          {kNothing, 0, nullptr, 0, nullptr, 'E'},
          {kBegin, kActiveTransaction, "there is already a transaction in progress", 0, nullptr,
           'E'},
          {[] { EXPECT_FALSE(EndTransactionBlock(false)); }, 0, nullptr, 0, nullptr, 'I'}}},
        {"ROLLBACK of a failed block",
         {{kBegin, 0, nullptr, 0, nullptr, 'T'},
          {kFail, 0, nullptr, ERRCODE_INTERNAL_ERROR, "statement failed", 'E'},
          {kRollback, 0, nullptr, 0, nullptr, 'I'}}},
        {"a failure outside a block ends the transaction",
         {{kFail, 0, nullptr, ERRCODE_INTERNAL_ERROR, "statement failed", 'I'}}},
        {"ROLLBACK inside an implicit block warns and ends it",
         {{[] {
               BeginImplicitTransactionBlock();
               UserAbortTransactionBlock(false);
           },
           kNoTransaction, "there is no transaction in progress", 0, nullptr, 'I'}}},
        {"COMMIT inside an implicit block warns and commits",
         {{[] {
               BeginImplicitTransactionBlock();
               EXPECT_TRUE(EndTransactionBlock(false));
           },
           kNoTransaction, "there is no transaction in progress", 0, nullptr, 'I'}}},
        {"BEGIN inside an implicit block opens a real block",
         {{[] {
               BeginImplicitTransactionBlock();
               BeginTransactionBlock();
               EndImplicitTransactionBlock();
           },
           0, nullptr, 0, nullptr, 'T'},
          {kCommit, 0, nullptr, 0, nullptr, 'I'}}},
        {"PREPARE TRANSACTION outside a block only warns",
         {{[] { EXPECT_FALSE(PrepareTransactionBlock("g1")); }, kNoTransaction,
           "there is no transaction in progress", 0, nullptr, 'I'}}},
        {"PREPARE TRANSACTION in a failed block rolls it back",
         {{kBegin, 0, nullptr, 0, nullptr, 'T'},
          {kFail, 0, nullptr, ERRCODE_INTERNAL_ERROR, "statement failed", 'E'},
          {[] { EXPECT_FALSE(PrepareTransactionBlock("g1")); }, 0, nullptr, 0, nullptr, 'I'}}},
        {"PREPARE TRANSACTION is refused while prepared transactions are disabled",
         {{kBegin, 0, nullptr, 0, nullptr, 'T'},
          {[] { EXPECT_TRUE(PrepareTransactionBlock("g1")); }, 0, nullptr,
           ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "prepared transactions are disabled",
           'I'}}},
    };

    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        int number = 0;
        for (const Statement &statement : c.statements) {
            SCOPED_TRACE("statement " + std::to_string(++number));
            ReportCapture capture(WARNING);
            ErrorData *error = run_statement(statement.body);
            if (statement.error == nullptr) {
                EXPECT_EQ(error, nullptr) << error->message;
            } else {
                ASSERT_NE(error, nullptr);
                EXPECT_STREQ(error->message, statement.error);
                EXPECT_EQ(error->sqlstate, statement.error_code);
            }
            std::vector<std::string> warnings = capture.at_least(WARNING);
            if (statement.warning == nullptr) {
                EXPECT_TRUE(warnings.empty()) << warnings[0];
            } else {
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_EQ(warnings[0], statement.warning);
                EXPECT_EQ(capture.reports()[0].sqlstate, statement.warning_code);
            }
            EXPECT_EQ(TransactionBlockStatusCode(), statement.status_after);
        }
        /* Every sequence ends idle. */
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
        EXPECT_FALSE(IsTransactionState());
    }
}

TEST_F(XactStateTest, ChainedBlocksKeepTheCharacteristics)
{
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "COMMIT AND CHAIN" : "ROLLBACK AND CHAIN");
        ASSERT_EQ(run_statement(kBegin), nullptr);
        ASSERT_EQ(run_statement([] {
                      XactIsoLevel = XACT_REPEATABLE_READ;
                      XactReadOnly = true;
                      XactDeferrable = true;
                  }),
                  nullptr);
        ASSERT_EQ(run_statement([commit] {
                      if (commit)
                          EXPECT_TRUE(EndTransactionBlock(true));
                      else
                          UserAbortTransactionBlock(true);
                  }),
                  nullptr);
        /* A new block, with the old characteristics rather than the defaults. */
        EXPECT_EQ(TransactionBlockStatusCode(), 'T');
        EXPECT_TRUE(IsTransactionState());
        EXPECT_EQ(XactIsoLevel, XACT_REPEATABLE_READ);
        EXPECT_TRUE(XactReadOnly);
        EXPECT_TRUE(XactDeferrable);

        ASSERT_EQ(run_statement(kCommit), nullptr);
        EXPECT_EQ(TransactionBlockStatusCode(), 'I');
        ASSERT_EQ(run_statement([] {
                      EXPECT_EQ(XactIsoLevel, DefaultXactIsoLevel);
                      EXPECT_FALSE(XactReadOnly);
                      EXPECT_FALSE(XactDeferrable);
                  }),
                  nullptr);
    }
}

struct GuardCase
{
    const char *name;
    bool in_block;
    bool top_level;
    const char *prevent_error;  /* PreventInTransactionBlock; null: allowed */
    const char *require_error;  /* RequireTransactionBlock; null: allowed */
};

TEST_F(XactStateTest, GuardsOfUtilityStatements)
{
    const GuardCase cases[] = {
        {"top level outside a block", false, true, nullptr,
         "LOCK TABLE can only be used in transaction blocks"},
        {"inside a block", true, true, "VACUUM cannot run inside a transaction block", nullptr},
        {"from a function outside a block", false, false,
         "VACUUM cannot be executed from a function", nullptr},
    };
    for (const GuardCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.in_block) {
            ASSERT_EQ(run_statement(kBegin), nullptr);
        }
        StartTransactionCommand();
        MyXactFlags = 0;
        ErrorData *prevent = capture_error([&] { PreventInTransactionBlock(c.top_level, "VACUUM"); });
        ErrorData *require = capture_error([&] { RequireTransactionBlock(c.top_level, "LOCK TABLE"); });
        EXPECT_EQ(IsInTransactionBlock(c.top_level), c.require_error == nullptr);
        if (c.prevent_error == nullptr) {
            EXPECT_EQ(prevent, nullptr);
            EXPECT_NE(MyXactFlags & XACT_FLAGS_NEEDIMMEDIATECOMMIT, 0);
        } else {
            ASSERT_NE(prevent, nullptr);
            EXPECT_STREQ(prevent->message, c.prevent_error);
            EXPECT_EQ(prevent->sqlstate, ERRCODE_ACTIVE_SQL_TRANSACTION);
        }
        if (c.require_error == nullptr) {
            EXPECT_EQ(require, nullptr);
        } else {
            ASSERT_NE(require, nullptr);
            EXPECT_STREQ(require->message, c.require_error);
            EXPECT_EQ(require->sqlstate, ERRCODE_NO_ACTIVE_SQL_TRANSACTION);
        }
        AbortOutOfAnyTransaction();
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
    }
}

TEST_F(XactStateTest, CommandCounterMovesOnlyAfterUse)
{
    StartTransactionCommand();
    EXPECT_EQ(GetCurrentCommandId(false), FirstCommandId);
    CommandCounterIncrement();
    EXPECT_EQ(GetCurrentCommandId(false), FirstCommandId) << "an unused command id is reused";
    EXPECT_EQ(GetCurrentCommandId(true), FirstCommandId);
    CommandCounterIncrement();
    EXPECT_EQ(GetCurrentCommandId(false), FirstCommandId + 1);

    /* The snapshot of the transaction follows the counter. */
    Snapshot snapshot = GetTransactionSnapshot();
    (void) GetCurrentCommandId(true);
    CommandCounterIncrement();
    EXPECT_EQ(snapshot->curcid, FirstCommandId + 2);
    CommitTransactionCommand();
    MemoryContextSwitchTo(TopMemoryContext);

    /* Each transaction starts counting again. */
    StartTransactionCommand();
    EXPECT_EQ(GetCurrentCommandId(false), FirstCommandId);
    CommitTransactionCommand();
}

/* Uses and ends commands until the last valid id is current (4294967294 commands). */
__attribute__((optimize("O2"))) void
use_every_command_id()
{
    for (CommandId id = GetCurrentCommandId(false); id < InvalidCommandId - 1; id++) {
        (void) GetCurrentCommandId(true);
        CommandCounterIncrement();
    }
}

/* The last command id of a transaction is 2^32-2: one more is refused, the counter stays. */
TEST_F(XactStateTest, CommandCounterStopsAtTheLastCommand)
{
    StartTransactionCommand();
    use_every_command_id();
    ASSERT_EQ(GetCurrentCommandId(false), InvalidCommandId - 1);
    (void) GetCurrentCommandId(true);
    ErrorData *error = capture_error([] { CommandCounterIncrement(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot have more than 2^32-2 commands in a transaction");
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_EQ(GetCurrentCommandId(false), 4294967294u);
    AbortCurrentTransaction();
}

/* ----------------------------------------------------------------
 * Ids, records and durability
 * ----------------------------------------------------------------
 */
class XactLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        saved_synchronous_commit_ = synchronous_commit;
    }

    void TearDown() override
    {
        synchronous_commit = saved_synchronous_commit_;
        session_.reset();
    }

    std::unique_ptr<TransactionSession> session_;
    int saved_synchronous_commit_;
};

TEST_F(XactLogTest, ReadOnlyTransactionTakesNoIdAndWritesNothing)
{
    XLogRecPtr insert_before = GetXLogInsertRecPtr();
    FullTransactionId next_before = ReadNextFullTransactionId();
    ASSERT_EQ(run_statement([] {
                  (void) GetTransactionSnapshot();
                  (void) GetCurrentCommandId(false);
                  EXPECT_EQ(GetTopTransactionIdIfAny(), InvalidTransactionId);
              }),
              nullptr);
    EXPECT_EQ(GetXLogInsertRecPtr(), insert_before);
    EXPECT_EQ(ReadNextFullTransactionId().value, next_before.value);
}

TEST_F(XactLogTest, SynchronousCommitReturnsAfterTheFlush)
{
    TransactionId xid = InvalidTransactionId;
    ASSERT_EQ(run_statement([&] {
                  xid = GetTopTransactionId();
                  write_some_record();
              }),
              nullptr);
    ASSERT_NE(XactLastCommitEnd, InvalidXLogRecPtr);
    EXPECT_GE(GetFlushRecPtr(nullptr), XactLastCommitEnd);
    EXPECT_EQ(commit_log_status_of(xid), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(XactLastRecEnd, InvalidXLogRecPtr);
}

TEST_F(XactLogTest, AsynchronousCommitIsFlushedByTheNextBackgroundFlush)
{
    synchronous_commit = SYNCHRONOUS_COMMIT_OFF;
    TransactionId xid = InvalidTransactionId;
    ASSERT_EQ(run_statement([&] {
                  xid = GetTopTransactionId();
                  write_some_record();
              }),
              nullptr);
    EXPECT_LT(GetFlushRecPtr(nullptr), XactLastCommitEnd);
    EXPECT_TRUE(TransactionIdDidCommit(xid)) << "visible at once, durable later";
    XLogBackgroundFlush();
    EXPECT_GE(GetFlushRecPtr(nullptr), XactLastCommitEnd);
}

/* Losing the commit record of a transaction that wrote nothing else loses nothing. */
TEST_F(XactLogTest, IdWithoutOtherRecordsCommitsWithoutWaitingForTheDisk)
{
    /* The first id of a commit-log page logs the page's zeroing: that one is taken first. */
    ASSERT_EQ(run_statement([] { (void) GetTopTransactionId(); }), nullptr);
    TransactionId xid = InvalidTransactionId;
    XLogRecPtr before = GetXLogInsertRecPtr();
    ASSERT_EQ(run_statement([&] { xid = GetTopTransactionId(); }), nullptr);
    ASSERT_GT(XactLastCommitEnd, before) << "a commit record is still written";
    EXPECT_LT(GetFlushRecPtr(nullptr), XactLastCommitEnd);
    EXPECT_EQ(commit_log_status_of(xid), TRANSACTION_STATUS_COMMITTED);

    /* ForceSyncCommit makes even that one wait. */
    ASSERT_EQ(run_statement([&] {
                  xid = GetTopTransactionId();
                  ForceSyncCommit();
              }),
              nullptr);
    EXPECT_GE(GetFlushRecPtr(nullptr), XactLastCommitEnd);
}

TEST_F(XactLogTest, IdsAreAssignedOnDemandAndAreCurrentUntilTheEnd)
{
    StartTransactionCommand();
    EXPECT_EQ(GetCurrentTransactionIdIfAny(), InvalidTransactionId);
    TransactionId xid = GetCurrentTransactionId();
    EXPECT_TRUE(TransactionIdIsNormal(xid));
    EXPECT_EQ(GetTopTransactionId(), xid);
    EXPECT_EQ(MyProc->xid, xid) << "published in the process array";
    EXPECT_TRUE(TransactionIdIsCurrentTransactionId(xid));
    EXPECT_FALSE(TransactionIdIsCurrentTransactionId(xid + 1));
    EXPECT_EQ(GetStableLatestTransactionId(), xid);
    CommitTransactionCommand();
    MemoryContextSwitchTo(TopMemoryContext);
    EXPECT_EQ(MyProc->xid, InvalidTransactionId);
    EXPECT_FALSE(TransactionIdIsCurrentTransactionId(xid));

    /* Without an id, the stable id is the next to be assigned, fixed for the transaction. */
    StartTransactionCommand();
    TransactionId stable = GetStableLatestTransactionId();
    EXPECT_EQ(stable, XidFromFullTransactionId(ReadNextFullTransactionId()));
    (void) GetTopTransactionId();
    EXPECT_EQ(GetStableLatestTransactionId(), stable);
    CommitTransactionCommand();
}

/* Another process's snapshot sees an assigned id as running until the transaction ends. */
TEST_F(XactLogTest, AnAssignedIdRunsForOtherProcesses)
{
    auto observer = [](ForkedChild &parent) {
        become_forked_server_process();
        InitProcessPhase2();
        TransactionId xid = (TransactionId) parent.receive();
        SnapshotData snapshot = {SNAPSHOT_MVCC};
        GetSnapshotData(&snapshot);
        bool running = XidInMVCCSnapshot(xid, &snapshot) && TransactionIdIsInProgress(xid);
        parent.send(running);
        (void) parent.receive();
        snapshot.snapXactCompletionCount = 0;
        GetSnapshotData(&snapshot);
        bool finished = !XidInMVCCSnapshot(xid, &snapshot) && !TransactionIdIsInProgress(xid);
        return running && finished ? 0 : 1;
    };
    ForkedChild child(observer);
    StartTransactionCommand();
    TransactionId xid = GetTopTransactionId();
    child.send(xid);
    EXPECT_EQ(child.receive(), 1u);
    CommitTransactionCommand();
    child.send(0);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(XactLogTest, RolledBackWorkIsAborted)
{
    const struct
    {
        const char *name;
        std::vector<std::function<void()>> statements;
    } cases[] = {
        {"ROLLBACK in an implicit block",
         {[] {
             BeginImplicitTransactionBlock();
             (void) GetTopTransactionId();
             UserAbortTransactionBlock(false);
         }}},
        {"COMMIT of a failed block", {kBegin, [] { (void) GetTopTransactionId(); kFail(); }, kCommit}},
        {"ROLLBACK of a live block", {kBegin, [] { (void) GetTopTransactionId(); }, kRollback}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TransactionId xid = XidFromFullTransactionId(ReadNextFullTransactionId());
        ReportCapture capture(WARNING);
        for (const auto &statement : c.statements)
            (void) run_statement(statement);
        EXPECT_EQ(TransactionBlockStatusCode(), 'I');
        EXPECT_EQ(commit_log_status_of(xid), TRANSACTION_STATUS_ABORTED);
        EXPECT_EQ(MyProc->xid, InvalidTransactionId);
    }
}

/* ----------------------------------------------------------------
 * Callbacks
 * ----------------------------------------------------------------
 */
struct SeenEvent
{
    XactEvent event;
    TransactionId advertised; /* this process's id in the process array */
    bool committed;           /* the commit log shows the watched id committed */
};

std::vector<SeenEvent> seen_events;
TransactionId watched_xid = InvalidTransactionId;
bool fail_at_pre_commit = false;

void
record_event(XactEvent event, void *arg)
{
    seen_events.push_back({event, MyProc->xid,
                           TransactionIdIsValid(watched_xid) &&
                               commit_log_status_of(watched_xid) == TRANSACTION_STATUS_COMMITTED});
    if (arg != nullptr)
        ++*(int *) arg;
    if (event == XACT_EVENT_PRE_COMMIT && fail_at_pre_commit)
        elog(ERROR, "callback failed");
}

TEST_F(XactLogTest, CallbacksSeeTheEventsInOrder)
{
    seen_events.clear();
    RegisterXactCallback(record_event, nullptr);

    ASSERT_EQ(run_statement([] { watched_xid = GetTopTransactionId(); }), nullptr);
    ASSERT_EQ(seen_events.size(), 2u);
    EXPECT_EQ(seen_events[0].event, XACT_EVENT_PRE_COMMIT);
    EXPECT_EQ(seen_events[0].advertised, watched_xid) << "pre-commit runs before the end";
    EXPECT_FALSE(seen_events[0].committed) << "pre-commit runs before the commit record";
    EXPECT_EQ(seen_events[1].event, XACT_EVENT_COMMIT);
    EXPECT_EQ(seen_events[1].advertised, InvalidTransactionId)
        << "commit runs after leaving the process array";
    EXPECT_TRUE(seen_events[1].committed);

    /* A failing pre-commit callback aborts the transaction; the next one works. */
    seen_events.clear();
    fail_at_pre_commit = true;
    ErrorData *error = run_statement([] { watched_xid = GetTopTransactionId(); });
    fail_at_pre_commit = false;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "callback failed");
    ASSERT_EQ(seen_events.size(), 2u);
    EXPECT_EQ(seen_events[1].event, XACT_EVENT_ABORT);
    EXPECT_EQ(commit_log_status_of(watched_xid), TRANSACTION_STATUS_ABORTED);
    EXPECT_EQ(TransactionBlockStatusCode(), 'I');

    seen_events.clear();
    watched_xid = InvalidTransactionId;
    ASSERT_EQ(run_statement(kNothing), nullptr);
    EXPECT_EQ(seen_events.size(), 2u);
    UnregisterXactCallback(record_event, nullptr);
}

TEST_F(XactLogTest, CallbacksRegisteredTwiceRunTwice)
{
    int calls = 0;
    seen_events.clear();
    watched_xid = InvalidTransactionId;
    RegisterXactCallback(record_event, &calls);
    RegisterXactCallback(record_event, &calls);
    ASSERT_EQ(run_statement(kNothing), nullptr);
    EXPECT_EQ(calls, 4);

    UnregisterXactCallback(record_event, &calls);
    calls = 0;
    ASSERT_EQ(run_statement(kNothing), nullptr);
    EXPECT_EQ(calls, 2) << "unregistering removes one registration";

    UnregisterXactCallback(record_event, &calls);
    UnregisterXactCallback(record_event, &calls); /* none left: nothing happens */
    calls = 0;
    ASSERT_EQ(run_statement(kNothing), nullptr);
    EXPECT_EQ(calls, 0);
}

/* ----------------------------------------------------------------
 * Replay
 * ----------------------------------------------------------------
 */

/* The main data of a record without block references. */
std::string
main_data(const ReadRecord &record, RepOriginId *origin)
{
    const std::string &bytes = record.bytes;
    size_t position = SizeOfXLogRecord;
    uint32 length = 0;
    *origin = InvalidRepOriginId;
    while (position < bytes.size()) {
        uint8 id = (uint8) bytes[position++];
        if (id == BLOCK_ID_DATA_SHORT) {
            length = (uint8) bytes[position++];
            break;
        }
        if (id == BLOCK_ID_DATA_LONG) {
            memcpy(&length, bytes.data() + position, sizeof(length));
            position += sizeof(length);
            break;
        }
        if (id == BLOCK_ID_ORIGIN) {
            memcpy(origin, bytes.data() + position, sizeof(*origin));
            position += sizeof(*origin);
        } else if (id == BLOCK_ID_TOPLEVEL_XID) {
            position += sizeof(TransactionId);
        } else {
            ADD_FAILURE() << "unexpected block id " << (int) id;
            return "";
        }
    }
    return bytes.substr(bytes.size() - length);
}

TEST_F(XactLogTest, ReplayGivesTheSameCommitLogBits)
{
    std::vector<TransactionId> xids;
    auto with_id = [&](const std::function<void()> &more) {
        return [&xids, more] {
            xids.push_back(GetTopTransactionId());
            more();
        };
    };
    ASSERT_EQ(run_statement(with_id(write_some_record)), nullptr);
    ASSERT_EQ(run_statement(with_id(kFail)) != nullptr, true);
    ASSERT_EQ(run_statement(with_id(kNothing)), nullptr);
    ASSERT_EQ(run_statement(kBegin), nullptr);
    ASSERT_EQ(run_statement(with_id(write_some_record)), nullptr);
    ASSERT_EQ(run_statement(kRollback), nullptr);
    synchronous_commit = SYNCHRONOUS_COMMIT_OFF;
    ASSERT_EQ(run_statement(with_id(write_some_record)), nullptr);
    ASSERT_EQ(run_statement(kNothing), nullptr); /* no id, no record */

    std::vector<XidStatus> original;
    for (TransactionId xid : xids)
        original.push_back(commit_log_status_of(xid));
    ASSERT_EQ(original, (std::vector<XidStatus>{TRANSACTION_STATUS_COMMITTED,
                                                TRANSACTION_STATUS_ABORTED,
                                                TRANSACTION_STATUS_COMMITTED,
                                                TRANSACTION_STATUS_ABORTED,
                                                TRANSACTION_STATUS_COMMITTED}));

    XLogRecPtr end = GetXLogInsertRecPtr();
    XLogFlush(end);
    std::vector<ReadRecord> records;
    SegmentReader reader;
    ASSERT_EQ(reader.read_all(kFirstRecord, end, &records), "");

    /* A fresh status log: every id is in progress again. */
    int64 page = xids[0] / kIdsPerCommitLogPage;
    clog_redo_record(CLOG_ZEROPAGE, (const char *) &page);
    for (TransactionId xid : xids)
        ASSERT_EQ(commit_log_status_of(xid), TRANSACTION_STATUS_IN_PROGRESS);

    InRecovery = true;
    int replayed = 0;
    /* Through the resource-manager table, as recovery calls the managers. */
    for (const ReadRecord &record : records) {
        uint8 rmid = record.header()->rmid;
        if (rmid != RM_CLOG_ID && rmid != RM_XACT_ID)
            continue;
        DecodedTestRecord decoded(record);
        ASSERT_TRUE(decoded.valid()) << decoded.error();
        RmgrTable[rmid].rm_redo(decoded.reader());
        if (rmid == RM_XACT_ID)
            replayed++;
    }
    InRecovery = false;
    EXPECT_GE(replayed, 5);

    for (size_t i = 0; i < xids.size(); i++)
        EXPECT_EQ(commit_log_status_of(xids[i]), original[i]) << "xid " << xids[i];
}

TEST_F(XactLogTest, CommitRecordCarriesItsParts)
{
    TransactionId children[] = {900, 901};
    RelFileLocator rels[] = {{1663, 5, 16384}};
    TransactionId top = GetTopTransactionIdIfAny();
    ASSERT_EQ(top, InvalidTransactionId);

    const struct
    {
        const char *name;
        int nchildren;
        int nrels;
        bool force_sync;
        uint8 expected_info;
        size_t expected_length;
    } cases[] = {
        {"plain: the time only", 0, 0, false, XLOG_XACT_COMMIT, 8},
        {"children", 2, 0, false, XLOG_XACT_COMMIT | XLOG_XACT_HAS_INFO, 8 + 4 + 4 + 8},
        {"relation files", 0, 1, false,
         XLOG_XACT_COMMIT | XLOG_XACT_HAS_INFO | XLINFO_SPECIAL_REL_UPDATE, 8 + 4 + 4 + 12},
        {"forced synchronous", 0, 0, true, XLOG_XACT_COMMIT | XLOG_XACT_HAS_INFO, 8 + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartTransactionCommand();
        if (c.force_sync)
            ForceSyncCommit();
        XLogRecPtr start_guess = GetXLogInsertRecPtr();
        XLogRecPtr end = XactLogCommitRecord(1234, c.nchildren, children, c.nrels, rels, 0,
                                             nullptr, 0, nullptr, false, 0,
                                             InvalidTransactionId, nullptr);
        XLogFlush(end);
        SegmentReader reader;
        ReadRecord record;
        ASSERT_EQ(reader.read(start_guess, &record), "");
        EXPECT_EQ(record.header()->rmid, RM_XACT_ID);
        EXPECT_EQ(record.header()->info, c.expected_info);
        RepOriginId origin;
        std::string data = main_data(record, &origin);
        EXPECT_EQ(data.size(), c.expected_length);

        xl_xact_parsed_commit parsed;
        ParseCommitRecord(record.header()->info, data.data(), (uint32) data.size(), &parsed);
        EXPECT_EQ(parsed.xact_time, 1234);
        EXPECT_EQ(parsed.nsubxacts, c.nchildren);
        if (c.nchildren > 0) {
            EXPECT_EQ(parsed.subxacts[1], 901u);
        }
        EXPECT_EQ(parsed.nrels, c.nrels);
        if (c.nrels > 0) {
            EXPECT_EQ(parsed.xlocators[0].relNumber, 16384u);
        }
        EXPECT_EQ((parsed.xinfo & XACT_COMPLETION_FORCE_SYNC_COMMIT) != 0, c.force_sync);
        XactLastRecEnd = 0;
        AbortOutOfAnyTransaction();
        MemoryContextSwitchTo(TopMemoryContext);
    }

    /* A record cut short is reported as damage, not read past its end. */
    std::string body(8 + 4 + 4, '\0');
    uint32 xinfo = XACT_XINFO_HAS_SUBXACTS;
    int32 count = 1000;
    memcpy(body.data() + 8, &xinfo, sizeof(xinfo));
    memcpy(body.data() + 12, &count, sizeof(count));
    xl_xact_parsed_commit parsed;
    ErrorData *error = capture_error([&] {
        ParseCommitRecord(XLOG_XACT_COMMIT | XLOG_XACT_HAS_INFO, body.data(),
                          (uint32) body.size(), &parsed);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED);
}

} /* namespace */
