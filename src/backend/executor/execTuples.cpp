/*
 * execTuples.cpp
 *    Tuple slots of the four kinds (virtual, heap, minimal and buffer heap), the tuple
 *    tables plan nodes keep their slots in, and the deformer that fills a slot's value and
 *    null arrays lazily from a stored tuple.
 *
 * Relies on the stored row formats and their descriptors (access/htup_details.h), on the
 * buffer manager for the one pin a buffer-heap slot holds, and on expanded objects, which a
 * virtual slot flattens when it materialises.
 *
 * Invariants (beyond those of executor/tuptable.h):
 *   - A slot is one zeroed allocation; with a descriptor given at creation its values and
 *     isnull arrays follow the kind's record inside it (SLOT_FIXED), otherwise they are
 *     separate chunks in mcxt that ExecSetSlotDescriptor replaces.
 *   - Deforming resumes at nvalid from the saved offset. The cached column offsets of the
 *     descriptor are read and written only before the current row has passed a null or a
 *     variable-width column, so every row of the descriptor shares them.
 *   - Every store drops the previous row as clear does and resets nvalid to 0, except
 *     ExecStoreVirtualTuple, which takes the row the caller put in the arrays.
 *   - State changes that a nested call may interrupt with an ERROR (taking a pin, copying
 *     or flattening values) come before the slot's fields change, so a failed operation
 *     leaves the slot as it was or in another consistent state.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/xact.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "storage/bufmgr.h"
#include "tcop/dest.h"
#include "utils/builtins.h"
#include "utils/expandeddatum.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

/* ----------------------------------------------------------------
 * Deforming stored tuples
 * ----------------------------------------------------------------
 */

/*
 * The fast pass: columns whose position every row of the descriptor shares, read at (and
 * recorded as) their cached offsets. It ends after the first null or variable-width
 * column, setting *slow. Compiled once for tuples with nulls and once without, so that the
 * loop for tuples without nulls tests no null bits.
 */
template <bool has_nulls>
static int
deform_fast_pass(TupleDesc desc, const char *data, const bits8 *bitmap, int column, int count,
                 Datum *values, bool *isnull, uint32 *offset_inout, bool *slow)
{
    uint32 offset = *offset_inout;

    for (; column < count; column++) {
        compact_attribute *attribute = TupleDescCompactAttr(desc, column);
        bool leave_after = false;

        if constexpr (has_nulls) {
            if (att_isnull(column, bitmap)) {
                values[column] = (Datum) 0;
                isnull[column] = true;
                *slow = true;
                column++;
                break;
            }
        }
        isnull[column] = false;

        if (attribute->cached_offset >= 0) {
            offset = (uint32) attribute->cached_offset;
        } else if (attribute->attlen == -1) {
            /* Only an aligned position is the same in every row. */
            if (offset == att_nominal_alignby(offset, attribute->align_bytes)) {
                attribute->cached_offset = (int32) offset;
            } else {
                offset = att_pointer_alignby(offset, attribute->align_bytes, -1, data);
                leave_after = true;
            }
        } else {
            offset = att_nominal_alignby(offset, attribute->align_bytes);
            attribute->cached_offset = (int32) offset;
        }

        values[column] = fetch_att(data + offset, attribute->attbyval, attribute->attlen);
        offset = att_addlength_pointer(offset, attribute->attlen, data + offset);

        if (leave_after || attribute->attlen <= 0) {
            *slow = true;
            column++;
            break;
        }
    }
    *offset_inout = offset;
    return column;
}

/* The slow pass: walks the columns by their stored sizes, never touching cached offsets. */
static int
deform_slow_pass(TupleDesc desc, const char *data, const bits8 *bitmap, int column, int count,
                 Datum *values, bool *isnull, uint32 *offset_inout)
{
    uint32 offset = *offset_inout;

    for (; column < count; column++) {
        const compact_attribute *attribute = TupleDescCompactAttr(desc, column);

        if (bitmap != nullptr && att_isnull(column, bitmap)) {
            values[column] = (Datum) 0;
            isnull[column] = true;
            continue;
        }
        isnull[column] = false;
        if (attribute->attlen == -1)
            offset = att_pointer_alignby(offset, attribute->align_bytes, -1, data);
        else
            offset = att_nominal_alignby(offset, attribute->align_bytes);
        values[column] = fetch_att(data + offset, attribute->attbyval, attribute->attlen);
        offset = att_addlength_pointer(offset, attribute->attlen, data + offset);
    }
    *offset_inout = offset;
    return column;
}

/*
 * Makes the slot's first min(count, columns in the tuple) columns valid, continuing from
 * nvalid with the offset saved in *saved_offset by the previous call for this row.
 */
static void
slot_deform_stored_tuple(TupleTableSlot *slot, HeapTuple tuple, uint32 *saved_offset, int count)
{
    const HeapTupleHeaderData *header = tuple->data;
    TupleDesc desc = slot->tupdesc;
    bool has_nulls = HeapTupleHasNulls(tuple);
    const bits8 *bitmap = has_nulls ? header->null_bitmap : nullptr;
    const char *data = (const char *) header + header->hoff;

    count = Min(count, HeapTupleHeaderGetNatts(header));

    int column = slot->nvalid;
    uint32 offset = 0;
    bool slow = false;
    if (column > 0) {
        offset = *saved_offset;
        slow = (slot->flags & SLOT_SLOW) != 0;
    }

    if (!slow) {
        if (has_nulls)
            column = deform_fast_pass<true>(desc, data, bitmap, column, count, slot->values,
                                            slot->isnull, &offset, &slow);
        else
            column = deform_fast_pass<false>(desc, data, bitmap, column, count, slot->values,
                                             slot->isnull, &offset, &slow);
    }
    if (column < count)
        column = deform_slow_pass(desc, data, bitmap, column, count, slot->values, slot->isnull,
                                  &offset);

    /* A row with fewer stored columns than asked for may already be valid beyond them. */
    if (column > slot->nvalid) {
        slot->nvalid = (int16) column;
        *saved_offset = offset;
        if (slow)
            slot->flags |= SLOT_SLOW;
        else
            slot->flags &= (uint16) ~SLOT_SLOW;
    }
}

