/*
 * access/tableam.h
 *    The table access-method interface: the routine table every table access method fills,
 *    the types that cross it, and the wrappers through which the rest of the server reaches
 *    table storage.
 *
 * A relation that stores rows in table form (table, toast table, materialized view) carries
 * its access method's TableAmRoutine in its relation-cache entry; the routine table is
 * constant for the life of the process. The inline wrappers only dispatch (some add a
 * check); the out-of-line ones in tableam.cpp add behaviour. Block-based access methods (the
 * heap) plug the table_block_* operations into their routine tables.
 *
 * While logical decoding reads an in-progress transaction (CheckXidAlive set), only catalog
 * scans may touch tables: the wrappers that read rows refuse to run outside one.
 */
#ifndef ACCESS_TABLEAM_H
#define ACCESS_TABLEAM_H

#include "access/relscan.h"
#include "access/sdir.h"
#include "access/xact.h"
#include "common/relpath.h"
#include "executor/tuptable.h"
#include "nodes/nodes.h"
#include "utils/snapshot.h"

struct BufferAccessStrategyData;
struct BulkInsertStateData;
struct IndexInfo;
struct List;
struct ReadStream;
struct SampleScanState;
struct ValidateIndexState;
struct VacuumParams;

#define DEFAULT_TABLE_ACCESS_METHOD "heap"

/* ----------------------------------------------------------------
 * Scan flags: exactly one of the first six (the scan kind), then the options
 * ----------------------------------------------------------------
 */
#define SCAN_SEQUENTIAL 0x001
#define SCAN_BITMAP 0x002
#define SCAN_SAMPLE 0x004
#define SCAN_TID 0x008
#define SCAN_TID_RANGE 0x010
#define SCAN_ANALYZE 0x020
#define SCAN_ALLOW_STRATEGY 0x040 /* may use a bulk-read buffer ring */
#define SCAN_ALLOW_SYNC 0x080     /* may join and report synchronised-scan positions */
#define SCAN_ALLOW_PAGEMODE 0x100 /* may decide visibility a page at a time */
#define SCAN_TEMP_SNAPSHOT 0x200  /* the scan registered its snapshot; scan_end unregisters */

/* ----------------------------------------------------------------
 * Results of modifications
 * ----------------------------------------------------------------
 */
typedef enum TableModifyResult
{
    ModifyOk = 0,
    ModifyInvisible = 1,      /* the version is not visible to the command at all */
    ModifySelfModified = 2,   /* changed by this transaction at or after this command */
    ModifyUpdated = 3,        /* concurrently updated; the failure names the newer version */
    ModifyDeleted = 4,        /* concurrently deleted, or moved away */
    ModifyBeingModified = 5,  /* an in-progress transaction holds it */
    ModifyWouldBlock = 6,     /* the lock is not available under the skip policy */
} TableModifyResult;

/* Filled when the result is not ModifyOk. */
typedef struct TableModifyFailure
{
    ItemPointerData ctid; /* the newer version, or the row itself when it was deleted */
    TransactionId xmax;   /* the updater or deleter */
    CommandId cmax;       /* only for ModifySelfModified, else InvalidCommandId */
    bool traversed;       /* tuple_lock followed an update chain to the row it locked */
} TableModifyFailure;

/* Which indexes need an entry for the new version of an update. */
typedef enum IndexUpdateNeed
{
    IndexUpdateNone = 0,
    IndexUpdateAll = 1,
    IndexUpdateSummarizing = 2, /* only summarizing indexes */
} IndexUpdateNeed;

typedef enum TupleLockMode
{
    TupleLockKeyShare = 0,       /* FOR KEY SHARE */
    TupleLockShare = 1,          /* FOR SHARE */
    TupleLockNoKeyExclusive = 2, /* FOR NO KEY UPDATE */
    TupleLockExclusive = 3,      /* FOR UPDATE; also deletes and key-changing updates */
} TupleLockMode;

