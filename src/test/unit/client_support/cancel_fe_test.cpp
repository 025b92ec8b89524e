/*
 * cancel_fe_test.cpp
 *    The interrupt handler: without a connection it only raises the flags and runs the
 *    callback; with one it sends a cancel request that reaches the server's session and
 *    says so, or says why not; a callback that jumps out of the handler leaves everything
 *    usable; and interrupts racing with the main thread's changes of the connection neither
 *    deadlock nor use a freed handle.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <string>
#include <thread>

#include "client_support/cancel.h"
#include "cluster_server.h"

namespace {

volatile sig_atomic_t cancel_test_callbacks = 0;

void
cancel_test_count(void)
{
    cancel_test_callbacks = cancel_test_callbacks + 1;
}

sigjmp_buf cancel_test_jump;

void
cancel_test_jump_out(void)
{
    cancel_test_callbacks = cancel_test_callbacks + 1;
    siglongjmp(cancel_test_jump, 1);
}

/* Standard error redirected into a pipe for the life of the object. */
class CancelTestStderr
{
public:
    CancelTestStderr()
    {
        EXPECT_EQ(pipe(fds_), 0);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(STDERR_FILENO);
        dup2(fds_[1], STDERR_FILENO);
    }
    ~CancelTestStderr()
    {
        restore();
        close(fds_[0]);
    }
    void restore()
    {
        if (saved_ < 0)
            return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(fds_[1]);
        saved_ = -1;
    }
    /* What was written since the last call. */
    std::string take()
    {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(fds_[0], buffer, sizeof(buffer))) > 0)
            text.append(buffer, (size_t) got);
        return text;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

/* Runs body in a child process; the child's exit status (killed after 20 s: -1). */
int
cancel_test_in_child(void (*body)(void))
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);  /* a deadlocked handler ends the child instead of the test run */
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class ClientCancelServer : public ServerProgramTest
{
protected:
    void TearDown() override { signal(SIGINT, SIG_DFL); }
};

TEST(ClientCancel, WithoutAConnectionOnlyFlagsAndCallback)
{
    int status = cancel_test_in_child([] {
        CancelTestStderr captured;
        install_console_cancel_handler(cancel_test_count);
        if (cancel_requested || cancel_pressed)
            _exit(2);
        raise(SIGINT);
        raise(SIGINT);
        if (!cancel_requested || cancel_test_callbacks != 2)
            _exit(3);
        /* The library raises only its own flag; the program's callback owns the other. */
        if (cancel_pressed)
            _exit(4);
        set_cancel_connection(nullptr);
        reset_cancel_connection();
        reset_cancel_connection();
        raise(SIGINT);
        if (cancel_test_callbacks != 3)
            _exit(5);
        if (!captured.take().empty())
            _exit(6);

        /* Without a callback the handler still keeps the process alive. */
        install_console_cancel_handler(nullptr);
        raise(SIGINT);
        if (!captured.take().empty())
            _exit(7);
    });
    EXPECT_EQ(status, 0);
}

TEST(ClientCancel, CallbackThatJumpsOutLeavesTheHandlerUsable)
{
    int status = cancel_test_in_child([] {
        install_console_cancel_handler(cancel_test_jump_out);
        for (int round = 0; round < 3; round++) {
            if (sigsetjmp(cancel_test_jump, 1) == 0) {
                raise(SIGINT);
                _exit(2);  /* the callback jumps; this is not reached */
            }
            /* The lock must be free: these would spin for ever otherwise. */
            set_cancel_connection(nullptr);
            reset_cancel_connection();
        }
        /* The signal mask was restored by the jump: the next interrupt is delivered. */
        if (cancel_test_callbacks != 3)
            _exit(3);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ClientCancelServer, RequestReachesTheSessionOrReportsWhyNot)
{
    ClusterServer server("local all all trust\n", "log_min_messages = debug2\n");
    ASSERT_TRUE(server.started()) << server.log();
    ZkConn *conn = ZKconnect(server.conninfo("dbname=template1 user=norvex").c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);

    CancelTestStderr captured;
    install_console_cancel_handler(cancel_test_count);
    set_cancel_connection(conn);
    raise(SIGINT);
    EXPECT_EQ(captured.take(), "Cancel request sent\n");
    EXPECT_TRUE(server.wait_for_log("processing cancel request: sending SIGINT to process " +
                                    std::to_string(ZKserverProcessId(conn))))
        << server.log();

    reset_cancel_connection();
    raise(SIGINT);
    EXPECT_EQ(captured.take(), "");

    /* The session took the request and goes on serving. */
    ZkResult *result = ZKrunQuery(conn, "");
    EXPECT_EQ(ZKresultStatus(result), ZKRES_EMPTY_QUERY) << ZKresultErrorText(result);
    ZKfreeResult(result);

    set_cancel_connection(conn);
    server.stop();
    raise(SIGINT);
    std::string failed = captured.take();
    EXPECT_EQ(failed.rfind("Could not send cancel request: ", 0), 0u) << failed;
    EXPECT_GT(failed.size(), strlen("Could not send cancel request: ") + 1) << failed;
    EXPECT_EQ(failed.back(), '\n') << failed;

    reset_cancel_connection();
    captured.restore();
    ZKcloseConnection(conn);
}

TEST_F(ClientCancelServer, InterruptsRacingWithConnectionChanges)
{
    ClusterServer server("local all all trust\n");
    ASSERT_TRUE(server.started()) << server.log();
    ZkConn *conn = ZKconnect(server.conninfo("dbname=template1 user=norvex").c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);

    CancelTestStderr captured;
    install_console_cancel_handler(cancel_test_count);
    cancel_test_callbacks = 0;

    /* Interrupts land on either thread while the main thread swaps handles. */
    std::atomic<bool> finished = false;
    std::thread interrupter([&finished] {
        for (int i = 0; i < 25; i++) {
            kill(getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        finished = true;
    });
    for (int i = 0; !finished; i++) {
        set_cancel_connection(conn);
        if (i % 3 == 0)
            reset_cancel_connection();
        (void) captured.take();  /* keep the pipe from filling */
    }
    interrupter.join();
    reset_cancel_connection();

    std::string output = captured.take();
    EXPECT_EQ(output.find("Could not send"), std::string::npos) << output;
    EXPECT_GT(cancel_test_callbacks, 0);
    captured.restore();
    ZKcloseConnection(conn);
}
