/*
 * access/genam.h
 *    The index wrappers through which the executor, the catalog code, constraint checks,
 *    VACUUM and the DDL commands reach any index, and catalog scans.
 *
 * The wrappers own the rules that hold whatever the access method: the relation-kind check
 * on open, the refusal to touch an index this process is rebuilding, the presence check of
 * each operation, predicate locking for methods that do not lock themselves, statistics, the
 * table fetch of an index scan with its continuation along a row family, and the
 * kill_prior_tuple hint that tells the method its last entry points at dead rows only.
 *
 * A catalog scan goes through a catalog index when it may, and sequentially otherwise (the
 * setting ignore_system_indexes, or an index being rebuilt); both return the same rows.
 */
#ifndef ACCESS_GENAM_H
#define ACCESS_GENAM_H

#include "access/relscan.h"
#include "access/sdir.h"
#include "access/skey.h"
#include "storage/buf.h"
#include "storage/lockdefs.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

struct BufferAccessStrategyData;
struct IndexInfo;
struct TidBitmap;
struct TupleTableSlot;

/* How aminsert checks uniqueness. */
typedef enum IndexUniqueCheck
{
    UNIQUE_CHECK_NO = 0,       /* the index is not unique */
    UNIQUE_CHECK_YES = 1,      /* a duplicate is an error now */
    UNIQUE_CHECK_PARTIAL = 2,  /* report a possible duplicate by returning false */
    UNIQUE_CHECK_EXISTING = 3, /* recheck an entry already in the index */
} IndexUniqueCheck;

/* What VACUUM and ANALYZE hand to an index's bulk delete and clean-up. */
typedef struct IndexVacuumInput
{
    Relation index;
    Relation heap_relation;
    bool analyze_only;      /* ANALYZE without VACUUM */
    bool report_progress;
    bool estimated_count;   /* num_heap_tuples is an estimate */
    int message_level;      /* report level of the method's messages */
    double num_heap_tuples; /* rows remaining in the table */
    struct BufferAccessStrategyData *strategy;
} IndexVacuumInput;

/* What an index's bulk delete and clean-up report; allocated by the method. */
typedef struct IndexVacuumResult
{
    BlockNumber num_pages;
    bool estimated_count;           /* num_index_tuples is an estimate */
    double num_index_tuples;        /* entries remaining */
    double tuples_removed;          /* entries removed by this VACUUM */
    BlockNumber pages_newly_deleted; /* pages deleted by this VACUUM */
    BlockNumber pages_deleted;      /* deleted pages now in the index, by anybody */
    BlockNumber pages_free;         /* pages available for reuse */
} IndexVacuumResult;

/* Whether the heap TID is dead (VACUUM asks its TID store). */
typedef bool (*IndexBulkDeleteCallback)(ItemPointer heap_tid, void *state);

/* One ORDER BY distance computed by an access method. */
typedef struct IndexDistance
{
    double value;
    bool isnull;
} IndexDistance;

/* ----------------------------------------------------------------
 * Opening and closing
 * ----------------------------------------------------------------
 */

/* Opens an index or partitioned index; ERROR 42809 for any other relation. */
Relation index_open(Oid relation_id, LOCKMODE lock_mode);
/* The same, but null (no lock left) when there is no such relation. */
Relation try_index_open(Oid relation_id, LOCKMODE lock_mode);
void index_close(Relation relation, LOCKMODE lock_mode);

/* ----------------------------------------------------------------
 * Modification
 * ----------------------------------------------------------------
 */

bool index_insert(Relation index_relation, Datum *values, bool *isnull, ItemPointer heap_tid,
                  Relation heap_relation, IndexUniqueCheck check_unique, bool index_unchanged,
                  struct IndexInfo *index_info);
void index_insert_cleanup(Relation index_relation, struct IndexInfo *index_info);

/* ----------------------------------------------------------------
 * Scans
 * ----------------------------------------------------------------
 */

IndexScanDescriptor index_beginscan(Relation heap_relation, Relation index_relation,
                                    Snapshot snapshot, IndexScanInstrumentation *instrument,
                                    int key_count, int orderby_count);
IndexScanDescriptor index_beginscan_bitmap(Relation index_relation, Snapshot snapshot,
                                           IndexScanInstrumentation *instrument,
                                           int key_count);
IndexScanDescriptor index_beginscan_parallel(Relation heap_relation, Relation index_relation,
                                             IndexScanInstrumentation *instrument,
                                             int key_count, int orderby_count,
                                             ParallelIndexScanDescriptor parallel_scan);
void index_rescan(IndexScanDescriptor scan, ScanKey keys, int key_count, ScanKey orderby_keys,
                  int orderby_count);
void index_endscan(IndexScanDescriptor scan);
void index_markpos(IndexScanDescriptor scan);
void index_restrpos(IndexScanDescriptor scan);

