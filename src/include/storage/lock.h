/*
 * storage/lock.h
 *    The heavyweight lock manager: named locks on database objects in ten modes, held per
 *    resource owner, with wait queues, deadlock detection, a per-process fast path for weak
 *    relation locks, lock status snapshots and the hand-over of locks at PREPARE.
 *
 * A lock is named by a 16-byte LockTag, hashed and compared as raw bytes: whoever builds one
 * sets every field (the lock wrappers of storage/lmgr.h do). The shared state is two
 * partitioned tables in the main segment (one LOCK per object, one PROCLOCK per process and
 * object); each process counts its own holds in a local table of LOCALLOCKs, so a re-request
 * or a release that is not the last never touches shared memory.
 */
#ifndef STORAGE_LOCK_H
#define STORAGE_LOCK_H

#include "lib/ilist.h"
#include "storage/lockdefs.h"
#include "storage/proc.h"

struct ResourceOwnerData;
struct StringInfoData;

/* Lock methods: the regular one and the user (advisory) one. */
typedef uint16 LOCKMETHODID;
#define DEFAULT_LOCKMETHOD 1
#define USER_LOCKMETHOD 2

/* Per-mode counter arrays: index 0 and 11 always hold 0. */
#define MAX_LOCK_MODES 12
#define LOCKBIT_ON(mode) (1 << (mode))
#define LOCKBIT_OFF(mode) (~(1 << (mode)))

/* Both tables are split into this many partitions, each under its own lightweight lock. */
#define LOCK_PARTITIONS NUM_LOCK_PARTITIONS

/* A lock method: its number of modes, conflict masks and mode names. */
typedef struct LockMethodData
{
    int32 numLockModes;
    const LOCKMASK *conflictTab;   /* mask per mode 0 .. numLockModes */
    const char *const *lockModeNames;
    const bool *trace_flag;        /* always false */
} LockMethodData;

typedef const LockMethodData *LockMethod;

/* Kinds of lock tags. */
typedef enum LockTagType : uint8
{
    LOCKTAG_RELATION = 0,
    LOCKTAG_RELATION_EXTEND = 1,
    LOCKTAG_DATABASE_FROZEN_IDS = 2,
    LOCKTAG_PAGE = 3,
    LOCKTAG_TUPLE = 4,
    LOCKTAG_TRANSACTION = 5,
    LOCKTAG_VIRTUALTRANSACTION = 6,
    LOCKTAG_SPECULATIVE_TOKEN = 7,
    LOCKTAG_OBJECT = 8,
    LOCKTAG_USERLOCK = 9,
    LOCKTAG_ADVISORY = 10,
    LOCKTAG_APPLY_TRANSACTION = 11,
} LockTagType;

#define LOCKTAG_LAST_TYPE LOCKTAG_APPLY_TRANSACTION

extern QZ_EXPORT const char *const LockTagTypeNames[];

/* The name of a lock: 16 bytes without gaps, compared and hashed as raw bytes. */
typedef struct LockTag
{
    uint32 id1;
    uint32 id2;
    uint32 id3;
    uint16 id4;
    uint8 type;   /* a LockTagType */
    uint8 method; /* a LOCKMETHODID */
} LockTag;

StaticAssertDecl(sizeof(LockTag) == 16, "LockTag must have no padding");

/* Tag builders: every field is set, unused ones to 0. */
static inline void
set_lock_tag(LockTag *tag, uint32 id1, uint32 id2, uint32 id3, uint16 id4, LockTagType type,
             LOCKMETHODID method)
{
    tag->id1 = id1;
    tag->id2 = id2;
    tag->id3 = id3;
    tag->id4 = id4;
    tag->type = (uint8) type;
    tag->method = (uint8) method;
}