typedef enum TupleWaitPolicy
{
    TupleWaitBlock = 0,
    TupleWaitSkip = 1,  /* give up with ModifyWouldBlock */
    TupleWaitError = 2, /* raise an error */
} TupleWaitPolicy;

/* Flags of tuple_lock. */
#define TUPLE_LOCK_FLAG_LOCK_UPDATE_IN_PROGRESS 0x01 /* follow an in-progress update */
#define TUPLE_LOCK_FLAG_FIND_LAST_VERSION 0x02       /* lock the last version of the row */

/* ----------------------------------------------------------------
 * Deletion of index entries: which of an index page's heap TIDs are dead to everybody
 * ----------------------------------------------------------------
 */
typedef struct IndexDeleteTid
{
    ItemPointerData tid; /* the heap TID to examine */
    int16 id;            /* its entry in the request's status array */
} IndexDeleteTid;

typedef struct IndexDeleteStatus
{
    OffsetNumber index_offset; /* the entry's offset on the index page */
    bool known_deletable;      /* already known dead, or found so */
    bool promising;            /* bottom-up: a likely version duplicate */
    int16 free_space;          /* index space freed by deleting the entry */
} IndexDeleteStatus;

typedef struct IndexDeleteRequest
{
    Relation index_relation; /* for messages */
    BlockNumber index_block; /* for messages */
    bool bottom_up;          /* bottom-up or simple deletion */
    int32 bottom_up_free_space;
    int32 count; /* entries in tids; shrunk on return */
    IndexDeleteTid *tids;
    IndexDeleteStatus *status;
} IndexDeleteRequest;

/* Called for every row that belongs in an index being built. */
typedef void (*IndexBuildCallback)(Relation index, ItemPointer tid, Datum *values, bool *isnull,
                                   bool tuple_is_alive, void *state);

/* ----------------------------------------------------------------
 * The routine table
 * ----------------------------------------------------------------
 */
