/*
 * access/tableam.h
 *    The table access-method interface: scans of whole tables.
 *
 * PLACEHOLDER until the access-method interface exists (see tableamapi.cpp).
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

/*
 * Copies slice_length stored bytes from slice_offset of the out-of-line value value_id
 * (total_size stored bytes) into result's data, after its 4-byte header.
 */
void table_relation_fetch_toast_slice(Relation toast_relation, Oid value_id, int32 total_size,
                                      int32 slice_offset, int32 slice_length,
                                      struct varlena *result);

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