/* ----------------------------------------------------------------
 * Helpers shared by the kinds
 * ----------------------------------------------------------------
 */

static void
tts_no_op(TupleTableSlot *slot)
{
}

/* What every clear ends with. */
static void
slot_mark_empty(TupleTableSlot *slot)
{
    slot->flags |= SLOT_EMPTY;
    slot->flags &= (uint16) ~SLOT_SHOULDFREE;
    slot->nvalid = 0;
    ItemPointerSet(&slot->tid, InvalidBlockNumber, InvalidOffsetNumber);
}

static Datum
no_system_columns(TupleTableSlot *slot, int attnum, bool *isnull)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot retrieve a system column in this context"));
}

static bool
no_transaction_information(TupleTableSlot *slot)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("don't have transaction information for this type of tuple"));
}

/* System columns of a stored heap tuple. */
static Datum
stored_tuple_sysattr(TupleTableSlot *slot, HeapTuple tuple, int attnum, bool *isnull)
{
    if (tuple == nullptr)
        no_system_columns(slot, attnum, isnull);
    return heap_getsysattr(tuple, attnum, slot->tupdesc, isnull);
}

static bool
stored_tuple_is_current_xact(HeapTuple tuple)
{
    if (tuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("don't have a storage tuple in this context"));
    return TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetRawXmin(tuple->data));
}

/* ----------------------------------------------------------------
 * Virtual slots
 * ----------------------------------------------------------------
 */

static void
tts_virtual_clear(TupleTableSlot *slot)
{
    VirtualSlot *virtual_slot = (VirtualSlot *) slot;

    if (TTS_SHOULDFREE(slot)) {
        pfree(virtual_slot->data);
        virtual_slot->data = nullptr;
    }
    slot_mark_empty(slot);
}

static void
tts_virtual_getsomeattrs(TupleTableSlot *slot, int count)
{
    elog(ERROR, "getsomeattrs is not required to be called on a virtual tuple table slot");
}

/* The bytes a by-reference value takes when copied: an expanded object its flat form. */
static Size
virtual_value_size(const compact_attribute *attribute, Datum value, bool *expanded)
{
    *expanded = attribute->attlen == -1 && VARATT_IS_EXTERNAL_EXPANDED(DatumGetPointer(value));
    if (*expanded)
        return EOH_get_flat_size(DatumGetEOHP(value));
    return att_addlength_datum(0, attribute->attlen, value);
}

/*
 * Copies every by-reference value into one block in the slot's context. The values are
 * re-pointed one by one and the block is adopted only at the end: should a flattening fail,
 * the slot still owns nothing, every value points at live memory, and a later materialise
 * starts over.
 */
static void
tts_virtual_materialize(TupleTableSlot *slot)
{
    VirtualSlot *virtual_slot = (VirtualSlot *) slot;
    TupleDesc desc = slot->tupdesc;
    Size size = 0;
    bool expanded;

    if (TTS_SHOULDFREE(slot))
        return;

    for (int i = 0; i < desc->attribute_count; i++) {
        const compact_attribute *attribute = TupleDescCompactAttr(desc, i);
        if (slot->isnull[i] || attribute->attbyval)
            continue;
        size = att_nominal_alignby((uint32) size, attribute->align_bytes);
        size += virtual_value_size(attribute, slot->values[i], &expanded);
    }
    if (size == 0)
        return;

    char *block = (char *) MemoryContextAlloc(slot->mcxt, size);
    Size offset = 0;
    for (int i = 0; i < desc->attribute_count; i++) {
        const compact_attribute *attribute = TupleDescCompactAttr(desc, i);
        if (slot->isnull[i] || attribute->attbyval)
            continue;

        Datum value = slot->values[i];
        Size length = virtual_value_size(attribute, value, &expanded);
        offset = att_nominal_alignby((uint32) offset, attribute->align_bytes);
        if (expanded)
            EOH_flatten_into(DatumGetEOHP(value), block + offset, length);
        else
            memcpy(block + offset, DatumGetPointer(value), length);
        slot->values[i] = PointerGetDatum(block + offset);
        offset += length;
    }
    Assert(offset == size);
    virtual_slot->data = block;
    slot->flags |= SLOT_SHOULDFREE;
}

static void
tts_virtual_copyslot(TupleTableSlot *destination, TupleTableSlot *source)
{
    TupleDesc source_desc = source->tupdesc;

    Assert(source_desc->attribute_count <= destination->tupdesc->attribute_count);
    tts_virtual_clear(destination);
    slot_ensureallattrs(source);
    for (int i = 0; i < source_desc->attribute_count; i++) {
        destination->values[i] = source->values[i];
        destination->isnull[i] = source->isnull[i];
    }
    destination->nvalid = (int16) source_desc->attribute_count;
    destination->flags &= (uint16) ~SLOT_EMPTY;
    /* No value may point into the source, which can change as soon as we return. */
    tts_virtual_materialize(destination);
}

