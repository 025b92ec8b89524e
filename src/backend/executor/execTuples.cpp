/*
 * execTuples.cpp
 *    Tuple slots.
 *
 * PLACEHOLDER until the executor builds its slots: the virtual, heap-tuple and minimal-tuple
 * kinds and the operations the access methods use. A heap slot deforms its whole tuple on
 * the first request (the lazy, resumable deforming comes with the executor); a slot's arrays are
 * separate allocations in its memory context; a buffer slot keeps its own pin of the
 * buffer holding its tuple. Materialising (other than a heap slot forming
 * a tuple of a virtual row when asked for one) and copying between slots are not available
 * yet; no caller needs them.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"
#include "storage/bufmgr.h"
#include "utils/memutils.h"

/* ----------------------------------------------------------------
 * Virtual slots
 * ----------------------------------------------------------------
 */

static void
tts_no_op(TupleTableSlot *slot)
{
}

static void
tts_virtual_clear(TupleTableSlot *slot)
{
    slot->flags |= SLOT_EMPTY;
    slot->nvalid = 0;
    ItemPointerSet(&slot->tid, InvalidBlockNumber, InvalidOffsetNumber);
}

static void
tts_virtual_getsomeattrs(TupleTableSlot *slot, int count)
{
    elog(ERROR, "getsomeattrs is not required to be called on a virtual tuple table slot");
}

static Datum
tts_virtual_getsysattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot retrieve a system column in this context"));
}

static HeapTuple
tts_virtual_copy_heap_tuple(TupleTableSlot *slot)
{
    return heap_form_tuple(slot->tupdesc, slot->values, slot->isnull);
}

/* Stand-in until tuple slots are built: a virtual row's minimal copy. */
static MinimalTuple
tts_virtual_copy_minimal_tuple(TupleTableSlot *slot, Size extra)
{
    return heap_form_minimal_tuple(slot->tupdesc, slot->values, slot->isnull, extra);
}

const TTSOps TTSOpsVirtual = {
    sizeof(TupleTableSlot),
    tts_no_op,
    tts_no_op,
    tts_virtual_clear,
    tts_virtual_getsomeattrs,
    tts_virtual_getsysattr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    tts_virtual_copy_heap_tuple,
    tts_virtual_copy_minimal_tuple,
};

/* ----------------------------------------------------------------
 * Heap-tuple slots
 * ----------------------------------------------------------------
 */

static void
tts_heap_clear(TupleTableSlot *slot)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    if ((slot->flags & SLOT_SHOULDFREE) != 0 && heap_slot->tuple != nullptr)
        heap_freetuple(heap_slot->tuple);
    slot->flags &= (uint16) ~SLOT_SHOULDFREE;
    heap_slot->tuple = nullptr;
    heap_slot->off = 0;
    tts_virtual_clear(slot);
}

static void
tts_heap_getsomeattrs(TupleTableSlot *slot, int count)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    heap_deform_tuple(heap_slot->tuple, slot->tupdesc, slot->values, slot->isnull);
    slot->nvalid = (int16) slot->tupdesc->attribute_count;
}

static Datum
tts_heap_getsysattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    if (heap_slot->tuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot retrieve a system column in this context"));
    return heap_getsysattr(heap_slot->tuple, attnum, slot->tupdesc, isnull);
}

static HeapTuple
tts_heap_get_heap_tuple(TupleTableSlot *slot)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    /* A virtual row gets a tuple of its own, formed in the slot's context. */
    if (heap_slot->tuple == nullptr) {
        MemoryContext old_context = MemoryContextSwitchTo(slot->mcxt);
        heap_slot->tuple = heap_form_tuple(slot->tupdesc, slot->values, slot->isnull);
        MemoryContextSwitchTo(old_context);
        slot->flags |= SLOT_SHOULDFREE;
        slot->nvalid = 0;
    }
    return heap_slot->tuple;
}

static HeapTuple
tts_heap_copy_heap_tuple(TupleTableSlot *slot)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    if (heap_slot->tuple == nullptr)
        return tts_virtual_copy_heap_tuple(slot);
    return heap_copytuple(heap_slot->tuple);
}

/* Stand-in until tuple slots are built: a heap slot's minimal copy. */
static MinimalTuple
tts_heap_copy_minimal_tuple(TupleTableSlot *slot, Size extra)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    if (heap_slot->tuple == nullptr)
        return tts_virtual_copy_minimal_tuple(slot, extra);
    return minimal_tuple_from_heap_tuple(heap_slot->tuple, extra);
}

