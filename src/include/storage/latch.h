/*
 * storage/latch.h
 *    Latches, a process's one-bit wake-up flag, and wait-event sets, which wait for a
 *    latch, sockets and the overhold's death at once.
 *
 * Any process may set a latch (a shared one in another process's entry, from a signal
 * handler too); only its owner resets it and waits on it. The usual pattern is: reset,
 * check for work, wait. A set between the check and the wait is never lost: the waiter
 * announces that it may sleep before it looks at the flag, and the setter looks at that
 * announcement after it set the flag, so one of the two sees the other. A setter wakes a
 * sleeping owner through the owner's signal descriptor (port/process.h): its own directly,
 * another process's by SIGURG; a setter whose owner is not about to sleep makes no system
 * call.
 *
 * A wait-event set has a fixed capacity; its entries are at most one latch, sockets and one
 * overhold-death watch (the read end of the death pipe, storage/pmsignal.h). The process's
 * signal descriptor is watched too, so every wait runs queued signals.
 */
#ifndef STORAGE_LATCH_H
#define STORAGE_LATCH_H

typedef struct Latch
{
    int32 is_set;         /* atomic: the flag */
    int32 maybe_sleeping; /* atomic: the owner is about to block or blocked */
    bool is_shared;       /* lives in shared memory; owned by whoever called OwnLatch */
    int32 owner_pid;      /* 0 when not owned */
} Latch;

/* The latch of this process: process-local at start, its entry's once it has one. */
extern QZ_EXPORT Latch *MyLatch;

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

/* Makes a process-local latch owned by this process, not set. */
void InitLatch(Latch *latch);
/* Makes a shared latch, unowned (the creator of shared memory, for every entry). */
void InitSharedLatch(Latch *latch);
/* PANIC "latch already owned by PID %d" when someone owns it. */
void OwnLatch(Latch *latch);
void DisownLatch(Latch *latch);
/* Sets the latch; any process, signal handlers included. */
void SetLatch(Latch *latch);
/* Owner only. */
void ResetLatch(Latch *latch);

/* One registered event, and the record in which a wait reports one. */
typedef struct WaitEvent
{
    int pos;          /* position in the set */
    uint32 events;    /* WAKE_* flags */
    int fd;           /* the socket; -1 for latch and death entries */
    void *user_data;  /* handed back as given */
} WaitEvent;

typedef struct WaitEventSet WaitEventSet;
struct ResourceOwnerData;

/* A set of capacity entries in TopMemoryContext; remembered by owner when not null. */
WaitEventSet *CreateWaitEventSet(struct ResourceOwnerData *owner, int capacity);
void FreeWaitEventSet(WaitEventSet *set);
/* In a process forked without exec: drops an inherited set without touching its parent's. */
void FreeWaitEventSetAfterFork(WaitEventSet *set);
/* The new entry's position. */
int AddWaitEventToSet(WaitEventSet *set, uint32 events, int fd, Latch *latch,
                      void *user_data);
/* Changes the events or the latch of the entry at pos. */
void ModifyWaitEvent(WaitEventSet *set, int pos, uint32 events, Latch *latch);
/* Up to max_events reports in occurred; 0 when the timeout (-1: none) passed. */
int WaitEventSetWait(WaitEventSet *set, long timeout, WaitEvent *occurred, int max_events,
                     uint32 wait_event_info);
int GetNumRegisteredWaitEvents(WaitEventSet *set);
/* Sockets closed by the peer are reported (WAKE_SOCKET_CLOSED). */
bool WaitEventSetCanReportClosed(void);

/* Prepares the process for wait sets (nothing to do here). */
void InitializeWaitEventSupport(void);
/* Creates the process's wait set on MyLatch (and the overhold's death, in a child). */
void InitializeLatchWaitSet(void);

/* Waits on the latch (with the events asked); WAKE_TIMEOUT or the reported flags. */
int WaitLatch(Latch *latch, int wake_events, long timeout, uint32 wait_event_info);
/* The same with a socket, through a set made for the call. */
int WaitLatchOrSocket(Latch *latch, int wake_events, int sock, long timeout,
                      uint32 wait_event_info);

#endif /* STORAGE_LATCH_H */
