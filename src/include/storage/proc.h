/*
 * storage/proc.h
 *    Process entries: the shared per-process entry (QZPROC) every server and auxiliary
 *    process owns for its life, the process header (ProcGlobal) with the entry array and
 *    its free lists, and the process's own pointers to its entry.
 *
 * Entries by index: client sessions, autovacuum launcher and workers with the slot
 * synchronisation worker, background workers and log senders (MaxBackends entries, each
 * kind on its own free list), then NUM_AUXILIARY_PROCS auxiliary entries (claimed by a
 * scan for pid 0), then one dummy entry per prepared transaction. A process is woken by
 * setting its entry's latch; it sleeps on its entry's semaphore for lightweight locks.
 */
#ifndef STORAGE_PROC_H
#define STORAGE_PROC_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "lib/ilist.h"
#include "storage/latch.h"
#include "storage/lockdefs.h"
#include "storage/lwlock.h"
#include "storage/proclist_types.h"
#include "storage/qz_sema.h"
#include "storage/s_lock.h"

/* Index of a process entry in the entry array; -1 means none. */
typedef int32 ProcNumber;
#define INVALID_PROC_NUMBER (-1)

/* Identity of a transaction that may have no transaction id; valid when localXid != 0. */
typedef struct VirtualXactId
{
    ProcNumber procNumber;
    uint32 localXid;
} VirtualXactId;

/* Subtransaction ids an entry caches; beyond that the cache says it overflowed. */
#define QZPROC_MAX_CACHED_SUBXIDS 64

typedef struct SubxidState
{
    uint8 count;
    bool overflowed;
} SubxidState;

/* Outcome of a heavyweight-lock wait. */
typedef enum WaitStatus
{
    WAIT_OK = 0,
    WAIT_WAITING = 1,
    WAIT_ERROR = 2,
} WaitStatus;

/* Bits of statusFlags. */
#define PROC_IS_AUTOVACUUM 0x01
#define PROC_VACUUM_FOR_WRAPAROUND 0x08

struct LOCK;
struct PROCLOCK;

typedef struct QZPROC
{
    dring_node listLink;        /* in a free list or a lock's wait queue; detached if none */
    dring_head *homeList;       /* the free list the entry returns to; null if none */
    QZSemaphore sem;            /* for lightweight-lock sleeps */
    int32 waitStatus;           /* a WaitStatus */
    Latch latch;                /* owned by the process using the entry */
    TransactionId xid;          /* running top-level transaction, or 0 */
    TransactionId xmin;         /* oldest id the process's snapshot needs, or 0 */
    int32 pid;                  /* 0 while free and in dummy entries */
    int32 denseIndex;           /* position in the process array's dense mirrors */
    VirtualXactId vxid;         /* (-1, 0) in auxiliary and returned entries */
    Oid databaseId;
    Oid roleId;
    Oid tempNamespaceId;
    bool regularBackend;        /* a client session process */
    bool conflictPending;       /* a recovery conflict was signalled for this transaction */
    uint8 lwWaitState;          /* LWWAIT_* */
    uint8 lwWaitMode;           /* an LWLockMode */
    ProcListLink lwWaitLink;    /* in a lightweight lock's queue */
    ProcListLink cvWaitLink;    /* in a condition variable's list */
    struct LOCK *waitLock;      /* heavyweight lock waited for, or null */
    struct PROCLOCK *waitProcLock;
    int32 waitMode;             /* lock mode waited for */
    LOCKMASK waitHeldModes;     /* modes this process holds on waitLock */
    uint64 waitStart;           /* atomic: start of the lock wait, 0 when not waiting */
    int32 checkpointDelayFlags;
    uint8 statusFlags;          /* PROC_* bits, mirrored in ProcGlobal->statusFlags */
    XLogRecPtr syncWaitLsn;     /* commit position waited for to be replicated, or 0 */
    int32 syncWaitState;        /* 0: not waiting */
    dring_node syncWaitLink;
    dring_head lockLists[16];   /* PROCLOCKs by lock partition */
    SubxidState subxidState;
    TransactionId subxids[QZPROC_MAX_CACHED_SUBXIDS];
    bool clearGroupMember;
    uint32 clearGroupNext;      /* atomic; -1 for none */
    TransactionId clearGroupXid;
    uint32 waitEventInfo;       /* the wait event the process reports */
    bool statusGroupMember;
    uint32 statusGroupNext;     /* atomic; -1 for none */
    TransactionId statusGroupXid;
    int32 statusGroupXidStatus;
    int64 statusGroupPage;
    XLogRecPtr statusGroupLsn;
    LWLock fastPathLock;        /* tranche LockFastPath; guards the fast-path fields */
    uint64 *fastPathModes;      /* one word per fast-path group */
    Oid *fastPathRelations;     /* one per fast-path slot */
    bool fastPathVxidHeld;
    uint32 fastPathVxidLocalId;
    struct QZPROC *groupLeader; /* lock-group leader, itself when leading, null if none */
    dring_head groupMembers;    /* leader only */
    dring_node groupLink;       /* in the leader's groupMembers */
} QZPROC;

