/*
 * indexam.cpp
 *    The index wrappers: opening and closing indexes, insertion, scans, vacuum, support
 *    procedures, operator-class options and parallel scans, whatever the access method.
 *
 * Every wrapper first refuses an index this process is rebuilding, then checks that the
 * access method has the operation it needs; both are errors, never silent fallbacks.
 *
 * An index scan returns heap TIDs from the access method and fetches the row version each
 * names through the table access method. When the fetch finds every member of the row
 * family dead to all transactions, kill_prior_tuple tells the access method so on its next
 * call, and is cleared right after that call: the method may then mark the entry dead so
 * that later scans skip it. A transaction that started during recovery never sets the hint,
 * since what is dead on a standby is not decided by it. When the table access method says
 * further members of the same family may be visible (heap_continue), the next call fetches
 * again from the same TID without advancing the index.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/relation.h"
#include "access/reloptions.h"
#include "access/tableam.h"
#include "catalog/index.h"
#include "catalog/qz_type.h"
#include "qzstat.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/shmem.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"

/* The reindex check: this process must not use an index it is rebuilding. */
static void
check_not_reindexing(Relation index_relation)
{
    if (ReindexIsProcessingIndex(RelationGetRelid(index_relation)))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot access index \"%s\" while it is being reindexed",
                       RelationGetRelationName(index_relation)));
}

/* The presence check of an operation a wrapper needs. */
#define CHECK_PROCEDURE(index_relation, operation)                                       \
    do {                                                                                 \
        if ((index_relation)->index_methods->operation == nullptr)                       \
            elog(ERROR, "function \"%s\" is not defined for index \"%s\"", #operation,   \
                 RelationGetRelationName(index_relation));                               \
    } while (0)

/* ----------------------------------------------------------------
 * Opening and closing
 * ----------------------------------------------------------------
 */

static void
validate_relation_kind(Relation relation)
{
    char relkind = relation->class_row->relkind;

    if (relkind != RELKIND_INDEX && relkind != RELKIND_PARTITIONED_INDEX)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("\"%s\" is not an index", RelationGetRelationName(relation)));
}

Relation
index_open(Oid relation_id, LOCKMODE lock_mode)
{
    Relation relation = relation_open(relation_id, lock_mode);

    validate_relation_kind(relation);
    return relation;
}

Relation
try_index_open(Oid relation_id, LOCKMODE lock_mode)
{
    Relation relation = try_relation_open(relation_id, lock_mode);

    if (relation != nullptr)
        validate_relation_kind(relation);
    return relation;
}

void
index_close(Relation relation, LOCKMODE lock_mode)
{
    RelLockId lock_identity = relation->lock_identity;

    RelationClose(relation);
    if (lock_mode != NoLock)
        UnlockRelationId(&lock_identity, lock_mode);
}

/* ----------------------------------------------------------------
 * Modification
 * ----------------------------------------------------------------
 */

bool
index_insert(Relation index_relation, Datum *values, bool *isnull, ItemPointer heap_tid,
             Relation heap_relation, IndexUniqueCheck check_unique, bool index_unchanged,
             struct IndexInfo *index_info)
{
    check_not_reindexing(index_relation);
    CHECK_PROCEDURE(index_relation, aminsert);

    /* A method without predicate locks of its own conflicts on the whole index. */
    if (!index_relation->index_methods->ampredlocks)
        CheckForSerializableConflictIn(index_relation, nullptr, InvalidBlockNumber);

    return index_relation->index_methods->aminsert(index_relation, values, isnull, heap_tid,
                                                   heap_relation, check_unique,
                                                   index_unchanged, index_info);
}

void
index_insert_cleanup(Relation index_relation, struct IndexInfo *index_info)
{
    check_not_reindexing(index_relation);
    if (index_relation->index_methods->aminsertcleanup != nullptr)
        index_relation->index_methods->aminsertcleanup(index_relation, index_info);
}

/* ----------------------------------------------------------------
 * Scans
 * ----------------------------------------------------------------
 */

/* What every kind of index scan starts with. */
static IndexScanDescriptor
index_beginscan_internal(Relation index_relation, int key_count, int orderby_count,
                         Snapshot snapshot, ParallelIndexScanDescriptor parallel_scan,
                         bool temp_snapshot)
{
    check_not_reindexing(index_relation);
    CHECK_PROCEDURE(index_relation, ambeginscan);

    if (!index_relation->index_methods->ampredlocks)
        PredicateLockRelation(index_relation, snapshot);

    IndexScanDescriptor scan =
        index_relation->index_methods->ambeginscan(index_relation, key_count, orderby_count);

    /* Held until index_endscan; taken once the scan exists, so a failed begin leaks none. */
    RelationIncrementReferenceCount(index_relation);
    scan->parallel_scan = parallel_scan;
    scan->temp_snapshot = temp_snapshot;
    return scan;
}

