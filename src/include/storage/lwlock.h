/*
 * storage/lwlock.h
 *    Lightweight locks: short shared or exclusive holds on shared-memory structures,
 *    released automatically by error recovery.
 *
 * PLACEHOLDER until the locking subsystem builds lightweight locks with their wait queues
 * and tranche names: the lock here is real and works between processes that share the
 * memory it lies in (waiters sleep on the state word), but waiters are not queued in order
 * and tranches have no names.
 *
 * A lock is 16 bytes: tranche, a 32-bit state word (shared-holder count, exclusive bit,
 * has-waiters bit) and the wait list of the full implementation. A process holds at most
 * MAX_HELD_LWLOCKS locks; each acquisition holds off interrupts until its release.
 */
#ifndef STORAGE_LWLOCK_H
#define STORAGE_LWLOCK_H

/* Head and tail process numbers of a wait list; -1 when empty. */
typedef struct ProcList
{
    int32 head;
    int32 tail;
} ProcList;

typedef struct LWLock
{
    uint16 tranche;
    uint32 state;
    ProcList waiters;
} LWLock;

typedef enum LWLockMode
{
    LWMODE_EXCLUSIVE = 0,
    LWMODE_SHARED = 1,
    LWMODE_WAIT_UNTIL_FREE = 2, /* queue mode of the full implementation only */
} LWLockMode;

#define MAX_HELD_LWLOCKS 200

void LWLockInitialize(LWLock *lock, int tranche_id);
/* True when the lock was taken without sleeping. */
bool LWLockAcquire(LWLock *lock, LWLockMode mode);
void LWLockRelease(LWLock *lock);
/* Releases every lock this process holds, newest first (error recovery and exit). */
void LWLockReleaseAll(void);
bool LWLockHeldByMe(LWLock *lock);

/* Held shared by readers and exclusive by writers of the control file. */
extern QZ_EXPORT LWLock *ControlFileLock;

/* Serialises the writers of the automatic configuration file (ALTER SYSTEM). */
extern QZ_EXPORT LWLock *AutoFileLock;

#endif /* STORAGE_LWLOCK_H */
