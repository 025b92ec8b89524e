/*
 * timeout.cpp
 *    Timeouts multiplexed onto the process's one real-time interval timer (SIGALRM).
 *
 * Every reason has a slot; the active slots stand in a small array sorted by finish time
 * (equal times by id), and the timer is set for the first. The timer signal handler
 * removes every due timeout, marks it fired, calls its handler and re-enables repeating
 * ones, then sets the timer for what is left.
 *
 * The handler can arrive at any time. Every change of the active array therefore starts
 * by clearing handler_may_act, so that an interrupt arriving meanwhile does nothing but
 * note that it came; schedule_alarm sets the flag again before it arms the timer.
 * Requests whose deadline is not earlier than an interrupt already requested cost no
 * timer call: that interrupt arrives first and sets the timer again.
 *
 * Relies on the platform layer's signal handlers, setitimer, the clock and the process
 * latch. Process-private.
 */
#include "norvex.h"

#include <sys/time.h>

#include "miscadmin.h"
#include "storage/latch.h"
#include "utils/timeout.h"

typedef struct TimeoutSlot
{
    TimeoutReason id;
    bool active;                  /* in the active array */
    volatile bool fired;          /* fired since last enabled */
    timeout_handler_proc handler; /* null while unregistered */
    TimestampTz enabled_at;
    TimestampTz fires_at;
    int32 interval_ms;            /* repeat interval; 0 for a one-shot timeout */
} TimeoutSlot;

static TimeoutSlot all_timeouts[TIMEOUT_COUNT];
static bool initialised = false;

/* The active slots by finish time; touched by the signal handler. */
static TimeoutSlot *volatile active_timeouts[TIMEOUT_COUNT];
static volatile int active_count = 0;

/* Whether the signal handler may work on the active array. */
static volatile sig_atomic_t handler_may_act = false;

/* A timer interrupt has been requested for interrupt_due_at and not yet received. */
static volatile sig_atomic_t interrupt_requested = false;
static volatile TimestampTz interrupt_due_at = 0;

/* Beyond this lateness a requested interrupt is taken to be lost. */
#define LOST_INTERRUPT_USECS (10 * 1000)

static inline void
forbid_handler(void)
{
    handler_may_act = false;
}

static int
find_active_timeout(TimeoutReason id)
{
    for (int i = 0; i < active_count; i++) {
        if (active_timeouts[i]->id == id)
            return i;
    }
    return -1;
}

static void
insert_timeout(TimeoutReason id, int index)
{
    if (index < 0 || index > active_count)
        elog(FATAL, "timeout index %d out of range 0..%d", index, active_count);

    Assert(!all_timeouts[id].active);
    all_timeouts[id].active = true;
    for (int i = active_count - 1; i >= index; i--)
        active_timeouts[i + 1] = active_timeouts[i];
    active_timeouts[index] = &all_timeouts[id];
    active_count = active_count + 1;
}

static void
remove_timeout_index(int index)
{
    if (index < 0 || index >= active_count)
        elog(FATAL, "timeout index %d out of range 0..%d", index, active_count - 1);

    Assert(active_timeouts[index]->active);
    active_timeouts[index]->active = false;
    for (int i = index + 1; i < active_count; i++)
        active_timeouts[i - 1] = active_timeouts[i];
    active_count = active_count - 1;
}

/* Puts a slot into the active array; the caller then calls schedule_alarm. */
static void
enable_timeout(TimeoutReason id, TimestampTz now, TimestampTz fires_at, int interval_ms)
{
    Assert(initialised);
    Assert(all_timeouts[id].handler != nullptr);

    /* A new enable reschedules an active timeout. */
    if (all_timeouts[id].active)
        remove_timeout_index(find_active_timeout(id));

    int index;
    for (index = 0; index < active_count; index++) {
        const TimeoutSlot *other = active_timeouts[index];

        if (fires_at < other->fires_at)
            break;
        if (fires_at == other->fires_at && id < other->id)
            break;
    }

    all_timeouts[id].fired = false;
    all_timeouts[id].enabled_at = now;
    all_timeouts[id].fires_at = fires_at;
    all_timeouts[id].interval_ms = interval_ms;
    insert_timeout(id, index);
}

