/*
 * qzstat_relation.cpp
 *    Statistics of tables and indexes.
 *
 * PLACEHOLDER until the statistics subsystem exists: no relation has statistics counters,
 * so there is nothing to prepare, count or drop.
 */
#include "norvex.h"

#include "qzstat.h"

void
qzstat_init_relation(struct RelationData *relation)
{
}

void
qzstat_drop_relation(struct RelationData *relation)
{
}

void
qzstat_count_index_tuples(struct RelationData *index, int64 count)
{
}

void
qzstat_count_heap_fetch(struct RelationData *index)
{
}

void
qzstat_count_heap_insert(struct RelationData *relation, int64 count)
{
}

void
qzstat_count_heap_delete(struct RelationData *relation)
{
}

void
qzstat_count_heap_update(struct RelationData *relation, bool hot, bool new_page)
{
}

void
qzstat_count_heap_scan(struct RelationData *relation)
{
}

void
qzstat_count_heap_getnext(struct RelationData *relation)
{
}
