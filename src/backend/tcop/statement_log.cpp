/*
 * statement_log.cpp
 *    The decisions the query paths share about logging: whether a statement is logged
 *    (log_statement), whether and how its duration is (log_duration and the duration
 *    thresholds and sampling), the resource-usage statistics of each stage, the line that
 *    ends a session, and the hooks that keep the statistics settings consistent.
 *
 * Relies on: the statement start time of the transaction code and its transaction sample
 * flag; the process's random-number generator for statement sampling.
 *
 * Invariant: with log_min_duration_statement 0 every statement gets exactly one duration
 * line, in the short form when log_statement already logged the statement.
 */
#include "norvex.h"

#include <sys/resource.h>
#include <sys/time.h>

#include "access/xact.h"
#include "lib/stringinfo.h"
#include "common/qz_prng.h"
#include "libzk/zk_be.h"
#include "miscadmin.h"
#include "tcop/statement_log.h"
#include "tcop/utility.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"

static struct rusage saved_usage;
static struct timeval saved_wall_time;

bool
statement_log_wanted(List *stmt_list)
{
    if (log_statement == LOGSTMT_NONE)
        return false;
    if (log_statement == LOGSTMT_ALL)
        return true;

    ListCell *cell;
    foreach (cell, stmt_list) {
        if (GetCommandLogLevel((Node *) lfirst(cell)) <= log_statement)
            return true;
    }
    return false;
}

/* Whether an elapsed time reaches a threshold in ms (0: always; negative: never). */
static bool
exceeds(int threshold, long secs, int msecs)
{
    if (threshold == 0)
        return true;
    if (threshold < 0)
        return false;
    return secs > threshold / 1000 || secs * 1000 + msecs >= threshold;
}

int
check_log_duration_of(long secs, int usecs, char *msec_str, bool was_logged)
{
    int msecs = usecs / 1000;
    bool exceeded_duration = exceeds(log_min_duration_statement, secs, msecs);
    bool exceeded_sample = exceeds(log_min_duration_sample, secs, msecs);

    bool in_sample = exceeded_sample && log_statement_sample_rate != 0 &&
                     (log_statement_sample_rate == 1 ||
                      qz_prng_double(&qz_global_prng_state) <= log_statement_sample_rate);

    if (exceeded_duration || in_sample || log_duration || xact_is_sampled) {
        qz_snprintf(msec_str, 32, "%ld.%03d", secs * 1000 + msecs, usecs % 1000);
        if ((exceeded_duration || in_sample || xact_is_sampled) && !was_logged)
            return 2;
        return 1;
    }
    return 0;
}

int
check_log_duration(char *msec_str, bool was_logged)
{
    if (!(log_duration || log_min_duration_sample >= 0 || log_min_duration_statement >= 0 ||
          xact_is_sampled))
        return 0;

    long secs;
    int usecs;
    TimestampDifference(GetCurrentStatementStartTimestamp(), GetCurrentTimestamp(), &secs,
                        &usecs);
    return check_log_duration_of(secs, usecs, msec_str, was_logged);
}

void
ResetUsage(void)
{
    getrusage(RUSAGE_SELF, &saved_usage);
    gettimeofday(&saved_wall_time, nullptr);
}

/* end - start as seconds and microseconds, borrowing a second when needed. */
static void
difference(const struct timeval &end, const struct timeval &start, long *secs, long *usecs)
{
    *secs = (long) (end.tv_sec - start.tv_sec);
    *usecs = (long) (end.tv_usec - start.tv_usec);
    if (*usecs < 0) {
        (*secs)--;
        *usecs += 1000000;
    }
}

void
ShowUsage(const char *title)
{
    struct rusage usage;
    struct timeval now;
    getrusage(RUSAGE_SELF, &usage);
    gettimeofday(&now, nullptr);

    long user_s, user_us, system_s, system_us, wall_s, wall_us;
    difference(usage.ru_utime, saved_usage.ru_utime, &user_s, &user_us);
    difference(usage.ru_stime, saved_usage.ru_stime, &system_s, &system_us);
    difference(now, saved_wall_time, &wall_s, &wall_us);

    StringInfoData text;
    initStringInfo(&text);
    appendStringInfoString(&text, "! system usage stats:\n");
    appendStringInfo(&text, "!\t%ld.%06ld s user, %ld.%06ld s system, %ld.%06ld s elapsed\n",
                     user_s, user_us, system_s, system_us, wall_s, wall_us);
    appendStringInfo(&text, "!\t[%ld.%06ld s user, %ld.%06ld s system total]",
                     (long) usage.ru_utime.tv_sec, (long) usage.ru_utime.tv_usec,
                     (long) usage.ru_stime.tv_sec, (long) usage.ru_stime.tv_usec);

    ereport(LOG, errmsg_internal("%s", title), errdetail_internal("%s", text.data));
    pfree(text.data);
}

void
format_session_time(TimestampTz start, TimestampTz end, char *buf, size_t size)
{
    long secs;
    int usecs;
    TimestampDifference(start, end, &secs, &usecs);
    long hours = secs / SECS_PER_HOUR;
    secs %= SECS_PER_HOUR;
    long minutes = secs / SECS_PER_MINUTE;
    secs %= SECS_PER_MINUTE;
    qz_snprintf(buf, size, "%ld:%02ld:%02ld.%03d", hours, minutes, secs, usecs / 1000);
}

void
log_disconnections(int code, Datum arg)
{
    Port *port = MyProcPort;
    if (port == nullptr)
        return;

    char session_time[32];
    format_session_time(MyStartTimestamp, GetCurrentTimestamp(), session_time,
                        sizeof(session_time));
    bool has_port = port->remote_port_text != nullptr && port->remote_port_text[0] != '\0';
    ereport(LOG, errmsg("disconnection: session time: %s user=%s database=%s host=%s%s%s",
                        session_time, port->user_name, port->database_name,
                        port->remote_host_text, has_port ? " port=" : "",
                        has_port ? port->remote_port_text : ""));
}

bool
check_log_stats(bool *newval, void **extra, GucSource source)
{
    if (*newval && (log_parser_stats || log_planner_stats || log_executor_stats)) {
        GUC_check_errdetail("Cannot enable \"log_statement_stats\" when "
                            "\"log_parser_stats\", \"log_planner_stats\", "
                            "or \"log_executor_stats\" is true.");
        return false;
    }
    return true;
}

bool
check_stage_log_stats(bool *newval, void **extra, GucSource source)
{
    if (*newval && log_statement_stats) {
        GUC_check_errdetail("Cannot enable parameter when \"log_statement_stats\" is true.");
        return false;
    }
    return true;
}
