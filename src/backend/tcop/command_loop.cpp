/*
 * command_loop.cpp
 *    The per-connection command loop and the single-user server.
 *
 * Only the process-wide state that the runtime core reads and the mappings of the server's
 * switches that the overhold shares exist so far; the command loop of a connection and the
 * single-user server are not available yet and say so.
 *
 * PLACEHOLDER until the command loop exists: the interrupt routines of client reads and
 * writes only honour a pending termination (serviced when the operation would wait, else
 * left to the latch); no command is ever being read, so there is no catch-up or
 * notification to service.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/latch.h"
#include "tcop/tcopprot.h"
#include "utils/guc_hooks.h"

const char *debug_query_string = nullptr;
bool ClientAuthInProgress = false;

void
ProcessClientReadInterrupt(bool blocked)
{
    int saved_errno = errno;
    if (ProcDiePending) {
        if (blocked)
            CHECK_FOR_INTERRUPTS();
        else
            SetLatch(MyLatch);
    }
    errno = saved_errno;
}

void
ProcessClientWriteInterrupt(bool blocked)
{
    int saved_errno = errno;
    if (ProcDiePending) {
        if (blocked) {
            /* The client may be what blocks us: tell it nothing more. */
            if (InterruptHoldoffCount == 0 && CritSectionCount == 0 &&
                whereToSendOutput == dest_remote)
                whereToSendOutput = dest_none;
            CHECK_FOR_INTERRUPTS();
        } else {
            SetLatch(MyLatch);
        }
    }
    errno = saved_errno;
}

void
set_debug_options(int debug_flag, GucContext context, GucSource source)
{
    if (debug_flag <= 0) {
        SetConfigOption("log_min_messages", "notice", context, source);
        return;
    }

    char debugstr[64];
    qz_snprintf(debugstr, sizeof(debugstr), "debug%d", debug_flag);
    SetConfigOption("log_min_messages", debugstr, context, source);

    if (context == QZC_OVERHOLD) {
        SetConfigOption("log_connections", "all", context, source);
        SetConfigOption("log_disconnections", "true", context, source);
    }
    if (debug_flag >= 2)
        SetConfigOption("log_statement", "all", context, source);
    if (debug_flag >= 3)
        SetConfigOption("debug_print_parse", "true", context, source);
    if (debug_flag >= 4)
        SetConfigOption("debug_print_plan", "true", context, source);
    if (debug_flag >= 5)
        SetConfigOption("debug_print_rewritten", "true", context, source);
}

bool
set_plan_disabling_options(const char *arg, GucContext context, GucSource source)
{
    const char *name = nullptr;

    switch (arg[0]) {
        case 's': name = "enable_seqscan"; break;
        case 'i': name = "enable_indexscan"; break;
        case 'o': name = "enable_indexonlyscan"; break;
        case 'b': name = "enable_bitmapscan"; break;
        case 't': name = "enable_tidscan"; break;
        case 'n': name = "enable_nestloop"; break;
        case 'm': name = "enable_mergejoin"; break;
        case 'h': name = "enable_hashjoin"; break;
        default: return false;
    }
    SetConfigOption(name, "false", context, source);
    return true;
}

const char *
get_stats_option_name(const char *arg)
{
    switch (arg[0]) {
        case 'p':
            if (arg[1] == 'a')
                return "log_parser_stats";
            if (arg[1] == 'l')
                return "log_planner_stats";
            break;
        case 'e':
            return "log_executor_stats";
    }
    return nullptr;
}

/* PLACEHOLDER until the command loop exists: no session can pass switches yet. */
void
process_norvex_switches(int argc, char *argv[], GucContext ctx, const char **dbname)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("server switches of a session are not available in this build yet"));
}

/* PLACEHOLDER until the command loop exists: a connection cannot go on past its start-up. */
void
NorvexMain(const char *dbname, const char *username)
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the command loop is not available in this build yet"));
    qz_unreachable();
}

void
NorvexSingleUserMain(int argc, char *argv[], const char *username)
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("single-user mode (--single) is not available in this build yet"));
    qz_unreachable();
}

/* PLACEHOLDER until the command loop exists: its setting hooks accept every value. */
bool
check_client_connection_check_interval(int *newval, void **extra, GucSource source)
{
    return true;
}

void
assign_transaction_timeout(int newval, void *extra)
{
}

bool
check_restrict_nonsystem_relation_kind(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_restrict_nonsystem_relation_kind(const char *newval, void *extra)
{
}

bool
check_log_stats(bool *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_stage_log_stats(bool *newval, void **extra, GucSource source)
{
    return true;
}
