/*
 * access/heapam.h
 *    The heap: the table access method that stores rows as versions in numbered pages.
 *
 * A heap page holds row versions behind line pointers; a version's header names the
 * transaction that created it (xmin) and the one that deleted, updated or locked it (xmax).
 * The visibility rules decide which versions a snapshot sees; scans read pages through the
 * buffer pool, inserts find a page with room (access/hio.h), log their change and clear the
 * page's all-visible state (access/visibilitymap.h).
 */
#ifndef ACCESS_HEAPAM_H
#define ACCESS_HEAPAM_H

#include "access/htup_details.h"
#include "access/tableam.h"
#include "storage/buf.h"
#include "storage/bufpage.h"

struct BufferAccessStrategyData;
struct ReadStream;
struct VisibilityHorizonTest;

/* ----------------------------------------------------------------
 * Insert options (shared with the table access method's insert options)
 * ----------------------------------------------------------------
 */
#define INSERT_SKIP_FREE_SPACE_MAP 0x02 /* neither consult nor update the free-space map */
#define INSERT_FROZEN 0x04              /* store the row already frozen */
#define INSERT_NO_LOGICAL 0x08          /* leave the row out of logical decoding */
#define INSERT_SPECULATIVE 0x10         /* the ctid carries a speculative-insertion token */

/*
 * The state of a bulk load: a bulk-write ring, the target page kept pinned between inserts
 * and the pages of the last bulk extension not used yet.
 */
typedef struct BulkInsertStateData
{
    struct BufferAccessStrategyData *strategy;
    Buffer current_buffer;        /* pinned target, 0 when none */
    BlockNumber next_free;        /* next unused page of the last extension, or invalid */
    BlockNumber last_free;        /* last unused page of it, or invalid */
    uint32 already_extended_by;   /* pages added by extensions through this state */
} BulkInsertStateData;

typedef BulkInsertStateData *BulkInsertState;

/* ----------------------------------------------------------------
 * Scans
 * ----------------------------------------------------------------
 */

/* The heap's scan state; its first member is the generic part. */
typedef struct HeapScanDescData
{
    TableScanDescData base;
    BlockNumber block_count;  /* relation size when the scan was (re)started */
    BlockNumber start_block;  /* where the scan starts, and ends after wrapping */
    BlockNumber blocks_left;  /* limit of heap_setscanlimits; InvalidBlockNumber: none */
    bool inited;              /* false until the first block was chosen */
    OffsetNumber current_offset; /* tuple-at-a-time mode: line pointer of current_tuple */
    BlockNumber current_block;   /* block of current_buffer, or invalid */
    Buffer current_buffer;       /* pinned current page, 0 when none */
    struct BufferAccessStrategyData *strategy; /* bulk-read ring, or null */
    HeapTupleData current_tuple; /* the tuple last returned; data null at the end */
    struct read_stream *read_stream; /* sequential and TID-range scans; else null */
    int32 direction;             /* of the last block request: 1 forward, -1 backward */
    BlockNumber prefetch_block;  /* last block handed to the read stream, or invalid */
    ParallelBlockScanWorkerData *parallel_worker_data; /* parallel block allocation, or null */
    uint32 visible_index;        /* page mode: index of current_tuple in visible_offsets */
    uint32 visible_count;
    OffsetNumber visible_offsets[MaxHeapTuplesPerPage]; /* visible line pointers, ascending */
} HeapScanDescData;

typedef HeapScanDescData *HeapScanDescriptor;

TableScanDescriptor heap_beginscan(Relation relation, Snapshot snapshot, int key_count,
                                   ScanKey keys, ParallelTableScanDescriptor parallel_scan,
                                   uint32 flags);
void heap_rescan(TableScanDescriptor scan, ScanKey keys, bool set_params, bool allow_strategy,
                 bool allow_sync, bool allow_pagemode);
void heap_endscan(TableScanDescriptor scan);
/* The next row of a heap scan, or null at the end (catalog code; heap relations only). */
HeapTuple heap_getnext(TableScanDescriptor scan, ScanDirection direction);
bool heap_getnextslot(TableScanDescriptor scan, ScanDirection direction, TupleTableSlot *slot);
void heap_set_tidrange(TableScanDescriptor scan, ItemPointer min_tid, ItemPointer max_tid);
bool heap_getnextslot_tidrange(TableScanDescriptor scan, ScanDirection direction,
                               TupleTableSlot *slot);
void heap_setscanlimits(TableScanDescriptor scan, BlockNumber start_block,
                        BlockNumber block_count);
/* Collects the visible tuples of the scan's current page into visible_offsets. */
void heap_prepare_pagescan(TableScanDescriptor scan);

bool heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *buffer,
                bool keep_buffer);
bool heap_hot_search_buffer(ItemPointer tid, Relation relation, Buffer buffer,
                            Snapshot snapshot, HeapTuple tuple, bool *all_dead,
                            bool first_call);
void heap_get_latest_tid(TableScanDescriptor scan, ItemPointer tid);
void HeapCheckForSerializableConflictOut(bool visible, Relation relation, HeapTuple tuple,
                                         Buffer buffer, Snapshot snapshot);

/* ----------------------------------------------------------------
 * Insertion
 * ----------------------------------------------------------------
 */

BulkInsertState GetBulkInsertState(void);
void FreeBulkInsertState(BulkInsertState state);
void ReleaseBulkInsertStatePin(BulkInsertState state);

