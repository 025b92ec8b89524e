/*
 * ipc_test.cpp
 *    Process exit: the order in which proc_exit runs the three kinds of exit callbacks and
 *    the detach of dynamic shared memory between them, a callback that itself ends in FATAL
 *    or raises an ERROR, the slot limits, cancelling the latest callback, the plain C exit,
 *    the start-up check, forgetting callbacks, and the refusal to run a parent's callbacks
 *    in a forked child.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <csignal>

#include "miscadmin.h"
#include "storage/dsm.h"
#include "storage/ipc.h"

#include "error_capture.h"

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

TEST(ProcExitTest, SlotLimitOfEachList)
{
    struct Case
    {
        void (*registration)(qz_on_exit_callback, Datum);
        const char *message;
    };
    const Case cases[] = {
        {before_shmem_exit, "FATAL:  out of before_shmem_exit slots"},
        {on_shmem_exit, "FATAL:  out of on_shmem_exit slots"},
        {on_proc_exit, "FATAL:  out of on_proc_exit slots"},
    };
    for (const Case &c : cases) {
        /* Twenty fit; the twenty-first ends the process (after the twenty have run). */
        EXPECT_EXIT(
            {
                MyProcPid = getpid();
                for (int i = 0; i < MAX_ON_EXITS; i++)
                    c.registration(say, PointerGetDatum("x"));
                write_stderr("[twenty]");
                c.registration(say, PointerGetDatum("x"));
            },
            testing::ExitedWithCode(1), std::string("^\\[twenty\\].*") + c.message);
    }
}

void
fail_with_error(int code, Datum arg)
{
    write_stderr("[error callback]");
    elog(ERROR, "callback raised");
}

void
note_detach(dsm_segment *segment, Datum arg)
{
    write_stderr("[dsm]");
}

TEST(ProcExitTest, SegmentsAreDetachedBetweenTheTwoSharedMemoryLists)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            on_shmem_exit(say, PointerGetDatum("shmem"));
            before_shmem_exit(say, PointerGetDatum("before"));
            dsm_segment *segment = dsm_create(4096, 0);
            on_dsm_detach(segment, note_detach, 0);
            dsm_pin_mapping(segment);
            proc_exit(2);
        },
        testing::ExitedWithCode(2), "^\\[before 2\\]\\[dsm\\]\\[shmem 2\\]$");
}

TEST(ProcExitTest, CallbackThatRaisesIsNotCalledAgain)
{
    /* An ERROR while exiting is a FATAL, which carries on with the earlier callbacks. */
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            on_proc_exit(say, PointerGetDatum("proc"));
            before_shmem_exit(say, PointerGetDatum("first"));
            before_shmem_exit(fail_with_error, 0);
            before_shmem_exit(say, PointerGetDatum("last"));
            proc_exit(0);
        },
        testing::ExitedWithCode(1),
        "^\\[last 0\\]\\[error callback\\].*FATAL:  callback raised\n"
        "\\[first 1\\]\\[proc 1\\]$");
}

TEST(ProcExitTest, OnlyTheLatestBeforeShmemCallbackCanBeCancelled)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            before_shmem_exit(say, PointerGetDatum("kept"));
            before_shmem_exit(say, PointerGetDatum("cancelled"));
            cancel_before_shmem_exit(say, PointerGetDatum("cancelled"));
            ErrorData *error =
                capture_error([] { cancel_before_shmem_exit(say, PointerGetDatum("other")); });
            write_stderr("[%s]", error != nullptr ? error->message : "no error");
            proc_exit(0);
        },
        testing::ExitedWithCode(0),
        "^\\[before_shmem_exit callback \\(0x[0-9a-f]+,0x[0-9a-f]+\\) is not the latest "
        "entry\\]\\[kept 0\\]$");
}

TEST(ProcExitTest, PlainExitRunsTheCallbacksWithMinusOne)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            on_shmem_exit(say, PointerGetDatum("shmem"));
            on_proc_exit(say, PointerGetDatum("proc"));
            exit(5);
        },
        testing::ExitedWithCode(5), "^\\[shmem -1\\]\\[proc -1\\]$");
}

TEST(ProcExitTest, StartUpCheckFindsEarlyRegistrations)
{
    struct Case
    {
        void (*registration)(qz_on_exit_callback, Datum);
        const char *message;
    };
    const Case cases[] = {
        {before_shmem_exit, "FATAL:  before_shmem_exit has been called prematurely"},
        {on_shmem_exit, "FATAL:  on_shmem_exit has been called prematurely"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                MyProcPid = getpid();
                on_proc_exit(say, PointerGetDatum("proc")); /* not checked */
                check_on_shmem_exit_lists_are_empty();
                c.registration(say, PointerGetDatum("early"));
                check_on_shmem_exit_lists_are_empty();
            },
            testing::ExitedWithCode(1), c.message);
    }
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