/* The heap TID of the next entry, or null at the end. */
ItemPointer index_getnext_tid(IndexScanDescriptor scan, ScanDirection direction);
/* Fetches the row version of the current entry visible to the snapshot into the slot. */
bool index_fetch_heap(IndexScanDescriptor scan, struct TupleTableSlot *slot);
/* The next visible row; false at the end. */
bool index_getnext_slot(IndexScanDescriptor scan, ScanDirection direction,
                        struct TupleTableSlot *slot);
/* Adds every matching TID to the bitmap; returns how many. */
int64 index_getbitmap(IndexScanDescriptor scan, struct TidBitmap *bitmap);

/* Stores the ORDER BY distances of the current result as values of the result types. */
void index_store_float8_orderby_distances(IndexScanDescriptor scan, Oid *orderby_types,
                                          IndexDistance *distances, bool recheck_orderby);

/* Whether an index-only scan can return the column's value from the index. */
bool index_can_return(Relation index_relation, int attno);

/* ----------------------------------------------------------------
 * Vacuum
 * ----------------------------------------------------------------
 */

IndexVacuumResult *index_bulk_delete(IndexVacuumInput *input, IndexVacuumResult *result,
                                     IndexBulkDeleteCallback callback, void *callback_state);
IndexVacuumResult *index_vacuum_cleanup(IndexVacuumInput *input, IndexVacuumResult *result);

/* ----------------------------------------------------------------
 * Support procedures and operator-class options
 * ----------------------------------------------------------------
 */

/* The support procedure of the column (0 when its operator class has none). */
Oid index_getprocid(Relation index_relation, AttrNumber attno, uint16 procnum);
/* Its cached function lookup, with the column's operator-class options attached. */
FunctionLookup *index_getprocinfo(Relation index_relation, AttrNumber attno, uint16 procnum);
/* The column's operator-class options parsed from the option text array (or none). */
bytea *index_opclass_options(Relation index_relation, AttrNumber attno, Datum options,
                             bool validate);

/* ----------------------------------------------------------------
 * Parallel index scans
 * ----------------------------------------------------------------
 */

Size index_parallelscan_estimate(Relation index_relation, int key_count, int orderby_count,
                                 Snapshot snapshot, bool instrument, bool parallel_aware,
                                 int worker_count);
void index_parallelscan_initialize(Relation heap_relation, Relation index_relation,
                                   Snapshot snapshot, bool instrument, bool parallel_aware,
                                   int worker_count,
                                   struct SharedIndexScanInstrumentation **shared_instrument,
                                   ParallelIndexScanDescriptor target);
void index_parallelrescan(IndexScanDescriptor scan);

/* ----------------------------------------------------------------
 * Support of index access methods
 * ----------------------------------------------------------------
 */

/* The generic scan descriptor every ambeginscan starts from. */
IndexScanDescriptor RelationGetIndexScan(Relation index_relation, int key_count,
                                         int orderby_count);
void IndexScanEnd(IndexScanDescriptor scan);

/*
 * "(columns)=(values)" of an index key for error details, or null when the current user
 * may not see the values.
 */
char *BuildIndexValueDescription(Relation index_relation, const Datum *values,
                                 const bool *isnull);

/*
 * The newest transaction id removed by deleting the index page's entries at the offsets
 * (the conflict horizon standbys must respect).
 */
TransactionId index_compute_xid_horizon_for_tuples(Relation index_relation,
                                                   Relation heap_relation, Buffer index_buffer,
                                                   OffsetNumber *item_offsets, int count);

/* ----------------------------------------------------------------
 * Catalog scans
 * ----------------------------------------------------------------
 */

/* A catalog scan; a null snapshot means a fresh catalog snapshot. */
SystableScanDesc systable_beginscan(Relation heap_relation, Oid index_id, bool index_ok,
                                    Snapshot snapshot, int key_count, ScanKey keys);
/* The next matching row, or null at the end; valid until the next call. */
HeapTuple systable_getnext(SystableScanDesc scan);
/* Whether the row just returned is still visible to a fresh catalog snapshot. */
bool systable_recheck_tuple(SystableScanDesc scan, HeapTuple tuple);
void systable_endscan(SystableScanDesc scan);

/* A scan in the index's order, which the caller opened; always uses the index. */
SystableScanDesc systable_beginscan_ordered(Relation heap_relation, Relation index_relation,
                                            Snapshot snapshot, int key_count, ScanKey keys);
HeapTuple systable_getnext_ordered(SystableScanDesc scan, ScanDirection direction);
void systable_endscan_ordered(SystableScanDesc scan);

/* Stops a catalog scan of logical decoding whose transaction has aborted meanwhile. */
void HandleConcurrentAbort(void);

/*
 * In-place update of one catalog row: find and lock it (*old_tuple null: no such row, no
 * state), then write the new row or cancel.
 */
void systable_inplace_update_begin(Relation relation, Oid index_id, bool index_ok,
                                   Snapshot snapshot, int key_count, const ScanKeyData *keys,
                                   HeapTuple *old_tuple, void **state);
void systable_inplace_update_finish(void *state, HeapTuple tuple);
void systable_inplace_update_cancel(void *state);

#endif /* ACCESS_GENAM_H */
