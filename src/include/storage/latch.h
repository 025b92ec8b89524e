/*
 * storage/latch.h
 *    Latches: a process's wake-up flag, set by signal handlers and other processes and
 *    waited on by the process itself; and the wait-event sets that wait on them.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets: a
 * latch is only its flag; a wait set polls its sockets and looks at its latch's flag without
 * sleeping on it, and takes no notice of the overhold's death; a wait on a latch alone only
 * sleeps out its timeout.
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

/* Clears the latch; owner only. */
void ResetLatch(Latch *latch);

/* A set of latches, sockets and process-death handles to wait on. */
typedef struct WaitEventSet WaitEventSet;

/* Wait flags: what a wait asks for, and what it reports. */
#define WAKE_LATCH_SET (1 << 0)
#define WAKE_SOCKET_READABLE (1 << 1)
#define WAKE_SOCKET_WRITEABLE (1 << 2)
#define WAKE_TIMEOUT (1 << 3)
#define WAKE_OVERHOLD_DEATH (1 << 4)
#define WAKE_EXIT_ON_OVERHOLD_DEATH (1 << 5)
#define WAKE_SOCKET_CONNECTED (1 << 6)
#define WAKE_SOCKET_CLOSED (1 << 7)
#define WAKE_SOCKET_ACCEPT (1 << 8)
#define WAKE_SOCKET_MASK                                                         \
    (WAKE_SOCKET_READABLE | WAKE_SOCKET_WRITEABLE | WAKE_SOCKET_CONNECTED |      \
     WAKE_SOCKET_ACCEPT | WAKE_SOCKET_CLOSED)

/* A socket descriptor; -1 for none. */
#define QZINVALID_SOCKET (-1)

/* One registered event, and the record in which a wait reports one. */
typedef struct WaitEvent
{
    int pos;          /* position in the set */
    uint32 events;    /* WAKE_* flags */
    int fd;           /* the socket; -1 for latch and death entries */
    void *user_data;  /* handed back as given */
} WaitEvent;

struct ResourceOwnerData;

/* A set of capacity entries in TopMemoryContext (the owner is not used here). */
WaitEventSet *CreateWaitEventSet(struct ResourceOwnerData *owner, int capacity);
void FreeWaitEventSet(WaitEventSet *set);
/* The new entry's position. */
int AddWaitEventToSet(WaitEventSet *set, uint32 events, int fd, Latch *latch,
                      void *user_data);
/* Up to max_events reports in occurred; 0 when the timeout (-1: none) passed. */
int WaitEventSetWait(WaitEventSet *set, long timeout, WaitEvent *occurred, int max_events,
                     uint32 wait_event_info);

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
