/*
 * storage/lock.h
 *    The heavyweight lock manager: the local lock entries of a process and their hand-over
 *    between resource owners.
 *
 * PLACEHOLDER until the locking subsystem builds the lock manager: the local lock entry is
 * an opaque record and no process holds a heavyweight lock yet.
 */
#ifndef STORAGE_LOCK_H
#define STORAGE_LOCK_H

/* A process's own record of one lock it holds (or waits for). */
typedef struct LOCALLOCK LOCALLOCK;

/*
 * Moves the given local locks (every lock of CurrentResourceOwner when locks is null) to
 * the owner's parent, at subtransaction or portal commit.
 */
void LockReassignCurrentOwner(LOCALLOCK **locks, int count);

/* Releases the given local locks (every lock when locks is null) of CurrentResourceOwner. */
void LockReleaseCurrentOwner(LOCALLOCK **locks, int count);

/* Lock methods: the regular one and the user (advisory) one. */
typedef uint16 LOCKMETHODID;
#define DEFAULT_LOCKMETHOD 1
#define USER_LOCKMETHOD 2

/* Allocates the deadlock detector's work space (at process start). */
void InitDeadLockChecking(void);

/* Sets up the process-local lock tables. */
void InitLockManagerAccess(void);

/*
 * Releases every lock of the method the process holds; without allLocks, session-level
 * locks of the user method stay.
 */
void LockReleaseAll(LOCKMETHODID lockmethodid, bool allLocks);

/* Size and create-or-attach of the heavyweight lock tables in the main segment. */
Size LockManagerShmemSize(void);
void LockManagerShmemInit(void);

#endif /* STORAGE_LOCK_H */