typedef struct TableAmRoutine
{
    NodeTag type;

    const TTSOps *(*slot_callbacks)(Relation relation);

    TableScanDescriptor (*scan_begin)(Relation relation, Snapshot snapshot, int key_count,
                                      ScanKey keys, ParallelTableScanDescriptor parallel_scan,
                                      uint32 flags);
    void (*scan_end)(TableScanDescriptor scan);
    void (*scan_rescan)(TableScanDescriptor scan, ScanKey keys, bool set_params,
                        bool allow_strategy, bool allow_sync, bool allow_pagemode);
    bool (*scan_getnextslot)(TableScanDescriptor scan, ScanDirection direction,
                             TupleTableSlot *slot);
    void (*scan_set_tidrange)(TableScanDescriptor scan, ItemPointer min_tid,
                              ItemPointer max_tid);
    bool (*scan_getnextslot_tidrange)(TableScanDescriptor scan, ScanDirection direction,
                                      TupleTableSlot *slot);

    Size (*parallelscan_estimate)(Relation relation);
    Size (*parallelscan_initialize)(Relation relation, ParallelTableScanDescriptor parallel_scan);
    void (*parallelscan_reinitialize)(Relation relation,
                                      ParallelTableScanDescriptor parallel_scan);

    IndexFetchDescriptor (*index_fetch_begin)(Relation relation);
    void (*index_fetch_reset)(IndexFetchDescriptor fetch);
    void (*index_fetch_end)(IndexFetchDescriptor fetch);
    bool (*index_fetch_tuple)(IndexFetchDescriptor fetch, ItemPointer tid, Snapshot snapshot,
                              TupleTableSlot *slot, bool *call_again, bool *all_dead);

    bool (*tuple_fetch_row_version)(Relation relation, ItemPointer tid, Snapshot snapshot,
                                    TupleTableSlot *slot);
    bool (*tuple_tid_valid)(TableScanDescriptor scan, ItemPointer tid);
    void (*tuple_get_latest_tid)(TableScanDescriptor scan, ItemPointer tid);
    bool (*tuple_satisfies_snapshot)(Relation relation, TupleTableSlot *slot,
                                     Snapshot snapshot);
    TransactionId (*index_delete_tuples)(Relation relation, IndexDeleteRequest *request);

    void (*tuple_insert)(Relation relation, TupleTableSlot *slot, CommandId cid, int options,
                         struct BulkInsertStateData *bulk_state);
    void (*tuple_insert_speculative)(Relation relation, TupleTableSlot *slot, CommandId cid,
                                     int options, struct BulkInsertStateData *bulk_state,
                                     uint32 speculative_token);
    void (*tuple_complete_speculative)(Relation relation, TupleTableSlot *slot,
                                       uint32 speculative_token, bool succeeded);
    void (*multi_insert)(Relation relation, TupleTableSlot **slots, int count, CommandId cid,
                         int options, struct BulkInsertStateData *bulk_state);
    TableModifyResult (*tuple_delete)(Relation relation, ItemPointer tid, CommandId cid,
                                      Snapshot snapshot, Snapshot crosscheck, bool wait,
                                      TableModifyFailure *failure, bool changing_partition);
    TableModifyResult (*tuple_update)(Relation relation, ItemPointer old_tid,
                                      TupleTableSlot *slot, CommandId cid, Snapshot snapshot,
                                      Snapshot crosscheck, bool wait,
                                      TableModifyFailure *failure, TupleLockMode *lock_mode,
                                      IndexUpdateNeed *update_indexes);
    TableModifyResult (*tuple_lock)(Relation relation, ItemPointer tid, Snapshot snapshot,
                                    TupleTableSlot *slot, CommandId cid, TupleLockMode mode,
                                    TupleWaitPolicy wait_policy, uint8 flags,
                                    TableModifyFailure *failure);
    void (*finish_bulk_insert)(Relation relation, int options); /* optional */

    void (*relation_set_new_filelocator)(Relation relation, const RelFileLocator *locator,
                                         char persistence, TransactionId *frozen_xid,
                                         MultiXactId *minimum_multixact);
    void (*relation_nontransactional_truncate)(Relation relation);
    void (*relation_copy_data)(Relation relation, const RelFileLocator *locator);
    void (*relation_copy_for_cluster)(Relation old_relation, Relation new_relation,
                                      Relation index, bool use_sort, TransactionId oldest_xmin,
                                      TransactionId *freeze_cutoff, MultiXactId *multi_cutoff,
                                      double *tuple_count, double *removed_count,
                                      double *recently_dead_count);
    void (*relation_vacuum)(Relation relation, struct VacuumParams *params,
                            struct BufferAccessStrategyData *strategy);
    bool (*scan_analyze_next_block)(TableScanDescriptor scan, struct ReadStream *stream);
    bool (*scan_analyze_next_tuple)(TableScanDescriptor scan, TransactionId oldest_xmin,
                                    double *live_count, double *dead_count,
                                    TupleTableSlot *slot);
    double (*index_build_range_scan)(Relation table, Relation index,
                                     struct IndexInfo *index_info, bool allow_sync,
                                     bool any_visible, bool progress, BlockNumber start_block,
                                     BlockNumber block_count, IndexBuildCallback callback,
                                     void *callback_state, TableScanDescriptor scan);
    void (*index_validate_scan)(Relation table, Relation index, struct IndexInfo *index_info,
                                Snapshot snapshot, struct ValidateIndexState *state);

    uint64 (*relation_size)(Relation relation, ForkNumber fork);
    bool (*relation_needs_toast_table)(Relation relation);
    Oid (*relation_toast_am)(Relation relation);
    void (*relation_fetch_toast_slice)(Relation toast_relation, Oid value_id, int32 total_size,
                                       int32 slice_offset, int32 slice_length,
                                       struct varlena *result);
    void (*relation_estimate_size)(Relation relation, int32 *attr_widths, BlockNumber *pages,
                                   double *tuples, double *all_visible_fraction);

    bool (*scan_bitmap_next_tuple)(TableScanDescriptor scan, TupleTableSlot *slot,
                                   bool *recheck, uint64 *lossy_pages, uint64 *exact_pages);
    bool (*scan_sample_next_block)(TableScanDescriptor scan,
                                   struct SampleScanState *sample_state);
    bool (*scan_sample_next_tuple)(TableScanDescriptor scan,
                                   struct SampleScanState *sample_state, TupleTableSlot *slot);
} TableAmRoutine;