/* The process header, shared structure "Proc Header". */
typedef struct PROC_HDR
{
    QZPROC *allProcs;
    TransactionId *xids;        /* dense mirrors of the process array, one per entry */
    SubxidState *subxidStates;
    uint8 *statusFlags;
    uint32 allProcCount;        /* regular and auxiliary entries: MaxBackends + 38 */
    dring_head freeBackends;    /* client sessions */
    dring_head freeAutovacuum;  /* autovacuum launcher and workers, slot sync worker */
    dring_head freeBgWorkers;
    dring_head freeWalSenders;
    uint32 clearGroupHead;      /* atomic; -1 for none */
    uint32 statusGroupHead;     /* atomic; -1 for none */
    ProcNumber walWriterProcNumber;
    ProcNumber checkpointerProcNumber;
    int32 sharedSpinsPerDelay;  /* under ProcStructLock */
    int32 startupPinWaitBuffer; /* -1 for none */
} PROC_HDR;

/* The entries of auxiliary processes, interchangeable. */
#define NUM_AUXILIARY_PROCS 38

extern QZ_EXPORT PROC_HDR *ProcGlobal;
extern QZ_EXPORT QZPROC *MyProc;
extern QZ_EXPORT ProcNumber MyProcNumber;
extern QZ_EXPORT QZPROC *AuxiliaryProcs;
extern QZ_EXPORT QZPROC *PreparedXactProcs;
/* Guards the free lists, the claiming of auxiliary entries and sharedSpinsPerDelay. */
extern QZ_EXPORT slock_t *ProcStructLock;

#define GetQZProcByNumber(n) (&ProcGlobal->allProcs[(n)])
#define GetNumberFromQZProc(proc) ((ProcNumber) ((proc) - ProcGlobal->allProcs))

/* Sizing and creation (creator of the main segment only). */
Size ProcGlobalShmemSize(void);
int ProcGlobalSemas(void);
void InitProcGlobal(void);

/*
 * Claims an entry from the free list of the process's kind: FATAL "sorry, too many clients
 * already" (a log sender: the max_wal_senders message) when the list is empty.
 */
void InitProcess(void);
/* Adds the process's entry to the shared process array and registers its removal at exit. */
void InitProcessPhase2(void);
/* Claims a free auxiliary entry: FATAL "all AuxiliaryProcs are in use" when none is. */
void InitAuxiliaryProcess(void);

/*
 * Whether at least n client-session entries are free; *nfree receives the count found
 * (counting stops at n).
 */
bool HaveNFreeProcs(int n, int *nfree);
QZPROC *AuxiliaryPidGetProc(int pid);

void BecomeLockGroupLeader(void);
bool BecomeLockGroupMember(QZPROC *leader, int pid);

/* Sleeps on the process's own latch (exit on overhold death), then the interrupt check. */
void ProcWaitForSignal(uint32 wait_event_info);
/* Sets the latch of entry procNumber; ERROR "procNumber out of range" past the regulars. */
void ProcSendSignal(ProcNumber procNumber);

void SetStartupBufferPinWaitBufId(int bufid);
int GetStartupBufferPinWaitBufId(void);

/* The deadlock-timeout handler: marks that the deadlock check should run, sets the latch. */
void CheckDeadLockAlert(void);

/*
 * Cancels a pending lock wait, then releases the transaction's locks (session-level locks
 * stay at commit) and its advisory locks.
 */
void ProcReleaseLocks(bool is_commit);

#endif /* STORAGE_PROC_H */
