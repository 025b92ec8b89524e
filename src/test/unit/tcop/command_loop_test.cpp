/*
 * command_loop_test.cpp
 *    The command loop as a client sees it: the server side runs the loop in a forked child
 *    on a socket pair (raw_client.h), the client sends raw messages. Checked: what comes
 *    back (ReadyForQuery exactly when owed, errors, the cancel key), how the session ends
 *    and what it logged. The console reader of the single-user server is run the same way
 *    with standard input and output redirected.
 *
 * Without a planner a statement fails with an ERROR, and a Bind without a Parse finds no
 * statement: what these tests need to see the loop's recovery and the skip until Sync.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "access/xact.h"
#include "../access/xact_test_support.h"
#include "libzk/zkcomm.h"
#include "raw_client.h"
#include "tcop/backend_startup.h"
#include "tcop/tcopprot.h"
#include "utils/portal.h"
#include "utils/timeout.h"
#include "scratch_root.h"

namespace {

std::string
message(char type, const std::string &body)
{
    return std::string(1, type) + be32((uint32) body.size() + 4) + body;
}

std::string
cstr(const std::string &text)
{
    return text + std::string(1, '\0');
}

const std::string no_statement = "E ERROR 26000 unnamed prepared statement does not exist";
const std::string no_planner = "E ERROR 0A000 statements cannot be planned in this build yet";

struct LoopSetup
{
    uint32 protocol = QZ_PROTOCOL(3, 0);
    bool in_transaction = false;
    bool send_key = false;
    bool log_setup = false; /* log_connections asks for the set-up durations */
};

/* The session side: a connection, then the loop; the loop ends the process. */
int
run_loop(ClientSocket *client, const LoopSetup &setup)
{
    Port *port = zk_init(client);
    MyProcPort = port;
    port->protocol_version = setup.protocol;
    FrontendProtocol = setup.protocol;
    whereToSendOutput = dest_remote;
    InitializeTimeouts();
    /*
     * The loop runs transaction commands; with in_transaction one is already open. The
     * session lives until the process ends (the loop ends it), never torn down under the loop.
     */
    new TransactionSession();
    if (setup.in_transaction)
        StartTransactionCommand();
    if (setup.log_setup) {
        MyBackendType = B_BACKEND;
        log_connections = LOG_CONNECTION_SETUP_DURATIONS;
        TimestampTz now = GetCurrentTimestamp();
        conn_timing.socket_create = now - 10000;
        conn_timing.fork_start = now - 9000;
        conn_timing.fork_end = now - 7000;
        conn_timing.auth_start = now - 6000;
        conn_timing.auth_end = now - 2500;
    }
    if (setup.send_key) {
        generate_cancel_key();
        send_backend_key_data();
    }
    command_loop();
}

struct LoopCase
{
    const char *what;
    std::string input;               /* every message the client sends */
    std::vector<std::string> output; /* what it reads back */
    int exit_status;
    const char *logged = nullptr;
    LoopSetup setup = {};
};

TEST(CommandLoop, MessagesAndWhatTheyAnswer)
{
    std::string terminate = message('X', "");
    std::string sync = message('S', "");
    LoopCase cases[] = {
        {"a type byte the protocol does not have ends the session before its length is read",
         message('Z', ""),
         {"Z I", "E FATAL 08P01 invalid frontend message type 90"},
         1},
        {"after an error in Bind, Execute and Describe are skipped; Sync answers once",
         message('B', cstr("") + cstr("") + std::string(6, '\0')) +
             message('E', cstr("") + be32(0)) + message('D', "S" + cstr("")) + sync + terminate,
         {"Z I", no_statement, "Z I"},
         0},
        {"a simple query that fails still ends in ReadyForQuery",
         message('Q', cstr("select 1")) + terminate,
         {"Z I", no_planner, "Z I"},
         0},
        {"copy messages outside COPY are ignored",
         message('d', "x") + message('c', "") + message('f', cstr("why")) + sync + terminate,
         {"Z I", "Z I"},
         0},
        {"closing the unnamed statement and a missing portal",
         message('C', "S" + cstr("")) + message('C', "P" + cstr("nope")) + sync + terminate,
         {"Z I", "3 ", "3 ", "Z I"},
         0},
        {"a close of an unknown kind fails and skips until Sync",
         message('C', "x" + cstr("")) + message('C', "S" + cstr("")) + sync + terminate,
         {"Z I", "E ERROR 08P01 invalid CLOSE message subtype 120", "Z I"},
         0},
        {"a flush sends nothing of its own",
         message('H', "") + terminate,
         {"Z I"},
         0},
        {"end of input outside a transaction is no news",
         "",
         {"Z I"},
         0},
        {"end of input inside a transaction is logged",
         "",
         {"Z I"},
         0,
         "unexpected EOF on client connection with an open transaction",
         {QZ_PROTOCOL(3, 0), true}},
        {"a message cut short by the end of input ends the session quietly",
         message('Q', cstr("select 1")).substr(0, 8),
         {"Z I"},
         0},
    };
    for (const LoopCase &c : cases) {
        SCOPED_TRACE(c.what);
        ServerRun run = run_server(
            [&](ClientSocket *client) { return run_loop(client, c.setup); }, {{c.input, 0}});
        EXPECT_EQ(describe_messages(run.step_replies[0] + run.final_reply), c.output) << run.log;
        EXPECT_EQ(run.exit_status, c.exit_status) << run.log;
        if (c.logged)
            EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        else
            EXPECT_EQ(run.log.find("open transaction"), std::string::npos) << run.log;
    }
}

