/*
 * nbtree.cpp
 *    The B-tree access method's entry points: its routine table, building an empty index,
 *    inserting one entry, the scan operations (begin, rescan, next TID, TID bitmap, end,
 *    mark and restore) and the shared state of parallel scans.
 *
 * Relies on nbtsearch.cpp for descents and leaf reading, nbtpreprocesskeys.cpp for key
 * preparation, nbtcheckkeys.cpp for key checks, arrays and dead entries, nbtinsert.cpp for
 * insertion and nbtsort.cpp for the build.
 *
 * PLACEHOLDER: the vacuum callbacks (bulk delete and clean-up) at the end of this file do
 * nothing until B-tree vacuum is built.
 *
 * Invariants:
 * - Between calls a scan holds at most a buffer pin on its current page and on its mark,
 *   never a lock.
 * - A mark is either an item index on the current page (mark_on_page) or a full copy of a
 *   position (mark), never both.
 * - Every change of a parallel scan's shared state is made under its lock.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/nbtree.h"
#include "access/reloptions.h"
#include "access/xlog.h"
#include "nodes/tidbitmap.h"
#include "storage/bufmgr.h"
#include "storage/bulk_write.h"
#include "storage/condition_variable.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "utils/datum.h"
#include "utils/fmgrprotos.h"
#include "utils/index_selfuncs.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

/* The B-tree's area of a parallel index scan, in shared memory. */
typedef struct BTParallelScanState
{
    BlockNumber next_page; /* InvalidBlockNumber: none yet; P_NONE: end of the level */
    BlockNumber last_page;
    uint32 status;
    LWLock lock;
    ConditionVariable cv;
    int32 element_positions[]; /* then the flattened skip-array values */
} BTParallelScanState;

static inline BTParallelScanState *
parallel_state(IndexScanDescriptor scan)
{
    ParallelIndexScanDescriptor parallel = scan->parallel_scan;
    return (BTParallelScanState *) ((char *) parallel + parallel->am_offset);
}

/* ----------------------------------------------------------------
 * Routine table and small callbacks
 * ----------------------------------------------------------------
 */

Datum
bthandler(QZ_FUNCTION_ARGS)
{
    IndexAmRoutine *routine = (IndexAmRoutine *) palloc0(sizeof(IndexAmRoutine));
    routine->type = T_IndexAmRoutine;
    routine->amstrategies = BTMaxStrategyNumber;
    routine->amsupport = BTNProcs;
    routine->amoptsprocnum = BTOPTIONS_PROC;
    routine->amcanorder = true;
    routine->amcanorderbyop = false;
    routine->amcanhash = false;
    routine->amconsistentequality = true;
    routine->amconsistentordering = true;
    routine->amcanbackward = true;
    routine->amcanunique = true;
    routine->amcanmulticol = true;
    routine->amoptionalkey = true;
    routine->amsearcharray = true;
    routine->amsearchnulls = true;
    routine->amstorage = false;
    routine->amclusterable = true;
    routine->ampredlocks = true;
    routine->amcanparallel = true;
    routine->amcanbuildparallel = true;
    routine->amcaninclude = true;
    routine->amusemaintenanceworkmem = false;
    routine->amsummarizing = false;
    routine->amparallelvacuumoptions =
        VACUUM_OPTION_PARALLEL_BULKDEL | VACUUM_OPTION_PARALLEL_COND_CLEANUP;
    routine->amkeytype = InvalidOid;

    routine->ambuild = btbuild;
    routine->ambuildempty = btbuildempty;
    routine->aminsert = btinsert;
    routine->aminsertcleanup = nullptr;
    routine->ambulkdelete = btbulkdelete;
    routine->amvacuumcleanup = btvacuumcleanup;
    routine->amcanreturn = btcanreturn;
    routine->amcostestimate = btcostestimate;
    routine->amgettreeheight = btgettreeheight;
    routine->amoptions = btoptions;
    routine->amproperty = (amproperty_function) btproperty;
    routine->ambuildphasename = btbuildphasename;
    routine->amvalidate = btvalidate;
    routine->amadjustmembers = btadjustmembers;
    routine->ambeginscan = btbeginscan;
    routine->amrescan = btrescan;
    routine->amgettuple = btgettuple;
    routine->amgetbitmap = btgetbitmap;
    routine->amendscan = btendscan;
    routine->ammarkpos = btmarkpos;
    routine->amrestrpos = btrestrpos;
    routine->amestimateparallelscan = btestimateparallelscan;
    routine->aminitparallelscan = btinitparallelscan;
    routine->amparallelrescan = btparallelrescan;
    routine->amtranslatestrategy = bttranslatestrategy;
    routine->amtranslatecmptype = bttranslatecmptype;
    QZ_RETURN_POINTER(routine);
}

