/*
 * latch.cpp
 *    Latches.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets:
 * MyLatch points at a process-local latch from the start, and setting a latch only sets
 * its flag, since no process sleeps on one yet. A wait set polls its sockets (a readable,
 * writable or closed socket ends the wait) and reports its latch when the flag is already
 * set; it sleeps at most its timeout and takes no notice of the overhold's death, which no
 * process has yet to outlive. WaitLatch sleeps for its timeout.
 */
#include "norvex.h"

#include <poll.h>

#include "storage/latch.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

static Latch local_latch;

Latch *MyLatch = &local_latch;

/* The entries of a wait set that this placeholder keeps. */
#define WAIT_SET_MAX_ENTRIES 4
struct WaitEventSet
{
    int nevents;
    int capacity;
    WaitEvent entries[WAIT_SET_MAX_ENTRIES];
    Latch *latches[WAIT_SET_MAX_ENTRIES];
};

void
InitLatch(Latch *latch)
{
    latch->is_set = false;
}

void
SetLatch(Latch *latch)
{
    latch->is_set = true;
}

void
ResetLatch(Latch *latch)
{
    latch->is_set = false;
}

WaitEventSet *
CreateWaitEventSet(struct ResourceOwnerData *owner, int capacity)
{
    Assert(capacity > 0 && capacity <= WAIT_SET_MAX_ENTRIES);
    WaitEventSet *set =
        (WaitEventSet *) MemoryContextAllocZero(TopMemoryContext, sizeof(WaitEventSet));
    set->capacity = capacity;
    return set;
}

void
FreeWaitEventSet(WaitEventSet *set)
{
    pfree(set);
}

int
AddWaitEventToSet(WaitEventSet *set, uint32 events, int fd, Latch *latch, void *user_data)
{
    Assert(set->nevents < set->capacity);
    if (events == WAKE_EXIT_ON_OVERHOLD_DEATH)
        events = WAKE_OVERHOLD_DEATH;
    if ((events & WAKE_SOCKET_MASK) && fd == QZINVALID_SOCKET)
        elog(ERROR, "cannot wait on socket event without a socket");

    WaitEvent *entry = &set->entries[set->nevents];
    entry->pos = set->nevents;
    entry->events = events;
    entry->fd = (events & WAKE_SOCKET_MASK) ? fd : QZINVALID_SOCKET;
    entry->user_data = user_data;
    set->latches[set->nevents] = latch;
    return set->nevents++;
}

/* The reports of one round: the latch when set, then the sockets poll found ready. */
static int
collect_ready(WaitEventSet *set, int timeout, WaitEvent *occurred, int max_events)
{
    struct pollfd fds[WAIT_SET_MAX_ENTRIES];
    int returned = 0;

    for (int i = 0; i < set->nevents; i++) {
        const WaitEvent *entry = &set->entries[i];
        Latch *latch = set->latches[i];

        fds[i].fd = -1;
        fds[i].events = 0;
        fds[i].revents = 0;
        if ((entry->events & WAKE_LATCH_SET) && latch != nullptr && latch->is_set) {
            if (returned < max_events) {
                occurred[returned] = *entry;
                occurred[returned].events = WAKE_LATCH_SET;
                returned++;
            }
            timeout = 0;
        }
        if (entry->events & WAKE_SOCKET_MASK) {
            fds[i].fd = entry->fd;
            if (entry->events & (WAKE_SOCKET_READABLE | WAKE_SOCKET_ACCEPT))
                fds[i].events |= POLLIN;
            if (entry->events & (WAKE_SOCKET_WRITEABLE | WAKE_SOCKET_CONNECTED))
                fds[i].events |= POLLOUT;
            if (entry->events & WAKE_SOCKET_CLOSED)
                fds[i].events |= POLLRDHUP;
        }
    }

    int ready = poll(fds, (nfds_t) set->nevents, timeout);
    if (ready <= 0)
        return returned;

    for (int i = 0; i < set->nevents && returned < max_events; i++) {
        const WaitEvent *entry = &set->entries[i];
        short seen = fds[i].revents;
        uint32 report = 0;

        if (seen & POLLIN)
            report |= entry->events & (WAKE_SOCKET_READABLE | WAKE_SOCKET_ACCEPT);
        if (seen & POLLOUT)
            report |= entry->events & (WAKE_SOCKET_WRITEABLE | WAKE_SOCKET_CONNECTED);
        if (seen & POLLRDHUP)
            report |= entry->events & (WAKE_SOCKET_READABLE | WAKE_SOCKET_CLOSED);
        if (seen & (POLLERR | POLLHUP))
            report |= entry->events & WAKE_SOCKET_MASK;
        if (report == 0)
            continue;
        occurred[returned] = *entry;
        occurred[returned].events = report;
        returned++;
    }
    return returned;
}

int
WaitEventSetWait(WaitEventSet *set, long timeout, WaitEvent *occurred, int max_events,
                 uint32 wait_event_info)
{
    Assert(max_events > 0);
    qzstat_report_wait_start(wait_event_info);
    int returned = collect_ready(set, timeout < 0 ? -1 : (int) Min(timeout, (long) INT_MAX),
                                 occurred, max_events);
    qzstat_report_wait_end();
    return returned;
}

void
InitializeWaitEventSupport(void)
{
}

void
InitializeLatchWaitSet(void)
{
    Assert(MyLatch != nullptr);
}

void
ModifyWaitEvent(WaitEventSet *set, int pos, uint32 events, Latch *latch)
{
    Assert(pos >= 0 && pos < set->nevents);
    if (events & WAKE_LATCH_SET)
        set->latches[pos] = latch;
    else if (set->entries[pos].events & WAKE_SOCKET_MASK)
        set->entries[pos].events = events;
}

int
WaitLatch(Latch *latch, int wakeEvents, long timeout, uint32 wait_event_info)
{
    if ((wakeEvents & WL_LATCH_SET) != 0 && latch != nullptr && latch->is_set)
        return WL_LATCH_SET;
    if ((wakeEvents & WL_TIMEOUT) == 0)
        elog(ERROR, "a wait without a timeout cannot end in this build yet");

    qzstat_report_wait_start(wait_event_info);
    qz_usleep(timeout * 1000L);
    qzstat_report_wait_end();
    return WL_TIMEOUT;
}