TEST(CommandLoop, SetupDurationsAreLoggedAtTheFirstReadyForQueryOnly)
{
    LoopSetup setup;
    setup.log_setup = true;
    ServerRun run = run_server([&](ClientSocket *client) { return run_loop(client, setup); },
                               {{message('S', "") + message('X', ""), 0}});
    EXPECT_EQ(describe_messages(run.step_replies[0] + run.final_reply),
              (std::vector<std::string>{"Z I", "Z I"}));
    size_t at = run.log.find("connection ready: setup total=");
    ASSERT_NE(at, std::string::npos) << run.log;
    EXPECT_NE(run.log.find("fork=2.000 ms, authentication=3.500 ms", at), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("connection ready", at + 1), std::string::npos) << "logged twice";
}

TEST(CommandLoop, CancelKeyLengthFollowsTheProtocolVersion)
{
    struct Case
    {
        uint32 protocol;
        size_t key_bytes;
    } cases[] = {{QZ_PROTOCOL(3, 0), 4}, {QZ_PROTOCOL(3, 1), 4}, {QZ_PROTOCOL(3, 2), 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        LoopSetup setup;
        setup.protocol = c.protocol;
        setup.send_key = true;
        ServerRun run = run_server([&](ClientSocket *client) { return run_loop(client, setup); },
                                   {{message('X', ""), 0}});
        std::string stream = run.step_replies[0] + run.final_reply;
        ASSERT_GE(stream.size(), 5u);
        ASSERT_EQ(stream[0], 'K');
        uint32 length = ((uint32) (uint8) stream[1] << 24) | ((uint32) (uint8) stream[2] << 16) |
                        ((uint32) (uint8) stream[3] << 8) | (uint8) stream[4];
        EXPECT_EQ(length, 4 + 4 + c.key_bytes);
        EXPECT_EQ(describe_messages(stream.substr(1 + length)), std::vector<std::string>{"Z I"});
    }
}

/* The console session: standard input from text, standard output collected. */
struct ConsoleRun
{
    std::string output;
    int exit_status = -1;
};

ConsoleRun
run_console(const std::string &input, bool semicolon_newline)
{
    std::string in_name = scratch_parent() + "/console_in_XXXXXX";
    char *in_path = in_name.data();
    int in_fd = mkstemp(in_path);
    EXPECT_EQ(write(in_fd, input.data(), input.size()), (ssize_t) input.size());
    close(in_fd);
    FILE *out_file = tmpfile();

    ConsoleRun run;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        MyProcPid = getpid();
        on_exit_reset();
        if (freopen(in_path, "r", stdin) == nullptr)
            _exit(3);
        dup2(fileno(out_file), STDOUT_FILENO);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        whereToSendOutput = dest_debug;
        EchoQuery = true;
        UseSemiNewlineNewline = semicolon_newline;
        InitializeTimeouts();
        new TransactionSession(); /* lives until the loop ends the process */
        command_loop();
    }
    run.exit_status = wait_for_child(pid);
    run.output = drain_file(out_file);
    unlink(in_path);
    return run;
}

TEST(ConsoleReader, StatementsAreSplitAsTheModeSays)
{
    struct Case
    {
        const char *what;
        std::string input;
        bool semicolon_newline;
        std::string output;
    } cases[] = {
        {"a newline ends a statement and stays in it", "select 1\nselect 2\n", false,
         "backend> statement: select 1\n\nbackend> statement: select 2\n\nbackend> "},
        {"a backslash continues the statement on the next line", "select 1\\\n+ 2\n", false,
         "backend> statement: select 1+ 2\n\nbackend> "},
        {"with -j a statement runs to a semicolon and an empty line",
         "select 1\n+ 2;\n\nselect 3;\n\n", true,
         "backend> statement: select 1\n+ 2;\n\nbackend> statement: select 3;\n\nbackend> "},
        {"with -j a semicolon inside a line does not end it", "a;b\n;\n\n", true,
         "backend> statement: a;b\n;\n\nbackend> "},
        {"text without a newline at the end of input is a statement", "select 4", false,
         "backend> statement: select 4\nbackend> "},
        {"end of input with nothing read ends the session", "", false, "backend> "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRun run = run_console(c.input, c.semicolon_newline);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.exit_status, 0);
    }
}

} // namespace
