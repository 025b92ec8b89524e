/*
 * malformed_fe_test.cpp
 *    What the client library does with server messages that are truncated, oversized or
 *    malformed: a connection error that says what was wrong, never a crash or a read
 *    outside a message. A seeded fuzz of the reply stream (during a query and during
 *    start-up) checks that every mutation ends in a consistent result or an error.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <random>
#include <string>
#include <vector>

#include "libzk_test_support.h"

namespace
{

void
ignore_notice(void *, const char *)
{
}

/* Sends bytes in reply to the first query and closes the connection. */
ZkResult *
query_answered_with(const std::string &reply, ZkConn **connection, ScriptServer &server)
{
    server.run([reply](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        login(peer);
        peer.expect_message('Q');
        peer.send(reply);
    });
    ZkConn *conn = ZKconnect(server.conninfo("user=u").c_str());
    EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
    ZKsetNoticeProcessor(conn, ignore_notice, nullptr);
    *connection = conn;
    return ZKrunQuery(conn, "select");
}

TEST(LibzkMalformed, BadMessagesEndTheConnectionWithAReason)
{
    struct Case
    {
        const char *what;
        std::string reply;
        const char *error;
    };
    const Case cases[] = {
        {"a length word of 3", "C" + be32(3), "invalid message length 3 in message type \"C\""},
        {"a control message over its limit", "C" + be32(30001),
         "invalid message length 30001 in message type \"C\""},
        {"a row over the largest message", "D" + be32(0x40000000),
         "invalid message length 1073741824 in message type \"D\""},
        {"a body cut short by the end of the stream", "C" + be32(100) + "SELECT",
         "server closed the connection unexpectedly"},
        {"a row before its description", data_row({"1"}), "without prior row description"},
        {"a row with too few values", row_description({"a", "b"}) + data_row({"1"}),
         "unexpected field count in \"D\" message"},
        {"a value longer than its message",
         row_description({"a"}) + message('D', be16(1) + be32(100) + "abc"),
         "insufficient data in \"D\" message"},
        {"a negative value length other than null",
         row_description({"a"}) + message('D', be16(1) + be32(-2)),
         "insufficient data in \"D\" message"},
        {"a command tag without its terminator", message('C', "SELECT 1"),
         "insufficient data in \"C\" message"},
        {"bytes left over after a row description", message('T', be16(0) + "xx"),
         "message contents do not agree with length in message type \"T\""},
        {"a negative column count", message('T', be16(-1)), "invalid column count"},
        {"a row description cut inside a column", message('T', be16(1) + cstr("a") + be32(0)),
         "insufficient data in \"T\" message"},
        {"an unknown message type", message('?', ""), "first received character was \"?\""},
        {"an invalid transaction status", message('Z', "X"), "invalid transaction status"},
        {"an error field without its terminator", message('E', "Mabc"),
         "insufficient data in \"E\" message"},
        {"a cancel key after start-up", backend_key(1, "KEY4"),
         "first received character was \"K\""},
        {"ReadyForQuery in the middle of a result", row_description({"a"}) + ready_for_query(),
         "before completing the command"},
        {"a notification cut short", message('A', be32(1) + cstr("chan")),
         "insufficient data in \"A\" message"},
        {"a COPY response with a negative column count", message('H', std::string(1, '\0') + be16(-3)),
         "insufficient data in \"H\" message"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        ZkConn *conn = nullptr;
        ZkResult *res = query_answered_with(c.reply, &conn, server);
        EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
        EXPECT_NE(strstr(ZKresultErrorText(res), c.error), nullptr) << ZKresultErrorText(res);
        EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
        ZKfreeResult(res);
        /* The connection is closed for good: later calls fail cleanly. */
        res = ZKrunQuery(conn, "select");
        EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
        EXPECT_STREQ(ZKresultErrorText(res), "connection not open\n");
        ZKfreeResult(res);
        EXPECT_EQ(ZKgetResult(conn), nullptr);
        ZKcloseConnection(conn);
        EXPECT_EQ(server.finish(), "");
    }
}

TEST(LibzkMalformed, AMessageWhileIdleIsAViolationButAnErrorIsKept)
{
    ScriptServer server;
    server.run([](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        login(peer);
        peer.send(message('E', error_fields({{'S', "FATAL"}, {'M', "terminating connection"}})) +
                  command_complete("SELECT 1"));
    });
    ZkConn *conn = ZKconnect(server.conninfo("user=u").c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK);
    EXPECT_EQ(server.finish(), "");
    while (ZKconnStatus(conn) == ZK_CONNECTION_OK && ZKreadInput(conn)) {
    }
    EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
    EXPECT_NE(strstr(ZKconnErrorText(conn), "FATAL:  terminating connection\n"), nullptr)
        << ZKconnErrorText(conn);
    EXPECT_NE(strstr(ZKconnErrorText(conn), "message type 0x43 arrived from server while idle"),
              nullptr)
        << ZKconnErrorText(conn);
    ZKcloseConnection(conn);
}

/* One random change to a byte stream: a byte replaced, a cut, bytes inserted or repeated. */
std::string
mutate(std::string bytes, std::mt19937 &random)
{
    int changes = 1 + (int) (random() % 3);
    for (int i = 0; i < changes && !bytes.empty(); i++) {
        size_t at = random() % bytes.size();
        switch (random() % 4) {
            case 0:
                bytes[at] = (char) (random() % 256);
                break;
            case 1:
                bytes.resize(at);
                break;
            case 2:
                for (int n = 1 + (int) (random() % 8); n > 0; n--)
                    bytes.insert(bytes.begin() + (long) at, (char) (random() % 256));
                break;
            default: {
                size_t length = std::min(bytes.size() - at, (size_t) (1 + random() % 16));
                bytes.insert(at, bytes.substr(at, length));
                break;
            }
        }
    }
    return bytes;
}

/* Every value of a result is where its length says, with a terminator after it. */
void
check_result_consistent(const ZkResult *res)
{
    for (int row = 0; row < ZKrowCount(res); row++) {
        for (int column = 0; column < ZKcolumnCount(res); column++) {
            const char *value = ZKcellText(res, row, column);
            ASSERT_NE(value, nullptr);
            int length = ZKcellLength(res, row, column);
            ASSERT_GE(length, 0);
            ASSERT_EQ(value[length], '\0');
        }
    }
    for (int column = 0; column < ZKcolumnCount(res); column++)
        ASSERT_NE(ZKcolumnName(res, column), nullptr);
}

TEST(LibzkMalformed, FuzzedRepliesNeverBreakTheReader)
{
    const std::string valid =
        row_description({"a", "b"}) + data_row({"1", "one"}) + data_row({nullptr, "two"}) +
        message('N', error_fields({{'S', "NOTICE"}, {'M', "note"}})) +
        message('A', be32(7) + cstr("chan") + cstr("load")) + data_row({"3", ""}) +
        parameter_status("client_encoding", "UTF8") + data_row({"4", "four"}) +
        command_complete("SELECT 4") + ready_for_query();
    std::mt19937 random(20240611);
    int failures = 0;
    for (int iteration = 0; iteration < 300; iteration++) {
        SCOPED_TRACE(iteration);
        ScriptServer server;
        ZkConn *conn = nullptr;
        ZkResult *res = query_answered_with(mutate(valid, random), &conn, server);
        ASSERT_NE(res, nullptr);
        check_result_consistent(res);
        if (ZKresultStatus(res) == ZKRES_FATAL_ERROR)
            failures++;
        ZKfreeResult(res);
        ZkNotification *notification;
        while ((notification = ZKnextNotification(conn)) != nullptr)
            ZKfreeMemory(notification);
        /* Whatever state the mutation left, the next command ends (the server is gone). */
        res = ZKrunQuery(conn, "select");
        EXPECT_EQ(ZKresultStatus(res), ZKRES_FATAL_ERROR);
        ZKfreeResult(res);
        ZKcloseConnection(conn);
        EXPECT_EQ(server.finish(), "");
    }
    /* The mutations must mostly break the stream, or the test would test little. */
    EXPECT_GT(failures, 150);
}

TEST(LibzkMalformed, FuzzedStartupNeverBreaksTheReader)
{
    const std::string valid = auth_request(0) + parameter_status("server_version", "18.3") +
                              parameter_status("client_encoding", "UTF8") +
                              backend_key(4242, std::string(32, 'k')) +
                              message('N', error_fields({{'S', "NOTICE"}, {'M', "hello"}})) +
                              ready_for_query();
    std::mt19937 random(77);
    for (int iteration = 0; iteration < 200; iteration++) {
        SCOPED_TRACE(iteration);
        ScriptServer server;
        std::string reply = mutate(valid, random);
        server.run([reply](ScriptServer &s) {
            ScriptPeer peer = s.accept();
            peer.read_startup();
            peer.send(reply);
        });
        const char *keywords[] = {"host", "user", "password", nullptr};
        const char *values[] = {server.host().c_str(), "u", "pw", nullptr};
        ZkConn *conn = ZKconnectWithParams(keywords, values, 0);
        ASSERT_NE(conn, nullptr);
        if (ZKconnStatus(conn) == ZK_CONNECTION_OK) {
            EXPECT_GE(ZKconnSocket(conn), 0);
            EXPECT_STREQ(ZKconnErrorText(conn), "");
        } else {
            EXPECT_EQ(ZKconnSocket(conn), -1);
            EXPECT_NE(ZKconnErrorText(conn)[0], '\0');
        }
        ZKcloseConnection(conn);
        EXPECT_EQ(server.finish(), "");
    }
}

} // namespace
