/*
 * s_lock.cpp
 *    The contended path of spinlocks and the spin-delay loop shared by every busy wait.
 *
 * A waiter spins spins_per_delay times with the pause hint, then sleeps: 1 ms first, then
 * each delay grows by a random factor between 1 and 2, and a delay grown past 1 s starts
 * again at 1 ms. After 1000 sleeps the lock is declared stuck (PANIC), which makes the
 * overhold reinitialise the cluster: a holder that never releases is a bug or a dead
 * process, and waiting longer helps nobody.
 *
 * Relies on the compare-and-exchange of storage/s_lock.h, the process's pseudo-random
 * generator and qz_usleep (a signal for the process cuts a sleep short, which only makes
 * the waiter look again sooner). Keeps no shared state; releasing processes never wake
 * sleepers, which find the lock free on their next attempt.
 */
#include "norvex.h"

#include "common/qz_prng.h"
#include "storage/s_lock.h"
#include "utils/wait_event.h"

int spins_per_delay = DEFAULT_SPINS_PER_DELAY;

void (*spin_delay_sleep)(long microseconds) = qz_usleep;

qz_noreturn static void
report_stuck_spinlock(const SpinDelayState *state)
{
    elog(PANIC, "stuck spinlock detected at %s, %s:%d",
         state->func != nullptr ? state->func : "(unknown)", state->file, state->line);
    qz_unreachable();
}

void
perform_spin_delay(SpinDelayState *state)
{
    __builtin_ia32_pause();

    if (++state->spins < spins_per_delay)
        return;

    if (++state->delays > SPIN_DELAY_LIMIT)
        report_stuck_spinlock(state);

    if (state->cur_delay == 0)
        state->cur_delay = SPIN_DELAY_MIN_USEC;

    qzstat_report_wait_start(WAIT_EVENT_SPIN_DELAY);
    spin_delay_sleep(state->cur_delay);
    qzstat_report_wait_end();

    /* Waiters that started together drift apart instead of retrying in step. */
    state->cur_delay +=
        (int) (state->cur_delay * qz_prng_double(&qz_global_prng_state) + 0.5);
    if (state->cur_delay > SPIN_DELAY_MAX_USEC)
        state->cur_delay = SPIN_DELAY_MIN_USEC;

    state->spins = 0;
}

void
finish_spin_delay(SpinDelayState *state)
{
    if (state->cur_delay == 0) {
        /* Never slept: spinning longer is cheap here, so allow more of it. */
        if (spins_per_delay < MAX_SPINS_PER_DELAY)
            spins_per_delay = Min(spins_per_delay + 100, MAX_SPINS_PER_DELAY);
    } else {
        if (spins_per_delay > MIN_SPINS_PER_DELAY)
            spins_per_delay = Max(spins_per_delay - 1, MIN_SPINS_PER_DELAY);
    }
}

int
s_lock(volatile slock_t *lock, const char *file, int line, const char *func)
{
    SpinDelayState state;

    spin_delay_init(&state, file, line, func);
    while (TAS(lock))
        perform_spin_delay(&state);
    finish_spin_delay(&state);
    return state.delays;
}

void
set_spins_per_delay(int shared_spins_per_delay)
{
    spins_per_delay = shared_spins_per_delay;
}

int
update_spins_per_delay(int shared_spins_per_delay)
{
    /* An exponential average in which the leaving process weighs 1/16. */
    return (shared_spins_per_delay * 15 + spins_per_delay) / 16;
}
