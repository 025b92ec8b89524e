/*
 * tableamapi.cpp
 *    Table access methods.
 *
 * PLACEHOLDER until the access-method interface exists: the check hook of
 * default_table_access_method, which accepts every value; no table can be opened, so no
 * caller has a relation to scan, and a scan is an internal error.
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