void
btbuildempty(Relation index)
{
    bool allequalimage = _bt_allequalimage(index, false);
    BulkWriter *writer = smgr_bulk_start_rel(index, INIT_FORKNUM);
    BulkWriteBuffer page = smgr_bulk_get_buf(writer);
    _bt_initmetapage((Page) page, P_NONE, 0, allequalimage);
    smgr_bulk_write(writer, BTREE_METAPAGE, page, true);
    smgr_bulk_finish(writer);
}

bool
btinsert(Relation index, Datum *values, bool *isnull, ItemPointer heap_tid, Relation heap,
         IndexUniqueCheck check_unique, bool index_unchanged, struct IndexInfo *index_info)
{
    IndexTuple tuple = index_form_tuple(RelationGetDescr(index), values, isnull);
    tuple->tid = *heap_tid;
    bool result = _bt_doinsert(index, tuple, check_unique, index_unchanged, heap);
    pfree(tuple);
    return result;
}

bool
btcanreturn(Relation index, int attno)
{
    return true;
}

int
btgettreeheight(Relation index)
{
    return _bt_getrootheight(index);
}

bytea *
btoptions(Datum options, bool validate)
{
    static const relopt_parse_elt table[] = {
        {"fillfactor", RELOPT_TYPE_INT, offsetof(BTOptions, fillfactor)},
        {"vacuum_cleanup_index_scale_factor", RELOPT_TYPE_REAL,
         offsetof(BTOptions, vacuum_cleanup_index_scale_factor)},
        {"deduplicate_items", RELOPT_TYPE_BOOL, offsetof(BTOptions, deduplicate_items)},
    };
    return (bytea *) build_reloptions(options, validate, RELOPT_KIND_BTREE, sizeof(BTOptions),
                                      table, lengthof(table));
}

bool
btproperty(Oid index_oid, int attno, int property, const char *property_name, bool *result,
           bool *isnull)
{
    if (attno == 0 || property_name == nullptr || strcmp(property_name, "returnable") != 0)
        return false;
    *result = true;
    *isnull = false;
    return true;
}

char *
btbuildphasename(int64 phase)
{
    switch (phase) {
    case 1:
        return (char *) "initializing";
    case 2:
        return (char *) "scanning table";
    case 3:
        return (char *) "sorting live tuples";
    case 4:
        return (char *) "sorting dead tuples";
    case 5:
        return (char *) "loading tuples in tree";
    default:
        return nullptr;
    }
}

CompareType
bttranslatestrategy(StrategyNumber strategy, Oid family)
{
    if (strategy >= 1 && strategy <= BTMaxStrategyNumber)
        return (CompareType) strategy;
    return (CompareType) 0;
}

StrategyNumber
bttranslatecmptype(CompareType compare_type, Oid family)
{
    int value = (int) compare_type;
    if (value >= 1 && value <= BTMaxStrategyNumber)
        return (StrategyNumber) value;
    return InvalidStrategy;
}

/* ----------------------------------------------------------------
 * Scans
 * ----------------------------------------------------------------
 */

static inline void
invalidate_position(BTScanPosition *position)
{
    position->page = InvalidBlockNumber;
    position->buf = InvalidBuffer;
}

static void
unpin_position(BTScanPosition *position)
{
    if (BTScanPosIsPinned(*position)) {
        ReleaseBuffer(position->buf);
        position->buf = InvalidBuffer;
    }
}

IndexScanDescriptor
btbeginscan(Relation index, int key_count, int orderby_count)
{
    IndexScanDescriptor scan = RelationGetIndexScan(index, key_count, orderby_count);
    BTScanState *so = (BTScanState *) palloc0(sizeof(BTScanState));
    invalidate_position(&so->curr);
    invalidate_position(&so->mark);
    so->keys = key_count > 0 ? (ScanKey) palloc(key_count * sizeof(ScanKeyData)) : nullptr;
    so->mark_on_page = -1;
    scan->index_tuple_desc = RelationGetDescr(index);
    scan->am_state = so;
    return scan;
}

