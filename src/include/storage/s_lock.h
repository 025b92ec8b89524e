/*
 * storage/s_lock.h
 *    The test-and-set lock word beneath spinlocks, and the spin-delay loop that every busy
 *    wait of the server shares (spinlocks, the wait-list lock of lightweight locks, buffer
 *    header locks).
 *
 * A lock word is a 32-bit integer, 0 when free and 1 when held. Acquisition is an atomic
 * compare-and-exchange from 0 to 1 with a full barrier; release is a compiler barrier and a
 * plain store of 0, which the processor's store ordering makes a release. The fast path is
 * one instruction; a failed first attempt goes to s_lock, out of line, which spins with the
 * processor's pause hint and then sleeps for growing, randomised delays.
 *
 * The number of spins before each sleep (spins_per_delay) adapts per process: up by 100
 * after a loop that never slept, down by 1 after one that did, within 10 .. 1000. Processes
 * share an average of it through their process entries (set_spins_per_delay when a process
 * takes its entry, update_spins_per_delay when it gives it back).
 */
#ifndef STORAGE_S_LOCK_H
#define STORAGE_S_LOCK_H

typedef int32 slock_t;

/* One attempt; true when the lock was already held (so not taken). */
static inline bool
TAS(volatile slock_t *lock)
{
    slock_t expected = 0;

    return !__atomic_compare_exchange_n(lock, &expected, 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST);
}

/*
 * Spins until the lock is taken and returns the number of sleeps it took; PANIC "stuck
 * spinlock detected" after 1000 sleeps, naming the call site.
 */
int s_lock(volatile slock_t *lock, const char *file, int line, const char *func);

#define S_LOCK(lock) (TAS(lock) ? s_lock((lock), __FILE__, __LINE__, __func__) : 0)
#define S_UNLOCK(lock)                                                           \
    do {                                                                         \
        __atomic_signal_fence(__ATOMIC_SEQ_CST);                                 \
        *(lock) = 0;                                                             \
    } while (0)
#define S_INIT_LOCK(lock) S_UNLOCK(lock)
#define S_LOCK_FREE(lock) (*(lock) == 0)

/* The first sleep, the limit past which a grown delay starts again, and the sleep limit. */
#define SPIN_DELAY_MIN_USEC 1000
#define SPIN_DELAY_MAX_USEC 1000000
#define SPIN_DELAY_LIMIT 1000

/* Bounds and starting value of spins_per_delay. */
#define MIN_SPINS_PER_DELAY 10
#define MAX_SPINS_PER_DELAY 1000
#define DEFAULT_SPINS_PER_DELAY 100

/* The state of one spin-delay loop, on the caller's stack. */
typedef struct SpinDelayState
{
    int32 spins;       /* since the last sleep */
    int32 delays;      /* sleeps so far */
    int32 cur_delay;   /* microseconds; 0 until the first sleep */
    const char *file;  /* call site, for the stuck report only */
    int32 line;
    const char *func;  /* may be null */
} SpinDelayState;

static inline void
spin_delay_init(SpinDelayState *state, const char *file, int line, const char *func)
{
    state->spins = 0;
    state->delays = 0;
    state->cur_delay = 0;
    state->file = file;
    state->line = line;
    state->func = func;
}

#define init_local_spin_delay(state) spin_delay_init((state), __FILE__, __LINE__, __func__)

/* Once per failed test of a busy-wait loop; after success, finish_spin_delay once. */
void perform_spin_delay(SpinDelayState *state);
void finish_spin_delay(SpinDelayState *state);

/* This process's spins before each sleep. */
extern QZ_EXPORT int spins_per_delay;

/* Takes the shared estimate; returns the shared estimate with this process's folded in. */
void set_spins_per_delay(int shared_spins_per_delay);
int update_spins_per_delay(int shared_spins_per_delay);

/*
 * How a spin-delay loop sleeps: qz_usleep. Tests put a function of their own here to run
 * the back-off without waiting real seconds.
 */
extern QZ_EXPORT void (*spin_delay_sleep)(long microseconds);

#endif /* STORAGE_S_LOCK_H */
