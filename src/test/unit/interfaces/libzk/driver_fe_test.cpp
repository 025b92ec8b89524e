/*
 * driver_fe_test.cpp
 *    The statement driver zkdriver, run as a program against the scripted server: how it
 *    splits a script into statements, what it prints for each kind of result, COPY in both
 *    directions, the extended protocol, stopping at an error, cancelling from its timer, and
 *    that no password ever shows in its output.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <cstdio>
#include <string>
#include <vector>

#include "libzk_test_support.h"
#include "program_runner.h"

namespace
{

/* A script file in the private directory of the scripted server. */
std::string
write_script(const ScriptServer &server, const std::string &text)
{
    std::string path = server.host() + "/script.sql";
    FILE *file = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return path;
}

ProgramResult
run_driver(const std::vector<std::string> &arguments)
{
    ProgramOptions options;
    options.environment = {"QZPASSWORD", "QZUSER", "QZDATABASE", "QZHOST", "QZPORT"};
    return run_program(ZKDRIVER_PROGRAM, arguments, options);
}

TEST(Zkdriver, ScriptStatementsAndTheirOutput)
{
    ScriptServer server;
    server.run([](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        login(peer);
        peer.expect_bytes(message('Q', cstr("select a, b from t;")), "first statement");
        peer.send(row_description({"a", "b"}) + data_row({"1", "x"}) + data_row({nullptr, "y"}) +
                  command_complete("SELECT 2") + ready_for_query());
        peer.expect_bytes(message('Q', cstr("insert into t values (1);")), "second statement");
        peer.send(message('N', error_fields({{'S', "NOTICE"}, {'M', "hi"}})) +
                  command_complete("INSERT 0 1") +
                  message('A', be32(5) + cstr("chan") + cstr("load")) + ready_for_query());
        peer.expect_bytes(
            message('Q', cstr("-- a comment; with a semicolon\nselect 'x;y' as \"c;d\", $$;$$;")),
            "third statement");
        peer.send(row_description({"c;d", "?column?"}) + data_row({"x;y", ";"}) +
                  command_complete("SELECT 1") + ready_for_query());
        peer.expect_bytes(message('Q', cstr("oops;")), "fourth statement");
        peer.send(message('E', error_fields({{'S', "ERROR"},
                                             {'C', "42601"},
                                             {'M', "syntax error at or near \"oops\""}})) +
                  ready_for_query());
        peer.expect_bytes(message('Q', cstr("/* trailing */ select")), "last statement");
        peer.send(message('I', "") + ready_for_query());
        peer.expect_message('X');
    });
    std::string script = write_script(
        server, "select a, b from t;\ninsert into t values (1);\n"
                "-- a comment; with a semicolon\nselect 'x;y' as \"c;d\", $$;$$;\n"
                "oops;\n/* trailing */ select");
    ProgramResult result = run_driver({"-d", server.conninfo("user=u"), "-f", script});
    EXPECT_EQ(result.out, "a|b\n1|x\nNULL|y\n(2 rows)\n"
                          "NOTICE:  hi\nINSERT 0 1\nNOTIFY chan load from 5\n"
                          "c;d|?column?\nx;y|;\n(1 row)\n"
                          "ERROR:  syntax error at or near \"oops\"\n"
                          "EMPTY\n");
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(server.finish(), "");
}