/* ----------------------------------------------------------------
 * Lookup of routine tables
 * ----------------------------------------------------------------
 */

/* Calls the handler; ERROR unless it returns a TableAmRoutine. */
const TableAmRoutine *GetTableAmRoutine(Oid handler_id);
/* The heap's routine table. */
const TableAmRoutine *GetHeapamTableAmRoutine(void);

/* ----------------------------------------------------------------
 * The logical-decoding guard
 * ----------------------------------------------------------------
 */

qz_noreturn void table_unexpected_decoding_call(const char *wrapper_name);

static inline void
table_check_decoding(const char *wrapper_name)
{
    if (unlikely(TransactionIdIsValid(CheckXidAlive) && !bsysscan))
        table_unexpected_decoding_call(wrapper_name);
}

/* ----------------------------------------------------------------
 * Slots
 * ----------------------------------------------------------------
 */

/* The slot kind able to hold the relation's rows. */
const TTSOps *table_slot_callbacks(Relation relation);
/* A standalone slot for the relation's rows; appended to *slots when given. */
TupleTableSlot *table_slot_create(Relation relation, struct List **slots);

/* ----------------------------------------------------------------
 * Table scans
 * ----------------------------------------------------------------
 */

static inline TableScanDescriptor
table_beginscan(Relation relation, Snapshot snapshot, int key_count, ScanKey keys)
{
    uint32 flags = SCAN_SEQUENTIAL | SCAN_ALLOW_STRATEGY | SCAN_ALLOW_SYNC | SCAN_ALLOW_PAGEMODE;

    return relation->table_methods->scan_begin(relation, snapshot, key_count, keys, nullptr,
                                               flags);
}

/* A sequential scan under a catalog snapshot it registers itself. */
TableScanDescriptor table_beginscan_catalog(Relation relation, int key_count, ScanKey keys);

static inline TableScanDescriptor
table_beginscan_strat(Relation relation, Snapshot snapshot, int key_count, ScanKey keys,
                      bool allow_strategy, bool allow_sync)
{
    uint32 flags = SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE;

    if (allow_strategy)
        flags |= SCAN_ALLOW_STRATEGY;
    if (allow_sync)
        flags |= SCAN_ALLOW_SYNC;
    return relation->table_methods->scan_begin(relation, snapshot, key_count, keys, nullptr,
                                               flags);
}

static inline TableScanDescriptor
table_beginscan_bm(Relation relation, Snapshot snapshot, int key_count, ScanKey keys)
{
    return relation->table_methods->scan_begin(relation, snapshot, key_count, keys, nullptr,
                                               SCAN_BITMAP | SCAN_ALLOW_PAGEMODE);
}

static inline TableScanDescriptor
table_beginscan_sampling(Relation relation, Snapshot snapshot, int key_count, ScanKey keys,
                         bool allow_strategy, bool allow_sync, bool allow_pagemode)
{
    uint32 flags = SCAN_SAMPLE;

    if (allow_strategy)
        flags |= SCAN_ALLOW_STRATEGY;
    if (allow_sync)
        flags |= SCAN_ALLOW_SYNC;
    if (allow_pagemode)
        flags |= SCAN_ALLOW_PAGEMODE;
    return relation->table_methods->scan_begin(relation, snapshot, key_count, keys, nullptr,
                                               flags);
}

static inline TableScanDescriptor
table_beginscan_tid(Relation relation, Snapshot snapshot)
{
    return relation->table_methods->scan_begin(relation, snapshot, 0, nullptr, nullptr,
                                               SCAN_TID);
}

