/*
 * access/tableam.h
 *    The table access-method interface: scans of whole tables.
 *
 * PLACEHOLDER until the access-method interface exists (see tableam.cpp).
 */
#ifndef ACCESS_TABLEAM_H
#define ACCESS_TABLEAM_H

#include "access/htup.h"
#include "access/skey.h"
#include "utils/rel.h"

typedef struct TableScanDescData *TableScanDesc;

typedef enum ScanDirection
{
    BackwardScanDirection = -1,
    NoMovementScanDirection = 0,
    ForwardScanDirection = 1,
} ScanDirection;

/* A sequential scan of a catalog under a fresh catalog snapshot. */
TableScanDesc table_beginscan_catalog(Relation relation, int nkeys, ScanKey key);
void table_endscan(TableScanDesc scan);

/* The next row of a heap scan, or null at the end. */
HeapTuple heap_getnext(TableScanDesc scan, ScanDirection direction);

/* A scan that fetches rows by their addresses, under the snapshot. */
struct SnapshotData;
TableScanDesc table_beginscan_tid(Relation relation, struct SnapshotData *snapshot);

/*
 * Replaces *tid by the address of the newest version of its row that the scan's snapshot
 * sees, following the row's update chain.
 */
void table_tuple_get_latest_tid(TableScanDesc scan, ItemPointerData *tid);

#endif /* ACCESS_TABLEAM_H */
