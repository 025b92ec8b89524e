/*
 * executor/tuptable.h
 *    Tuple slots: the executor's one container for a row in flight; row descriptors from
 *    expression lists; and rows handed to a destination receiver through a slot.
 *
 * A slot holds a row in one of four representations, chosen by its kind (its TTSOps table,
 * which is the kind's identity: code compares a slot's ops pointer against the four
 * exported tables): a virtual row that exists only as values and null flags, a heap tuple
 * in memory, a minimal tuple, or a heap tuple on a shared-buffer page the slot keeps
 * pinned. Whatever the representation, callers read columns through the values and isnull
 * arrays after making the leading columns valid (slot_ensureattrs and friends), and change
 * a slot only through its kind's operations.
 *
 * Invariants:
 *   - SLOT_EMPTY set implies nvalid == 0.
 *   - A non-empty heap, minimal or buffer-heap slot whose stored tuple is null holds a
 *     virtual row (stored with ExecStoreVirtualTuple).
 *   - A buffer-heap slot never both owns its tuple and holds a pin: it references a tuple in
 *     the one buffer it pins, or owns a private copy.
 *   - A slot holds one reference on a counted descriptor for as long as it is installed.
 */
#ifndef EXECUTOR_TUPTABLE_H
#define EXECUTOR_TUPTABLE_H

#include "access/htup.h"
#include "access/htup_details.h"
#include "access/tupdesc.h"
#include "nodes/nodes.h"
#include "storage/buf.h"

struct List;
struct DestReceiver;
struct ExecutorState;
struct PlanState;
struct ScanNodeState;

typedef struct TupleTableSlot TupleTableSlot;

/* The operations of a slot kind; a null entry means the kind cannot do it directly. */
typedef struct TTSOps
{
    size_t base_slot_size; /* size of the kind's record */
    void (*init)(TupleTableSlot *slot);
    void (*release)(TupleTableSlot *slot);
    /* Drops the row: frees what the slot owns, releases a pin, leaves the slot empty. */
    void (*clear)(TupleTableSlot *slot);
    /* Deforms the stored tuple so that min(count, its column count) columns are valid. */
    void (*getsomeattrs)(TupleTableSlot *slot, int count);
    Datum (*getsysattr)(TupleTableSlot *slot, int attnum, bool *isnull);
    /* Whether the row was inserted by the current transaction. */
    bool (*is_current_xact_tuple)(TupleTableSlot *slot);
    /* Makes the contents independent of any outside memory or buffer. */
    void (*materialize)(TupleTableSlot *slot);
    /* Makes destination (of this kind) hold a copy of source (of any kind). */
    void (*copyslot)(TupleTableSlot *destination, TupleTableSlot *source);
    /* A tuple the slot owns or references, without copying. */
    HeapTuple (*get_heap_tuple)(TupleTableSlot *slot);
    MinimalTuple (*get_minimal_tuple)(TupleTableSlot *slot);
    /* New tuples in the caller's current memory context. */
    HeapTuple (*copy_heap_tuple)(TupleTableSlot *slot);
    MinimalTuple (*copy_minimal_tuple)(TupleTableSlot *slot, Size extra);
} TTSOps;

extern QZ_EXPORT const TTSOps TTSOpsVirtual;
extern QZ_EXPORT const TTSOps TTSOpsHeapTuple;
extern QZ_EXPORT const TTSOps TTSOpsMinimalTuple;
extern QZ_EXPORT const TTSOps TTSOpsBufferHeapTuple;

/* Bits of flags. */
#define SLOT_EMPTY 2      /* holds no row */
#define SLOT_SHOULDFREE 4 /* owns its stored tuple (a virtual slot: its data block) */
#define SLOT_SLOW 8       /* cached column offsets no longer apply to the rest of the row */
#define SLOT_FIXED 16     /* descriptor given at creation; arrays inside the allocation */

struct TupleTableSlot
{
    NodeTag tag;
    uint16 flags;
    int16 nvalid;        /* leading columns whose values/isnull entries are valid */
    const TTSOps *ops;   /* the kind; never changes */
    TupleDesc tupdesc;   /* null for a slot created without one */
    Datum *values;
    bool *isnull;
    MemoryContext mcxt;  /* where the slot and every copy it owns live */
    ItemPointerData tid; /* address of the stored row version, or invalid */
    Oid tableoid;        /* table the row came from, or invalid */
};

#define TTS_EMPTY(slot) (((slot)->flags & SLOT_EMPTY) != 0)
#define TTS_SHOULDFREE(slot) (((slot)->flags & SLOT_SHOULDFREE) != 0)
#define TTS_FIXED(slot) (((slot)->flags & SLOT_FIXED) != 0)