static inline TableScanDescriptor
table_beginscan_analyze(Relation relation)
{
    return relation->table_methods->scan_begin(relation, nullptr, 0, nullptr, nullptr,
                                               SCAN_ANALYZE);
}

static inline void
table_endscan(TableScanDescriptor scan)
{
    scan->relation->table_methods->scan_end(scan);
}

static inline void
table_rescan(TableScanDescriptor scan, ScanKey keys)
{
    scan->relation->table_methods->scan_rescan(scan, keys, false, false, false, false);
}

/* Restarts the scan with new choices of buffer strategy, synchronisation and page mode. */
static inline void
table_rescan_set_params(TableScanDescriptor scan, ScanKey keys, bool allow_strategy,
                        bool allow_sync, bool allow_pagemode)
{
    scan->relation->table_methods->scan_rescan(scan, keys, true, allow_strategy, allow_sync,
                                               allow_pagemode);
}

/* The next visible row matching the scan's keys; false (slot cleared) at the end. */
static inline bool
table_scan_getnextslot(TableScanDescriptor scan, ScanDirection direction, TupleTableSlot *slot)
{
    slot->tableoid = RelationGetRelid(scan->relation);
    table_check_decoding("table_scan_getnextslot");
    return scan->relation->table_methods->scan_getnextslot(scan, direction, slot);
}

static inline TableScanDescriptor
table_beginscan_tidrange(Relation relation, Snapshot snapshot, ItemPointer min_tid,
                         ItemPointer max_tid)
{
    TableScanDescriptor scan = relation->table_methods->scan_begin(
        relation, snapshot, 0, nullptr, nullptr, SCAN_TID_RANGE | SCAN_ALLOW_PAGEMODE);

    relation->table_methods->scan_set_tidrange(scan, min_tid, max_tid);
    return scan;
}

static inline void
table_rescan_tidrange(TableScanDescriptor scan, ItemPointer min_tid, ItemPointer max_tid)
{
    scan->relation->table_methods->scan_rescan(scan, nullptr, false, false, false, false);
    scan->relation->table_methods->scan_set_tidrange(scan, min_tid, max_tid);
}

static inline bool
table_scan_getnextslot_tidrange(TableScanDescriptor scan, ScanDirection direction,
                                TupleTableSlot *slot)
{
    return scan->relation->table_methods->scan_getnextslot_tidrange(scan, direction, slot);
}

/* ----------------------------------------------------------------
 * Parallel table scans
 * ----------------------------------------------------------------
 */

/* Shared-memory bytes of a parallel scan under the snapshot. */
Size table_parallelscan_estimate(Relation relation, Snapshot snapshot);
/* Fills the shared descriptor, the snapshot included. */
void table_parallelscan_initialize(Relation relation, ParallelTableScanDescriptor parallel_scan,
                                   Snapshot snapshot);
/* Joins a parallel scan (leader and workers alike). */
TableScanDescriptor table_beginscan_parallel(Relation relation,
                                             ParallelTableScanDescriptor parallel_scan);

static inline void
table_parallelscan_reinitialize(Relation relation, ParallelTableScanDescriptor parallel_scan)
{
    relation->table_methods->parallelscan_reinitialize(relation, parallel_scan);
}

/* ----------------------------------------------------------------
 * Fetching rows by TIDs from an index
 * ----------------------------------------------------------------
 */

static inline IndexFetchDescriptor
table_index_fetch_begin(Relation relation)
{
    return relation->table_methods->index_fetch_begin(relation);
}

static inline void
table_index_fetch_reset(IndexFetchDescriptor fetch)
{
    fetch->relation->table_methods->index_fetch_reset(fetch);
}

static inline void
table_index_fetch_end(IndexFetchDescriptor fetch)
{
    fetch->relation->table_methods->index_fetch_end(fetch);
}

/*
 * The member of the row family the index TID names that the snapshot sees. *call_again is
 * set when another member may qualify too (the next call then fetches from the same TID);
 * *all_dead, when given, is set when every member is dead to every transaction.
 */
