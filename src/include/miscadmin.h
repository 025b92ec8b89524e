/*
 * miscadmin.h
 *    Process-wide state every server process keeps: its identity, interrupt flags and the
 *    counters that hold interrupts off or mark critical sections; the session's users and
 *    security context; the data directory and its lock files; the start-up of server
 *    processes.
 */
#ifndef MISCADMIN_H
#define MISCADMIN_H

#include <ctime>

extern QZ_EXPORT const char *progname;
extern QZ_EXPORT int MyProcPid;
extern QZ_EXPORT time_t MyStartTime;
/* The same instant with microseconds, for the length of a session. */
extern QZ_EXPORT int64 MyStartTimestamp; /* a TimestampTz */

/* Interrupt flags, set by signal handlers and read at interrupt checks. */
extern QZ_EXPORT volatile sig_atomic_t InterruptPending;
extern QZ_EXPORT volatile sig_atomic_t QueryCancelPending;
extern QZ_EXPORT volatile sig_atomic_t ProcDiePending;
extern QZ_EXPORT volatile sig_atomic_t LogMemoryContextPending;
extern QZ_EXPORT volatile sig_atomic_t IdleInTransactionSessionTimeoutPending;
extern QZ_EXPORT volatile sig_atomic_t TransactionTimeoutPending;
extern QZ_EXPORT volatile sig_atomic_t IdleSessionTimeoutPending;
extern QZ_EXPORT volatile sig_atomic_t IdleStatsUpdateTimeoutPending;
extern QZ_EXPORT volatile sig_atomic_t CheckClientConnectionPending;
/* The client connection failed; the next interrupt check ends the session. */
extern QZ_EXPORT volatile sig_atomic_t ClientConnectionLost;

extern QZ_EXPORT volatile uint32 InterruptHoldoffCount;
extern QZ_EXPORT volatile uint32 QueryCancelHoldoffCount;
extern QZ_EXPORT volatile uint32 CritSectionCount;

/* Services the pending interrupt requests of the process; may raise ERROR or FATAL. */
void ProcessInterrupts(void);

/*
 * Handlers of the session's timeouts (postinit.cpp), registered at session start-up. They
 * run inside the timer signal handler: each only signals the process or sets its pending
 * flag, InterruptPending and the latch, and the next interrupt check does the work.
 */
void statement_timeout_fired(void);
void lock_timeout_fired(void);
void idle_in_transaction_timeout_fired(void);
void transaction_timeout_fired(void);
void idle_session_timeout_fired(void);
void idle_stats_update_timeout_fired(void);
void client_check_timeout_fired(void);

/*
 * The interrupt check, made at safe points of long-running code: first the handlers of the
 * queued signals that are not blocked, then the pending interrupts.
 */
#define CHECK_FOR_INTERRUPTS()                                                   \
    do {                                                                         \
        if (unlikely(UNBLOCKED_SIGNAL_QUEUE() != 0))                             \
            qzwin32_dispatch_queued_signals();                                   \
        if (unlikely(InterruptPending))                                          \
            ProcessInterrupts();                                                 \
    } while (0)

#define HOLD_INTERRUPTS() (InterruptHoldoffCount = InterruptHoldoffCount + 1)
#define HOLD_CANCEL_INTERRUPTS() (QueryCancelHoldoffCount = QueryCancelHoldoffCount + 1)
#define RESUME_CANCEL_INTERRUPTS()                                               \
    do {                                                                         \
        Assert(QueryCancelHoldoffCount > 0);                                     \
        QueryCancelHoldoffCount = QueryCancelHoldoffCount - 1;                   \
    } while (0)
#define RESUME_INTERRUPTS()                                                      \
    do {                                                                         \
        Assert(InterruptHoldoffCount > 0);                                       \
        InterruptHoldoffCount = InterruptHoldoffCount - 1;                   \
    } while (0)
#define START_CRIT_SECTION() (CritSectionCount = CritSectionCount + 1)
#define END_CRIT_SECTION()                                                       \
    do {                                                                         \
        Assert(CritSectionCount > 0);                                            \
        CritSectionCount = CritSectionCount - 1;                             \
    } while (0)

/*
 * Stack-depth guard (src/backend/utils/misc/stack_depth.cpp). Recursive code calls
 * check_stack_depth at each level; once the stack has grown max_stack_depth kB beyond the
 * base recorded by set_stack_base, it raises ERROR "stack depth limit exceeded" (54001)
 * instead of overflowing. Without a base the check never fires.
 */