#define SET_LOCKTAG_RELATION(tag, db, rel)                                                  \
    set_lock_tag(&(tag), (db), (rel), 0, 0, LOCKTAG_RELATION, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_RELATION_EXTEND(tag, db, rel)                                           \
    set_lock_tag(&(tag), (db), (rel), 0, 0, LOCKTAG_RELATION_EXTEND, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_DATABASE_FROZEN_IDS(tag, db)                                            \
    set_lock_tag(&(tag), (db), 0, 0, 0, LOCKTAG_DATABASE_FROZEN_IDS, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_PAGE(tag, db, rel, block)                                               \
    set_lock_tag(&(tag), (db), (rel), (block), 0, LOCKTAG_PAGE, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_TUPLE(tag, db, rel, block, offset)                                      \
    set_lock_tag(&(tag), (db), (rel), (block), (offset), LOCKTAG_TUPLE, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_TRANSACTION(tag, xid)                                                   \
    set_lock_tag(&(tag), (xid), 0, 0, 0, LOCKTAG_TRANSACTION, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_VIRTUALTRANSACTION(tag, vxid)                                           \
    set_lock_tag(&(tag), (uint32) (vxid).procNumber, (vxid).localXid, 0, 0,                 \
                 LOCKTAG_VIRTUALTRANSACTION, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_SPECULATIVE_INSERTION(tag, xid, token)                                  \
    set_lock_tag(&(tag), (xid), (token), 0, 0, LOCKTAG_SPECULATIVE_TOKEN, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_OBJECT(tag, db, classoid, objoid, subid)                                \
    set_lock_tag(&(tag), (db), (classoid), (objoid), (subid), LOCKTAG_OBJECT,               \
                 DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_ADVISORY(tag, db, key1, key2, kind)                                     \
    set_lock_tag(&(tag), (db), (key1), (key2), (kind), LOCKTAG_ADVISORY, USER_LOCKMETHOD)
#define SET_LOCKTAG_APPLY_TRANSACTION(tag, db, suboid, xid, objid)                          \
    set_lock_tag(&(tag), (db), (suboid), (xid), (objid), LOCKTAG_APPLY_TRANSACTION,         \
                 DEFAULT_LOCKMETHOD)

/* One locked object in the shared lock table. */
typedef struct LOCK
{
    LockTag tag;                  /* the hash key */
    LOCKMASK grantedModes;        /* bit n set exactly while grantCount[n] > 0 */
    LOCKMASK waitedModes;         /* bit n set exactly while requestCount[n] > grantCount[n] */
    dring_head holders;           /* its PROCLOCKs, through holderLink */
    dring_counted_head waitQueue; /* waiting QZPROCs, through their listLink */
    int32 requestCount[MAX_LOCK_MODES];
    int32 totalRequests;
    int32 grantCount[MAX_LOCK_MODES];
    int32 totalGranted;
} LOCK;

/* One process's holds and request on one object; key: (lock, proc), 16 bytes. */
typedef struct PROCLOCK
{
    LOCK *lock;
    QZPROC *proc;
    QZPROC *leader;         /* the lock-group leader at creation, else the process itself */
    LOCKMASK heldModes;
    LOCKMASK releaseModes;  /* to release at transaction end or hand over at PREPARE */
    dring_node holderLink;  /* in the LOCK's holders */
    dring_node ownerLink;   /* in the process's lock list of this partition */
} PROCLOCK;

/* Key of the local table: the tag and the mode, zero-filled before they are copied in. */
typedef struct LocalLockTag
{
    LockTag lock;
    LOCKMODE mode;
} LocalLockTag;

StaticAssertDecl(sizeof(LocalLockTag) == 20, "LocalLockTag must have no padding");

/* One resource owner's holds of a local lock; a null owner stands for the session. */
typedef struct LocalLockOwner
{
    struct ResourceOwnerData *owner;
    int64 count;
} LocalLockOwner;

/* A process's own record of one tag and mode it asked for. */
typedef struct LOCALLOCK
{
    LocalLockTag tag;
    uint32 tagHash;          /* LockTagHashCode of tag.lock */
    LOCK *lock;              /* null while held through the fast path */
    PROCLOCK *proclock;      /* likewise */
    int64 holdCount;         /* holds of this mode in total */
    int32 ownerCount;
    int32 ownerCapacity;
    LocalLockOwner *owners;  /* in TopMemoryContext */
    bool holdsStrongCount;   /* this entry added one to a strong-lock count */
    bool cleared;            /* invalidation messages absorbed since the grant */
} LOCALLOCK;

typedef enum LockAcquireResult
{
    LOCK_NOT_AVAILABLE = 0,
    LOCK_ACQUIRED = 1,
    LOCK_ALREADY_HELD = 2,
    LOCK_ALREADY_CLEAR = 3,
} LockAcquireResult;

/* Outcome of a deadlock check, and the deadlock state of one wait. */
typedef enum DeadLockState
{
    DEADLOCK_NOT_RUN = 0,
    DEADLOCK_NONE = 1,
    DEADLOCK_SOFT = 2,
    DEADLOCK_HARD = 3,
    DEADLOCK_AUTOVACUUM = 4,
} DeadLockState;

/* The strong-lock counts: relations are spread over this many partitions by tag hash. */
#define STRONG_LOCK_PARTITIONS 1024
#define FAST_PATH_SLOTS_PER_GROUP FP_LOCK_SLOTS_PER_GROUP

/* The partition lock of a hash code. */
#define LockHashPartition(hashcode) ((hashcode) % LOCK_PARTITIONS)
#define LockHashPartitionLock(hashcode)                                                     \
    (&MainLWLockArray[LOCK_MANAGER_LWLOCK_OFFSET + LockHashPartition(hashcode)].lock)
#define LockHashPartitionLockByIndex(i) (&MainLWLockArray[LOCK_MANAGER_LWLOCK_OFFSET + (i)].lock)

/* One held or awaited lock of one process, as the status snapshots report it. */
typedef struct LockInstance
{
    LockTag tag;
    LOCKMASK heldModes;
    LOCKMODE waitMode;      /* 0 when none */
    VirtualXactId vxid;
    int64 waitStart;        /* 0 when not waiting or not recorded */
    int32 pid;
    int32 leaderPid;
    bool fastpath;
} LockInstance;

typedef struct LockStatusSnapshot
{
    int32 count;
    LockInstance *locks;
} LockStatusSnapshot;

/* A blocked process's slices of the blocker snapshot's arrays. */
typedef struct BlockedProcEntry
{
    int32 pid;
    int32 firstLock;
    int32 lockCount;
    int32 firstWaiter;
    int32 waiterCount;      /* processes queued ahead of it */
} BlockedProcEntry;

typedef struct BlockerStatusSnapshot
{
    BlockedProcEntry *procs;
    LockInstance *locks;
    int32 *waiterPids;
    int32 procCount;
    int32 procCapacity;
    int32 lockCount;
    int32 lockCapacity;
    int32 waiterCount;
    int32 waiterCapacity;
} BlockerStatusSnapshot;

/* An AccessExclusiveLock on a relation held by a transaction with an id. */
typedef struct xl_standby_lock
{
    TransactionId xid;
    Oid dbOid;
    Oid relOid;
} xl_standby_lock;

/* Two-phase lock record: the tag and the mode, 20 bytes. */
typedef struct TwoPhaseLockRecord
{
    LockTag tag;
    LOCKMODE mode;
} TwoPhaseLockRecord;

StaticAssertDecl(sizeof(TwoPhaseLockRecord) == 20, "TwoPhaseLockRecord must have no padding");

/* ---- Lock manager (lock.cpp) ---- */

extern QZ_EXPORT const LockMethodData default_lockmethod;

void InitLockManagerAccess(void);
Size LockManagerShmemSize(void);
void LockManagerShmemInit(void);

LockMethod GetLocksMethodTable(const LOCK *lock);
LockMethod GetLockTagsMethodTable(const LockTag *locktag);
uint32 LockTagHashCode(const LockTag *locktag);
bool DoLockModesConflict(LOCKMODE mode1, LOCKMODE mode2);
const char *GetLockmodeName(LOCKMETHODID lockmethodid, LOCKMODE mode);

LockAcquireResult LockAcquire(const LockTag *tag, LOCKMODE mode, bool sessionLock, bool dontWait);
LockAcquireResult LockAcquireExtended(const LockTag *locktag, LOCKMODE lockmode,
                                      bool sessionLock, bool dontWait, bool reportMemoryError,
                                      LOCALLOCK **locallockp, bool logLockFailure);
bool LockRelease(const LockTag *locktag, LOCKMODE lockmode, bool sessionLock);
bool LockHeldByMe(const LockTag *locktag, LOCKMODE lockmode, bool orstronger);
bool LockHasWaiters(const LockTag *locktag, LOCKMODE lockmode, bool sessionLock);
int LockWaiterCount(const LockTag *locktag);
void MarkLockClear(LOCALLOCK *locallock);

bool LockCheckConflicts(LockMethod lockMethodTable, LOCKMODE lockmode, LOCK *lock,
                        PROCLOCK *proclock);
void GrantLock(LOCK *lock, PROCLOCK *proclock, LOCKMODE lockmode);
void GrantAwaitedLock(void);
LOCALLOCK *GetAwaitedLock(void);
void ResetAwaitedLock(void);
void AbortStrongLockAcquire(void);
void RemoveFromWaitQueue(QZPROC *proc, uint32 hashcode);

/*
 * Releases every lock of the method the process holds; without allLocks, session-level
 * locks stay.
 */
void LockReleaseAll(LOCKMETHODID lockmethodid, bool allLocks);
void LockReleaseSession(LOCKMETHODID lockmethodid);
/* Releases the given local locks (every lock when locks is null) of CurrentResourceOwner. */
void LockReleaseCurrentOwner(LOCALLOCK **locallocks, int nlocks);
/*
 * Moves the given local locks (every lock of CurrentResourceOwner when locks is null) to
 * the owner's parent, at subtransaction or portal commit.
 */
void LockReassignCurrentOwner(LOCALLOCK **locallocks, int nlocks);

/* Fast-path and virtual-transaction locks. */
void VirtualXactLockTableInsert(VirtualXactId vxid);
void VirtualXactLockTableCleanup(void);
bool VirtualXactLock(VirtualXactId vxid, bool wait);

/* Status, conflict lists and running-lock lists. */
LockStatusSnapshot *GetLockStatusData(void);
BlockerStatusSnapshot *GetBlockerStatusData(int pid);
VirtualXactId *GetLockConflicts(const LockTag *locktag, LOCKMODE lockmode, int *countp);
xl_standby_lock *GetRunningTransactionLocks(int *nlocks);

/* Two-phase commit. */
void AtPrepare_Locks(void);
void PostPrepare_Locks(TransactionId xid);
void lock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
void lock_twophase_standby_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
void lock_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
void lock_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* ---- Waits (proc.cpp) ---- */

/* Joins the lock's wait queue; the caller holds the partition lock exclusively. */
WaitStatus JoinWaitQueue(LOCALLOCK *locallock, LockMethod lockMethodTable, bool dontWait);
/* Sleeps until the queued request is granted or fails. */
WaitStatus ProcSleep(LOCALLOCK *locallock);
void ProcWakeup(QZPROC *proc, WaitStatus waitStatus);
void ProcLockWakeup(LockMethod lockMethodTable, LOCK *lock);
/* After an error or cancel: leaves the wait queue, or keeps a grant that arrived first. */
void LockErrorCleanup(void);
/*
 * Lists the pids holding and awaiting the lock of the entry ("%d, %d"); the caller holds
 * the entry's partition lock.
 */
void GetLockHoldersAndWaiters(LOCALLOCK *locallock, struct StringInfoData *lock_holders_sbuf,
                              struct StringInfoData *lock_waiters_sbuf, int *lockHoldersNum);

/* ---- Deadlock detection (deadlock.cpp) ---- */

/* Allocates the deadlock detector's work space (at process start). */
void InitDeadLockChecking(void);
DeadLockState DeadLockCheck(QZPROC *proc);
QZPROC *GetBlockingAutoVacuumQzproc(void);
[[noreturn]] void DeadLockReport(void);
void RememberSimpleDeadLock(QZPROC *proc1, LOCKMODE lockmode, LOCK *lock, QZPROC *proc2);

#endif /* STORAGE_LOCK_H */
