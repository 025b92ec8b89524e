/*
 * tableam.cpp
 *    The table access-method wrappers that do more than dispatch, and the operations that
 *    access methods storing rows in numbered blocks plug into their routine tables.
 *
 * Parallel block allocation: every participant of a parallel scan takes blocks in chunks
 * from one shared counter, advanced only by atomic fetch-and-add, so no two participants
 * ever get the same block and no lock is taken per block. Chunks keep each participant on
 * neighbouring blocks (good for read-ahead); near the end of the relation a participant
 * halves its chunk size so that all finish at about the same time. The start block, chosen
 * once under the descriptor's spinlock, lets a scan begin where a synchronised scan already
 * is; block numbers wrap from the last block to 0.
 */
#include "norvex.h"

#include <math.h>

#include "access/syncscan.h"
#include "access/tableam.h"
#include "access/xact.h"
#include "nodes/qz_list.h"
#include "optimizer/cost.h"
#include "optimizer/plancat.h"
#include "port/qz_bitutils.h"
#include "storage/bufmgr.h"
#include "storage/shmem.h"
#include "utils/guc_vars.h"
#include "utils/snapmgr.h"

/* A chunk is about this fraction of the relation... */
#define PARALLEL_SEQSCAN_NCHUNKS 2048
/* ...but never larger than this many blocks... */
#define PARALLEL_SEQSCAN_MAX_CHUNK_SIZE 8192
/* ...and halves once fewer than this many chunks of its size are left. */
#define PARALLEL_SEQSCAN_RAMPDOWN_CHUNKS 64

void
table_unexpected_decoding_call(const char *wrapper_name)
{
    elog(ERROR, "unexpected %s call during logical decoding", wrapper_name);
}

/* ----------------------------------------------------------------
 * Slots
 * ----------------------------------------------------------------
 */

const TTSOps *
table_slot_callbacks(Relation relation)
{
    if (relation->table_methods != nullptr)
        return relation->table_methods->slot_callbacks(relation);

    /* Foreign tables hand back heap tuples; views and the rest fill values directly. */
    if (relation->class_row->relkind == RELKIND_FOREIGN_TABLE)
        return &TTSOpsHeapTuple;
    return &TTSOpsVirtual;
}

TupleTableSlot *
table_slot_create(Relation relation, List **slots)
{
    TupleTableSlot *slot =
        MakeSingleTupleTableSlot(RelationGetDescr(relation), table_slot_callbacks(relation));

    if (slots != nullptr)
        *slots = lappend(*slots, slot);
    return slot;
}

/* ----------------------------------------------------------------
 * Scans
 * ----------------------------------------------------------------
 */

TableScanDescriptor
table_beginscan_catalog(Relation relation, int key_count, ScanKey keys)
{
    uint32 flags = SCAN_SEQUENTIAL | SCAN_ALLOW_STRATEGY | SCAN_ALLOW_SYNC |
                   SCAN_ALLOW_PAGEMODE | SCAN_TEMP_SNAPSHOT;
    Snapshot snapshot = RegisterSnapshot(GetCatalogSnapshot(RelationGetRelid(relation)));

    return relation->table_methods->scan_begin(relation, snapshot, key_count, keys, nullptr,
                                               flags);
}

Size
table_parallelscan_estimate(Relation relation, Snapshot snapshot)
{
    Size size = 0;

    if (IsMVCCSnapshot(snapshot))
        size = add_size(size, EstimateSnapshotSpace(snapshot));
    else
        Assert(snapshot == SnapshotAny);
    return add_size(size, relation->table_methods->parallelscan_estimate(relation));
}

void
table_parallelscan_initialize(Relation relation, ParallelTableScanDescriptor parallel_scan,
                              Snapshot snapshot)
{
    Size snapshot_offset = relation->table_methods->parallelscan_initialize(relation,
                                                                            parallel_scan);

    parallel_scan->snapshot_offset = snapshot_offset;
    if (IsMVCCSnapshot(snapshot)) {
        SerializeSnapshot(snapshot, (char *) parallel_scan + snapshot_offset);
        parallel_scan->snapshot_any = false;
    } else {
        Assert(snapshot == SnapshotAny);
        parallel_scan->snapshot_any = true;
    }
}