const TTSOps TTSOpsHeapTuple = {
    sizeof(HeapSlot),
    tts_no_op,
    tts_no_op,
    tts_heap_clear,
    tts_heap_getsomeattrs,
    tts_heap_getsysattr,
    nullptr,
    nullptr,
    nullptr,
    tts_heap_get_heap_tuple,
    nullptr,
    tts_heap_copy_heap_tuple,
    tts_heap_copy_minimal_tuple,
};

/* Stand-in until tuple slots are built: minimal-tuple slots. */
static void
tts_minimal_clear(TupleTableSlot *slot)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    if ((slot->flags & SLOT_SHOULDFREE) != 0 && minimal_slot->mintuple != nullptr)
        heap_free_minimal_tuple(minimal_slot->mintuple);
    slot->flags &= (uint16) ~SLOT_SHOULDFREE;
    minimal_slot->mintuple = nullptr;
    minimal_slot->tuple = nullptr;
    minimal_slot->off = 0;
    tts_virtual_clear(slot);
}

static void
tts_minimal_getsomeattrs(TupleTableSlot *slot, int count)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    heap_deform_tuple(minimal_slot->tuple, slot->tupdesc, slot->values, slot->isnull);
    slot->nvalid = (int16) slot->tupdesc->attribute_count;
}

static MinimalTuple
tts_minimal_get_minimal_tuple(TupleTableSlot *slot)
{
    return ((MinimalSlot *) slot)->mintuple;
}

static HeapTuple
tts_minimal_copy_heap_tuple(TupleTableSlot *slot)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    if (minimal_slot->mintuple == nullptr)
        return tts_virtual_copy_heap_tuple(slot);
    return heap_tuple_from_minimal_tuple(minimal_slot->mintuple);
}

static MinimalTuple
tts_minimal_copy_minimal_tuple(TupleTableSlot *slot, Size extra)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    if (minimal_slot->mintuple == nullptr)
        return tts_virtual_copy_minimal_tuple(slot, extra);
    return heap_copy_minimal_tuple(minimal_slot->mintuple, extra);
}

const TTSOps TTSOpsMinimalTuple = {
    sizeof(MinimalSlot),
    tts_no_op,
    tts_no_op,
    tts_minimal_clear,
    tts_minimal_getsomeattrs,
    tts_virtual_getsysattr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    tts_minimal_get_minimal_tuple,
    tts_minimal_copy_heap_tuple,
    tts_minimal_copy_minimal_tuple,
};

/* A buffer slot keeps its own pin of the buffer holding its tuple; clearing drops it. */
static void
tts_buffer_heap_clear(TupleTableSlot *slot)
{
    BufferHeapSlot *buffer_slot = (BufferHeapSlot *) slot;

    if (BufferIsValid(buffer_slot->buffer))
        ReleaseBuffer(buffer_slot->buffer);
    buffer_slot->buffer = InvalidBuffer;
    tts_heap_clear(slot);
}

const TTSOps TTSOpsBufferHeapTuple = {
    sizeof(BufferHeapSlot),
    tts_no_op,
    tts_no_op,
    tts_buffer_heap_clear,
    tts_heap_getsomeattrs,
    tts_heap_getsysattr,
    nullptr,
    nullptr,
    nullptr,
    tts_heap_get_heap_tuple,
    nullptr,
    tts_heap_copy_heap_tuple,
    nullptr,
};

/* ----------------------------------------------------------------
 * Creating, storing, reading
 * ----------------------------------------------------------------
 */

TupleTableSlot *
MakeTupleTableSlot(TupleDesc tupdesc, const TTSOps *ops)
{
    TupleTableSlot *slot = (TupleTableSlot *) palloc0(ops->base_slot_size);

    slot->tag = T_TupleTableSlot;
    slot->ops = ops;
    slot->flags = SLOT_EMPTY;
    slot->tupdesc = tupdesc;
    slot->mcxt = CurrentMemoryContext;
    ItemPointerSet(&slot->tid, InvalidBlockNumber, InvalidOffsetNumber);
    if (tupdesc != nullptr) {
        int count = tupdesc->attribute_count;
        slot->values = (Datum *) palloc0(Max(count, 1) * sizeof(Datum));
        slot->isnull = (bool *) palloc0(Max(count, 1) * sizeof(bool));
        PinTupleDesc(tupdesc);
    }
    ops->init(slot);
    return slot;
}

