/*
 * storage/s_lock.h
 *    The test-and-set lock word beneath spinlocks.
 *
 * A lock word is a 32-bit integer, 0 when free and 1 when held. Acquisition is an atomic
 * compare-and-exchange from 0 to 1 (acquire ordering); release stores 0 with release
 * ordering, so everything written under the lock is visible to the next holder. The fast path
 * is one instruction; a failed first attempt goes to s_lock, which spins and backs off.
 */
#ifndef STORAGE_S_LOCK_H
#define STORAGE_S_LOCK_H

typedef uint32 slock_t;

/* One attempt; true when the lock was already held (so not taken). */
static inline bool
TAS(volatile slock_t *lock)
{
    uint32 expected = 0;

    return !__atomic_compare_exchange_n(lock, &expected, 1, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED);
}

/* Spins until the lock is taken; reports a stuck spinlock after too many delays. */
int s_lock(volatile slock_t *lock, const char *file, int line, const char *func);

#define S_LOCK(lock) (TAS(lock) ? s_lock((lock), __FILE__, __LINE__, __func__) : 0)
#define S_UNLOCK(lock) __atomic_store_n((lock), (slock_t) 0, __ATOMIC_RELEASE)
#define S_INIT_LOCK(lock) S_UNLOCK(lock)
#define S_LOCK_FREE(lock) (__atomic_load_n((lock), __ATOMIC_RELAXED) == 0)

#endif /* STORAGE_S_LOCK_H */
