/*
 * query_messages_test.cpp
 *    The query messages as a client sees them, byte for byte: the server side runs the
 *    command loop in a forked child with the planner and executor replaced by the test
 *    double (stage_double.h), the client sends raw messages. Checked: result groups of a
 *    multi-statement Query and its one implicit transaction, the empty query, the empty
 *    Parse, parameter and result-format errors, row limits with PortalSuspended and their
 *    log lines, the failed-transaction rule, and the skip until Sync.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "../access/xact_test_support.h"
#include "../utils/cache/catalog_test_support.h"
#include "access/xact.h"
#include "libzk/zkcomm.h"
#include "raw_client.h"
#include "stage_double.h"
#include "tcop/backend_startup.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/guc_vars.h"
#include "utils/timeout.h"

namespace {

std::string
qm_message(char type, const std::string &body)
{
    return std::string(1, type) + be32((uint32) body.size() + 4) + body;
}

std::string
qm_cstr(const std::string &text)
{
    return text + std::string(1, '\0');
}

std::string
qm_int16(int value)
{
    return std::string(1, (char) ((value >> 8) & 0xff)) + std::string(1, (char) (value & 0xff));
}

std::string
qm_query(const std::string &text)
{
    return qm_message('Q', qm_cstr(text));
}

/* Parse of a statement with the given parameter types. */
std::string
qm_parse(const std::string &name, const std::string &text, const std::vector<uint32> &types = {})
{
    std::string body = qm_cstr(name) + qm_cstr(text) + qm_int16((int) types.size());
    for (uint32 type : types)
        body += be32(type);
    return qm_message('P', body);
}

/* Bind of text parameters (nullptr-free) with the given result format codes. */
std::string
qm_bind(const std::string &portal, const std::string &statement,
        const std::vector<std::string> &values = {}, const std::vector<int> &result_formats = {})
{
    std::string body = qm_cstr(portal) + qm_cstr(statement) + qm_int16(0) +
                       qm_int16((int) values.size());
    for (const std::string &value : values)
        body += be32((uint32) value.size()) + value;
    body += qm_int16((int) result_formats.size());
    for (int format : result_formats)
        body += qm_int16(format);
    return qm_message('B', body);
}

std::string
qm_execute(const std::string &portal, uint32 max_rows)
{
    return qm_message('E', qm_cstr(portal) + be32(max_rows));
}

const std::string qm_sync = qm_message('S', "");
const std::string qm_terminate = qm_message('X', "");

uint32
qm_be32_at(const std::string &s, size_t at)
{
    return ((uint32) (uint8) s[at] << 24) | ((uint32) (uint8) s[at + 1] << 16) |
           ((uint32) (uint8) s[at + 2] << 8) | (uint8) s[at + 3];
}

/*
 * One line per message: data rows as "D 1,2,3" (text values), row descriptions as
 * "T c1,c2", command completions as "C <tag>", everything else as describe_messages says.
 */
std::vector<std::string>
qm_lines(const std::string &stream)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at + 5 <= stream.size()) {
        char type = stream[at];
        uint32 length = qm_be32_at(stream, at + 1);
        std::string frame = stream.substr(at, 1 + length);
        std::string body = frame.substr(5);
        at += 1 + length;
        if (type == 'D') {
            std::string line = "D ";
            int count = ((uint8) body[0] << 8) | (uint8) body[1];
            size_t position = 2;
            for (int i = 0; i < count; i++) {
                int32 len = (int32) qm_be32_at(body, position);
                position += 4;
                line += (i > 0 ? "," : "") + (len < 0 ? std::string("null")
                                                       : body.substr(position, (size_t) len));
                position += len < 0 ? 0 : (size_t) len;
            }
            lines.push_back(line);
        } else if (type == 'T') {
            std::string line = "T ";
            int count = ((uint8) body[0] << 8) | (uint8) body[1];
            size_t position = 2;
            for (int i = 0; i < count; i++) {
                size_t end = body.find('\0', position);
                line += (i > 0 ? "," : "") + body.substr(position, end - position);
                position = end + 1 + 18;
            }
            lines.push_back(line);
        } else if (type == 'C') {
            lines.push_back("C " + body.substr(0, body.find('\0')));
        } else {
            std::vector<std::string> one = describe_messages(frame);
            lines.insert(lines.end(), one.begin(), one.end());
        }
    }
    if (at < stream.size())
        lines.push_back("raw " + stream.substr(at));
    return lines;
}

/* Transaction ends, written to the log so that the client side can see them. */
void
qm_log_transaction_end(XactEvent event, void *arg)
{
    if (event == XACT_EVENT_COMMIT)
        elog(LOG, "test: transaction committed");
    else if (event == XACT_EVENT_ABORT)
        elog(LOG, "test: transaction aborted");
}

struct QmSession
{
    int log_statement = LOGSTMT_NONE;
};

/* The session's fixtures live until the loop ends the process, reachable until then. */
TransactionSession *qm_session = nullptr;
CatalogFixture *qm_catalogs = nullptr;