static HeapTuple
tts_virtual_copy_heap_tuple(TupleTableSlot *slot)
{
    Assert(!TTS_EMPTY(slot));
    return heap_form_tuple(slot->tupdesc, slot->values, slot->isnull);
}

static MinimalTuple
tts_virtual_copy_minimal_tuple(TupleTableSlot *slot, Size extra)
{
    Assert(!TTS_EMPTY(slot));
    return heap_form_minimal_tuple(slot->tupdesc, slot->values, slot->isnull, extra);
}

const TTSOps TTSOpsVirtual = {
    sizeof(VirtualSlot),
    tts_no_op,
    tts_no_op,
    tts_virtual_clear,
    tts_virtual_getsomeattrs,
    no_system_columns,
    no_transaction_information,
    tts_virtual_materialize,
    tts_virtual_copyslot,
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

    if (TTS_SHOULDFREE(slot))
        heap_freetuple(heap_slot->tuple);
    heap_slot->tuple = nullptr;
    heap_slot->off = 0;
    slot_mark_empty(slot);
}

static void
tts_heap_getsomeattrs(TupleTableSlot *slot, int count)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    Assert(!TTS_EMPTY(slot) && heap_slot->tuple != nullptr);
    slot_deform_stored_tuple(slot, heap_slot->tuple, &heap_slot->off, count);
}

static Datum
tts_heap_getsysattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
    return stored_tuple_sysattr(slot, ((HeapSlot *) slot)->tuple, attnum, isnull);
}

static bool
tts_heap_is_current_xact_tuple(TupleTableSlot *slot)
{
    return stored_tuple_is_current_xact(((HeapSlot *) slot)->tuple);
}

/* A private copy of the stored tuple, or a tuple formed from a virtual row, in mcxt. */
static HeapTuple
heap_slot_own_copy(TupleTableSlot *slot, HeapTuple stored)
{
    MemoryContext old_context = MemoryContextSwitchTo(slot->mcxt);
    HeapTuple copy = stored != nullptr
                         ? heap_copytuple(stored)
                         : heap_form_tuple(slot->tupdesc, slot->values, slot->isnull);
    MemoryContextSwitchTo(old_context);
    return copy;
}

static void
tts_heap_materialize(TupleTableSlot *slot)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    Assert(!TTS_EMPTY(slot));
    if (TTS_SHOULDFREE(slot))
        return;

    heap_slot->tuple = heap_slot_own_copy(slot, heap_slot->tuple);
    slot->flags |= SLOT_SHOULDFREE;
    /* The values may point into the old tuple. */
    slot->nvalid = 0;
    heap_slot->off = 0;
}

static void
tts_heap_store_tuple(TupleTableSlot *slot, HeapTuple tuple, bool should_free)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    tts_heap_clear(slot);
    slot->flags &= (uint16) ~SLOT_EMPTY;
    heap_slot->tuple = tuple;
    heap_slot->off = 0;
    slot->tid = tuple->self;
    if (should_free)
        slot->flags |= SLOT_SHOULDFREE;
}

static void
tts_heap_copyslot(TupleTableSlot *destination, TupleTableSlot *source)
{
    MemoryContext old_context = MemoryContextSwitchTo(destination->mcxt);
    HeapTuple tuple = source->ops->copy_heap_tuple(source);
    MemoryContextSwitchTo(old_context);

    ExecStoreHeapTuple(tuple, destination, true);
}

static HeapTuple
tts_heap_get_heap_tuple(TupleTableSlot *slot)
{
    HeapSlot *heap_slot = (HeapSlot *) slot;

    Assert(!TTS_EMPTY(slot));
    if (heap_slot->tuple == nullptr)
        slot->ops->materialize(slot);
    return heap_slot->tuple;
}

static HeapTuple
tts_heap_copy_heap_tuple(TupleTableSlot *slot)
{
    return heap_copytuple(tts_heap_get_heap_tuple(slot));
}

static MinimalTuple
tts_heap_copy_minimal_tuple(TupleTableSlot *slot, Size extra)
{
    return minimal_tuple_from_heap_tuple(tts_heap_get_heap_tuple(slot), extra);
}

const TTSOps TTSOpsHeapTuple = {
    sizeof(HeapSlot),
    tts_no_op,
    tts_no_op,
    tts_heap_clear,
    tts_heap_getsomeattrs,
    tts_heap_getsysattr,
    tts_heap_is_current_xact_tuple,
    tts_heap_materialize,
    tts_heap_copyslot,
    tts_heap_get_heap_tuple,
    nullptr,
    tts_heap_copy_heap_tuple,
    tts_heap_copy_minimal_tuple,
};

/* ----------------------------------------------------------------
 * Minimal-tuple slots
 * ----------------------------------------------------------------
 */

static void
tts_minimal_init(TupleTableSlot *slot)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    /* The deformer reads the minimal tuple through minhdr, as if it were a heap tuple. */
    minimal_slot->tuple = &minimal_slot->minhdr;
}

static void
tts_minimal_clear(TupleTableSlot *slot)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    if (TTS_SHOULDFREE(slot))
        heap_free_minimal_tuple(minimal_slot->mintuple);
    minimal_slot->mintuple = nullptr;
    minimal_slot->off = 0;
    slot_mark_empty(slot);
}

