/*
 * subxact_test.cpp
 *    Subtransactions driven as the command loop and internal callers drive them: savepoint
 *    statement sequences with the errors, status letters and nesting levels each must give;
 *    the ids a committed level hands to its parent and the ones an aborted level takes with
 *    it; internal subtransactions with errors raised inside them and inside their callbacks;
 *    the subtransaction limit; what a committed level's memory becomes; and the state written
 *    for parallel workers.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../xact_test_support.h"
#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "error_capture.h"

namespace {

const std::function<void()> kSubBegin = [] { BeginTransactionBlock(); };
const std::function<void()> kSubCommit = [] { (void) EndTransactionBlock(false); };
const std::function<void()> kSubRollback = [] { UserAbortTransactionBlock(false); };
const std::function<void()> kSubFail = [] { elog(ERROR, "statement failed"); };

std::function<void()>
savepoint(const char *name)
{
    return [name] { DefineSavepoint(name); };
}

std::function<void()>
release(const char *name)
{
    return [name] { ReleaseSavepoint(name); };
}

std::function<void()>
rollback_to(const char *name)
{
    return [name] { RollbackToSavepoint(name); };
}

struct SavepointStatement
{
    std::function<void()> body;
    int error_code; /* 0: no error expected */
    const char *error;
    char status_after; /* the ReadyForQuery letter */
    int level_after;   /* nesting level after the statement; 0 when idle */
};

struct SavepointCase
{
    const char *name;
    std::vector<SavepointStatement> statements;
};

class SubxactTest : public testing::Test
{
protected:
    void SetUp() override { session_ = std::make_unique<TransactionSession>(true); }
    void TearDown() override { session_.reset(); }

    std::unique_ptr<TransactionSession> session_;
};

int
level_when_busy()
{
    return IsTransactionOrTransactionBlock() ? GetCurrentTransactionNestLevel() : 0;
}

