/*
 * query_fe_test.cpp
 *    Running statements against a scripted server: the simple and extended query messages
 *    byte for byte, results and their accessors, error texts at each verbosity, notices,
 *    notifications and parameter changes, COPY in both directions, cancelling (from a
 *    signal handler, too), and what happens when the server's messages are truncated,
 *    oversized or malformed, including a fuzzed reply stream.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <poll.h>
#include <signal.h>
#include <sys/time.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "libzk_test_support.h"
#include "zk-int.h"

namespace
{

/* A connection to a scripted server whose script, after the login, is the given one. */
class Session
{
  public:
    explicit Session(std::function<void(ScriptPeer &)> after_login,
                     const std::string &key = "KEY4")
    {
        server_.run([after_login, key](ScriptServer &s) {
            ScriptPeer peer = s.accept();
            login(peer, 4242, key);
            after_login(peer);
        });
        conn_ = ZKconnect(server_.conninfo("user=u").c_str());
        EXPECT_EQ(ZKconnStatus(conn_), ZK_CONNECTION_OK) << ZKconnErrorText(conn_);
    }
    ~Session() { close(); }
    ZkConn *conn() const { return conn_; }
    void close()
    {
        ZKcloseConnection(conn_);
        conn_ = nullptr;
    }
    ScriptServer &server() { return server_; }
    std::string finish() { return server_.finish(); }

  private:
    ScriptServer server_;
    ZkConn *conn_ = nullptr;
};

std::string
query_message(const std::string &text)
{
    return message('Q', cstr(text));
}

TEST(LibzkQuery, RowsAndTheirAccessors)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_bytes(query_message("select a, b from t"), "query");
        std::string columns = be16(2) + cstr("a") + be32(16384) + be16(1) + be32(23) + be16(4) +
                              be32(-1) + be16(0) + cstr("B") + be32(0) + be16(0) + be32(25) +
                              be16(-1) + be32(-1) + be16(0);
        peer.send(message('T', columns) + data_row({"1", "x"}) + data_row({"2", nullptr}) +
                  data_row({"3", ""}) + command_complete("SELECT 3") + ready_for_query());
    });
    ZkResult *res = ZKrunQuery(session.conn(), "select a, b from t");
    ASSERT_EQ(ZKresultStatus(res), ZKRES_TUPLES_OK) << ZKresultErrorText(res);
    EXPECT_STREQ(ZKresultStatusName(ZKresultStatus(res)), "ZKRES_TUPLES_OK");
    EXPECT_EQ(ZKrowCount(res), 3);
    EXPECT_EQ(ZKcolumnCount(res), 2);
    EXPECT_STREQ(ZKcolumnName(res, 0), "a");
    EXPECT_STREQ(ZKcolumnName(res, 1), "B");
    EXPECT_EQ(ZKcolumnNumber(res, "A"), 0);   /* folded to lower case */
    EXPECT_EQ(ZKcolumnNumber(res, "b"), -1);  /* the column is "B" */
    EXPECT_EQ(ZKcolumnNumber(res, "\"B\""), 1);
    EXPECT_EQ(ZKcolumnType(res, 0), 23u);
    EXPECT_EQ(ZKcolumnType(res, 1), 25u);
    EXPECT_EQ(ZKcolumnTypeModifier(res, 0), -1);
    EXPECT_EQ(ZKcolumnFormat(res, 0), 0);
    EXPECT_EQ(ZKresultIsBinary(res), 0);
    EXPECT_STREQ(ZKcellText(res, 0, 1), "x");
    EXPECT_EQ(ZKcellLength(res, 0, 1), 1);
    EXPECT_EQ(ZKcellIsNull(res, 1, 1), 1);
    EXPECT_STREQ(ZKcellText(res, 1, 1), "");
    EXPECT_EQ(ZKcellIsNull(res, 2, 1), 0);
    EXPECT_STREQ(ZKcellText(res, 2, 1), "");
    EXPECT_STREQ(ZKcommandTag(res), "SELECT 3");
    EXPECT_STREQ(ZKaffectedRows(res), "3");
    EXPECT_STREQ(ZKresultErrorText(res), "");
    /* Outside the result: nothing, never a crash. */
    EXPECT_EQ(ZKcellText(res, 3, 0), nullptr);
    EXPECT_EQ(ZKcellText(res, 0, 2), nullptr);
    EXPECT_EQ(ZKcellText(res, -1, 0), nullptr);
    EXPECT_EQ(ZKcolumnName(res, -1), nullptr);
    EXPECT_EQ(ZKcellIsNull(res, 9, 9), 1);
    ZKfreeResult(res);
    EXPECT_EQ(ZKrowCount(nullptr), 0);
    EXPECT_EQ(ZKresultStatus(nullptr), ZKRES_FATAL_ERROR);
    EXPECT_EQ(session.finish(), "");
}