IndexScanDescriptor
index_beginscan(Relation heap_relation, Relation index_relation, Snapshot snapshot,
                IndexScanInstrumentation *instrument, int key_count, int orderby_count)
{
    IndexScanDescriptor scan = index_beginscan_internal(index_relation, key_count,
                                                        orderby_count, snapshot, nullptr, false);

    scan->heap_relation = heap_relation;
    scan->snapshot = snapshot;
    scan->instrument = instrument;
    scan->table_fetch = table_index_fetch_begin(heap_relation);
    return scan;
}

IndexScanDescriptor
index_beginscan_bitmap(Relation index_relation, Snapshot snapshot,
                       IndexScanInstrumentation *instrument, int key_count)
{
    IndexScanDescriptor scan =
        index_beginscan_internal(index_relation, key_count, 0, snapshot, nullptr, false);

    scan->snapshot = snapshot;
    scan->instrument = instrument;
    return scan;
}

IndexScanDescriptor
index_beginscan_parallel(Relation heap_relation, Relation index_relation,
                         IndexScanInstrumentation *instrument, int key_count, int orderby_count,
                         ParallelIndexScanDescriptor parallel_scan)
{
    Snapshot snapshot = RegisterSnapshot(RestoreSnapshot(parallel_scan->snapshot_data));
    IndexScanDescriptor scan = index_beginscan_internal(index_relation, key_count,
                                                        orderby_count, snapshot, parallel_scan,
                                                        true);

    scan->heap_relation = heap_relation;
    scan->snapshot = snapshot;
    scan->instrument = instrument;
    scan->table_fetch = table_index_fetch_begin(heap_relation);
    return scan;
}

void
index_rescan(IndexScanDescriptor scan, ScanKey keys, int key_count, ScanKey orderby_keys,
             int orderby_count)
{
    Assert(key_count == scan->key_count && orderby_count == scan->orderby_count);
    CHECK_PROCEDURE(scan->index_relation, amrescan);

    /* Release any heap page pinned for the previous position. */
    if (scan->table_fetch != nullptr)
        table_index_fetch_reset(scan->table_fetch);
    scan->kill_prior_tuple = false;
    scan->heap_continue = false;

    scan->index_relation->index_methods->amrescan(scan, keys, key_count, orderby_keys,
                                                  orderby_count);
}

void
index_endscan(IndexScanDescriptor scan)
{
    Relation index_relation = scan->index_relation;

    CHECK_PROCEDURE(index_relation, amendscan);

    if (scan->table_fetch != nullptr) {
        table_index_fetch_end(scan->table_fetch);
        scan->table_fetch = nullptr;
    }
    index_relation->index_methods->amendscan(scan);
    RelationDecrementReferenceCount(index_relation);
    if (scan->temp_snapshot)
        UnregisterSnapshot(scan->snapshot);
    IndexScanEnd(scan);
}

void
index_markpos(IndexScanDescriptor scan)
{
    CHECK_PROCEDURE(scan->index_relation, ammarkpos);
    scan->index_relation->index_methods->ammarkpos(scan);
}

void
index_restrpos(IndexScanDescriptor scan)
{
    CHECK_PROCEDURE(scan->index_relation, amrestrpos);

    /* The restored position may be on another heap page than the current one. */
    if (scan->table_fetch != nullptr)
        table_index_fetch_reset(scan->table_fetch);
    scan->kill_prior_tuple = false;
    scan->heap_continue = false;

    scan->index_relation->index_methods->amrestrpos(scan);
}

ItemPointer
index_getnext_tid(IndexScanDescriptor scan, ScanDirection direction)
{
    CHECK_PROCEDURE(scan->index_relation, amgettuple);

    bool found = scan->index_relation->index_methods->amgettuple(scan, direction);

    /* The hint and the continuation applied to the entry the call just moved past. */
    scan->kill_prior_tuple = false;
    scan->heap_continue = false;

    if (!found) {
        /* Do not keep a heap page pinned after the scan ran out. */
        if (scan->table_fetch != nullptr)
            table_index_fetch_reset(scan->table_fetch);
        return nullptr;
    }
    qzstat_count_index_tuples(scan->index_relation, 1);
    return &scan->heap_tid;
}