TableScanDescriptor
table_beginscan_parallel(Relation relation, ParallelTableScanDescriptor parallel_scan)
{
    uint32 flags = SCAN_SEQUENTIAL | SCAN_ALLOW_STRATEGY | SCAN_ALLOW_SYNC | SCAN_ALLOW_PAGEMODE;
    Snapshot snapshot;

    Assert(RelFileLocatorEquals(relation->locator, parallel_scan->locator));
    if (parallel_scan->snapshot_any) {
        snapshot = SnapshotAny;
    } else {
        snapshot = RestoreSnapshot((char *) parallel_scan + parallel_scan->snapshot_offset);
        snapshot = RegisterSnapshot(snapshot);
        flags |= SCAN_TEMP_SNAPSHOT;
    }
    return relation->table_methods->scan_begin(relation, snapshot, 0, nullptr, parallel_scan,
                                               flags);
}

/* ----------------------------------------------------------------
 * Row versions
 * ----------------------------------------------------------------
 */

bool
table_index_fetch_tuple_check(Relation relation, ItemPointer tid, Snapshot snapshot,
                              bool *all_dead)
{
    TupleTableSlot *slot = table_slot_create(relation, nullptr);
    IndexFetchDescriptor fetch = table_index_fetch_begin(relation);
    bool call_again = false;

    bool found = table_index_fetch_tuple(fetch, tid, snapshot, slot, &call_again, all_dead);
    table_index_fetch_end(fetch);
    ExecDropSingleTupleTableSlot(slot);
    return found;
}

void
table_tuple_get_latest_tid(TableScanDescriptor scan, ItemPointer tid)
{
    Relation relation = scan->relation;

    table_check_decoding("table_tuple_get_latest_tid");

    /* The TID may come from the user: refuse one that cannot exist before following it. */
    if (!relation->table_methods->tuple_tid_valid(scan, tid))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("tid (%u, %u) is not valid for relation \"%s\"",
                       ItemPointerGetBlockNumberNoCheck(tid),
                       ItemPointerGetOffsetNumberNoCheck(tid),
                       RelationGetRelationName(relation)));
    relation->table_methods->tuple_get_latest_tid(scan, tid);
}

/* ----------------------------------------------------------------
 * Modifications that turn every failure into an error
 * ----------------------------------------------------------------
 */

void
simple_table_tuple_insert(Relation relation, TupleTableSlot *slot)
{
    table_tuple_insert(relation, slot, GetCurrentCommandId(true), 0, nullptr);
}

/* Raises the error of a failed simple modification; ModifyOk passes. */
static void
check_simple_result(TableModifyResult result, const char *wrapper_name)
{
    const char *message;

    switch (result) {
        case ModifyOk:
            return;
        case ModifySelfModified:
            message = "tuple already updated by self";
            break;
        case ModifyUpdated:
            message = "tuple concurrently updated";
            break;
        case ModifyDeleted:
            message = "tuple concurrently deleted";
            break;
        default:
            elog(ERROR, "unrecognized %s status: %u", wrapper_name, (unsigned int) result);
    }
    elog(ERROR, "%s", message);
}

void
simple_table_tuple_delete(Relation relation, ItemPointer tid, Snapshot snapshot)
{
    TableModifyFailure failure;
    TableModifyResult result = table_tuple_delete(relation, tid, GetCurrentCommandId(true),
                                                  snapshot, nullptr, true, &failure, false);

    check_simple_result(result, "table_tuple_delete");
}