/* Whether the scan may drop its pin after reading a page and rely on the page LSN. */
static bool
may_unpin_after_read(IndexScanDescriptor scan)
{
    Relation index = scan->index_relation;
    if (scan->want_index_tuple || scan->heap_relation == nullptr)
        return false;
    if (scan->snapshot == nullptr || !IsMVCCSnapshot(scan->snapshot))
        return false;
    return RelationNeedsWAL(index);
}

void
btrescan(IndexScanDescriptor scan, ScanKey keys, int key_count, ScanKey orderby_keys,
         int orderby_count)
{
    BTScanState *so = (BTScanState *) scan->am_state;

    if (BTScanPosIsValid(so->curr)) {
        _bt_killitems(scan);
        unpin_position(&so->curr);
    }
    invalidate_position(&so->curr);
    so->unpin_after_read = may_unpin_after_read(scan);
    so->mark_on_page = -1;
    so->primscan_needed = false;
    so->behind = false;
    so->behind_opposite_check = false;
    unpin_position(&so->mark);
    invalidate_position(&so->mark);
    so->killed_count = 0;
    so->search_count = 0;

    if (scan->want_index_tuple && so->curr_workspace == nullptr) {
        so->curr_workspace = (char *) palloc(2 * BLCKSZ);
        so->mark_workspace = so->curr_workspace + BLCKSZ;
    }

    if (keys != nullptr && scan->key_count > 0)
        memcpy(scan->keys, keys, scan->key_count * sizeof(ScanKeyData));
    so->key_count = 0;
    so->array_count = 0;
}

void
btendscan(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    if (BTScanPosIsValid(so->curr)) {
        _bt_killitems(scan);
        unpin_position(&so->curr);
    }
    so->mark_on_page = -1;
    unpin_position(&so->mark);
    if (so->keys != nullptr)
        pfree(so->keys);
    if (so->array_memory != nullptr)
        MemoryContextDelete(so->array_memory);
    if (so->killed != nullptr)
        pfree(so->killed);
    if (so->curr_workspace != nullptr)
        pfree(so->curr_workspace);
    pfree(so);
    scan->am_state = nullptr;
}

bool
btgettuple(IndexScanDescriptor scan, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    scan->recheck = false;

    for (;;) {
        bool found;
        if (!BTScanPosIsValid(so->curr)) {
            found = _bt_first(scan, direction);
        } else {
            if (scan->kill_prior_tuple) {
                if (so->killed == nullptr)
                    so->killed = (int32 *) palloc(BT_MAX_TIDS_PER_PAGE * sizeof(int32));
                if (so->killed_count < BT_MAX_TIDS_PER_PAGE)
                    so->killed[so->killed_count++] = so->curr.cursor;
            }
            found = _bt_next(scan, direction);
        }
        if (found)
            return true;
        if (so->array_count == 0 || !_bt_start_prim_scan(scan, direction))
            return false;
    }
}

int64
btgetbitmap(IndexScanDescriptor scan, struct TidBitmap *bitmap)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    int64 count = 0;

    for (;;) {
        if (_bt_first(scan, ForwardScanDirection)) {
            tbm_add_tuples(bitmap, &scan->heap_tid, 1, false);
            count++;
            for (;;) {
                if (++so->curr.cursor > so->curr.high_slot) {
                    if (!_bt_next(scan, ForwardScanDirection))
                        break;
                }
                tbm_add_tuples(bitmap, &so->curr.items[so->curr.cursor].heap_tid, 1, false);
                count++;
            }
        }
        if (so->array_count == 0 || !_bt_start_prim_scan(scan, ForwardScanDirection))
            break;
    }
    return count;
}

void
btmarkpos(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    unpin_position(&so->mark);
    if (BTScanPosIsValid(so->curr)) {
        so->mark_on_page = so->curr.cursor;
    } else {
        invalidate_position(&so->mark);
        so->mark_on_page = -1;
    }
}

