/*
 * worker_fixture.cpp
 *    A module for the tests of background workers, preloaded into the server through
 *    shared_preload_libraries. Its variants (WORKER_FIXTURE_VARIANT) register:
 *     - many: nine workers of library "norvex" naming an entry point the server does not
 *       have, never restarted;
 *     - restart: one worker of this module that logs a line and fails, restarted one second
 *       after each failure.
 *
 * The module links against nothing: the server functions it calls are resolved from the
 * server program when it is loaded.
 */
#include "norvex.h"

#include <dlfcn.h>

#include "fmgr.h"
#include "overhold/bgworker.h"

#define VARIANT_MANY 0
#define VARIANT_RESTART 1

QZ_MODULE_MAGIC_EXT("worker_fixture", "1.0");

extern "C" QZ_EXPORT void _QZ_init(void);
extern "C" QZ_EXPORT void fixture_worker_fails(Datum main_arg);

void
fixture_worker_fails(Datum main_arg)
{
    ereport(LOG, errmsg("fixture worker running"));
    ereport(ERROR, errmsg("fixture worker fails on purpose"));
}

static void
fill_worker(BackgroundWorker *worker, const char *name)
{
    memset(worker, 0, sizeof(*worker));
    strlcpy(worker->worker_name, name, BGW_MAXLEN);
    worker->flags = WORKER_SHMEM_ACCESS;
    worker->start_time = START_AT_OVERHOLD_START;
}

void
_QZ_init(void)
{
    BackgroundWorker worker;

#if WORKER_FIXTURE_VARIANT == VARIANT_MANY
    for (int i = 1; i <= 9; i++) {
        char name[BGW_MAXLEN];
        snprintf(name, sizeof(name), "fixture worker %d", i);
        fill_worker(&worker, name);
        worker.restart_interval = RESTART_NEVER;
        strlcpy(worker.library_name, "norvex", BGW_LIBRARY_LEN);
        strlcpy(worker.function_name, "NoSuchEntry", BGW_MAXLEN);
        RegisterBackgroundWorker(&worker);
    }
#else
    /* This module's own file: the worker process loads it by that path. */
    Dl_info self;
    if (dladdr((void *) fixture_worker_fails, &self) == 0 || self.dli_fname == nullptr)
        return;
    fill_worker(&worker, "restarting fixture");
    worker.restart_interval = 1;
    strlcpy(worker.library_name, self.dli_fname, BGW_LIBRARY_LEN);
    strlcpy(worker.function_name, "fixture_worker_fails", BGW_MAXLEN);
    RegisterBackgroundWorker(&worker);
#endif
}
