/*
 * waiteventset.cpp
 *    Wait-event sets: wait for a latch, sockets and the overhold's death at once, with
 *    epoll.
 *
 * A set owns an epoll instance in which the process's signal descriptor (the wake-up
 * descriptor of the signal emulation, port/process.h) is always registered, beside every
 * socket entry and the death-pipe entry. A latch entry has no descriptor of its own: a
 * latch set while its owner may sleep makes the owner's signal descriptor readable, and the
 * wait then looks at the latch again. So queued signals are served by every wait, and a
 * set holds as many entries as it was created for.
 *
 * Relies on the signal emulation (the descriptor, the dispatch of queued signals), the
 * death pipe (storage/pmsignal.h), resource owners and the process's wait-event word.
 *
 * Invariants:
 *  - A set is used only by the process that created it: a process forked without exec must
 *    drop an inherited set with FreeWaitEventSetAfterFork, since the epoll instance is
 *    shared with its parent.
 *  - Whenever WaitEventSetWait returns or raises, the latch's maybe_sleeping is clear and
 *    the reported wait event is cleared.
 */
#include "norvex.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>

#include "miscadmin.h"
#include "port/process.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/pmsignal.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

/* epoll data of the signal descriptor; entries carry their position. */
#define SIGNAL_EVENT_TAG UINT64_MAX

struct WaitEventSet
{
    ResourceOwner owner;     /* null when nobody releases it but its user */
    int nevents;             /* registered entries */
    int nevents_space;       /* capacity */
    WaitEvent *events;       /* the entries, by position */
    Latch *latch;            /* null while the latch entry is switched off */
    int latch_pos;
    int death_pos;           /* the overhold-death entry, -1 when none */
    bool exit_on_overhold_death;
    int epoll_fd;
    int signal_fd;           /* the signal descriptor registered, -1 when none */
    struct epoll_event *epoll_ret_events; /* capacity + 1 */
};

static void release_wait_event_set(Datum value);

static const ResourceKindDesc wait_event_set_resource_kind = {
    "WaitEventSet", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_WAITEVENTSETS,
    release_wait_event_set, nullptr};

static void
release_wait_event_set(Datum value)
{
    WaitEventSet *set = (WaitEventSet *) DatumGetPointer(value);

    /* The owner has forgotten it already. */
    set->owner = nullptr;
    FreeWaitEventSet(set);
}

WaitEventSet *
CreateWaitEventSet(ResourceOwner owner, int capacity)
{
    if (owner != nullptr)
        ResourceOwnerEnlarge(owner);

    /* One zero-filled allocation for the set, its entries and epoll's result array. */
    Size size = MAXALIGN(sizeof(WaitEventSet)) + MAXALIGN(sizeof(WaitEvent) * capacity) +
                sizeof(struct epoll_event) * (capacity + 1);
    char *data = (char *) MemoryContextAllocZero(TopMemoryContext, size);
    WaitEventSet *set = (WaitEventSet *) data;
    set->events = (WaitEvent *) (data + MAXALIGN(sizeof(WaitEventSet)));
    set->epoll_ret_events =
        (struct epoll_event *) (data + MAXALIGN(sizeof(WaitEventSet)) +
                                MAXALIGN(sizeof(WaitEvent) * capacity));
    set->nevents_space = capacity;
    set->latch = nullptr;
    set->latch_pos = -1;
    set->death_pos = -1;
    set->exit_on_overhold_death = false;
    set->signal_fd = -1;

    set->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (set->epoll_fd < 0) {
        int save_errno = errno;
        pfree(set);
        errno = save_errno;
        elog(ERROR, "epoll_create1 failed: %m");
    }

    if (qzwin32_signal_event >= 0) {
        struct epoll_event event;
        event.events = EPOLLIN;
        event.data.u64 = SIGNAL_EVENT_TAG;
        if (epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, qzwin32_signal_event, &event) != 0) {
            int save_errno = errno;
            close(set->epoll_fd);
            pfree(set);
            errno = save_errno;
            elog(ERROR, "epoll_ctl() failed: %m");
        }
        set->signal_fd = qzwin32_signal_event;
    }

    if (owner != nullptr) {
        ResourceOwnerRemember(owner, PointerGetDatum(set), &wait_event_set_resource_kind);
        set->owner = owner;
    }
    return set;
}

void
FreeWaitEventSet(WaitEventSet *set)
{
    if (set->owner != nullptr) {
        ResourceOwnerForget(set->owner, PointerGetDatum(set), &wait_event_set_resource_kind);
        set->owner = nullptr;
    }
    /* Closing the instance drops every registration in it. */
    close(set->epoll_fd);
    pfree(set);
}

void
FreeWaitEventSetAfterFork(WaitEventSet *set)
{
    /* This descriptor is ours; the instance and its registrations stay the parent's. */
    close(set->epoll_fd);
    pfree(set);
}

int
GetNumRegisteredWaitEvents(WaitEventSet *set)
{
    return set->nevents;
}

bool
WaitEventSetCanReportClosed(void)
{
    return true;
}

