/*
 * index.cpp
 *    Creating, dropping and rebuilding indexes.
 *
 * PLACEHOLDER until index creation exists: only the state of a rebuild in progress (the
 * table and index being rebuilt and the nesting level that started it; no index is ever
 * pending yet), which nothing but tests sets.
 */
#include "norvex.h"

#include "access/xact.h"
#include "catalog/index.h"

static Oid current_table = InvalidOid;
static Oid current_index = InvalidOid;
static int reindex_nest_level = 0;

bool
ReindexIsProcessingHeap(Oid table_id)
{
    return OidIsValid(table_id) && table_id == current_table;
}

bool
ReindexIsProcessingIndex(Oid index_id)
{
    return OidIsValid(index_id) && index_id == current_index;
}

void
ResetReindexState(int nest_level)
{
    if (reindex_nest_level >= nest_level) {
        current_table = InvalidOid;
        current_index = InvalidOid;
        reindex_nest_level = 0;
    }
}

void
SetReindexProcessing(Oid table_id, Oid index_id)
{
    if (OidIsValid(current_table))
        elog(ERROR, "cannot reindex while reindexing");
    current_table = table_id;
    current_index = index_id;
    reindex_nest_level = GetCurrentTransactionNestLevel();
}