/*
 * Rows are stored in a few growing blocks of the result, not one allocation per row or
 * value: 20,000 rows of three values take a handful of blocks.
 */
TEST(LibzkQuery, RowsShareFewAllocations)
{
    const int rows = 20000;
    Session session([&](ScriptPeer &peer) {
        peer.expect_message('Q');
        std::string reply = row_description({"id", "name", "flag"});
        for (int i = 0; i < rows; i++) {
            std::string id = std::to_string(i);
            reply += data_row({id.c_str(), "abc", i % 2 ? nullptr : "t"});
        }
        peer.send(reply + command_complete("SELECT 20000") + ready_for_query());
    });
    ZkResult *res = ZKrunQuery(session.conn(), "select");
    ASSERT_EQ(ZKrowCount(res), rows);
    EXPECT_STREQ(ZKcellText(res, rows - 1, 0), "19999");
    EXPECT_STREQ(ZKcellText(res, 12345, 1), "abc");
    EXPECT_EQ(ZKcellIsNull(res, 12345, 2), 1);
    EXPECT_STREQ(ZKcellText(res, 12344, 2), "t");
    int blocks = 0;
    for (ZkResultBlock *block = res->blocks; block != nullptr; block = block->next)
        blocks++;
    EXPECT_LE(blocks, 12);
    ZKfreeResult(res);
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, SeveralResultsAndTransactionState)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_bytes(query_message("begin; insert; select"), "query");
        peer.send(command_complete("BEGIN") + command_complete("INSERT 0 2") +
                  row_description({"n"}) + data_row({"7"}) + command_complete("SELECT 1") +
                  ready_for_query('T'));
        peer.expect_bytes(query_message("oops; select"), "second query");
        peer.send(message('E', error_fields({{'S', "ERROR"}, {'C', "42601"}, {'M', "syntax"}})) +
                  ready_for_query('E'));
    });
    ZkConn *conn = session.conn();
    ASSERT_EQ(ZKsendQueryText(conn, "begin; insert; select"), 1);
    EXPECT_EQ(ZKtransactionState(conn), ZK_TRANS_ACTIVE);
    EXPECT_EQ(ZKsendQueryText(conn, "another"), 0);
    EXPECT_STREQ(ZKconnErrorText(conn), "another command is already in progress\n");

    std::vector<std::string> tags;
    ZkResult *res;
    while ((res = ZKgetResult(conn)) != nullptr) {
        tags.push_back(ZKcommandTag(res));
        if (tags.size() == 2) {
            EXPECT_STREQ(ZKaffectedRows(res), "2");
            EXPECT_EQ(ZKinsertedOid(res), 0u);
        }
        ZKfreeResult(res);
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"BEGIN", "INSERT 0 2", "SELECT 1"}));
    EXPECT_EQ(ZKtransactionState(conn), ZK_TRANS_INTRANS);

    res = ZKrunQuery(conn, "oops; select");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
    EXPECT_STREQ(ZKresultErrorField(res, ZK_DIAG_SQLSTATE), "42601");
    EXPECT_STREQ(ZKconnErrorText(conn), "ERROR:  syntax\n");
    EXPECT_EQ(ZKtransactionState(conn), ZK_TRANS_INERROR);
    ZKfreeResult(res);
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, ErrorTextsFollowTheVerbosity)
{
    const std::string error = message(
        'E', error_fields({{'S', "ERROR"},
                           {'V', "ERROR"},
                           {'C', "42P01"},
                           {'M', "relation \"t\" does not exist"},
                           {'D', "the detail"},
                           {'H', "the hint"},
                           {'P', "15"},
                           {'W', "the context"},
                           {'s', "public"},
                           {'t', "t"},
                           {'F', "parse_relation.c"},
                           {'L', "42"},
                           {'R', "parserOpenTable"}}));
    struct Case
    {
        ZkErrorVerbosity verbosity;
        ZkContextVisibility context;
        const char *expected;
    };
    const Case cases[] = {
        {ZK_ERRORS_TERSE, ZK_SHOW_CONTEXT_ERRORS,
         "ERROR:  relation \"t\" does not exist at character 15\n"},
        {ZK_ERRORS_DEFAULT, ZK_SHOW_CONTEXT_ERRORS,
         "ERROR:  relation \"t\" does not exist at character 15\nDETAIL:  the detail\n"
         "HINT:  the hint\nCONTEXT:  the context\n"},
        {ZK_ERRORS_DEFAULT, ZK_SHOW_CONTEXT_NEVER,
         "ERROR:  relation \"t\" does not exist at character 15\nDETAIL:  the detail\n"
         "HINT:  the hint\n"},
        {ZK_ERRORS_VERBOSE, ZK_SHOW_CONTEXT_ERRORS,
         "ERROR:  42P01: relation \"t\" does not exist at character 15\nDETAIL:  the detail\n"
         "HINT:  the hint\nCONTEXT:  the context\nSCHEMA NAME:  public\nTABLE NAME:  t\n"
         "LOCATION:  parserOpenTable, parse_relation.c:42\n"},
        {ZK_ERRORS_SQLSTATE, ZK_SHOW_CONTEXT_ERRORS, "ERROR:  42P01\n"},
    };
    Session session([&](ScriptPeer &peer) {
        for (size_t i = 0; i < std::size(cases); i++) {
            peer.expect_message('Q');
            peer.send(error + ready_for_query());
        }
    });
    for (const Case &c : cases) {
        ZKsetErrorDetailLevel(session.conn(), c.verbosity);
        ZKsetErrorContextVisibility(session.conn(), c.context);
        ZkResult *res = ZKrunQuery(session.conn(), "select * from t");
        EXPECT_STREQ(ZKresultErrorText(res), c.expected);
        EXPECT_STREQ(ZKconnErrorText(session.conn()), c.expected);
        char *again = ZKresultVerboseErrorText(res, c.verbosity, c.context);
        EXPECT_STREQ(again, c.expected);
        ZKfreeMemory(again);
        ZKfreeResult(res);
    }
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, AnErrorAfterRowsReplacesThem)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_message('Q');
        peer.send(row_description({"n"}) + data_row({"1"}) + data_row({"2"}) +
                  message('E', error_fields({{'S', "ERROR"}, {'M', "division by zero"}})) +
                  ready_for_query());
    });
    ZkResult *res = ZKrunQuery(session.conn(), "select 1/n from t");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
    EXPECT_EQ(ZKrowCount(res), 0);
    EXPECT_STREQ(ZKresultErrorText(res), "ERROR:  division by zero\n");
    ZKfreeResult(res);
    EXPECT_EQ(ZKconnStatus(session.conn()), ZK_CONNECTION_OK);
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, ExtendedQueryMessagesAreByteExact)
{
    const std::string query = "select $1, $2, $3";
    Session session([&](ScriptPeer &peer) {
        std::string parse = message('P', cstr("") + cstr(query) + be16(3) + be32(23) + be32(0) +
                                             be32(17));
        std::string bind = message('B', cstr("") + cstr("") + be16(3) + be16(0) + be16(0) +
                                            be16(1) + be16(3) + be32(2) + "42" + be32(-1) +
                                            be32(2) + std::string("\x00\x01", 2) + be16(1) +
                                            be16(1));
        std::string describe = message('D', "P" + cstr(""));
        std::string execute = message('E', cstr("") + be32(0));
        peer.expect_bytes(parse + bind + describe + execute + message('S', ""), "extended query");
        std::string columns = be16(1) + cstr("v") + be32(0) + be16(0) + be32(17) + be16(-1) +
                              be32(-1) + be16(1);
        std::string row = message('D', be16(1) + be32(3) + std::string("\x00\xff\x00", 3));
        peer.send(message('1', "") + message('2', "") + message('T', columns) + row +
                  command_complete("SELECT 1") + ready_for_query());
        /* The refused commands send nothing, not even their Parse. */
        peer.expect_bytes(query_message("select 2"), "the next command");
        peer.send(command_complete("SELECT 0") + ready_for_query());
    });
    const Oid types[] = {23, 0, 17};
    const char *values[] = {"42", nullptr, "\x00\x01"};
    const int lengths[] = {0, 0, 2};
    const int formats[] = {0, 0, 1};
    ZkResult *res = ZKrunQueryWithParams(session.conn(), query.c_str(), 3, types, values, lengths,
                                         formats, 1);
    ASSERT_EQ(ZKresultStatus(res), ZKRES_TUPLES_OK) << ZKresultErrorText(res);
    EXPECT_EQ(ZKresultIsBinary(res), 1);
    EXPECT_EQ(ZKcellLength(res, 0, 0), 3);
    EXPECT_EQ(std::string(ZKcellText(res, 0, 0), 3), std::string("\x00\xff\x00", 3));
    ZKfreeResult(res);

    /* A binary parameter needs its length: refused before anything is sent. */
    const int no_lengths[] = {0, 0, -1};
    res = ZKrunQueryWithParams(session.conn(), query.c_str(), 3, types, values, no_lengths,
                               formats, 0);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
    EXPECT_STREQ(ZKresultErrorText(res), "length must be given for binary parameter 3\n");
    ZKfreeResult(res);
    res = ZKrunQueryWithParams(session.conn(), query.c_str(), 70000, nullptr, nullptr, nullptr,
                               nullptr, 0);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
    ZKfreeResult(res);
    EXPECT_EQ(ZKconnStatus(session.conn()), ZK_CONNECTION_OK);
    res = ZKrunQuery(session.conn(), "select 2");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK) << ZKresultErrorText(res);
    ZKfreeResult(res);
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, PrepareDescribeRunAndClose)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_bytes(message('P', cstr("s1") + cstr("select $1") + be16(1) + be32(23)) +
                              message('S', ""),
                          "prepare");
        peer.send(message('1', "") + ready_for_query());
        peer.expect_bytes(message('D', "S" + cstr("s1")) + message('S', ""), "describe");
        peer.send(message('t', be16(1) + be32(23)) + row_description({"x"}, 23) +
                  ready_for_query());
        peer.expect_bytes(message('D', "S" + cstr("s2")) + message('S', ""), "describe s2");
        peer.send(message('t', be16(0)) + message('n', "") + ready_for_query());
        peer.expect_bytes(message('B', cstr("") + cstr("s1") + be16(0) + be16(1) + be32(1) + "7" +
                                           be16(1) + be16(0)) +
                              message('D', "P" + cstr("")) + message('E', cstr("") + be32(0)) +
                              message('S', ""),
                          "execute");
        peer.send(message('2', "") + row_description({"x"}, 23) + data_row({"7"}) +
                  command_complete("SELECT 1") + ready_for_query());
        peer.expect_bytes(message('C', "S" + cstr("s1")) + message('S', ""), "close");
        peer.send(message('3', "") + ready_for_query());
    });
    ZkConn *conn = session.conn();
    const Oid types[] = {23};
    ZkResult *res = ZKprepareStatement(conn, "s1", "select $1", 1, types);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK) << ZKresultErrorText(res);
    ZKfreeResult(res);

    res = ZKdescribePrepared(conn, "s1");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK) << ZKresultErrorText(res);
    EXPECT_EQ(ZKparamCount(res), 1);
    EXPECT_EQ(ZKparamType(res, 0), 23u);
    EXPECT_EQ(ZKparamType(res, 1), 0u);
    EXPECT_EQ(ZKcolumnCount(res), 1);
    EXPECT_STREQ(ZKcolumnName(res, 0), "x");
    ZKfreeResult(res);

    res = ZKdescribePrepared(conn, "s2");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK) << ZKresultErrorText(res);
    EXPECT_EQ(ZKparamCount(res), 0);
    EXPECT_EQ(ZKcolumnCount(res), 0);
    ZKfreeResult(res);

    const char *values[] = {"7"};
    res = ZKrunPrepared(conn, "s1", 1, values, nullptr, nullptr, 0);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_TUPLES_OK) << ZKresultErrorText(res);
    EXPECT_STREQ(ZKcellText(res, 0, 0), "7");
    ZKfreeResult(res);

    ASSERT_EQ(ZKsendClosePrepared(conn, "s1"), 1);
    res = ZKgetResult(conn);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK);
    ZKfreeResult(res);
    EXPECT_EQ(ZKgetResult(conn), nullptr);
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, EmptyQuery)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_bytes(query_message(""), "query");
        peer.send(message('I', "") + ready_for_query());
    });
    ZkResult *res = ZKrunQuery(session.conn(), "");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_EMPTY_QUERY);
    ZKfreeResult(res);
    EXPECT_EQ(session.finish(), "");
}