typedef char *qz_stack_base_t;
qz_stack_base_t set_stack_base(void);
void restore_stack_base(qz_stack_base_t base);
bool stack_is_too_deep(void);
void check_stack_depth(void);
ssize_t get_stack_depth_rlimit(void);
extern QZ_EXPORT int max_stack_depth; /* setting, in kB */

/* Kinds of server process (src/backend/utils/init/miscinit.cpp). */
typedef enum BackendType
{
    B_INVALID = 0,
    B_BACKEND = 1,
    B_DEAD_END_BACKEND = 2,
    B_AUTOVAC_LAUNCHER = 3,
    B_AUTOVAC_WORKER = 4,
    B_BG_WORKER = 5,
    B_WAL_SENDER = 6,
    B_SLOTSYNC_WORKER = 7,
    B_STANDALONE_BACKEND = 8,
    B_ARCHIVER = 9,
    B_BG_WRITER = 10,
    B_CHECKPOINTER = 11,
    B_IO_WORKER = 12,
    B_STARTUP = 13,
    B_WAL_RECEIVER = 14,
    B_WAL_SUMMARIZER = 15,
    B_WAL_WRITER = 16,
    B_LOGGER = 17,
} BackendType;

#define BACKEND_NUM_TYPES (B_LOGGER + 1)

extern QZ_EXPORT BackendType MyBackendType;
const char *GetBackendTypeDesc(BackendType backend_type);

/* Helpers on the process's own kind. */
#define AmRegularBackendProcess() (MyBackendType == B_BACKEND)
#define AmAutoVacuumLauncherProcess() (MyBackendType == B_AUTOVAC_LAUNCHER)
#define AmAutoVacuumWorkerProcess() (MyBackendType == B_AUTOVAC_WORKER)
#define AmBackgroundWorkerProcess() (MyBackendType == B_BG_WORKER)
#define AmWalSenderProcess() (MyBackendType == B_WAL_SENDER)
#define AmLogicalSlotSyncWorkerProcess() (MyBackendType == B_SLOTSYNC_WORKER)
#define AmStartupProcess() (MyBackendType == B_STARTUP)

/*
 * Identity of the session (miscinit.cpp). The authenticated user is the role that logged
 * in; the session user is the one SET SESSION AUTHORIZATION chose; the outer user is the
 * SET ROLE role when one is active, else the session user; the current user is the one
 * permission checks use. The security context word marks code running with a changed user
 * or restrictions. Code that runs as another role saves the pair with
 * GetUserIdAndSecContext and restores it with SetUserIdAndSecContext, also on its error
 * paths. 0 (InvalidOid) means "not set".
 */
#define SECURITY_LOCAL_USERID_CHANGE 0x0001
#define SECURITY_RESTRICTED_OPERATION 0x0002
#define SECURITY_NOFORCE_RLS 0x0004

Oid GetUserId(void);
Oid GetOuterUserId(void);
Oid GetSessionUserId(void);
bool GetSessionUserIsSuperuser(void);
Oid GetAuthenticatedUserId(void);
const char *GetSystemUser(void);
Oid GetCurrentRoleId(void);
void GetUserIdAndSecContext(Oid *user_id, int *sec_context);
void SetUserIdAndSecContext(Oid user_id, int sec_context);
void GetUserIdAndContext(Oid *user_id, bool *sec_def_context);
void SetUserIdAndContext(Oid user_id, bool sec_def_context);
bool InLocalUserIdChange(void);
bool InSecurityRestrictedOperation(void);
bool InNoForceRLSOperation(void);

void SetAuthenticatedUserId(Oid user_id);
void SetSessionAuthorization(Oid user_id, bool is_superuser);
void SetCurrentRoleId(Oid role_id, bool is_superuser);

/*
 * Start of a session: the role by name (when not null) or identifier, with the login and
 * connection-limit checks under the overhold; the bootstrap superuser for processes that
 * run without authentication; the system-user text "method:identity".
 */
void InitializeSessionUserId(const char *role_name, Oid role_id, bool bypass_login_check);
void InitializeSessionUserIdStandalone(void);
void InitializeSystemUser(const char *authn_id, const char *auth_method);