/* A virtual slot: by-reference values of a materialised row live in data. */
typedef struct VirtualSlot
{
    TupleTableSlot base;
    char *data; /* one block in mcxt holding copies of all by-reference values, or null */
} VirtualSlot;

/* A slot kind holding a heap tuple in memory. */
typedef struct HeapSlot
{
    TupleTableSlot base;
    HeapTuple tuple;        /* the stored tuple, or null for a virtual row */
    uint32 off;             /* where deforming resumes in the tuple's data */
    HeapTupleData tupdata;  /* the record of a tuple the slot points at without owning */
} HeapSlot;

/* A slot kind holding a minimal tuple. */
typedef struct MinimalSlot
{
    TupleTableSlot base;
    HeapTuple tuple;        /* always &minhdr */
    MinimalTuple mintuple;  /* the stored tuple, or null for a virtual row */
    HeapTupleData minhdr;   /* mintuple described as a heap tuple, for the deformer */
    uint32 off;             /* where deforming resumes in the tuple's data */
} MinimalSlot;

/* A heap slot whose tuple may lie in a shared buffer that the slot keeps pinned. */
typedef struct BufferHeapSlot
{
    HeapSlot base;
    Buffer buffer; /* the pinned buffer holding base.tuple, or InvalidBuffer */
} BufferHeapSlot;

#define TTS_IS_VIRTUAL(slot) ((slot)->ops == &TTSOpsVirtual)
#define TTS_IS_HEAPTUPLE(slot) ((slot)->ops == &TTSOpsHeapTuple)
#define TTS_IS_MINIMALTUPLE(slot) ((slot)->ops == &TTSOpsMinimalTuple)
#define TTS_IS_BUFFERTUPLE(slot) ((slot)->ops == &TTSOpsBufferHeapTuple)

/* ----------------------------------------------------------------
 * Creation and destruction
 * ----------------------------------------------------------------
 */

/* An empty slot of the descriptor (may be null) and kind, in the current memory context. */
TupleTableSlot *MakeTupleTableSlot(TupleDesc tupdesc, const TTSOps *ops);
/* The same, for a slot that belongs to no tuple table. */
TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc, const TTSOps *ops);
/* Clears, releases and frees a standalone slot. */
void ExecDropSingleTupleTableSlot(TupleTableSlot *slot);

/* A new slot appended to a tuple table (a list of slots). */
TupleTableSlot *ExecAllocTableSlot(struct List **tuple_table, TupleDesc tupdesc,
                                   const TTSOps *ops);
/* A new slot in the executor state's tuple table. */
TupleTableSlot *ExecInitExtraTupleSlot(struct ExecutorState *estate, TupleDesc tupdesc,
                                       const TTSOps *ops);
/* The same, holding a row of nulls (for the null-extended rows of outer joins). */
TupleTableSlot *ExecInitNullTupleSlot(struct ExecutorState *estate, TupleDesc tupdesc,
                                      const TTSOps *ops);
/* The node's result descriptor from its plan's target list. */
void ExecInitResultTypeTL(struct PlanState *planstate);
/* The node's result slot for its result descriptor, recording the slot kind. */
void ExecInitResultSlot(struct PlanState *planstate, const TTSOps *ops);
void ExecInitResultTupleSlotTL(struct PlanState *planstate, const TTSOps *ops);
/* The scan node's scan slot, recording its descriptor and kind. */
void ExecInitScanTupleSlot(struct ExecutorState *estate, struct ScanNodeState *scanstate,
                           TupleDesc tupdesc, const TTSOps *ops);
/* Clears and releases every slot of a tuple table; with should_free also frees them. */
void ExecResetTupleTable(struct List *tuple_table, bool should_free);
/* Installs a descriptor in a slot created without one. */
void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc);

/* ----------------------------------------------------------------
 * Storing a row
 * ----------------------------------------------------------------
 */

/* Marks the values and nulls the caller filled in an empty slot as its row (any kind). */
TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot);
/* Stores a row whose every column is null. */
TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot);
/* Stores a heap tuple in a heap slot; with should_free the slot frees it when cleared. */
TupleTableSlot *ExecStoreHeapTuple(HeapTuple tuple, TupleTableSlot *slot, bool should_free);
/* Stores a tuple that lies in the caller-pinned buffer; the slot takes its own pin. */
TupleTableSlot *ExecStoreBufferHeapTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer);
/* As ExecStoreBufferHeapTuple, the slot taking over the caller's pin. */
TupleTableSlot *ExecStorePinnedBufferHeapTuple(HeapTuple tuple, TupleTableSlot *slot,
                                               Buffer buffer);
