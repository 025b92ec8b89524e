/*
 * qzstat.cpp
 *    Cumulative statistics.
 *
 * PLACEHOLDER until cumulative statistics exist: the assign hook of stats_fetch_consistency,
 * which changes nothing else; no statistics are collected (a pending report of fixed-size
 * statistics is only flagged), so there is no state to set up, nothing to flush or report
 * (a session's connection included) and no file to write at shutdown.
 * Its area of the main segment (the cumulative statistics) takes no room and holds nothing
 * yet.
 */
#include "norvex.h"

#include "qzstat.h"

#include "utils/guc_hooks.h"

bool qzstat_report_fixed = false;

void
assign_stats_fetch_consistency(int newval, void *extra)
{
}

void
qzstat_initialize(void)
{
}

void
qzstat_before_server_shutdown(int code, Datum arg)
{
}

Size
StatsShmemSize(void)
{
    return 0;
}

void
StatsShmemInit(void)
{
}

long
qzstat_report_stat(bool force)
{
    qzstat_report_fixed = false;
    return 0;
}

void
qzstat_report_connect(Oid dboid)
{
}

void
qzstat_discard_stats(void)
{
}

void
qzstat_restore_stats(void)
{
}
