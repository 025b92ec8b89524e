/*
 * overhold/bgworker.h
 *    Background workers: processes that modules and the server register to run their own
 *    code under the overhold, the shared slots through which run-time registrations reach
 *    the overhold, and the calls that watch or stop a dynamic worker.
 */
#ifndef OVERHOLD_BGWORKER_H
#define OVERHOLD_BGWORKER_H

#include "lib/ilist.h"
#include "utils/timestamp.h"

#define BGW_MAXLEN 96
#define BGW_EXTRALEN 128
#define BGW_LIBRARY_LEN 1024

/* Flags of a registration. */
#define WORKER_SHMEM_ACCESS 0x0001        /* required */
#define WORKER_DATABASE_CONNECTION 0x0002 /* may connect to a database */
#define WORKER_CLASS_PARALLEL 0x0010      /* counted against max_parallel_workers */

/* When a worker may start. */
typedef enum BgWorkerStartTime : int32
{
    START_AT_OVERHOLD_START = 0,
    START_AT_CONSISTENT_STATE = 1,
    START_AT_RECOVERY_FINISHED = 2,
} BgWorkerStartTime;

/* A restart interval that means: never restarted after it fails. */
#define RESTART_NEVER (-1)

/*
 * The registration record: copied byte for byte into the shared slots and into a worker's
 * start data, so its layout is fixed.
 */
typedef struct BackgroundWorker
{
    char worker_name[BGW_MAXLEN]; /* shown in the process title and messages */
    char worker_type[BGW_MAXLEN]; /* the name when left empty */
    int32 flags;
    BgWorkerStartTime start_time;
    int32 restart_interval; /* seconds after a failure; RESTART_NEVER */
    char library_name[BGW_LIBRARY_LEN]; /* "norvex" for the server's own entry points */
    char function_name[BGW_MAXLEN];
    Datum main_arg;
    char extra[BGW_EXTRALEN];
    int32 notify_pid; /* signalled with SIGUSR1 at start and stop (dynamic workers) */
} BackgroundWorker;

StaticAssertDecl(sizeof(BackgroundWorker) == 1472, "the registration record is 1,472 bytes");
StaticAssertDecl(offsetof(BackgroundWorker, main_arg) == 1328, "registration record layout");
StaticAssertDecl(offsetof(BackgroundWorker, notify_pid) == 1464, "registration record layout");

/* A registration as the overhold keeps it. */
typedef struct RegisteredWorker
{
    BackgroundWorker worker;
    int32 pid;                  /* 0 when not running */
    TimestampTz last_crash_time; /* 0 for none */
    int32 shared_slot;
    bool terminate;
    dring_node link;
} RegisteredWorker;

/* The overhold's registrations, newest first. */
extern QZ_EXPORT dring_head BackgroundWorkerList;

/* A dynamic registration: valid while its slot's generation is unchanged. */
typedef struct BgWorkerHandle
{
    int32 slot;
    uint64 generation;
} BgWorkerHandle;

typedef enum BgwHandleStatus
{
    WORKER_STARTED = 0,
    WORKER_NOT_YET_STARTED = 1,
    WORKER_STOPPED = 2,
    WORKER_OVERHOLD_DIED = 3,
} BgwHandleStatus;

/* The entry of this process when it is a background worker, else null. */
extern QZ_EXPORT BackgroundWorker *MyBgworkerEntry;

/* Registration, from a module preloaded into the overhold or at run time. */
void RegisterBackgroundWorker(BackgroundWorker *worker);
bool RegisterDynamicBackgroundWorker(BackgroundWorker *worker, BgWorkerHandle **handle);

/* Watching and stopping a dynamic worker. */
BgwHandleStatus GetBackgroundWorkerPid(BgWorkerHandle *handle, int *pid);
BgwHandleStatus WaitForBackgroundWorkerStartup(BgWorkerHandle *handle, int *pid);
BgwHandleStatus WaitForBackgroundWorkerShutdown(BgWorkerHandle *handle);
void TerminateBackgroundWorker(BgWorkerHandle *handle);
/* The type of the worker with that process id, in a buffer the next call overwrites. */
const char *GetBackgroundWorkerTypeByPid(int pid);

/* Inside a worker. */
qz_noreturn void BackgroundWorkerMain(const void *startup_data, size_t startup_data_len);
void BackgroundWorkerInitializeConnection(const char *dbname, const char *username, uint32 flags);
void BackgroundWorkerInitializeConnectionByOid(Oid dboid, Oid useroid, uint32 flags);
void BackgroundWorkerBlockSignals(void);
void BackgroundWorkerUnblockSignals(void);

/* Flags of the connect calls. */
#define BGWORKER_BYPASS_ALLOWCONN 0x0001
#define BGWORKER_BYPASS_ROLELOGINCHECK 0x0002

/* Size and create-or-attach of the background-worker slots in the main segment. */
Size BackgroundWorkerShmemSize(void);
void BackgroundWorkerShmemInit(void);

/* The overhold's side. */
void BackgroundWorkerStateChange(bool allow_new);
void ForgetBackgroundWorker(RegisteredWorker *rw);
void ForgetUnstartedBackgroundWorkers(void);
void ResetBackgroundWorkerCrashTimes(void);
void ReportBackgroundWorkerPID(RegisteredWorker *rw);
void ReportBackgroundWorkerExit(RegisteredWorker *rw);
void BackgroundWorkerStopNotifications(int pid);

typedef void (*bgworker_main_type)(Datum main_arg);
bgworker_main_type LookupBackgroundWorkerFunction(const char *library_name,
                                                  const char *function_name);

#endif /* OVERHOLD_BGWORKER_H */