int
qm_run_session(ClientSocket *client, const QmSession &setup)
{
    Port *port = zk_init(client);
    MyProcPort = port;
    port->protocol_version = QZ_PROTOCOL(3, 0);
    FrontendProtocol = QZ_PROTOCOL(3, 0);
    whereToSendOutput = dest_remote;
    InitializeTimeouts();
    qm_session = new TransactionSession();
    /* Prepared statements capture the search path: it resolves against empty catalogs. */
    StartTransactionCommand();
    MemoryContextSwitchTo(TopMemoryContext);
    qm_catalogs = new CatalogFixture();
    CommitTransactionCommand();
    stage_double_install();
    log_statement = setup.log_statement;
    RegisterXactCallback(qm_log_transaction_end, nullptr);
    command_loop();
}

struct QmRun
{
    std::vector<std::string> lines;
    std::string log;
    int exit_status;
};

QmRun
qm_talk(const std::string &input, const QmSession &setup = {})
{
    ServerRun run = run_server([&](ClientSocket *client) { return qm_run_session(client, setup); },
                               {{input + qm_terminate, 0}});
    std::vector<std::string> lines = qm_lines(run.step_replies[0] + run.final_reply);
    return {lines, run.log, run.exit_status};
}

size_t
qm_count(const std::string &log, const std::string &what)
{
    size_t count = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        count++;
    return count;
}

using Lines = std::vector<std::string>;

