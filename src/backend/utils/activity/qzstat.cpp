/*
 * qzstat.cpp
 *    Cumulative statistics.
 *
 * PLACEHOLDER until cumulative statistics exist: the assign hook of stats_fetch_consistency,
 * which changes nothing else.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

void
assign_stats_fetch_consistency(int newval, void *extra)
{
}