bool
index_fetch_heap(IndexScanDescriptor scan, TupleTableSlot *slot)
{
    bool all_dead = false;
    bool found = table_index_fetch_tuple(scan->table_fetch, &scan->heap_tid, scan->snapshot,
                                         slot, &scan->heap_continue, &all_dead);

    if (found)
        qzstat_count_heap_fetch(scan->index_relation);

    /*
     * Tell the access method, on its next call, whether the entry points at a row family
     * that is dead to everybody; whether or not a row was found in it.
     */
    if (!scan->started_in_recovery)
        scan->kill_prior_tuple = all_dead;
    return found;
}

bool
index_getnext_slot(IndexScanDescriptor scan, ScanDirection direction, TupleTableSlot *slot)
{
    for (;;) {
        if (!scan->heap_continue) {
            if (index_getnext_tid(scan, direction) == nullptr)
                return false;
        }
        if (index_fetch_heap(scan, slot))
            return true;
    }
}

int64
index_getbitmap(IndexScanDescriptor scan, struct TidBitmap *bitmap)
{
    CHECK_PROCEDURE(scan->index_relation, amgetbitmap);

    /* A bitmap scan returns no single entries, so there is none to hint about. */
    scan->kill_prior_tuple = false;
    int64 count = scan->index_relation->index_methods->amgetbitmap(scan, bitmap);
    qzstat_count_index_tuples(scan->index_relation, count);
    return count;
}

void
index_store_float8_orderby_distances(IndexScanDescriptor scan, Oid *orderby_types,
                                     IndexDistance *distances, bool recheck_orderby)
{
    scan->recheck_orderby = recheck_orderby;

    for (int i = 0; i < scan->orderby_count; i++) {
        bool has_distance = distances != nullptr && !distances[i].isnull;

        if (orderby_types[i] == FLOAT8OID) {
            scan->orderby_values[i] = has_distance ? Float8GetDatum(distances[i].value) : 0;
            scan->orderby_nulls[i] = !has_distance;
        } else if (orderby_types[i] == FLOAT4OID) {
            scan->orderby_values[i] =
                has_distance ? Float4GetDatum((float4) distances[i].value) : 0;
            scan->orderby_nulls[i] = !has_distance;
        } else {
            /*
             * Another result type cannot be produced from a distance; that is fine only when
             * the executor recomputes the value anyway (no recheck means it never reads it).
             */
            if (scan->recheck_orderby)
                elog(ERROR,
                     "ORDER BY operator must return float8 or float4 if the distance function "
                     "is lossy");
            scan->orderby_values[i] = 0;
            scan->orderby_nulls[i] = true;
        }
    }
}

bool
index_can_return(Relation index_relation, int attno)
{
    check_not_reindexing(index_relation);
    if (index_relation->index_methods->amcanreturn == nullptr)
        return false;
    return index_relation->index_methods->amcanreturn(index_relation, attno);
}

/* ----------------------------------------------------------------
 * Vacuum
 * ----------------------------------------------------------------
 */

IndexVacuumResult *
index_bulk_delete(IndexVacuumInput *input, IndexVacuumResult *result,
                  IndexBulkDeleteCallback callback, void *callback_state)
{
    Relation index_relation = input->index;

    check_not_reindexing(index_relation);
    CHECK_PROCEDURE(index_relation, ambulkdelete);
    return index_relation->index_methods->ambulkdelete(input, result, callback, callback_state);
}

IndexVacuumResult *
index_vacuum_cleanup(IndexVacuumInput *input, IndexVacuumResult *result)
{
    Relation index_relation = input->index;

    check_not_reindexing(index_relation);
    CHECK_PROCEDURE(index_relation, amvacuumcleanup);
    return index_relation->index_methods->amvacuumcleanup(input, result);
}

/* ----------------------------------------------------------------
 * Support procedures and operator-class options
 * ----------------------------------------------------------------
 */

/* Position of the column's procedure in the index's support arrays. */
static int
support_position(Relation index_relation, AttrNumber attno, uint16 procnum)
{
    int support_count = index_relation->index_methods->amsupport;

    Assert(attno > 0 && procnum > 0 && procnum <= support_count);
    return (attno - 1) * support_count + (procnum - 1);
}

Oid
index_getprocid(Relation index_relation, AttrNumber attno, uint16 procnum)
{
    return index_relation->index_support_procs[support_position(index_relation, attno, procnum)];
}