void
collect_notice(void *arg, const char *text)
{
    ((std::string *) arg)->append(text);
}

TEST(LibzkQuery, NoticesNotificationsAndParameterChanges)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_message('Q');
        peer.send(message('N', error_fields({{'S', "NOTICE"}, {'M', "careful"}})) +
                  message('A', be32(99) + cstr("chan") + cstr("payload")) +
                  parameter_status("client_encoding", "LATIN1") +
                  parameter_status("standard_conforming_strings", "off") +
                  command_complete("LISTEN") + ready_for_query());
        /* A notification while the connection is idle. */
        peer.send(message('A', be32(100) + cstr("later") + cstr("")));
        peer.expect_message('X');
    });
    ZkConn *conn = session.conn();
    std::string notices;
    ZKsetNoticeProcessor(conn, collect_notice, &notices);
    ZkResult *res = ZKrunQuery(conn, "listen chan");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK);
    ZKfreeResult(res);
    EXPECT_EQ(notices, "NOTICE:  careful\n");
    EXPECT_STREQ(ZKserverParameter(conn, "client_encoding"), "LATIN1");
    EXPECT_EQ(ZKconnClientEncoding(conn), ZKencodingFromName("LATIN1"));

    ZkNotification *notification = ZKnextNotification(conn);
    ASSERT_NE(notification, nullptr);
    EXPECT_STREQ(notification->channel, "chan");
    EXPECT_STREQ(notification->payload, "payload");
    EXPECT_EQ(notification->sender_pid, 99);
    ZKfreeMemory(notification);

    /* The idle notification may have come with the reply, or may need reading. */
    while ((notification = ZKnextNotification(conn)) == nullptr) {
        struct pollfd descriptor = {ZKconnSocket(conn), POLLIN, 0};
        ASSERT_EQ(poll(&descriptor, 1, 10000), 1);
        ASSERT_EQ(ZKreadInput(conn), 1);
    }
    EXPECT_STREQ(notification->channel, "later");
    EXPECT_STREQ(notification->payload, "");
    ZKfreeMemory(notification);
    EXPECT_EQ(ZKnextNotification(conn), nullptr);
    session.close();
    EXPECT_EQ(session.finish(), "");
}