TEST_F(SubxactTest, SavepointStatementSequences)
{
    const int kNoSavepoint = ERRCODE_INVALID_SAVEPOINT_SPECIFICATION;
    const char *kNoA = "savepoint \"a\" does not exist";
    const SavepointCase cases[] = {
        {"RELEASE and ROLLBACK TO without any savepoint",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {release("a"), kNoSavepoint, kNoA, 'E', 1},
          {rollback_to("a"), kNoSavepoint, kNoA, 'E', 1},
          {kSubRollback, 0, nullptr, 'I', 0}}},
        {"savepoints in an implicit block are refused by name",
         {{[] {
               BeginImplicitTransactionBlock();
               DefineSavepoint("a");
           },
           ERRCODE_NO_ACTIVE_SQL_TRANSACTION, "SAVEPOINT can only be used in transaction blocks",
           'I', 0},
          {[] {
               BeginImplicitTransactionBlock();
               ReleaseSavepoint("a");
           },
           ERRCODE_NO_ACTIVE_SQL_TRANSACTION,
           "RELEASE SAVEPOINT can only be used in transaction blocks", 'I', 0},
          {[] {
               BeginImplicitTransactionBlock();
               RollbackToSavepoint("a");
           },
           ERRCODE_NO_ACTIVE_SQL_TRANSACTION,
           "ROLLBACK TO SAVEPOINT can only be used in transaction blocks", 'I', 0}}},
        {"ROLLBACK TO a failed savepoint keeps it, so it can be rolled back to again",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {kSubFail, ERRCODE_INTERNAL_ERROR, "statement failed", 'E', 2},
          {[] {}, 0, nullptr, 'E', 2}, /* a failed level waits for ROLLBACK (TO) */
          {rollback_to("a"), 0, nullptr, 'T', 2},
          {rollback_to("a"), 0, nullptr, 'T', 2},
          {release("a"), 0, nullptr, 'T', 1},
          {release("a"), kNoSavepoint, kNoA, 'E', 1},
          {kSubRollback, 0, nullptr, 'I', 0}}},
        {"ROLLBACK TO an outer savepoint ends the inner ones, failed or not",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {savepoint("b"), 0, nullptr, 'T', 3},
          {savepoint("c"), 0, nullptr, 'T', 4},
          {kSubFail, ERRCODE_INTERNAL_ERROR, "statement failed", 'E', 4},
          {rollback_to("a"), 0, nullptr, 'T', 2},
          {release("b"), kNoSavepoint, "savepoint \"b\" does not exist", 'E', 2},
          {rollback_to("a"), 0, nullptr, 'T', 2},
          {kSubCommit, 0, nullptr, 'I', 0}}},
        {"two savepoints of one name: the innermost is meant",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {savepoint("a"), 0, nullptr, 'T', 3},
          {release("a"), 0, nullptr, 'T', 2},
          {rollback_to("a"), 0, nullptr, 'T', 2},
          {release("a"), 0, nullptr, 'T', 1},
          {kSubCommit, 0, nullptr, 'I', 0}}},
        {"RELEASE of an outer savepoint releases the inner ones",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {savepoint("b"), 0, nullptr, 'T', 3},
          {release("a"), 0, nullptr, 'T', 1},
          {rollback_to("b"), kNoSavepoint, "savepoint \"b\" does not exist", 'E', 1},
          {kSubRollback, 0, nullptr, 'I', 0}}},
        {"names are compared exactly",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {release("A"), kNoSavepoint, "savepoint \"A\" does not exist", 'E', 2},
          {kSubRollback, 0, nullptr, 'I', 0}}},
        {"COMMIT inside nested savepoints commits every level at once",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {savepoint(nullptr), 0, nullptr, 'T', 3},
          {[] { EXPECT_TRUE(EndTransactionBlock(false)); }, 0, nullptr, 'I', 0}}},
        {"COMMIT inside a failed savepoint rolls the whole block back",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {savepoint("b"), 0, nullptr, 'T', 3},
          {kSubFail, ERRCODE_INTERNAL_ERROR, "statement failed", 'E', 3},
          {[] { EXPECT_FALSE(EndTransactionBlock(false)); }, 0, nullptr, 'I', 0}}},
        {"ROLLBACK inside savepoints, one of them failed",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {kSubFail, ERRCODE_INTERNAL_ERROR, "statement failed", 'E', 2},
          {kSubRollback, 0, nullptr, 'I', 0}}},
        {"a statement that defines a savepoint and then fails leaves no level behind",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {[] {
               DefineSavepoint("a");
               elog(ERROR, "statement failed");
           },
           ERRCODE_INTERNAL_ERROR, "statement failed", 'E', 1},
          {rollback_to("a"), kNoSavepoint, kNoA, 'E', 1},
          {kSubRollback, 0, nullptr, 'I', 0}}},
        {"a statement that releases and then fails aborts the released levels",
         {{kSubBegin, 0, nullptr, 'T', 1},
          {savepoint("a"), 0, nullptr, 'T', 2},
          {savepoint("b"), 0, nullptr, 'T', 3},
          {[] {
               ReleaseSavepoint("b");
               elog(ERROR, "statement failed");
           },
           ERRCODE_INTERNAL_ERROR, "statement failed", 'E', 2},
          {rollback_to("a"), 0, nullptr, 'T', 2},
          {kSubCommit, 0, nullptr, 'I', 0}}},
    };

    for (const SavepointCase &c : cases) {
        SCOPED_TRACE(c.name);
        int number = 0;
        for (const SavepointStatement &statement : c.statements) {
            SCOPED_TRACE("statement " + std::to_string(++number));
            ErrorData *error = run_statement(statement.body);
            if (statement.error == nullptr) {
                EXPECT_EQ(error, nullptr) << error->message;
            } else {
                ASSERT_NE(error, nullptr);
                EXPECT_STREQ(error->message, statement.error);
                EXPECT_EQ(error->sqlstate, statement.error_code);
            }
            EXPECT_EQ(TransactionBlockStatusCode(), statement.status_after);
            EXPECT_EQ(level_when_busy(), statement.level_after);
        }
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
        EXPECT_FALSE(IsTransactionState());
    }
}

