/*
 * ipc.cpp
 *    Process exit through the registered exit callbacks.
 *
 * A process registers callbacks in three fixed-size lists (before-shmem, shmem, process).
 * proc_exit runs them, newest first within each list, in the order before-shmem, shmem,
 * process, then ends the process with the given status.
 *
 * Invariant: an entry is removed from its list before its callback runs, so that a callback
 * that itself ends in proc_exit (a FATAL report raised while exiting) does not run again:
 * the nested proc_exit simply carries on with the callbacks that are left.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/dsm.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"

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
    int count;
} ExitCallbackList;

static ExitCallbackList before_shmem_exit_list;
static ExitCallbackList on_shmem_exit_list;
static ExitCallbackList on_proc_exit_list;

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

/*
 * The shared-memory part of exiting: no lightweight lock stays held, then the before-shmem
 * callbacks, the dynamic shared memory mappings, then the shmem callbacks.
 */
static void
shmem_exit(int code)
{
    shmem_exit_inprogress = true;
    LWLockReleaseAll();
    run_exit_callbacks(&before_shmem_exit_list, code);
    dsm_backend_shutdown();
    run_exit_callbacks(&on_shmem_exit_list, code);
    shmem_exit_inprogress = false;
}

void
proc_exit(int code)
{
    /* A forked child that has not forgotten its parent's callbacks must not run them. */
    if (MyProcPid != (int) getpid())
        elog(PANIC, "proc_exit() called in child process");

    proc_exit_inprogress = true;
    shmem_exit(code);
    run_exit_callbacks(&on_proc_exit_list, code);
    exit(code);
}

static void
register_exit_callback(ExitCallbackList *list, qz_on_exit_callback function, Datum arg,
                       const char *list_name)
{
    if (list->count >= MAX_ON_EXITS)
        elog(FATAL, "out of %s slots", list_name);
    list->entries[list->count].function = function;
    list->entries[list->count].arg = arg;
    list->count++;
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

/* A process that holds no shared resources yet must have registered no shmem callback. */
void
check_on_shmem_exit_lists_are_empty(void)
{
    if (before_shmem_exit_list.count != 0)
        elog(FATAL, "before_shmem_exit has been called prematurely");
    if (on_shmem_exit_list.count != 0)
        elog(FATAL, "on_shmem_exit has been called prematurely");
}

void
on_exit_reset(void)
{
    before_shmem_exit_list.count = 0;
    on_shmem_exit_list.count = 0;
    on_proc_exit_list.count = 0;
    reset_on_dsm_detach();
}