HeapTuple heap_prepare_insert(Relation relation, HeapTuple tuple, TransactionId xid,
                              CommandId cid, int options);
/* Stores the tuple; on return tuple->self holds its TID. */
void heap_insert(Relation relation, HeapTuple tuple, CommandId cid, int options,
                 BulkInsertState bulk_state);
void simple_heap_insert(Relation relation, HeapTuple tuple);
void heap_multi_insert(Relation relation, TupleTableSlot **slots, int count, CommandId cid,
                       int options, BulkInsertState bulk_state);
XLogRecPtr heap_log_new_command_ids(Relation relation, HeapTuple tuple);

/* ----------------------------------------------------------------
 * Deletion, update and row locks
 * ----------------------------------------------------------------
 */

TableModifyResult heap_delete(Relation relation, ItemPointer tid, CommandId cid,
                              Snapshot crosscheck, bool wait, TableModifyFailure *failure,
                              bool changing_part);
/* On success new_tuple->self holds the new version's TID. */
TableModifyResult heap_update(Relation relation, ItemPointer old_tid, HeapTuple new_tuple,
                              CommandId cid, Snapshot crosscheck, bool wait,
                              TableModifyFailure *failure, TupleLockMode *lock_mode,
                              IndexUpdateNeed *update_indexes);
void simple_heap_delete(Relation relation, ItemPointer tid);
void simple_heap_update(Relation relation, ItemPointer old_tid, HeapTuple new_tuple,
                        IndexUpdateNeed *update_indexes);
/*
 * Locks the row tuple->self names; tuple then points into the page, whose buffer stays
 * pinned (not locked) in *buffer for the caller.
 */
TableModifyResult heap_lock_tuple(Relation relation, HeapTuple tuple, CommandId cid,
                                  TupleLockMode mode, TupleWaitPolicy wait_policy,
                                  bool follow_updates, Buffer *buffer,
                                  TableModifyFailure *failure);
/*
 * The xmax and flag bits a version gets when xid locks it in mode, or updates or deletes it,
 * given what its xmax holds now.
 */
void compute_new_xmax_infomask(TransactionId xmax, uint16 old_infomask, uint16 old_infomask2,
                               TransactionId xid, TupleLockMode mode, bool is_update,
                               TransactionId *result_xmax, uint16 *result_infomask,
                               uint16 *result_infomask2);

/* Speculative insertions: confirm the row, or kill it at once. */
void heap_finish_speculative(Relation relation, ItemPointer tid);
void heap_abort_speculative(Relation relation, ItemPointer tid);

/* The transaction that updated the row when xmax is a multixact (0 when only lockers). */
TransactionId HeapTupleGetUpdateXid(const HeapTupleHeaderData *header);
/* The same for a multixact and the infomask of the version that holds it. */
TransactionId MultiXactIdGetUpdateXid(MultiXactId multi, uint16 infomask);

/* Opportunistic pruning of a page on access. */
void heap_page_prune_opt(Relation relation, Buffer buffer);
/* Fills MaxHeapTuplesPerPage entries: the root line pointer of each version, 0 for none. */
void heap_get_root_tuples(Page page, OffsetNumber *root_offsets);

/* ----------------------------------------------------------------
 * Visibility
 * ----------------------------------------------------------------
 */

typedef enum HeapTupleVacuumStatus
{
    TupleDead = 0,             /* dead to everybody */
    TupleLive = 1,
    TupleRecentlyDead = 2,     /* deleted by a committed transaction; someone may see it */
    TupleInsertInProgress = 3,
    TupleDeleteInProgress = 4,
} HeapTupleVacuumStatus;

bool HeapTupleSatisfiesVisibility(HeapTuple tuple, Snapshot snapshot, Buffer buffer);
TableModifyResult HeapTupleSatisfiesUpdate(HeapTuple tuple, CommandId cid, Buffer buffer);
HeapTupleVacuumStatus HeapTupleSatisfiesVacuum(HeapTuple tuple, TransactionId oldest_xmin,
                                               Buffer buffer);
HeapTupleVacuumStatus HeapTupleSatisfiesVacuumHorizon(HeapTuple tuple, Buffer buffer,
                                                      TransactionId *dead_after);
bool HeapTupleIsSurelyDead(HeapTuple tuple, struct VisibilityHorizonTest *horizon_test);
bool HeapTupleHeaderIsOnlyLocked(const HeapTupleHeaderData *header);
void HeapTupleSetHintBits(HeapTupleHeaderData *header, Buffer buffer, uint16 bits,
                          TransactionId xid);

/* ----------------------------------------------------------------
 * In-place update of catalog rows
 * ----------------------------------------------------------------
 */

/*
 * Lock a catalog row for an in-place update (false: it changed meanwhile, both locks are
 * released and release_callback was called; fetch the row again and retry), then overwrite
 * it and unlock, or unlock without writing.
 */
bool heap_inplace_lock(Relation relation, HeapTuple old_tuple, Buffer buffer,
                       void (*release_callback)(void *), void *callback_argument);
void heap_inplace_update_and_unlock(Relation relation, HeapTuple old_tuple, HeapTuple tuple,
                                    Buffer buffer);
void heap_inplace_unlock(Relation relation, HeapTuple old_tuple, Buffer buffer);

#endif /* ACCESS_HEAPAM_H */
