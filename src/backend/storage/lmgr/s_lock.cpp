/*
 * s_lock.cpp -- PLACEHOLDER for the spinlock wait loop of the locking subsystem, which
 * replaces it. Correct and safe: it spins with a processor pause, then sleeps for randomised,
 * growing delays, and reports a stuck spinlock after about a minute of delays.
 *
 * Relies on the compare-and-exchange of storage/s_lock.h; keeps no shared state.
 */
#include "norvex.h"

#include "storage/s_lock.h"

#include <ctime>

#define SPINS_PER_DELAY 100
#define MIN_DELAY_USEC 1000L
#define MAX_DELAY_USEC 1000000L
#define NUM_DELAYS 1000

static void
sleep_microseconds(long microseconds)
{
    struct timespec delay = {microseconds / 1000000L, (microseconds % 1000000L) * 1000L};

    nanosleep(&delay, nullptr);
}

int
s_lock(volatile slock_t *lock, const char *file, int line, const char *func)
{
    int spins = 0;
    int delays = 0;
    long current_delay = 0;
    /* A small per-call generator: the back-off only needs to differ between waiters. */
    uint32 random_state = (uint32) (uintptr_t) &spins ^ (uint32) getpid() ^ 0x9E3779B9U;

    while (TAS(lock)) {
        __builtin_ia32_pause();
        if (++spins < SPINS_PER_DELAY)
            continue;

        if (++delays > NUM_DELAYS)
            elog(PANIC, "stuck spinlock detected at %s, %s:%d", func ? func : "(unknown)", file,
                 line);
        if (current_delay == 0)
            current_delay = MIN_DELAY_USEC;
        sleep_microseconds(current_delay);

        /* Grow the delay by a random fraction between 1 and 2, wrapping to the minimum. */
        random_state ^= random_state << 13;
        random_state ^= random_state >> 17;
        random_state ^= random_state << 5;
        current_delay += (long) (current_delay * ((double) random_state / UINT32_MAX) + 0.5);
        if (current_delay > MAX_DELAY_USEC)
            current_delay = MIN_DELAY_USEC;
        spins = 0;
    }
    return delays;
}
