/*
 * miscadmin.h
 *    Process-wide state every server process keeps: its identity, interrupt flags and the
 *    counters that hold interrupts off or mark critical sections.
 */
#ifndef MISCADMIN_H
#define MISCADMIN_H

#include <ctime>

extern QZ_EXPORT const char *progname;
extern QZ_EXPORT int MyProcPid;
extern QZ_EXPORT time_t MyStartTime;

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

/* The interrupt check, made at safe points of long-running code. */
#define CHECK_FOR_INTERRUPTS()                                                   \
    do {                                                                         \
        if (unlikely(InterruptPending))                                          \
            ProcessInterrupts();                                                 \
    } while (0)

#define HOLD_INTERRUPTS() (InterruptHoldoffCount = InterruptHoldoffCount + 1)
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

/*
 * Identity of the session (miscinit.cpp). The current user is the one permission checks
 * use; the security context word marks code running with a changed user or restrictions.
 * Code that runs as another role saves the pair with GetUserIdAndSecContext and restores it
 * with SetUserIdAndSecContext, also on its error paths.
 */
#define SECURITY_LOCAL_USERID_CHANGE 0x0001
#define SECURITY_RESTRICTED_OPERATION 0x0002
#define SECURITY_NOFORCE_RLS 0x0004

Oid GetUserId(void);
void GetUserIdAndSecContext(Oid *user_id, int *sec_context);
void SetUserIdAndSecContext(Oid user_id, int sec_context);
bool InLocalUserIdChange(void);
bool InSecurityRestrictedOperation(void);
bool InNoForceRLSOperation(void);

/* Whether the current user, or the given role, is a superuser (superuser.cpp). */
bool superuser(void);
bool superuser_arg(Oid role_id);

/* The bootstrap superuser, created with the cluster. */
#define BOOTSTRAP_SUPERUSERID 10

/* The full path of the running program and the installation's library directory. */
extern QZ_EXPORT char my_exec_path[MAXQZPATH];
extern QZ_EXPORT char pkglib_path[MAXQZPATH];

/* Settings of general use (kB). */
extern QZ_EXPORT int work_mem;

/* Process facts (globals.cpp). */
extern QZ_EXPORT bool IsUnderOverhold;         /* a child of the overhold */
extern QZ_EXPORT int OverholdPid;              /* process id of the overhold */
extern QZ_EXPORT char OutputFileName[MAXQZPATH]; /* single-user debug output file, or "" */

#endif /* MISCADMIN_H */
