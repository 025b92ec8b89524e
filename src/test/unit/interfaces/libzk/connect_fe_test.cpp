/*
 * connect_fe_test.cpp
 *    Opening connections against a scripted server: the start-up packet byte for byte for
 *    given option sets (strings, URIs, keyword arrays, the environment), the answer to a
 *    protocol negotiation reply, the cancel key lengths, every login method, the SCRAM
 *    checks that protect against a server that does not know the password, the facts of a
 *    connection, and failures to reach a server. The password never shows in an error text.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>
#include <vector>

#include "libzk_test_support.h"

namespace
{

/* The start-up packet a connection sends for a connection string. */
std::string
startup_packet_of(const std::string &extra)
{
    ScriptServer server;
    std::string packet;
    server.run([&](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        packet = peer.read_startup();
        peer.accept_login();
        peer.expect_message('X');
    });
    ZkConn *conn = ZKconnect(server.conninfo(extra).c_str());
    EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
    ZKcloseConnection(conn);
    EXPECT_EQ(server.finish(), "");
    return packet;
}

TEST(LibzkConnect, StartupPacketIsByteExact)
{
    struct Case
    {
        const char *what;
        const char *options;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"user and database", "user=alice dbname=shop",
         {{"user", "alice"}, {"database", "shop"}}},
        {"every parameter, in the fixed order",
         "options='-c geqo=off' client_encoding=LATIN1 application_name=app dbname=shop user=alice",
         {{"user", "alice"},
          {"database", "shop"},
          {"application_name", "app"},
          {"client_encoding", "LATIN1"},
          {"options", "-c geqo=off"}}},
        {"the fallback application name when none is set",
         "user=alice dbname=shop fallback_application_name=fallback",
         {{"user", "alice"}, {"database", "shop"}, {"application_name", "fallback"}}},
        {"an application name wins over the fallback",
         "user=alice dbname=shop application_name=mine fallback_application_name=fallback",
         {{"user", "alice"}, {"database", "shop"}, {"application_name", "mine"}}},
        {"the database defaults to the user", "user=bob", {{"user", "bob"}, {"database", "bob"}}},
        {"quoted values keep blanks and escaped quotes", "user='o\\'neil x' dbname = 'a b'",
         {{"user", "o'neil x"}, {"database", "a b"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(startup_packet_of(c.options), startup_packet(startup_body(c.expected)));
    }
}

TEST(LibzkConnect, EnvironmentGivesDefaultsThatOptionsOverride)
{
    ScopedEnvironment user("QZUSER", "envuser");
    ScopedEnvironment database("QZDATABASE", "envdb");
    ScopedEnvironment application("QZAPPNAME", "envapp");
    ScopedEnvironment encoding("QZCLIENTENCODING", "UTF8");
    ScopedEnvironment options("QZOPTIONS", "-c work_mem=64");

    EXPECT_EQ(startup_packet_of(""),
              startup_packet(startup_body({{"user", "envuser"},
                                           {"database", "envdb"},
                                           {"application_name", "envapp"},
                                           {"client_encoding", "UTF8"},
                                           {"options", "-c work_mem=64"}})));
    EXPECT_EQ(startup_packet_of("user=given options="),
              startup_packet(startup_body({{"user", "given"},
                                           {"database", "envdb"},
                                           {"application_name", "envapp"},
                                           {"client_encoding", "UTF8"}})));
}

TEST(LibzkConnect, UriAndKeywordArraysReachTheSameServer)
{
    ScriptServer server;
    server.run([&](ScriptServer &s) {
        for (int i = 0; i < 3; i++) {
            ScriptPeer peer = s.accept();
            peer.expect_bytes(startup_packet(startup_body({{"user", "u s"}, {"database", "d/b"}})),
                              "start-up packet " + std::to_string(i));
            peer.accept_login();
        }
    });
    /* A URI whose host is the socket directory, percent-encoded. */
    std::string directory;
    for (char c : server.host())
        directory += c == '/' ? std::string("%2F") : std::string(1, c);
    std::string uri = "norvexdb://u%20s@" + directory + ":5432/d%2Fb";
    ZkConn *by_uri = ZKconnect(uri.c_str());
    EXPECT_EQ(ZKconnStatus(by_uri), ZK_CONNECTION_OK) << ZKconnErrorText(by_uri);

    /* Keyword arrays: the database name is expanded as a connection string, and later
     * keywords override what it says. */
    std::string expanded = "host=" + server.host() + " user=wrong dbname=d/b";
    const char *keywords[] = {"dbname", "user", "port", "password", nullptr};
    const char *values[] = {expanded.c_str(), "u s", "5432", "", nullptr};
    ZkConn *by_arrays = ZKconnectWithParams(keywords, values, 1);
    EXPECT_EQ(ZKconnStatus(by_arrays), ZK_CONNECTION_OK) << ZKconnErrorText(by_arrays);

    std::string short_uri = "norvex://u%20s@" + directory + "/d%2Fb?port=5432";
    ZkConn *by_short_uri = ZKconnect(short_uri.c_str());
    EXPECT_EQ(ZKconnStatus(by_short_uri), ZK_CONNECTION_OK) << ZKconnErrorText(by_short_uri);

    EXPECT_EQ(server.finish(), "");
    for (ZkConn *conn : {by_uri, by_arrays, by_short_uri}) {
        EXPECT_STREQ(ZKconnHost(conn), server.host().c_str());
        EXPECT_STREQ(ZKconnDatabase(conn), "d/b");
        ZKcloseConnection(conn);
    }
}

TEST(LibzkConnect, ConnectionFactsAfterLogin)
{
    ScriptServer server;
    server.run([&](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        peer.read_startup();
        peer.send(auth_request(0) + parameter_status("server_version", "18.3") +
                  parameter_status("client_encoding", "LATIN1") +
                  parameter_status("TimeZone", "UTC") + backend_key(31337, std::string(32, 'k')) +
                  message('N', error_fields({{'S', "NOTICE"}, {'M', "welcome"}})) +
                  ready_for_query('I'));
        peer.expect_message('X');
        peer.expect_end();
    });
    std::string notices;
    ZkConn *conn = ZKconnect(server.conninfo("user=alice options='-c x=1'").c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
    EXPECT_EQ(ZKserverVersionNumber(conn), 180003);
    EXPECT_EQ(ZKserverProcessId(conn), 31337);
    EXPECT_EQ(ZKprotocolVersion(conn), 3);
    EXPECT_EQ(ZKfullProtocolVersion(conn), 30002);
    EXPECT_STREQ(ZKserverParameter(conn, "TimeZone"), "UTC");
    EXPECT_EQ(ZKserverParameter(conn, "nothing"), nullptr);
    EXPECT_EQ(ZKconnClientEncoding(conn), ZKencodingFromName("LATIN1"));
    EXPECT_STREQ(ZKconnUser(conn), "alice");
    EXPECT_STREQ(ZKconnDatabase(conn), "alice");
    EXPECT_STREQ(ZKconnPort(conn), "5432");
    EXPECT_STREQ(ZKconnOptions(conn), "-c x=1");
    EXPECT_STREQ(ZKconnHostAddress(conn), "");
    EXPECT_GE(ZKconnSocket(conn), 0);
    EXPECT_EQ(ZKtransactionState(conn), ZK_TRANS_IDLE);
    EXPECT_EQ(ZKtlsInUse(conn), 0);
    EXPECT_EQ(ZKgssEncInUse(conn), 0);
    EXPECT_EQ(ZKtlsAttribute(conn, "protocol"), nullptr);
    EXPECT_EQ(ZKconnUsedPassword(conn), 0);

    ZkConnOption *options = ZKconnOptionList(conn);
    ASSERT_NE(options, nullptr);
    bool found_user = false;
    for (ZkConnOption *option = options; option->keyword != nullptr; option++) {
        if (strcmp(option->keyword, "user") == 0) {
            EXPECT_STREQ(option->val, "alice");
            found_user = true;
        }
    }
    EXPECT_TRUE(found_user);
    ZKfreeOptionList(options);
    ZKcloseConnection(conn);
    EXPECT_EQ(server.finish(), "");
}

/*
 * The server speaks an older minor version: the client goes on with it. Anything else in
 * the reply is refused, and so is a cancel key whose length does not fit the version.
 */
TEST(LibzkConnect, NegotiationReplyAndCancelKeyLengths)
{
    struct Case
    {
        const char *what;
        std::string reply; /* sent after the start-up packet, before the login */
        std::string key;
        int full_version; /* 0: the connection must fail */
        const char *error;
    };
    const Case cases[] = {
        {"3.0 with no options", message('v', be32(0x00030000) + be32(0)), "1234", 30000, ""},
        {"3.1 with no options", message('v', be32(0x00030001) + be32(0)), "1234", 30001, ""},
        {"no reply: 3.2 with a 32-byte key", "", std::string(32, 'z'), 30002, ""},
        {"the version that was asked for", message('v', be32(0x00030002) + be32(0)), "1234", 0,
         "server requested a version it was not offered"},
        {"a newer version", message('v', be32(0x00030005) + be32(0)), "1234", 0,
         "server requested a version it was not offered"},
        {"a version below 3.0", message('v', be32(0x00020000) + be32(0)), "1234", 0,
         "protocol version 3.0 is not supported"},
        {"an option that was not requested",
         message('v', be32(0x00030000) + be32(1) + cstr("_zk_.x")), "1234", 0,
         "unsupported parameter that was not requested (\"_zk_.x\")"},
        {"a truncated reply", message('v', be32(0x00030000)), "1234", 0,
         "insufficient data in \"v\" message"},
        {"a 32-byte key under 3.0", message('v', be32(0x00030000) + be32(0)),
         std::string(32, 'z'), 0, "cancel key of 32 bytes"},
        {"a 3-byte key under 3.2", "", "123", 0, "cancel key of 3 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        server.run([&](ScriptServer &s) {
            ScriptPeer peer = s.accept();
            peer.read_startup();
            peer.send(c.reply + auth_request(0) + backend_key(77, c.key) + ready_for_query());
            if (c.full_version == 0)
                peer.expect_end();
            else
                peer.expect_message('X');
        });
        ZkConn *conn = ZKconnect(server.conninfo("user=u").c_str());
        if (c.full_version != 0) {
            EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
            EXPECT_EQ(ZKfullProtocolVersion(conn), c.full_version);
        } else {
            EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
            EXPECT_NE(strstr(ZKconnErrorText(conn), c.error), nullptr) << ZKconnErrorText(conn);
            EXPECT_EQ(ZKconnSocket(conn), -1);
        }
        ZKcloseConnection(conn);
        EXPECT_EQ(server.finish(), "");
    }
}

TEST(LibzkConnect, PasswordMethodsSendWhatTheServerExpects)
{
    struct Case
    {
        const char *what;
        std::string request;
        std::string answer; /* the password message body the server must get */
    };
    const Case cases[] = {
        {"clear text", auth_request(3), cstr("secret")},
        /* md5(md5("secret" + "alice") + salt 01 02 03 04), computed independently */
        {"md5", auth_request(5, std::string("\x01\x02\x03\x04", 4)),
         cstr("md598a0412b9c31436fc53776e863350083")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        server.run([&](ScriptServer &s) {
            ScriptPeer peer = s.accept();
            peer.read_startup();
            peer.send(c.request);
            peer.expect_bytes(message('p', c.answer), "password message");
            peer.accept_login();
        });
        ZkConn *conn = ZKconnect(server.conninfo("user=alice password=secret").c_str());
        EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
        EXPECT_EQ(ZKconnUsedPassword(conn), 1);
        EXPECT_EQ(ZKconnNeedsPassword(conn), 0);
        EXPECT_EQ(server.finish(), "");
        ZKcloseConnection(conn);
    }
}

TEST(LibzkConnect, ScramLoginAndItsFailures)
{
    struct Case
    {
        const char *what;
        ScramFault fault;
        const char *error; /* "" when the login must succeed */
    };
    const Case cases[] = {
        {"a proper exchange", ScramFault::none, ""},
        {"a nonce that does not extend the client's", ScramFault::foreign_nonce,
         "nonce mismatch"},
        {"a wrong final signature", ScramFault::wrong_signature, "incorrect server signature"},
        {"an error attribute", ScramFault::error_attribute,
         "error received from server in SCRAM exchange: invalid-proof"},
        {"success before the final message", ScramFault::skip_final,
         "before completing the SCRAM exchange"},
    };
    /* A password SASLprep maps: the no-break space becomes a plain blank. */
    const std::string password = "pen\xc2\xa0"
                                 "cil";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        server.run([&](ScriptServer &s) {
            ScriptPeer peer = s.accept();
            peer.read_startup();
            peer.send(auth_request(10, cstr("SCRAM-SHA-256-PLUS") + cstr("SCRAM-SHA-256") +
                                           std::string(1, '\0')));
            scram_server_exchange(peer, "pen cil", c.fault);
            if (c.error[0] == '\0')
                peer.accept_login();
            else if (c.fault != ScramFault::foreign_nonce)
                peer.expect_end();
        });
        const char *keywords[] = {"host", "user", "password", nullptr};
        const char *values[] = {server.host().c_str(), "alice", password.c_str(), nullptr};
        ZkConn *conn = ZKconnectWithParams(keywords, values, 0);
        if (c.error[0] == '\0')
            EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
        else {
            EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
            EXPECT_NE(strstr(ZKconnErrorText(conn), c.error), nullptr) << ZKconnErrorText(conn);
            EXPECT_EQ(strstr(ZKconnErrorText(conn), "pen"), nullptr);
        }
        EXPECT_EQ(server.finish(), "");
        ZKcloseConnection(conn);
    }
}

TEST(LibzkConnect, LoginRefusals)
{
    struct Case
    {
        const char *what;
        std::string script; /* sent after the start-up packet */
        const char *options;
        const char *error;
        bool needs_password;
        bool sends_password = false;
    };
    const std::string wrong_password = message(
        'E', error_fields({{'S', "FATAL"},
                           {'V', "FATAL"},
                           {'C', "28P01"},
                           {'M', "password authentication failed for user \"alice\""}}));
    const Case cases[] = {
        {"no password for a clear-text request", auth_request(3), "user=alice",
         "password is required but none was given", true},
        {"no password for SCRAM", auth_request(10, cstr("SCRAM-SHA-256") + std::string(1, '\0')),
         "user=alice", "password is required but none was given", true},
        {"only channel binding offered",
         auth_request(10, cstr("SCRAM-SHA-256-PLUS") + std::string(1, '\0')),
         "user=alice password=Sekr1t", "none of the server's SASL authentication mechanisms", false},
        {"a method this client does not know", auth_request(7), "user=alice password=Sekr1t",
         "authentication method 7 not supported", false},
        {"SSPI", auth_request(9), "user=alice password=Sekr1t", "SSPI authentication not supported",
         false},
        {"the server's refusal of the password", auth_request(3) + wrong_password,
         "user=alice password=Sekr1t",
         "failed: FATAL:  password authentication failed for user \"alice\"\n", false, true},
        {"a message that is not a login step", ready_for_query(), "user=alice password=Sekr1t",
         "expected authentication request from server, but received Z", false},
        {"a second login after success", auth_request(0) + auth_request(0),
         "user=alice password=Sekr1t", "after authentication had ended", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        server.run([&](ScriptServer &s) {
            ScriptPeer peer = s.accept();
            peer.read_startup();
            peer.send(c.script);
            if (c.sends_password)
                peer.expect_bytes(message('p', cstr("Sekr1t")), "password");
        });
        ZkConn *conn = ZKconnect(server.conninfo(c.options).c_str());
        EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
        const char *error = ZKconnErrorText(conn);
        EXPECT_NE(strstr(error, c.error), nullptr) << error;
        EXPECT_EQ(strstr(error, "Sekr1t"), nullptr) << error;
        EXPECT_EQ(ZKconnNeedsPassword(conn), c.needs_password ? 1 : 0);
        std::string prefix = "connection to server on socket \"" + server.host() +
                             "/.s.QZSQL.5432\" failed: ";
        EXPECT_EQ(std::string(error).compare(0, prefix.size(), prefix), 0) << error;
        server.finish();
        ZKcloseConnection(conn);
    }
}

TEST(LibzkConnect, TcpAndUnreachableServers)
{
    ScriptServer tcp(ScriptServer::Transport::tcp);
    tcp.run([&](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        login(peer);
    });
    std::string port = std::to_string(tcp.port());
    ZkConn *conn = ZKconnect(("hostaddr=127.0.0.1 user=u port=" + port).c_str());
    EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
    EXPECT_STREQ(ZKconnHostAddress(conn), "127.0.0.1");
    EXPECT_EQ(tcp.finish(), "");
    ZKcloseConnection(conn);

    /* A socket directory without a server, and an abstract name ("@"). */
    for (const char *host : {"/nonexistent-zk-directory", "@nonexistent-zk-name"}) {
        ZkConn *refused = ZKconnect((std::string("user=u host=") + host).c_str());
        EXPECT_EQ(ZKconnStatus(refused), ZK_CONNECTION_BAD);
        std::string expected = std::string("connection to server on socket \"") + host +
                               "/.s.QZSQL.5432\" failed: ";
        EXPECT_EQ(std::string(ZKconnErrorText(refused)).compare(0, expected.size(), expected), 0)
            << ZKconnErrorText(refused);
        ZKcloseConnection(refused);
    }

    /* A server that accepts but never answers: connect_timeout ends the wait. */
    ScriptServer silent;
    silent.run([&](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        peer.read_startup();
        peer.expect_end();
    });
    int64_t started = zk_test_now();
    ZkConn *timed_out = ZKconnect(silent.conninfo("user=u connect_timeout=1").c_str());
    int64_t elapsed = zk_test_now() - started;
    EXPECT_EQ(ZKconnStatus(timed_out), ZK_CONNECTION_BAD);
    EXPECT_NE(strstr(ZKconnErrorText(timed_out), "timeout expired"), nullptr)
        << ZKconnErrorText(timed_out);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 5000);
    ZKcloseConnection(timed_out);
    EXPECT_EQ(silent.finish(), "");
}

TEST(LibzkConnect, ResetOpensTheConnectionAgain)
{
    ScriptServer server;
    server.run([&](ScriptServer &s) {
        {
            ScriptPeer first = s.accept();
            login(first, 1);
            first.expect_message('X');
        }
        ScriptPeer second = s.accept();
        login(second, 2);
    });
    ZkConn *conn = ZKconnect(server.conninfo("user=u").c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK);
    EXPECT_EQ(ZKserverProcessId(conn), 1);
    EXPECT_EQ(ZKresetConnection(conn), 1) << ZKconnErrorText(conn);
    EXPECT_EQ(ZKserverProcessId(conn), 2);
    EXPECT_EQ(server.finish(), "");
    ZKcloseConnection(conn);
}

} // namespace
