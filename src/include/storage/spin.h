/*
 * storage/spin.h
 *    Spinlocks: very short critical sections over shared data (a few dozen instructions, no
 *    calls that may raise an error or sleep while one is held).
 *
 * A spinlock is not released by error recovery, so code between acquire and release must not
 * be able to raise an ERROR. The SpinLock* spellings are the same operations.
 */
#ifndef STORAGE_SPIN_H
#define STORAGE_SPIN_H

#include "storage/s_lock.h"

#define spinlock_init(lock) S_INIT_LOCK(lock)
#define spinlock_acquire(lock) S_LOCK(lock)
#define spinlock_release(lock) S_UNLOCK(lock)
#define spinlock_free(lock) S_LOCK_FREE(lock)

#define SpinLockInit(lock) spinlock_init(lock)
#define SpinLockAcquire(lock) spinlock_acquire(lock)
#define SpinLockRelease(lock) spinlock_release(lock)
#define SpinLockFree(lock) spinlock_free(lock)

#endif /* STORAGE_SPIN_H */