/* Sets the timer for the earliest active timeout, unless an earlier interrupt is coming. */
static void
schedule_alarm(TimestampTz now)
{
    if (active_count == 0)
        return;

    if (interrupt_requested && now > interrupt_due_at + LOST_INTERRUPT_USECS)
        interrupt_requested = false;

    TimestampTz nearest = active_timeouts[0]->fires_at;
    long seconds;
    int microseconds;
    if (now > nearest) {
        /* Overdue: an interrupt may have been missed; ask for one at once. */
        interrupt_requested = false;
        seconds = 0;
        microseconds = 1;
    } else {
        TimestampDifference(now, nearest, &seconds, &microseconds);
        /* A zero value would cancel the timer instead of setting it. */
        if (seconds == 0 && microseconds == 0)
            microseconds = 1;
    }

    /*
     * Allowed before the timer is set: an older interrupt arriving in between either finds
     * nothing due and sets the timer again, or fires what is due; both are harmless.
     */
    handler_may_act = true;

    if (interrupt_requested && nearest >= interrupt_due_at)
        return;

    /* Noted before setitimer, so that an interrupt arriving at once is not misjudged. */
    interrupt_due_at = nearest;
    interrupt_requested = true;

    struct itimerval timer;
    memset(&timer, 0, sizeof(timer));
    timer.it_value.tv_sec = seconds;
    timer.it_value.tv_usec = microseconds;
    if (setitimer(ITIMER_REAL, &timer, nullptr) != 0) {
        interrupt_requested = false;
        elog(FATAL, "could not enable SIGALRM timer: %m");
    }
}

static void
handle_timer_signal(int signo)
{
    /* Nothing called from here may service interrupts. */
    HOLD_INTERRUPTS();

    SetLatch(MyLatch);
    interrupt_requested = false;

    if (handler_may_act) {
        /* Against re-entry; schedule_alarm allows it again. */
        handler_may_act = false;

        if (active_count > 0) {
            TimestampTz now = GetCurrentTimestamp();

            while (active_count > 0 && now >= active_timeouts[0]->fires_at) {
                TimeoutSlot *slot = active_timeouts[0];

                remove_timeout_index(0);
                slot->fired = true;
                slot->handler();

                if (slot->interval_ms > 0) {
                    /* Keep to the planned rhythm, unless a whole interval was missed. */
                    TimestampTz next = TimestampTzPlusMilliseconds(slot->fires_at,
                                                                    slot->interval_ms);
                    if (next < now)
                        next = TimestampTzPlusMilliseconds(now, slot->interval_ms);
                    enable_timeout(slot->id, now, next, slot->interval_ms);
                }
                /* A handler may take time; read the clock again. */
                now = GetCurrentTimestamp();
            }
            schedule_alarm(now);
        }
    }

    RESUME_INTERRUPTS();
}

void
InitializeTimeouts(void)
{
    forbid_handler();
    active_count = 0;
    for (int i = 0; i < TIMEOUT_COUNT; i++) {
        all_timeouts[i].id = (TimeoutReason) i;
        all_timeouts[i].active = false;
        all_timeouts[i].fired = false;
        all_timeouts[i].handler = nullptr;
        all_timeouts[i].enabled_at = 0;
        all_timeouts[i].fires_at = 0;
        all_timeouts[i].interval_ms = 0;
    }
    initialised = true;
    zksignal_be(SIGALRM, handle_timer_signal);
}

TimeoutReason
RegisterTimeout(TimeoutReason id, timeout_handler_proc handler)
{
    Assert(initialised);

    if (id >= TIMEOUT_FIRST_USER) {
        int slot;

        for (slot = TIMEOUT_FIRST_USER; slot < TIMEOUT_COUNT; slot++) {
            if (all_timeouts[slot].handler == nullptr)
                break;
        }
        if (slot >= TIMEOUT_COUNT)
            ereport(FATAL, errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                    errmsg("cannot add more timeout reasons"));
        id = (TimeoutReason) slot;
    }

    Assert(all_timeouts[id].handler == nullptr);
    all_timeouts[id].handler = handler;
    return id;
}