/* A savepoint rolled back to lives on under a new subtransaction id; ids restart per transaction. */
TEST_F(SubxactTest, SubtransactionIdsAreNeverReused)
{
    SubTransactionId first = 0;
    SubTransactionId restarted = 0;
    ASSERT_EQ(run_statement(kSubBegin), nullptr);
    ASSERT_EQ(run_statement(savepoint("a")), nullptr);
    ASSERT_EQ(run_statement([&] { first = GetCurrentSubTransactionId(); }), nullptr);
    ASSERT_EQ(run_statement(rollback_to("a")), nullptr);
    ASSERT_EQ(run_statement([&] {
                  restarted = GetCurrentSubTransactionId();
                  EXPECT_FALSE(SubTransactionIsActive(first));
                  EXPECT_TRUE(SubTransactionIsActive(restarted));
                  EXPECT_TRUE(SubTransactionIsActive(TopSubTransactionId));
              }),
              nullptr);
    EXPECT_EQ(first, TopSubTransactionId + 1);
    EXPECT_EQ(restarted, first + 1);
    ASSERT_EQ(run_statement(kSubCommit), nullptr);

    ASSERT_EQ(run_statement(kSubBegin), nullptr);
    ASSERT_EQ(run_statement(savepoint("a")), nullptr);
    ASSERT_EQ(run_statement([] { EXPECT_EQ(GetCurrentSubTransactionId(), TopSubTransactionId + 1); }),
              nullptr);
    ASSERT_EQ(run_statement(kSubRollback), nullptr);
}

/* The last of 2^32-1 subtransaction ids is handed out; the next push is refused and undone. */
TEST_F(SubxactTest, SubtransactionCounterLimit)
{
    ASSERT_EQ(run_statement(kSubBegin), nullptr);
    ASSERT_EQ(run_statement([] { SetLastSubTransactionIdForTesting(UINT32_MAX - 1); }), nullptr);
    ASSERT_EQ(run_statement(savepoint("last")), nullptr);
    ASSERT_EQ(run_statement([] { EXPECT_EQ(GetCurrentSubTransactionId(), UINT32_MAX); }),
              nullptr);

    ErrorData *error = run_statement(savepoint("one too many"));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot have more than 2^32-1 subtransactions in a transaction");
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_EQ(GetCurrentSubTransactionId(), UINT32_MAX) << "the failed push kept no level";
    EXPECT_EQ(GetCurrentTransactionNestLevel(), 2);
    EXPECT_EQ(TransactionBlockStatusCode(), 'E');

    /* Restarting the savepoint needs a new id too; only ROLLBACK gets out. */
    error = run_statement(rollback_to("last"));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot have more than 2^32-1 subtransactions in a transaction");
    ASSERT_EQ(run_statement(kSubRollback), nullptr);
    EXPECT_FALSE(IsTransactionOrTransactionBlock());

    ASSERT_EQ(run_statement(kSubBegin), nullptr);
    EXPECT_EQ(run_statement(savepoint("a")), nullptr) << "the next transaction counts again";
    ASSERT_EQ(run_statement(kSubRollback), nullptr);
}

/* The committed children of the current level, as a vector. */
std::vector<TransactionId>
committed_children()
{
    TransactionId *children;
    int count = xactGetCommittedChildren(&children);
    return std::vector<TransactionId>(children, children + count);
}

/*
 * A committed level hands its id and its children to its parent, in id order; an aborted
 * one takes its own with it, aborted at once; a level that never wrote hands on nothing and
 * writes no record. The top-level commit marks the whole tree committed.
 */