/* Stores a minimal tuple in a minimal slot; with should_free the slot frees it. */
TupleTableSlot *ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot,
                                      bool should_free);
/* Stores the columns of a composite value as a virtual row that points into the value. */
void ExecStoreHeapTupleDatum(Datum data, TupleTableSlot *slot);
/* Store a tuple into a slot of any kind, converting as needed. */
void ExecForceStoreHeapTuple(HeapTuple tuple, TupleTableSlot *slot, bool should_free);
void ExecForceStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool should_free);

/* ----------------------------------------------------------------
 * Reading a row
 * ----------------------------------------------------------------
 */

/* Makes columns 1..count valid in values/isnull (missing columns read as their defaults). */
void slot_getsomeattrs_int(TupleTableSlot *slot, int count);
/* Fills columns start..end-1 (0-based) from the descriptor's missing values. */
void slot_getmissingattrs(TupleTableSlot *slot, int start, int end);

/* The slot's row as a heap tuple; *should_free (may be null) tells whether it is a copy. */
HeapTuple ExecFetchSlotHeapTuple(TupleTableSlot *slot, bool materialize, bool *should_free);
/* The slot's row as a minimal tuple; *should_free (may be null) tells whether it is a copy. */
MinimalTuple ExecFetchSlotMinimalTuple(TupleTableSlot *slot, bool *should_free);
/* The slot's row as a new composite value. */
Datum ExecFetchSlotHeapTupleDatum(TupleTableSlot *slot);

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

/* Column attnum (1-based) of the row. */
static inline Datum
slot_fetchattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
    slot_ensureattrs(slot, attnum);
    *isnull = slot->isnull[attnum - 1];
    return slot->values[attnum - 1];
}

/* System column attnum (negative); the table OID and the row address come from the slot. */
static inline Datum
slot_fetchsysattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
    if (attnum == TableOidAttributeNumber) {
        *isnull = false;
        return ObjectIdGetDatum(slot->tableoid);
    }
    if (attnum == SelfItemPointerAttributeNumber) {
        *isnull = false;
        return PointerGetDatum(&slot->tid);
    }
    return slot->ops->getsysattr(slot, attnum, isnull);
}

static inline TupleTableSlot *
slot_clear(TupleTableSlot *slot)
{
    slot->ops->clear(slot);
    return slot;
}

static inline void
slot_materialize(TupleTableSlot *slot)
{
    slot->ops->materialize(slot);
}

/* Makes destination hold a copy of source's row; returns destination. */
static inline TupleTableSlot *
slot_copy(TupleTableSlot *destination, TupleTableSlot *source)
{
    destination->ops->copyslot(destination, source);
    return destination;
}

static inline HeapTuple
slot_copy_heap_tuple(TupleTableSlot *slot)
{
    return slot->ops->copy_heap_tuple(slot);
}

static inline MinimalTuple
slot_copy_minimal_tuple(TupleTableSlot *slot)
{
    return slot->ops->copy_minimal_tuple(slot, 0);
}

/* ----------------------------------------------------------------
 * Row descriptors from expressions
 * ----------------------------------------------------------------
 */

/* One column per target entry, junk entries included, named by the entries. */
TupleDesc ExecTypeFromTL(struct List *targetList);
/* The same without the junk entries. */
TupleDesc ExecCleanTypeFromTL(struct List *targetList);
/* One unnamed column per expression. */
TupleDesc ExecTypeFromExprList(struct List *exprList);
/* Renames columns from a list of String nodes; empty names and dropped columns stay. */
void ExecTypeSetColNames(TupleDesc tupdesc, struct List *namesList);

/* ----------------------------------------------------------------
 * Rows to a destination receiver
 * ----------------------------------------------------------------
 */

typedef struct TupleOutputState
{
    TupleTableSlot *slot;      /* standalone slot of the output descriptor */
    struct DestReceiver *dest; /* receives the rows; not destroyed at the end */
} TupleOutputState;

/* Starts the receiver for rows of the descriptor, sent through a slot of the kind. */
TupleOutputState *begin_tup_output_tupdesc(struct DestReceiver *dest, TupleDesc tupdesc,
                                           const TTSOps *ops);
/* Sends one row of the descriptor's column count of values and null flags. */
void do_tup_output(TupleOutputState *tstate, const Datum *values, const bool *isnull);
/* Sends each line of text (without its newline) as a row of one text column. */
void do_text_output_multiline(TupleOutputState *tstate, const char *text);
/* Shuts the receiver down and frees the state. */
void end_tup_output(TupleOutputState *tstate);

#endif /* EXECUTOR_TUPTABLE_H */
