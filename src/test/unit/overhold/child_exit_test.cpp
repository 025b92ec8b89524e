/*
 * child_exit_test.cpp
 *    Which ends of a child the overhold takes as orderly and which as a crash that stops
 *    every other process: only exit codes 0 and 1 are orderly; every other code (128, which
 *    a child that fails very early may give, included) and every end by a signal is a crash.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/wait.h>

#include "overhold/overhold.h"

namespace {

/* The wait status of a real process that ended as asked. */
int
status_of_child(int exit_code, int signo)
{
    int pid = fork();
    if (pid == 0) {
        if (signo != 0) {
            /* Die of the signal itself, whatever handler (a sanitizer's, say) was installed. */
            signal(signo, SIG_DFL);
            raise(signo);
        }
        _exit(exit_code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(ChildExit, OnlyExitCodesZeroAndOneAreOrderly)
{
    struct Case
    {
        int exit_code;
        int signo;
        bool normal;
    } cases[] = {
        {0, 0, true},       {1, 0, true},        {2, 0, false},       {3, 0, false},
        {128, 0, false},    {255, 0, false},     {0, SIGKILL, false}, {0, SIGSEGV, false},
        {0, SIGABRT, false}, {0, SIGTERM, false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "exit " << c.exit_code << " signal " << c.signo);
        EXPECT_EQ(ChildExitIsNormal(status_of_child(c.exit_code, c.signo)), c.normal);
    }
}

} // namespace