void
btrestrpos(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;

    if (so->mark_on_page >= 0) {
        so->curr.cursor = so->mark_on_page;
        return;
    }
    if (BTScanPosIsValid(so->curr)) {
        _bt_killitems(scan);
        unpin_position(&so->curr);
    }
    if (!BTScanPosIsValid(so->mark)) {
        invalidate_position(&so->curr);
        return;
    }
    if (BTScanPosIsPinned(so->mark))
        IncrBufferRefCount(so->mark.buf);
    memcpy(&so->curr, &so->mark,
           offsetof(BTScanPosition, items) +
               (so->mark.high_slot + 1) * sizeof(BTScanPositionItem));
    if (so->curr_workspace != nullptr)
        memcpy(so->curr_workspace, so->mark_workspace, so->mark.tuple_space_used);
    if (so->array_count > 0) {
        _bt_start_array_keys(scan, (ScanDirection) so->curr.dir);
        so->primscan_needed = false;
    }
}

/* ----------------------------------------------------------------
 * Parallel scans
 * ----------------------------------------------------------------
 */

Size
btestimateparallelscan(Relation index, int key_count, int orderby_count)
{
    Size size = add_size(offsetof(BTParallelScanState, element_positions),
                         mul_size(sizeof(int32), (Size) key_count));
    int key_columns = IndexRelationGetNumberOfKeyAttributes(index);
    if (key_columns == 1)
        return size;
    TupleDesc desc = RelationGetDescr(index);
    for (int i = 0; i < key_columns - 1; i++) {
        Form_qz_attribute attribute = TupleDescAttr(desc, i);
        size = add_size(size, sizeof(int32));
        if (attribute->attbyval) {
            size = add_size(size, datumEstimateSpace((Datum) 0, false, true, attribute->attlen));
        } else {
            size = add_size(size, datumEstimateSpace((Datum) 0, false, true, sizeof(Datum)));
            size = add_size(size, BT_MAX_ITEM_SIZE);
        }
    }
    return size;
}

void
btinitparallelscan(void *target)
{
    BTParallelScanState *state = (BTParallelScanState *) target;
    LWLockInitialize(&state->lock, LWTRANCHE_PARALLEL_BTREE_SCAN);
    state->next_page = InvalidBlockNumber;
    state->last_page = InvalidBlockNumber;
    state->status = BT_PSCAN_UNSTARTED;
    ConditionVariableInit(&state->cv);
}

void
btparallelrescan(IndexScanDescriptor scan)
{
    BTParallelScanState *state = parallel_state(scan);
    LWLockAcquire(&state->lock, LWMODE_EXCLUSIVE);
    state->next_page = InvalidBlockNumber;
    state->last_page = InvalidBlockNumber;
    state->status = BT_PSCAN_UNSTARTED;
    LWLockRelease(&state->lock);
}

/* Writes the current array elements into the shared state for the next descent. */
static void
save_arrays(BTScanState *so, BTParallelScanState *state)
{
    char *flat = (char *) &state->element_positions[Max(so->array_count, 1)];
    for (int i = 0; i < so->array_count; i++) {
        BTArrayKey *array = &so->arrays[i];
        ScanKey key = &so->keys[array->key_index];
        if (array->element_count != -1) {
            state->element_positions[i] = array->current;
            continue;
        }
        memcpy(flat, &key->flags, sizeof(int32));
        flat += sizeof(int32);
        if ((key->flags & (SK_BT_MINVAL | SK_BT_MAXVAL)) == 0)
            datumSerialize(key->argument, (key->flags & SK_ISNULL) != 0, array->by_value,
                           array->value_length, &flat);
    }
}

/* Reads the array elements another participant saved. */
static void
load_arrays(IndexScanDescriptor scan, BTScanState *so, BTParallelScanState *state)
{
    char *flat = (char *) &state->element_positions[Max(so->array_count, 1)];
    for (int i = 0; i < so->array_count; i++) {
        BTArrayKey *array = &so->arrays[i];
        ScanKey key = &so->keys[array->key_index];
        if (array->element_count != -1) {
            array->current = state->element_positions[i];
            key->argument = array->elements[array->current];
            continue;
        }
        if (!array->by_value && (key->flags & (SK_ISNULL | SK_BT_MINVAL | SK_BT_MAXVAL)) == 0 &&
            key->argument != (Datum) 0)
            pfree(DatumGetPointer(key->argument));
        memcpy(&key->flags, flat, sizeof(int32));
        flat += sizeof(int32);
        if ((key->flags & (SK_BT_MINVAL | SK_BT_MAXVAL)) == 0) {
            bool is_null;
            MemoryContext old_context = MemoryContextSwitchTo(so->array_memory);
            key->argument = datumRestore(&flat, &is_null);
            MemoryContextSwitchTo(old_context);
        } else {
            key->argument = (Datum) 0;
        }
    }
    (void) scan;
}