void
throwing_notice(void *arg, const char *text)
{
    throw std::runtime_error(text);
}

/* A notice processor that does not return leaves the connection at the next message. */
TEST(LibzkQuery, NoticeProcessorThatThrowsLeavesTheConnectionUsable)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_message('Q');
        peer.send(message('N', error_fields({{'S', "WARNING"}, {'M', "first"}})) +
                  row_description({"n"}) + data_row({"1"}) + command_complete("SELECT 1") +
                  ready_for_query());
        peer.expect_message('Q');
        peer.send(command_complete("SET") + ready_for_query());
    });
    ZkConn *conn = session.conn();
    ZKsetNoticeProcessor(conn, throwing_notice, nullptr);
    ASSERT_EQ(ZKsendQueryText(conn, "select 1"), 1);
    EXPECT_THROW(ZKgetResult(conn), std::runtime_error);
    ZkResult *res = ZKgetResult(conn);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_TUPLES_OK);
    EXPECT_STREQ(ZKcellText(res, 0, 0), "1");
    ZKfreeResult(res);
    EXPECT_EQ(ZKgetResult(conn), nullptr);
    ZKsetNoticeProcessor(conn, nullptr, nullptr);
    res = ZKrunQuery(conn, "set x = 1");
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK);
    ZKfreeResult(res);
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, CopyInSendsTheDataAndEnds)
{
    Session session([](ScriptPeer &peer) {
        peer.expect_bytes(query_message("copy t from stdin"), "copy");
        peer.send(message('G', std::string(1, '\0') + be16(2) + be16(0) + be16(0)));
        peer.expect_bytes(message('d', "1\ta\n") + message('d', "2\tb\n") + message('c', ""),
                          "data");
        peer.send(command_complete("COPY 2") + ready_for_query());

        peer.expect_message('Q');
        peer.send(message('G', std::string(1, '\0') + be16(0)));
        peer.expect_bytes(message('d', "x\n") + message('f', cstr("gave up")), "failed copy");
        peer.send(message('E', error_fields({{'S', "ERROR"},
                                             {'C', "57014"},
                                             {'M', "COPY from stdin failed: gave up"}})) +
                  ready_for_query());

        /* The server refuses the data at once. */
        peer.expect_message('Q');
        peer.send(message('G', std::string(1, '\0') + be16(0)) +
                  message('E', error_fields({{'S', "ERROR"}, {'M', "no room"}})) +
                  ready_for_query());
    });
    ZkConn *conn = session.conn();
    ZkResult *res = ZKrunQuery(conn, "copy t from stdin");
    ASSERT_EQ(ZKresultStatus(res), ZKRES_COPY_IN) << ZKresultErrorText(res);
    ZKfreeResult(res);
    EXPECT_EQ(ZKputCopyData(conn, "1\ta\n", 4), 1);
    EXPECT_EQ(ZKputline(conn, "2\tb\n"), 0);
    EXPECT_EQ(ZKputCopyEnd(conn, nullptr), 1);
    res = ZKgetResult(conn);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_COMMAND_OK);
    EXPECT_STREQ(ZKcommandTag(res), "COPY 2");
    EXPECT_STREQ(ZKaffectedRows(res), "2");
    ZKfreeResult(res);
    EXPECT_EQ(ZKgetResult(conn), nullptr);
    EXPECT_EQ(ZKputCopyData(conn, "late\n", 5), -1);

    res = ZKrunQuery(conn, "copy t from stdin");
    ASSERT_EQ(ZKresultStatus(res), ZKRES_COPY_IN);
    ZKfreeResult(res);
    EXPECT_EQ(ZKputCopyData(conn, "x\n", 2), 1);
    EXPECT_EQ(ZKputCopyEnd(conn, "gave up"), 1);
    res = ZKgetResult(conn);
    EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
    EXPECT_STREQ(ZKresultErrorField(res, ZK_DIAG_SQLSTATE), "57014");
    ZKfreeResult(res);
    EXPECT_EQ(ZKgetResult(conn), nullptr);

    res = ZKrunQuery(conn, "copy t from stdin");
    ASSERT_EQ(ZKresultStatus(res), ZKRES_COPY_IN);
    ZKfreeResult(res);
    EXPECT_EQ(ZKputCopyData(conn, "y\n", 2), -1);
    EXPECT_STREQ(ZKconnErrorText(conn), "ERROR:  no room\nno COPY in progress\n");
    EXPECT_EQ(ZKendcopy(conn), 1);
    EXPECT_EQ(ZKtransactionState(conn), ZK_TRANS_IDLE);
    EXPECT_EQ(session.finish(), "");
}