TEST_F(SubxactTest, CommittedLevelsHandTheirIdsToTheParent)
{
    TransactionId top = InvalidTransactionId;
    TransactionId a = InvalidTransactionId;
    TransactionId b = InvalidTransactionId;
    TransactionId c = InvalidTransactionId;
    TransactionId d = InvalidTransactionId;

    ASSERT_EQ(run_statement(kSubBegin), nullptr);
    ASSERT_EQ(run_statement(savepoint("reader")), nullptr);
    XLogRecPtr before = GetXLogInsertRecPtr();
    ASSERT_EQ(run_statement(release("reader")), nullptr);
    ASSERT_EQ(run_statement(savepoint("reader")), nullptr);
    ASSERT_EQ(run_statement(rollback_to("reader")), nullptr);
    ASSERT_EQ(run_statement(release("reader")), nullptr);
    EXPECT_EQ(GetXLogInsertRecPtr(), before) << "a level without an id writes nothing";
    ASSERT_EQ(run_statement([] { EXPECT_TRUE(committed_children().empty()); }), nullptr);

    /* a contains b; both write; the parent's id is assigned first. */
    ASSERT_EQ(run_statement(savepoint("a")), nullptr);
    ASSERT_EQ(run_statement(savepoint("b")), nullptr);
    ASSERT_EQ(run_statement([&] {
                  b = GetCurrentTransactionId();
                  a = SubTransGetParent(b);
              }),
              nullptr);
    ASSERT_EQ(run_statement(release("a")), nullptr);
    ASSERT_EQ(run_statement([&] {
                  top = GetTopTransactionId();
                  EXPECT_TRUE(TransactionIdPrecedes(top, a));
                  EXPECT_TRUE(TransactionIdPrecedes(a, b));
                  EXPECT_EQ(committed_children(), (std::vector<TransactionId>{a, b}));
                  EXPECT_EQ(SubTransGetParent(b), a);
                  EXPECT_EQ(SubTransGetParent(a), top);
              }),
              nullptr);

    /* c writes and is rolled back: aborted at once, and no longer current. */
    ASSERT_EQ(run_statement(savepoint("c")), nullptr);
    ASSERT_EQ(run_statement([&] { c = GetCurrentTransactionId(); }), nullptr);
    ASSERT_EQ(run_statement(rollback_to("c")), nullptr);
    ASSERT_EQ(run_statement([&] {
                  EXPECT_TRUE(TransactionIdDidAbort(c));
                  EXPECT_FALSE(TransactionIdIsCurrentTransactionId(c));
                  EXPECT_TRUE(TransactionIdIsCurrentTransactionId(b));
                  d = GetCurrentTransactionId(); /* the restarted savepoint's own id */
              }),
              nullptr);
    ASSERT_EQ(run_statement(kSubCommit), nullptr);

    for (TransactionId xid : {top, a, b, d})
        EXPECT_TRUE(TransactionIdDidCommit(xid)) << xid;
    EXPECT_TRUE(TransactionIdDidAbort(c));
}

/* Calls recorded by the subtransaction callback, as "event:own:parent". */
std::vector<std::string> subxact_callback_calls;
/* The event whose callback raises an ERROR, or -1 for none. */
int subxact_callback_failing_event = -1;

void
record_subxact_event(SubXactEvent event, SubTransactionId own, SubTransactionId parent, void *)
{
    subxact_callback_calls.push_back(std::to_string(event) + ":" + std::to_string(own) + ":" +
                                     std::to_string(parent));
    if ((int) event == subxact_callback_failing_event)
        elog(ERROR, "callback failed");
}

/*
 * Internal subtransactions, nested, with an ERROR inside the inner one and inside a
 * callback: each is rolled back alone and the next call works; callbacks see every event.
 */
