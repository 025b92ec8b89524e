/*
 * utility_test.cpp
 *    Statement facts from real statement text (the raw parser's trees): command tags, log
 *    classes and read-only classes; and the dispatcher's state checks, which refuse a
 *    statement before its command runs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>

#include "../access/xact_test_support.h"
#include "error_capture.h"
#include "nodes/stmt_nodes.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/guc_vars.h"

namespace {

/* The raw statement of one statement's text. */
Node *
ut_statement(const char *text)
{
    List *raw = qz_parse_query(text);
    EXPECT_EQ(list_length(raw), 1) << text;
    return ((RawStmt *) linitial(raw))->stmt;
}

TEST(UtilityFacts, CommandTagsLogClassesAndReadOnlyClasses)
{
    struct Case
    {
        const char *text;
        const char *tag;
        LogStmtLevel log_level;
        int read_only; /* -1: not a utility statement */
    } cases[] = {
        {"select 1", "SELECT", LOGSTMT_ALL, -1},
        {"select 1 into t", "SELECT", LOGSTMT_DDL, -1},
        {"insert into t values (1)", "INSERT", LOGSTMT_MOD, -1},
        {"update t set a = 1", "UPDATE", LOGSTMT_MOD, -1},
        {"delete from t", "DELETE", LOGSTMT_MOD, -1},
        {"begin", "BEGIN", LOGSTMT_ALL, COMMAND_IS_STRICTLY_READ_ONLY},
        {"start transaction", "START TRANSACTION", LOGSTMT_ALL, COMMAND_IS_STRICTLY_READ_ONLY},
        {"rollback to savepoint a", "ROLLBACK", LOGSTMT_ALL, COMMAND_IS_STRICTLY_READ_ONLY},
        {"prepare transaction 'x'", "PREPARE TRANSACTION", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN},
        {"truncate t", "TRUNCATE TABLE", LOGSTMT_MOD, COMMAND_IS_NOT_READ_ONLY},
        {"copy t from stdin", "COPY", LOGSTMT_MOD, COMMAND_OK_IN_READ_ONLY_TXN},
        {"copy t to stdout", "COPY", LOGSTMT_ALL, COMMAND_IS_STRICTLY_READ_ONLY},
        {"lock table t in access share mode", "LOCK TABLE", LOGSTMT_ALL,
         COMMAND_IS_STRICTLY_READ_ONLY},
        {"lock table t in exclusive mode", "LOCK TABLE", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN},
        {"set work_mem = 64", "SET", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"reset all", "RESET", LOGSTMT_ALL, COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"show work_mem", "SHOW", LOGSTMT_ALL, COMMAND_IS_STRICTLY_READ_ONLY},
        {"close all", "CLOSE CURSOR ALL", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"close c", "CLOSE CURSOR", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"move 1 from c", "MOVE", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"fetch 1 from c", "FETCH", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"deallocate all", "DEALLOCATE ALL", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"discard temp", "DISCARD TEMP", LOGSTMT_ALL,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
        {"vacuum", "VACUUM", LOGSTMT_ALL, COMMAND_OK_IN_READ_ONLY_TXN},
        {"analyze", "ANALYZE", LOGSTMT_ALL, COMMAND_OK_IN_READ_ONLY_TXN},
        {"listen x", "LISTEN", LOGSTMT_ALL, COMMAND_OK_IN_READ_ONLY_TXN},
        {"checkpoint", "CHECKPOINT", LOGSTMT_ALL, COMMAND_IS_STRICTLY_READ_ONLY},
        {"explain insert into t values (1)", "EXPLAIN", LOGSTMT_ALL,
         COMMAND_IS_STRICTLY_READ_ONLY},
        {"explain analyze insert into t values (1)", "EXPLAIN", LOGSTMT_MOD,
         COMMAND_IS_STRICTLY_READ_ONLY},
        {"explain (analyze true, analyze false) insert into t values (1)", "EXPLAIN",
         LOGSTMT_ALL, COMMAND_IS_STRICTLY_READ_ONLY},
        {"prepare p as insert into t values (1)", "PREPARE", LOGSTMT_MOD,
         COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY},
    };
    MemoryContext context = AllocSetContextCreate(TopMemoryContext, "utility test",
                                                  MEMCTX_SIZES_DEFAULT);
    MemoryContext old = MemoryContextSwitchTo(context);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Node *stmt = ut_statement(c.text);
        EXPECT_STREQ(GetCommandTagName(CreateCommandTag(stmt)), c.tag);
        EXPECT_EQ(GetCommandLogLevel(stmt), c.log_level);
        if (c.read_only >= 0)
            EXPECT_EQ(ClassifyUtilityCommandAsReadOnly(stmt), c.read_only);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(context);
}

/* A planned utility statement of the text. */
PlannedStmt *
ut_planned(const char *text)
{
    PlannedStmt *pstmt = makeNode(PlannedStmt);
    pstmt->commandType = CMD_UTILITY;
    pstmt->canSetTag = true;
    pstmt->utilityStmt = ut_statement(text);
    return pstmt;
}

TEST(UtilityDispatch, StateChecksComeBeforeTheCommand)
{
    TransactionSession session;
    StartTransactionCommand();
    struct Case
    {
        const char *what;
        const char *text;
        bool read_only;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"a change of data in a read-only transaction", "truncate t", true,
         ERRCODE_READ_ONLY_SQL_TRANSACTION,
         "cannot execute TRUNCATE TABLE in a read-only transaction"},
        {"VACUUM is allowed in a read-only transaction (and then not available)", "vacuum", true,
         ERRCODE_FEATURE_NOT_SUPPORTED, "VACUUM is not available in this build yet"},
        {"LOCK TABLE outside a block", "lock table t", false, ERRCODE_NO_ACTIVE_SQL_TRANSACTION,
         "LOCK TABLE can only be used in transaction blocks"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlannedStmt *pstmt = ut_planned(c.text);
        XactReadOnly = c.read_only;
        ErrorData *error = capture_error([&] {
            ProcessUtility(pstmt, c.text, false, PROCESS_UTILITY_TOPLEVEL, nullptr, nullptr,
                           None_Receiver, nullptr);
        });
        XactReadOnly = false;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, c.sqlstate);
        EXPECT_STREQ(error->message, c.message);
        AbortCurrentTransaction();
        StartTransactionCommand();
    }
    AbortCurrentTransaction();
}

} // namespace
