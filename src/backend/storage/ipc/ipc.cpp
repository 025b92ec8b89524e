/*
 * ipc.cpp
 *    Process exit through the registered exit callbacks.
 *
 * A process registers callbacks in three fixed-size lists (before-shmem, shmem, process).
 * proc_exit runs them, newest first within each list, in the order before-shmem, then the
 * detach of every dynamic shared memory segment, then shmem, then process, and ends the
 * process with the given status. The first registration also hooks the C run time's exit,
 * so that a plain exit() from anywhere runs the callbacks too (with code -1).
 *
 * Invariant: an entry is removed from its list before its callback runs, so that a callback
 * that itself ends in proc_exit (an ERROR raised while exiting becomes FATAL) does not run
 * again: the nested proc_exit simply carries on with the callbacks that are left.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/dsm.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "tcop/tcopprot.h"

bool proc_exit_inprogress = false;
bool shmem_exit_inprogress = false;

typedef struct ExitCallback
{
    qz_on_exit_callback function;
    Datum arg;
} ExitCallback;

typedef struct ExitCallbackList
{
    ExitCallback entries[MAX_ON_EXITS];
    int32 count;
} ExitCallbackList;

static ExitCallbackList before_shmem_exit_list;
static ExitCallbackList on_shmem_exit_list;
static ExitCallbackList on_proc_exit_list;

/* Whether atexit_callback is registered with the C run time. */
static bool atexit_callback_setup = false;

/* Runs and removes the callbacks of one list, the last registered first. */
static void
run_exit_callbacks(ExitCallbackList *list, int code)
{
    while (list->count > 0) {
        list->count--;
        ExitCallback *entry = &list->entries[list->count];
        entry->function(code, entry->arg);
    }
}

void
shmem_exit(int code)
{
    shmem_exit_inprogress = true;

    /* No callback may find a lightweight lock still held. */
    LWLockReleaseAll();

    elog(DEBUG3, "shmem_exit(%d): %d before_shmem_exit callbacks to make", code,
         before_shmem_exit_list.count);
    run_exit_callbacks(&before_shmem_exit_list, code);

    dsm_backend_shutdown();

    elog(DEBUG3, "shmem_exit(%d): %d on_shmem_exit callbacks to make", code,
         on_shmem_exit_list.count);
    run_exit_callbacks(&on_shmem_exit_list, code);

    shmem_exit_inprogress = false;
}

void
proc_exit_prepare(int code)
{
    proc_exit_inprogress = true;

    /* Pending cancel and terminate requests are forgotten; none is serviced from here. */
    InterruptPending = false;
    ProcDiePending = false;
    QueryCancelPending = false;
    InterruptHoldoffCount = 1;
    CritSectionCount = 0;

    /* Reports made while exiting carry no stale context. */
    error_context_stack = nullptr;
    debug_query_string = nullptr;

    shmem_exit(code);

    elog(DEBUG3, "proc_exit(%d): %d callbacks to make", code, on_proc_exit_list.count);
    run_exit_callbacks(&on_proc_exit_list, code);
}

void
proc_exit(int code)
{
    /* A process created by this one must never run its parent's exit path. */
    if (MyProcPid != (int) getpid())
        elog(PANIC, "proc_exit() called in child process");

    proc_exit_prepare(code);

    elog(DEBUG3, "exit(%d)", code);
    exit(code);
}

/* The C run time's exit: whatever is left (nothing, after proc_exit). */
static void
atexit_callback(void)
{
    proc_exit_prepare(-1);
}

static void
register_exit_callback(ExitCallbackList *list, qz_on_exit_callback function, Datum arg,
                       const char *list_name)
{
    if (list->count >= MAX_ON_EXITS)
        ereport(FATAL, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg_internal("out of %s slots", list_name));

    list->entries[list->count].function = function;
    list->entries[list->count].arg = arg;
    list->count++;

    if (!atexit_callback_setup) {
        atexit(atexit_callback);
        atexit_callback_setup = true;
    }
}

void
on_proc_exit(qz_on_exit_callback function, Datum arg)
{
    register_exit_callback(&on_proc_exit_list, function, arg, "on_proc_exit");
}

void
on_shmem_exit(qz_on_exit_callback function, Datum arg)
{
    register_exit_callback(&on_shmem_exit_list, function, arg, "on_shmem_exit");
}

void
before_shmem_exit(qz_on_exit_callback function, Datum arg)
{
    register_exit_callback(&before_shmem_exit_list, function, arg, "before_shmem_exit");
}

void
cancel_before_shmem_exit(qz_on_exit_callback function, Datum arg)
{
    ExitCallbackList *list = &before_shmem_exit_list;

    if (list->count > 0 && list->entries[list->count - 1].function == function &&
        list->entries[list->count - 1].arg == arg) {
        list->count--;
        return;
    }
    elog(ERROR, "before_shmem_exit callback (%p,0x%llx) is not the latest entry",
         (void *) function, (unsigned long long) arg);
}

void
on_exit_reset(void)
{
    before_shmem_exit_list.count = 0;
    on_shmem_exit_list.count = 0;
    on_proc_exit_list.count = 0;
    reset_on_dsm_detach();
}

void
check_on_shmem_exit_lists_are_empty(void)
{
    if (before_shmem_exit_list.count != 0)
        elog(FATAL, "before_shmem_exit has been called prematurely");
    if (on_shmem_exit_list.count != 0)
        elog(FATAL, "on_shmem_exit has been called prematurely");
}