TEST(Zkdriver, CopyBothWays)
{
    ScriptServer server;
    server.run([](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        login(peer);
        peer.expect_bytes(message('Q', cstr("copy t from stdin;")), "copy in");
        peer.send(message('G', std::string(1, '\0') + be16(2) + be16(0) + be16(0)));
        peer.expect_bytes(message('d', "1\ta\n") + message('d', "2\tb\n") + message('c', ""),
                          "copy data");
        peer.send(command_complete("COPY 2") + ready_for_query());
        peer.expect_bytes(message('Q', cstr("copy t to stdout;")), "copy out");
        peer.send(message('H', std::string(1, '\0') + be16(0)) + message('d', "3\tc\n") +
                  message('c', "") + command_complete("COPY 1") + ready_for_query());
        peer.expect_message('X');
    });
    std::string script =
        write_script(server, "copy t from stdin;\n1\ta\n2\tb\n\\.\ncopy t to stdout;\n");
    ProgramResult result = run_driver({"-d", server.conninfo("user=u"), "-f", script});
    EXPECT_EQ(result.out, "COPY 2\n3\tc\nCOPY 1\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(server.finish(), "");
}

TEST(Zkdriver, ExtendedProtocolAndStopAtTheFirstError)
{
    ScriptServer server;
    server.run([](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        login(peer);
        std::string group = message('P', cstr("") + cstr("select 1") + be16(0)) +
                            message('B', cstr("") + cstr("") + be16(0) + be16(0) + be16(1) + be16(0)) +
                            message('D', "P" + cstr("")) + message('E', cstr("") + be32(0)) +
                            message('S', "");
        peer.expect_bytes(group, "extended query");
        peer.send(message('1', "") + message('2', "") + row_description({"?column?"}, 23) +
                  data_row({"1"}) + command_complete("SELECT 1") + ready_for_query());
        peer.expect_message('P');
        peer.expect_message('B');
        peer.expect_message('D');
        peer.expect_message('E');
        peer.expect_message('S');
        peer.send(message('E', error_fields({{'S', "ERROR"}, {'M', "bad"}})) + ready_for_query());
        /* -s: the third statement is never sent. */
        peer.expect_message('X');
    });
    ProgramResult result = run_driver({"-d", server.conninfo("user=u"), "-x", "-s", "-c",
                                       "select 1", "-c", "bad", "-c", "never"});
    EXPECT_EQ(result.out, "?column?\n1\n(1 row)\nERROR:  bad\n");
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(server.finish(), "");
}

TEST(Zkdriver, CancelFromTheTimer)
{
    ScriptServer server;
    server.run([](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        login(peer, 4242, "KEY4");
        peer.expect_message('Q');
        {
            ScriptPeer canceller = s.accept();
            canceller.expect_bytes(be32(16) + be32(80877102) + be32(4242) + "KEY4",
                                   "cancel request");
        }
        peer.send(message('E', error_fields({{'S', "ERROR"},
                                             {'C', "57014"},
                                             {'M', "canceling statement due to user request"}})) +
                  ready_for_query());
        peer.expect_message('X');
    });
    ProgramResult result = run_driver(
        {"-d", server.conninfo("user=u"), "--cancel-after=100", "-c", "select slowly()"});
    EXPECT_EQ(result.out,
              "cancel request sent\nERROR:  canceling statement due to user request\n");
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(server.finish(), "");
}

TEST(Zkdriver, FailedConnectionsNeverShowThePassword)
{
    ScriptServer server;
    server.run([](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        peer.read_startup();
        peer.send(auth_request(3));
        peer.expect_bytes(message('p', cstr("Sekr1t")), "password");
        peer.send(message('E', error_fields({{'S', "FATAL"},
                                             {'C', "28P01"},
                                             {'M', "password authentication failed for user \"alice\""}})));
    });
    ProgramResult refused = run_driver(
        {"-d", server.conninfo("user=alice password=Sekr1t"), "-c", "select 1"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(refused.out.find("FATAL:  password authentication failed for user \"alice\"\n"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(server.finish(), "");

    for (const char *conninfo :
         {"norvexdb://alice:Sekr1t@nowhere/db?bogus=1", "password=Sekr1t host=/nonexistent-zk",
          "password='Sekr1t"}) {
        SCOPED_TRACE(conninfo);
        ProgramResult result = run_driver({"-d", conninfo, "-c", "select 1"});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_FALSE(result.out.empty());
        EXPECT_EQ((result.out + result.err).find("Sekr1t"), std::string::npos) << result.out;
    }
    EXPECT_EQ((refused.out + refused.err).find("Sekr1t"), std::string::npos) << refused.out;
}

} // namespace