/* A copy of the role's name; null for an unknown role when noerr, else an ERROR. */
char *GetUserNameFromId(Oid role_id, bool noerr);
/* Whether the role may replicate: superusers and roles with the replication attribute. */
bool has_rolreplication(Oid role_id);

/* Whether the current user, or the given role, is a superuser (superuser.cpp). */
bool superuser(void);
bool superuser_arg(Oid role_id);

/* The bootstrap superuser, created with the cluster. */
#define BOOTSTRAP_SUPERUSERID 10

/*
 * The identity the client authenticated with (null when the method establishes none) and
 * the method's code; parallel workers receive a copy. Its serialised form: identity length
 * (int32, -1 for none), method code (int32), then the identity and a zero byte.
 */
typedef struct ClientConnectionInfo
{
    const char *authn_id;
    int32 auth_method;
} ClientConnectionInfo;

extern QZ_EXPORT ClientConnectionInfo MyClientConnectionInfo;

Size EstimateClientConnectionInfoSpace(void);
void SerializeClientConnectionInfo(Size maxsize, char *start_address);
void RestoreClientConnectionInfo(char *conninfo);

/* The full path of the running program and the installation's library directory. */
extern QZ_EXPORT char my_exec_path[MAXQZPATH];
extern QZ_EXPORT char pkglib_path[MAXQZPATH];

/* Settings of general use (kB). */
extern QZ_EXPORT int work_mem;

/*
 * Date/time styles. DateStyle is the output style of dates and timestamps; DateOrder the
 * field order of ambiguous input (and of the SQL and Norvex output styles); both are set
 * together by the DateStyle setting. IntervalStyle (a setting variable of its own) is the
 * output style of intervals, and sql_standard also changes how interval input reads signs.
 */
#define USE_NORVEX_DATES 0
#define USE_ISO_DATES 1
#define USE_SQL_DATES 2
#define USE_GERMAN_DATES 3
#define USE_XSD_DATES 4 /* used by the XML writer only */

#define DATEORDER_YMD 0
#define DATEORDER_DMY 1
#define DATEORDER_MDY 2

#define INTSTYLE_NORVEX 0
#define INTSTYLE_NORVEX_VERBOSE 1
#define INTSTYLE_SQL_STANDARD 2
#define INTSTYLE_ISO_8601 3

extern QZ_EXPORT int DateStyle;
extern QZ_EXPORT int DateOrder;

/* Process facts (globals.cpp). */
extern QZ_EXPORT bool IsUnderOverhold;         /* a child of the overhold */
extern QZ_EXPORT bool IsOverholdEnvironment;   /* the overhold or one of its children */
extern QZ_EXPORT int OverholdPid;              /* process id of the overhold */
extern QZ_EXPORT char OutputFileName[MAXQZPATH]; /* single-user debug output file, or "" */
extern QZ_EXPORT bool IsBinaryUpgrade;         /* started by the upgrade program (-b) */

/* The key a cancel request must carry to cancel this process's query. */
#define MAX_CANCEL_KEY_LENGTH 32
extern QZ_EXPORT uint8 MyCancelKey[MAX_CANCEL_KEY_LENGTH];
extern QZ_EXPORT int MyCancelKeyLength;

/* The database the process is attached to (0 before it is chosen) and its facts. */
extern QZ_EXPORT Oid MyDatabaseId;
extern QZ_EXPORT Oid MyDatabaseTableSpace;
extern QZ_EXPORT bool MyDatabaseHasLoginEventTriggers;
extern QZ_EXPORT bool database_ctype_is_c; /* the database's LC_CTYPE is "C" or "POSIX" */

/* Shared process slots and fast-path lock groups, computed before shared memory is sized. */
extern QZ_EXPORT int MaxBackends;

/* Cost-based vacuum delay: whether pages are being charged, and the charge so far. */
extern QZ_EXPORT bool VacuumCostActive;
extern QZ_EXPORT int VacuumCostBalance;
extern QZ_EXPORT int FastPathLockGroupsPerBackend;
#define FP_LOCK_SLOTS_PER_GROUP 16
#define FP_LOCK_GROUPS_PER_BACKEND_MAX 1024
/* The limit of MaxBackends: the process number must fit in 18 bits. */
#define MAX_BACKENDS 0x3FFFF
void InitializeMaxBackends(void);
void InitializeFastPathLocks(void);