static void
tts_minimal_getsomeattrs(TupleTableSlot *slot, int count)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    Assert(!TTS_EMPTY(slot) && minimal_slot->mintuple != nullptr);
    slot_deform_stored_tuple(slot, minimal_slot->tuple, &minimal_slot->off, count);
}

/* Points minhdr at the minimal tuple as if it had a heap tuple's full header. */
static void
minimal_slot_describe(MinimalSlot *minimal_slot)
{
    MinimalTuple mintuple = minimal_slot->mintuple;

    minimal_slot->minhdr.len = mintuple->len + MINIMAL_TUPLE_OFFSET;
    minimal_slot->minhdr.data = (HeapTupleHeader) ((char *) mintuple - MINIMAL_TUPLE_OFFSET);
}

static void
tts_minimal_materialize(TupleTableSlot *slot)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    Assert(!TTS_EMPTY(slot));
    if (TTS_SHOULDFREE(slot))
        return;

    MemoryContext old_context = MemoryContextSwitchTo(slot->mcxt);
    MinimalTuple copy =
        minimal_slot->mintuple != nullptr
            ? heap_copy_minimal_tuple(minimal_slot->mintuple, 0)
            : heap_form_minimal_tuple(slot->tupdesc, slot->values, slot->isnull, 0);
    MemoryContextSwitchTo(old_context);

    minimal_slot->mintuple = copy;
    minimal_slot_describe(minimal_slot);
    slot->flags |= SLOT_SHOULDFREE;
    slot->nvalid = 0;
    minimal_slot->off = 0;
}

static void
tts_minimal_store_tuple(TupleTableSlot *slot, MinimalTuple mtup, bool should_free)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    tts_minimal_clear(slot);
    slot->flags &= (uint16) ~SLOT_EMPTY;
    minimal_slot->mintuple = mtup;
    minimal_slot_describe(minimal_slot);
    minimal_slot->off = 0;
    if (should_free)
        slot->flags |= SLOT_SHOULDFREE;
}

static void
tts_minimal_copyslot(TupleTableSlot *destination, TupleTableSlot *source)
{
    MemoryContext old_context = MemoryContextSwitchTo(destination->mcxt);
    MinimalTuple mtup = source->ops->copy_minimal_tuple(source, 0);
    MemoryContextSwitchTo(old_context);

    ExecStoreMinimalTuple(mtup, destination, true);
}

static MinimalTuple
tts_minimal_get_minimal_tuple(TupleTableSlot *slot)
{
    MinimalSlot *minimal_slot = (MinimalSlot *) slot;

    Assert(!TTS_EMPTY(slot));
    if (minimal_slot->mintuple == nullptr)
        tts_minimal_materialize(slot);
    return minimal_slot->mintuple;
}

static HeapTuple
tts_minimal_copy_heap_tuple(TupleTableSlot *slot)
{
    return heap_tuple_from_minimal_tuple(tts_minimal_get_minimal_tuple(slot));
}

static MinimalTuple
tts_minimal_copy_minimal_tuple(TupleTableSlot *slot, Size extra)
{
    return heap_copy_minimal_tuple(tts_minimal_get_minimal_tuple(slot), extra);
}

const TTSOps TTSOpsMinimalTuple = {
    sizeof(MinimalSlot),
    tts_minimal_init,
    tts_no_op,
    tts_minimal_clear,
    tts_minimal_getsomeattrs,
    no_system_columns,
    no_transaction_information,
    tts_minimal_materialize,
    tts_minimal_copyslot,
    nullptr,
    tts_minimal_get_minimal_tuple,
    tts_minimal_copy_heap_tuple,
    tts_minimal_copy_minimal_tuple,
};

/* ----------------------------------------------------------------
 * Buffer-heap slots
 * ----------------------------------------------------------------
 */

static void
tts_buffer_heap_clear(TupleTableSlot *slot)
{
    BufferHeapSlot *buffer_slot = (BufferHeapSlot *) slot;
    Buffer buffer = buffer_slot->buffer;

    /* Forget the buffer first: should the release fail, the slot holds no stale pin. */
    buffer_slot->buffer = InvalidBuffer;
    tts_heap_clear(slot);
    if (BufferIsValid(buffer))
        ReleaseBuffer(buffer);
}

static void
tts_buffer_heap_materialize(TupleTableSlot *slot)
{
    BufferHeapSlot *buffer_slot = (BufferHeapSlot *) slot;
    HeapSlot *heap_slot = &buffer_slot->base;

    Assert(!TTS_EMPTY(slot));
    if (TTS_SHOULDFREE(slot))
        return;

    heap_slot->tuple = heap_slot_own_copy(slot, heap_slot->tuple);
    slot->flags |= SLOT_SHOULDFREE;
    slot->nvalid = 0;
    heap_slot->off = 0;

    /* The copy no longer needs the page. */
    Buffer buffer = buffer_slot->buffer;
    buffer_slot->buffer = InvalidBuffer;
    if (BufferIsValid(buffer))
        ReleaseBuffer(buffer);
}

/*
 * Stores a tuple lying in buffer. The slot ends up holding exactly one pin of it: its own
 * new one, the caller's (transfer_pin), or the one it already held for an earlier row of
 * the same page. The tuple's record is copied into the slot, so callers may pass one that
 * lives on their stack; the tuple's bytes stay on the page.
 */
