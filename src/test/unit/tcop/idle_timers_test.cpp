/*
 * idle_timers_test.cpp
 *    The timers that end a session while it waits for the client: the idle-in-transaction
 *    timer, the transaction timer and the idle-session timer, as a client sees them. The
 *    server side runs the real command loop in a forked child on a socket pair with the
 *    timers' real handlers, statement text goes through the raw parser and the query
 *    messages (planner and executor replaced by stage_double.h), BEGIN and COMMIT through
 *    the utility dispatch. The client sends its statements and then waits, silent, until
 *    the session ends; what it reads, how long that took and how the process ended are
 *    checked.
 *
 * Which of two timers fires first does not prove that the later one was never armed, so an
 * exit callback of the child writes the idle-in-transaction timer's state to its log as the
 * FATAL ends it.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <chrono>
#include <string>
#include <vector>

#include "../access/xact_test_support.h"
#include "../utils/cache/catalog_test_support.h"
#include "access/xact.h"
#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "raw_client.h"
#include "stage_double.h"
#include "storage/ipc.h"
#include "tcop/backend_startup.h"
#include "tcop/tcopprot.h"
#include "utils/guc_vars.h"
#include "utils/timeout.h"

namespace {

std::string
idle_query(const std::string &text)
{
    std::string body = text + std::string(1, '\0');
    return "Q" + be32((uint32) body.size() + 4) + body;
}

struct IdleTimerSettings
{
    int idle_in_transaction_ms;
    int transaction_ms;
    int idle_session_ms;
};

/*
 * Written as the process exits, before anything else is torn down. A timer that fired is
 * off again, so this tells something only when another timer ended the session.
 */
void
idle_log_timer_state(int code, Datum arg)
{
    fprintf(stderr, "idle-in-transaction timer at exit: %s\n",
            get_timeout_active(TIMEOUT_IDLE_IN_TRANSACTION) ? "armed" : "off");
}

/* The session's fixtures live until the loop ends the process. */
TransactionSession *idle_session = nullptr;
CatalogFixture *idle_catalogs = nullptr;

int
idle_run_session(ClientSocket *client, const IdleTimerSettings &settings)
{
    Port *port = zk_init(client);
    MyProcPort = port;
    port->protocol_version = QZ_PROTOCOL(3, 0);
    FrontendProtocol = QZ_PROTOCOL(3, 0);
    whereToSendOutput = dest_remote;

    InitializeTimeouts();
    RegisterTimeout(TIMEOUT_IDLE_IN_TRANSACTION, idle_in_transaction_timeout_fired);
    RegisterTimeout(TIMEOUT_TRANSACTION, transaction_timeout_fired);
    RegisterTimeout(TIMEOUT_IDLE_SESSION, idle_session_timeout_fired);

    idle_session = new TransactionSession();
    StartTransactionCommand();
    MemoryContextSwitchTo(TopMemoryContext);
    idle_catalogs = new CatalogFixture();
    CommitTransactionCommand();
    stage_double_install();

    /* Set only now, so that the set-up transaction above runs no timer of its own. */
    IdleInTransactionSessionTimeout = settings.idle_in_transaction_ms;
    TransactionTimeout = settings.transaction_ms;
    IdleSessionTimeout = settings.idle_session_ms;

    /* Registered last, so it runs first. */
    before_shmem_exit(idle_log_timer_state, (Datum) 0);
    command_loop();
}

struct IdleTimerRun
{
    std::vector<std::string> messages;
    std::string log;
    int exit_status;
    long elapsed_ms;
};

