/*
 * qzstat_xact.cpp
 *    Cumulative statistics of transactions: counters and entries dropped with a transaction.
 *
 * PLACEHOLDER until this area is built: no statistics entry is created or dropped by a transaction yet.
 */
#include "norvex.h"

#include "qzstat.h"

void
AtEOXact_QzStat(bool isCommit, bool parallel)
{
}

void
AtEOSubXact_QzStat(bool isCommit, int nestDepth)
{
}

int
qzstat_get_transactional_drops(bool isCommit, xl_xact_stats_item **items)
{
    *items = nullptr;
    return 0;
}

void
qzstat_execute_transactional_drops(int ndrops, xl_xact_stats_item *items, bool is_redo)
{
}