TEST(LibzkQuery, CopyOutDeliversRows)
{
    const std::string copy_out = message('H', std::string(1, '\0') + be16(1) + be16(0));
    Session session([&](ScriptPeer &peer) {
        peer.expect_message('Q');
        peer.send(copy_out + message('d', "1\n") +
                  message('N', error_fields({{'S', "NOTICE"}, {'M', "between rows"}})) +
                  message('d', "2\n") + message('c', "") + command_complete("COPY 2") +
                  ready_for_query());
        /* ZKendcopy reads and drops the rest of a COPY TO. */
        peer.expect_message('Q');
        peer.send(copy_out + message('d', "3\n") + message('c', "") + command_complete("COPY 1") +
                  ready_for_query());
    });
    ZkConn *conn = session.conn();
    std::string notices;
    ZKsetNoticeProcessor(conn, collect_notice, &notices);
    ZkResult *res = ZKrunQuery(conn, "copy t to stdout");
    ASSERT_EQ(ZKresultStatus(res), ZKRES_COPY_OUT) << ZKresultErrorText(res);
    ZKfreeResult(res);
    std::string rows;
    char *row;
    int length;
    while ((length = ZKgetCopyData(conn, &row, 0)) > 0) {
        rows.append(row, (size_t) length);
        ZKfreeMemory(row);
    }
    EXPECT_EQ(length, -1);
    EXPECT_EQ(rows, "1\n2\n");
    EXPECT_EQ(notices, "NOTICE:  between rows\n");
    res = ZKgetResult(conn);
    EXPECT_STREQ(ZKcommandTag(res), "COPY 2");
    ZKfreeResult(res);
    EXPECT_EQ(ZKgetResult(conn), nullptr);

    res = ZKrunQuery(conn, "copy t to stdout");
    ASSERT_EQ(ZKresultStatus(res), ZKRES_COPY_OUT);
    ZKfreeResult(res);
    EXPECT_EQ(ZKendcopy(conn), 0);
    EXPECT_EQ(ZKtransactionState(conn), ZK_TRANS_IDLE);
    EXPECT_EQ(session.finish(), "");
}