FunctionLookup *
index_getprocinfo(Relation index_relation, AttrNumber attno, uint16 procnum)
{
    int position = support_position(index_relation, attno, procnum);
    FunctionLookup *lookup = &index_relation->index_support_lookups[position];

    /* A lookup is valid once its function identifier is set, which a fill writes last. */
    if (lookup->function_id != InvalidOid)
        return lookup;

    Oid function_id = index_relation->index_support_procs[position];
    if (function_id == InvalidOid)
        elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", procnum,
             attno, RelationGetRelationName(index_relation));

    fmgr_info_cxt(function_id, lookup, index_relation->index_context);

    /* Every procedure but the options procedure itself sees the column's class options. */
    if (procnum != index_relation->index_methods->amoptsprocnum) {
        bytea **options = RelationGetIndexAttOptions(index_relation, false);
        MemoryContext old_context = MemoryContextSwitchTo(index_relation->index_context);
        set_fn_opclass_options(lookup, options[attno - 1]);
        MemoryContextSwitchTo(old_context);
    }
    return lookup;
}

bytea *
index_opclass_options(Relation index_relation, AttrNumber attno, Datum options, bool validate)
{
    int options_procnum = index_relation->index_methods->amoptsprocnum;
    Oid options_proc = InvalidOid;

    if (options_procnum != 0)
        options_proc = index_getprocid(index_relation, attno, (uint16) options_procnum);

    if (!OidIsValid(options_proc)) {
        if (DatumGetPointer(options) == nullptr)
            return nullptr;
        Oid opclass = get_index_column_opclass(RelationGetRelid(index_relation), attno);
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("operator class %s has no options", generate_opclass_name(opclass)));
    }

    /* The class's options procedure registers its options in an empty set. */
    local_relopts relopts;
    init_local_reloptions(&relopts, 0);
    FunctionLookup *lookup = index_getprocinfo(index_relation, attno, (uint16) options_procnum);
    (void) FunctionCall1Coll(lookup, InvalidOid, PointerGetDatum(&relopts));
    return (bytea *) build_local_reloptions(&relopts, options, validate);
}

/* ----------------------------------------------------------------
 * Parallel index scans
 * ----------------------------------------------------------------
 */

/* Bytes of the shared instrumentation area for the workers. */
static Size
shared_instrumentation_size(int worker_count)
{
    return add_size(offsetof(SharedIndexScanInstrumentation, workers),
                    mul_size((Size) worker_count, sizeof(IndexScanInstrumentation)));
}

/* Offset of the first area after the fixed part and the serialised snapshot. */
static Size
areas_offset(Snapshot snapshot)
{
    return MAXALIGN(add_size(offsetof(ParallelIndexScanDescData, snapshot_data),
                             EstimateSnapshotSpace(snapshot)));
}

Size
index_parallelscan_estimate(Relation index_relation, int key_count, int orderby_count,
                            Snapshot snapshot, bool instrument, bool parallel_aware,
                            int worker_count)
{
    check_not_reindexing(index_relation);

    Size size = areas_offset(snapshot);
    if (instrument)
        size = MAXALIGN(add_size(size, shared_instrumentation_size(worker_count)));
    if (parallel_aware && index_relation->index_methods->amestimateparallelscan != nullptr)
        size = add_size(size, index_relation->index_methods->amestimateparallelscan(
                                  index_relation, key_count, orderby_count));
    return size;
}

void
index_parallelscan_initialize(Relation heap_relation, Relation index_relation,
                              Snapshot snapshot, bool instrument, bool parallel_aware,
                              int worker_count,
                              SharedIndexScanInstrumentation **shared_instrument,
                              ParallelIndexScanDescriptor target)
{
    check_not_reindexing(index_relation);

    Size offset = areas_offset(snapshot);
    target->heap_locator = heap_relation->locator;
    target->index_locator = index_relation->locator;
    target->instrument_offset = 0;
    target->am_offset = 0;
    SerializeSnapshot(snapshot, target->snapshot_data);

    *shared_instrument = nullptr;
    if (instrument) {
        Size size = shared_instrumentation_size(worker_count);
        SharedIndexScanInstrumentation *area =
            (SharedIndexScanInstrumentation *) ((char *) target + offset);

        target->instrument_offset = offset;
        memset(area, 0, size);
        area->worker_count = worker_count;
        *shared_instrument = area;
        offset = MAXALIGN(add_size(offset, size));
    }

    if (parallel_aware && index_relation->index_methods->aminitparallelscan != nullptr) {
        target->am_offset = offset;
        index_relation->index_methods->aminitparallelscan((char *) target + offset);
    }
}

void
index_parallelrescan(IndexScanDescriptor scan)
{
    if (scan->table_fetch != nullptr)
        table_index_fetch_reset(scan->table_fetch);
    if (scan->index_relation->index_methods->amparallelrescan != nullptr)
        scan->index_relation->index_methods->amparallelrescan(scan);
}