void
reschedule_timeouts(void)
{
    if (!initialised)
        return;
    forbid_handler();
    if (active_count > 0)
        schedule_alarm(GetCurrentTimestamp());
}

void
enable_timeout_after(TimeoutReason id, int delay_ms)
{
    forbid_handler();
    TimestampTz now = GetCurrentTimestamp();
    enable_timeout(id, now, TimestampTzPlusMilliseconds(now, delay_ms), 0);
    schedule_alarm(now);
}

void
enable_timeout_at(TimeoutReason id, TimestampTz fires_at)
{
    forbid_handler();
    TimestampTz now = GetCurrentTimestamp();
    enable_timeout(id, now, fires_at, 0);
    schedule_alarm(now);
}

void
enable_timeout_every(TimeoutReason id, TimestampTz fires_at, int interval_ms)
{
    forbid_handler();
    TimestampTz now = GetCurrentTimestamp();
    enable_timeout(id, now, fires_at, interval_ms);
    schedule_alarm(now);
}

void
enable_timeouts(const TimeoutEnableRequest *requests, int count)
{
    /*
     * A bad request is refused before anything changes: refusing it halfway would leave the
     * handler forbidden and the active timeouts without a timer.
     */
    for (int i = 0; i < count; i++) {
        TimeoutKind kind = requests[i].kind;
        if (kind != TIMEOUT_AFTER && kind != TIMEOUT_AT && kind != TIMEOUT_EVERY)
            elog(ERROR, "unrecognized timeout type %d", (int) kind);
    }

    forbid_handler();
    /* One reading of the clock for all of them. */
    TimestampTz now = GetCurrentTimestamp();

    for (int i = 0; i < count; i++) {
        const TimeoutEnableRequest *request = &requests[i];

        switch (request->kind) {
        case TIMEOUT_AFTER:
            enable_timeout(request->id, now,
                           TimestampTzPlusMilliseconds(now, request->delay_ms), 0);
            break;
        case TIMEOUT_AT:
            enable_timeout(request->id, now, request->fires_at, 0);
            break;
        case TIMEOUT_EVERY:
            enable_timeout(request->id, now,
                           TimestampTzPlusMilliseconds(now, request->delay_ms),
                           request->delay_ms);
            break;
        }
    }
    schedule_alarm(now);
}

/* Takes one timeout out of the active array; the caller reschedules. */
static void
disable_one(TimeoutReason id, bool keep_fired)
{
    Assert(initialised);
    Assert(all_timeouts[id].handler != nullptr);

    if (all_timeouts[id].active)
        remove_timeout_index(find_active_timeout(id));
    if (!keep_fired)
        all_timeouts[id].fired = false;
}

void
disable_timeout(TimeoutReason id, bool keep_fired)
{
    forbid_handler();
    disable_one(id, keep_fired);
    if (active_count > 0)
        schedule_alarm(GetCurrentTimestamp());
}

void
disable_timeouts(const TimeoutDisableRequest *requests, int count)
{
    forbid_handler();
    for (int i = 0; i < count; i++)
        disable_one(requests[i].id, requests[i].keep_fired);
    if (active_count > 0)
        schedule_alarm(GetCurrentTimestamp());
}

void
disable_all_timeouts(bool keep_fired)
{
    /* The timer is left running: it is often needed again soon, and a stray tick is cheap. */
    forbid_handler();
    active_count = 0;
    for (int i = 0; i < TIMEOUT_COUNT; i++) {
        all_timeouts[i].active = false;
        if (!keep_fired)
            all_timeouts[i].fired = false;
    }
}

bool
get_timeout_active(TimeoutReason id)
{
    return all_timeouts[id].active;
}

bool
get_timeout_indicator(TimeoutReason id, bool reset)
{
    if (!all_timeouts[id].fired)
        return false;
    if (reset)
        all_timeouts[id].fired = false;
    return true;
}

TimestampTz
get_timeout_start_time(TimeoutReason id)
{
    return all_timeouts[id].enabled_at;
}

TimestampTz
get_timeout_finish_time(TimeoutReason id)
{
    return all_timeouts[id].fires_at;
}
