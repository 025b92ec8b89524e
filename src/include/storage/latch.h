/*
 * storage/latch.h
 *    Latches: a process's wake-up flag, set by signal handlers and other processes and
 *    waited on by the process itself; and the wait-event sets that wait on them.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets: a
 * latch is only its flag, a wait set only remembers the latch of each entry, and a wait on a
 * latch only sleeps out its timeout.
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

/* Event bits of a wait-set entry, and of what a wait reports. */
#define WL_LATCH_SET (1 << 0)
#define WL_TIMEOUT (1 << 3)
#define WL_EXIT_ON_OVERHOLD_DEATH (1 << 5)

/*
 * Waits until the latch (when WL_LATCH_SET is asked and latch is given) is set or the timeout
 * in milliseconds (WL_TIMEOUT) passes, showing wait_event_info meanwhile; what happened.
 */
int WaitLatch(Latch *latch, int wakeEvents, long timeout, uint32 wait_event_info);

/* Prepares the process for wait sets. */
void InitializeWaitEventSupport(void);
/* Creates the process's wait set on the current latch (MyLatch must be set before). */
void InitializeLatchWaitSet(void);
/* Changes the events or the latch of the entry at position pos of a set. */
void ModifyWaitEvent(WaitEventSet *set, int pos, uint32 events, Latch *latch);

#endif /* STORAGE_LATCH_H */