/*
 * Processing mode: bootstrap while a new cluster's catalogs are created, initialising during
 * process start-up, normal afterwards.
 */
typedef enum ProcessingMode
{
    BootstrapProcessing = 0,
    InitProcessing = 1,
    NormalProcessing = 2,
} ProcessingMode;

extern QZ_EXPORT ProcessingMode Mode;

static inline bool
IsBootstrapProcessingMode(void)
{
    return Mode == BootstrapProcessing;
}
static inline bool
IsInitProcessingMode(void)
{
    return Mode == InitProcessing;
}
static inline bool
IsNormalProcessingMode(void)
{
    return Mode == NormalProcessing;
}
static inline void
SetProcessingMode(ProcessingMode mode)
{
    Mode = mode;
}

/*
 * Preloaded libraries (miscinit.cpp), named by the settings shared_preload_libraries,
 * session_preload_libraries and local_preload_libraries (utils/guc.h): the flags modules
 * test while the overhold loads its libraries and lets them ask for shared memory, and the
 * hook modules chain to make those requests.
 */
extern QZ_EXPORT bool process_shared_preload_libraries_in_progress;
extern QZ_EXPORT bool process_shared_preload_libraries_done;
extern QZ_EXPORT bool process_shmem_requests_in_progress;

typedef void (*shmem_request_hook_type)(void);
extern QZ_EXPORT shmem_request_hook_type shmem_request_hook;

void process_shared_preload_libraries(void);
void process_session_preload_libraries(void);
void process_shmem_requests(void);

/* Binds a module's message domain to the installation's locale directory. */
void qz_bindtextdomain(const char *domain);

/*
 * The data directory (miscinit.cpp): its absolute path, set once the configuration files
 * have been chosen (null before), and the current database's directory. checkDataDir
 * returns only when the directory exists, belongs to this user, is closed to others and
 * carries a matching version file.
 */
extern QZ_EXPORT char *DataDir;
extern QZ_EXPORT char *DatabasePath;
void SetDataDir(const char *dir);
void checkDataDir(void);
void ChangeToDataDir(void);
void ValidateQzVersion(const char *path);
void SetDatabasePath(const char *path);

/*
 * Lock files (miscinit.cpp). "overhold.pid" in the data directory and "<socket>.lock" beside
 * each local socket keep a second server away; they are removed when the process that made
 * them exits. Every creation failure is FATAL; line updates and re-checks only log.
 */
#include "utils/pidfile.h"

void CreateDataDirLockFile(bool amOverhold);
void CreateSocketLockFile(const char *socketfile, bool amOverhold, const char *socketDir);
void TouchSocketLockFiles(void);
void AddToDataDirLockFile(int target_line, const char *str);
bool RecheckDataDirLockFile(void);

/*
 * Process set-up (miscinit.cpp): the first steps of every child of the overhold and of a
 * process that runs without one, and the switch between the process-local latch and the
 * latch of the process's shared entry.
 */
void InitOverholdChild(void);
void InitStandaloneProcess(const char *argv0);
void InitProcessLocalLatch(void);
void SwitchToSharedLatch(void);
void SwitchBackToLocalLatch(void);

/*
 * Start-up of a process that runs transactions (postinit.cpp): BaseInit sets up the
 * process-local parts of storage, files, statistics and locking; InitNorvex attaches the
 * process to its role and database and leaves it after a committed start-up transaction.
 */
#define INIT_NORVEX_LOAD_SESSION_LIBS 0x0001
#define INIT_NORVEX_OVERRIDE_ALLOW_CONNS 0x0002
#define INIT_NORVEX_BYPASS_LOGIN_CHECK 0x0004

void BaseInit(void);
void InitNorvex(const char *in_dbname, Oid dboid, const char *username, Oid useroid,
                bits32 flags, char *out_dbname);

/* Splits an options string into words appended to argv (room for 2 + (len + 1) / 2). */
void qz_split_opts(char **argv, int *argcp, const char *optstr);
/*
 * Applies the settings stored for the role in the database, the role anywhere, the
 * database for every role and everyone, in that order; the most specific wins.
 */
void apply_role_database_settings(Oid databaseid, Oid roleid);
/*
 * A copy of the database's catalog row, read through the name index once the shared
 * catalogs are usable and by a scan before; null when no database has that name.
 */
struct HeapTupleData *fetch_database_row_by_name(const char *dbname);

#endif /* MISCADMIN_H */