static void
tts_buffer_heap_store_tuple(TupleTableSlot *slot, HeapTuple tuple, Buffer buffer,
                            bool transfer_pin)
{
    BufferHeapSlot *buffer_slot = (BufferHeapSlot *) slot;
    HeapSlot *heap_slot = &buffer_slot->base;
    bool new_buffer = buffer != buffer_slot->buffer;

    Assert(BufferIsValid(buffer));
    if (new_buffer && !transfer_pin)
        IncrBufferRefCount(buffer);

    if (TTS_SHOULDFREE(slot)) {
        /* An owned copy never comes with a pin. */
        Assert(!BufferIsValid(buffer_slot->buffer));
        heap_freetuple(heap_slot->tuple);
        slot->flags &= (uint16) ~SLOT_SHOULDFREE;
    }
    slot->flags &= (uint16) ~SLOT_EMPTY;
    slot->nvalid = 0;
    heap_slot->tupdata = *tuple;
    heap_slot->tuple = &heap_slot->tupdata;
    heap_slot->off = 0;
    slot->tid = tuple->self;

    Buffer old_buffer = buffer_slot->buffer;
    buffer_slot->buffer = buffer;
    if (new_buffer) {
        if (BufferIsValid(old_buffer))
            ReleaseBuffer(old_buffer);
    } else if (transfer_pin) {
        ReleaseBuffer(buffer);
    }
}

static void
tts_buffer_heap_copyslot(TupleTableSlot *destination, TupleTableSlot *source)
{
    BufferHeapSlot *source_slot = (BufferHeapSlot *) source;

    if (destination->ops != source->ops || TTS_SHOULDFREE(source) ||
        source_slot->base.tuple == nullptr) {
        /* Take the copy before dropping the old row: should it fail, nothing changed. */
        MemoryContext old_context = MemoryContextSwitchTo(destination->mcxt);
        HeapTuple tuple = source->ops->copy_heap_tuple(source);
        MemoryContextSwitchTo(old_context);

        tts_buffer_heap_clear(destination);
        destination->flags &= (uint16) ~SLOT_EMPTY;
        ((BufferHeapSlot *) destination)->base.tuple = tuple;
        destination->flags |= SLOT_SHOULDFREE;
        return;
    }
    /* Share the page; the record is copied, as the source's may not live as long. */
    tts_buffer_heap_store_tuple(destination, source_slot->base.tuple, source_slot->buffer, false);
}

const TTSOps TTSOpsBufferHeapTuple = {
    sizeof(BufferHeapSlot),
    tts_no_op,
    tts_no_op,
    tts_buffer_heap_clear,
    tts_heap_getsomeattrs,
    tts_heap_getsysattr,
    tts_heap_is_current_xact_tuple,
    tts_buffer_heap_materialize,
    tts_buffer_heap_copyslot,
    tts_heap_get_heap_tuple,
    nullptr,
    tts_heap_copy_heap_tuple,
    tts_heap_copy_minimal_tuple,
};

/* ----------------------------------------------------------------
 * Creation and destruction
 * ----------------------------------------------------------------
 */

TupleTableSlot *
MakeTupleTableSlot(TupleDesc tupdesc, const TTSOps *ops)
{
    Size record_size = MAXALIGN(ops->base_slot_size);
    Size values_size = 0;
    Size isnull_size = 0;

    if (tupdesc != nullptr) {
        values_size = MAXALIGN(tupdesc->attribute_count * sizeof(Datum));
        isnull_size = MAXALIGN(tupdesc->attribute_count * sizeof(bool));
    }

    TupleTableSlot *slot = (TupleTableSlot *) palloc0(record_size + values_size + isnull_size);
    slot->tag = T_TupleTableSlot;
    slot->ops = ops;
    slot->flags = SLOT_EMPTY;
    slot->mcxt = CurrentMemoryContext;
    ItemPointerSet(&slot->tid, InvalidBlockNumber, InvalidOffsetNumber);
    if (tupdesc != nullptr) {
        slot->flags |= SLOT_FIXED;
        slot->tupdesc = tupdesc;
        slot->values = (Datum *) ((char *) slot + record_size);
        slot->isnull = (bool *) ((char *) slot + record_size + values_size);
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

/* Frees the arrays of a slot that got them from ExecSetSlotDescriptor. */
static void
slot_free_separate_arrays(TupleTableSlot *slot)
{
    if (TTS_FIXED(slot))
        return;
    if (slot->values != nullptr)
        pfree(slot->values);
    if (slot->isnull != nullptr)
        pfree(slot->isnull);
    slot->values = nullptr;
    slot->isnull = nullptr;
}

/* Clears and releases a slot and drops its descriptor reference. */
static void
slot_release(TupleTableSlot *slot)
{
    slot->ops->clear(slot);
    slot->ops->release(slot);
    if (slot->tupdesc != nullptr) {
        TupleDesc tupdesc = slot->tupdesc;
        slot->tupdesc = nullptr;
        ReleaseTupleDesc(tupdesc);
    }
}

void
ExecDropSingleTupleTableSlot(TupleTableSlot *slot)
{
    slot_release(slot);
    slot_free_separate_arrays(slot);
    pfree(slot);
}

TupleTableSlot *
ExecAllocTableSlot(List **tuple_table, TupleDesc tupdesc, const TTSOps *ops)
{
    TupleTableSlot *slot = MakeTupleTableSlot(tupdesc, ops);

    *tuple_table = lappend(*tuple_table, slot);
    return slot;
}

void
ExecResetTupleTable(List *tuple_table, bool should_free)
{
    ListCell *cell;

    foreach(cell, tuple_table) {
        TupleTableSlot *slot = (TupleTableSlot *) lfirst(cell);

        slot_release(slot);
        if (should_free) {
            slot_free_separate_arrays(slot);
            pfree(slot);
        }
    }
    if (should_free)
        list_free(tuple_table);
}

TupleTableSlot *
ExecInitExtraTupleSlot(ExecutorState *estate, TupleDesc tupdesc, const TTSOps *ops)
{
    return ExecAllocTableSlot(&estate->tuple_table, tupdesc, ops);
}

TupleTableSlot *
ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupdesc, const TTSOps *ops)
{
    return ExecStoreAllNullTuple(ExecInitExtraTupleSlot(estate, tupdesc, ops));
}

void
ExecInitResultTypeTL(PlanState *planstate)
{
    planstate->result_desc = ExecTypeFromTL(planstate->plan->targetlist);
}

void
ExecInitResultSlot(PlanState *planstate, const TTSOps *ops)
{
    ExecutorState *estate = planstate->executor_state;

    planstate->result_slot =
        ExecAllocTableSlot(&estate->tuple_table, planstate->result_desc, ops);
    planstate->result_ops = ops;
    planstate->result_ops_fixed = planstate->result_desc != nullptr;
    planstate->result_ops_set = true;
}

void
ExecInitResultTupleSlotTL(PlanState *planstate, const TTSOps *ops)
{
    ExecInitResultTypeTL(planstate);
    ExecInitResultSlot(planstate, ops);
}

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

void
ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc)
{
    Assert(!TTS_FIXED(slot));

    slot->ops->clear(slot);
    /* The new arrays and reference first: should either fail, the slot is unchanged. */
    int count = tupdesc->attribute_count;
    Datum *values = (Datum *) MemoryContextAllocZero(slot->mcxt, count * sizeof(Datum));
    bool *isnull = (bool *) MemoryContextAllocZero(slot->mcxt, count * sizeof(bool));
    PinTupleDesc(tupdesc);

    if (slot->tupdesc != nullptr)
        ReleaseTupleDesc(slot->tupdesc);
    slot_free_separate_arrays(slot);
    slot->tupdesc = tupdesc;
    slot->values = values;
    slot->isnull = isnull;
}