static inline bool
table_index_fetch_tuple(IndexFetchDescriptor fetch, ItemPointer tid, Snapshot snapshot,
                        TupleTableSlot *slot, bool *call_again, bool *all_dead)
{
    table_check_decoding("table_index_fetch_tuple");
    return fetch->relation->table_methods->index_fetch_tuple(fetch, tid, snapshot, slot,
                                                             call_again, all_dead);
}

/* Whether any member of the row family at the TID is visible to the snapshot. */
bool table_index_fetch_tuple_check(Relation relation, ItemPointer tid, Snapshot snapshot,
                                   bool *all_dead);

/* ----------------------------------------------------------------
 * Single row versions
 * ----------------------------------------------------------------
 */

static inline bool
table_tuple_fetch_row_version(Relation relation, ItemPointer tid, Snapshot snapshot,
                              TupleTableSlot *slot)
{
    table_check_decoding("table_tuple_fetch_row_version");
    return relation->table_methods->tuple_fetch_row_version(relation, tid, snapshot, slot);
}

static inline bool
table_tuple_tid_valid(TableScanDescriptor scan, ItemPointer tid)
{
    return scan->relation->table_methods->tuple_tid_valid(scan, tid);
}

/* Follows the update chain to the newest version the scan's snapshot sees. */
void table_tuple_get_latest_tid(TableScanDescriptor scan, ItemPointer tid);

static inline bool
table_tuple_satisfies_snapshot(Relation relation, TupleTableSlot *slot, Snapshot snapshot)
{
    return relation->table_methods->tuple_satisfies_snapshot(relation, slot, snapshot);
}

static inline TransactionId
table_index_delete_tuples(Relation relation, IndexDeleteRequest *request)
{
    return relation->table_methods->index_delete_tuples(relation, request);
}

/* ----------------------------------------------------------------
 * Modifications
 * ----------------------------------------------------------------
 */

static inline void
table_tuple_insert(Relation relation, TupleTableSlot *slot, CommandId cid, int options,
                   struct BulkInsertStateData *bulk_state)
{
    relation->table_methods->tuple_insert(relation, slot, cid, options, bulk_state);
}

static inline void
table_tuple_insert_speculative(Relation relation, TupleTableSlot *slot, CommandId cid,
                               int options, struct BulkInsertStateData *bulk_state,
                               uint32 speculative_token)
{
    relation->table_methods->tuple_insert_speculative(relation, slot, cid, options, bulk_state,
                                                      speculative_token);
}

static inline void
table_tuple_complete_speculative(Relation relation, TupleTableSlot *slot,
                                 uint32 speculative_token, bool succeeded)
{
    relation->table_methods->tuple_complete_speculative(relation, slot, speculative_token,
                                                        succeeded);
}

static inline void
table_multi_insert(Relation relation, TupleTableSlot **slots, int count, CommandId cid,
                   int options, struct BulkInsertStateData *bulk_state)
{
    relation->table_methods->multi_insert(relation, slots, count, cid, options, bulk_state);
}

static inline TableModifyResult
table_tuple_delete(Relation relation, ItemPointer tid, CommandId cid, Snapshot snapshot,
                   Snapshot crosscheck, bool wait, TableModifyFailure *failure,
                   bool changing_partition)
{
    return relation->table_methods->tuple_delete(relation, tid, cid, snapshot, crosscheck,
                                                 wait, failure, changing_partition);
}

static inline TableModifyResult
table_tuple_update(Relation relation, ItemPointer old_tid, TupleTableSlot *slot, CommandId cid,
                   Snapshot snapshot, Snapshot crosscheck, bool wait,
                   TableModifyFailure *failure, TupleLockMode *lock_mode,
                   IndexUpdateNeed *update_indexes)
{
    return relation->table_methods->tuple_update(relation, old_tid, slot, cid, snapshot,
                                                 crosscheck, wait, failure, lock_mode,
                                                 update_indexes);
}