/* Sends input, then waits without a word until the server closes the connection. */
IdleTimerRun
idle_talk(const std::string &input, const IdleTimerSettings &settings)
{
    auto start = std::chrono::steady_clock::now();
    ServerRun run = run_server(
        [&](ClientSocket *client) { return idle_run_session(client, settings); },
        {{input, SIZE_MAX}});
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::vector<std::string> messages = describe_messages(run.step_replies[0] + run.final_reply);
    /* A command tag ends in its terminating zero byte. */
    for (std::string &line : messages)
        if (line.size() > 1 && line[0] == 'C' && line.back() == '\0')
            line.pop_back();
    return {messages, run.log, run.exit_status,
            (long) std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()};
}

const std::string idle_in_transaction_fatal =
    "E FATAL 25P03 terminating connection due to idle-in-transaction timeout";
const std::string transaction_fatal =
    "E FATAL 25P04 terminating connection due to transaction timeout";
const std::string idle_session_fatal =
    "E FATAL 57P05 terminating connection due to idle-session timeout";
const std::string idle_no_planner =
    "E ERROR 0A000 the test double does not know this statement";

TEST(IdleTimers, TheTimerThatEndsAnIdleSessionFollowsTheSettings)
{
    using Lines = std::vector<std::string>;

    struct Case
    {
        const char *what;
        std::string input;
        IdleTimerSettings settings;
        Lines output;
        int fires_after_ms;
        bool idle_in_transaction_timer_off = false; /* when another timer ends the session */
    } cases[] = {
        {"idle in a block with no transaction timeout: the idle-in-transaction timer",
         idle_query("begin"),
         {100, 0, 0},
         {"Z I", "C BEGIN", "Z T", idle_in_transaction_fatal},
         100},
        {"the idle-in-transaction timer is shorter than the transaction timer: it comes first",
         idle_query("begin"),
         {100, 300, 0},
         {"Z I", "C BEGIN", "Z T", idle_in_transaction_fatal},
         100},
        {"the transaction timer is shorter: it alone runs and ends the session",
         idle_query("begin"),
         {300, 100, 0},
         {"Z I", "C BEGIN", "Z T", transaction_fatal},
         100,
         true},
        {"equal timeouts: only the transaction timer runs",
         idle_query("begin"),
         {100, 100, 0},
         {"Z I", "C BEGIN", "Z T", transaction_fatal},
         100,
         true},
        {"a failed block keeps the idle-in-transaction timer",
         idle_query("begin") + idle_query("select * from nowhere"),
         {100, 0, 0},
         {"Z I", "C BEGIN", "Z T", idle_no_planner, "Z E", idle_in_transaction_fatal},
         100},
        /*
         * The failed statement's abort stopped the transaction timer, so the shorter
         * transaction timeout no longer stands in for the idle one: a session left idle in
         * a failed block must still end.
         */
        {"a failed block whose transaction timer was stopped by the abort",
         idle_query("begin") + idle_query("select * from nowhere"),
         {300, 100, 0},
         {"Z I", "C BEGIN", "Z T", idle_no_planner, "Z E", idle_in_transaction_fatal},
         300},
        {"after COMMIT neither block timer runs; the idle-session timer does",
         idle_query("begin") + idle_query("commit"),
         {100, 150, 400},
         {"Z I", "C BEGIN", "Z T", "C COMMIT", "Z I", idle_session_fatal},
         400,
         true},
        {"after ROLLBACK of a failed block, likewise",
         idle_query("begin") + idle_query("select * from nowhere") + idle_query("rollback"),
         {100, 150, 400},
         {"Z I", "C BEGIN", "Z T", idle_no_planner, "Z E", "C ROLLBACK", "Z I",
          idle_session_fatal},
         400,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IdleTimerRun run = idle_talk(c.input, c.settings);
        EXPECT_EQ(run.messages, c.output) << run.log;
        EXPECT_EQ(run.exit_status, 1) << run.log;
        EXPECT_GE(run.elapsed_ms, c.fires_after_ms);
        if (c.idle_in_transaction_timer_off)
            EXPECT_NE(run.log.find("idle-in-transaction timer at exit: off"), std::string::npos)
                << run.log;
    }
}

} // namespace