/* ----------------------------------------------------------------
 * Storing a row
 * ----------------------------------------------------------------
 */

TupleTableSlot *
ExecStoreVirtualTuple(TupleTableSlot *slot)
{
    Assert(slot->tupdesc != nullptr);
    Assert(TTS_EMPTY(slot));

    slot->flags &= (uint16) ~SLOT_EMPTY;
    slot->nvalid = (int16) slot->tupdesc->attribute_count;
    return slot;
}

TupleTableSlot *
ExecStoreAllNullTuple(TupleTableSlot *slot)
{
    Assert(slot->tupdesc != nullptr);

    slot->ops->clear(slot);
    int count = slot->tupdesc->attribute_count;
    memset(slot->values, 0, count * sizeof(Datum));
    memset(slot->isnull, true, count * sizeof(bool));
    return ExecStoreVirtualTuple(slot);
}

TupleTableSlot *
ExecStoreHeapTuple(HeapTuple tuple, TupleTableSlot *slot, bool should_free)
{
    Assert(tuple != nullptr && slot->tupdesc != nullptr);
    if (!TTS_IS_HEAPTUPLE(slot))
        elog(ERROR, "trying to store a heap tuple into wrong type of slot");

    tts_heap_store_tuple(slot, tuple, should_free);
    slot->tableoid = tuple->table_oid;
    return slot;
}

TupleTableSlot *
ExecStoreBufferHeapTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer)
{
    Assert(tuple != nullptr && slot->tupdesc != nullptr);
    if (!TTS_IS_BUFFERTUPLE(slot))
        elog(ERROR, "trying to store an on-disk heap tuple into wrong type of slot");

    tts_buffer_heap_store_tuple(slot, tuple, buffer, false);
    slot->tableoid = tuple->table_oid;
    return slot;
}

TupleTableSlot *
ExecStorePinnedBufferHeapTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer)
{
    Assert(tuple != nullptr && slot->tupdesc != nullptr);
    if (!TTS_IS_BUFFERTUPLE(slot))
        elog(ERROR, "trying to store an on-disk heap tuple into wrong type of slot");

    tts_buffer_heap_store_tuple(slot, tuple, buffer, true);
    slot->tableoid = tuple->table_oid;
    return slot;
}

TupleTableSlot *
ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool should_free)
{
    Assert(mtup != nullptr && slot->tupdesc != nullptr);
    if (!TTS_IS_MINIMALTUPLE(slot))
        elog(ERROR, "trying to store a minimal tuple into wrong type of slot");

    tts_minimal_store_tuple(slot, mtup, should_free);
    return slot;
}

/* Deforms a whole tuple into the cleared slot and keeps it as a virtual row. */
static void
store_deformed(TupleTableSlot *slot, HeapTuple tuple)
{
    slot->ops->clear(slot);
    heap_deform_tuple(tuple, slot->tupdesc, slot->values, slot->isnull);
    ExecStoreVirtualTuple(slot);
}

void
ExecStoreHeapTupleDatum(Datum data, TupleTableSlot *slot)
{
    HeapTupleHeader header =
        (HeapTupleHeader) qz_detoast_datum((struct varlena *) DatumGetPointer(data));
    HeapTupleData tuple;

    tuple.len = HeapTupleHeaderGetDatumLength(header);
    tuple.self = header->ctid;
    tuple.table_oid = InvalidOid;
    tuple.data = header;
    store_deformed(slot, &tuple);
}

