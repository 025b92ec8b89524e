/*
 * storage/latch.h
 *    Latches: a process's wake-up flag, set by signal handlers and other processes and
 *    waited on by the process itself.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets: a
 * latch is only its flag, and nothing waits on it yet.
 */
#ifndef STORAGE_LATCH_H
#define STORAGE_LATCH_H

typedef struct Latch
{
    volatile sig_atomic_t is_set;
} Latch;

/* The latch the process's signal handlers set. */
extern QZ_EXPORT Latch *MyLatch;

/* Sets the latch; safe in a signal handler. */
void SetLatch(Latch *latch);

#endif /* STORAGE_LATCH_H */
