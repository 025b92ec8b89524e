/*
 * ipc_test.cpp
 *    Process exit: the order in which proc_exit runs the three kinds of exit callbacks,
 *    a callback that itself ends in FATAL, the slot limits, forgetting callbacks, and the
 *    refusal to run a parent's callbacks in a forked child.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <csignal>

#include "miscadmin.h"
#include "storage/ipc.h"

namespace {

void
say(int code, Datum arg)
{
    write_stderr("[%s %d]", (const char *) DatumGetPointer(arg), code);
}

void
fail_fatally(int code, Datum arg)
{
    write_stderr("[fatal callback]");
    ereport(FATAL, errmsg("callback failed"));
}

void
exit_in_order(void)
{
    MyProcPid = getpid();
    on_proc_exit(say, PointerGetDatum("proc1"));
    on_shmem_exit(say, PointerGetDatum("shmem1"));
    before_shmem_exit(say, PointerGetDatum("before1"));
    on_proc_exit(say, PointerGetDatum("proc2"));
    on_shmem_exit(say, PointerGetDatum("shmem2"));
    before_shmem_exit(say, PointerGetDatum("before2"));
    proc_exit(3);
}

TEST(ProcExitTest, CallbacksRunNewestFirstByKind)
{
    EXPECT_EXIT(exit_in_order(), testing::ExitedWithCode(3),
                "^\\[before2 3\\]\\[before1 3\\]\\[shmem2 3\\]\\[shmem1 3\\]"
                "\\[proc2 3\\]\\[proc1 3\\]$");
}

void
exit_through_failing_callback(void)
{
    MyProcPid = getpid();
    on_proc_exit(say, PointerGetDatum("proc"));
    on_shmem_exit(say, PointerGetDatum("shmem"));
    on_shmem_exit(fail_fatally, 0);
    proc_exit(0);
}

TEST(ProcExitTest, FatalInsideACallbackFinishesTheRest)
{
    /* The failing callback runs once; the exit then goes on with status 1. */
    EXPECT_EXIT(exit_through_failing_callback(), testing::ExitedWithCode(1),
                "^\\[fatal callback\\].*FATAL:  callback failed\n\\[shmem 1\\]\\[proc 1\\]$");
}

void
register_too_many(void)
{
    MyProcPid = getpid();
    for (int i = 0; i <= MAX_ON_EXITS; i++)
        before_shmem_exit(say, PointerGetDatum("x"));
}

TEST(ProcExitTest, SlotLimit)
{
    EXPECT_EXIT(register_too_many(), testing::ExitedWithCode(1),
                "FATAL:  out of before_shmem_exit slots");
}

void
forget_and_exit(void)
{
    MyProcPid = getpid();
    on_proc_exit(say, PointerGetDatum("forgotten"));
    on_exit_reset();
    on_proc_exit(say, PointerGetDatum("kept"));
    proc_exit(0);
}

TEST(ProcExitTest, ResetForgetsInheritedCallbacks)
{
    EXPECT_EXIT(forget_and_exit(), testing::ExitedWithCode(0), "^\\[kept 0\\]$");
}

void
exit_as_unprepared_child(void)
{
    /* The forked child still carries its parent's process id. */
    proc_exit(0);
}

TEST(ProcExitTest, ForkedChildMayNotRunParentCallbacks)
{
    EXPECT_EXIT(exit_as_unprepared_child(), testing::KilledBySignal(SIGABRT),
                "PANIC:  proc_exit\\(\\) called in child process");
}

} // namespace