void
ExecForceStoreHeapTuple(HeapTuple tuple, TupleTableSlot *slot, bool should_free)
{
    if (TTS_IS_HEAPTUPLE(slot)) {
        ExecStoreHeapTuple(tuple, slot, should_free);
        return;
    }
    if (TTS_IS_BUFFERTUPLE(slot)) {
        MemoryContext old_context = MemoryContextSwitchTo(slot->mcxt);
        HeapTuple copy = heap_copytuple(tuple);
        MemoryContextSwitchTo(old_context);

        tts_buffer_heap_clear(slot);
        slot->flags &= (uint16) ~SLOT_EMPTY;
        ((BufferHeapSlot *) slot)->base.tuple = copy;
        slot->flags |= SLOT_SHOULDFREE;
        if (should_free)
            heap_freetuple(tuple);
        return;
    }

    store_deformed(slot, tuple);
    if (should_free) {
        /* The values point into the tuple about to be freed. */
        slot->ops->materialize(slot);
        heap_freetuple(tuple);
    }
}

void
ExecForceStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool should_free)
{
    if (TTS_IS_MINIMALTUPLE(slot)) {
        tts_minimal_store_tuple(slot, mtup, should_free);
        return;
    }

    HeapTupleData tuple;
    tuple.len = mtup->len + MINIMAL_TUPLE_OFFSET;
    tuple.data = (HeapTupleHeader) ((char *) mtup - MINIMAL_TUPLE_OFFSET);
    store_deformed(slot, &tuple);
    if (should_free) {
        slot->ops->materialize(slot);
        heap_free_minimal_tuple(mtup);
    }
}

/* ----------------------------------------------------------------
 * Reading a row
 * ----------------------------------------------------------------
 */

void
slot_getsomeattrs_int(TupleTableSlot *slot, int count)
{
    if (count > slot->tupdesc->attribute_count)
        elog(ERROR, "invalid attribute number %d", count);

    slot->ops->getsomeattrs(slot, count);
    /* Columns added to the table after this row was stored. */
    if (slot->nvalid < count) {
        slot_getmissingattrs(slot, slot->nvalid, count);
        slot->nvalid = (int16) count;
    }
}

void
slot_getmissingattrs(TupleTableSlot *slot, int start, int end)
{
    const TupleConstraints *constraints = slot->tupdesc->constraints;
    const AttrMissing *missing = constraints != nullptr ? constraints->missing : nullptr;

    for (int i = start; i < end; i++) {
        if (missing != nullptr) {
            slot->values[i] = missing[i].value;
            slot->isnull[i] = !missing[i].present;
        } else {
            slot->values[i] = (Datum) 0;
            slot->isnull[i] = true;
        }
    }
}

HeapTuple
ExecFetchSlotHeapTuple(TupleTableSlot *slot, bool materialize, bool *should_free)
{
    Assert(!TTS_EMPTY(slot));

    if (materialize)
        slot->ops->materialize(slot);
    if (slot->ops->get_heap_tuple != nullptr) {
        if (should_free != nullptr)
            *should_free = false;
        return slot->ops->get_heap_tuple(slot);
    }
    HeapTuple copy = slot->ops->copy_heap_tuple(slot);
    if (should_free != nullptr)
        *should_free = true;
    return copy;
}

MinimalTuple
ExecFetchSlotMinimalTuple(TupleTableSlot *slot, bool *should_free)
{
    Assert(!TTS_EMPTY(slot));

    if (slot->ops->get_minimal_tuple != nullptr) {
        if (should_free != nullptr)
            *should_free = false;
        return slot->ops->get_minimal_tuple(slot);
    }
    MinimalTuple copy = slot->ops->copy_minimal_tuple(slot, 0);
    if (should_free != nullptr)
        *should_free = true;
    return copy;
}

Datum
ExecFetchSlotHeapTupleDatum(TupleTableSlot *slot)
{
    bool should_free;
    HeapTuple tuple = ExecFetchSlotHeapTuple(slot, false, &should_free);
    Datum result = heap_copy_tuple_as_datum(tuple, slot->tupdesc);

    if (should_free)
        heap_freetuple(tuple);
    return result;
}

/* ----------------------------------------------------------------
 * Descriptors from expressions
 * ----------------------------------------------------------------
 */

/* One column per target entry, junk entries skipped when asked, numbered from 1. */
static TupleDesc
type_from_target_list(List *targetList, bool skip_junk)
{
    ListCell *cell;
    int count = 0;

    foreach(cell, targetList) {
        if (!skip_junk || !((TargetEntry *) lfirst(cell))->resjunk)
            count++;
    }

    TupleDesc desc = CreateTemplateTupleDesc(count);
    AttrNumber attnum = 0;
    foreach(cell, targetList) {
        TargetEntry *entry = (TargetEntry *) lfirst(cell);
        Node *expr = (Node *) entry->expr;

        if (skip_junk && entry->resjunk)
            continue;
        attnum++;
        TupleDescInitEntry(desc, attnum, entry->resname, exprType(expr), exprTypmod(expr), 0);
        TupleDescInitEntryCollation(desc, attnum, exprCollation(expr));
    }
    return desc;
}

TupleDesc
ExecTypeFromTL(List *targetList)
{
    return type_from_target_list(targetList, false);
}

