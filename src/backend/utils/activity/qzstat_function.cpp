/*
 * qzstat_function.cpp
 *    Statistics of function calls.
 *
 * PLACEHOLDER until the statistics subsystem exists: there are no counters to add to, so no
 * call is ever counted; the setting track_functions keeps its default (none).
 */
#include "norvex.h"

#include "fmgr.h"
#include "qzstat.h"

int qzstat_track_functions = TRACK_FUNC_OFF;

void
qzstat_init_function_usage(FunctionCallRecord *fcinfo, QzStat_FunctionCallUsage *usage)
{
    usage->counted = false;
    usage->start_time_us = 0;
}

void
qzstat_end_function_usage(QzStat_FunctionCallUsage *usage, bool finished)
{
    Assert(!usage->counted);
}