ZkCancelHandle *signal_cancel_handle;
char signal_cancel_error[256];
volatile sig_atomic_t signal_cancel_sent = -1;

void
cancel_from_signal(int)
{
    signal_cancel_sent = ZKcancelSend(signal_cancel_handle, signal_cancel_error,
                                      sizeof(signal_cancel_error));
}

/*
 * A cancel request carries the server process id and the whole key (32 bytes under 3.2);
 * ZKcancelSend works from a signal handler while the main thread waits for the result.
 */
TEST(LibzkQuery, CancelRequestsFromASignalHandlerAndACancelConnection)
{
    const std::string key(32, '\x5a');
    const std::string request = be32(44) + be32(80877102) + be32(4242) + key;
    Session session(
        [&](ScriptPeer &peer) {
            peer.expect_message('Q');
            {
                ScriptPeer canceller = peer.server().accept();
                canceller.expect_bytes(request, "cancel request from the signal handler");
            }
            peer.send(message('E', error_fields({{'S', "ERROR"},
                                                 {'C', "57014"},
                                                 {'M', "canceling statement due to user request"}})) +
                      ready_for_query());
            ScriptPeer canceller = peer.server().accept();
            canceller.expect_bytes(request, "cancel request of the cancel connection");
        },
        key);
    ZkConn *conn = session.conn();
    signal_cancel_handle = ZKcancelHandleCreate(conn);
    ASSERT_NE(signal_cancel_handle, nullptr);

    struct sigaction action = {};
    struct sigaction previous;
    action.sa_handler = cancel_from_signal;
    sigaction(SIGALRM, &action, &previous);
    struct itimerval timer = {};
    timer.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    ZkResult *res = ZKrunQuery(conn, "select pg_sleep(100)");
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(signal_cancel_sent, 1) << signal_cancel_error;
    EXPECT_STREQ(ZKresultErrorField(res, ZK_DIAG_SQLSTATE), "57014");
    ZKfreeResult(res);

    ZkCancelConn *cancel_conn = ZKcancelConnCreate(conn);
    EXPECT_EQ(ZKcancelConnRun(cancel_conn), 1) << ZKcancelConnErrorText(cancel_conn);
    ZKcancelConnFree(cancel_conn);
    EXPECT_EQ(session.finish(), "");
    ZKcancelHandleFree(signal_cancel_handle);
}

} // namespace