TupleTableSlot *
MakeSingleTupleTableSlot(TupleDesc tupdesc, const TTSOps *ops)
{
    return MakeTupleTableSlot(tupdesc, ops);
}

void
ExecDropSingleTupleTableSlot(TupleTableSlot *slot)
{
    slot->ops->clear(slot);
    slot->ops->release(slot);
    if (slot->tupdesc != nullptr)
        ReleaseTupleDesc(slot->tupdesc);
    if (slot->values != nullptr)
        pfree(slot->values);
    if (slot->isnull != nullptr)
        pfree(slot->isnull);
    pfree(slot);
}

TupleTableSlot *
ExecStoreHeapTuple(HeapTuple tuple, TupleTableSlot *slot, bool should_free)
{
    if (slot->ops != &TTSOpsHeapTuple)
        elog(ERROR, "trying to store a heap tuple into wrong type of slot");

    HeapSlot *heap_slot = (HeapSlot *) slot;
    tts_heap_clear(slot);
    heap_slot->tuple = tuple;
    slot->flags &= (uint16) ~SLOT_EMPTY;
    if (should_free)
        slot->flags |= SLOT_SHOULDFREE;
    slot->tid = tuple->self;
    slot->tableoid = tuple->table_oid;
    return slot;
}

TupleTableSlot *
ExecStoreBufferHeapTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer)
{
    if (slot->ops != &TTSOpsBufferHeapTuple)
        elog(ERROR, "trying to store an on-disk heap tuple into wrong type of slot");

    BufferHeapSlot *buffer_slot = (BufferHeapSlot *) slot;
    /* Pin first: the slot may already hold this buffer, and clearing drops that pin. */
    IncrBufferRefCount(buffer);
    tts_buffer_heap_clear(slot);
    buffer_slot->base.tupdata = *tuple;
    buffer_slot->base.tuple = &buffer_slot->base.tupdata;
    buffer_slot->buffer = buffer;
    slot->flags &= (uint16) ~SLOT_EMPTY;
    slot->tid = tuple->self;
    slot->tableoid = tuple->table_oid;
    return slot;
}

/* Stand-in until tuple slots are built. */
TupleTableSlot *
ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool should_free)
{
    if (slot->ops != &TTSOpsMinimalTuple)
        elog(ERROR, "trying to store a minimal tuple into wrong type of slot");

    MinimalSlot *minimal_slot = (MinimalSlot *) slot;
    tts_minimal_clear(slot);
    minimal_slot->mintuple = mtup;
    minimal_slot->minhdr.len = mtup->len + MINIMAL_TUPLE_OFFSET;
    minimal_slot->minhdr.data = (HeapTupleHeader) ((char *) mtup - MINIMAL_TUPLE_OFFSET);
    ItemPointerSet(&minimal_slot->minhdr.self, InvalidBlockNumber, InvalidOffsetNumber);
    minimal_slot->minhdr.table_oid = InvalidOid;
    minimal_slot->tuple = &minimal_slot->minhdr;
    slot->flags &= (uint16) ~SLOT_EMPTY;
    if (should_free)
        slot->flags |= SLOT_SHOULDFREE;
    return slot;
}

TupleTableSlot *
ExecStoreVirtualTuple(TupleTableSlot *slot)
{
    Assert(TTS_EMPTY(slot));
    slot->flags &= (uint16) ~SLOT_EMPTY;
    slot->nvalid = (int16) slot->tupdesc->attribute_count;
    return slot;
}

HeapTuple
ExecFetchSlotHeapTuple(TupleTableSlot *slot, bool materialize, bool *should_free)
{
    if (materialize)
        elog(ERROR, "slots cannot be materialised yet");
    if (slot->ops->get_heap_tuple != nullptr) {
        if (should_free != nullptr)
            *should_free = false;
        return slot->ops->get_heap_tuple(slot);
    }
    if (should_free != nullptr)
        *should_free = true;
    return slot->ops->copy_heap_tuple(slot);
}

void
slot_getsomeattrs_int(TupleTableSlot *slot, int count)
{
    if (count > slot->tupdesc->attribute_count)
        elog(ERROR, "invalid attribute number %d", count);
    slot->ops->getsomeattrs(slot, count);
}