void
simple_table_tuple_update(Relation relation, ItemPointer old_tid, TupleTableSlot *slot,
                          Snapshot snapshot, IndexUpdateNeed *update_indexes)
{
    TableModifyFailure failure;
    TupleLockMode lock_mode;
    TableModifyResult result =
        table_tuple_update(relation, old_tid, slot, GetCurrentCommandId(true), snapshot,
                           nullptr, true, &failure, &lock_mode, update_indexes);

    check_simple_result(result, "table_tuple_update");
}

/* ----------------------------------------------------------------
 * Parallel scans of block-based tables
 * ----------------------------------------------------------------
 */

Size
table_block_parallelscan_estimate(Relation relation)
{
    return sizeof(ParallelBlockTableScanDescData);
}

Size
table_block_parallelscan_initialize(Relation relation, ParallelTableScanDescriptor parallel_scan)
{
    ParallelBlockTableScanDescriptor block_scan =
        (ParallelBlockTableScanDescriptor) parallel_scan;

    block_scan->base.locator = relation->locator;
    block_scan->block_count = RelationGetNumberOfBlocks(relation);
    /* Joining other scans pays only for relations too big to stay in the buffer pool. */
    block_scan->base.sync_scan = synchronize_seqscans && !RelationUsesLocalBuffers(relation) &&
                                 block_scan->block_count > (BlockNumber) (NBuffers / 4);
    SpinLockInit(&block_scan->mutex);
    block_scan->start_block = InvalidBlockNumber;
    __atomic_store_n(&block_scan->allocated, (uint64) 0, __ATOMIC_SEQ_CST);

    /* The serialised snapshot follows the descriptor. */
    return sizeof(ParallelBlockTableScanDescData);
}

void
table_block_parallelscan_reinitialize(Relation relation,
                                      ParallelTableScanDescriptor parallel_scan)
{
    ParallelBlockTableScanDescriptor block_scan =
        (ParallelBlockTableScanDescriptor) parallel_scan;

    /* The start block stays: a rescan covers the same blocks in the same order. */
    __atomic_store_n(&block_scan->allocated, (uint64) 0, __ATOMIC_SEQ_CST);
}

/* The first chunk size of a relation of block_count blocks. */
static uint32
initial_chunk_size(BlockNumber block_count)
{
    uint32 quotient = block_count / PARALLEL_SEQSCAN_NCHUNKS;
    uint32 chunk_size = quotient <= 1 ? 1 : qz_nextpower2_32(quotient);

    return Min(chunk_size, (uint32) PARALLEL_SEQSCAN_MAX_CHUNK_SIZE);
}

void
table_block_parallelscan_startblock_init(Relation relation, ParallelBlockScanWorker worker,
                                         ParallelBlockTableScanDescriptor parallel_scan)
{
    BlockNumber sync_start = InvalidBlockNumber;

    memset(worker, 0, sizeof(*worker));
    worker->chunk_size = initial_chunk_size(parallel_scan->block_count);

    /*
     * The first participant chooses the start block. Asking the synchronised-scan table
     * takes a lock, which must not be done under a spinlock: ask, then take the spinlock
     * again and use the answer unless another participant chose meanwhile.
     */
    for (;;) {
        SpinLockAcquire(&parallel_scan->mutex);
        if (parallel_scan->start_block != InvalidBlockNumber)
            break;
        if (!parallel_scan->base.sync_scan) {
            parallel_scan->start_block = 0;
            break;
        }
        if (sync_start != InvalidBlockNumber) {
            parallel_scan->start_block = sync_start;
            break;
        }
        SpinLockRelease(&parallel_scan->mutex);
        sync_start = ss_get_location(relation, parallel_scan->block_count);
    }
    SpinLockRelease(&parallel_scan->mutex);
}

