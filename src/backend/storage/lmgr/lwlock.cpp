/*
 * lwlock.cpp
 *    Lightweight locks.
 *
 * PLACEHOLDER until shared memory exists: one process-local lock word per named lock; taking
 * a lock always succeeds at once.
 */
#include "norvex.h"

#include "storage/lwlock.h"

static LWLock auto_file_lock;

LWLock *AutoFileLock = &auto_file_lock;

bool
LWLockAcquire(LWLock *lock, LWLockMode mode)
{
    lock->state = 1;
    return true;
}

void
LWLockRelease(LWLock *lock)
{
    lock->state = 0;
}