static inline TableModifyResult
table_tuple_lock(Relation relation, ItemPointer tid, Snapshot snapshot, TupleTableSlot *slot,
                 CommandId cid, TupleLockMode mode, TupleWaitPolicy wait_policy, uint8 flags,
                 TableModifyFailure *failure)
{
    return relation->table_methods->tuple_lock(relation, tid, snapshot, slot, cid, mode,
                                               wait_policy, flags, failure);
}

/* Called after a bulk load; the access method may have nothing to do. */
static inline void
table_finish_bulk_insert(Relation relation, int options)
{
    if (relation->table_methods != nullptr && relation->table_methods->finish_bulk_insert)
        relation->table_methods->finish_bulk_insert(relation, options);
}

/* Insert, delete and update with the current command and no crosscheck; failures raise. */
void simple_table_tuple_insert(Relation relation, TupleTableSlot *slot);
void simple_table_tuple_delete(Relation relation, ItemPointer tid, Snapshot snapshot);
void simple_table_tuple_update(Relation relation, ItemPointer old_tid, TupleTableSlot *slot,
                               Snapshot snapshot, IndexUpdateNeed *update_indexes);

/* ----------------------------------------------------------------
 * Whole relations
 * ----------------------------------------------------------------
 */

static inline void
table_relation_set_new_filelocator(Relation relation, const RelFileLocator *locator,
                                   char persistence, TransactionId *frozen_xid,
                                   MultiXactId *minimum_multixact)
{
    relation->table_methods->relation_set_new_filelocator(relation, locator, persistence,
                                                          frozen_xid, minimum_multixact);
}

static inline void
table_relation_nontransactional_truncate(Relation relation)
{
    relation->table_methods->relation_nontransactional_truncate(relation);
}

static inline void
table_relation_copy_data(Relation relation, const RelFileLocator *locator)
{
    relation->table_methods->relation_copy_data(relation, locator);
}

static inline void
table_relation_copy_for_cluster(Relation old_relation, Relation new_relation, Relation index,
                                bool use_sort, TransactionId oldest_xmin,
                                TransactionId *freeze_cutoff, MultiXactId *multi_cutoff,
                                double *tuple_count, double *removed_count,
                                double *recently_dead_count)
{
    old_relation->table_methods->relation_copy_for_cluster(
        old_relation, new_relation, index, use_sort, oldest_xmin, freeze_cutoff, multi_cutoff,
        tuple_count, removed_count, recently_dead_count);
}

static inline void
table_relation_vacuum(Relation relation, struct VacuumParams *params,
                      struct BufferAccessStrategyData *strategy)
{
    relation->table_methods->relation_vacuum(relation, params, strategy);
}

static inline bool
table_scan_analyze_next_block(TableScanDescriptor scan, struct ReadStream *stream)
{
    return scan->relation->table_methods->scan_analyze_next_block(scan, stream);
}

static inline bool
table_scan_analyze_next_tuple(TableScanDescriptor scan, TransactionId oldest_xmin,
                              double *live_count, double *dead_count, TupleTableSlot *slot)
{
    return scan->relation->table_methods->scan_analyze_next_tuple(scan, oldest_xmin, live_count,
                                                                  dead_count, slot);
}

/* Feeds every row of the table that belongs in the new index to the callback. */
static inline double
table_index_build_scan(Relation table, Relation index, struct IndexInfo *index_info,
                       bool allow_sync, bool progress, IndexBuildCallback callback,
                       void *callback_state, TableScanDescriptor scan)
{
    return table->table_methods->index_build_range_scan(table, index, index_info, allow_sync,
                                                        false, progress, 0, InvalidBlockNumber,
                                                        callback, callback_state, scan);
}

static inline double
table_index_build_range_scan(Relation table, Relation index, struct IndexInfo *index_info,
                             bool allow_sync, bool any_visible, bool progress,
                             BlockNumber start_block, BlockNumber block_count,
                             IndexBuildCallback callback, void *callback_state,
                             TableScanDescriptor scan)
{
    return table->table_methods->index_build_range_scan(table, index, index_info, allow_sync,
                                                        any_visible, progress, start_block,
                                                        block_count, callback, callback_state,
                                                        scan);
}

