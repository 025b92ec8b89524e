/*
 * storage/spin.h
 *    Spinlocks: very short critical sections over shared data (a few dozen instructions, no
 *    calls that may raise an error or sleep while one is held).
 *
 * A spinlock is not released by error recovery, so code between acquire and release must not
 * be able to raise an ERROR.
 */
#ifndef STORAGE_SPIN_H
#define STORAGE_SPIN_H

#include "storage/s_lock.h"

#define SpinLockInit(lock) S_INIT_LOCK(lock)
#define SpinLockAcquire(lock) S_LOCK(lock)
#define SpinLockRelease(lock) S_UNLOCK(lock)
#define SpinLockFree(lock) S_LOCK_FREE(lock)

#endif /* STORAGE_SPIN_H */
