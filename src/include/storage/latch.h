/*
 * storage/latch.h
 *    Latches: a process's wake-up flag, set by signal handlers and other processes and
 *    waited on by the process itself; and the wait-event sets that wait on them.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets: a
 * latch is only its flag, a wait set only remembers the latch of each entry, and nothing
 * waits yet.
 */
#ifndef STORAGE_LATCH_H
#define STORAGE_LATCH_H

typedef struct Latch
{
    volatile sig_atomic_t is_set;
} Latch;

/* The latch the process's signal handlers set. */
extern QZ_EXPORT Latch *MyLatch;

/* Makes a process-local latch owned by this process, not set. */
void InitLatch(Latch *latch);

/* Sets the latch; safe in a signal handler. */
void SetLatch(Latch *latch);

/* A set of latches, sockets and process-death handles to wait on. */
typedef struct WaitEventSet WaitEventSet;

/* Event bits of a wait-set entry. */
#define WL_LATCH_SET (1 << 0)

/* Prepares the process for wait sets. */
void InitializeWaitEventSupport(void);
/* Creates the process's wait set on the current latch (MyLatch must be set before). */
void InitializeLatchWaitSet(void);
/* Changes the events or the latch of the entry at position pos of a set. */
void ModifyWaitEvent(WaitEventSet *set, int pos, uint32 events, Latch *latch);

#endif /* STORAGE_LATCH_H */
