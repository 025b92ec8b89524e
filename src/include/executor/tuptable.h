/*
 * executor/tuptable.h
 *    Tuple slots: the executor's one container for a row in flight.
 *
 * A slot holds a row as a virtual row (only its values and null flags) or as a heap tuple,
 * according to its kind (its TTSOps table, compared by address). Callers read columns
 * through the slot's values and isnull arrays, which the slot fills on request up to
 * nvalid columns.
 *
 * PLACEHOLDER until the executor builds its slots: the virtual and heap-tuple kinds, with
 * a heap tuple deformed whole on the first request, the operations the access methods use,
 * and a minimal-tuple kind that tuple stores read into; the buffer kind holds no buffer yet
 * (there are no shared buffers to pin) and otherwise behaves as the heap kind.
 */
#ifndef EXECUTOR_TUPTABLE_H
#define EXECUTOR_TUPTABLE_H

#include "access/htup.h"
#include "access/tupdesc.h"
#include "nodes/nodes.h"
#include "storage/buf.h"

typedef struct TupleTableSlot TupleTableSlot;

/* The operations of a slot kind; a null entry means the kind cannot do it directly. */
typedef struct TTSOps
{
    size_t base_slot_size;
    void (*init)(TupleTableSlot *slot);
    void (*release)(TupleTableSlot *slot);
    void (*clear)(TupleTableSlot *slot);
    void (*getsomeattrs)(TupleTableSlot *slot, int count);
    Datum (*getsysattr)(TupleTableSlot *slot, int attnum, bool *isnull);
    bool (*is_current_xact_tuple)(TupleTableSlot *slot);
    void (*materialize)(TupleTableSlot *slot);
    void (*copyslot)(TupleTableSlot *destination, TupleTableSlot *source);
    HeapTuple (*get_heap_tuple)(TupleTableSlot *slot);
    MinimalTuple (*get_minimal_tuple)(TupleTableSlot *slot);
    HeapTuple (*copy_heap_tuple)(TupleTableSlot *slot);
    MinimalTuple (*copy_minimal_tuple)(TupleTableSlot *slot, Size extra);
} TTSOps;

extern QZ_EXPORT const TTSOps TTSOpsVirtual;
extern QZ_EXPORT const TTSOps TTSOpsHeapTuple;
extern QZ_EXPORT const TTSOps TTSOpsBufferHeapTuple;

/* Bits of flags. */
#define SLOT_EMPTY 2      /* holds no row */
#define SLOT_SHOULDFREE 4 /* owns its stored tuple */
#define SLOT_SLOW 8       /* cached column offsets no longer apply to the rest of the row */
#define SLOT_FIXED 16     /* descriptor given at creation; arrays inside the allocation */

struct TupleTableSlot
{
    NodeTag tag;
    uint16 flags;
    int16 nvalid;        /* leading columns whose values/isnull entries are valid */
    const TTSOps *ops;   /* the kind; never changes */
    TupleDesc tupdesc;
    Datum *values;
    bool *isnull;
    MemoryContext mcxt;  /* where the slot and its copies live */
    ItemPointerData tid; /* address of the stored row version, or invalid */
    Oid tableoid;        /* table the row came from, or invalid */
};

#define TTS_EMPTY(slot) (((slot)->flags & SLOT_EMPTY) != 0)

/* A slot kind holding a heap tuple. */
typedef struct HeapSlot
{
    TupleTableSlot base;
    HeapTuple tuple; /* the stored tuple, or null for a virtual row */
    uint32 off;
    HeapTupleData tupdata;
} HeapSlot;

/* A heap slot whose tuple may lie in a shared buffer that the slot keeps pinned. */
typedef struct BufferHeapSlot
{
    HeapSlot base;
    Buffer buffer; /* the pinned buffer holding tuple, or InvalidBuffer */
} BufferHeapSlot;

/* Stand-in until tuple slots are built: the minimal-tuple kind. */
extern QZ_EXPORT const TTSOps TTSOpsMinimalTuple;

/* A slot kind holding a minimal tuple, read through a heap-tuple header laid over it. */
typedef struct MinimalSlot
{
    TupleTableSlot base;
    HeapTuple tuple;       /* &minhdr while a tuple is stored, else null */
    MinimalTuple mintuple; /* the stored tuple, or null */
    HeapTupleData minhdr;  /* describes mintuple as if it were a heap tuple */
    uint32 off;
} MinimalSlot;

/* A standalone slot of the descriptor and kind, in the current memory context. */
TupleTableSlot *MakeTupleTableSlot(TupleDesc tupdesc, const TTSOps *ops);
TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc, const TTSOps *ops);
struct List;
/* A slot appended to the tuple table (a list of slots). */
TupleTableSlot *ExecAllocTableSlot(struct List **tuple_table, TupleDesc tupdesc,
                                   const TTSOps *ops);
/* A slot in the executor state's tuple table. */
struct ExecutorState;
TupleTableSlot *ExecInitExtraTupleSlot(struct ExecutorState *estate, TupleDesc tupdesc,
                                       const TTSOps *ops);
/* Installs the descriptor in a slot created without one. */
void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc);
/* The node's result slot for its result descriptor, and its scan slot. */
struct PlanState;
struct ScanNodeState;
void ExecInitResultSlot(struct PlanState *planstate, const TTSOps *ops);
void ExecInitScanTupleSlot(struct ExecutorState *estate, struct ScanNodeState *scanstate,
                           TupleDesc tupdesc, const TTSOps *ops);
/* Clears and frees a standalone slot. */
void ExecDropSingleTupleTableSlot(TupleTableSlot *slot);

/* Stores a heap tuple in a heap slot; with should_free the slot frees it when cleared. */
TupleTableSlot *ExecStoreHeapTuple(HeapTuple tuple, TupleTableSlot *slot, bool should_free);
/* Stores a tuple that lies in the buffer in a buffer slot, which takes its own pin. */
TupleTableSlot *ExecStoreBufferHeapTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer);
/*
 * Stand-in until tuple slots are built: stores a minimal tuple in a minimal slot; with
 * should_free the slot frees it when cleared.
 */
TupleTableSlot *ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool should_free);
/* Marks the values and nulls the caller filled in an empty slot as its row. */
TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot);
/* Stores a row whose every column is null. */
TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot);

/* The slot's row as a heap tuple; *should_free tells whether it is a copy to free. */
HeapTuple ExecFetchSlotHeapTuple(TupleTableSlot *slot, bool materialize, bool *should_free);

/* Makes columns 1..count valid in values/isnull (missing columns read as their defaults). */
void slot_getsomeattrs_int(TupleTableSlot *slot, int count);

static inline TupleTableSlot *
slot_clear(TupleTableSlot *slot)
{
    slot->ops->clear(slot);
    return slot;
}

/* Stand-in until tuple slots are built: a copy of the slot's row as a minimal tuple. */
static inline MinimalTuple
slot_copy_minimal_tuple(TupleTableSlot *slot)
{
    return slot->ops->copy_minimal_tuple(slot, 0);
}

static inline void
slot_ensureattrs(TupleTableSlot *slot, int count)
{
    if (slot->nvalid < count)
        slot_getsomeattrs_int(slot, count);
}

static inline void
slot_ensureallattrs(TupleTableSlot *slot)
{
    slot_ensureattrs(slot, slot->tupdesc->attribute_count);
}

#endif /* EXECUTOR_TUPTABLE_H */
