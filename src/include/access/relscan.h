/*
 * access/relscan.h
 *    The generic parts of scan descriptors: table scans, parallel table scans and their
 *    block allocator, index fetches, index scans, parallel index scans and catalog scans.
 *
 * Each access method's own scan state begins with the generic part, so a pointer to the
 * one is a pointer to the other. Parallel descriptors live in dynamic shared memory and hold
 * no pointers.
 */
#ifndef ACCESS_RELSCAN_H
#define ACCESS_RELSCAN_H

#include "access/htup.h"
#include "access/itup.h"
#include "access/skey.h"
#include "nodes/tidbitmap.h"
#include "storage/relfilelocator.h"
#include "storage/spin.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

struct TupleTableSlot;

/* ----------------------------------------------------------------
 * Table scans
 * ----------------------------------------------------------------
 */

typedef struct ParallelTableScanDescData *ParallelTableScanDescriptor;

typedef struct TableScanDescData
{
    Relation relation;
    Snapshot snapshot;
    int32 key_count;
    ScanKey keys;
    union
    {
        struct
        {
            ItemPointerData min_tid; /* a TID-range scan's bounds, inclusive */
            ItemPointerData max_tid;
        } tid_range;
        TidBitmapIterator bitmap_iterator; /* a bitmap scan's position */
    } kind_state;
    uint32 flags;                              /* SCAN_* bits */
    ParallelTableScanDescriptor parallel_scan; /* shared state, or null */
} TableScanDescData;

typedef TableScanDescData *TableScanDescriptor;

/*
 * The shared part of a parallel table scan, written once by the leader. The serialised
 * snapshot follows at snapshot_offset unless snapshot_any.
 */
typedef struct ParallelTableScanDescData
{
    RelFileLocator locator;
    bool sync_scan;     /* participants take part in synchronised scanning */
    bool snapshot_any;  /* the scan sees every version; no snapshot was serialised */
    Size snapshot_offset;
} ParallelTableScanDescData;

/*
 * The block allocator of a parallel scan of a block-based table. Blocks are handed out in
 * chunks by advancing allocated atomically, so chunks never overlap and no lock is taken
 * per block; start_block is written once, under mutex.
 */
typedef struct ParallelBlockTableScanDescData
{
    ParallelTableScanDescData base;
    uint32 block_count; /* relation size when the scan was initialised */
    slock_t mutex;      /* guards start_block while it is chosen */
    uint32 start_block; /* InvalidBlockNumber until chosen */
    uint64 allocated;   /* blocks handed out so far, counted from start_block; atomic */
} ParallelBlockTableScanDescData;

typedef ParallelBlockTableScanDescData *ParallelBlockTableScanDescriptor;

/* One participant's private view of the allocator. */
typedef struct ParallelBlockScanWorkerData
{
    uint64 allocated;       /* ordinal of the participant's last block */
    uint32 chunk_remaining; /* blocks left in its current chunk */
    uint32 chunk_size;      /* size of its next chunk */
} ParallelBlockScanWorkerData;

typedef ParallelBlockScanWorkerData *ParallelBlockScanWorker;

/* ----------------------------------------------------------------
 * Fetching table rows by TIDs from an index
 * ----------------------------------------------------------------
 */

typedef struct IndexFetchTableData
{
    Relation relation;
} IndexFetchTableData;

typedef IndexFetchTableData *IndexFetchDescriptor;

/* ----------------------------------------------------------------
 * Index scans
 * ----------------------------------------------------------------
 */

struct IndexScanInstrumentation;
typedef struct ParallelIndexScanDescData *ParallelIndexScanDescriptor;

typedef struct IndexScanDescData
{
    Relation heap_relation;  /* none for bitmap and internal scans */
    Relation index_relation;
    Snapshot snapshot;
    int32 key_count;
    int32 orderby_count;
    ScanKey keys;            /* owned by the descriptor; null when key_count is 0 */
    ScanKey orderby_keys;    /* likewise for the ORDER BY keys */
    bool want_index_tuple;   /* an index-only scan wants the index data back */
    bool temp_snapshot;      /* the scan registered its snapshot; unregistered at the end */

    /*
     * The entry returned last points at a heap chain dead to everybody: the AM may mark it
     * dead on its next call. Set by the fetch of that entry's row, cleared right after the
     * AM's next call.
     */
    bool kill_prior_tuple;
    bool ignore_killed_tuples; /* skip entries marked dead (not in a recovery transaction) */
    bool started_in_recovery;  /* never set kill_prior_tuple then */

    void *am_state;                              /* the access method's private state */
    struct IndexScanInstrumentation *instrument; /* the caller's counters, or null */

    IndexTuple index_tuple;     /* index data of the last result (index-only scans) */
    TupleDesc index_tuple_desc;
    HeapTuple heap_data_tuple;  /* the same as a heap tuple, for AMs that rebuild rows */
    TupleDesc heap_data_desc;

    ItemPointerData heap_tid;        /* heap TID of the current result */
    bool heap_continue;              /* fetch again from heap_tid before advancing */
    IndexFetchDescriptor table_fetch; /* the table AM's fetch state; none for bitmaps */

    bool recheck; /* the result must be rechecked against the keys */

    Datum *orderby_values; /* ORDER BY values of the last result */
    bool *orderby_nulls;
    bool recheck_orderby;  /* they are only lower bounds */

    ParallelIndexScanDescriptor parallel_scan; /* shared state, or none */
} IndexScanDescData;

typedef IndexScanDescData *IndexScanDescriptor;

/* What an index scan counts for EXPLAIN. */
typedef struct IndexScanInstrumentation
{
    uint64 index_searches; /* descents into the index ("Index Searches") */
} IndexScanInstrumentation;

/* The per-worker counters of a parallel index scan, collected by the leader. */
typedef struct SharedIndexScanInstrumentation
{
    int32 worker_count;
    IndexScanInstrumentation workers[];
} SharedIndexScanInstrumentation;

/*
 * The shared part of a parallel index scan: both relations' locators, then the offsets of
 * the instrumentation and access-method areas (0 when absent) and the serialised snapshot.
 * Each area starts at an 8-byte boundary.
 */
typedef struct ParallelIndexScanDescData
{
    RelFileLocator heap_locator;
    RelFileLocator index_locator;
    Size instrument_offset;
    Size am_offset;
    char snapshot_data[];
} ParallelIndexScanDescData;

/* ----------------------------------------------------------------
 * Catalog scans
 * ----------------------------------------------------------------
 */

typedef struct SysScanDescData
{
    Relation heap_relation;         /* the catalog, opened and locked by the caller */
    Relation index_relation;        /* the catalog index in use, or none */
    TableScanDescriptor table_scan; /* the table path, or none */
    IndexScanDescriptor index_scan; /* the index path, or none */
    Snapshot snapshot;              /* the catalog snapshot this scan registered, or none */
    struct TupleTableSlot *slot;    /* each row is fetched into it */
} SysScanDescData;

typedef SysScanDescData *SystableScanDesc;

#endif /* ACCESS_RELSCAN_H */
