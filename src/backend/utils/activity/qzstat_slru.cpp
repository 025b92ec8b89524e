/*
 * qzstat_slru.cpp
 *    Statistics of the status-log caches, counted per instance.
 *
 * PLACEHOLDER until the statistics subsystem exists: every instance maps to the one index
 * 0 and the counting points count nothing, since nothing could read the counters yet. The
 * checkpointer's pending counters exist for the code that fills them.
 */
#include "norvex.h"

#include "qzstat.h"

QzStat_CheckpointerStats PendingCheckpointerStats;

int
qzstat_get_slru_index(const char *name)
{
    return 0;
}

void
qzstat_count_slru_page_zeroed(int slru_idx)
{
}

void
qzstat_count_slru_page_hit(int slru_idx)
{
}

void
qzstat_count_slru_page_read(int slru_idx)
{
}

void
qzstat_count_slru_page_written(int slru_idx)
{
}

void
qzstat_count_slru_page_exists(int slru_idx)
{
}

void
qzstat_count_slru_flush(int slru_idx)
{
}

void
qzstat_count_slru_truncate(int slru_idx)
{
}
