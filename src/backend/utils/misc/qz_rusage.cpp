/*
 * qz_rusage.cpp
 *    CPU and elapsed time since a snapshot, formatted for verbose and log output.
 *
 * Relies on: getrusage for the process's CPU times and gettimeofday for the time of day.
 * Invariants: every difference is normalised so that its microseconds are non-negative
 * before hundredths are shown.
 */
#include "norvex.h"

#include <sys/resource.h>
#include <sys/time.h>

#include "utils/qz_rusage.h"

#define RUSAGE_TEXT_SIZE 100

void
qz_rusage_init(ResourceUsageSnapshot *snapshot)
{
    struct rusage usage;
    struct timeval now;

    getrusage(RUSAGE_SELF, &usage);
    gettimeofday(&now, nullptr);
    snapshot->wall_seconds = (int32) now.tv_sec;
    snapshot->wall_microseconds = (int32) now.tv_usec;
    snapshot->user_seconds = usage.ru_utime.tv_sec;
    snapshot->user_microseconds = usage.ru_utime.tv_usec;
    snapshot->system_seconds = usage.ru_stime.tv_sec;
    snapshot->system_microseconds = usage.ru_stime.tv_usec;
}

/* later - earlier as seconds and microseconds, borrowing a second when needed. */
static void
subtract(int64 later_seconds, int64 later_microseconds, int64 earlier_seconds,
         int64 earlier_microseconds, int64 *seconds, int64 *microseconds)
{
    if (later_microseconds < earlier_microseconds) {
        later_seconds--;
        later_microseconds += 1000000;
    }
    *seconds = later_seconds - earlier_seconds;
    *microseconds = later_microseconds - earlier_microseconds;
}

const char *
qz_rusage_show(const ResourceUsageSnapshot *start)
{
    static char text[RUSAGE_TEXT_SIZE];
    ResourceUsageSnapshot now;
    int64 user_seconds, user_microseconds;
    int64 system_seconds, system_microseconds;
    int64 wall_seconds, wall_microseconds;

    qz_rusage_init(&now);
    subtract(now.user_seconds, now.user_microseconds, start->user_seconds,
             start->user_microseconds, &user_seconds, &user_microseconds);
    subtract(now.system_seconds, now.system_microseconds, start->system_seconds,
             start->system_microseconds, &system_seconds, &system_microseconds);
    subtract(now.wall_seconds, now.wall_microseconds, start->wall_seconds,
             start->wall_microseconds, &wall_seconds, &wall_microseconds);

    qz_snprintf(text, sizeof(text), _("CPU: user: %d.%02d s, system: %d.%02d s, elapsed: %d.%02d s"),
                (int) user_seconds, (int) (user_microseconds / 10000), (int) system_seconds,
                (int) (system_microseconds / 10000), (int) wall_seconds,
                (int) (wall_microseconds / 10000));
    return text;
}