TEST_F(SubxactTest, InternalSubtransactionsSurviveErrors)
{
    subxact_callback_calls.clear();
    subxact_callback_failing_event = -1;
    RegisterSubXactCallback(record_subxact_event, nullptr);

    StartTransactionCommand();
    MemoryContext statement_context = CurrentMemoryContext;

    BeginInternalSubTransaction("outer");
    EXPECT_EQ(CurrentMemoryContext, CurTransactionContext) << "the new level's memory is current";
    EXPECT_NE(CurTransactionContext, TopTransactionContext);
    BeginInternalSubTransaction(nullptr);
    EXPECT_EQ(GetCurrentTransactionNestLevel(), 3);

    ErrorData *error = capture_error([] { elog(ERROR, "inside"); });
    ASSERT_NE(error, nullptr);
    RollbackAndReleaseCurrentSubTransaction();
    EXPECT_EQ(GetCurrentTransactionNestLevel(), 2);
    EXPECT_TRUE(IsTransactionState());

    /* The callback fails before the commit: the level is still live and can be rolled back. */
    BeginInternalSubTransaction(nullptr);
    subxact_callback_failing_event = SUBXACT_EVENT_PRE_COMMIT_SUB;
    error = capture_error([] { ReleaseCurrentSubTransaction(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "callback failed");
    subxact_callback_failing_event = -1;
    RollbackAndReleaseCurrentSubTransaction();
    EXPECT_EQ(GetCurrentTransactionNestLevel(), 2);

    ReleaseCurrentSubTransaction();
    EXPECT_EQ(GetCurrentTransactionNestLevel(), 1);
    MemoryContextSwitchTo(statement_context);
    CommitTransactionCommand();
    UnregisterSubXactCallback(record_subxact_event, nullptr);

    EXPECT_EQ(subxact_callback_calls,
              (std::vector<std::string>{"0:2:1", "0:3:2", "2:3:2", "0:4:2", "3:4:2", "2:4:2",
                                        "3:2:1", "1:2:1"}));
    EXPECT_FALSE(IsTransactionOrTransactionBlock());
}

/* Releasing or rolling back an internal level that is not there is refused. */
TEST_F(SubxactTest, InternalSubtransactionStateChecks)
{
    StartTransactionCommand();
    ErrorData *error = capture_error([] { ReleaseCurrentSubTransaction(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "ReleaseCurrentSubTransaction: unexpected state STARTED");
    CommitTransactionCommand();
}

/* What a committed level allocated and still holds lives on until its parent ends. */
TEST_F(SubxactTest, CommittedLevelMemoryStaysWithTheParent)
{
    StartTransactionCommand();
    BeginInternalSubTransaction(nullptr);
    char *kept = MemoryContextStrdup(CurTransactionContext, "kept");
    MemoryContext level_context = CurTransactionContext;
    ReleaseCurrentSubTransaction();
    EXPECT_EQ(GetMemoryChunkContext(kept), level_context);
    EXPECT_EQ(MemoryContextGetParent(level_context), TopTransactionContext);
    EXPECT_STREQ(kept, "kept");

    /* An empty one goes at once. */
    BeginInternalSubTransaction(nullptr);
    MemoryContext empty_context = CurTransactionContext;
    ReleaseCurrentSubTransaction();
    bool still_there = false;
    for (MemoryContext child = TopTransactionContext->first_child; child != nullptr;
         child = child->next_sibling)
        still_there |= child == empty_context;
    EXPECT_FALSE(still_there);
    CommitTransactionCommand();
}

/* The state for parallel workers: a 32-byte header, then every current id in unsigned order. */
TEST_F(SubxactTest, SerializedStateListsEveryCurrentId)
{
    std::vector<TransactionId> expected;
    StartTransactionCommand();
    EXPECT_EQ(EstimateTransactionStateSpace(), 32u) << "no id yet";
    expected.push_back(GetTopTransactionId());
    for (int i = 0; i < 2; i++) {
        BeginInternalSubTransaction(nullptr);
        expected.push_back(GetCurrentTransactionId());
        ReleaseCurrentSubTransaction();
    }
    BeginInternalSubTransaction(nullptr);
    expected.push_back(GetCurrentTransactionId());

    Size size = EstimateTransactionStateSpace();
    ASSERT_EQ(size, 32u + 4 * expected.size());
    std::vector<char> buffer(size);
    SerializeTransactionState(size, buffer.data());
    int32 count;
    memcpy(&count, buffer.data() + 28, sizeof(count));
    ASSERT_EQ(count, (int32) expected.size());
    std::vector<TransactionId> ids(count);
    memcpy(ids.data(), buffer.data() + 32, count * sizeof(TransactionId));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);

    uint64 top;
    uint64 current;
    memcpy(&top, buffer.data() + 8, sizeof(top));
    memcpy(&current, buffer.data() + 16, sizeof(current));
    EXPECT_EQ(top, U64FromFullTransactionId(GetTopFullTransactionId()));
    EXPECT_EQ(current, U64FromFullTransactionId(GetCurrentFullTransactionId()));
    CommandId command;
    memcpy(&command, buffer.data() + 24, sizeof(command));
    EXPECT_EQ(command, GetCurrentCommandId(false));
    AbortOutOfAnyTransaction();
}

} // namespace
