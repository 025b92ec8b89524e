/*
 * genam.cpp
 *    Catalog scans.
 *
 * PLACEHOLDER until the access-method interface exists: no catalog can be opened, so no
 * caller has a relation to scan; a scan is an internal error.
 */
#include "norvex.h"

#include "access/genam.h"

SysScanDesc
systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK, Snapshot snapshot,
                   int nkeys, ScanKey key)
{
    elog(ERROR, "catalog scans are not available yet");
}

HeapTuple
systable_getnext(SysScanDesc sysscan)
{
    elog(ERROR, "catalog scans are not available yet");
}

void
systable_endscan(SysScanDesc sysscan)
{
    elog(ERROR, "catalog scans are not available yet");
}