BlockNumber
table_block_parallelscan_nextpage(Relation relation, ParallelBlockScanWorker worker,
                                  ParallelBlockTableScanDescriptor parallel_scan)
{
    BlockNumber block_count = parallel_scan->block_count;

    if (worker->chunk_remaining > 0) {
        worker->allocated++;
        worker->chunk_remaining--;
    } else {
        /* Ramp down near the end, so that the last chunks are small. */
        if (worker->chunk_size > 1 &&
            worker->allocated >
                (uint32) (block_count - worker->chunk_size * PARALLEL_SEQSCAN_RAMPDOWN_CHUNKS))
            worker->chunk_size >>= 1;

        worker->allocated = __atomic_fetch_add(&parallel_scan->allocated,
                                               (uint64) worker->chunk_size, __ATOMIC_SEQ_CST);
        worker->chunk_remaining = worker->chunk_size - 1;
    }

    BlockNumber block = InvalidBlockNumber;
    if (worker->allocated < block_count)
        block = (BlockNumber) ((worker->allocated + parallel_scan->start_block) % block_count);

    if (parallel_scan->base.sync_scan) {
        /*
         * Report where the scan is, so that other scans can join it. The participant that
         * runs off the end first reports the start block: a scan that starts there next
         * will find the blocks most recently read still cached behind it.
         */
        if (block != InvalidBlockNumber)
            ss_report_location(relation, block);
        else if (worker->allocated == block_count)
            ss_report_location(relation, parallel_scan->start_block);
    }
    return block;
}

/* ----------------------------------------------------------------
 * Sizes of block-based tables
 * ----------------------------------------------------------------
 */

uint64
table_block_relation_size(Relation relation, ForkNumber fork)
{
    uint64 blocks = 0;

    /*
     * Straight from the storage manager: the buffer manager's size of a table asks the table
     * access method, which may be this very routine.
     */
    if (fork == InvalidForkNumber) {
        SMgrRelation storage = RelationGetSmgr(relation);
        /*
         * The free-space and visibility maps are created on first need: one that does not
         * exist yet has no blocks. The init fork of an unlogged relation is not counted.
         */
        for (int i = 0; i < INIT_FORKNUM; i++)
            if (i == MAIN_FORKNUM || smgrexists(storage, (ForkNumber) i))
                blocks += smgrnblocks(storage, (ForkNumber) i);
    } else {
        blocks = smgrnblocks(RelationGetSmgr(relation), fork);
    }
    return blocks * BLCKSZ;
}

void
table_block_relation_estimate_size(Relation relation, int32 *attr_widths, BlockNumber *pages,
                                   double *tuples, double *all_visible_fraction,
                                   Size overhead_bytes_per_tuple, Size usable_bytes_per_page)
{
    const FormData_qz_class *class_row = relation->class_row;
    BlockNumber current_pages = RelationGetNumberOfBlocks(relation);
    BlockNumber relpages = (BlockNumber) class_row->relpages;
    double reltuples = class_row->reltuples;
    BlockNumber relallvisible = (BlockNumber) class_row->relallvisible;

    /*
     * A table that was never counted and has no children is probably new and about to be
     * filled: planning for an empty table would choose plans that fail badly once it is not.
     */
    if (current_pages < 10 && reltuples < 0 && !class_row->relhassubclass)
        current_pages = 10;

    *pages = current_pages;
    if (current_pages == 0) {
        *tuples = 0;
        *all_visible_fraction = 0;
        return;
    }

    double density;
    if (reltuples >= 0 && relpages > 0) {
        density = reltuples / (double) relpages;
    } else {
        /* No counts yet: as many rows of the estimated width as fit on a page. */
        int32 tuple_width = get_rel_data_width(relation, attr_widths);
        tuple_width += (int32) overhead_bytes_per_tuple;
        /* Storage options are not parsed yet: the fill factor is its default, 100. */
        int fill_factor = 100;
        density = (double) ((int64) (usable_bytes_per_page * fill_factor / 100) / tuple_width);
        density = clamp_row_est(density);
    }
    *tuples = rint(density * (double) current_pages);

    if (relallvisible == 0 || current_pages == 0)
        *all_visible_fraction = 0;
    else if ((double) relallvisible >= (double) current_pages)
        *all_visible_fraction = 1;
    else
        *all_visible_fraction = (double) relallvisible / (double) current_pages;
}
