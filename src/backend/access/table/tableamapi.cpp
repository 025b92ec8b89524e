/*
 * tableamapi.cpp
 *    Table access methods.
 *
 * PLACEHOLDER until the access-method interface exists: the check hook of
 * default_table_access_method, which accepts every value; no table can be opened, so no
 * caller has a relation to scan or an out-of-line table to fetch from, and either is an
 * internal error.
 */
#include "norvex.h"

#include "access/tableam.h"
#include "utils/guc_hooks.h"
#include "utils/snapshot.h"

bool
check_default_table_access_method(char **newval, void **extra, GucSource source)
{
    return true;
}

TableScanDesc
table_beginscan_catalog(Relation relation, int nkeys, ScanKey key)
{
    elog(ERROR, "table scans are not available yet");
}

void
table_endscan(TableScanDesc scan)
{
    elog(ERROR, "table scans are not available yet");
}

HeapTuple
heap_getnext(TableScanDesc scan, ScanDirection direction)
{
    elog(ERROR, "table scans are not available yet");
}

void
table_relation_fetch_toast_slice(Relation toast_relation, Oid value_id, int32 total_size,
                                 int32 slice_offset, int32 slice_length, struct varlena *result)
{
    elog(ERROR, "out-of-line values cannot be fetched yet");
}

TableScanDesc
table_beginscan_tid(Relation relation, Snapshot snapshot)
{
    elog(ERROR, "table scans are not available yet");
}

void
table_tuple_get_latest_tid(TableScanDesc scan, ItemPointerData *tid)
{
    elog(ERROR, "table scans are not available yet");
}
