/*
 * utils/timeout.h
 *    Timeouts: many independent time limits of a process multiplexed onto its one
 *    interval timer.
 *
 * Each reason has a slot with a handler. Enabled timeouts stand in a list ordered by finish
 * time and the timer is set for the earliest; when it fires, every due timeout is removed,
 * marked as fired and its handler called. Handlers run inside the timer signal handler
 * with interrupts held: they only set flags and the process latch.
 */
#ifndef UTILS_TIMEOUT_H
#define UTILS_TIMEOUT_H

#include "utils/timestamp.h"

/* The fixed reasons of the server; ids 13 to 22 are handed out to modules. */
typedef enum TimeoutReason : int32
{
    TIMEOUT_STARTUP_PACKET = 0,
    TIMEOUT_DEADLOCK = 1,
    TIMEOUT_LOCK = 2,
    TIMEOUT_STATEMENT = 3,
    TIMEOUT_STANDBY_DEADLOCK = 4,
    TIMEOUT_STANDBY = 5,
    TIMEOUT_STANDBY_LOCK = 6,
    TIMEOUT_IDLE_IN_TRANSACTION = 7,
    TIMEOUT_TRANSACTION = 8,
    TIMEOUT_IDLE_SESSION = 9,
    TIMEOUT_IDLE_STATS_UPDATE = 10,
    TIMEOUT_CLIENT_CONNECTION_CHECK = 11,
    TIMEOUT_STARTUP_PROGRESS = 12,
    TIMEOUT_FIRST_USER = 13,
    TIMEOUT_COUNT = 23,
} TimeoutReason;

typedef void (*timeout_handler_proc)(void);

/* How an entry of enable_timeouts sets its finish time. */
typedef enum TimeoutKind : int32
{
    TIMEOUT_AFTER = 0, /* delay_ms from now */
    TIMEOUT_AT = 1,    /* at fires_at */
    TIMEOUT_EVERY = 2, /* delay_ms from now, then every delay_ms */
} TimeoutKind;

typedef struct TimeoutEnableRequest
{
    TimeoutReason id;
    TimeoutKind kind;
    int32 delay_ms;
    TimestampTz fires_at;
} TimeoutEnableRequest;

typedef struct TimeoutDisableRequest
{
    TimeoutReason id;
    bool keep_fired;
} TimeoutDisableRequest;

void InitializeTimeouts(void);
/* For an id from TIMEOUT_FIRST_USER on, the first free module slot is taken instead. */
TimeoutReason RegisterTimeout(TimeoutReason id, timeout_handler_proc handler);
void reschedule_timeouts(void);

void enable_timeout_after(TimeoutReason id, int delay_ms);
void enable_timeout_at(TimeoutReason id, TimestampTz fires_at);
void enable_timeout_every(TimeoutReason id, TimestampTz fires_at, int interval_ms);
void enable_timeouts(const TimeoutEnableRequest *requests, int count);
void disable_timeout(TimeoutReason id, bool keep_fired);
void disable_timeouts(const TimeoutDisableRequest *requests, int count);
void disable_all_timeouts(bool keep_fired);

bool get_timeout_active(TimeoutReason id);
bool get_timeout_indicator(TimeoutReason id, bool reset);
TimestampTz get_timeout_start_time(TimeoutReason id);
TimestampTz get_timeout_finish_time(TimeoutReason id);

#endif /* UTILS_TIMEOUT_H */
