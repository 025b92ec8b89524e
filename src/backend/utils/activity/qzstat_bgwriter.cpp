/*
 * qzstat_bgwriter.cpp
 *    Statistics of the background writer.
 *
 * PLACEHOLDER until the statistics subsystem exists: the pending counters are filled by the
 * background writer's scan and nothing reports them yet.
 */
#include "norvex.h"

#include "qzstat.h"

QzStat_BgWriterStats PendingBgWriterStats;