TupleDesc
ExecCleanTypeFromTL(List *targetList)
{
    return type_from_target_list(targetList, true);
}

TupleDesc
ExecTypeFromExprList(List *exprList)
{
    TupleDesc desc = CreateTemplateTupleDesc(list_length(exprList));
    AttrNumber attnum = 0;
    ListCell *cell;

    foreach(cell, exprList) {
        Node *expr = (Node *) lfirst(cell);

        attnum++;
        TupleDescInitEntry(desc, attnum, nullptr, exprType(expr), exprTypmod(expr), 0);
        TupleDescInitEntryCollation(desc, attnum, exprCollation(expr));
    }
    return desc;
}

void
ExecTypeSetColNames(TupleDesc tupdesc, List *namesList)
{
    int column = 0;
    ListCell *cell;

    foreach(cell, namesList) {
        const char *name = ((String *) lfirst(cell))->strval;

        if (column >= tupdesc->attribute_count)
            break;
        FormData_qz_attribute *attribute = TupleDescAttr(tupdesc, column++);
        /* An empty name keeps the column's own; a dropped column keeps its placeholder. */
        if (name[0] == '\0' || attribute->attisdropped)
            continue;
        namestrcpy(&attribute->attname, name);
    }
}

/* ----------------------------------------------------------------
 * Rows from text
 * ----------------------------------------------------------------
 */

AttInMetadata *
TupleDescGetAttInMetadata(TupleDesc tupdesc)
{
    tupdesc = BlessTupleDesc(tupdesc);

    int count = tupdesc->attribute_count;
    AttInMetadata *attinmeta = (AttInMetadata *) palloc(sizeof(AttInMetadata));
    FunctionLookup *infuncs = (FunctionLookup *) palloc0(count * sizeof(FunctionLookup));
    Oid *ioparams = (Oid *) palloc0(count * sizeof(Oid));
    int32 *typmods = (int32 *) palloc0(count * sizeof(int32));

    for (int i = 0; i < count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(tupdesc, i);
        if (attribute->attisdropped)
            continue;

        Oid input_function;
        getTypeInputInfo(attribute->atttypid, &input_function, &ioparams[i]);
        fmgr_info(input_function, &infuncs[i]);
        typmods[i] = attribute->atttypmod;
    }

    attinmeta->tupdesc = tupdesc;
    attinmeta->infuncs = infuncs;
    attinmeta->ioparams = ioparams;
    attinmeta->typmods = typmods;
    return attinmeta;
}

HeapTuple
BuildTupleFromCStrings(AttInMetadata *attinmeta, char **values)
{
    TupleDesc tupdesc = attinmeta->tupdesc;
    int count = tupdesc->attribute_count;
    Datum *datums = (Datum *) palloc(count * sizeof(Datum));
    bool *isnull = (bool *) palloc(count * sizeof(bool));

    for (int i = 0; i < count; i++) {
        if (TupleDescAttr(tupdesc, i)->attisdropped) {
            datums[i] = (Datum) 0;
            isnull[i] = true;
            continue;
        }
        /* Called for a null too: a domain's input function checks its constraints. */
        datums[i] = InputFunctionCall(&attinmeta->infuncs[i], values[i], attinmeta->ioparams[i],
                                      attinmeta->typmods[i]);
        isnull[i] = values[i] == nullptr;
    }

    HeapTuple tuple = heap_form_tuple(tupdesc, datums, isnull);
    pfree(datums);
    pfree(isnull);
    return tuple;
}

/* ----------------------------------------------------------------
 * Rows to a destination receiver
 * ----------------------------------------------------------------
 */

TupleOutputState *
begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc, const TTSOps *ops)
{
    TupleOutputState *tstate = (TupleOutputState *) palloc(sizeof(TupleOutputState));

    tstate->slot = MakeSingleTupleTableSlot(tupdesc, ops);
    tstate->dest = dest;
    dest->startup(dest, (int) CMD_SELECT, tupdesc);
    return tstate;
}

void
do_tup_output(TupleOutputState *tstate, const Datum *values, const bool *isnull)
{
    TupleTableSlot *slot = tstate->slot;
    int count = slot->tupdesc->attribute_count;

    /* Cleared first, so that a receiver that failed on the previous row does no harm. */
    slot->ops->clear(slot);
    memcpy(slot->values, values, count * sizeof(Datum));
    memcpy(slot->isnull, isnull, count * sizeof(bool));
    ExecStoreVirtualTuple(slot);
    (void) tstate->dest->receive_slot(slot, tstate->dest);
    slot->ops->clear(slot);
}

void
do_text_output_multiline(TupleOutputState *tstate, const char *text)
{
    const bool isnull[1] = {false};

    Assert(tstate->slot->tupdesc->attribute_count == 1);
    while (*text != '\0') {
        const char *end = strchr(text, '\n');
        int length;
        const char *next;

        if (end != nullptr) {
            length = (int) (end - text);
            next = end + 1;
        } else {
            length = (int) strlen(text);
            next = text + length;
        }
        Datum values[1] = {PointerGetDatum(cstring_to_text_with_len(text, length))};
        do_tup_output(tstate, values, isnull);
        pfree(DatumGetPointer(values[0]));
        text = next;
    }
}

void
end_tup_output(TupleOutputState *tstate)
{
    tstate->dest->shutdown(tstate->dest);
    ExecDropSingleTupleTableSlot(tstate->slot);
    pfree(tstate);
}