static uint32
epoll_events_for(uint32 events)
{
    uint32 result = 0;

    if (events & (WAKE_SOCKET_READABLE | WAKE_SOCKET_ACCEPT))
        result |= EPOLLIN;
    if (events & (WAKE_SOCKET_WRITEABLE | WAKE_SOCKET_CONNECTED))
        result |= EPOLLOUT;
    if (events & WAKE_SOCKET_CLOSED)
        result |= EPOLLRDHUP;
    return result;
}

/* Registers (action EPOLL_CTL_ADD) or changes (EPOLL_CTL_MOD) the descriptor of an entry. */
static void
update_epoll(WaitEventSet *set, int action, const WaitEvent *entry)
{
    struct epoll_event event;

    memset(&event, 0, sizeof(event));
    event.data.u64 = (uint64) entry->pos;
    if (entry->pos == set->death_pos)
        event.events = EPOLLIN;
    else
        event.events = epoll_events_for(entry->events);

    if (epoll_ctl(set->epoll_fd, action, entry->fd, &event) != 0) {
        if (entry->pos == set->death_pos)
            elog(ERROR, "epoll_ctl() failed: %m");
        elog(ERROR, "failed to set up event for socket: error code %d", errno);
    }
}

int
AddWaitEventToSet(WaitEventSet *set, uint32 events, int fd, Latch *latch, void *user_data)
{
    Assert(set->nevents < set->nevents_space);

    bool is_death_entry = false;
    if (events == WAKE_EXIT_ON_OVERHOLD_DEATH) {
        events = WAKE_OVERHOLD_DEATH;
        set->exit_on_overhold_death = true;
    }
    if (events == WAKE_OVERHOLD_DEATH)
        is_death_entry = true;

    if (latch != nullptr) {
        if (latch->owner_pid != MyProcPid)
            elog(ERROR, "cannot wait on a latch owned by another process");
        if (set->latch != nullptr)
            elog(ERROR, "cannot wait on more than one latch");
        if ((events & WAKE_LATCH_SET) != WAKE_LATCH_SET)
            elog(ERROR, "latch events only support being set");
    } else if (events & WAKE_LATCH_SET) {
        elog(ERROR, "cannot wait on latch without a specified latch");
    }
    if ((events & WAKE_SOCKET_MASK) && fd == QZINVALID_SOCKET)
        elog(ERROR, "cannot wait on socket event without a socket");

    WaitEvent *entry = &set->events[set->nevents];
    entry->pos = set->nevents;
    entry->events = events;
    entry->fd = fd;
    entry->user_data = user_data;

    if (events == WAKE_LATCH_SET) {
        set->latch = latch;
        set->latch_pos = entry->pos;
        entry->fd = QZINVALID_SOCKET;
    } else if (is_death_entry) {
        set->death_pos = entry->pos;
        entry->fd = OverholdHandle;
        if (entry->fd >= 0)
            update_epoll(set, EPOLL_CTL_ADD, entry);
    } else {
        update_epoll(set, EPOLL_CTL_ADD, entry);
    }

    /* Counted only once it is registered: a failure leaves the set as it was. */
    set->nevents++;
    return entry->pos;
}

void
ModifyWaitEvent(WaitEventSet *set, int pos, uint32 events, Latch *latch)
{
    Assert(pos >= 0 && pos < set->nevents);
    WaitEvent *entry = &set->events[pos];

    if (pos == set->death_pos) {
        if (events != WAKE_OVERHOLD_DEATH && events != WAKE_EXIT_ON_OVERHOLD_DEATH)
            elog(ERROR, "cannot remove overhold death event");
        set->exit_on_overhold_death = events == WAKE_EXIT_ON_OVERHOLD_DEATH;
        return;
    }

    if (events == entry->events && (!(entry->events & WAKE_LATCH_SET) || set->latch == latch))
        return;

    if ((entry->events & WAKE_LATCH_SET) && events != entry->events)
        elog(ERROR, "cannot modify latch event");

    if (events & WAKE_LATCH_SET) {
        if (latch != nullptr && latch->owner_pid != MyProcPid)
            elog(ERROR, "cannot wait on a latch owned by another process");
        set->latch = latch;
        /* A latch entry has no descriptor: switching it needs nothing else. */
        return;
    }

    entry->events = events;
    update_epoll(set, EPOLL_CTL_MOD, entry);
}

static long
elapsed_milliseconds(const struct timespec *start)
{
    struct timespec now;

    clock_gettime(CLOCK_MONOTONIC, &now);
    /*
     * Whole milliseconds, rounded down: dividing the nanosecond field alone would round a
     * negative difference up, and a wait would then end up to a millisecond early.
     */
    int64 nanoseconds = (int64) (now.tv_sec - start->tv_sec) * 1000000000 +
                        (now.tv_nsec - start->tv_nsec);
    return (long) (nanoseconds / 1000000);
}