TEST(QueryMessages, SimpleQueriesSendOneGroupPerStatementInOneTransaction)
{
    struct Case
    {
        const char *what;
        std::string input;
        Lines output;
        size_t commits;
        size_t aborts;
    } cases[] = {
        {"two statements: two result groups, one implicit transaction",
         qm_query("select * from one; select * from three"),
         {"Z I", "T c1", "D 1", "C SELECT 1", "T c1", "D 1", "D 2", "D 3", "C SELECT 3", "Z I"},
         1, 0},
        {"an error in the second statement undoes the first",
         qm_query("insert into t values (1); select * from broken"),
         {"Z I", "C INSERT 0 1", "E ERROR 22012 division by zero", "Z I"},
         0, 1},
        {"an empty query sends only the empty-query response",
         qm_query(""),
         {"Z I", "I ", "Z I"},
         1, 0},
        {"a statement the stages refuse fails alone and the session goes on",
         qm_query("select * from nowhere") + qm_query("select * from one"),
         {"Z I", "E ERROR 0A000 the test double does not know this statement", "Z I", "T c1",
          "D 1", "C SELECT 1", "Z I"},
         1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QmRun run = qm_talk(c.input);
        EXPECT_EQ(run.lines, c.output) << run.log;
        EXPECT_EQ(qm_count(run.log, "test: transaction committed"), c.commits) << run.log;
        EXPECT_EQ(qm_count(run.log, "test: transaction aborted"), c.aborts) << run.log;
        EXPECT_EQ(run.exit_status, 0) << run.log;
    }
}

TEST(QueryMessages, ExtendedMessagesAndTheirErrors)
{
    struct Case
    {
        const char *what;
        std::string input;
        Lines output;
    } cases[] = {
        {"a Parse of the empty text succeeds and its Execute sends the empty-query response",
         qm_parse("", "") + qm_bind("", "") + qm_execute("", 0) + qm_sync,
         {"Z I", "1 ", "2 ", "I ", "Z I"}},
        {"a parameter is bound, converted by its type and still there at a later Execute",
         qm_parse("s", "select $1", {23}) + qm_bind("", "s", {"42"}) + qm_message('H', "") +
             qm_execute("", 0) + qm_sync,
         {"Z I", "1 ", "2 ", "D 42", "C SELECT 1", "Z I"}},
        {"Bind without the statement's parameter; the rest is skipped until Sync",
         qm_parse("s1", "select $1", {23}) + qm_bind("", "s1") + qm_execute("", 0) +
             qm_message('D', "P" + qm_cstr("")) + qm_sync + qm_query("select * from one"),
         {"Z I", "1 ",
          "E ERROR 08P01 bind message supplies 0 parameters, but prepared statement \"s1\" "
          "requires 1",
          "Z I", "T c1", "D 1", "C SELECT 1", "Z I"}},
        {"a parameter of no type is refused at Parse",
         qm_parse("", "select $1", {0}) + qm_sync,
         {"Z I", "E ERROR 42P18 could not determine data type of parameter $1", "Z I"}},
        {"two statements cannot be prepared",
         qm_parse("", "select * from one; select * from one") + qm_sync,
         {"Z I", "E ERROR 42601 cannot insert multiple commands into a prepared statement",
          "Z I"}},
        {"two result formats for three columns",
         qm_parse("", "select * from wide") + qm_bind("", "", {}, {0, 0}) + qm_sync,
         {"Z I", "1 ", "E ERROR 08P01 bind message has 2 result formats but query has 3 columns",
          "Z I"}},
        {"a result format code other than text or binary",
         qm_parse("", "select * from one") + qm_bind("", "", {}, {2}) + qm_execute("", 0) +
             qm_sync,
         {"Z I", "1 ", "2 ", "E ERROR 22023 unsupported format code: 2", "Z I"}},
        {"the unnamed statement missing, a portal missing",
         qm_bind("", "") + qm_sync + qm_execute("nope", 0) + qm_sync,
         {"Z I", "E ERROR 26000 unnamed prepared statement does not exist", "Z I",
          "E ERROR 34000 portal \"nope\" does not exist", "Z I"}},
        {"a simple query drops the unnamed statement",
         qm_parse("", "select * from one") + qm_sync + qm_query("select * from one") +
             qm_bind("", "") + qm_sync,
         {"Z I", "1 ", "Z I", "T c1", "D 1", "C SELECT 1", "Z I",
          "E ERROR 26000 unnamed prepared statement does not exist", "Z I"}},
        /*
         * The portal describes the planned columns; the statement describes what analysis
         * gave it, and the stand-in analysis leaves a SELECT without columns.
         */
        {"Describe of a portal and of a statement",
         qm_parse("w", "select * from wide") + qm_bind("p", "w", {}, {0}) +
             qm_message('D', "P" + qm_cstr("p")) + qm_message('D', "S" + qm_cstr("w")) +
             qm_sync,
         {"Z I", "1 ", "2 ", "T c1,c2,c3", std::string("t ") + std::string(2, '\0'),
          "T ", "Z I"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QmRun run = qm_talk(c.input);
        EXPECT_EQ(run.lines, c.output) << run.log;
        EXPECT_EQ(run.exit_status, 0) << run.log;
    }
}

TEST(QueryMessages, RowLimitSuspendsThePortalAndTheNextExecuteFetches)
{
    QmSession setup;
    setup.log_statement = LOGSTMT_ALL;
    QmRun run = qm_talk(qm_parse("", "select * from three") + qm_bind("", "") +
                            qm_execute("", 2) + qm_execute("", 2) + qm_sync,
                        setup);
    EXPECT_EQ(run.lines, (Lines{"Z I", "1 ", "2 ", "D 1", "D 2", "s ", "D 3", "C SELECT 1",
                                "Z I"}))
        << run.log;
    size_t first = run.log.find("execute <unnamed>: select * from three");
    size_t second = run.log.find("execute fetch from <unnamed>: select * from three");
    EXPECT_NE(first, std::string::npos) << run.log;
    EXPECT_NE(second, std::string::npos) << run.log;
    EXPECT_LT(first, second) << run.log;
    /* The pipeline is one transaction, committed at Sync. */
    EXPECT_EQ(qm_count(run.log, "test: transaction committed"), 1u) << run.log;
}

TEST(QueryMessages, FailedTransactionBlockRunsOnlyTransactionEndingStatements)
{
    struct Case
    {
        const char *what;
        std::string input;
        Lines output;
    } cases[] = {
        {"simple queries: refused until ROLLBACK",
         qm_query("begin") + qm_query("select * from broken") + qm_query("select * from one") +
             qm_query("rollback") + qm_query("select * from one"),
         {"Z I", "C BEGIN", "Z T", "E ERROR 22012 division by zero", "Z E",
          "E ERROR 25P02 current transaction is aborted, commands ignored until end of "
          "transaction block",
          "Z E", "C ROLLBACK", "Z I", "T c1", "D 1", "C SELECT 1", "Z I"}},
        {"COMMIT of a failed block reports ROLLBACK",
         qm_query("begin") + qm_query("select * from broken") + qm_query("commit"),
         {"Z I", "C BEGIN", "Z T", "E ERROR 22012 division by zero", "Z E", "C ROLLBACK",
          "Z I"}},
        {"extended: Parse of a SELECT refused, Parse, Bind and Execute of ROLLBACK run",
         qm_query("begin") + qm_query("select * from broken") +
             qm_parse("", "select * from one") + qm_sync + qm_parse("", "rollback") +
             qm_bind("", "") + qm_execute("", 0) + qm_sync,
         {"Z I", "C BEGIN", "Z T", "E ERROR 22012 division by zero", "Z E",
          "E ERROR 25P02 current transaction is aborted, commands ignored until end of "
          "transaction block",
          "Z E", "1 ", "2 ", "C ROLLBACK", "Z I"}},
        {"a statement that returns no rows is still described",
         qm_parse("r", "rollback") + qm_sync + qm_query("begin") +
             qm_query("select * from broken") + qm_message('D', "S" + qm_cstr("r")) + qm_sync +
             qm_query("rollback"),
         {"Z I", "1 ", "Z I", "C BEGIN", "Z T", "E ERROR 22012 division by zero", "Z E",
          std::string("t ") + std::string(2, '\0'), "n ", "Z E", "C ROLLBACK", "Z I"}},
        {"two statements in one Query after COMMIT start a new block",
         qm_query("insert into t values (1); commit; insert into t values (1)"),
         {"Z I", "C INSERT 0 1", "N WARNING 25P01 there is no transaction in progress",
          "C COMMIT", "C INSERT 0 1", "Z I"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QmRun run = qm_talk(c.input);
        EXPECT_EQ(run.lines, c.output) << run.log;
        EXPECT_EQ(run.exit_status, 0) << run.log;
    }
}

} // namespace