bool
_bt_parallel_seize(IndexScanDescriptor scan, BlockNumber *next_page, BlockNumber *last_page,
                   bool first)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    *next_page = InvalidBlockNumber;
    *last_page = InvalidBlockNumber;
    invalidate_position(&so->curr);
    so->curr.may_go_left = true;
    so->curr.may_go_right = true;

    if (first) {
        so->primscan_needed = false;
        so->behind = false;
        so->behind_opposite_check = false;
    } else if (so->primscan_needed) {
        return false;
    }

    BTParallelScanState *state = parallel_state(scan);
    bool result = true;
    bool end_scan = false;
    for (;;) {
        LWLockAcquire(&state->lock, LWMODE_EXCLUSIVE);
        bool wait = false;
        if (state->status == BT_PSCAN_FINISHED) {
            result = false;
        } else if (state->status == BT_PSCAN_IDLE && state->next_page == P_NONE) {
            result = false;
            end_scan = true;
        } else if (state->status == BT_PSCAN_NEEDS_DESCENT) {
            if (first) {
                state->status = BT_PSCAN_ADVANCING;
                load_arrays(scan, so, state);
            } else {
                result = false;
            }
            so->primscan_needed = true;
            so->behind = false;
            so->behind_opposite_check = false;
        } else if (state->status != BT_PSCAN_ADVANCING) {
            state->status = BT_PSCAN_ADVANCING;
            *next_page = state->next_page;
            *last_page = state->last_page;
        } else {
            wait = true;
        }
        LWLockRelease(&state->lock);
        if (!wait)
            break;
        ConditionVariableSleep(&state->cv, WAIT_EVENT_BTREE_PAGE);
    }
    ConditionVariableCancelSleep();
    if (end_scan)
        _bt_parallel_done(scan);
    return result;
}

void
_bt_parallel_release(IndexScanDescriptor scan, BlockNumber next_page, BlockNumber current_page)
{
    BTParallelScanState *state = parallel_state(scan);
    LWLockAcquire(&state->lock, LWMODE_EXCLUSIVE);
    state->next_page = next_page;
    state->last_page = current_page;
    state->status = BT_PSCAN_IDLE;
    LWLockRelease(&state->lock);
    ConditionVariableSignal(&state->cv);
}

void
_bt_parallel_done(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    if (scan->parallel_scan == nullptr || so->primscan_needed)
        return;
    BTParallelScanState *state = parallel_state(scan);
    bool changed = false;
    LWLockAcquire(&state->lock, LWMODE_EXCLUSIVE);
    if (state->status != BT_PSCAN_FINISHED) {
        state->status = BT_PSCAN_FINISHED;
        changed = true;
    }
    LWLockRelease(&state->lock);
    if (changed)
        ConditionVariableBroadcast(&state->cv);
}

void
_bt_parallel_primscan_schedule(IndexScanDescriptor scan, BlockNumber current_page)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    BTParallelScanState *state = parallel_state(scan);
    LWLockAcquire(&state->lock, LWMODE_EXCLUSIVE);
    if (state->last_page == current_page && state->status == BT_PSCAN_IDLE) {
        state->next_page = InvalidBlockNumber;
        state->last_page = InvalidBlockNumber;
        state->status = BT_PSCAN_NEEDS_DESCENT;
        save_arrays(so, state);
    }
    LWLockRelease(&state->lock);
}

/* ----------------------------------------------------------------
 * Vacuum
 * ----------------------------------------------------------------
 */

/*
 * PLACEHOLDER for B-tree vacuum until it is built: bulk delete removes nothing and the
 * clean-up reports what it was given.
 */
IndexVacuumResult *
btbulkdelete(IndexVacuumInput *input, IndexVacuumResult *result,
             IndexBulkDeleteCallback callback, void *callback_state)
{
    if (result == nullptr)
        result = (IndexVacuumResult *) palloc0(sizeof(IndexVacuumResult));
    return result;
}

IndexVacuumResult *
btvacuumcleanup(IndexVacuumInput *input, IndexVacuumResult *result)
{
    return result;
}