/* The report of a socket entry for what epoll saw; 0 when none of it was asked. */
static uint32
socket_report(const WaitEvent *entry, uint32 seen)
{
    uint32 asked = entry->events;
    uint32 result = 0;

    if (seen & EPOLLIN)
        result |= asked & (WAKE_SOCKET_READABLE | WAKE_SOCKET_ACCEPT);
    if (seen & EPOLLOUT)
        result |= asked & (WAKE_SOCKET_WRITEABLE | WAKE_SOCKET_CONNECTED);
    if (seen & EPOLLRDHUP)
        result |= asked & (WAKE_SOCKET_READABLE | WAKE_SOCKET_CLOSED);
    /* An error or a hang-up ends every kind of wait on the socket. */
    if (seen & (EPOLLERR | EPOLLHUP))
        result |= asked & WAKE_SOCKET_MASK;
    return result;
}

/*
 * One blocking wait: -1 on timeout, else the number of reports written (up to
 * max_events). *signalled tells whether the signal descriptor was readable; the caller
 * dispatches, once the latch says nobody needs to wake us.
 */
static int
wait_block(WaitEventSet *set, long timeout, WaitEvent *occurred, int max_events,
           bool *signalled)
{
    int returned = 0;

    *signalled = false;
    int ready = epoll_wait(set->epoll_fd, set->epoll_ret_events, set->nevents_space + 1,
                           (int) Min(timeout, (long) INT_MAX));
    if (ready < 0) {
        if (errno == EINTR)
            return 0;
        ereport(ERROR, errcode_for_socket_access(), errmsg("epoll_wait() failed: %m"));
    }
    if (ready == 0)
        return -1;

    for (int i = 0; i < ready && returned < max_events; i++) {
        const struct epoll_event *seen = &set->epoll_ret_events[i];

        if (seen->data.u64 == SIGNAL_EVENT_TAG) {
            *signalled = true;
            continue;
        }

        const WaitEvent *entry = &set->events[seen->data.u64];
        uint32 report;
        if (entry->pos == set->death_pos) {
            if (OverholdIsAliveInternal())
                continue;
            if (set->exit_on_overhold_death)
                proc_exit(1);
            report = WAKE_OVERHOLD_DEATH;
        } else {
            report = socket_report(entry, seen->events);
            if (report == 0)
                continue;
        }

        occurred->pos = entry->pos;
        occurred->events = report;
        occurred->fd = entry->fd;
        occurred->user_data = entry->user_data;
        occurred++;
        returned++;
    }
    return returned;
}

/* Clears the reported wait event however the wait ends. */
struct WaitEventReport
{
    explicit WaitEventReport(uint32 wait_event_info) { qzstat_report_wait_start(wait_event_info); }
    ~WaitEventReport() { qzstat_report_wait_end(); }
};

int
WaitEventSetWait(WaitEventSet *set, long timeout, WaitEvent *occurred, int max_events,
                 uint32 wait_event_info)
{
    int returned = 0;
    struct timespec start;
    long cur_timeout = -1;

    Assert(max_events > 0);

    if (timeout >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &start);
        cur_timeout = timeout;
    }

    WaitEventReport report(wait_event_info);

    /* Signals are served even when the latch is set already. */
    if (UNBLOCKED_SIGNAL_QUEUE() != 0)
        qzwin32_dispatch_queued_signals();

    while (returned == 0) {
        Latch *latch = set->latch;

        if (latch != nullptr && !__atomic_load_n(&latch->is_set, __ATOMIC_RELAXED)) {
            __atomic_store_n(&latch->maybe_sleeping, 1, __ATOMIC_RELAXED);
            __atomic_thread_fence(__ATOMIC_SEQ_CST);
        }

        if (latch != nullptr && __atomic_load_n(&latch->is_set, __ATOMIC_RELAXED)) {
            occurred->pos = set->latch_pos;
            occurred->events = WAKE_LATCH_SET;
            occurred->fd = QZINVALID_SOCKET;
            occurred->user_data = set->events[set->latch_pos].user_data;
            occurred++;
            returned++;
            __atomic_store_n(&latch->maybe_sleeping, 0, __ATOMIC_RELAXED);

            if (returned >= max_events)
                break;
            /* Only look for what else is ready, without sleeping. */
            cur_timeout = 0;
            timeout = 0;
        }

        bool signalled;
        int rc;
        QZ_TRY();
        {
            rc = wait_block(set, cur_timeout, occurred, max_events - returned, &signalled);
        }
        QZ_CATCH();
        {
            if (latch != nullptr)
                __atomic_store_n(&latch->maybe_sleeping, 0, __ATOMIC_RELAXED);
            qz_re_throw();
        }
        QZ_END_TRY();

        if (latch != nullptr && __atomic_load_n(&latch->maybe_sleeping, __ATOMIC_RELAXED))
            __atomic_store_n(&latch->maybe_sleeping, 0, __ATOMIC_RELAXED);

        /* A handler may set the latch; the loop looks at it next. */
        if (signalled)
            qzwin32_dispatch_queued_signals();

        if (rc == -1)
            break;
        returned += rc;
        occurred += rc;

        if (returned == 0 && timeout >= 0) {
            cur_timeout = timeout - elapsed_milliseconds(&start);
            if (cur_timeout <= 0)
                break;
        }
    }

    return returned;
}