TupleDesc
ExecCleanTypeFromTL(List *targetList)
{
    int count = 0;
    ListCell *cell;

    foreach(cell, targetList) {
        if (!((TargetEntry *) lfirst(cell))->resjunk)
            count++;
    }

    TupleDesc desc = CreateTemplateTupleDesc(count);
    AttrNumber attnum = 0;
    foreach(cell, targetList) {
        TargetEntry *entry = (TargetEntry *) lfirst(cell);

        if (entry->resjunk)
            continue;
        attnum++;
        TupleDescInitEntry(desc, attnum, entry->resname, exprType((Node *) entry->expr),
                           exprTypmod((Node *) entry->expr), 0);
        TupleDescInitEntryCollation(desc, attnum, exprCollation((Node *) entry->expr));
    }
    return desc;
}

/* Stand-in until tuple building is built. */
TupleDesc
ExecTypeFromTL(List *targetList)
{
    TupleDesc desc = CreateTemplateTupleDesc(list_length(targetList));
    AttrNumber attnum = 0;
    ListCell *cell;

    foreach(cell, targetList) {
        TargetEntry *entry = (TargetEntry *) lfirst(cell);

        attnum++;
        TupleDescInitEntry(desc, attnum, entry->resname, exprType((Node *) entry->expr),
                           exprTypmod((Node *) entry->expr), 0);
        TupleDescInitEntryCollation(desc, attnum, exprCollation((Node *) entry->expr));
    }
    return desc;
}

/* Stand-in until tuple slots are built. */
TupleTableSlot *
ExecAllocTableSlot(List **tuple_table, TupleDesc tupdesc, const TTSOps *ops)
{
    TupleTableSlot *slot = MakeTupleTableSlot(tupdesc, ops);
    *tuple_table = lappend(*tuple_table, slot);
    return slot;
}

/* Stand-in until tuple slots are built. */
TupleTableSlot *
ExecInitExtraTupleSlot(ExecutorState *estate, TupleDesc tupdesc, const TTSOps *ops)
{
    return ExecAllocTableSlot(&estate->tuple_table, tupdesc, ops);
}

/* Stand-in until tuple slots are built. */
void
ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc)
{
    Assert((slot->flags & SLOT_FIXED) == 0);
    slot->ops->clear(slot);
    if (slot->tupdesc != nullptr)
        ReleaseTupleDesc(slot->tupdesc);
    if (slot->values != nullptr)
        pfree(slot->values);
    if (slot->isnull != nullptr)
        pfree(slot->isnull);
    slot->tupdesc = tupdesc;
    PinTupleDesc(tupdesc);
    int count = Max(tupdesc->attribute_count, 1);
    slot->values = (Datum *) MemoryContextAllocZero(slot->mcxt, count * sizeof(Datum));
    slot->isnull = (bool *) MemoryContextAllocZero(slot->mcxt, count * sizeof(bool));
}

/* Stand-in until tuple slots are built. */
TupleTableSlot *
ExecStoreAllNullTuple(TupleTableSlot *slot)
{
    slot->ops->clear(slot);
    int count = slot->tupdesc->attribute_count;
    for (int i = 0; i < count; i++) {
        slot->values[i] = (Datum) 0;
        slot->isnull[i] = true;
    }
    return ExecStoreVirtualTuple(slot);
}

/* Stand-in until tuple slots are built. */
void
ExecInitResultSlot(PlanState *planstate, const TTSOps *ops)
{
    ExecutorState *estate = planstate->executor_state;
    planstate->result_slot = ExecAllocTableSlot(&estate->tuple_table, planstate->result_desc, ops);
    planstate->result_ops = ops;
    planstate->result_ops_fixed = planstate->result_desc != nullptr;
    planstate->result_ops_set = true;
}

/* Stand-in until tuple slots are built. */
void
ExecInitScanTupleSlot(ExecutorState *estate, ScanNodeState *scanstate, TupleDesc tupdesc,
                      const TTSOps *ops)
{
    scanstate->scan_slot = ExecAllocTableSlot(&estate->tuple_table, tupdesc, ops);
    scanstate->ps.scan_desc = tupdesc;
    scanstate->ps.scan_ops = ops;
    scanstate->ps.scan_ops_fixed = tupdesc != nullptr;
    scanstate->ps.scan_ops_set = true;
}
