/*
 * storage/lwlock.h
 *    Lightweight locks: short shared or exclusive holds on shared-memory structures, with
 *    an ordered wait queue, no deadlock detection, and release by error recovery.
 *
 * A lock is one 32-bit atomic state word (shared-holder count, exclusive bit, wait-list
 * lock, release-ok and has-waiters flags), a tranche id naming it as a wait event, and a
 * queue of waiting process entries. A waiter sleeps on its entry's semaphore, so a process
 * must have its entry (MyProc) before it can wait on a lock; an uncontended acquisition is
 * one compare-and-exchange and a release one atomic subtraction.
 *
 * The main array (MainLWLockArray) is the first structure of the main segment: the
 * individual locks (storage/lwlocknames.h, generated from storage/lwlocklist.txt), then the
 * partition locks of the buffer-mapping, heavyweight-lock and predicate-lock tables, then
 * the locks of named tranches that modules requested; each in a 128-byte slot of its own.
 *
 * A process holds at most MAX_HELD_LWLOCKS locks; each acquisition holds off interrupts
 * until its release.
 */
#ifndef STORAGE_LWLOCK_H
#define STORAGE_LWLOCK_H

#include "storage/proclist_types.h"

typedef struct LWLock
{
    uint16 tranche; /* the tranche id */
    uint32 state;   /* atomic: LWSTATE_* bits */
    ProcList waiters;
} LWLock;

/* The slot of a lock in the main array: the assumed cache-line size. */
#define LWLOCK_PADDED_SIZE 128

typedef union LWLockPadded
{
    LWLock lock;
    char pad[LWLOCK_PADDED_SIZE];
} LWLockPadded;

extern QZ_EXPORT LWLockPadded *MainLWLockArray;

/* Bits of the state word. */
#define LWSTATE_SHARED_MASK ((uint32) 0x3FFFF)
#define LWSTATE_EXCLUSIVE ((uint32) 0x40000)
#define LWSTATE_LOCK_MASK ((uint32) 0x7FFFF)
#define LWSTATE_LIST_LOCKED ((uint32) 0x20000000)
#define LWSTATE_RELEASE_OK ((uint32) 0x40000000)
#define LWSTATE_HAS_WAITERS ((uint32) 0x80000000)

typedef enum LWLockMode
{
    LWMODE_EXCLUSIVE = 0,
    LWMODE_SHARED = 1,
    LWMODE_WAIT_UNTIL_FREE = 2, /* a queue mode only: wait until free, do not take it */
} LWLockMode;

/* Values of a process entry's lwWaitState. */
#define LWWAIT_NONE 0
#define LWWAIT_WAITING 1
#define LWWAIT_PENDING_WAKEUP 2

#define MAX_HELD_LWLOCKS 200

/* The individual locks (ShmemIndexLock ...) and the built-in tranche ids. */
#include "storage/lwlocknames.h"

/* Layout of the main array after the individual locks. */
#define NUM_BUFFER_PARTITIONS 128
#define LOG2_NUM_LOCK_PARTITIONS 4
#define NUM_LOCK_PARTITIONS (1 << LOG2_NUM_LOCK_PARTITIONS)
#define LOG2_NUM_PREDICATELOCK_PARTITIONS 4
#define NUM_PREDICATELOCK_PARTITIONS (1 << LOG2_NUM_PREDICATELOCK_PARTITIONS)

#define BUFFER_MAPPING_LWLOCK_OFFSET NUM_INDIVIDUAL_LWLOCKS
#define LOCK_MANAGER_LWLOCK_OFFSET (BUFFER_MAPPING_LWLOCK_OFFSET + NUM_BUFFER_PARTITIONS)
#define PREDICATELOCK_MANAGER_LWLOCK_OFFSET (LOCK_MANAGER_LWLOCK_OFFSET + NUM_LOCK_PARTITIONS)
#define NUM_FIXED_LWLOCKS (PREDICATELOCK_MANAGER_LWLOCK_OFFSET + NUM_PREDICATELOCK_PARTITIONS)

/* A named tranche that a module requested, as the main segment records it. */
typedef struct NamedLWLockTranche
{
    int trancheId;
    char *trancheName;
} NamedLWLockTranche;

extern QZ_EXPORT NamedLWLockTranche *NamedLWLockTrancheArray;
extern QZ_EXPORT int NamedLWLockTrancheRequests;

/* The longest tranche name a module may request, terminator included. */
#define NAMEDLWLOCK_NAME_SIZE 64

void LWLockInitialize(LWLock *lock, int tranche_id);

/* True when the lock was taken without sleeping. */
bool LWLockAcquire(LWLock *lock, LWLockMode mode);
/* True and held, or false at once. */
bool LWLockConditionalAcquire(LWLock *lock, LWLockMode mode);
/* True and held; or false after waiting until the lock was free, without holding it. */
bool LWLockAcquireOrWait(LWLock *lock, LWLockMode mode);
void LWLockRelease(LWLock *lock);
/* Sets *valptr to val atomically, then releases. */
void LWLockReleaseClearVar(LWLock *lock, uint64 *valptr, uint64 val);
/* Releases every lock this process holds, newest first (error recovery and exit). */
void LWLockReleaseAll(void);

/* Forgets a held lock without releasing it; LWLockReleaseDisowned releases it later. */
void LWLockDisown(LWLock *lock);
void LWLockReleaseDisowned(LWLock *lock, LWLockMode mode);

/*
 * Waits until the lock is free (true), or until *valptr, read while the lock is held
 * exclusively, differs from oldval (false, with the value in *newval). Never takes the lock.
 */
bool LWLockWaitForVar(LWLock *lock, uint64 *valptr, uint64 oldval, uint64 *newval);
/* With the lock held exclusively: sets *valptr and wakes the wait-until-free waiters. */
void LWLockUpdateVar(LWLock *lock, uint64 *valptr, uint64 val);

bool LWLockHeldByMe(LWLock *lock);
bool LWLockHeldByMeInMode(LWLock *lock, LWLockMode mode);
/* Whether a held lock lies at a multiple of stride bytes from lock, below count strides. */
bool LWLockAnyHeldByMe(LWLock *lock, int count, size_t stride);
/* Calls callback for each held lock, oldest first. */
void ForEachLWLockHeldByMe(void (*callback)(LWLock *lock, LWLockMode mode, void *arg),
                           void *arg);

/* The main array in the main segment. */
Size LWLockShmemSize(void);
void CreateLWLocks(void);
void InitLWLockAccess(void);

/* Tranches of modules. */
int LWLockNewTrancheId(void);
void LWLockRegisterTranche(int tranche_id, const char *tranche_name);
void RequestNamedLWLockTranche(const char *tranche_name, int num_lwlocks);
LWLockPadded *GetNamedLWLockTranche(const char *tranche_name);
/* The name of a tranche as a wait event ("extension" for an unknown module tranche). */
const char *GetLWLockIdentifier(uint32 class_id, uint16 event_id);

#endif /* STORAGE_LWLOCK_H */