static inline void
table_index_validate_scan(Relation table, Relation index, struct IndexInfo *index_info,
                          Snapshot snapshot, struct ValidateIndexState *state)
{
    table->table_methods->index_validate_scan(table, index, index_info, snapshot, state);
}

/* Bytes on disk of the fork, or of all forks for InvalidForkNumber. */
static inline uint64
table_relation_size(Relation relation, ForkNumber fork)
{
    return relation->table_methods->relation_size(relation, fork);
}

static inline bool
table_relation_needs_toast_table(Relation relation)
{
    return relation->table_methods->relation_needs_toast_table(relation);
}

static inline Oid
table_relation_toast_am(Relation relation)
{
    return relation->table_methods->relation_toast_am(relation);
}

/*
 * Copies slice_length stored bytes from slice_offset of the out-of-line value value_id
 * (total_size stored bytes) into result's data, after its 4-byte header.
 */
static inline void
table_relation_fetch_toast_slice(Relation toast_relation, Oid value_id, int32 total_size,
                                 int32 slice_offset, int32 slice_length, struct varlena *result)
{
    toast_relation->table_methods->relation_fetch_toast_slice(
        toast_relation, value_id, total_size, slice_offset, slice_length, result);
}

static inline void
table_relation_estimate_size(Relation relation, int32 *attr_widths, BlockNumber *pages,
                             double *tuples, double *all_visible_fraction)
{
    relation->table_methods->relation_estimate_size(relation, attr_widths, pages, tuples,
                                                    all_visible_fraction);
}

/* ----------------------------------------------------------------
 * Bitmap and sample scans
 * ----------------------------------------------------------------
 */

static inline bool
table_scan_bitmap_next_tuple(TableScanDescriptor scan, TupleTableSlot *slot, bool *recheck,
                             uint64 *lossy_pages, uint64 *exact_pages)
{
    table_check_decoding("table_scan_bitmap_next_tuple");
    return scan->relation->table_methods->scan_bitmap_next_tuple(scan, slot, recheck,
                                                                 lossy_pages, exact_pages);
}

static inline bool
table_scan_sample_next_block(TableScanDescriptor scan, struct SampleScanState *sample_state)
{
    table_check_decoding("table_scan_sample_next_block");
    return scan->relation->table_methods->scan_sample_next_block(scan, sample_state);
}

static inline bool
table_scan_sample_next_tuple(TableScanDescriptor scan, struct SampleScanState *sample_state,
                             TupleTableSlot *slot)
{
    table_check_decoding("table_scan_sample_next_tuple");
    return scan->relation->table_methods->scan_sample_next_tuple(scan, sample_state, slot);
}

/* ----------------------------------------------------------------
 * Operations for access methods that store rows in numbered blocks
 * ----------------------------------------------------------------
 */

Size table_block_parallelscan_estimate(Relation relation);
Size table_block_parallelscan_initialize(Relation relation,
                                         ParallelTableScanDescriptor parallel_scan);
void table_block_parallelscan_reinitialize(Relation relation,
                                           ParallelTableScanDescriptor parallel_scan);
/* Prepares a participant: its chunk size, and the scan's start block if not yet chosen. */
void table_block_parallelscan_startblock_init(Relation relation, ParallelBlockScanWorker worker,
                                              ParallelBlockTableScanDescriptor parallel_scan);
/* The participant's next block, or InvalidBlockNumber when all are handed out. */
BlockNumber table_block_parallelscan_nextpage(Relation relation, ParallelBlockScanWorker worker,
                                              ParallelBlockTableScanDescriptor parallel_scan);

uint64 table_block_relation_size(Relation relation, ForkNumber fork);
void table_block_relation_estimate_size(Relation relation, int32 *attr_widths,
                                        BlockNumber *pages, double *tuples,
                                        double *all_visible_fraction, Size overhead_bytes_per_tuple,
                                        Size usable_bytes_per_page);

#endif /* ACCESS_TABLEAM_H */
