/*
 * storage/lwlock.h
 *    Lightweight locks: short-term locks on shared structures.
 *
 * PLACEHOLDER until shared memory exists: the named locks that the runtime core takes. With
 * no shared memory there is nobody to exclude, so taking and releasing do nothing.
 */
#ifndef STORAGE_LWLOCK_H
#define STORAGE_LWLOCK_H

typedef struct LWLock
{
    uint32 state;
} LWLock;

typedef enum LWLockMode
{
    LW_EXCLUSIVE,
    LW_SHARED,
} LWLockMode;

bool LWLockAcquire(LWLock *lock, LWLockMode mode);
void LWLockRelease(LWLock *lock);

/* Serialises the writers of the automatic configuration file (ALTER SYSTEM). */
extern QZ_EXPORT LWLock *AutoFileLock;

#endif /* STORAGE_LWLOCK_H */
